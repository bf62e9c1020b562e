// The preset library and the parameter list behind the panel's two list
// overlays: building the store on first need, listing and filtering, loading
// a preset into the panel, capturing the current sound, save, import, export,
// previous and next, favourites, and the clicks on an open overlay.

#include "panel/PanelGui.h"

#include "panel/PanelProtocol.h"
#include "presets/ControlTable.h"
#include "presets/FactoryBank.h"
#include "presets/FileServices.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {
namespace fs = std::filesystem;
using GmpiDrawing_API::MP1_POINT;

// kPageStep is the number of rows one page click moves. kLastParameterOffset is the highest offset
// that page-down gives the parameter list.
constexpr int kPageStep = 12;
constexpr int kLastParameterOffset = 417;

bool inside(const ov25::UiRect& r, MP1_POINT p) { return r.contains(p.x, p.y); }

// ASCII letters to lower case; every other byte stays.
std::string folded(std::string text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// The needle must already be folded. An empty needle matches every entry.
bool matches(const std::string& haystack, const std::string& foldedNeedle)
{
    return foldedNeedle.empty() || folded(haystack).find(foldedNeedle) != std::string::npos;
}

// The two merged labels accept the listed stored categories from any entry, factory or user. Any
// other label matches only factory entries of exactly that category, so most user presets appear
// only under All, User and Favorites.
bool passesCategory(const ov25::LibraryEntry& entry, const std::string& category,
                    const std::set<std::string>& favourites)
{
    if (category == "All")
        return true;
    if (category == "Favorites")
        return favourites.count(entry.id) != 0;
    if (category == "User")
        return !entry.factory;
    if (category == "Keys / Organ")
        return entry.category == "Keys & Organ" || entry.category == "Keys & Plucks";
    if (category == "Brass / Strings")
        return entry.category == "Brass & Strings";
    return entry.factory && entry.category == category;
}

// A data file of the product folder through the store's bounded read (16 MiB,
// regular files only, never waiting on a pipe); a file that is missing or
// refused counts as absent.
std::optional<std::vector<std::uint8_t>> readIfPresent(const fs::path& path)
{
    try {
        // Any std::exception from the read, whether the file is missing, too large or not a
        // regular file, becomes nullopt.
        return ov25::PresetLibraryCore::readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The game's earlier best score: a decimal integer after optional white space,
// as stream extraction reads it (0 when the text does not begin with one),
// limited to 0..2,000,000,000.
std::int32_t parseScore(const std::vector<std::uint8_t>& bytes)
{
    constexpr std::int64_t kLimit = 2000000000;
    std::size_t i = 0;
    // The white space skipped is the space and the control characters from tab to carriage return.
    while (i < bytes.size() && (bytes[i] == ' ' || (bytes[i] >= '\t' && bytes[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-'))
        negative = bytes[i++] == '-';
    std::int64_t value = 0;
    bool digits = false;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
        digits = true;
        value = std::min<std::int64_t>(value * 10 + (bytes[i] - '0'), kLimit + 1);
    }
    if (!digits || negative)
        return 0;
    return static_cast<std::int32_t>(std::min(value, kLimit));
}

// The export dialog's suggested file name: the nine characters file systems
// refuse become underscores.
std::string exportName(std::string name)
{
    for (char& ch : name)
        if (std::string_view("<>:\"/\\|?*").find(ch) != std::string_view::npos)
            ch = '_';
    return name + ".vstpreset";
}
}  // namespace

void Orvane2Panel::ensureLibrary()
{
    // The store is built once; every later call returns at once.
    if (library)
        return;
    const fs::path product = ov25::mac::applicationSupport() / "Orvane2+";
    auto store = std::make_unique<ov25::PresetLibraryCore>(product / "Presets", ov25::makePresetSchema(),
                                                           ov25::makeFactoryBank());
    productFolder = product.string();
    // Both the product folder and the library are set before the data files are read and refresh
    // runs, and refresh needs the library.
    library = std::move(store);

    if (const auto bytes = readIfPresent(product / "favorites.txt")) {
        // One id per line, verbatim (a carriage return stays part of it).
        auto start = bytes->begin();
        while (start != bytes->end()) {
            const auto end = std::find(start, bytes->end(), static_cast<std::uint8_t>('\n'));
            // Empty lines are skipped, and duplicate ids collapse in the set. "a\n\nb" gives {a,
            // b}.
            if (end != start)
                favourites.emplace(start, end);
            start = end == bytes->end() ? end : end + 1;
        }
    }
    if (const auto bytes = readIfPresent(product / "blockfall-score.txt"))
        legacyBest = parseScore(*bytes);
    refresh();
}

void Orvane2Panel::refresh()
{
    // Without a library the list is empty, and filtering then shows nothing.
    entries = library ? library->list() : std::vector<ov25::LibraryEntry>();
    filter();
}

void Orvane2Panel::filter()
{
    shownEntries.clear();
    const std::string needle = folded(searchText);
    // The search runs over the name and category joined by a space, so typing a category word
    // finds its presets.
    for (const ov25::LibraryEntry& entry : entries)
        if (passesCategory(entry, category, favourites) && matches(entry.name + " " + entry.category, needle))
            shownEntries.push_back(entry);
    // The offset is clamped so the last page stays full. With libraryRows or fewer entries shown,
    // the offset is 0.
    const int last = std::max(static_cast<int>(shownEntries.size()) - ov25::libraryRows, 0);
    libraryOffset = std::clamp(libraryOffset, 0, last);
}

// Returns indices into ov25::controls, in table order, of the controls whose names contain the
// search text.
std::vector<int> Orvane2Panel::parameterMatches() const
{
    const std::string needle = folded(searchText);
    std::vector<int> rows;
    for (int c = 0; c < kControls; ++c)
        if (matches(ov25::controls[static_cast<std::size_t>(c)].name, needle))
            rows.push_back(c);
    return rows;
}

void Orvane2Panel::choose(const std::string& id)
{
    ensureLibrary();
    // The epoch advances and the standalone window and instrument are told a preset load is
    // starting before any value pin is written.
    ov25::Snapshot preset = library->load(id);
    presetEpoch = ov25::nextPresetEpoch(presetEpoch);
    ov25::beginStandalonePreset(standaloneWindow, presetEpoch);
    command(ov25::kActionPresetLoad, -1);

    // Every value, even unchanged, so the instrument has all of them; the
    // wheel lock is the user's, never a preset's, and ENHANCED comes last.
    int enhancedRow = -1;
    for (int c = 0; c < kControls; ++c) {
        const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
        if (spec.id == ov25::enhancedControlId) {
            enhancedRow = c;
            continue;
        }
        if (spec.id == ov25::wheelGlobalLockControlId)
            continue;
        // A control that the preset does not store keeps its current value.
        const auto value = preset.values.find(static_cast<std::int32_t>(spec.key));
        if (value != preset.values.end())
            valuePins[static_cast<std::size_t>(c)] = value->second;
    }
    // ENHANCED is written after every other value, even though it appears earlier in the table.
    if (enhancedRow >= 0) {
        const auto value =
            preset.values.find(static_cast<std::int32_t>(ov25::controls[static_cast<std::size_t>(enhancedRow)].key));
        if (value != preset.values.end())
            valuePins[static_cast<std::size_t>(enhancedRow)] = value->second;
    }

    presetNamePin = preset.name;
    // The preset's values and state are kept so that snapshot can carry the state forward.
    presetValues = std::move(preset.values);
    presetState = std::move(preset.state);
    presetId = id;
    const bool favourite = favourites.count(id) != 0;
    // Pins are written only when their value changes, and the preset's name becomes the status
    // text.
    if (favouritePin.getValue() != favourite)
        favouritePin = favourite;
    if (editedPin.getValue())
        editedPin = false;
    statusText = preset.name;
    if (epochPin.getValue() != presetEpoch)
        epochPin = presetEpoch;
}

ov25::Snapshot Orvane2Panel::snapshot() const
{
    ov25::Snapshot snap;
    // An empty name becomes INIT. Every control, including the wheel lock, is captured from its
    // pin.
    snap.name = presetNamePin.getValue().empty() ? "INIT" : presetNamePin.getValue();
    for (int c = 0; c < kControls; ++c)
        snap.values[static_cast<std::int32_t>(ov25::controls[static_cast<std::size_t>(c)].key)] =
            valuePins[static_cast<std::size_t>(c)].getValue();
    snap.state = presetState;
    return snap;
}

void Orvane2Panel::save()
{
    ov25::Snapshot snap = snapshot();
    const std::string name = snap.name;
    // The snapshot is taken when SAVE is clicked, and only its name comes from the edit. On commit
    // the preset is saved, the list is refreshed and the saved entry is loaded. Loading it clears
    // the edited flag and selects the entry as the current preset.
    editText({278.0f, 869.0f, 750.0f, 897.0f}, name, [this, snap = std::move(snap)](const std::string& text) mutable {
        safely([&] {
            snap.name = text;
            const ov25::LibraryEntry entry = library->save(snap, std::string());
            refresh();
            choose(entry.id);
            statusText = "Saved \u00B7 " + entry.name;
        });
    });
}

void Orvane2Panel::fileDialog(bool exporting)
{
    // Each dialog gets a new serial. A completion whose serial is no longer the latest is ignored,
    // so only the newest dialog acts.
    const std::uint32_t serial = ++fileDialogSerial;
    activeFileDialog = GmpiGui::FileDialog::create(guiHost_, exporting ? gmpi_gui::MP_FILE_DIALOG_SAVE
                                                                       : gmpi_gui::MP_FILE_DIALOG_OPEN);
    activeFileDialog.AddExtension("vstpreset", "Orvane2+ preset");
    if (exporting)
        activeFileDialog.SetInitialFilename(exportName(snapshot().name));
    activeFileDialog.ShowAsync([this, serial, exporting](std::int32_t result) {
        if (serial != fileDialogSerial)
            return;
        // The file name is read before the dialog is released; a cancelled dialog then does
        // nothing.
        const std::string chosen = activeFileDialog.GetSelectedFilename();
        activeFileDialog = GmpiGui::FileDialog();
        if (result != gmpi_gui::MP_COMPLETION_OK)
            return;
        safely([&] {
            fs::path path(chosen);
            if (!exporting) {
                const ov25::LibraryEntry entry = library->importFile(path);
                refresh();
                choose(entry.id);
                statusText = "Imported \u00B7 " + entry.name;
                return;
            }
            // The extension is added only when the chosen name has none. The snapshot is taken
            // when the dialog completes, not when it opened.
            if (!path.has_extension())
                path += ".vstpreset";
            library->exportFile(snapshot(), path);
            statusText = "Preset exported";
        });
    });
}

// Steps through the full library, ignoring category and search, from the current preset. An
// unknown current preset counts as index 0.
void Orvane2Panel::previous(int step)
{
    refresh();
    if (entries.empty())
        return;
    const int n = static_cast<int>(entries.size());
    const auto current = std::find_if(entries.begin(), entries.end(),
                                      [this](const ov25::LibraryEntry& entry) { return entry.id == presetId; });
    const int i = current != entries.end() ? static_cast<int>(current - entries.begin()) : 0;
    // The second modulo keeps the index non-negative for large backward steps. With n = 5, i = 0
    // and step -7, (0 + 5 - 7) % 5 is -2, and (-2 + 5) % 5 is 3.
    const std::string id = entries[static_cast<std::size_t>(((i + n + step) % n + n) % n)].id;
    choose(id);
}

void Orvane2Panel::favorite()
{
    if (presetId.empty()) {
        statusText = "Save the sound before adding it to Favorites";
        return;
    }
    // erase returns 0 when the id was absent, and only then is it inserted, so each call toggles
    // membership.
    if (favourites.erase(presetId) == 0)
        favourites.insert(presetId);
    const bool favourite = favourites.count(presetId) != 0;
    if (favouritePin.getValue() != favourite)
        favouritePin = favourite;
    saveFavorites();
    // Filtering again updates the Favorites view at once.
    filter();
}

void Orvane2Panel::saveFavorites()
{
    std::vector<std::uint8_t> bytes;
    // The set writes its ids in sorted order, one per line, matching the format ensureLibrary
    // reads.
    for (const std::string& id : favourites) {
        bytes.insert(bytes.end(), id.begin(), id.end());
        bytes.push_back('\n');
    }
    // The product folder may not exist before the first save of anything.
    const fs::path folder(productFolder);
    ov25::mac::requireSafePath(folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw std::runtime_error("The data file could not be saved. Check folder permissions.");
    ov25::PresetLibraryCore::writeAtomic(folder / "favorites.txt", bytes);
}

bool Orvane2Panel::diagnosticChooseFactory(std::int32_t index)
{
    // The index is checked against a freshly built factory bank, and any failure, including one
    // from loading, returns false.
    try {
        ensureLibrary();
        const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
        if (index < 0 || static_cast<std::size_t>(index) >= bank.size())
            return false;
        choose(bank[static_cast<std::size_t>(index)].id);
        return true;
    } catch (...) {
        return false;
    }
}

void Orvane2Panel::modalClick(GmpiDrawing_API::MP1_POINT point)
{
    // Overlay 3 is the game, 1 the library and 2 the parameter list. Any other value ignores the
    // click.
    if (overlay == 3) {
        // Every game control catches what it must; this keeps a click from
        // ever carrying a failure out to the host.
        gameSafe([&] { gameClick(point); });
        requestRedraw();
        return;
    }
    if (overlay != 1 && overlay != 2)
        return;
    const bool libraryOpen = overlay == 1;
    // A click on the close button, or anywhere outside the overlay panel, closes the overlay.
    if (inside(ov25::overlayClose, point) || !inside(ov25::overlayPanel, point)) {
        overlay = 0;
        requestRedraw();
        return;
    }
    if (inside(ov25::overlaySearch, point)) {
        editText(
            {ov25::overlaySearch.left, ov25::overlaySearch.top, ov25::overlaySearch.right, ov25::overlaySearch.bottom},
            searchText, [this](const std::string& text) {
                // A new search returns both lists to their first page. Only the library is
                // filtered here, because the parameter list is matched again on each use.
                searchText = text;
                libraryOffset = 0;
                parameterOffset = 0;
                if (overlay == 1)
                    filter();
            });
        return;
    }
    if (inside(ov25::overlayPageUp, point)) {
        int& offset = libraryOpen ? libraryOffset : parameterOffset;
        offset = std::max(offset - kPageStep, 0);
        requestRedraw();
        return;
    }
    if (inside(ov25::overlayPageDown, point)) {
        if (libraryOpen)
            libraryOffset = std::min(libraryOffset + kPageStep,
                                     std::max(static_cast<int>(shownEntries.size()) - ov25::libraryRows, 0));
        else
            parameterOffset =
                std::min(std::min(parameterOffset, kLastParameterOffset - kPageStep) + kPageStep, kLastParameterOffset);
        requestRedraw();
        return;
    }
    if (!libraryOpen) {
        if (inside(ov25::parameterRowArea, point)) {
            // The visible row comes from the click's height in whole row heights. Adding the
            // offset gives an index into the current matches.
            const int visible =
                static_cast<int>(std::floor((point.y - ov25::parameterRowArea.top) / ov25::overlayRowHeight));
            const std::vector<int> rows = parameterMatches();
            const int row = visible + parameterOffset;
            if (row >= 0 && row < static_cast<int>(rows.size())) {
                const int c = rows[static_cast<std::size_t>(row)];
                // In learn mode 1 the clicked control is learned, and in any other non-zero mode
                // it is unlearned. Otherwise a number editor opens over that row's value column.
                if (learnMode != 0) {
                    learnTarget = c;
                    command(learnMode == 1 ? ov25::kActionLearn : ov25::kActionUnlearn, c);
                } else {
                    const float top = ov25::parameterRowArea.top + ov25::overlayRowHeight * static_cast<float>(visible);
                    numericEdit(c, {650.0f, top, 864.0f, top + 25.0f});
                }
            }
        }
        requestRedraw();
        return;
    }
    for (int i = 0; i < static_cast<int>(ov25::presetCategories.size()); ++i)
        if (inside(ov25::categoryButton(i), point)) {
            // A new category also returns the list to its first page.
            category = ov25::presetCategories[static_cast<std::size_t>(i)];
            libraryOffset = 0;
            filter();
            requestRedraw();
            return;
        }
    if (inside(ov25::librarySave, point))
        return safely([this] { save(); });
    if (inside(ov25::libraryImport, point))
        return safely([this] { fileDialog(false); });
    if (inside(ov25::libraryExport, point))
        return safely([this] { fileDialog(true); });
    if (inside(ov25::libraryRowArea, point)) {
        const int index =
            static_cast<int>(std::floor((point.y - ov25::libraryRowArea.top) / ov25::overlayRowHeight)) + libraryOffset;
        if (index >= 0 && index < static_cast<int>(shownEntries.size()))
            return safely([this, index, star = point.x >= ov25::libraryStarColumn] {
                const ov25::LibraryEntry entry = shownEntries[static_cast<std::size_t>(index)];
                choose(entry.id);
                if (star) {
                    safely([this] { favorite(); });
                    filter();
                }
            });
    }
    requestRedraw();
}
