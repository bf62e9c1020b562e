/*
 * Checks that makePresetSchema mirrors the control table: one row per control with its id, key,
 * name and default, with the last 145 rows optional. It also checks a template preset byte image,
 * a VST3 preset file holding one "Comp" chunk of XML for the initial sound. The header and chunk
 * list are decoded by hand with the little-endian helpers, the XML with tinyxml2, and every row's
 * default is found again as a Param value. The last test shows that Snapshot and FactoryPreset
 * copies are independent.
 */
#include "presets/PresetSchema.h"

#include "presets/ControlTable.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::uint64_t little(const std::vector<std::uint8_t>& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// No bounds check: callers keep at + count inside the file, and the size assertion before the
// first use covers the fixed header.
std::string text(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, count);
}

// Compares every field; names are compared by content, not by pointer.
void expectRow(const ov25::ParameterSpec& row, const ov25::ParameterSpec& expected)
{
    EXPECT_EQ(row.panelIndex, expected.panelIndex);
    EXPECT_EQ(row.paramId, expected.paramId);
    EXPECT_STREQ(row.name, expected.name);
    EXPECT_EQ(row.integer, expected.integer);
    EXPECT_EQ(row.optional, expected.optional);
    EXPECT_EQ(row.defaultValue, expected.defaultValue);
}

TEST(PresetSchema, RowsFollowTheControlTableWithTheOptionalTail)
{
    const ov25::PresetSchema schema = ov25::makePresetSchema();
    // One row per control, in control-table order.
    ASSERT_EQ(schema.rows.size(), static_cast<std::size_t>(ov25::controlCount));
    // Spot checks: the first row, the first optional row (index 288) and the last row.
    expectRow(schema.rows[0], {1, 12219, "ON", 0, 0, 10.0f});
    expectRow(schema.rows[288], {500, 1802502000, "ENHANCED", 0, 1, 1.0f});
    expectRow(schema.rows[432], {644, 1802620140, "COMP HOLD", 0, 1, 7.1127453f});
    // MIDI CHANNEL is an integer to the instrument but a real number in files.
    expectRow(schema.rows[static_cast<std::size_t>(ov25::controlIndexById(117))],
              {117, 494097852, "MIDI CHANNEL", 0, 0, -1.0f});

    int optional = 0;
    for (std::size_t i = 0; i < schema.rows.size(); ++i) {
        const ov25::ParameterSpec& row = schema.rows[i];
        const ov25::ControlSpec& control = ov25::controls[i];
        SCOPED_TRACE(control.id);
        EXPECT_EQ(row.panelIndex, control.id);
        EXPECT_EQ(static_cast<std::uint32_t>(row.paramId), control.key);
        EXPECT_STREQ(row.name, control.name);
        EXPECT_EQ(row.defaultValue, control.defaultValue);
        // No row is marked integer, the MIDI CHANNEL row included.
        EXPECT_EQ(row.integer, 0);
        // The optional rows are exactly the last 145.
        EXPECT_EQ(row.optional, i >= 288 ? 1 : 0);
        optional += row.optional;
    }
    // Counts the optional rows, so a change in the tail's length is caught even if the index test
    // passes.
    EXPECT_EQ(optional, 145);
}

TEST(PresetSchema, EveryCallBuildsAnEqualSchema)
{
    const ov25::PresetSchema a = ov25::makePresetSchema();
    ov25::PresetSchema b = ov25::makePresetSchema();
    EXPECT_EQ(a.templatePreset, b.templatePreset);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    // Fresh bytes each time: changing one copy leaves the next call alone.
    b.templatePreset[0] = 'X';
    // A fresh call still gives the original bytes after the copy b was changed.
    EXPECT_EQ(ov25::makePresetSchema().templatePreset, a.templatePreset);
}

TEST(PresetSchema, TemplateIsAOneChunkPresetFileOfTheInitialSound)
{
    const ov25::PresetSchema schema = ov25::makePresetSchema();
    const std::vector<std::uint8_t>& file = schema.templatePreset;
    // At least the 48-byte header, the 4-byte XML length and the 28-byte list.
    ASSERT_GT(file.size(), 48u + 4u + 28u);

    // Header, then the "Comp" chunk from 48, then the 28-byte list ending the file.
    EXPECT_EQ(text(file, 0, 4), "VST3");
    // The word after the magic must be 1.
    EXPECT_EQ(little(file, 4, 4), 1u);
    EXPECT_EQ(text(file, 8, 32), "3D783824381B59209ABFB73B78C247A0");
    // The 8-byte list offset at 40 must equal size - 28, which makes the list the last thing in
    // the file.
    const std::uint64_t listOffset = little(file, 40, 8);
    EXPECT_EQ(listOffset, file.size() - 28);
    // The chunk opens with a 4-byte XML length. The XML follows at 52 and must end exactly where
    // the list starts.
    const std::uint64_t xmlSize = little(file, 48, 4);
    EXPECT_EQ(52 + xmlSize, listOffset);
    EXPECT_EQ(text(file, listOffset, 4), "List");
    // One list entry: "Comp" at offset 48 with size xmlSize + 4, which counts the length word as
    // well as the XML.
    EXPECT_EQ(little(file, listOffset + 4, 4), 1u);
    EXPECT_EQ(text(file, listOffset + 8, 4), "Comp");
    EXPECT_EQ(little(file, listOffset + 12, 8), 48u);
    EXPECT_EQ(little(file, listOffset + 20, 8), xmlSize + 4);

    const std::string xml = text(file, 52, xmlSize);
    // The XML starts with the root element, holds no newline and no "> ", so it is one unindented
    // line.
    EXPECT_EQ(xml.rfind("<Preset ", 0), 0u) << "no declaration before the root";
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_EQ(xml.find("> "), std::string::npos);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.data(), xml.size()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* preset = doc.RootElement();
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->Name(), "Preset");
    std::vector<std::string> attributes;
    for (const tinyxml2::XMLAttribute* a = preset->FirstAttribute(); a; a = a->Next())
        attributes.push_back(std::string(a->Name()) + "=" + a->Value());
    // Attribute order is part of the check.
    EXPECT_EQ(attributes, (std::vector<std::string>{"pluginId=4F563235", "name=INIT", "category=Factory"}));

    std::vector<const tinyxml2::XMLElement*> params;
    // Each child must be a Param with id first and val second, and no content.
    for (const tinyxml2::XMLElement* p = preset->FirstChildElement(); p; p = p->NextSiblingElement()) {
        EXPECT_STREQ(p->Name(), "Param");
        ASSERT_NE(p->FirstAttribute(), nullptr);
        EXPECT_STREQ(p->FirstAttribute()->Name(), "id");
        ASSERT_NE(p->FirstAttribute()->Next(), nullptr);
        EXPECT_STREQ(p->FirstAttribute()->Next()->Name(), "val");
        EXPECT_EQ(p->FirstChild(), nullptr);
        params.push_back(p);
    }
    // 440 = 295 ascending entries + 145 in schema order.
    ASSERT_EQ(params.size(), 440u);

    // The first 295 ascend by id: the name, the 288 earlier-edition rows and
    // six engine parameters; the current edition's 145 follow in schema order.
    std::map<std::int64_t, std::string> earlier;
    for (std::size_t i = 0; i < 295; ++i) {
        if (i > 0) {
            EXPECT_LT(params[i - 1]->Int64Attribute("id"), params[i]->Int64Attribute("id"));
        }
        earlier[params[i]->Int64Attribute("id")] = params[i]->Attribute("val");
    }
    EXPECT_EQ(earlier.at(0), "INIT");
    const std::map<std::int64_t, std::string> engine{{401764461, "2"},   {649154949, "11008"}, {1127801025, "12"},
                                                     {1372826325, "12"}, {1424649802, "0"},    {1892882711, ""}};
    for (const auto& [id, val] : engine)
        EXPECT_EQ(earlier.at(id), val) << id;
    // Checks the count of distinct ids, so a duplicate id in the first 295 would fail here.
    EXPECT_EQ(earlier.size(), 1 + 288 + engine.size());

    for (std::size_t r = 0; r < schema.rows.size(); ++r) {
        const ov25::ParameterSpec& row = schema.rows[r];
        SCOPED_TRACE(row.panelIndex);
        const tinyxml2::XMLElement* p = nullptr;
        // Rows below 288 are searched for among the first 295 entries by id; later rows sit at
        // position 295 + r - 288.
        if (r < 288) {
            ASSERT_EQ(earlier.count(row.paramId), 1u);
            for (std::size_t i = 0; i < 295 && !p; ++i)
                if (params[i]->Int64Attribute("id") == row.paramId)
                    p = params[i];
        } else {
            p = params[295 + r - 288];
            EXPECT_EQ(p->Int64Attribute("id"), row.paramId);
        }
        ASSERT_NE(p, nullptr);
        float value = 0.0f;
        ASSERT_EQ(p->QueryFloatAttribute("val", &value), tinyxml2::XML_SUCCESS);
        // Exact float equality: the text value must parse back to the very default.
        EXPECT_EQ(value, row.defaultValue);
    }
}

TEST(PresetSchema, SnapshotCopiesAreIndependent)
{
    // Name, parameter values keyed by id, and opaque state bytes.
    ov25::Snapshot first{"Pad", {{12219, 10.0f}, {1802502000, 1.0f}}, {1, 2, 3}};
    ov25::Snapshot copy = first;
    copy.name = "Lead";
    copy.values[12219] = 0.0f;
    copy.values[1802620000] = 16.0f;
    copy.state.push_back(4);
    EXPECT_EQ(first.name, "Pad");
    EXPECT_EQ(first.values, (std::map<std::int32_t, float>{{12219, 10.0f}, {1802502000, 1.0f}}));
    EXPECT_EQ(first.state, (std::vector<std::uint8_t>{1, 2, 3}));

    // The factory preset holds its own copy of the snapshot: clearing its values leaves first with
    // two.
    ov25::FactoryPreset factory{"factory:init", "Init", first};
    factory.snapshot.values.clear();
    EXPECT_EQ(first.values.size(), 2u);
}

}  // namespace
