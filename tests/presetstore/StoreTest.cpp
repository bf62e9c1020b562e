// The user preset store over a scratch folder: listing, loading, saving with
// unique names and backups, import, export, moving aside, its limits, and two
// processes saving into one folder at once.

#include "presets/ControlTable.h"
#include "presets/FactoryBank.h"
#include "presets/FileServices.h"
#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"
#include "tests/presetstore/PresetFiles.h"
#include "tests/presetstore/RefusedMoves.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace presetfiles;
namespace fs = std::filesystem;

namespace {

// Keeps only the first three factory presets so that listing and name checks stay short; the tests
// rely on these names and on their ids and categories.
std::vector<ov25::FactoryPreset> smallBank()
{
    std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
    bank.resize(3);  // "INIT / Four analog voices", "Atlas Foundation", "Roundhouse"
    return bank;
}

// Each test gets a fresh scratch folder. Members are built in declaration order, so temp exists
// before root is derived from it and core is built on root; root itself is not created.
class Store : public ::testing::Test
{
protected:
    TempDir temp;
    fs::path root = temp.path / "Orvane2+" / "Presets";
    ov25::PresetSchema schema = ov25::makePresetSchema();
    ov25::PresetLibraryCore core{root, ov25::makePresetSchema(), smallBank()};

    // The list with the factory entries filtered out, kept in the order the core lists them.
    std::vector<ov25::LibraryEntry> userEntries() const
    {
        std::vector<ov25::LibraryEntry> user;
        for (const ov25::LibraryEntry& entry : core.list())
            if (!entry.factory)
                user.push_back(entry);
        return user;
    }

    // Writes bytes straight to a path and makes the parent folders, so tests can plant files that
    // the store did not write.
    void writeRaw(const fs::path& path, const Bytes& bytes) const
    {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The bytes the store would write for a default sound with this name.
    Bytes fileNamed(const std::string& name) const { return core.encode(defaultSnapshot(schema, name)); }
};

TEST_F(Store, AMissingFolderListsTheFactoryPresetsAndSaveCreatesIt)
{
    // Listing and loading must not create the store's folder; only the first save does.
    ASSERT_FALSE(fs::exists(root));
    const auto entries = core.list();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].id, "factory:b03e1f8da9865184bcab4bee585f8129");
    EXPECT_EQ(entries[1].name, "Atlas Foundation");
    EXPECT_TRUE(entries[1].factory);
    EXPECT_EQ(entries[1].category, "Bass");
    EXPECT_EQ(core.load("factory:init").name, "INIT / Four analog voices");
    EXPECT_FALSE(fs::exists(root));

    // The first save creates the missing chain of folders and files the preset under the User
    // category.
    const ov25::LibraryEntry saved = core.save(defaultSnapshot(schema, "First"), "");
    EXPECT_TRUE(fs::is_regular_file(core.userFile(saved.id)));
    EXPECT_EQ(saved.name, "First");
    EXPECT_EQ(saved.category, "User");
    EXPECT_FALSE(saved.factory);
    EXPECT_EQ(core.load(saved.id).name, "First");
}

TEST_F(Store, ListsOnlyWellNamedReadablePresetsInByteOrder)
{
    // Two presets both named Same, under the lowest and the highest possible ids, show how equal
    // names are ordered.
    const std::string low(32, '0');
    const std::string high(32, 'f');
    writeRaw(root / (high + ".vstpreset"), fileNamed("Same"));
    writeRaw(root / (low + ".vstpreset"), fileNamed("Same"));
    const char* names[] = {"beta",
                           "Beta",
                           "Alpha",
                           "Alph",
                           "Zeta",
                           "\xC3\x89"
                           "clair"};
    // Thirty-one ones followed by the digit i make a well-formed 32-digit id for each name.
    for (int i = 0; i < 6; ++i)
        writeRaw(root / (std::string(31, '1') + std::to_string(i) + ".vstpreset"), fileNamed(names[i]));
    // Not listed: upper-case digits, another extension, 31 digits, a backup,
    // a subfolder, a damaged and a foreign file.
    writeRaw(root / (std::string(32, 'A') + ".vstpreset"), fileNamed("Upper"));
    writeRaw(root / (std::string(32, '2') + ".VSTPRESET"), fileNamed("Ext"));
    writeRaw(root / (std::string(31, '3') + ".vstpreset"), fileNamed("Short"));
    writeRaw(root / (std::string(32, '4') + ".vstpreset.bak"), fileNamed("Backup"));
    writeRaw(root / "sub" / (std::string(32, '5') + ".vstpreset"), fileNamed("Nested"));
    // A file holding only the four magic bytes is damaged and is left out of the list.
    writeRaw(root / (std::string(32, '6') + ".vstpreset"), Bytes{'V', 'S', 'T', '3'});
    // A valid container whose state names another plug-in, also left out of the list.
    writeRaw(root / (std::string(32, '7') + ".vstpreset"), fileWithXml("<Preset pluginId=\"12345678\"/>"));

    std::vector<std::string> order;
    std::vector<std::string> ids;
    for (const ov25::LibraryEntry& entry : userEntries()) {
        order.push_back(entry.name);
        ids.push_back(entry.id);
    }
    // Names sort by bytes, not by alphabet: upper case comes before lower case, Alph comes before
    // Alpha as its prefix, and the name that starts with bytes above 0x7F comes last.
    const std::vector<std::string> expected = {"Alph",
                                               "Alpha",
                                               "Beta",
                                               "Same",
                                               "Same",
                                               "Zeta",
                                               "beta",
                                               "\xC3\x89"
                                               "clair"};
    EXPECT_EQ(order, expected);
    // Equal names fall back to id order, so the id of zeros comes before the id of f's.
    EXPECT_EQ(ids[3], low);
    EXPECT_EQ(ids[4], high);

    // The damaged file exists but does not decode, and a well-formed id with no file cannot be
    // opened. A factory-form id that the bank lacks and an upper-case id are both refused as
    // invalid.
    EXPECT_EQ(errorOf([&] { core.load(std::string(32, '6')); }), "This is not a supported VST3 preset.");
    EXPECT_EQ(errorOf([&] { core.load(std::string(32, '9')); }), "The data file could not be opened.");
    EXPECT_EQ(errorOf([&] { core.load("factory:" + std::string(32, '9')); }), "The preset ID is invalid.");
    EXPECT_EQ(errorOf([&] { core.load(std::string(32, 'A')); }), "The preset ID is invalid.");
}

TEST_F(Store, NewPresetsGetUniqueNames)
{
    // New names must also differ from factory names; Atlas Foundation is taken by the bank, so the
    // first copy becomes (2).
    EXPECT_EQ(core.save(defaultSnapshot(schema, "Atlas Foundation"), "").name, "Atlas Foundation (2)");
    // Spaces at either end are trimmed before comparing, so this name meets the same one and takes
    // (3).
    EXPECT_EQ(core.save(defaultSnapshot(schema, "  Atlas Foundation "), "").name, "Atlas Foundation (3)");
    // A name that already ends in a number in brackets is not counted on; the suffix is appended
    // again.
    EXPECT_EQ(core.save(defaultSnapshot(schema, "Atlas Foundation (2)"), "").name, "Atlas Foundation (2) (2)");
    // Saving with a factory id makes a new preset as well.
    EXPECT_EQ(core.save(defaultSnapshot(schema, "Roundhouse"), "factory:init").name, "Roundhouse (2)");
    // Four saves make four new presets, because saving under a factory id replaced nothing.
    EXPECT_EQ(userEntries().size(), 4u);

    const std::string long157(157, 'L');
    // A name of 157 characters is kept as it is. A second save of that name would need the suffix
    // (2), the store refuses it, and no preset is added.
    EXPECT_EQ(core.save(defaultSnapshot(schema, long157), "").name, long157);
    EXPECT_EQ(errorOf([&] { core.save(defaultSnapshot(schema, long157), ""); }),
              "Use a shorter preset name without control characters.");
    EXPECT_EQ(userEntries().size(), 5u);
}

TEST_F(Store, SavingUnderAnIdReplacesOnlyTheSameName)
{
    const ov25::LibraryEntry first = core.save(defaultSnapshot(schema, "Keeper"), "");
    const fs::path path = core.userFile(first.id);
    // The file's bytes before the change, for comparison with the backup.
    const Bytes before = ov25::PresetLibraryCore::readFile(path);

    ov25::Snapshot changed = core.load(first.id);
    changed.values[static_cast<int>(ov25::controlById(32)->key)] = 2.5f;
    // With the same id and the same name, the file is replaced and its previous bytes are kept
    // beside it with .bak appended.
    const ov25::LibraryEntry replaced = core.save(changed, first.id);
    EXPECT_EQ(replaced.id, first.id);
    EXPECT_EQ(ov25::PresetLibraryCore::readFile(fs::path(path.native() + ".bak")), before);
    EXPECT_EQ(core.load(first.id).values.at(static_cast<int>(ov25::controlById(32)->key)), 2.5f);

    ov25::Snapshot renamed = changed;
    renamed.name = "Other";
    // A different name under the same id makes a new preset and leaves the old one untouched.
    const ov25::LibraryEntry second = core.save(renamed, first.id);
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(core.load(first.id).name, "Keeper");
    EXPECT_EQ(userEntries().size(), 2u);

    // A factory-form id that the bank lacks and an id of the wrong form are refused with different
    // sentences.
    EXPECT_EQ(errorOf([&] { core.save(renamed, "factory:" + std::string(32, 'e')); }),
              "The factory preset ID is invalid.");
    EXPECT_EQ(errorOf([&] { core.save(renamed, "XYZ"); }), "The preset ID is invalid.");
}

// Names that a "%f" scan reads as NaN or infinity were saved with success and
// then vanished from the list.
TEST_F(Store, PresetsNamedLikeNumbersListAndLoad)
{
    // Each name must come back from load unchanged and must appear in the list.
    for (const char* name : {"Nano Lead", "Inferno"}) {
        const ov25::LibraryEntry entry = core.save(defaultSnapshot(schema, name), "");
        EXPECT_EQ(core.load(entry.id).name, name);
    }
    EXPECT_EQ(userEntries().size(), 2u);
}

TEST_F(Store, ImportKeepsTheFileAndExportWritesAnywhereSafe)
{
    // The template's state plus a Param that the schema does not know, under a name a factory
    // preset already has.
    const std::string xml = editXml(templateXml(), [](auto& d, auto* p) {
        auto* e = d.NewElement("Param");
        e->SetAttribute("id", 31337);
        e->SetAttribute("val", "x");
        p->InsertEndChild(e);
        p->SetAttribute("name", "Roundhouse");
    });
    const fs::path source = temp.path / "incoming.vstpreset";
    // An Info chunk comes before the state chunk, so its three bytes sit at offset 48, where the
    // container places its first chunk.
    writeRaw(source, container({{"Info", {1, 2, 3}}, {"Comp", compData(xml)}}));
    const ov25::LibraryEntry imported = core.importFile(source);
    // The imported name is made unique against the factory bank, just as a save's name is.
    EXPECT_EQ(imported.name, "Roundhouse (2)");
    const Bytes stored = ov25::PresetLibraryCore::readFile(core.userFile(imported.id));
    // The stored file keeps the unknown Param and keeps the Info chunk in its place, so import
    // stores the file's own chunks rather than a rebuilt file.
    EXPECT_EQ(paramText(compText(stored), 31337), "x");
    EXPECT_EQ(Bytes(stored.begin() + 48, stored.begin() + 51), (Bytes{1, 2, 3}));

    const fs::path exported = temp.path / "out" / "copy.vstpreset";
    fs::create_directories(exported.parent_path());
    // Exporting the loaded preset reproduces the stored bytes exactly.
    core.exportFile(core.load(imported.id), exported);
    EXPECT_EQ(ov25::PresetLibraryCore::readFile(exported), stored);
    // Import accepts only absolute paths.
    EXPECT_EQ(errorOf([&] { core.importFile("relative.vstpreset"); }), "An absolute data path is required.");
}

TEST_F(Store, RefusesFilesOverSixteenMebibytes)
{
    // A base of exactly 16 MiB whose state is compact: its encoded file, with
    // the state indented, is larger.
    const std::string xml = templateXml();
    // The container's fixed bytes: the 48-byte header, the state's 4-byte length and its text, the
    // list's 8 bytes of tag and count, and 20 bytes for each of the two entries. The padding chunk
    // fills the rest, so the file is exactly 16777216 bytes.
    const std::size_t fixed = 48 + 4 + xml.size() + 8 + 2 * 20;
    const ov25::Snapshot big = core.decode(container({{"Comp", compData(xml)}, {"Pad ", Bytes(16777216 - fixed, 1)}}));
    const fs::path target = temp.path / "big.vstpreset";
    // Export refuses and leaves no file at the target.
    EXPECT_EQ(errorOf([&] { core.exportFile(big, target); }), "The preset file is too large.");
    EXPECT_FALSE(fs::exists(target));
    // Save refuses in the same way and adds no preset.
    EXPECT_EQ(errorOf([&] { core.save(big, ""); }), "The preset file is too large.");
    EXPECT_TRUE(userEntries().empty());
    // A raw atomic write one byte over 16 MiB is refused, and nothing appears at the path.
    EXPECT_EQ(errorOf([&] { ov25::PresetLibraryCore::writeAtomic(target, Bytes(16777217, 0)); }),
              "The preset file is too large.");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(Store, TrashMovesThePresetAndItsBackupAside)
{
    const ov25::LibraryEntry entry = core.save(defaultSnapshot(schema, "Gone"), "");
    core.save(core.load(entry.id), entry.id);  // leaves a ".bak"
    const fs::path path = core.userFile(entry.id);
    ASSERT_TRUE(fs::exists(fs::path(path.native() + ".bak")));

    // Trash moves the preset into a Deleted folder inside the store and returns the new path.
    const fs::path moved = core.trash(entry.id);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(path.native() + ".bak")));
    EXPECT_EQ(moved.parent_path(), root / "Deleted");
    const std::string file = moved.filename().native();
    EXPECT_EQ(file.substr(0, 33), entry.id + "-");
    // The moved name is the id, a dash, 32 more characters and the extension: 32 + 1 + 32 + 10 =
    // 75.
    EXPECT_EQ(file.size(), 32 + 1 + 32 + std::string(".vstpreset").size());
    EXPECT_TRUE(fs::is_regular_file(moved));
    // The backup moves with the preset and keeps the .bak ending after the new name.
    EXPECT_TRUE(fs::is_regular_file(fs::path(moved.native() + ".bak")));
    EXPECT_TRUE(userEntries().empty());

    // Factory presets cannot be moved aside.
    EXPECT_EQ(errorOf([&] { core.trash("factory:init"); }),
              "Factory presets are read-only. Use SAVE to create your own version.");
    // A second trash of the same id finds no file.
    EXPECT_EQ(errorOf([&] { core.trash(entry.id); }), "The data file could not be opened.");
}

// File systems that refuse the rename that cannot replace (NFS, SMB and some
// FUSE mounts answer EINVAL, ENOSYS or EOPNOTSUPP): the preset and its backup
// are still moved aside whole. Where hard links are refused too, no move is
// safe: trash says why and the preset stays in the library.
TEST_F(Store, TrashWorksWhereRenamesCannotRefuseToReplace)
{
    // Where the kernel or a sandbox refuses seccomp filters, the file system's refusals cannot be
    // produced, so the test is skipped.
    if (!presetfiles::moveFiltersWork())
        GTEST_SKIP() << "system call filters are unavailable";
    for (const int refused : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(refused);
        // A trashed preset no longer counts for names, so each round can save Gone again.
        const ov25::LibraryEntry entry = core.save(defaultSnapshot(schema, "Gone"), "");
        core.save(core.load(entry.id), entry.id);  // leaves a ".bak"
        const fs::path path = core.userFile(entry.id);
        const Bytes preset = ov25::PresetLibraryCore::readFile(path);
        const Bytes backup = ov25::PresetLibraryCore::readFile(fs::path(path.native() + ".bak"));

        // The trash runs in a child under the filter. Its moves stay on disk, so the parent checks
        // them here.
        EXPECT_EQ(errorWhereRefused({refused}, [&] { core.trash(entry.id); }), "<no error>");
        EXPECT_TRUE(presetfiles::namesStarting(root, entry.id).empty());
        EXPECT_TRUE(userEntries().empty());
        // Exactly the preset and its backup arrive, and sorting puts the backup second.
        const std::vector<std::string> moved = presetfiles::namesStarting(root / "Deleted", entry.id);
        ASSERT_EQ(moved.size(), 2u);
        const fs::path destination = root / "Deleted" / moved[0];
        EXPECT_EQ(moved[1], moved[0] + ".bak");
        EXPECT_EQ(ov25::PresetLibraryCore::readFile(destination), preset);
        EXPECT_EQ(ov25::PresetLibraryCore::readFile(fs::path(destination.native() + ".bak")), backup);
        // A single link shows that the moved file is not also left reachable under a second name.
        EXPECT_EQ(fs::hard_link_count(destination), 1u);
    }

    const ov25::LibraryEntry kept = core.save(defaultSnapshot(schema, "Kept"), "");
    // When hard links are refused as well, trash fails with its own sentence and moves nothing,
    // and the preset still loads.
    EXPECT_EQ(errorWhereRefused({EINVAL, true}, [&] { core.trash(kept.id); }),
              "The data file could not be moved, because its folder's file system can neither rename a file without "
              "risk of replacing another nor give a file a second name. The previous file was kept.");
    EXPECT_TRUE(presetfiles::namesStarting(root / "Deleted", kept.id).empty());
    ASSERT_EQ(userEntries().size(), 1u);
    EXPECT_EQ(core.load(kept.id).name, "Kept");
}

// A save killed midway (a host that crashed, a power cut) leaves its atomic
// write's temporary file in the folder. The next save removes such leftovers,
// and only them, once it holds the folder's lock: before that, another
// instance's save may still be writing one.
TEST_F(Store, TheNextSaveRemovesTheLeftoversOfInterruptedSaves)
{
    // A leftover is the name of a preset or a backup followed by .tmp- and 32 lower-case hex
    // digits.
    const std::string id(32, 'a');
    const std::string suffix = ".tmp-" + std::string(32, '0');
    const std::vector<std::string> leftovers = {id + ".vstpreset" + suffix, id + ".vstpreset.bak" + suffix};
    // Names close to that form that must survive: another stem, an upper-case or 31-digit stem, a
    // 31-digit or upper-case suffix, an extra .old, a trailing .txt, and a real preset.
    const std::vector<std::string> others = {
        "notes.txt" + suffix,
        std::string(32, 'A') + ".vstpreset" + suffix,
        std::string(31, 'a') + ".vstpreset" + suffix,
        id + ".vstpreset.tmp-" + std::string(31, '0'),
        id + ".vstpreset.tmp-" + std::string(32, 'F'),
        id + ".vstpreset.old" + suffix,
        id + ".vstpreset" + suffix + ".txt",
        id + ".vstpreset",
    };
    for (const std::string& name : leftovers)
        writeRaw(root / name, fileNamed("Half"));
    for (const std::string& name : others)
        writeRaw(root / name, fileNamed("Mine"));
    // A folder and a link that only look like leftovers.
    const std::string folderName = std::string(32, 'b') + ".vstpreset" + suffix;
    // A folder with a leftover's name, holding a file, must not be removed.
    writeRaw(root / folderName / "inside.txt", Bytes{'x'});
    const fs::path linked = temp.path / "elsewhere.vstpreset";
    writeRaw(linked, fileNamed("Linked"));
    const std::string linkName = std::string(32, 'c') + ".vstpreset" + suffix;
    // A symbolic link with a leftover's name must stay, and so must the file it points to.
    fs::create_symlink(linked, root / linkName);

    {
        std::optional<ov25::mac::FileLock> otherInstance;
        // Stands for another instance holding the folder's lock file, which the save on the next
        // line must wait for.
        otherInstance.emplace(root / ".vesk-preset-library.lock", 0);
        auto saving = std::async(std::launch::async, [&] { return core.save(defaultSnapshot(schema, "Next"), ""); });
        // While the lock is held, the save must not have touched the leftovers.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (const std::string& name : leftovers)
            EXPECT_TRUE(fs::exists(root / name)) << name << " removed while another instance held the lock";
        // Releasing the lock lets the waiting save go on and finish.
        otherInstance.reset();
        EXPECT_EQ(saving.get().name, "Next");
    }

    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::is_regular_file(root / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(root / folderName / "inside.txt"));
    EXPECT_TRUE(fs::is_symlink(root / linkName));
    EXPECT_TRUE(fs::is_regular_file(linked));
}

// Folders that the store cannot create, read or use give its own sentences,
// never the filesystem library's text. Permissions are tried in a child
// process without root's privileges; a name taken by a file stops root too.
TEST_F(Store, FolderFailuresAreReportedInTheStoresOwnSentences)
{
    // The folder above Presets, whose permissions decide whether Presets can be made.
    const fs::path product = root.parent_path();
    const auto save = [&] { core.save(defaultSnapshot(schema, "Blocked"), ""); };
    const auto list = [&] { core.list(); };
    const std::string noFolder = "The data folder could not be created. Check folder permissions.";
    const std::string unreadable = "The preset folder could not be read. Check folder permissions.";
    struct Case
    {
        const char* situation;
        fs::perms productMode;
        fs::perms presetsMode;  // fs::perms::unknown: no Presets folder
        bool presetsIsAFile;
        bool unprivileged;
        std::function<void()> call;
        std::string sentence;
    };
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                               | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    const fs::perms writeOnly = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write
                                | fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;
    // With a read-only parent, save cannot make Presets, yet list reports no error. A Presets
    // folder without read permission fails both calls as unreadable. A file named Presets stops
    // even root, so those cases run in this process: list reports it unreadable and save reports
    // the path unavailable.
    const Case cases[] = {
        {"missing in a read-only folder", readOnly, fs::perms::unknown, false, true, save, noFolder},
        {"missing in a read-only folder", readOnly, fs::perms::unknown, false, true, list, "<no error>"},
        {"unreadable", fs::perms::all, writeOnly, false, true, list, unreadable},
        {"unreadable", fs::perms::all, writeOnly, false, true, save, unreadable},
        {"a file", fs::perms::all, fs::perms::unknown, true, false, list, unreadable},
        {"a file", fs::perms::all, fs::perms::unknown, true, false, save, "The data path is unavailable."},
    };
    // The child drops root's privileges, so the scratch folder must be open to all.
    fs::permissions(temp.path, fs::perms::all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        // Each case rebuilds the folders from scratch.
        fs::create_directories(product);
        if (c.presetsIsAFile)
            writeRaw(root, Bytes{'x'});
        else if (c.presetsMode != fs::perms::unknown)
            fs::create_directory(root);
        if (c.presetsMode != fs::perms::unknown)
            fs::permissions(root, c.presetsMode);
        fs::permissions(product, c.productMode);

        EXPECT_EQ(c.unprivileged ? errorOfUnprivileged(c.call) : errorOf(c.call), c.sentence);

        // Permissions are opened again first, so remove_all can enter and clear the folders before
        // the next case.
        fs::permissions(product, fs::perms::all);
        if (fs::is_directory(root))
            fs::permissions(root, fs::perms::all);
        fs::remove_all(product);
    }

    // A file named like the folder of moved-aside presets.
    const std::string id = core.save(defaultSnapshot(schema, "Stays"), "").id;
    // A file where the Deleted folder belongs stops trash, which gives the folder sentence and
    // leaves the preset in place.
    writeRaw(root / "Deleted", Bytes{'x'});
    EXPECT_EQ(errorOf([&] { core.trash(id); }), noFolder);
    EXPECT_EQ(core.load(id).name, "Stays");
}

TEST(StoreConstruction, ChecksTheTemplateAndTheFactoryIds)
{
    // Construction errors are thrown. The core is built with an empty folder path, and the schema
    // and bank are moved into it.
    const auto build = [](ov25::PresetSchema schema, std::vector<ov25::FactoryPreset> bank) {
        return errorOf([&] { ov25::PresetLibraryCore("", std::move(schema), std::move(bank)); });
    };
    ov25::PresetSchema noRows = ov25::makePresetSchema();
    noRows.rows.clear();
    EXPECT_EQ(build(noRows, {}), "The preset parameter map is missing.");
    ov25::PresetSchema brokenTemplate = ov25::makePresetSchema();
    // Forty bytes are fewer than the 48-byte container header, so the template cannot be read.
    brokenTemplate.templatePreset.resize(40);
    EXPECT_EQ(build(brokenTemplate, {}), "This is not a supported VST3 preset.");

    std::vector<ov25::FactoryPreset> bank = smallBank();
    // Factory ids must use lower-case hex after the prefix.
    bank[2].id = "factory:" + std::string(32, 'A');
    EXPECT_EQ(build(ov25::makePresetSchema(), bank), "The factory preset ID is invalid.");
    bank[2].id = bank[1].id;
    EXPECT_EQ(build(ov25::makePresetSchema(), bank), "The factory bank contains duplicate IDs.");
    // With a unique id, a padded name is accepted and listed trimmed.
    bank[2].id = "factory:" + std::string(32, 'c');
    bank[2].snapshot.name = "  Padded  ";
    ov25::PresetLibraryCore core("", ov25::makePresetSchema(), bank);
    EXPECT_EQ(core.list()[2].name, "Padded");
    // Loading this factory preset gives it encoded state.
    EXPECT_EQ(core.load(bank[2].id).state.size() > 0, true);
}

// A schema of one control keeps the 4096 files of the limit tests small.
ov25::PresetSchema oneControlSchema()
{
    ov25::PresetSchema schema;
    schema.rows = {{1, 12219, "ON", 0, 0, 10.0f}};
    // The template's state holds one Param with id 12219 set to 10, next to the name Param.
    schema.templatePreset = fileWithXml(
        "<Preset pluginId=\"4F563235\" name=\"T\" category=\"Factory\"><Param id=\"0\" val=\"T\"/><Param id=\"12219\" val=\"10\"/></Preset>");
    return schema;
}

TEST(StoreLimits, FullLibraryAndSizeLimit)
{
    TempDir temp;
    ov25::PresetLibraryCore core(temp.path, oneControlSchema(), {});
    ov25::Snapshot snapshot;
    snapshot.name = "Many";
    // The value is keyed by 12219, the id that the template's Param uses.
    snapshot.values[12219] = 10.0f;
    const Bytes bytes = core.encode(snapshot);
    // 4096 files, named by the loop index in 32 lower-case hex digits, are all well-formed and
    // fill the library.
    for (int i = 0; i < 4096; ++i) {
        char stem[33];
        std::snprintf(stem, sizeof stem, "%032x", i);
        std::ofstream(temp.path / (std::string(stem) + ".vstpreset"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(core.list().size(), 4096u);
    // At 4096 presets the library is full, so a save is refused.
    EXPECT_EQ(errorOf([&] { core.save(snapshot, ""); }), "The preset library is full.");

    // The all-f id lies above every index written, so this adds a 4097th file.
    const fs::path extra = temp.path / (std::string(32, 'f') + ".vstpreset");
    std::ofstream(extra, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Past the limit even listing fails, rather than showing only part of the folder, and save and
    // import give the same sentence.
    EXPECT_EQ(errorOf([&] { core.list(); }), "The preset library has reached its size limit.");
    EXPECT_EQ(errorOf([&] { core.save(snapshot, ""); }), "The preset library has reached its size limit.");
    EXPECT_EQ(errorOf([&] { core.importFile(extra); }), "The preset library has reached its size limit.");
}

// Two instances of the instrument in two processes save into one folder at
// the same moment: the folder lock serialises them, so every preset arrives
// under a name of its own.
TEST(StoreProcesses, TwoProcessesSavingAtOnceLoseNothing)
{
    TempDir temp;
    const fs::path root = temp.path / "Presets";
    constexpr int perProcess = 12;
    // A pipe starts both children at once: each blocks until it reads one byte.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        // Each child ends with _exit and skips the parent's teardown, exiting with 3 when no start
        // byte arrives and with 1 on an exception.
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 0;
            try {
                // Each child builds its core before it waits, so only the saves overlap.
                ov25::PresetLibraryCore core(root, ov25::makePresetSchema(), {});
                char go = 0;
                if (read(ready[0], &go, 1) != 1)
                    _exit(3);
                const ov25::PresetSchema schema = ov25::makePresetSchema();
                for (int i = 0; i < perProcess; ++i)
                    core.save(defaultSnapshot(schema, "Twin"), "");
            } catch (const std::exception& error) {
                std::fprintf(stderr, "child: %s\n", error.what());
                status = 1;
            }
            _exit(status);
        }
    }
    // Both start together.
    ASSERT_EQ(write(ready[1], "gg", 2), 2);
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(ready[0]);
    close(ready[1]);

    ov25::PresetLibraryCore core(root, ov25::makePresetSchema(), {});
    std::set<std::string> names;
    for (const ov25::LibraryEntry& entry : core.list())
        names.insert(entry.name);
    // The 24 saves of Twin give 24 distinct names, from Twin to Twin (24), so no save overwrote
    // another.
    EXPECT_EQ(names.size(), 2u * perProcess);
    EXPECT_TRUE(names.count("Twin"));
    EXPECT_TRUE(names.count("Twin (24)"));
}

}  // namespace
