#include "presets/PresetSchema.h"

#include "presets/ControlTable.h"

#include <cstddef>

namespace ov25 {

namespace detail {
// The template's state XML (transcribed once, in PresetTemplateData.cpp).
extern const char templateStateXml[];
extern const std::size_t templateStateXmlSize;
}  // namespace detail

namespace {

// The instrument's class id in every preset file this system writes.
constexpr char classId[] = "3D783824381B59209ABFB73B78C247A0";

void putBytes(std::vector<std::uint8_t>& out, const char* text, std::size_t size)
{
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(text),
               reinterpret_cast<const std::uint8_t*>(text) + size);
}

// Container integers are little-endian, whatever the machine.
void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A VST3 preset file with one "Comp" chunk holding the state XML behind its
// 32-bit length, followed by the one-entry chunk list.
std::vector<std::uint8_t> templateFile()
{
    const std::size_t xmlSize = detail::templateStateXmlSize;
    const std::uint64_t compOffset = 48;
    const std::uint64_t compSize = 4 + xmlSize;
    const std::uint64_t listOffset = compOffset + compSize;

    std::vector<std::uint8_t> file;
    file.reserve(listOffset + 8 + 20);
    putBytes(file, "VST3", 4);
    putLittle(file, 1, 4);
    putBytes(file, classId, 32);
    putLittle(file, listOffset, 8);
    putLittle(file, xmlSize, 4);
    putBytes(file, detail::templateStateXml, xmlSize);
    putBytes(file, "List", 4);
    putLittle(file, 1, 4);
    putBytes(file, "Comp", 4);
    putLittle(file, compOffset, 8);
    putLittle(file, compSize, 8);
    return file;
}

}  // namespace

PresetSchema makePresetSchema()
{
    PresetSchema schema;
    schema.rows.reserve(controls.size());
    for (const ControlSpec& control : controls) {
        // Only the current edition's controls may be missing from a file:
        // presets of the earlier edition never had them. The control table's
        // integer flag concerns the instrument parameter, not the file, so
        // every value travels as a real number.
        schema.rows.push_back(ParameterSpec{control.id, static_cast<std::int32_t>(control.key), control.name, 0,
                                            static_cast<std::uint8_t>(control.id >= 500 ? 1 : 0),
                                            control.defaultValue});
    }
    schema.templatePreset = templateFile();
    return schema;
}

}  // namespace ov25
