// The preset file codec of the preset library: the VST3 preset container, the
// state XML inside it, and the conversion of the earlier edition's files.

#include "presets/PresetLibraryCore.h"
#include "presets/PresetFileFormat.h"

#include "presets/ControlTable.h"
#include "presets/FileServices.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace ov25 {

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Class id of the instrument's earlier edition: its files are read and
// converted to the current one.
constexpr std::string_view earlierClassId = "A4A0A0B7E8E44F03BB4E323495CF6DE0";
constexpr std::string_view pluginIdCurrent = "4F563235";
constexpr std::string_view pluginIdEarlier = "4F727632";

constexpr std::size_t headerBytes = 48;
constexpr std::size_t classIdOffset = 8;
constexpr std::size_t classIdBytes = 32;
constexpr std::uint32_t maxChunks = 64;
constexpr std::size_t maxNameBytes = 160;

// Param ids outside the schema that the codec writes itself.
constexpr int nameParamId = 0;
constexpr int voiceModeParamId = 649154949;
constexpr int voiceCountParamIds[2] = {1127801025, 1372826325};

// Voice-mode words of the instrument engine: classic (768), enhanced
// polyphonic (11008), enhanced mono with legato glide (6912), enhanced mono
// retriggered (15104).
constexpr std::array<float, 4> voiceModeWords = {768.0f, 6912.0f, 11008.0f, 15104.0f};
constexpr int classicVoiceMode = 768;
constexpr int enhancedPolyVoiceMode = 11008;
constexpr int enhancedMonoGlideVoiceMode = 6912;
constexpr int enhancedMonoVoiceMode = 15104;
constexpr int classicVoiceCount = 12;

// The panel indices of the voice settings are the control table's ids.
constexpr int enhancedPanelIndex = enhancedControlId;
constexpr int playModePanelIndex = playModeControlId;
constexpr int glideModePanelIndex = glideModeControlId;
constexpr int voicePoolPanelIndex = voicePoolControlId;

// A chunk of a preset file: its four id bytes and where its data lie in the
// file, which outlives the list. Chunks may overlap, so the data are not
// copied: 64 chunks over one 16 MiB range would otherwise take 1 GiB.
struct Chunk
{
    std::string id;  // exactly four bytes
    const std::uint8_t* data;
    std::size_t size;
};

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::uint32_t readU32(const std::uint8_t* bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::uint32_t readU32(const Bytes& bytes, std::size_t at) { return readU32(bytes.data() + at); }

std::uint64_t readU64(const Bytes& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

void putU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putU64(Bytes& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool bytesEqual(const Bytes& bytes, std::size_t at, std::string_view text)
{
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::vector<Chunk> chunks(const Bytes& file)
{
    const std::uint64_t size = file.size();
    if (size < 56 || size > PresetLibraryCore::maxFileBytes || !bytesEqual(file, 0, "VST3")
        || static_cast<std::int32_t>(readU32(file, 4)) != 1)
        fail("This is not a supported VST3 preset.");

    const std::uint64_t listOffset = readU64(file, 40);
    if (listOffset > size - 8 || !bytesEqual(file, static_cast<std::size_t>(listOffset), "List"))
        fail("The preset chunk table is invalid.");
    const std::uint32_t count = readU32(file, static_cast<std::size_t>(listOffset) + 4);
    if (count < 1 || count > maxChunks || 20ull * count > size - listOffset - 8)
        fail("The preset chunk table is invalid.");

    std::vector<Chunk> result;
    result.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint64_t entry = listOffset + 8 + 20ull * k;
        if (entry + 20 > size)
            fail("The preset file is truncated.");
        const auto at = static_cast<std::size_t>(entry);
        const auto offset = static_cast<std::int64_t>(readU64(file, at + 4));
        const std::uint64_t length = readU64(file, at + 12);  // a negative size reads as huge
        if (offset < static_cast<std::int64_t>(headerBytes) || static_cast<std::uint64_t>(offset) > listOffset
            || length > listOffset - static_cast<std::uint64_t>(offset))
            fail("The preset contains an invalid data range.");
        result.push_back({std::string(reinterpret_cast<const char*>(file.data() + at), 4), file.data() + offset,
                          static_cast<std::size_t>(length)});
    }

    const auto comps = std::count_if(result.begin(), result.end(), [](const Chunk& c) { return c.id == "Comp"; });
    if (comps != 1)
        fail("The preset has no unique sound state.");
    return result;
}

// Marks the end of a state text while it is parsed; see wholeDocument.
constexpr char stateEndMark[] = "orvane2 state end";

std::string stateXml(const std::vector<Chunk>& list)
{
    const auto comp = std::find_if(list.begin(), list.end(), [](const Chunk& c) { return c.id == "Comp"; });
    if (comp->size < 4 || readU32(comp->data) != comp->size - 4)
        fail("The preset sound state is invalid.");
    return std::string(reinterpret_cast<const char*>(comp->data) + 4, comp->size - 4);
}

// The state must be one well-formed document: the parser stops quietly at a
// stray end tag outside the root (or at a NUL byte) and keeps text or further
// elements beside it, none of which the printer writes back readably. A
// comment appended behind the text shows that the parser read to the end; the
// root may be preceded by declarations, comments and a document type, and
// followed by comments only.
bool wholeDocument(tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLNode* last = document.LastChild();
    const tinyxml2::XMLComment* sentinel = last != nullptr ? last->ToComment() : nullptr;
    if (sentinel == nullptr || std::strcmp(sentinel->Value(), stateEndMark) != 0)
        return false;
    document.DeleteNode(last);
    const tinyxml2::XMLElement* root = nullptr;
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->ToElement() != nullptr) {
            if (root != nullptr)
                return false;
            root = node->ToElement();
        } else if (node->ToComment() == nullptr && (root != nullptr || node->ToText() != nullptr)) {
            return false;
        }
    }
    return root != nullptr;
}

tinyxml2::XMLElement* parse(tinyxml2::XMLDocument& document, const std::string& text, bool allowEarlier)
{
    std::string marked;
    marked.reserve(text.size() + sizeof(stateEndMark) + 7);
    marked.append(text).append("<!--").append(stateEndMark).append("-->");
    if (document.Parse(marked.data(), marked.size()) != tinyxml2::XML_SUCCESS || !wholeDocument(document))
        fail("The preset sound state cannot be read.");
    tinyxml2::XMLElement* preset = document.FirstChildElement("Preset");
    const char* pluginId = preset != nullptr ? preset->Attribute("pluginId") : nullptr;
    if (pluginId == nullptr)
        fail("This preset belongs to another instrument.");
    const std::string_view code(pluginId);
    if (code != pluginIdCurrent && !(allowEarlier && code == pluginIdEarlier))
        fail("This preset belongs to another instrument.");
    return preset;
}

// The "id" of a Param element; one that is missing or not a whole number
// counts as -1.
int paramIdOf(const tinyxml2::XMLElement* param)
{
    int id = 0;
    if (param->QueryIntAttribute("id", &id) != tinyxml2::XML_SUCCESS)
        return -1;
    return id;
}

// "val" texts are read in the "C" locale whatever the host process set, with
// the same acceptance as a "%f" scan: leading blanks, a sign, decimal or
// hexadecimal digits, "inf" and "nan"; trailing text is ignored.
bool readFloat(const char* text, float& value)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text == nullptr || cLocale == static_cast<locale_t>(nullptr))
        return false;
    char* end = nullptr;
    const float parsed = strtof_l(text, &end, cLocale);
    if (end == text)
        return false;
    value = parsed;
    return true;
}

// Reals as "%.17g" of the value widened to double, integers as "%d", both in
// the "C" locale (std::to_chars is locale-independent by definition).
std::string realText(float value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                      std::chars_format::general, 17);
    return std::string(buffer.data(), result.ptr);
}

std::string integerText(float value)
{
    // Clamped in floating point before the conversion, so any value converts
    // (the codec only writes voice-mode words and voice counts here).
    const double limited = std::clamp(static_cast<double>(value), static_cast<double>(std::numeric_limits<int>::min()),
                                      static_cast<double>(std::numeric_limits<int>::max()));
    const int whole = static_cast<int>(std::trunc(limited));
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), whole);
    return std::string(buffer.data(), result.ptr);
}

// The Param elements of a Preset element by id, in document order, so that
// the 436 writes of an encode each find their element without a scan.
using ParamIndex = std::unordered_map<int, std::vector<tinyxml2::XMLElement*>>;

ParamIndex indexParams(tinyxml2::XMLElement* preset)
{
    ParamIndex index;
    for (tinyxml2::XMLElement* param = preset->FirstChildElement("Param"); param != nullptr;
         param = param->NextSiblingElement("Param"))
        index[paramIdOf(param)].push_back(param);
    return index;
}

// Writes the value into the first Param with the id, or a new last Param. Later
// Params with the same id are dropped: a file whose duplicate held an
// unreadable value decodes, and leaving that duplicate beside a written value
// would give two readable values, which no longer decode.
void setValue(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* preset, ParamIndex& index, int id, float value,
              bool integer)
{
    auto& params = index[id];
    if (params.empty()) {
        tinyxml2::XMLElement* param = document.NewElement("Param");
        preset->InsertEndChild(param);
        param->SetAttribute("id", id);
        params.push_back(param);
    }
    for (std::size_t i = 1; i < params.size(); ++i)
        preset->DeleteChild(params[i]);
    params.resize(1);
    params.front()->SetAttribute("val", (integer ? integerText(value) : realText(value)).c_str());
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool validUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi)
                return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string cleanName(std::string_view name)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    if (name.empty())
        fail("Enter a preset name.");
    if (name.size() > maxNameBytes
        || std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
        fail("Use a shorter preset name without control characters.");
    if (!validUtf8(name))
        fail("The preset name is not valid UTF-8.");
    return std::string(name);
}

bool classIdIs(const Bytes& file, std::string_view classId) { return bytesEqual(file, classIdOffset, classId); }

std::string_view templateClassId(const PresetSchema& schema)
{
    // The template passed the container checks at construction, so it holds
    // the 48-byte header.
    return std::string_view(reinterpret_cast<const char*>(schema.templatePreset.data()) + classIdOffset, classIdBytes);
}

const ParameterSpec* rowByPanelIndex(const PresetSchema& schema, int panelIndex)
{
    for (const ParameterSpec& row : schema.rows)
        if (row.panelIndex == panelIndex)
            return &row;
    return nullptr;
}

bool isVoiceModeWord(float value)
{
    return std::find(voiceModeWords.begin(), voiceModeWords.end(), value) != voiceModeWords.end();
}

// tinyxml2's indented printer with a ceiling: once the text passes `limit`
// bytes, further output is dropped and the printer says so. A state of under
// 16 MiB can print a hundred times larger (an empty element at the deepest
// nesting that tinyxml2 reads takes 4 bytes and prints with some 400 blanks of
// indent): gigabytes and minutes of work for a file that may not be stored.
class BoundedPrinter final : public tinyxml2::XMLPrinter
{
public:
    explicit BoundedPrinter(std::size_t limit) : XMLPrinter(nullptr, false, 0), limit(limit) {}

    bool overflowed() const { return overflow; }
    std::size_t textBytes() const { return static_cast<std::size_t>(CStrSize() - 1); }

protected:
    using XMLPrinter::Write;

    void Write(const char* data, std::size_t size) override
    {
        if (overflow || size > limit - textBytes()) {
            overflow = true;
            return;
        }
        XMLPrinter::Write(data, size);
    }

    void Putc(char ch) override { Write(&ch, 1); }

    void Print(const char* format, ...) override
    {
        std::va_list args;
        va_start(args, format);
        std::va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        if (length > 0)
            std::vsnprintf(text.data(), text.size() + 1, format, args);
        va_end(args);
        Write(text.data(), text.size());
    }

private:
    std::size_t limit;
    bool overflow = false;
};

}  // namespace

void requirePresetContainer(const std::vector<std::uint8_t>& file) { chunks(file); }

std::string cleanPresetName(std::string_view name) { return cleanName(name); }

std::vector<std::uint8_t> PresetLibraryCore::encode(const Snapshot& snapshot) const
{
    const Bytes& base = snapshot.state.empty() ? schema.templatePreset : snapshot.state;
    const std::vector<Chunk> list = chunks(base);
    const bool earlier = classIdIs(base, earlierClassId);
    const std::string_view classId = templateClassId(schema);
    if (!earlier && !classIdIs(base, classId))
        fail("This preset belongs to another instrument.");

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* preset = parse(document, stateXml(list), earlier);

    const std::string name = cleanName(snapshot.name);
    preset->SetAttribute("pluginId", std::string(pluginIdCurrent).c_str());
    preset->SetAttribute("name", name.c_str());
    preset->SetAttribute("category", "User");

    ParamIndex index = indexParams(preset);
    if (const auto named = index.find(nameParamId); named != index.end())
        for (tinyxml2::XMLElement* param : named->second)
            param->SetAttribute("val", name.c_str());

    for (const ParameterSpec& row : schema.rows) {
        const auto value = snapshot.values.find(row.paramId);
        if (value == snapshot.values.end() || !std::isfinite(value->second))
            fail("The current sound state is incomplete.");
        if (row.integer != 0 && !isVoiceModeWord(value->second))
            fail("The current voice mode is invalid.");
        setValue(document, preset, index, row.paramId, value->second, row.integer != 0);
    }

    // Voice settings of the instrument engine, derived from the sound. Every
    // schema row has a finite value at this point.
    const auto valueOf = [&](const ParameterSpec* row) { return snapshot.values.at(row->paramId); };
    int voiceMode = classicVoiceMode;
    int voiceCount = classicVoiceCount;
    const ParameterSpec* enhanced = rowByPanelIndex(schema, enhancedPanelIndex);
    if (enhanced == nullptr || enhancedOn(valueOf(enhanced))) {
        if (const ParameterSpec* pool = rowByPanelIndex(schema, voicePoolPanelIndex)) {
            // Limited in floating point first, so no value converts out of
            // range; the same count as rounding (halves away from zero) and
            // then limiting to 6..24.
            voiceCount = static_cast<int>(std::round(std::clamp(valueOf(pool), 6.0f, 24.0f)));
        }
        const ParameterSpec* playMode = rowByPanelIndex(schema, playModePanelIndex);
        const ParameterSpec* glideMode = rowByPanelIndex(schema, glideModePanelIndex);
        if (playMode == nullptr || valueOf(playMode) < 0.5f)
            voiceMode = enhancedPolyVoiceMode;
        else if (glideMode != nullptr && valueOf(glideMode) > 0.5f)
            voiceMode = enhancedMonoGlideVoiceMode;
        else
            voiceMode = enhancedMonoVoiceMode;
    }
    setValue(document, preset, index, voiceModeParamId, static_cast<float>(voiceMode), true);
    for (const int countId : voiceCountParamIds)
        setValue(document, preset, index, countId, static_cast<float>(voiceCount), true);

    BoundedPrinter printer(maxFileBytes);
    document.Print(&printer);
    const std::size_t textBytes = printer.textBytes();
    // No caller may store a file over 16 MiB, so none is built: overlapping
    // chunks of a base would otherwise each be copied out in full.
    std::uint64_t total = headerBytes + 8 + 20ull * list.size();
    for (const Chunk& chunk : list)
        total += chunk.id == "Comp" ? 4 + textBytes : chunk.size;
    if (printer.overflowed() || total > maxFileBytes)
        fail("The preset file is too large.");

    Bytes file(base.begin(), base.begin() + headerBytes);
    std::copy(classId.begin(), classId.end(), file.begin() + classIdOffset);
    struct Placed
    {
        const Chunk* chunk;
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<Placed> placed;
    placed.reserve(list.size());
    for (const Chunk& chunk : list) {
        const std::uint64_t offset = file.size();
        if (chunk.id == "Comp") {
            putU32(file, static_cast<std::uint32_t>(textBytes));
            file.insert(file.end(), printer.CStr(), printer.CStr() + textBytes);
        } else {
            file.insert(file.end(), chunk.data, chunk.data + chunk.size);
        }
        placed.push_back({&chunk, offset, file.size() - offset});
    }
    const std::uint64_t listOffset = file.size();
    for (int i = 0; i < 8; ++i)
        file[40 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(listOffset >> (8 * i));
    file.insert(file.end(), {'L', 'i', 's', 't'});
    putU32(file, static_cast<std::uint32_t>(placed.size()));
    for (const Placed& entry : placed) {
        file.insert(file.end(), entry.chunk->id.begin(), entry.chunk->id.end());
        putU64(file, entry.offset);
        putU64(file, entry.size);
    }
    return file;
}

Snapshot PresetLibraryCore::decode(const std::vector<std::uint8_t>& bytes) const
{
    const std::vector<Chunk> list = chunks(bytes);
    const bool earlier = classIdIs(bytes, earlierClassId);
    if (!earlier && !classIdIs(bytes, templateClassId(schema)))
        fail("This preset belongs to another instrument.");

    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* preset = parse(document, stateXml(list), earlier);

    Snapshot snapshot;
    const char* name = preset->Attribute("name");
    snapshot.name = cleanName(name != nullptr ? name : "Untitled");
    snapshot.state = bytes;

    // Param 0 repeats the preset name: it is text, not a value, so names such
    // as "Nano Lead" or "Inferno" (read by a "%f" scan as NaN or infinity) do
    // not make their own file unreadable.
    std::unordered_map<int, float> read;
    for (const tinyxml2::XMLElement* param = preset->FirstChildElement("Param"); param != nullptr;
         param = param->NextSiblingElement("Param")) {
        const int id = paramIdOf(param);
        if (id == nameParamId)
            continue;
        float value = 0.0f;
        if (!readFloat(param->Attribute("val"), value))
            continue;
        if (!std::isfinite(value))
            fail("The preset contains a non-finite parameter.");
        if (!read.emplace(id, value).second)
            fail("The preset contains duplicate parameters.");
    }

    for (const ParameterSpec& row : schema.rows) {
        const auto found = read.find(row.paramId);
        if (found != read.end()) {
            if (row.integer != 0 && !isVoiceModeWord(found->second))
                fail("The preset voice mode is not supported.");
            float value = found->second;
            // A file may come from anywhere: its values are limited to their
            // controls' ranges here, in floating point, before anything turns
            // them into whole numbers or positions.
            if (row.integer == 0 && row.paramId >= 0)
                if (const ControlSpec* control = controlByKey(static_cast<std::uint32_t>(row.paramId)))
                    value = static_cast<float>(clampControl(*control, value));
            snapshot.values[row.paramId] = value;
        } else if (row.optional == 0) {
            fail("The preset is incomplete for Orvane2+.");
        } else {
            snapshot.values[row.paramId] = earlier && row.panelIndex == enhancedPanelIndex ? 0.0f : row.defaultValue;
        }
    }

    if (earlier) {
        for (const ParameterSpec& row : schema.rows)
            if (row.panelIndex == enhancedPanelIndex)
                snapshot.values[row.paramId] = 0.0f;
        snapshot.state = encode(snapshot);
    }
    return snapshot;
}

}  // namespace ov25
