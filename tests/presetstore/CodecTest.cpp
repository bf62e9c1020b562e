// The VST3 preset codec: container and state XML checks, voice settings, the
// printing of numbers, re-encoding and the earlier edition's files.

#include "presets/ControlTable.h"
#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"
#include "tests/presetstore/PresetFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

using namespace presetfiles;

namespace {

// Each test gets a fresh fixture: `schema` for building default snapshots and walking the rows, a
// `core` built from its own `makePresetSchema()` result, and a copy of the template state XML that
// cases edit and wrap into files.
class Codec : public ::testing::Test
{
protected:
    ov25::PresetSchema schema = ov25::makePresetSchema();
    ov25::PresetLibraryCore core{"", ov25::makePresetSchema(), {}};
    std::string xml = templateXml();

    // Maps a control id to the key that snapshot values and Param ids use. `controlById`'s result
    // is dereferenced unchecked, so only ids the control table knows may be passed.
    int keyOf(int controlId) const { return static_cast<int>(ov25::controlById(controlId)->key); }

    // Runs `decode` only for the message that `errorOf` captures; refusal cases compare that text
    // exactly.
    std::string decodeError(const Bytes& file) const
    {
        return errorOf([&] { core.decode(file); });
    }
};

// One refusal: a label for `SCOPED_TRACE`, a builder that turns the template XML into the damaged
// file, and the exact message decode must raise.
struct RefusalCase
{
    const char* what;
    std::function<Bytes(const std::string& xml)> file;
    const char* message;
};

// Takes the file by value, so each case patches its own copy. It writes `value` as `bytes`
// little-endian bytes at `at`; for example, `withBytes(f, 4, 2, 4)` puts version 2 in bytes 4 to
// 7.
Bytes withBytes(Bytes file, std::size_t at, std::uint64_t value, int bytes)
{
    putLittleAt(file, at, value, bytes);
    return file;
}

// The 8-byte little-endian field at 40 gives the chunk list's offset. From there the count sits at
// +4 and the 20-byte entries start at +8, each an id of 4 bytes, an offset of 8 and a size of 8,
// so entry 0's offset is at +12 and its size at +20.
std::size_t listOffset(const Bytes& file) { return static_cast<std::size_t>(readLittle(file, 40, 8)); }

// Parses the text, sets one attribute on the Preset element and prints it back, so cases can
// change a name or plugin id without string surgery.
std::string withAttribute(const std::string& xml, const char* name, const char* value)
{
    return editXml(xml,
                   [&](tinyxml2::XMLDocument&, tinyxml2::XMLElement* preset) { preset->SetAttribute(name, value); });
}

TEST_F(Codec, RefusesDamagedContainersAndForeignStatesWithTheirMessages)
{
    // Messages shared by several cases below; the rest are written inline.
    const char* notPreset = "This is not a supported VST3 preset.";
    const char* badTable = "The preset chunk table is invalid.";
    const char* badRange = "The preset contains an invalid data range.";
    const char* noState = "The preset has no unique sound state.";
    const char* badState = "The preset sound state is invalid.";
    const char* foreign = "This preset belongs to another instrument.";
    const char* unreadable = "The preset sound state cannot be read.";
    // Wraps any XML in a well-formed container, so each case damages only the one field it names.
    const auto valid = [](const std::string& x) { return fileWithXml(x); };
    const std::vector<RefusalCase> cases = {
        {"55 bytes",
         [](const std::string&) {
             // A 55-byte file with the right magic and version is still refused as not a preset.
             // That is less than the 48-byte header plus the 8-byte list head.
             Bytes f{'V', 'S', 'T', '3', 1, 0, 0, 0};
             f.resize(55);
             return f;
         },
         notPreset},
        {"one byte over 16 MiB",
         [&](const std::string& x) {
             Bytes f = valid(x);
             // 16777217 is 16 MiB (16 × 1048576) plus one. The zeros that `resize` adds change
             // nothing else, so only the size triggers the refusal.
             f.resize(16777217);
             return f;
         },
         notPreset},
        {"other magic",
         [&](const std::string& x) {
             Bytes f = valid(x);
             // Turns the "VST3" magic into "VST2".
             f[3] = '2';
             return f;
         },
         notPreset},
        {"version 2", [&](const std::string& x) { return withBytes(valid(x), 4, 2, 4); }, notPreset},
        {"list offset past size - 8",
         [&](const std::string& x) {
             Bytes f = valid(x);
             // The list head needs 8 bytes ("List" and its count); an offset of size − 7 leaves
             // only 7.
             return withBytes(f, 40, f.size() - 7, 8);
         },
         badTable},
        {"list offset at 2^64 - 1", [&](const std::string& x) { return withBytes(valid(x), 40, ~0ull, 8); }, badTable},
        {"no List at the offset", [&](const std::string& x) { return withBytes(valid(x), 40, 48, 8); }, badTable},
        {"zero entries",
         [&](const std::string& x) {
             // Count field at list + 4 set to zero: a list with no entries is refused.
             Bytes f = valid(x);
             return withBytes(f, listOffset(f) + 4, 0, 4);
         },
         badTable},
        {"65 entries",
         [&](const std::string& x) {
             // 64 padding chunks plus "Comp" make 65 entries. `AcceptsTheLimitsOfTheContainer`
             // shows that 64 are read.
             std::vector<RawChunk> chunks(64, RawChunk{"Pad ", {1, 2}});
             chunks.push_back({"Comp", compData(x)});
             return container(chunks);
         },
         badTable},
        {"table longer than the file",
         [&](const std::string& x) {
             // A count of 2 needs 8 + 2 × 20 bytes after the list offset, but the file ends 28
             // bytes after it.
             Bytes f = valid(x);
             return withBytes(f, listOffset(f) + 4, 2, 4);
         },
         badTable},
        {"chunk at offset 47",
         [&](const std::string& x) {
             // Offset 47 starts the chunk inside the 48-byte header.
             Bytes f = valid(x);
             return withBytes(f, listOffset(f) + 12, 47, 8);
         },
         badRange},
        {"chunk past the list",
         [&](const std::string& x) {
             // The first entry's offset now points one byte past the list start.
             Bytes f = valid(x);
             return withBytes(f, listOffset(f) + 12, listOffset(f) + 1, 8);
         },
         badRange},
        {"chunk size -1",
         [&](const std::string& x) {
             // A size of all ones makes offset + size wrap past 2^64.
             Bytes f = valid(x);
             return withBytes(f, listOffset(f) + 20, ~0ull, 8);
         },
         badRange},
        {"chunk reaching into the list",
         [&](const std::string& x) {
             // Comp's data starts at 48, so a size of list − 48 would end exactly at the list. One
             // more byte overlaps it.
             Bytes f = valid(x);
             return withBytes(f, listOffset(f) + 20, listOffset(f) - 48 + 1, 8);
         },
         badRange},
        {"two Comp chunks",
         [](const std::string& x) {
             // The sound state must come from exactly one "Comp" chunk: two are refused like none.
             return container({{"Comp", compData(x)}, {"Comp", compData(x)}});
         },
         noState},
        {"only another chunk",
         [](const std::string& x) {
             // The right payload under the id "Data" counts as no state at all.
             return container({{"Data", compData(x)}});
         },
         noState},
        {"Comp of 3 bytes",
         [](const std::string&) {
             // Three bytes cannot hold the Comp chunk's 4-byte length prefix.
             return container({{"Comp", {0, 0, 0}}});
         },
         badState},
        {"length one short",
         [](const std::string& x) {
             // `compData` starts with the XML's length as 4 little-endian bytes. A length one
             // below the text's size is refused, not truncated.
             Bytes d = compData(x);
             putLittleAt(d, 0, x.size() - 1, 4);
             return container({{"Comp", d}});
         },
         badState},
        {"unparsable XML", [](const std::string&) { return fileWithXml("<Preset pluginId=\"4F563235\""); },
         "The preset sound state cannot be read."},
        // Content outside the root element that the XML parser passes over
        // would be written back unreadably, so it is refused when read.
        {"text and a stray end tag after the root",
         [](const std::string& x) { return fileWithXml(x + "junk</Preset>"); }, unreadable},
        {"a stray end tag and an element after the root",
         [](const std::string& x) { return fileWithXml(x + "</Preset><Preset/>"); }, unreadable},
        {"a second element after the root", [](const std::string& x) { return fileWithXml(x + "<Other/>"); },
         unreadable},
        {"a document type after the root", [](const std::string& x) { return fileWithXml(x + "<!DOCTYPE Preset>"); },
         unreadable},
        {"text before the root", [](const std::string& x) { return fileWithXml("junk" + x); }, unreadable},
        {"a NUL byte and text after the root",
         [](const std::string& x) { return fileWithXml(x + std::string("\0junk", 5)); }, unreadable},
        {"no Preset element", [](const std::string&) { return fileWithXml("<Other pluginId=\"4F563235\"/>"); },
         foreign},
        {"no pluginId", [](const std::string&) { return fileWithXml("<Preset name=\"A\"/>"); }, foreign},
        {"pluginId in lower case",
         [](const std::string& x) { return fileWithXml(withAttribute(x, "pluginId", "4f563235")); }, foreign},
        {"earlier code with the current class id",
         [](const std::string& x) { return fileWithXml(withAttribute(x, "pluginId", "4F727632")); }, foreign},
        {"foreign class id", [](const std::string& x) { return fileWithXml(x, "00000000000000000000000000000000"); },
         foreign},
        {"empty name", [](const std::string& x) { return fileWithXml(withAttribute(x, "name", " \t")); },
         "Enter a preset name."},
        {"tab inside the name", [](const std::string& x) { return fileWithXml(withAttribute(x, "name", "A\tB")); },
         "Use a shorter preset name without control characters."},
        {"161-byte name",
         [](const std::string& x) { return fileWithXml(withAttribute(x, "name", std::string(161, 'n').c_str())); },
         "Use a shorter preset name without control characters."},
        {"broken UTF-8 name", [](const std::string& x) { return fileWithXml(withAttribute(x, "name", "Caf\xC3(")); },
         "The preset name is not valid UTF-8."},
        {"surrogate in the name",
         [](const std::string& x) { return fileWithXml(withAttribute(x, "name", "A\xED\xA0\x80")); },
         "The preset name is not valid UTF-8."},
    };
    // `SCOPED_TRACE` puts the case label on any failure, since every case runs in one test.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(c.file(xml)), c.message);
    }
}

TEST_F(Codec, ReadsAStateBetweenAPrologAndTrailingCommentsAndSavesItReadably)
{
    // The state is framed by an XML declaration, a comment and a DOCTYPE before the root, and two
    // comments after it. This is content outside the root that decode accepts, unlike the refused
    // cases above.
    const std::string framed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n<!DOCTYPE Preset>\n" + xml
                               + "\n<!-- end --><!--orvane2 state end-->\n";
    // The framed file must read to exactly the values of the bare template.
    const ov25::Snapshot plain = core.decode(fileWithXml(xml));
    const ov25::Snapshot read = core.decode(fileWithXml(framed));
    EXPECT_EQ(read.values, plain.values);
    // Whatever encode writes for such a state must decode again with the same name and values.
    const ov25::Snapshot again = core.decode(core.encode(read));
    EXPECT_EQ(again.name, read.name);
    EXPECT_EQ(again.values, read.values);
}

TEST_F(Codec, RefusesUnusableParameterValues)
{
    // `on` is control 1's key, whose template value is 10 (see the last check). `enhanced` is
    // control 500's key, which can be left out of a file.
    const int on = keyOf(1);
    const int enhanced = keyOf(500);
    struct Case
    {
        const char* what;
        // Each edit receives the parsed document and its Preset element, so it can add, change or
        // delete Param children.
        std::function<void(tinyxml2::XMLDocument&, tinyxml2::XMLElement*)> edit;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"overflow to infinity", [&](auto&, auto* p) { paramById(p, on)->SetAttribute("val", "1e999"); },
         "The preset contains a non-finite parameter."},
        {"nan", [&](auto&, auto* p) { paramById(p, on)->SetAttribute("val", "nan"); },
         "The preset contains a non-finite parameter."},
        {"two readable values under a schema id",
         [&](auto& d, auto* p) {
             // Appends a second readable Param under on's id, beside the template's own.
             auto* e = d.NewElement("Param");
             e->SetAttribute("id", on);
             e->SetAttribute("val", "0");
             p->InsertEndChild(e);
         },
         "The preset contains duplicate parameters."},
        {"two readable values under a foreign id",
         [&](auto& d, auto* p) {
             // Two readable Params under id 77, an id the schema does not use, are still
             // duplicates.
             for (int i = 0; i < 2; ++i) {
                 auto* e = d.NewElement("Param");
                 e->SetAttribute("id", 77);
                 e->SetAttribute("val", "1");
                 p->InsertEndChild(e);
             }
         },
         "The preset contains duplicate parameters."},
        {"a required value of letters only", [&](auto&, auto* p) { paramById(p, on)->SetAttribute("val", "loud"); },
         "The preset is incomplete for Orvane2+."},
        {"a required value missing", [&](auto&, auto* p) { p->DeleteChild(paramById(p, on)); },
         "The preset is incomplete for Orvane2+."},
    };
    // Each edit is applied to a fresh copy of the template, so the cases do not add up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeError(fileWithXml(editXml(xml, c.edit))), c.message);
    }

    // Accepted: an optional value of letters takes the default; a readable and
    // an unreadable value under one id.
    const std::string lettered =
        editXml(xml, [&](auto&, auto* p) { paramById(p, enhanced)->SetAttribute("val", "on"); });
    // "on" is no number. For this optional control the default, 1.0, is taken instead of refusing
    // the file.
    EXPECT_EQ(core.decode(fileWithXml(lettered)).values.at(enhanced), 1.0f);
    // An empty value placed first under on's id is unreadable and so no duplicate: the template's
    // readable 10 is the one decoded.
    const std::string doubled = editXml(xml, [&](auto& d, auto* p) {
        auto* e = d.NewElement("Param");
        e->SetAttribute("id", on);
        e->SetAttribute("val", "");
        p->InsertFirstChild(e);
    });
    EXPECT_EQ(core.decode(fileWithXml(doubled)).values.at(on), 10.0f);
}

TEST_F(Codec, AcceptsTheLimitsOfTheContainer)
{
    // Exactly 16 MiB, made up by an opaque chunk.
    const std::size_t fixed = 48 + 4 + xml.size() + 8 + 2 * 20;
    // `fixed` is the 48-byte header, the 4-byte length prefix plus the XML, the 8-byte list head
    // and two 20-byte entries. The "Pad " chunk takes the rest, so the file is exactly 16777216
    // bytes.
    const Bytes full = container({{"Comp", compData(xml)}, {"Pad ", Bytes(16777216 - fixed, 0x5a)}});
    // `ASSERT` stops here if the helpers lay the container out differently from `fixed`, since the
    // decode below would then not test the limit.
    ASSERT_EQ(full.size(), 16777216u);
    EXPECT_EQ(core.decode(full).values.size(), static_cast<std::size_t>(ov25::controlCount));

    // 63 padding chunks plus "Comp" make 64 entries, one under the refused 65.
    std::vector<RawChunk> chunks(63, RawChunk{"Pad ", {1, 2, 3}});
    chunks.push_back({"Comp", compData(xml)});
    EXPECT_EQ(core.decode(container(chunks)).values.size(), static_cast<std::size_t>(ov25::controlCount));

    // Overlapping chunks, and bytes after the list.
    Bytes overlapping = container({{"Comp", compData(xml)}, {"Dupe", compData(xml)}});
    // Entry 1's offset field (list + 8 + 20 + 4) is pointed at 48, so "Dupe" covers the same bytes
    // as "Comp". The three bytes appended after the list are accepted too.
    putLittleAt(overlapping, listOffset(overlapping) + 8 + 20 + 4, 48, 8);
    overlapping.insert(overlapping.end(), {9, 9, 9});
    EXPECT_NO_THROW(core.decode(overlapping));

    // Names: outer blanks go, a 160-byte name stays, no name reads "Untitled".
    EXPECT_EQ(core.decode(fileWithXml(withAttribute(xml, "name", "  Warm Pad\t"))).name, "Warm Pad");
    // 160 bytes is the longest name kept; 161 was refused above.
    const std::string longest(160, 'x');
    EXPECT_EQ(core.decode(fileWithXml(withAttribute(xml, "name", longest.c_str()))).name, longest);
    // With the name attribute removed, decode supplies "Untitled" rather than refusing.
    const std::string unnamed = editXml(xml, [](auto&, auto* p) { p->DeleteAttribute("name"); });
    EXPECT_EQ(core.decode(fileWithXml(unnamed)).name, "Untitled");
}

// The preset name is text: a "%f" scan reads "Nano Lead" as NaN and "Inferno"
// as infinity, which made such presets fail to decode once saved.
TEST_F(Codec, NamesThatScanAsNumbersDecode)
{
    // Each name begins like a float that a number scan accepts: NaN, infinity, an overflow, a hex
    // float.
    for (const char* name : {"Nano Lead", "Inferno", "inf", "NaN", "1e999", "0x1p3 Bass"}) {
        SCOPED_TRACE(name);
        ov25::Snapshot snapshot = defaultSnapshot(schema, name);
        const Bytes file = core.encode(snapshot);
        // Param id 0 carries the preset name in the state text, so the name must be written there
        // verbatim.
        EXPECT_EQ(paramText(compText(file), 0), name);
        EXPECT_EQ(core.decode(file).name, name);
    }
}

// A base whose duplicate Param held an unreadable value decodes; writing the
// value must not leave two readable values behind.
TEST_F(Codec, DuplicateParamsInTheBaseStillDecodeAfterASave)
{
    const int on = keyOf(1);
    // A raw Param id, written straight into the XML without `keyOf`.
    const int voiceMode = 649154949;
    // Inserts an unreadable "unset" Param first for each id, ahead of the template's readable one.
    // Decode tolerates this, as `RefusesUnusableParameterValues` shows.
    const std::string base = editXml(xml, [&](auto& d, auto* p) {
        for (int id : {on, voiceMode}) {
            auto* e = d.NewElement("Param");
            e->SetAttribute("id", id);
            e->SetAttribute("val", "unset");
            p->InsertFirstChild(e);
        }
    });
    ov25::Snapshot snapshot = core.decode(fileWithXml(base));
    // Changing `on` makes encode write that Param's value, which is where a second readable copy
    // could appear.
    snapshot.values[on] = 0.0f;
    const Bytes saved = core.encode(snapshot);
    const ov25::Snapshot again = core.decode(saved);
    // A decode that found two readable values would throw here, so success plus 0 shows that only
    // the new value reads.
    EXPECT_EQ(again.values.at(on), 0.0f);
    // The first Param found under this id holds the encoder's derived value, not "unset".
    EXPECT_EQ(paramText(compText(saved), voiceMode), "11008");
}

// Values from a file are limited to their controls' ranges, in floating point,
// before anything converts them to whole numbers.
TEST_F(Codec, DecodedValuesAreLimitedToTheirControls)
{
    // Control 587's range ends at 24 above (see the voice-setting cases), so 1e30 must come back
    // as 24.
    const int pool = keyOf(587);
    const int panDepth = keyOf(268);  // runs from 10 down to -10
    const int on = keyOf(1);
    const std::string wild = editXml(xml, [&](auto&, auto* p) {
        paramById(p, pool)->SetAttribute("val", "1e30");
        paramById(p, panDepth)->SetAttribute("val", "-12");
        paramById(p, on)->SetAttribute("val", "12");
    });
    const ov25::Snapshot snapshot = core.decode(fileWithXml(wild));
    // Each value is limited to its control: 1e30 to 24, −12 to −10, 12 to 10.
    EXPECT_EQ(snapshot.values.at(pool), 24.0f);
    EXPECT_EQ(snapshot.values.at(panDepth), -10.0f);
    EXPECT_EQ(snapshot.values.at(on), 10.0f);
}

TEST_F(Codec, VoiceSettingsFollowTheSound)
{
    struct Case
    {
        // Inputs for controls 500, 518, 585 and 587. `word` is what Param 649154949 must hold, and
        // `count` what both 1127801025 and 1372826325 must hold.
        float enhanced, playMode, glideMode, pool;
        const char* word;
        const char* count;
    };
    const float huge = 1e30f;
    // With ENHANCED below 0.5 the word is "768" and the count stays 12 whatever the pool; 20 gives
    // "12". Otherwise play mode 0 gives "11008", and play mode 1 gives "15104" for glide ≤ 0.5 and
    // "6912" above. The pool is rounded half away from zero and limited to 6..24: 5.2 → 6, 12.5 →
    // 13, 24.5 → 24.
    const Case cases[] = {
        {0.0f, 1.0f, 2.0f, 20.0f, "768", "12"},   {0.49f, 1.0f, 2.0f, 20.0f, "768", "12"},
        {0.5f, 0.0f, 2.0f, 12.0f, "11008", "12"},  // ENHANCED 0.5 counts as on
        {1.0f, 0.0f, 1.0f, 12.0f, "11008", "12"},  // PLAY MODE 0 whatever GLIDE MODE
        {1.0f, 1.0f, 0.5f, 12.0f, "15104", "12"},  // GLIDE MODE exactly 0.5 is not above it
        {1.0f, 1.0f, 0.0f, 12.0f, "15104", "12"}, {1.0f, 1.0f, 1.0f, 12.0f, "6912", "12"},
        {1.0f, 1.0f, 2.0f, 12.0f, "6912", "12"},  {1.0f, 0.0f, 0.0f, 24.5f, "11008", "24"},
        {1.0f, 0.0f, 0.0f, 5.2f, "11008", "6"},   {1.0f, 0.0f, 0.0f, 12.5f, "11008", "13"},  // halves away from zero
        {1.0f, 0.0f, 0.0f, huge, "11008", "24"},  {1.0f, 0.0f, 0.0f, -huge, "11008", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enhanced << " " << c.playMode << " " << c.glideMode << " " << c.pool);
        ov25::Snapshot snapshot = defaultSnapshot(schema);
        snapshot.values[keyOf(500)] = c.enhanced;
        snapshot.values[keyOf(518)] = c.playMode;
        snapshot.values[keyOf(585)] = c.glideMode;
        snapshot.values[keyOf(587)] = c.pool;
        // The derived words are checked in the encoded text, so the test sees what a host would
        // load.
        const std::string text = compText(core.encode(snapshot));
        EXPECT_EQ(paramText(text, 649154949), c.word);
        EXPECT_EQ(paramText(text, 1127801025), c.count);
        EXPECT_EQ(paramText(text, 1372826325), c.count);
    }
}

TEST_F(Codec, EncodingRefusesIncompleteSounds)
{
    // Without control 644's value, encode refuses rather than fill in a default.
    ov25::Snapshot missing = defaultSnapshot(schema);
    missing.values.erase(keyOf(644));
    EXPECT_EQ(errorOf([&] { core.encode(missing); }), "The current sound state is incomplete.");
    ov25::Snapshot infinite = defaultSnapshot(schema);
    // A non-finite value is treated as incomplete, with the same message.
    infinite.values[keyOf(1)] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(errorOf([&] { core.encode(infinite); }), "The current sound state is incomplete.");
    // A name of only a tab trims to nothing, so it is refused as empty.
    EXPECT_EQ(errorOf([&] { core.encode(defaultSnapshot(schema, "\t")); }), "Enter a preset name.");
}

TEST_F(Codec, PrintsRealsWithSeventeenDigitsAndReencodesByteForByte)
{
    ov25::Snapshot snapshot = defaultSnapshot(schema, "Digits");
    // A `nullptr` text means the expected string comes from `snprintf` with "%.17g". It is needed
    // where a literal would have to spell out all 17 digits.
    const struct
    {
        int controlId;
        float value;
        const char* text;
    } printed[] = {
        {501, 0.1f, "0.10000000149011612"},
        {1, 10.0f, "10"},
        {503, -2.5f, "-2.5"},
        {38, 7.257725f, nullptr},  // compared with the C library's "%.17g"
        {17, 1e-5f, nullptr},
    };
    for (const auto& p : printed)
        snapshot.values[keyOf(p.controlId)] = p.value;
    const Bytes file = core.encode(snapshot);
    const std::string text = compText(file);
    for (const auto& p : printed) {
        char expected[64];
        // The float is widened to double first, as the codec prints it. So 0.1f shows its exact
        // 0.10000000149011612 and 10 prints as "10" with no trailing zeros.
        std::snprintf(expected, sizeof expected, "%.17g", static_cast<double>(p.value));
        EXPECT_EQ(paramText(text, keyOf(p.controlId)), p.text != nullptr ? p.text : expected);
    }

    // Encoding twice, and encoding what was decoded, give the same bytes.
    EXPECT_EQ(core.encode(snapshot), file);
    const ov25::Snapshot decoded = core.decode(file);
    EXPECT_EQ(decoded.values, snapshot.values);
    // Decoding and re-encoding gives identical bytes, because 17 significant digits bring each
    // float back exactly.
    EXPECT_EQ(core.encode(decoded), file);

    // From the template: one chunk, "Comp" at 48, the list right after it.
    const std::size_t textBytes = text.size();
    // Comp's length prefix at 48 equals the text's size.
    EXPECT_EQ(readLittle(file, 48, 4), textBytes);
    EXPECT_EQ(listOffset(file), 52 + textBytes);
    // The file ends with the 28-byte list: an 8-byte head and one 20-byte entry.
    EXPECT_EQ(file.size(), 52 + textBytes + 28);
    EXPECT_EQ(readLittle(file, listOffset(file) + 4, 4), 1u);
    // Bytes 8 to 40 hold the class id as 32 characters.
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 40), currentClass);
    EXPECT_NE(text.find("category=\"User\""), std::string::npos);
}

// A host may run with a locale whose decimal mark is a comma; preset files are
// read and written in the "C" locale all the same.
TEST_F(Codec, NumbersIgnoreTheProcessLocale)
{
    // `localedef` builds a German locale, whose decimal mark is a comma, into a temporary
    // directory. The test is skipped where that tool or locale data is missing.
    TempDir locales;
    const std::string command =
        "localedef -i de_DE -f ISO-8859-1 '" + (locales.path / "de_DE.ISO-8859-1").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "no German locale can be built here";
    // `LOCPATH` makes glibc look for locales in that directory first, so `setlocale` can find the
    // one just built.
    setenv("LOCPATH", locales.path.c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.ISO-8859-1") == nullptr)
        GTEST_SKIP() << "the German locale does not load";
    // The destructor restores the "C" locale and clears `LOCPATH` on every exit from here,
    // including failed `ASSERT`s, so later tests are not run under a comma locale.
    struct Restore
    {
        ~Restore()
        {
            std::setlocale(LC_ALL, "C");
            unsetenv("LOCPATH");
        }
    } restore;
    char comma[16];
    std::snprintf(comma, sizeof comma, "%.1f", 1.5);
    // Proves that the locale is in effect before the codec is tested under it.
    ASSERT_STREQ(comma, "1,5");

    ov25::Snapshot snapshot = defaultSnapshot(schema, "Komma");
    snapshot.values[keyOf(501)] = 0.1f;
    const Bytes file = core.encode(snapshot);
    // Still a dot, and the same 17 digits as in the C locale.
    EXPECT_EQ(paramText(compText(file), keyOf(501)), "0.10000000149011612");
    EXPECT_EQ(core.decode(file).values, snapshot.values);
    const std::string half = editXml(xml, [&](auto&, auto* p) { paramById(p, keyOf(32))->SetAttribute("val", "2.5"); });
    // "2.5" must read as 2.5, not stop at the dot as a comma-locale scan would.
    EXPECT_EQ(core.decode(fileWithXml(half)).values.at(keyOf(32)), 2.5f);
}

TEST_F(Codec, KeepsTheBaseFilesOtherChunksAndParams)
{
    // A Param id the schema does not use, with a value that is no number, must survive a save
    // unchanged.
    const std::string base = editXml(xml, [](auto& d, auto* p) {
        auto* e = d.NewElement("Param");
        e->SetAttribute("id", 424242);
        e->SetAttribute("val", "kept as is");
        p->InsertEndChild(e);
    });
    const Bytes info{'n', 'o', 't', 'e', 's'};
    const Bytes meta{0, 1, 2};
    // "Info" before "Comp" and "Meta" after it test that chunk order and foreign chunks are kept.
    ov25::Snapshot snapshot = core.decode(container({{"Info", info}, {"Comp", compData(base)}, {"Meta", meta}}));
    snapshot.name = "Renamed";
    const Bytes file = core.encode(snapshot);
    const std::size_t list = listOffset(file);
    // All three entries are written again, in their original order.
    ASSERT_EQ(readLittle(file, list + 4, 4), 3u);
    const char* ids[] = {"Info", "Comp", "Meta"};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(std::string(file.begin() + static_cast<long>(list + 8 + 20 * k),
                              file.begin() + static_cast<long>(list + 12 + 20 * k)),
                  ids[k]);
    // "Info", as the first chunk, now starts the data at 48.
    EXPECT_EQ(readLittle(file, list + 12, 8), 48u);
    EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 53), info);
    EXPECT_EQ(paramText(compText(file), 424242), "kept as is");
    EXPECT_EQ(paramText(compText(file), 0), "Renamed");
    // An existing comment explains this Param; it is written back as read.
    EXPECT_EQ(paramText(compText(file), 401764461), "2");  // the template's uninterpreted engine value
}

// Files that decode but whose encoded form would pass 16 MiB are refused by
// encode itself, before the text or the file is built in full: a 200 kB state
// of empty elements at the deepest nesting tinyxml2 reads prints some 18 MB
// (400 blanks of indent each; 16 MiB of them printed 1.6 GB in over a
// minute), and one 1 MiB chunk listed 20 times would be copied out 20 times.
TEST_F(Codec, RefusesToBuildFilesOverSixteenMebibytes)
{
    std::string nested;
    for (int depth = 0; depth < 97; ++depth)
        nested += "<b>";
    for (int k = 0; k < 45000; ++k)
        nested += "<a/>";
    for (int depth = 0; depth < 97; ++depth)
        nested += "</b>";
    std::string deep = xml;
    deep.insert(deep.rfind("</Preset>"), nested);
    // Decode accepts the deep state, since its input is within the size limit.
    const ov25::Snapshot indented = core.decode(fileWithXml(deep));
    EXPECT_EQ(errorOf([&] { core.encode(indented); }), "The preset file is too large.");

    // One 1 MiB padding chunk, which the entries below reference 20 times.
    Bytes repeated = container({{"Comp", compData(xml)}, {"Pad ", Bytes(1 << 20, 7)}});
    const std::size_t list = listOffset(repeated);
    // Entry 1's offset field: the start of the padding data.
    const std::uint64_t padOffset = readLittle(repeated, list + 8 + 20 + 4, 8);
    putLittleAt(repeated, list + 4, 21, 4);
    // The padding data lies before the list, so resizing only extends the table to 21 zeroed
    // entries; the loop fills entries 2 to 20.
    repeated.resize(list + 8 + 20 * 21);
    // Each new entry points at the same 1 MiB range, giving 20 MiB of padding to copy out on
    // encode.
    for (std::size_t k = 2; k < 21; ++k) {
        const std::size_t entry = list + 8 + 20 * k;
        std::copy_n("Pad ", 4, repeated.begin() + static_cast<long>(entry));
        putLittleAt(repeated, entry + 4, padOffset, 8);
        putLittleAt(repeated, entry + 12, 1 << 20, 8);
    }
    const ov25::Snapshot overlapping = core.decode(repeated);
    EXPECT_EQ(errorOf([&] { core.encode(overlapping); }), "The preset file is too large.");

    // An earlier-edition file is converted on reading, so it is refused there.
    std::string earlierDeep = withAttribute(xml, "pluginId", "4F727632");
    // The earlier-edition file carries the same deep nesting under its own class id.
    earlierDeep.insert(earlierDeep.rfind("</Preset>"), nested);
    EXPECT_EQ(decodeError(fileWithXml(earlierDeep, earlierClass)), "The preset file is too large.");
}

// A preset of the earlier edition: its class id and instrument code, only the
// controls it knew, and ENHANCED written although that edition had no such
// switch.
TEST_F(Codec, ConvertsEarlierEditionFiles)
{
    const int enhanced = keyOf(500);
    const int cutoff = keyOf(32);
    // Writes the earlier instrument code, drops every optional Param except ENHANCED, and sets
    // ENHANCED to 1, which that edition could not mean.
    const std::string earlier = editXml(xml, [&](auto&, auto* p) {
        p->SetAttribute("pluginId", "4F727632");
        p->SetAttribute("name", "Old Brass");
        p->SetAttribute("category", "Brass");
        for (const ov25::ParameterSpec& row : schema.rows)
            if (row.optional != 0 && row.panelIndex != 500)
                p->DeleteChild(paramById(p, row.paramId));
        paramById(p, enhanced)->SetAttribute("val", "1");
        paramById(p, cutoff)->SetAttribute("val", "3.25");
        paramById(p, 0)->SetAttribute("val", "Old Brass");
    });
    // Uses the earlier class id and adds a foreign "Xtra" chunk, which the converted state keeps.
    const Bytes file = container({{"Comp", compData(earlier)}, {"Xtra", {7, 7}}}, earlierClass);
    const ov25::Snapshot snapshot = core.decode(file);

    EXPECT_EQ(snapshot.name, "Old Brass");
    ASSERT_EQ(snapshot.values.size(), static_cast<std::size_t>(ov25::controlCount));
    // ENHANCED reads 0 despite the 1 in the file, while ordinary values such as cutoff pass
    // through.
    EXPECT_EQ(snapshot.values.at(enhanced), 0.0f);
    EXPECT_EQ(snapshot.values.at(cutoff), 3.25f);
    // Every dropped optional control takes its schema default.
    for (const ov25::ParameterSpec& row : schema.rows) {
        if (row.optional != 0 && row.panelIndex != 500) {
            EXPECT_EQ(snapshot.values.at(row.paramId), row.defaultValue) << row.name;
        }
    }

    // `snapshot.state` holds the converted file, with the current class id and instrument code,
    // category "User", and voice Params matching the ENHANCED-off rows ("768", "12").
    const std::string text = compText(snapshot.state);
    EXPECT_EQ(std::string(snapshot.state.begin() + 8, snapshot.state.begin() + 40), currentClass);
    EXPECT_NE(text.find("pluginId=\"4F563235\""), std::string::npos);
    EXPECT_NE(text.find("category=\"User\""), std::string::npos);
    EXPECT_EQ(paramText(text, 649154949), "768");
    EXPECT_EQ(paramText(text, 1127801025), "12");
    EXPECT_EQ(paramText(text, 1372826325), "12");
    EXPECT_EQ(paramText(text, 401764461), "2");
    // Two chunks remain: "Comp" and the kept "Xtra".
    EXPECT_EQ(readLittle(snapshot.state, listOffset(snapshot.state) + 4, 4), 2u);
    // The converted state is a current file that decodes to the same sound.
    EXPECT_EQ(core.decode(snapshot.state).values, snapshot.values);

    // The current instrument code is accepted under the earlier class id too.
    const Bytes current = fileWithXml(withAttribute(earlier, "pluginId", "4F563235"), earlierClass);
    EXPECT_EQ(core.decode(current).values.at(enhanced), 0.0f);
}

}  // namespace
