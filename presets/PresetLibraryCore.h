#pragma once

#include "presets/PresetSchema.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov25 {

// The preset library: the factory bank held in memory and the user presets,
// one VST3 preset file each, in one folder of the user data area. It owns the
// preset file codec (`encode`, `decode`), lists, loads, saves, imports, exports
// and moves user presets aside, and is the only writer of preset files.
//
// Every failure is a std::runtime_error whose message is one sentence for the
// user. Nothing about user presets is cached: the folder is read on each call,
// so presets written by another instance appear at the next `list`.
class PresetLibraryCore
{
public:
    // Largest preset (or other data) file read or written: 16 MiB.
    static constexpr std::size_t maxFileBytes = 16777216;
    // Most user presets the folder may hold.
    static constexpr std::size_t maxUserPresets = 4096;

    // Checks the template and the factory ids, cleans the factory names and
    // encodes every factory preset once. Touches no file.
    PresetLibraryCore(std::filesystem::path root, PresetSchema schema, std::vector<FactoryPreset> factory);

    // The factory presets in bank order, then the user presets by name, then
    // id, in plain byte order.
    std::vector<LibraryEntry> list() const;

    Snapshot load(const std::string& id) const;

    // Writes the snapshot as a user preset. An empty id or a factory id makes a
    // new preset; the id of a user preset with the same name replaces it (its
    // former content kept in the id's ".bak" file).
    LibraryEntry save(Snapshot snapshot, const std::string& id);

    LibraryEntry importFile(const std::filesystem::path& path);
    void exportFile(const Snapshot& snapshot, const std::filesystem::path& path) const;

    // Moves a user preset (and its backup) into the "Deleted" folder and
    // returns the moved file's path.
    std::filesystem::path trash(const std::string& id);

    std::filesystem::path userFile(const std::string& id) const;

    // Bounded read (16 MiB) and size-limited atomic write of any data file of
    // the user data folder.
    static std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
    static void writeAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

    // The preset file of a snapshot, and the snapshot a preset file holds
    // (converting files of the earlier edition). A file that would exceed
    // 16 MiB is not built: "The preset file is too large."
    std::vector<std::uint8_t> encode(const Snapshot& snapshot) const;
    Snapshot decode(const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path root;
    PresetSchema schema;
    std::vector<FactoryPreset> factory;
};

}  // namespace ov25
