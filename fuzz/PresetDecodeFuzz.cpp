// Fuzz target of the preset file codec: any bytes a user may import must
// either decode or be refused with a message; never crash, hang or misbehave.
// What decodes must save and read back as the same sound, since a save writes
// only files that decode.
//
// Built by tools/fuzz.sh with libFuzzer, AddressSanitizer and
// UndefinedBehaviorSanitizer. Built with ORVANE2_FUZZ_SEEDS instead, it is a
// small program that writes the seed corpus: the encoded factory bank, the
// template and an earlier-edition conversion of it.

#include "presets/FactoryBank.h"
#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const ov25::PresetLibraryCore& core()
{
    static const ov25::PresetLibraryCore library("", ov25::makePresetSchema(), {});
    return library;
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "preset codec fault: %s\n", what);
    std::abort();
}

}  // namespace

#if !defined(ORVANE2_FUZZ_SEEDS)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    ov25::Snapshot snapshot;
    try {
        snapshot = core().decode(bytes);
    } catch (const std::exception&) {
        return 0;  // refused with a message
    }
    std::vector<std::uint8_t> saved;
    try {
        saved = core().encode(snapshot);
    } catch (const std::exception& error) {
        // A file over 16 MiB is never built, since no one may store it.
        if (std::strcmp(error.what(), "The preset file is too large.") == 0)
            return 0;
        fault(error.what());
    }
    if (saved.size() > ov25::PresetLibraryCore::maxFileBytes)
        fault("a file over 16 MiB was built");
    try {
        const ov25::Snapshot again = core().decode(saved);
        if (again.name != snapshot.name)
            fault("the saved name reads back differently");
        if (again.values != snapshot.values)
            fault("the saved values read back differently");
        // Not byte for byte: the indented printer puts a line break before
        // text that stands beside elements, and the parser keeps it, so such
        // text gains one per save. The sound itself must not change.
        const ov25::Snapshot third = core().decode(core().encode(again));
        if (third.name != snapshot.name || third.values != snapshot.values)
            fault("re-encoding the saved file changes the sound");
    } catch (const std::exception& error) {
        fault(error.what());
    }
    return 0;
}

#else

namespace ov25::detail {
extern const char templateStateXml[];
extern const std::size_t templateStateXmlSize;
}  // namespace ov25::detail

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int count = 0;
    const auto write = [&](const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(folder / ("seed-" + std::to_string(count++) + ".vstpreset"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    const ov25::PresetSchema schema = ov25::makePresetSchema();
    write(schema.templatePreset);
    // The template under the earlier edition's class id and instrument code.
    std::vector<std::uint8_t> earlier = schema.templatePreset;
    std::memcpy(earlier.data() + 8, "A4A0A0B7E8E44F03BB4E323495CF6DE0", 32);
    const std::string current = "pluginId=\"4F563235\"";
    const auto at = std::search(earlier.begin(), earlier.end(), current.begin(), current.end());
    if (at != earlier.end())
        std::memcpy(&*at, "pluginId=\"4F727632\"", current.size());
    write(earlier);
    // The template's state with text and a stray end tag behind its root: the
    // parser passes over them, so the codec must refuse such a file.
    {
        const std::string xml(ov25::detail::templateStateXml, ov25::detail::templateStateXmlSize);
        const std::string stray = xml + "\n  stray text</Preset>";
        std::vector<std::uint8_t> file(schema.templatePreset.begin(), schema.templatePreset.begin() + 40);
        const auto put = [&](std::uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        put(48 + 4 + stray.size(), 8);
        put(stray.size(), 4);
        file.insert(file.end(), stray.begin(), stray.end());
        file.insert(file.end(), {'L', 'i', 's', 't'});
        put(1, 4);
        file.insert(file.end(), {'C', 'o', 'm', 'p'});
        put(48, 8);
        put(4 + stray.size(), 8);
        write(file);
    }
    const ov25::PresetLibraryCore library("", ov25::makePresetSchema(), ov25::makeFactoryBank());
    for (const ov25::LibraryEntry& entry : library.list())
        write(library.load(entry.id).state);
    std::printf("%d seeds in %s\n", count, folder.c_str());
    return 0;
}

#endif
