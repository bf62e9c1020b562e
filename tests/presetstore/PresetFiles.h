#pragma once

// Builders of preset files and scratch folders for the preset library tests.

#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"

#include <grp.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace presetfiles {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view currentClass = "3D783824381B59209ABFB73B78C247A0";
inline constexpr std::string_view earlierClass = "A4A0A0B7E8E44F03BB4E323495CF6DE0";

struct RawChunk
{
    std::string id;
    Bytes data;
};

inline void putLittle(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void putLittleAt(Bytes& out, std::size_t at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t readLittle(const Bytes& in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | in[at + static_cast<std::size_t>(i)];
    return value;
}

// The "Comp" chunk data of a state XML text: its 32-bit length, then the text.
inline Bytes compData(std::string_view xml)
{
    Bytes data;
    putLittle(data, xml.size(), 4);
    data.insert(data.end(), xml.begin(), xml.end());
    return data;
}

// A container with the chunks back to back from offset 48 and the list last.
inline Bytes container(const std::vector<RawChunk>& chunks, std::string_view classId = currentClass)
{
    Bytes file{'V', 'S', 'T', '3'};
    putLittle(file, 1, 4);
    file.insert(file.end(), classId.begin(), classId.end());
    putLittle(file, 0, 8);
    std::vector<std::uint64_t> offsets;
    for (const RawChunk& chunk : chunks) {
        offsets.push_back(file.size());
        file.insert(file.end(), chunk.data.begin(), chunk.data.end());
    }
    putLittleAt(file, 40, file.size(), 8);
    file.insert(file.end(), {'L', 'i', 's', 't'});
    putLittle(file, chunks.size(), 4);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        file.insert(file.end(), chunks[k].id.begin(), chunks[k].id.end());
        putLittle(file, offsets[k], 8);
        putLittle(file, chunks[k].data.size(), 8);
    }
    return file;
}

inline Bytes fileWithXml(std::string_view xml, std::string_view classId = currentClass)
{
    return container({{"Comp", compData(xml)}}, classId);
}

// The text of the file's (first) "Comp" chunk, read through the list.
inline std::string compText(const Bytes& file)
{
    const auto list = static_cast<std::size_t>(readLittle(file, 40, 8));
    const auto count = static_cast<std::size_t>(readLittle(file, list + 4, 4));
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t entry = list + 8 + 20 * k;
        if (std::string(file.begin() + static_cast<long>(entry), file.begin() + static_cast<long>(entry) + 4)
            == "Comp") {
            const auto offset = static_cast<std::size_t>(readLittle(file, entry + 4, 8));
            const auto length = static_cast<std::size_t>(readLittle(file, offset, 4));
            return std::string(file.begin() + static_cast<long>(offset) + 4,
                               file.begin() + static_cast<long>(offset + 4 + length));
        }
    }
    throw std::runtime_error("no Comp chunk");
}

inline std::string templateXml() { return compText(ov25::makePresetSchema().templatePreset); }

// The "val" text of the first Param with the id in a state XML, or "<none>".
inline std::string paramText(const std::string& xml, int id)
{
    tinyxml2::XMLDocument document;
    document.Parse(xml.data(), xml.size());
    for (const tinyxml2::XMLElement* param = document.FirstChildElement("Preset")->FirstChildElement("Param");
         param != nullptr; param = param->NextSiblingElement("Param"))
        if (param->IntAttribute("id", -1) == id)
            return param->Attribute("val") != nullptr ? param->Attribute("val") : "<no val>";
    return "<none>";
}

// Edits a state XML with tinyxml2 and prints it back compactly.
template <typename Edit>
std::string editXml(const std::string& xml, Edit edit)
{
    tinyxml2::XMLDocument document;
    document.Parse(xml.data(), xml.size());
    edit(document, document.FirstChildElement("Preset"));
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

inline tinyxml2::XMLElement* paramById(tinyxml2::XMLElement* preset, int id)
{
    for (tinyxml2::XMLElement* param = preset->FirstChildElement("Param"); param != nullptr;
         param = param->NextSiblingElement("Param"))
        if (param->IntAttribute("id", -1) == id)
            return param;
    return nullptr;
}

// A snapshot with every schema row at its default.
inline ov25::Snapshot defaultSnapshot(const ov25::PresetSchema& schema, std::string name = "Test Sound")
{
    ov25::Snapshot snapshot;
    snapshot.name = std::move(name);
    for (const ov25::ParameterSpec& row : schema.rows)
        snapshot.values[row.paramId] = row.defaultValue;
    return snapshot;
}

// A fresh folder under the system's temporary folder, removed afterwards. Its
// path is resolved so that no component is a symbolic link.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::canonical(std::filesystem::temp_directory_path()) / "ov25-presets-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};

// The message of the std::runtime_error a call throws, or "<no error>".
template <typename Call>
std::string errorOf(Call call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

// The names in a folder that start with the prefix, sorted.
inline std::vector<std::string> namesStarting(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& child : std::filesystem::directory_iterator(folder))
        if (child.path().filename().native().rfind(prefix, 0) == 0)
            names.push_back(child.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// errorOf in a forked child, once `enter` has set the child up: `enter`
// returns whether it could, and when it could not the child reports
// `refused` instead of running the call. What the call does to files stays;
// its changes to memory are lost.
template <typename Enter, typename Call>
std::string errorInChild(Enter enter, const char* refused, Call call)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string message = refused;
        if (enter()) {
            try {
                message = errorOf(call);
            } catch (...) {
                message = "<other exception>";
            }
        }
        const bool sent = ::write(channel[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed>";
    return message;
}

// errorOf in a forked child that runs without root's privileges (as user and
// group 65534 when the test runs as root), so that folder permissions stop
// it as they stop a user.
template <typename Call>
std::string errorOfUnprivileged(Call call)
{
    const auto dropPrivileges = [] {
        const gid_t nobody = 65534;
        return ::geteuid() != 0
               || (::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0
                   && ::setresuid(nobody, nobody, nobody) == 0);
    };
    return errorInChild(dropPrivileges, "<privileges kept>", call);
}

}  // namespace presetfiles
