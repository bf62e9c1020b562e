// The preset library's store: the factory bank in memory and the user presets,
// one file each, listed, loaded, saved, imported, exported and moved aside
// under the folder's lock.

#include "presets/PresetLibraryCore.h"

#include "presets/FileServices.h"
#include "presets/PresetFileFormat.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ov25 {

namespace {

namespace fs = std::filesystem;

// The leading dot and the name keep the lock file out of list(), which takes only files named by
// 32 hex digits and ".vstpreset".
constexpr const char* lockFileName = ".vesk-preset-library.lock";
constexpr int lockTimeoutMs = 5000;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Only lowercase hex digits count, so an ID written with uppercase letters is refused everywhere
// this check guards a path.
bool isHex32(std::string_view text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// substr(0, n) on a shorter text returns the whole text without throwing, so a short text simply
// compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool validFactoryId(std::string_view id)
{
    // "factory:" is 8 characters, so a valid ID other than "factory:init" is exactly 40
    // characters: the prefix followed by 32 lowercase hex digits.
    return id == "factory:init" || (startsWith(id, "factory:") && isHex32(id.substr(8)));
}

// A scoped exclusive lock on a preset folder, shared with every instance of
// the instrument that saves or moves presets in it.
class Mutex
{
public:
    // The lock is taken on construction and released when the Mutex leaves scope, so callers hold
    // it for the rest of the enclosing method.
    explicit Mutex(const fs::path& folder) : lock(folder / lockFileName, lockTimeoutMs) {}

private:
    mac::FileLock lock;
};

// Whether anything, a link included, has the name.
bool occupied(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as occupied; a missing
    // name gives a known "not found" status, and only other failures throw.
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::status_known(status))
        fail("The data path is unavailable.");
    return fs::exists(status);
}

// Moves a file to a name that must not exist yet.
void moveExclusive(const fs::path& from, const fs::path& to)
{
    mac::requireSafePath(from);
    mac::requireSafePath(to);
    // moveNoReplace reports an errno-style code, where 0 means the move happened.
    const int error = mac::moveNoReplace(from, to);
    if (error == ENOTSUP)
        fail("The data file could not be moved, because its folder's file system can neither rename a file without "
             "risk of replacing another nor give a file a second name. The previous file was kept.");
    if (error != 0)
        fail("The data file could not be moved. The previous file was kept.");
}

// The temporary files that a save killed midway leaves behind: the atomic
// write's temporary file of a preset file or its backup, that is of a target
// named by 32 hex digits, ".vstpreset" and optionally ".bak". The caller holds
// the folder's lock, so no save is writing them.
void removeInterruptedSaves(const fs::path& folder)
{
    mac::removeInterruptedWrites(folder, [](std::string_view target) {
        constexpr std::string_view preset = ".vstpreset";
        constexpr std::string_view backup = ".bak";
        // The size check makes substr(32, …) safe. For "<32 hex>.vstpreset.bak", removing 42
        // characters leaves ".bak" and it matches; a name ending ".vstpreset.old" leaves ".old"
        // and does not match.
        if (target.size() < 32 || !isHex32(target.substr(0, 32)) || target.substr(32, preset.size()) != preset)
            return false;
        target.remove_prefix(32 + preset.size());
        return target.empty() || target == backup;
    });
}

}  // namespace

PresetLibraryCore::PresetLibraryCore(std::filesystem::path rootFolder, PresetSchema presetSchema,
                                     std::vector<FactoryPreset> factoryPresets)
    : root(std::move(rootFolder)), schema(std::move(presetSchema)), factory(std::move(factoryPresets))
{
    // Checking the template first makes a bad schema fail before any factory preset is touched.
    requirePresetContainer(schema.templatePreset);
    if (schema.rows.empty())
        fail("The preset parameter map is missing.");
    for (std::size_t k = 0; k < factory.size(); ++k) {
        FactoryPreset& preset = factory[k];
        if (!validFactoryId(preset.id))
            fail("The factory preset ID is invalid.");
        // Each ID is compared with every earlier one, so the first repeated ID stops construction.
        for (std::size_t j = 0; j < k; ++j)
            if (factory[j].id == preset.id)
                fail("The factory bank contains duplicate IDs.");
        // The name is cleaned before state is re-encoded, so the stored state carries the cleaned
        // name.
        preset.snapshot.name = cleanPresetName(preset.snapshot.name);
        preset.snapshot.state = encode(preset.snapshot);
    }
}

std::filesystem::path PresetLibraryCore::userFile(const std::string& id) const
{
    if (!isHex32(id))
        fail("The preset ID is invalid.");
    // Because only 32 hex digits pass, the ID cannot hold separators or "..", and the file always
    // sits directly in root.
    return root / (id + ".vstpreset");
}

std::vector<LibraryEntry> PresetLibraryCore::list() const
{
    std::vector<LibraryEntry> entries;
    entries.reserve(factory.size());
    for (const FactoryPreset& preset : factory)
        entries.push_back({preset.id, preset.snapshot.name, true, preset.category});

    std::error_code error;
    // A missing, empty or unreadable root folder lists only the factory bank.
    if (root.empty() || !fs::exists(fs::status(root, error)) || error)
        return entries;

    std::vector<LibraryEntry> user;
    fs::directory_iterator child(root, error);
    for (const fs::directory_iterator end; !error && child != end; child.increment(error)) {
        const fs::path& path = child->path();
        std::error_code kindError;
        if (!child->is_regular_file(kindError) || path.extension().native() != ".vstpreset"
            || !isHex32(path.stem().native()))
            continue;
        // This throws when one more candidate file is found after maxUserPresets readable presets
        // have been listed; files that fail to decode do not count.
        if (user.size() >= maxUserPresets)
            fail("The preset library has reached its size limit.");
        try {
            Snapshot snapshot = decode(readFile(path));
            user.push_back({path.stem().native(), std::move(snapshot.name), false, "User"});
        } catch (const std::exception&) {
            // Unreadable, foreign or damaged files are simply not listed.
        }
    }
    if (error)
        fail("The preset folder could not be read. Check folder permissions.");
    // The ID tiebreak gives presets with equal names a fixed order between calls.
    std::sort(user.begin(), user.end(), [](const LibraryEntry& a, const LibraryEntry& b) {
        // std::string compares its bytes as unsigned values, shorter first.
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    entries.insert(entries.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
    return entries;
}

Snapshot PresetLibraryCore::load(const std::string& id) const
{
    // Factory IDs are matched first; any other ID, including an unknown "factory:" one, goes
    // through userFile and is refused there.
    for (const FactoryPreset& preset : factory)
        if (preset.id == id)
            return preset.snapshot;
    return decode(readFile(userFile(id)));
}

LibraryEntry PresetLibraryCore::save(Snapshot snapshot, const std::string& id)
{
    // Steps run in this order: lock, create the folder, clear interrupted writes, then list, so
    // the listing that decides names and targets cannot change before the write.
    const Mutex mutex(root);
    mac::createFolders(root);
    removeInterruptedSaves(root);
    snapshot.name = cleanPresetName(snapshot.name);
    const std::vector<LibraryEntry> entries = list();

    std::string target;
    if (startsWith(id, "factory:")) {
        if (std::none_of(factory.begin(), factory.end(), [&](const FactoryPreset& p) { return p.id == id; }))
            fail("The factory preset ID is invalid.");
    } else if (!id.empty()) {
        // Called only for its check: an invalid user ID throws here.
        userFile(id);
        // An existing file is overwritten only when its listed name equals the cleaned new name; a
        // renamed preset or a factory ID always gets a new file.
        const bool same = std::any_of(entries.begin(), entries.end(), [&](const LibraryEntry& e) {
            return !e.factory && e.id == id && e.name == snapshot.name;
        });
        if (same)
            target = id;
    }

    if (target.empty()) {
        const auto userCount =
            std::count_if(entries.begin(), entries.end(), [](const LibraryEntry& e) { return !e.factory; });
        // The limit applies only when a new file would be created; overwriting works even at the
        // limit.
        if (static_cast<std::size_t>(userCount) >= maxUserPresets)
            fail("The preset library is full.");
        const std::string base = snapshot.name;
        const auto taken = [&](const std::string& name) {
            // Names are compared with factory and user entries alike. If "Pad" and "Pad (2)" are
            // listed, the new preset becomes "Pad (3)".
            return std::any_of(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.name == name; });
        };
        for (int counter = 2; taken(snapshot.name); ++counter)
            snapshot.name = base + " (" + std::to_string(counter) + ")";
        // A new random name is drawn until nothing, a link included, has that name.
        do {
            target = mac::randomHex(16);
        } while (occupied(root / (target + ".vstpreset")));
    }

    const fs::path path = userFile(target);
    const std::vector<std::uint8_t> bytes = encode(snapshot);
    if (bytes.size() > maxFileBytes)
        fail("The preset file is too large.");
    // A file is only written when it reads back: a save that reports success
    // must leave a preset that lists and loads.
    const std::string finalName = decode(bytes).name;

    if (occupied(path))
        mac::writeAtomic(fs::path(path.native() + ".bak"), readFile(path));
    writeAtomic(path, bytes);
    return {target, finalName, false, "User"};
}

LibraryEntry PresetLibraryCore::importFile(const std::filesystem::path& path)
{
    // The empty ID makes every import a new user preset whose name is deduplicated.
    return save(decode(readFile(path)), std::string());
}

// Exports take no folder lock and may go to any path. The bytes are decoded first, so an
// unreadable file is never written.
void PresetLibraryCore::exportFile(const Snapshot& snapshot, const std::filesystem::path& path) const
{
    const std::vector<std::uint8_t> bytes = encode(snapshot);
    if (bytes.size() > maxFileBytes)
        fail("The preset file is too large.");
    decode(bytes);
    writeAtomic(path, bytes);
}

std::filesystem::path PresetLibraryCore::trash(const std::string& id)
{
    if (startsWith(id, "factory:"))
        fail("Factory presets are read-only. Use SAVE to create your own version.");
    const fs::path path = userFile(id);
    // The parent of userFile(id) is root, so this is the same lock that save takes.
    const Mutex mutex(path.parent_path());
    // The file must decode before it is moved, so a file that is not a readable preset stays in
    // place.
    decode(readFile(path));
    const fs::path deleted = root / "Deleted";
    mac::createFolders(deleted);
    // The random suffix lets the same ID be trashed more than once, and moveExclusive refuses to
    // replace an existing file.
    const fs::path destination = deleted / (id + "-" + mac::randomHex(16) + ".vstpreset");
    moveExclusive(path, destination);
    const fs::path backup(path.native() + ".bak");
    // The backup follows its preset and keeps the matching destination name.
    if (occupied(backup))
        moveExclusive(backup, fs::path(destination.native() + ".bak"));
    return destination;
}

std::vector<std::uint8_t> PresetLibraryCore::readFile(const std::filesystem::path& path)
{
    // Reading stops at maxFileBytes, which bounds every decode in this store.
    return mac::readBounded(path, maxFileBytes);
}

void PresetLibraryCore::writeAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() > maxFileBytes)
        fail("The preset file is too large.");
    mac::writeAtomic(path, bytes);
}

}  // namespace ov25
