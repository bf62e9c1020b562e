// The preset library and the parameter list as a user drives them, over a
// store in a scratch data folder: categories and search, favourites and their
// file, loading a preset (what it sends, in order), previous and next, save,
// import and export through the host's widgets, the bounded reads of the
// favourites and score files, and the parameter list's typed values and
// learn clicks, and what the two overlays paint.

#include "tests/ScratchDataRoot.h"
#include "tests/panel/ControllerProject.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/RecordingContext.h"

#include "presets/FactoryBank.h"
#include "presets/FileServices.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using namespace panel_test;
using scratch_data::ScratchDataRoot;

// The first page's widgets are searched for the action. On a miss the test fails, but widget 0 is
// returned so the calling code can go on.
const ov25::UiWidget& byAction(int action)
{
    const ov25::UiPage& record = ov25::uiPages[0];
    for (int i = record.widgetFirst; i < record.widgetFirst + record.widgetCount; ++i)
        if (ov25::uiWidgets[static_cast<std::size_t>(i)].action == action)
            return ov25::uiWidgets[static_cast<std::size_t>(i)];
    ADD_FAILURE() << "no widget with action " << action;
    return ov25::uiWidgets[0];
}

// The whole file is read as bytes; a missing file gives an empty string.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parent folders are created first, so the file can be written into a fresh scratch folder.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A panel over a store of its own.
struct BrowserRig
{
    // data is declared before rig, so the scratch store is built before the panel and destroyed
    // after it.
    ScratchDataRoot data;
    PanelRig rig;

    // A click is a press and release at the same point.
    void click(float x, float y)
    {
        rig.host.pointerDown(x, y);
        rig.host.pointerUp(x, y);
    }
    // The click lands at the rectangle's centre.
    void click(const ov25::UiRect& r) { click((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    void press(int action) { click(byAction(action).rect); }
    void openLibrary() { press(ov25::uiOpenLibrary); }
    void openParameters()
    {
        // The context menu of widget 49 on the first page is opened near that widget's corner, and
        // item 25006 is chosen; the tests expect overlay 2 after this.
        const ov25::UiRect& tab = ov25::uiWidgets[static_cast<std::size_t>(ov25::uiPages[0].widgetFirst + 49)].rect;
        rig.host.contextMenu(tab.left + 2, tab.top + 2);
        rig.host.chooseContextItem(25006);
    }
    void search(const std::string& text)
    {
        // Clicking the search field must open a host text field, and finishing it enters the text.
        click(ov25::overlaySearch);
        ASSERT_TRUE(rig.host.textEdit().waiting);
        rig.host.finishTextEdit(text);
    }
    void category(const std::string& name)
    {
        for (int i = 0; i < static_cast<int>(ov25::presetCategories.size()); ++i)
            if (name == ov25::presetCategories[static_cast<std::size_t>(i)])
                return click(ov25::categoryButton(i));
        ADD_FAILURE() << "no category " << name;
    }
    // Library rows are 26 px tall and the click lands 12 px into a row: row 2 is at
    // libraryRowArea.top + 64.
    Point row(int r) const { return {400.0f, ov25::libraryRowArea.top + 26.0f * static_cast<float>(r) + 12.0f}; }
    void clickRow(int r) { click(row(r).x, row(r).y); }
    // x 857 falls in the star column, which the paint test finds between 846 and 869.
    void clickStar(int r) { click(857.0f, row(r).y); }
    // Saves the current sound under a name with the footer's SAVE.
    void saveAs(const std::string& name)
    {
        press(ov25::uiSave);
        ASSERT_TRUE(rig.host.textEdit().waiting);
        rig.host.finishTextEdit(name);
    }
    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : rig.panel->shownEntries)
            names.push_back(entry.name);
        return names;
    }
};

TEST(Browser, CategoriesAndSearch)
{
    BrowserRig b;
    // One user preset is saved before the library opens, so the counts below include it.
    b.saveAs("My Plucky Thing");
    b.openLibrary();
    ASSERT_EQ(b.rig.panel->shownOverlay(), 1);
    const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
    const auto factoryCount = [&](auto pass) {
        return static_cast<std::size_t>(std::count_if(bank.begin(), bank.end(), pass));
    };
    struct Case
    {
        const char* category;
        std::size_t expected;
    };
    for (const Case& c : {
             // "All" is every factory preset plus the one saved user preset.
             Case{"All", bank.size() + 1},
             Case{"Bass", factoryCount([](const auto& p) { return p.category == "Bass"; })},
             Case{"Keys / Organ", factoryCount([](const auto& p) {
                      return p.category == "Keys & Organ" || p.category == "Keys & Plucks";
                  })},
             Case{"Plucks", factoryCount([](const auto& p) { return p.category == "Plucks"; })},
             Case{"Brass / Strings", factoryCount([](const auto& p) { return p.category == "Brass & Strings"; })},
             Case{"User", 1},
             Case{"Favorites", 0},
         }) {
        SCOPED_TRACE(c.category);
        b.category(c.category);
        EXPECT_EQ(b.rig.panel->category, c.category);
        EXPECT_EQ(b.rig.panel->shownEntries.size(), c.expected);
        // Every category change returns the list to its top.
        EXPECT_EQ(b.rig.panel->libraryOffset, 0);
    }
    // INIT shows under "All" only; the user preset only under "All" and "User".
    b.category("Plucks");
    for (const auto& entry : b.rig.panel->shownEntries)
        EXPECT_TRUE(entry.factory);

    // The category is searched too, letters folded: "pAD" finds every pad.
    b.category("All");
    b.search("pAD");
    // Every pad must be shown. Names matching "pad" outside that category may add to the count,
    // hence at least.
    const std::size_t pads = factoryCount([](const auto& p) { return p.category == "Pads"; });
    EXPECT_GE(b.rig.panel->shownEntries.size(), pads);
    for (const auto& entry : b.rig.panel->shownEntries) {
        std::string text = entry.name + " " + entry.category;
        // Name and category are folded to lower case before checking, just as the search folds
        // letters.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
        EXPECT_NE(text.find("pad"), std::string::npos) << entry.name;
    }
    b.search("plucky");
    // The user preset is found through its name alone.
    EXPECT_EQ(b.shownNames(), (std::vector<std::string>{"My Plucky Thing"}));

    // The search typed in the library filters the parameter list, and back.
    b.search("cutoff");
    b.click(ov25::overlayClose);
    EXPECT_EQ(b.rig.panel->shownOverlay(), 0);
    b.openParameters();
    ASSERT_EQ(b.rig.panel->shownOverlay(), 2);
    const std::vector<int> rows = b.rig.panel->parameterMatches();
    ASSERT_FALSE(rows.empty());
    for (int c : rows) {
        std::string name = ov25::controls[static_cast<std::size_t>(c)].name;
        // Control names are upper case, so "cutoff" matches "CUTOFF" only because letters are
        // folded.
        EXPECT_NE(name.find("CUTOFF"), std::string::npos) << name;
    }
    b.search("Roundhouse");
    // A preset name matches no parameter, so the list is empty.
    EXPECT_TRUE(b.rig.panel->parameterMatches().empty());
    b.click(10.0f, 10.0f);  // outside the overlay closes it
    EXPECT_EQ(b.rig.panel->shownOverlay(), 0);
    b.openLibrary();
    // The search typed in the parameter list now filters the library, leaving only that preset.
    EXPECT_EQ(b.shownNames(), (std::vector<std::string>{"Roundhouse"}));
}

// Escape closes whichever list overlay is open, and nothing else: with no
// overlay it is not taken, nor is another key while one is open.
TEST(Browser, EscapeClosesAnOpenOverlayOnly)
{
    BrowserRig b;
    // Key 27 is Escape. With no overlay open, the panel leaves it to the host.
    EXPECT_EQ(b.rig.host.keyPress(27), gmpi::MP_UNHANDLED);
    struct Case
    {
        const char* name;
        std::int32_t shown;
        std::function<void()> open;
    };
    for (const Case& c :
         {Case{"library", 1, [&b] { b.openLibrary(); }}, Case{"parameters", 2, [&b] { b.openParameters(); }}}) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_EQ(b.rig.panel->shownOverlay(), c.shown);
        // Any other key stays unhandled and the overlay stays open.
        EXPECT_EQ(b.rig.host.keyPress(L'a'), gmpi::MP_UNHANDLED);
        EXPECT_EQ(b.rig.panel->shownOverlay(), c.shown);
        // The logs are cleared so the redraw count below covers the Escape alone.
        b.rig.clearLogs();
        EXPECT_EQ(b.rig.host.keyPress(27), gmpi::MP_OK);
        EXPECT_EQ(b.rig.panel->shownOverlay(), 0);
        EXPECT_EQ(b.rig.host.redrawRequests, 1);
        // A second Escape has nothing to close and goes back to the host.
        EXPECT_EQ(b.rig.host.keyPress(27), gmpi::MP_UNHANDLED);
    }
}

TEST(Browser, StarsWriteTheSortedFavouritesFile)
{
    BrowserRig b;
    b.openLibrary();
    const fs::path file = b.data.product() / "favorites.txt";
    // The ids of rows 1 and 2 are taken before any click; clicking a star also loads that row's
    // preset.
    const std::string second = b.rig.panel->shownEntries[2].id;
    const std::string first = b.rig.panel->shownEntries[1].id;
    b.clickStar(2);
    EXPECT_EQ(b.rig.panel->presetId, second);
    EXPECT_TRUE(b.rig.panel->favouritePin.getValue());
    // The file holds one id per line, each with a line feed.
    EXPECT_EQ(fileText(file), second + "\n");
    b.clickStar(1);
    // The set gives the sorted order, so the file must be sorted whatever the click order was.
    const std::set<std::string> sorted{first, second};
    EXPECT_EQ(fileText(file), *sorted.begin() + "\n" + *sorted.rbegin() + "\n");

    // Under "Favorites", a star click loads the preset, removes its mark and
    // the row leaves the list.
    b.category("Favorites");
    // Both marked presets show under "Favorites".
    ASSERT_EQ(b.rig.panel->shownEntries.size(), 2u);
    const std::string gone = b.rig.panel->shownEntries[0].id;
    b.clickStar(0);
    EXPECT_EQ(b.rig.panel->presetId, gone);
    EXPECT_FALSE(b.rig.panel->favouritePin.getValue());
    ASSERT_EQ(b.rig.panel->shownEntries.size(), 1u);
    EXPECT_NE(b.rig.panel->shownEntries[0].id, gone);
    // Only the remaining favourite stays in the file.
    EXPECT_EQ(fileText(file), b.rig.panel->shownEntries[0].id + "\n");

    // The header's star toggles the loaded preset; without one it asks for a save first.
    b.click(ov25::overlayClose);
    // The preset unmarked above is still loaded, so the header star marks it again.
    b.press(ov25::uiFavourite);
    EXPECT_TRUE(b.rig.panel->favouritePin.getValue());
    EXPECT_EQ(b.rig.panel->favourites.count(gone), 1u);
    // A fresh panel has no loaded preset, so the header star writes nothing and only asks for a
    // save.
    BrowserRig fresh;
    fresh.press(ov25::uiFavourite);
    EXPECT_EQ(fresh.rig.panel->statusText, "Save the sound before adding it to Favorites");
    EXPECT_FALSE(fs::exists(fresh.data.product() / "favorites.txt"));
}

TEST(Browser, AFavouritesFileThatCannotBeWrittenLeavesTheMarkAndSaysWhy)
{
    BrowserRig b;
    // The product folder is a symbolic link: the data folder refuses to write through it.
    fs::create_directories(b.data.folder / "elsewhere");
    fs::create_directories(b.data.product().parent_path());
    fs::create_directory_symlink(b.data.folder / "elsewhere", b.data.product());
    b.openLibrary();
    b.clickStar(0);
    // The failed write is reported in the status line. The mark stays in memory and on the pin.
    EXPECT_EQ(b.rig.panel->statusText, "A data path contains a symbolic link.");
    EXPECT_TRUE(b.rig.panel->favouritePin.getValue());
    EXPECT_EQ(b.rig.panel->favourites.count(b.rig.panel->presetId), 1u);
    // Nothing was written at the link's target.
    EXPECT_FALSE(fs::exists(b.data.folder / "elsewhere" / "favorites.txt"));
}

TEST(Browser, FavouriteLinesAreTakenVerbatim)
{
    BrowserRig b;
    const fs::path file = b.data.product() / "favorites.txt";
    // CR LF line ends: the ids keep their CR and match nothing; an empty line is skipped.
    writeText(file, "factory:init\r\n\nzzz-not-an-id");
    b.openLibrary();
    // The CR stays on the first id and the empty line adds nothing; the set ignores order.
    EXPECT_EQ(b.rig.panel->favourites, (std::set<std::string>{"factory:init\r", "zzz-not-an-id"}));
    b.category("Favorites");
    EXPECT_TRUE(b.rig.panel->shownEntries.empty());
    // Written whole on the next change, sorted, with line feeds; the odd ids stay.
    b.category("All");
    b.clickStar(0);
    // The file is sorted by bytes. "factory:init" from row 0 sorts before "factory:init\r" because
    // it is a prefix of it, and the CR id gets its own line feed, giving "\r\n".
    EXPECT_EQ(fileText(file), "factory:init\nfactory:init\r\nzzz-not-an-id\n");
}

TEST(Browser, UnreadableFavouritesAndScoresCountAsMissing)
{
    {
        BrowserRig b;
        fs::create_directories(b.data.product());
        // Named pipes stand in the place of both files; reading one would block until a writer
        // appears.
        ASSERT_EQ(::mkfifo((b.data.product() / "favorites.txt").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((b.data.product() / "blockfall-score.txt").c_str(), 0600), 0);
        b.openLibrary();  // would wait forever on a blocking read
        EXPECT_EQ(b.rig.panel->shownOverlay(), 1);
        EXPECT_TRUE(b.rig.panel->favourites.empty());
        // The score counts as missing, so the earlier best is 0.
        EXPECT_EQ(b.rig.panel->legacyBest, 0);
    }
    {
        BrowserRig b;
        fs::create_directories(b.data.product());
        {
            std::ofstream big(b.data.product() / "favorites.txt", std::ios::binary);
            big << "factory:init\n";
        }
        // The file grows to 17 << 20 = 17,825,792 bytes. It is then dropped whole, so even its
        // first, valid id is not taken.
        fs::resize_file(b.data.product() / "favorites.txt", 17u << 20);
        b.openLibrary();
        EXPECT_TRUE(b.rig.panel->favourites.empty());
        // The list is unaffected: all 101 factory entries show.
        EXPECT_EQ(b.rig.panel->shownEntries.size(), 101u);
    }
}

TEST(Browser, TheGamesEarlierBestScoreIsReadOnce)
{
    struct Case
    {
        const char* text;
        std::int32_t best;
    };
    // Leading blanks are skipped and trailing text ignored, and "+" is accepted. Text that starts
    // otherwise, negatives and empty files give 0. Anything above 2000000000, even a number too
    // long for 64 bits, becomes 2000000000.
    for (const Case& c : {Case{"1234\n", 1234}, Case{"  \t42 points", 42}, Case{"+7", 7}, Case{"best: 9", 0},
                          Case{"-5", 0}, Case{"", 0}, Case{"2000000000", 2000000000}, Case{"2000000001", 2000000000},
                          Case{"99999999999999999999", 2000000000}}) {
        SCOPED_TRACE(c.text);
        BrowserRig b;
        writeText(b.data.product() / "blockfall-score.txt", c.text);
        // The header's "Take a little break" builds the library on its way.
        const ov25::UiRect& header = byAction(ov25::uiHeaderMenu).rect;
        b.rig.host.contextMenu(header.left + 5, header.top + 5);
        // Choosing item 25001 from the header's menu must succeed.
        EXPECT_EQ(b.rig.host.chooseContextItem(25001), 0);
        EXPECT_TRUE(b.rig.panel->library != nullptr);
        EXPECT_EQ(b.rig.panel->legacyBest, c.best);
    }
}

TEST(Browser, LoadingAPresetSendsEveryValueEnhancedLastThenNameFlagsAndEpoch)
{
    BrowserRig b;
    const int lock = indexOf(642);
    const int enhanced = indexOf(500);
    // With the lock on, a load must leave the lock's own value alone. The edited flag is set so
    // the load has to send it again.
    b.rig.host.setFloat(ov25::valueParameter(lock), 1.0f);  // WHEEL GLOBAL LOCK on
    b.rig.host.setBool(ov25::kParamEdited, true);
    b.openLibrary();
    b.rig.clearLogs();
    b.clickRow(3);
    const ov25::LibraryEntry entry = b.rig.panel->shownEntries[3];
    // The same preset is loaded straight from the library to give the values to compare against.
    const ov25::Snapshot preset = b.rig.panel->library->load(entry.id);

    const auto& t = b.rig.host.transmits;
    std::size_t i = 0;
    ASSERT_GE(t.size(), 2u);
    // The first transmit is on the command parameter; a leading 0 there is allowed and skipped.
    EXPECT_EQ(t[i].parameterId, ov25::kParamCommand);
    if (t[i].asInt() == 0)
        ++i;
    EXPECT_EQ(t[i++].asInt(), ov25::kCommandPresetLoad);
    std::vector<int> rows;
    // The run of value transmits is collected until the first transmit that is not a control
    // value.
    for (; i < t.size() && t[i].parameterId >= ov25::kParamValueBase
           && t[i].parameterId < ov25::kParamValueBase + ov25::controlCount;
         ++i) {
        const int c = t[i].parameterId - ov25::kParamValueBase;
        rows.push_back(c);
        // Each sent value must equal the preset's value under that control's key.
        EXPECT_EQ(t[i].asFloat(),
                  preset.values.at(static_cast<std::int32_t>(ov25::controls[static_cast<std::size_t>(c)].key)));
    }
    // The count is one short of every control because the lock is not sent.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(ov25::controlCount - 1));  // all but the lock
    EXPECT_EQ(rows.back(), enhanced);
    // ENHANCED comes last, and the rest arrive in ascending control order.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end() - 1));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), lock), 0);
    // Exactly three transmits follow: the preset name, the edited flag and the epoch, which is 1
    // after the first load.
    ASSERT_EQ(t.size() - i, 3u);
    EXPECT_EQ(t[i].parameterId, ov25::kParamPresetName);
    EXPECT_EQ(std::string(t[i].data.begin(), t[i].data.end()), entry.name);
    EXPECT_EQ(t[i + 1].parameterId, ov25::kParamEdited);
    EXPECT_EQ(t[i + 2].parameterId, ov25::kParamPresetEpoch);
    EXPECT_EQ(t[i + 2].asInt(), 1);
    EXPECT_EQ(b.rig.host.floatValue(ov25::valueParameter(lock)), 1.0f);
    EXPECT_EQ(b.rig.panel->statusText, entry.name);
    EXPECT_EQ(b.rig.panel->presetId, entry.id);
    EXPECT_FALSE(b.rig.panel->presetState.empty());

    // The same preset again still sends every value; the epoch moves on.
    b.rig.clearLogs();
    b.clickRow(3);
    // controlCount - 1 values plus 4, that is command, name, edited and epoch, so the repeat load
    // has no leading zero command.
    EXPECT_EQ(b.rig.host.transmits.size(), static_cast<std::size_t>(ov25::controlCount - 1 + 4));
    EXPECT_EQ(b.rig.host.intValue(ov25::kParamPresetEpoch), 2);
}

TEST(Browser, PreviousAndNextWrapAroundTheWholeList)
{
    BrowserRig b;
    const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
    b.press(ov25::uiNextPreset);  // no current preset: the second entry
    EXPECT_EQ(b.rig.panel->presetId, bank[1].id);
    b.press(ov25::uiPreviousPreset);
    EXPECT_EQ(b.rig.panel->presetId, bank[0].id);
    b.press(ov25::uiPreviousPreset);  // from INIT: the last factory preset
    EXPECT_EQ(b.rig.panel->presetId, bank.back().id);
    b.press(ov25::uiNextPreset);
    EXPECT_EQ(b.rig.panel->presetId, bank[0].id);

    // The saved user preset sorts after every factory preset and becomes the last entry of the
    // whole list.
    b.saveAs("Zeta");
    const std::string user = b.rig.panel->presetId;
    b.press(ov25::uiNextPreset);
    // From the last entry, next wraps to the first.
    EXPECT_EQ(b.rig.panel->presetId, bank[0].id);
    b.press(ov25::uiPreviousPreset);  // now the last entry is the user preset
    EXPECT_EQ(b.rig.panel->presetId, user);
    // The filter does not narrow previous and next.
    b.openLibrary();
    // The Bass filter is set, but next from INIT still reaches the entry after it in the full
    // list.
    b.category("Bass");
    b.click(ov25::overlayClose);
    b.press(ov25::uiNextPreset);
    EXPECT_EQ(b.rig.panel->presetId, bank[0].id);
}

TEST(Browser, SavingTwiceMakesTwoPresetsAndCancelSavesNothing)
{
    BrowserRig b;
    b.press(ov25::uiSave);
    ASSERT_TRUE(b.rig.host.textEdit().waiting);
    // The field opens with the current name, INIT, at a fixed place above the footer.
    EXPECT_EQ(b.rig.host.textEdit().text, "INIT");
    EXPECT_EQ(b.rig.host.textEdit().rect.left, 278.0f);
    EXPECT_EQ(b.rig.host.textEdit().rect.bottom, 897.0f);
    b.rig.host.cancelTextEdit();
    // Cancelling writes nothing, not even the Presets folder.
    EXPECT_FALSE(fs::exists(b.data.product() / "Presets"));

    b.saveAs("Night Bus");
    EXPECT_EQ(b.rig.panel->statusText, "Saved \u00B7 Night Bus");
    EXPECT_EQ(b.rig.host.text(ov25::kParamPresetName), "Night Bus");
    // Saving the same name again makes a second preset, named with a " (2)" suffix, rather than
    // overwriting.
    b.saveAs("Night Bus");
    EXPECT_EQ(b.rig.panel->statusText, "Saved \u00B7 Night Bus (2)");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(b.data.product() / "Presets"))
        files += entry.path().extension() == ".vstpreset" ? 1 : 0;
    EXPECT_EQ(files, 2u);
    b.openLibrary();
    b.category("User");
    EXPECT_EQ(b.shownNames(), (std::vector<std::string>{"Night Bus", "Night Bus (2)"}));

    // A value the host delivered as not a number cannot be saved; nothing is written.
    b.rig.host.setFloat(ov25::valueParameter(0), std::nanf(""));
    b.click(ov25::librarySave);
    b.rig.host.finishTextEdit("Broken");
    EXPECT_EQ(b.rig.panel->statusText, "The current sound state is incomplete.");
    // The value is restored so that later saves are not blocked.
    b.rig.host.setFloat(ov25::valueParameter(0), 1.0f);
    b.category("User");
    EXPECT_EQ(b.rig.panel->shownEntries.size(), 2u);
}

TEST(Browser, ExportSuggestsASafeNameAndAddsTheExtensionOnlyWhenMissing)
{
    BrowserRig b;
    b.rig.host.setText(ov25::kParamPresetName, "a<b>c:d\"e/f\\g|h?i*j");
    b.openLibrary();
    b.click(ov25::libraryExport);
    const auto& dialog = b.rig.host.fileDialog();
    ASSERT_TRUE(dialog.waiting);
    EXPECT_EQ(dialog.dialogType, gmpi_gui::MP_FILE_DIALOG_SAVE);
    EXPECT_EQ(dialog.extensions, (std::vector<std::string>{"vstpreset"}));
    EXPECT_EQ(dialog.initialName, "a_b_c_d_e_f_g_h_i_j.vstpreset");

    struct Case
    {
        const char* chosen;
        const char* written;
    };
    for (const Case& c :
         {Case{"plain", "plain.vstpreset"}, Case{"other.fxp", "other.fxp"}, Case{"kept.vstpreset", "kept.vstpreset"}}) {
        SCOPED_TRACE(c.chosen);
        b.click(ov25::libraryExport);
        ASSERT_TRUE(b.rig.host.finishFileDialog((b.data.folder / c.chosen).string()));
        EXPECT_EQ(b.rig.panel->statusText, "Preset exported");
        EXPECT_TRUE(fs::is_regular_file(b.data.folder / c.written));
    }
    EXPECT_FALSE(fs::exists(b.data.folder / "other.fxp.vstpreset"));

    // The exported file imports as a new user preset and loads.
    b.click(ov25::libraryImport);
    EXPECT_EQ(b.rig.host.fileDialog().dialogType, gmpi_gui::MP_FILE_DIALOG_OPEN);
    b.rig.host.finishFileDialog((b.data.folder / "plain.vstpreset").string());
    // The import reports the name stored in the file, with the characters the file name had
    // replaced.
    EXPECT_EQ(b.rig.panel->statusText, "Imported \u00B7 a<b>c:d\"e/f\\g|h?i*j");
    EXPECT_FALSE(b.rig.panel->presetId.empty());
    // An imported preset gets a user id, never one in the factory namespace.
    EXPECT_FALSE(b.rig.panel->presetId.starts_with("factory:"));
}

TEST(Browser, AFailingImportLeavesTheListAndTheLoadedPreset)
{
    BrowserRig b;
    b.openLibrary();
    b.clickRow(5);
    const std::string loaded = b.rig.panel->presetId;
    const std::size_t listed = b.rig.panel->entries.size();
    writeText(b.data.folder / "junk.vstpreset", "this is not a preset");
    b.click(ov25::libraryImport);
    b.rig.host.finishFileDialog((b.data.folder / "junk.vstpreset").string());
    // The import fails with a message, and neither the loaded preset nor the list changes.
    EXPECT_EQ(b.rig.panel->statusText, "This is not a supported VST3 preset.");
    EXPECT_EQ(b.rig.panel->presetId, loaded);
    EXPECT_EQ(b.rig.panel->entries.size(), listed);
    // A cancelled dialog does nothing at all.
    b.click(ov25::libraryImport);
    b.rig.clearLogs();
    // Cancelling sends nothing and leaves the last status text in place.
    b.rig.host.cancelFileDialog();
    EXPECT_TRUE(b.rig.host.transmits.empty());
    EXPECT_EQ(b.rig.panel->statusText, "This is not a supported VST3 preset.");
}

TEST(Browser, ListsPageByTwelveWithinTheirRows)
{
    BrowserRig b;
    b.openLibrary();
    b.category("Lead");  // 20 entries: the first row stops at 5
    ASSERT_EQ(b.rig.panel->shownEntries.size(), 20u);
    b.click(ov25::overlayPageDown);
    // The offset stops at 20 - 15 = 5, the last offset that still fills the 15 visible rows.
    EXPECT_EQ(b.rig.panel->libraryOffset, 5);
    b.click(ov25::overlayPageDown);
    EXPECT_EQ(b.rig.panel->libraryOffset, 5);
    for (int notch = 0; notch < 4; ++notch)
        b.rig.host.wheel(500, 500, -120);
    EXPECT_EQ(b.rig.panel->libraryOffset, 5);
    b.clickRow(14);
    // Row 14 at offset 5 is entry 19, the last one.
    EXPECT_EQ(b.rig.panel->presetId, b.rig.panel->shownEntries[19].id);
    b.click(ov25::overlayPageUp);
    EXPECT_EQ(b.rig.panel->libraryOffset, 0);
    b.category("Pads");  // 10 entries: nothing to page
    b.click(ov25::overlayPageDown);
    EXPECT_EQ(b.rig.panel->libraryOffset, 0);

    // The parameter list's "↓" runs ahead of the matches; the next paint brings it back.
    b.click(ov25::overlayClose);
    b.openParameters();
    for (int i = 0; i < 40; ++i)
        b.click(ov25::overlayPageDown);
    // Over the full parameter list, paging stops at 417.
    EXPECT_EQ(b.rig.panel->parameterOffset, 417);
    b.search("LFO 1");
    const int matches = static_cast<int>(b.rig.panel->parameterMatches().size());
    ASSERT_GT(matches, 16);
    for (int i = 0; i < 40; ++i)
        b.click(ov25::overlayPageDown);
    // Paging does not clamp to the shorter match list, so the offset stays at 417.
    EXPECT_EQ(b.rig.panel->parameterOffset, 417);
    b.rig.host.measure(1024, 925);
    b.rig.host.render();
    // Painting pulls the offset back to the number of matches minus the 16 rows the parameter list
    // shows.
    EXPECT_EQ(b.rig.panel->parameterOffset, matches - 16);
}

TEST(Browser, ParameterRowsTypeValuesOrPickTheLearnTarget)
{
    BrowserRig b;
    b.openParameters();
    b.search("FX STEREO");  // disabled while ENHANCED is on
    const std::vector<int> rows = b.rig.panel->parameterMatches();
    ASSERT_EQ(rows.size(), 1u);
    const int stereo = rows[0];
    ASSERT_FALSE(b.rig.panel->enabled(stereo));
    // y lands 10 px into the first parameter row.
    const float y = ov25::parameterRowArea.top + 10.0f;
    const int fieldsBefore = b.rig.host.textEdit().opened;
    b.click(300.0f, y);
    // The count of opened fields is unchanged: clicking a disabled control opens no field.
    EXPECT_EQ(b.rig.host.textEdit().opened, fieldsBefore);  // no field for a disabled control

    b.search("OUTPUT TRIM");
    const int trim = b.rig.panel->parameterMatches().at(0);
    b.click(300.0f, y);
    ASSERT_TRUE(b.rig.host.textEdit().waiting);
    // The field covers the value column of the first row.
    EXPECT_EQ(b.rig.host.textEdit().rect.left, 650.0f);
    EXPECT_EQ(b.rig.host.textEdit().rect.top, 310.0f);
    EXPECT_EQ(b.rig.host.textEdit().rect.right, 864.0f);
    EXPECT_EQ(b.rig.host.textEdit().rect.bottom, 335.0f);
    b.rig.host.finishTextEdit("-6");
    // The typed number is taken as the raw value, -6, not as a normalised one.
    EXPECT_EQ(b.rig.host.floatValue(ov25::valueParameter(trim)), -6.0f);

    // In learn mode a row click picks the control, disabled or not, with no status text.
    b.click(10.0f, 10.0f);
    b.press(ov25::uiLearn);
    b.openParameters();
    b.search("FX STEREO");
    b.rig.clearLogs();
    b.click(300.0f, y);
    EXPECT_EQ(b.rig.panel->learnTarget, stereo);
    // The learn command carries the index of the chosen control.
    EXPECT_EQ(b.rig.commands().back(), ov25::commandCode(ov25::kActionLearn, stereo));
    // The status keeps the learn prompt; picking a row adds no text.
    EXPECT_EQ(b.rig.panel->statusText, "LEARN \u00B7 select a control");
    b.click(10.0f, 10.0f);
    b.press(ov25::uiLearn);
    // In unlearn mode the search still shows FX STEREO alone, so the same click sends unlearn for
    // it.
    b.press(ov25::uiUnlearn);
    b.openParameters();
    b.rig.clearLogs();
    b.click(300.0f, y);
    EXPECT_EQ(b.rig.commands().back(), ov25::commandCode(ov25::kActionUnlearn, stereo));
}

// Only red, green and blue are compared, and alpha is ignored. The expected colour goes through
// FromBytes so both sides are rounded the same way.
bool sameColour(const GmpiDrawing_API::MP1_COLOR& c, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const GmpiDrawing::Color expected = GmpiDrawing::Color::FromBytes(r, g, b);
    return c.r == expected.r && c.g == expected.g && c.b == expected.b;
}

// The first filled shape whose rectangle matches exactly is returned, or null.
const RecordingContext::Shape* filledAt(const RecordingContext& context, const ov25::UiRect& r)
{
    for (const auto& shape : context.shapes)
        if (shape.filled && shape.rect.left == r.left && shape.rect.top == r.top && shape.rect.right == r.right
            && shape.rect.bottom == r.bottom)
            return &shape;
    return nullptr;
}

TEST(Browser, OverlaysPaintTheirRowsMarksAndHints)
{
    BrowserRig b;
    RecordingContext context;
    b.rig.host.measure(1024, 925);
    b.openLibrary();
    // Row 1 is loaded and starred; the paint below must highlight it and show its star filled.
    b.clickStar(1);  // loads the second sound and marks it
    b.rig.panel->OnRender(&context);
    const RecordingContext::Text* title = context.findText("PRESET LIBRARY");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->rect.left, 152.0f);
    EXPECT_NE(context.findText("Search sounds\u2026"), nullptr);
    EXPECT_NE(context.findText("101 sounds"), nullptr);
    EXPECT_NE(context.findText("\u00D7"), nullptr);
    const RecordingContext::Shape* all = filledAt(context, ov25::categoryButton(0));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(sameColour(all->colour, 209, 199, 182));  // the selected category
    // Row 1 occupies y 366..391, one 26 px row below row 0 at 340.
    const RecordingContext::Shape* current = filledAt(context, {152.0f, 366.0f, 872.0f, 391.0f});
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(sameColour(current->colour, 65, 62, 56));
    const std::vector<ov25::LibraryEntry>& shown = b.rig.panel->shownEntries;
    EXPECT_EQ(context.textsIn(152, 340, 690, 365), (std::vector<std::string>{shown[0].name}));
    EXPECT_EQ(context.textsIn(846, 340, 869, 365), (std::vector<std::string>{"\u2606"}));
    // Row 0's star is hollow and row 1's is filled.
    EXPECT_EQ(context.textsIn(846, 366, 869, 391), (std::vector<std::string>{"\u2605"}));
    const std::vector<std::string> stars = context.textsIn(846, 340, 869, 730);
    EXPECT_EQ(
        std::count_if(stars.begin(), stars.end(), [](const std::string& t) { return t == "\u2605" || t == "\u2606"; }),
        15);

    // The parameter list: disabled names dimmed, raw value and range, the hint of the mode.
    b.click(ov25::overlayClose);
    b.openParameters();
    b.search("FX STEREO");
    // With the enhanced engine on, FX STEREO is disabled and its name must be painted dimmed.
    b.rig.setId(500, 1.0f);  // the enhanced engine, where FX STEREO is disabled
    context.clear();
    b.rig.panel->OnRender(&context);
    const auto name = std::find_if(context.texts.begin(), context.texts.end(), [](const RecordingContext::Text& t) {
        return t.text == "FX STEREO" && t.rect.left == 160.0f && t.rect.top == 310.0f;
    });
    ASSERT_NE(name, context.texts.end());
    EXPECT_TRUE(sameColour(name->colour, 110, 110, 107));
    const int stereo = b.rig.panel->parameterMatches().at(0);
    const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(stereo)];
    char expected[80];
    // The value text is the raw value followed by the control's range in brackets.
    std::snprintf(expected, sizeof expected, "%.5g   [%.4g \u2026 %.4g]",
                  static_cast<double>(b.rig.panel->valuePins[static_cast<std::size_t>(stereo)].getValue()),
                  static_cast<double>(spec.minimum), static_cast<double>(spec.maximum));
    EXPECT_NE(context.findText(expected), nullptr) << expected;
    // Outside learn mode the hint asks for a value to edit.
    EXPECT_NE(context.findText("Select a value to edit"), nullptr);
    EXPECT_NE(context.findText("FX STEREO"), nullptr);
    b.click(10.0f, 10.0f);
    b.press(ov25::uiLearn);
    b.openParameters();
    context.clear();
    b.rig.panel->OnRender(&context);
    // In learn mode the hint changes, while the search keeps FX STEREO.
    EXPECT_NE(context.findText("Select a parameter for MIDI assignment"), nullptr);
    EXPECT_NE(context.findText("FX STEREO"), nullptr);  // the search field keeps its text
}

// The whole way from a click on a row to the instrument, through the
// controller: every value arrives, the engine gets the epoch, and with the
// wheel lock on the instrument keeps its own wheel settings.
TEST(Browser, AChosenPresetReachesTheInstrumentThroughTheController)
{
    ScratchDataRoot data;
    Project project;
    const auto key = [](int id) {
        return static_cast<std::int32_t>(ov25::controls[static_cast<std::size_t>(indexOf(id))].key);
    };
    // The lock is on in the instrument before the panel opens; the panel must pick it up after
    // settling.
    project.controller.setInstrumentFloat(key(642), 1.0f);   // WHEEL GLOBAL LOCK
    project.controller.setInstrumentFloat(key(627), 33.0f);  // WHEEL VIBRATO of the instrument's own
    project.settle();
    ASSERT_EQ(project.gui.panel->valuePins[static_cast<std::size_t>(indexOf(642))].getValue(), 1.0f);

    const ov25::UiRect& presets = byAction(ov25::uiOpenLibrary).rect;
    project.gui.host.pointerDown(presets.left + 5, presets.top + 5);
    project.gui.host.pointerUp(presets.left + 5, presets.top + 5);
    ASSERT_EQ(project.gui.panel->shownOverlay(), 1);
    const ov25::LibraryEntry entry = project.gui.panel->shownEntries[4];
    const ov25::Snapshot preset = project.gui.panel->library->load(entry.id);
    // Pressing a row alone chooses the preset; no release is sent.
    project.gui.host.pointerDown(400.0f, ov25::libraryRowArea.top + 4 * 26.0f + 12.0f);
    project.settle();

    EXPECT_EQ(project.gui.panel->presetId, entry.id);
    // The engine received epoch 1 for the first load.
    EXPECT_EQ(project.controller.intAt(ov25::kHandleEngineEpoch), 1);
    EXPECT_EQ(project.controller.floatAt(key(32)), preset.values.at(key(32)));
    EXPECT_EQ(project.controller.floatAt(key(580)), preset.values.at(key(580)));
    EXPECT_EQ(project.controller.floatAt(key(642)), 1.0f);
    // The locked wheel settings (ids 627..641) stay the instrument's, though the preset has others.
    EXPECT_NE(preset.values.at(key(628)), 0.0f);
    // The preset's own wheel value differs from zero, but the instrument keeps its 0 because the
    // lock is on.
    EXPECT_EQ(project.controller.floatAt(key(628)), 0.0f);
    EXPECT_EQ(project.controller.floatAt(key(627)), 33.0f);
    // The panel shows the instrument's kept wheel value, not the preset's.
    EXPECT_EQ(project.gui.panel->valuePins[static_cast<std::size_t>(indexOf(627))].getValue(), 33.0f);
    EXPECT_EQ(project.gui.panel->valuePins[static_cast<std::size_t>(indexOf(642))].getValue(), 1.0f);
}

}  // namespace
