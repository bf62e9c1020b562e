// Saving and restoring AU states: the shell's own state, whole preset files and
// the older AU build's "SEPRESET" text, with the checks each route makes.
#include "tests/au/AUTestSupport.h"

#include "au/NativeInterfaces.h"
#include "au/ParameterContracts.h"
#include "platform/au/AUPlugIn.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace vesk::au::test {
namespace {

// Largest size in bytes, 2^24 or 16 MiB, that the boundary test lets a preset file reach. A native
// state blob one byte longer than this is refused.
constexpr std::size_t limit = 16777216;
// Class id that presetFile writes into the header by default. Files carrying it in either letter
// case are accepted; the earlier edition's id is not.
constexpr const char* classId = "3D783824381B59209ABFB73B78C247A0";

// Preset state XML with the given Param values (legacy id -> "val" text).
std::string presetXml(const std::map<std::int32_t, std::string>& values, const char* pluginId = "4F563235")
{
    // Values are pasted into the attribute text without escaping, so callers pass plain numbers
    // only. The pluginId default is the id the shell accepts; tests override it to try another
    // instrument or lower case.
    std::string xml = std::string("<Preset pluginId=\"") + pluginId + "\" name=\"Test\" category=\"User\">\n";
    for (const auto& [id, val] : values)
        xml += "  <Param id=\"" + std::to_string(id) + "\" val=\"" + val + "\"/>\n";
    return xml + "</Preset>\n";
}

// Prefixes the text with its byte count as a 32-bit integer, which JUCE writes little-endian. This
// is the form of a sound-state chunk. An empty string yields only the four count bytes, the case
// the preset-file test refuses.
juce::MemoryBlock lengthPrefixed(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    return out.getMemoryBlock();
}

// Writes a record count, then for each of the first records rows its native id and float value, 8
// bytes a record. values must hold at least records entries. With 1006 rows the block is 4 + 1006
// × 8 = 8052 bytes.
juce::MemoryBlock snapshotBlock(const std::vector<float>& values, std::size_t records = parameterContractCount)
{
    juce::MemoryOutputStream out(256);
    out.writeInt(static_cast<int>(records));
    for (std::size_t i = 0; i < records; ++i) {
        out.writeInt(static_cast<int>(parameterContracts[i].nativeId));
        out.writeFloat(values[i]);
    }
    return out.getMemoryBlock();
}

// The shell's native state around a Preset text; the snapshot child is added
// when values is given (its "values" text replaced by valuesText when given).
std::vector<std::uint8_t> nativeState(const std::string& preset, const std::vector<float>* values = nullptr,
                                      int version = 1, std::optional<juce::String> valuesText = std::nullopt)
{
    // Both children carry the same base64 text, so the component and controller parts always
    // describe the same preset.
    juce::XmlElement state("VST3PluginState");
    const auto component = lengthPrefixed(preset).toBase64Encoding();
    state.createNewChildElement("IComponent")->addTextElement(component);
    state.createNewChildElement("IEditController")->addTextElement(component);
    // Giving only valuesText inserts arbitrary snapshot text without a matching float vector. This
    // is how the malformed-count and bad-character cases are built.
    if (values != nullptr || valuesText) {
        auto* snapshot = state.createNewChildElement("VeskNativeAUParameters");
        snapshot->setAttribute("version", version);
        // JUCE's base64 form begins with the byte count and a dot. A 1006-row snapshot therefore
        // starts "8052." and the encoded bytes follow.
        snapshot->setAttribute("values", valuesText ? *valuesText : snapshotBlock(*values).toBase64Encoding());
    }
    juce::MemoryBlock blob;
    // copyXmlToBinary wraps the XML in JUCE's binary form, which is what the restore reads back
    // from the jucePluginState data.
    juce::AudioProcessor::copyXmlToBinary(state, blob);
    const auto* bytes = static_cast<const std::uint8_t*>(blob.getData());
    return {bytes, bytes + blob.getSize()};
}

// One list entry: a four-character chunk id, then the chunk's byte offset from the file start and
// its size, both written as 64-bit values.
struct Entry
{
    std::string id;
    std::int64_t offset;
    std::int64_t size;
};

// A preset file: the header, then the given chunk bytes from offset 48, then
// the list with the given entries.
std::vector<std::uint8_t> presetFile(const std::vector<std::uint8_t>& chunks, const std::vector<Entry>& entries,
                                     const char* fileClassId = classId)
{
    // Header layout: magic at 0, a 32-bit version at 4, 32 class-id characters at 8. At 40 goes
    // the 64-bit list offset, filled in once the chunks' total length is known.
    std::vector<std::uint8_t> file(48);
    std::memcpy(file.data(), "VST3", 4);
    const std::int32_t version = 1;
    std::memcpy(file.data() + 4, &version, 4);
    // Copies exactly 32 bytes and stores no terminator, so fileClassId needs at least 32
    // characters.
    std::memcpy(file.data() + 8, fileClassId, 32);
    file.insert(file.end(), chunks.begin(), chunks.end());
    // The list follows the chunks directly, so with one chunk it sits at 48 plus that chunk's
    // size.
    const std::int64_t list = static_cast<std::int64_t>(file.size());
    std::memcpy(file.data() + 40, &list, 8);
    auto append = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        file.insert(file.end(), b, b + n);
    };
    // After the "List" tag and the 32-bit entry count, each entry takes 20 bytes. All integers are
    // copied in host byte order.
    append("List", 4);
    const std::int32_t count = static_cast<std::int32_t>(entries.size());
    append(&count, 4);
    for (const auto& entry : entries) {
        append(entry.id.data(), 4);
        append(&entry.offset, 8);
        append(&entry.size, 8);
    }
    return file;
}

// The same count-prefixed text as a byte vector, ready for presetFile to place at offset 48.
std::vector<std::uint8_t> compChunk(const std::string& text)
{
    const auto block = lengthPrefixed(text);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

class State : public ::testing::Test
{
protected:
    // Each test gets a fresh shell unit that is not yet initialized. Tests that need a prepared
    // unit call Initialize themselves.
    void SetUp() override
    {
        ensureJuce();
        unit = std::make_unique<JuceAU>(shellComponentDescription());
    }

    // Builds the class-info dictionary a host hands back: version 0, the shell's type, subtype and
    // manufacturer, and the name "Restored". Entries in extra are written last and replace these
    // defaults. That is how the routing cases supply a wrong version or subtype.
    PlistValue classInfo(PlistDictionary extra) const
    {
        const auto description = shellComponentDescription();
        PlistDictionary entries;
        entries["version"] = PlistValue::integer(0);
        entries["type"] = PlistValue::integer(description.componentType);
        entries["subtype"] = PlistValue::integer(description.componentSubType);
        entries["manufacturer"] = PlistValue::integer(description.componentManufacturer);
        entries["name"] = PlistValue::string("Restored");
        for (auto& [key, value] : extra)
            entries[key] = value;
        return PlistValue::dictionary(std::move(entries));
    }

    PlistValue withNative(const std::vector<std::uint8_t>& blob, PlistDictionary extra = {}) const
    {
        // The native state goes under jucePluginState as data. extra may add keys such as SEPRESET
        // or version beside it.
        extra["jucePluginState"] = PlistValue::data(blob);
        return classInfo(std::move(extra));
    }

    OSStatus restore(const PlistValue& state) { return unit->RestoreState(state); }

    // Assumes the shell's processor implements NativeStateCompatibility. Tests use it to call the
    // legacy and native restore routes directly, without a class-info dictionary.
    NativeStateCompatibility& compatibility() { return *dynamic_cast<NativeStateCompatibility*>(unit->processor()); }

    // Returns the normalized 0..1 value of the processor parameter at the given index. The tests
    // take index i to be parameterContracts[i].
    float value(std::size_t row) const { return unit->processor()->getParameters()[static_cast<int>(row)]->getValue(); }

    std::vector<float> values() const
    {
        std::vector<float> all;
        for (std::size_t i = 0; i < parameterContractCount; ++i)
            all.push_back(value(i));
        return all;
    }

    // The fractional step keeps neighbouring rows apart, and fmod keeps every value in [0, 1).
    // With offset 0.1234567, row 0 gets 0.1234567 and row 1 about 0.7414906.
    void setAll(float offset)
    {
        auto& parameters = unit->processor()->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i]->setValue(std::fmod(offset + 0.6180339f * static_cast<float>(i), 1.0f));
    }

    // Replaced in every SetUp, so no parameter or restored state carries over between tests.
    std::unique_ptr<JuceAU> unit;
};

TEST_F(State, SavedStateRestoresEvery1006ValueBitForBit)
{
    ASSERT_EQ(unit->Initialize(48000.0, 256), noErr);
    // Gives every row a distinct value, so a row restored into the wrong place would be noticed.
    setAll(0.1234567f);
    const auto saved = values();
    PlistValue state;
    ASSERT_EQ(unit->SaveState(state), noErr);

    // The class-info dictionary survives its property-list form unchanged.
    const auto reread = readPropertyListXml(writePropertyListXml(state));
    // Writing the dictionary as property-list XML and reading it back must give an equal value.
    // The restores below then see what a host would have stored.
    ASSERT_TRUE(reread.has_value());
    ASSERT_TRUE(*reread == state);

    // Restores into a fresh unit both after and before Initialize. This covers both the restore
    // that commits at once and the one that waits for preparation.
    for (bool prepared : {true, false}) {
        SCOPED_TRACE(prepared);
        JuceAU other(shellComponentDescription());
        if (prepared) {
            ASSERT_EQ(other.Initialize(48000.0, 256), noErr);
        }
        ASSERT_EQ(other.RestoreState(*reread), noErr);
        for (std::size_t i = 0; i < parameterContractCount; ++i) {
            SCOPED_TRACE(parameterContracts[i].nativeId);
            const float restored = other.processor()->getParameters()[static_cast<int>(i)]->getValue();
            // Comparing bit patterns rather than float equality catches any rounding through text,
            // and would also tell -0 from 0.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(restored), std::bit_cast<std::uint32_t>(saved[i]));
        }
        // The name restored from a SaveState dictionary is expected to be Untitled, not the
        // Restored that classInfo dictionaries carry.
        EXPECT_EQ(other.presetName(), "Untitled");
    }
}

TEST_F(State, ValuesTheInstrumentReportsOutOfRangeStillSaveAStateThatReopens)
{
    // The instrument's own edits reach the mirrored values unchecked; the saved
    // snapshot must still pass the restore's range check.
    const StandIn standIn;
    // Row 0 goes above 1, row 1 below 0 and row 2 to NaN. The edits go through StandIn, not the
    // shell's parameter objects.
    ASSERT_TRUE(standIn.edit(0, 1.5));
    ASSERT_TRUE(standIn.edit(1, -0.25));
    ASSERT_TRUE(standIn.edit(2, std::numeric_limits<double>::quiet_NaN()));
    PlistValue saved;
    ASSERT_EQ(unit->SaveState(saved), noErr);
    // The restore passes only if SaveState wrote values its range check accepts. Rows 0 and 1 come
    // back clamped to 1 and 0; row 2's value is not checked.
    EXPECT_EQ(restore(saved), noErr);
    EXPECT_EQ(value(0), 1.0f);
    EXPECT_EQ(value(1), 0.0f);
}

TEST_F(State, TheSavedStateCarriesTheInstrumentsStateAndTheSnapshot)
{
    PlistValue state;
    ASSERT_EQ(unit->SaveState(state), noErr);
    const auto* blob = state.find("jucePluginState");
    ASSERT_NE(blob, nullptr);
    ASSERT_TRUE(blob->isData());
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary(blob->asData().data(), static_cast<int>(blob->asData().size()));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("VST3PluginState"));
    EXPECT_NE(xml->getChildByName("IComponent"), nullptr);
    const auto* snapshot = xml->getChildByName("VeskNativeAUParameters");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->getIntAttribute("version"), 1);
    const auto text = snapshot->getStringAttribute("values");
    // 8052 bytes is 4 count bytes plus 1006 records of 8. Base64 carries 6 bits a character, so
    // 8052 × 8 / 6 = 10736 characters follow the five-character prefix.
    EXPECT_TRUE(text.startsWith("8052."));
    EXPECT_EQ(text.length(), 5 + 10736);
    // The dictionary is written as version 0, though the routing cases show a read-back version of
    // 1 is accepted too.
    EXPECT_EQ(state.find("version")->asInteger(), 0);
}

TEST_F(State, RoutingOfTheClassInfoDictionary)
{
    // Row 0 runs 0..10, so the text 3 normalizes to 0.3 and 7 to 0.7. The legacy and native texts
    // use different numbers so the result shows which one was applied.
    const auto& row0 = parameterContracts[0];  // 0..10
    const std::string legacy = presetXml({{row0.legacyId, "3"}});
    const auto native = nativeState(presetXml({{row0.legacyId, "7"}}));
    struct Case
    {
        const char* what;
        PlistValue state;
        OSStatus status;
        float row0Value;  // NaN: unchanged
    };
    const float unchanged = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"legacy beside a native state restores only the legacy text",
         withNative(native, {{"SEPRESET", PlistValue::string(legacy)}}), noErr, 0.3f},
        {"a legacy value that is not text fails even beside a valid native state",
         withNative(native, {{"SEPRESET", PlistValue::data({1, 2, 3})}}), kAudioUnitErr_InvalidPropertyValue,
         unchanged},
        {"neither key", classInfo({}), kAudioUnitErr_InvalidPropertyValue, unchanged},
        {"native state", withNative(native), noErr, 0.7f},
        {"a native state that is not data", classInfo({{"jucePluginState", PlistValue::string("x")}}),
         kAudioUnitErr_InvalidPropertyValue, unchanged},
        {"version 1 reads as 0", withNative(native, {{"version", PlistValue::integer(1)}}), noErr, 0.7f},
        {"version 2", withNative(native, {{"version", PlistValue::integer(2)}}), kAudioUnitErr_InvalidPropertyValue,
         unchanged},
        {"a part key", withNative(native, {{"part", PlistValue::integer(0)}}), kAudioUnitErr_InvalidPropertyValue,
         unchanged},
        {"another subtype", withNative(native, {{"subtype", PlistValue::integer(1)}}),
         kAudioUnitErr_InvalidPropertyValue, unchanged},
        {"legacy text of another instrument", classInfo({{"SEPRESET", PlistValue::string(presetXml({}, "4F727632"))}}),
         kAudioUnitErr_InvalidPropertyValue, unchanged},
        {"legacy text with the plug-in id in lower case",
         classInfo({{"SEPRESET", PlistValue::string(presetXml({{row0.legacyId, "3"}}, "4f563235"))}}), noErr, 0.3f},
        {"legacy text that is not XML", classInfo({{"SEPRESET", PlistValue::string("<Preset")}}),
         kAudioUnitErr_InvalidPropertyValue, unchanged},
        {"empty legacy text", classInfo({{"SEPRESET", PlistValue::string("")}}), kAudioUnitErr_InvalidPropertyValue,
         unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from 0.5, so an unchanged value proves a refused state touched nothing.
        unit->processor()->getParameters()[0]->setValue(0.5f);
        EXPECT_EQ(restore(c.state), c.status);
        // NaN in row0Value marks a refused case, which must leave the 0.5 in place.
        EXPECT_EQ(value(0), std::isnan(c.row0Value) ? 0.5f : c.row0Value);
    }
    // The name comes from the last accepted case, the lower-case plug-in id, whose dictionary
    // classInfo names Restored.
    EXPECT_EQ(unit->presetName(), "Restored");
}

TEST_F(State, AnOlderSessionsPropertyListRestoresThroughTheLegacyText)
{
    // As a host hands back the older AU build's state: version 1, per-element
    // data, and the preset state XML as text.
    const auto description = shellComponentDescription();
    // The preset XML is entity-escaped inside the string element. The dictionary holds version 1,
    // a data key and no jucePluginState, so only the SEPRESET text can supply values.
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>SEPRESET</key>\n"
        "\t<string>&lt;?xml version=\"1.0\"?&gt;\n&lt;Preset pluginId=\"4F563235\" name=\"Old\"&gt;"
        "&lt;Param id=\"421557915\" val=\"2.5\"/&gt;&lt;Param id=\"494097852\" val=\"3\"/&gt;&lt;/Preset&gt;</string>\n"
        "\t<key>data</key>\n\t<data>AAAAAAAAAAA=</data>\n"
        "\t<key>manufacturer</key>\n\t<integer>"
        + std::to_string(description.componentManufacturer)
        + "</integer>\n"
          "\t<key>name</key>\n\t<string>Old session</string>\n"
          "\t<key>subtype</key>\n\t<integer>"
        + std::to_string(description.componentSubType)
        + "</integer>\n"
          "\t<key>type</key>\n\t<integer>"
        + std::to_string(description.componentType)
        + "</integer>\n"
          "\t<key>version</key>\n\t<integer>1</integer>\n"
          "</dict>\n</plist>\n";
    // Parsing must succeed before the restore is tried; a parse failure ends the test here.
    const auto state = readPropertyListXml(plist);
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(restore(*state), noErr);
    EXPECT_EQ(unit->presetName(), "Old session");
    AudioUnitParameterValue raw = 0;
    // Parameter 8 reports the raw 2.5 from the first Param, not a normalized fraction.
    ASSERT_EQ(unit->GetParameter(8, kAudioUnitScope_Global, 0, raw), noErr);
    EXPECT_EQ(raw, 2.5f);
    ASSERT_EQ(unit->GetParameter(117, kAudioUnitScope_Global, 0, raw), noErr);
    EXPECT_EQ(raw, 4.0f);  // MIDI channel 3 is position 4 of -1..15
    // The per-element data of the older build is never applied.
    EXPECT_EQ(unit->GetParameter(0, kAudioUnitScope_Global, 0, raw), kAudioUnitErr_InvalidParameter);

    // A property list whose value is not a dictionary is refused by the stock part.
    const auto notADictionary = readPropertyListXml("<plist version=\"1.0\"><string>x</string></plist>");
    ASSERT_TRUE(notADictionary.has_value());
    // Parsing succeeds, so the refusal comes from the restore finding a string where a dictionary
    // is required.
    EXPECT_EQ(restore(*notADictionary), kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(State, TheSnapshotIsTakenWhenItAgreesWithThePresetXml)
{
    // Row 0 runs 0..10. The channel row takes -1..15, seventeen positions normalized as position /
    // 16, so 15 (position 16) gives 1.0 and -1 gives 0.0.
    const auto& row0 = parameterContracts[0];  // 0..10
    const auto& midi = parameterContracts[55];
    struct Case
    {
        const char* val0;
        float snapshot0;
        float expected0;
        const char* midiVal;
        float midiSnapshot;
        float expectedMidi;
    };
    const Case cases[] = {
        {"3", 0.3f, 0.3f, "-1", 0.0f, 0.0f},
        // Does not match: the XML's value is taken instead.
        {"3", 0.35f, 0.3f, "15", 0.0f, 1.0f},
        // The channel row's snapshot 0.5 stands for position 8, raw value 7.
        {"10", 1.0f, 1.0f, "7", 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.val0);
        // Every row except 0 and 55 carries a snapshot value of 0 while the XML leaves it out.
        std::vector<float> snapshot(parameterContractCount, 0.0f);
        snapshot[0] = c.snapshot0;
        snapshot[55] = c.midiSnapshot;
        const auto blob = nativeState(presetXml({{row0.legacyId, c.val0}, {midi.legacyId, c.midiVal}}), &snapshot);
        ASSERT_EQ(restore(withNative(blob)), noErr);
        EXPECT_EQ(value(0), c.expected0);
        EXPECT_EQ(value(55), c.expectedMidi);
    }

    // Without the snapshot every value comes from the XML.
    ASSERT_EQ(restore(withNative(nativeState(presetXml({{row0.legacyId, "2.5"}, {midi.legacyId, "3"}})))), noErr);
    // Row 0 gives 2.5 / 10 = 0.25, and channel 3 is position 4, giving 4 / 16 = 0.25 for row 55.
    EXPECT_EQ(value(0), 0.25f);
    EXPECT_EQ(value(55), 0.25f);
}

TEST_F(State, AFaultySnapshotRefusesTheWholeState)
{
    const auto& row0 = parameterContracts[0];
    const std::string preset = presetXml({{row0.legacyId, "3"}});
    std::vector<float> good(parameterContractCount, 0.3f);
    auto withValue = [&](float v) {
        auto s = good;
        // Only row 17 is spoiled, and row 0 still holds an acceptable 0.3. A refusal therefore
        // shows the whole state is dropped, not just the bad row.
        s[17] = v;
        return s;
    };
    // 1.0000001f rounds to the next float above 1, the smallest value past the range.
    const auto large = withValue(1.0000001f);
    const auto nan = withValue(std::numeric_limits<float>::quiet_NaN());
    std::vector<float> shortList(parameterContractCount, 0.3f);
    const juce::String text = snapshotBlock(good).toBase64Encoding();
    // Prepends a zero to the byte count, giving "08052.", and drops the last character so the text
    // keeps its length.
    const juce::String leadingZero = "0" + text.dropLastCharacters(1);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> blob;
    };
    // The count case writes 1005 records against the 1006 rows. The "/" placed at position 20 lies
    // in the encoded bytes after the prefix and is not a character JUCE's base64 writer uses.
    const Case cases[] = {
        {"version 2", nativeState(preset, &good, 2)},
        {"1005 records", nativeState(preset, nullptr, 1, snapshotBlock(shortList, 1005).toBase64Encoding())},
        {"a value above 1", nativeState(preset, &large)},
        {"a value that is not a number", nativeState(preset, &nan)},
        {"a count written with a leading zero", nativeState(preset, nullptr, 1, leadingZero)},
        {"a character outside the alphabet", nativeState(preset, nullptr, 1, text.replaceSection(20, 1, "/"))},
    };
    // Set once before the loop: every case must fail and leave row 0 at 0.5. The good state at the
    // end then restores 0.3.
    unit->processor()->getParameters()[0]->setValue(0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(restore(withNative(c.blob)), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_EQ(value(0), 0.5f);
    }
    EXPECT_EQ(restore(withNative(nativeState(preset, &good))), noErr);
    EXPECT_EQ(value(0), 0.3f);
}

TEST_F(State, PresetFilesAreCheckedBeforeTheInstrumentSeesThem)
{
    const auto& row0 = parameterContracts[0];
    // The Comp text sets row 0 to 4, read back as 0.4 whenever a file is accepted.
    const auto comp = compChunk(presetXml({{row0.legacyId, "4"}}));
    const auto compSize = static_cast<std::int64_t>(comp.size());
    // The same class id with every letter lowered. The case expecting acceptance shows the
    // comparison ignores letter case.
    std::string lower = classId;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto twoComps = comp;
    twoComps.insert(twoComps.end(), comp.begin(), comp.end());
    const auto broken = compChunk("<Preset");
    const auto brokenSize = static_cast<std::int64_t>(broken.size());
    // Sixteen empty Info entries follow the one valid Comp entry, making seventeen, which the file
    // check refuses.
    std::vector<Entry> seventeen(17, Entry{"Info", 48, 0});
    seventeen[0] = {"Comp", 48, compSize};

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> file;
        bool accepted;
    };
    // Offsets count from the file start, so 48 is the first byte after the header and 47 overlaps
    // it. A chunk of size 4 holds only the zero count of an empty text.
    const Case cases[] = {
        {"the current class id", presetFile(comp, {{"Comp", 48, compSize}}), true},
        {"the class id in lower case", presetFile(comp, {{"Comp", 48, compSize}}, lower.c_str()), true},
        {"the earlier edition's class id",
         presetFile(comp, {{"Comp", 48, compSize}}, "A4A0A0B7E8E44F03BB4E323495CF6DE0"), false},
        {"17 list entries", presetFile(comp, seventeen), false},
        {"a sound state text of length 0", presetFile(compChunk(""), {{"Comp", 48, 4}}), false},
        {"two sound states, the first readable",
         presetFile(twoComps, {{"Comp", 48, compSize}, {"Comp", 48 + compSize, compSize}}), false},
        {"an unreadable sound state", presetFile(broken, {{"Comp", 48, brokenSize}}), false},
        {"a chunk before the header's end", presetFile(comp, {{"Comp", 47, compSize}}), false},
        {"a chunk size of -1", presetFile(comp, {{"Comp", 48, -1}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit->processor()->getParameters()[0]->setValue(0.5f);
        EXPECT_EQ(restore(withNative(c.file)), c.accepted ? noErr : kAudioUnitErr_InvalidPropertyValue);
        // Accepted files set row 0 to 0.4; refused ones leave the 0.5 set just before.
        EXPECT_EQ(value(0), c.accepted ? 0.4f : 0.5f);
    }
}

TEST_F(State, DeeplyNestedXmlIsRefusedOnEveryRouteWithoutHarm)
{
    // Two hundred thousand nested elements (600 kB, well inside the size limit)
    // would take JUCE's recursive XML parser far past any thread's stack.
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    for (int i = 0; i < 200000; ++i)
        nested += "</a>";
    const auto& row0 = parameterContracts[0];
    // The Param comes before the nesting, so a reader that stopped early could already have
    // applied row 0.
    const std::string deepPreset = "<Preset pluginId=\"4F563235\"><Param id=\"" + std::to_string(row0.legacyId)
                                   + "\" val=\"4\"/>" + nested + "</Preset>";
    const auto deepComp = compChunk(deepPreset);

    // An entity JUCE does not know is read up to the next ';', across tags, so
    // its elements could nest where another reader sees siblings; a document
    // type could define entities that expand into elements.
    std::string swallowed = "<Preset pluginId=\"4F563235\">";
    // The ";" after each closing tag ends the unknown entity begun inside the element.
    for (int i = 0; i < 200000; ++i)
        swallowed += "<a>&x</a>;";
    swallowed += "</Preset>";
    // A document type declaration is refused even with an otherwise empty Preset.
    const std::string doctype = "<!DOCTYPE Preset><Preset pluginId=\"4F563235\"/>";

    // Builds a blob of a 32-bit header word, the text length, then the nested text. It is handed
    // straight to restoreNativeAUState.
    juce::MemoryBlock outer;
    {
        // The stream is scoped so that outer holds exactly the written bytes before they are read
        // below.
        juce::MemoryOutputStream out(outer, false);
        out.writeInt(0x21324356);
        out.writeInt(static_cast<int>(nested.size()));
        out.write(nested.data(), nested.size());
    }
    const auto* outerBytes = static_cast<const std::uint8_t*>(outer.getData());

    unit->processor()->getParameters()[0]->setValue(0.5f);
    // Each hostile text is tried both on the legacy route and wrapped as a native state through
    // RestoreState.
    for (const std::string* text : std::array<const std::string*, 3>{&deepPreset, &swallowed, &doctype}) {
        EXPECT_FALSE(compatibility().restoreLegacyAUState(text->data(), text->size()));
        EXPECT_EQ(restore(withNative(nativeState(*text))), kAudioUnitErr_InvalidPropertyValue);
    }
    // The deep text placed in a preset file's Comp chunk is refused as well.
    EXPECT_EQ(restore(withNative(presetFile(deepComp, {{"Comp", 48, static_cast<std::int64_t>(deepComp.size())}}))),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_FALSE(compatibility().restoreNativeAUState(outerBytes, outer.getSize()));
    // None of the refusals above changed row 0.
    EXPECT_EQ(value(0), 0.5f);

    // Well-formed text with a comment, character references and the predefined
    // entities still restores.
    const std::string plain = "<?xml version=\"1.0\"?><!-- saved -->"
                              "<Preset pluginId=\"4F563235\" name=\"A &amp; B&#33;&#x3F;\"><Param id=\""
                              + std::to_string(row0.legacyId) + "\" val=\"4\"/></Preset>";
    // Returns true here, and row 0 takes the 4 from the Param.
    EXPECT_TRUE(compatibility().restoreLegacyAUState(plain.data(), plain.size()));
    EXPECT_EQ(value(0), 0.4f);
}

TEST_F(State, TheSixteenMebibyteBoundary)
{
    // The legacy text becomes a preset file 80 bytes longer, which may be at
    // most 16 MiB.
    const std::string head = "<Preset pluginId=\"4F563235\">";
    const std::string tail = "</Preset>";
    // Pads with spaces between head and tail to an exact byte size. size must be at least the two
    // tags' combined length.
    auto legacyText = [&](std::size_t size) {
        std::string text = head;
        text.append(size - head.size() - tail.size(), ' ');
        return text + tail;
    };
    // A preset file adds 48 header bytes, 4 count bytes, and 28 bytes for the list tag, entry
    // count and one 20-byte entry: 80 in all. So limit − 80 is the largest text accepted.
    const std::string largest = legacyText(limit - 80);
    EXPECT_TRUE(compatibility().restoreLegacyAUState(largest.data(), largest.size()));
    const std::string tooLarge = legacyText(limit - 79);
    EXPECT_FALSE(compatibility().restoreLegacyAUState(tooLarge.data(), tooLarge.size()));

    // One byte past the limit is refused, a 3-byte blob is refused, and a null pointer is refused
    // even with a nonzero size.
    std::vector<std::uint8_t> blob(limit + 1, ' ');
    EXPECT_FALSE(compatibility().restoreNativeAUState(blob.data(), blob.size()));
    EXPECT_FALSE(compatibility().restoreNativeAUState(blob.data(), 3));
    EXPECT_FALSE(compatibility().restoreNativeAUState(nullptr, 100));
}

TEST_F(State, TheCommitPassRendersTwiceOncePreparedAndOnlyOnce)
{
    const StandIn standIn;
    const auto& row0 = parameterContracts[0];
    const auto blob = nativeState(presetXml({{row0.legacyId, "6"}}));

    auto calls = standIn.processCalls();
    ASSERT_EQ(restore(withNative(blob)), noErr);
    EXPECT_EQ(standIn.processCalls() - calls, 0);  // not prepared: nothing rendered yet

    calls = standIn.processCalls();
    ASSERT_EQ(unit->Initialize(48000.0, 256), noErr);
    // Initializing a unit that holds a restored but uncommitted state makes two process calls,
    // after which row 0 reads 0.6.
    EXPECT_EQ(standIn.processCalls() - calls, 2);
    EXPECT_EQ(value(0), 0.6f);

    calls = standIn.processCalls();
    ASSERT_EQ(unit->Initialize(48000.0, 256), noErr);
    // A second Initialize finds nothing left to commit and renders nothing.
    EXPECT_EQ(standIn.processCalls() - calls, 0);

    calls = standIn.processCalls();
    ASSERT_EQ(restore(withNative(blob)), noErr);
    EXPECT_EQ(standIn.processCalls() - calls, 2);  // prepared: inside the restore

    // A refused state renders nothing.
    calls = standIn.processCalls();
    // Five arbitrary bytes fail as jucePluginState before anything is rendered.
    EXPECT_EQ(restore(withNative({1, 2, 3, 4, 5})), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(standIn.processCalls() - calls, 0);
}

TEST_F(State, RestoresOutsideTheWrapperReachTheHostButTheWrappersRestoreDoesNot)
{
    std::vector<HostParameterEvent> events;
    // Collects every event the wrapper sends toward the host.
    unit->setHostEventSink([&](const HostParameterEvent& e) { events.push_back(e); });
    const auto blob = nativeState(presetXml({{parameterContracts[0].legacyId, "6"}}));
    ASSERT_EQ(restore(withNative(blob)), noErr);
    // RestoreState itself sends no parameter events.
    EXPECT_TRUE(events.empty());
    // Restoring through the processor directly, bypassing RestoreState, must report the changes.
    unit->processor()->setStateInformation(blob.data(), static_cast<int>(blob.size()));
    // Every mirrored parameter reports its restored value (the instrument's own
    // restore may report some of them once more before that).
    std::map<AudioUnitParameterID, float> last;
    // Keeps only value changes and the last value per parameter id, so repeated reports do not
    // inflate the count.
    for (const auto& event : events)
        if (event.kind == HostParameterEvent::Kind::ValueChange)
            last[event.parameterID] = event.value;
    EXPECT_EQ(last.size(), parameterContractCount);
    // Parameter 8 ends at the raw 6 the preset gave row 0, unnormalized.
    EXPECT_EQ(last[8], 6.0f);
}

}  // namespace
}  // namespace vesk::au::test
