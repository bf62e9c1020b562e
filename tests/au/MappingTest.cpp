// The wrapper's view of the mirrored parameters: AU IDs, raw values, info
// records, value strings and the events the host receives.
#include "tests/au/AUTestSupport.h"

#include "au/ParameterContracts.h"
#include "platform/au/AUPlugIn.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::au::test {
namespace {

// Gives each test a fresh JuceAU built from the shell's component description. Every event the
// wrapper sends to the host is collected in order in events.
class Mapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureJuce();
        unit = std::make_unique<JuceAU>(shellComponentDescription());
        // Every host parameter event lands in events, which tests read after their calls.
        unit->setHostEventSink([this](const HostParameterEvent& event) { events.push_back(event); });
    }

    // Returns the hosted JUCE parameter mapped to an AU id.
    juce::AudioProcessorParameter& parameter(AudioUnitParameterID id)
    {
        auto* p = unit->getJuceParameterForAUParameterID(id);
        EXPECT_NE(p, nullptr);
        return *p;
    }

    float raw(AudioUnitParameterID id)
    {
        // Starts at NaN so that a read which writes nothing cannot pass for a real value.
        AudioUnitParameterValue value = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(unit->GetParameter(id, kAudioUnitScope_Global, 0, value), noErr);
        return value;
    }

    AudioUnitParameterInfo info(AudioUnitParameterID id)
    {
        AudioUnitParameterInfo record;
        EXPECT_EQ(unit->GetParameterInfo(kAudioUnitScope_Global, id, record), noErr);
        // The wrapper's name string is released here, so callers read only the record's name field
        // and its numbers, never cfNameString.
        releaseHostString(record.cfNameString);
        return record;
    }

    std::unique_ptr<JuceAU> unit;
    std::vector<HostParameterEvent> events;
};

TEST_F(Mapping, TheHostSeesExactlyTheContractIdsInAscendingOrder)
{
    // Built in table order, so the comparison checks both the set of ids and their ascending
    // order.
    std::vector<AudioUnitParameterID> expected;
    for (const auto& row : parameterContracts)
        expected.push_back(row.nativeId);
    EXPECT_EQ(unit->GetParameterList(kAudioUnitScope_Global), expected);
}

TEST_F(Mapping, RawWritesReachTheHostedParameterClampedAndReadBack)
{
    // Exact in single precision: every range here has a power-of-two-friendly
    // span, and the mapping is one fused multiply-add or one division.
    struct Case
    {
        AudioUnitParameterID id;
        float written;
        float normalized;
        float readBack;
    };
    // Normalized = (raw - minimum) / span, clamped to 0..1. Id 8 (0..10): 2.5 gives 0.25, and 12
    // clamps to 1.0, reading back 10. Id 32 (-6..10): 2 gives 8/16 = 0.5. Id 268 (-10..10): 0
    // gives 0.5. Id 117 (0..16): 4 gives 0.25.
    const Case cases[] = {
        {8, 2.5f, 0.25f, 2.5f},  {8, 12.0f, 1.0f, 10.0f},     {8, -1.0f, 0.0f, 0.0f},    {32, -6.0f, 0.0f, -6.0f},
        {32, 2.0f, 0.5f, 2.0f},  {32, 10.0f, 1.0f, 10.0f},    {117, 4.0f, 0.25f, 4.0f},  {117, 16.0f, 1.0f, 16.0f},
        {268, 0.0f, 0.5f, 0.0f}, {268, -10.0f, 0.0f, -10.0f}, {1222, 7.5f, 0.75f, 7.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " <- " << c.written);
        ASSERT_EQ(unit->SetParameter(c.id, kAudioUnitScope_Global, 0, c.written, 0), noErr);
        // Exact equality relies on the spans above giving results that single precision holds
        // exactly.
        EXPECT_EQ(parameter(c.id).getValue(), c.normalized);
        EXPECT_EQ(raw(c.id), c.readBack);
    }
}

TEST_F(Mapping, ANonFiniteRawValueIsRefusedAndTheParameterKeepsItsValue)
{
    // A known value of 3 is set first, so each refused write can be seen to leave it untouched.
    ASSERT_EQ(unit->SetParameter(8, kAudioUnitScope_Global, 0, 3.0f, 0), noErr);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(unit->SetParameter(8, kAudioUnitScope_Global, 0, bad, 0), kAudioUnitErr_InvalidParameter);
        EXPECT_EQ(raw(8), 3.0f);
    }
    // And the saved state still reopens.
    PlistValue state;
    // The state is saved and restored after the refused writes.
    ASSERT_EQ(unit->SaveState(state), noErr);
    EXPECT_EQ(unit->RestoreState(state), noErr);
}

TEST_F(Mapping, InfoRecordsCarryTheContractRangeDefaultAndUnit)
{
    const auto first = info(8);
    EXPECT_STREQ(first.name, "AGLOBALLFOPITCH");
    EXPECT_EQ(first.minValue, 0.0f);
    EXPECT_EQ(first.maxValue, 10.0f);
    EXPECT_EQ(first.defaultValue, 5.0f);  // hosted default 0.5 on 0..10
    EXPECT_EQ(first.unit, kAudioUnitParameterUnit_Generic);
    // Flags every mirrored parameter is expected to carry. Only these bits are required; other
    // bits may also be set.
    const std::uint32_t stockFlags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable
                                     | kAudioUnitParameterFlag_HasCFNameString
                                     | kAudioUnitParameterFlag_ValuesHaveStrings
                                     | kAudioUnitParameterFlag_IsHighResolution | kAudioUnitParameterFlag_CanRamp;
    EXPECT_EQ(first.flags & stockFlags, stockFlags);
    // The non-realtime flag must be clear.
    EXPECT_EQ(first.flags & kAudioUnitParameterFlag_NonRealTime, 0u);

    // The indexed row keeps its contract range whatever the hosted step count.
    const auto midi = info(117);
    EXPECT_EQ(midi.unit, kAudioUnitParameterUnit_Indexed);
    EXPECT_EQ(midi.minValue, 0.0f);
    EXPECT_EQ(midi.maxValue, 16.0f);
    EXPECT_EQ(midi.defaultValue, 0.0f);
    EXPECT_STREQ(midi.name, "MIDI to CV Channel");

    // The four pan depth ids report the upward -10..10 range, not the reversed range stored in the
    // control table.
    for (AudioUnitParameterID id : {268u, 316u, 335u, 342u}) {
        SCOPED_TRACE(id);
        const auto pan = info(id);
        EXPECT_EQ(pan.minValue, -10.0f);
        EXPECT_EQ(pan.maxValue, 10.0f);
    }

    AudioUnitParameterInfo none;
    // Id 9 maps to no hosted parameter, and only global scope is served, so id 8 is refused in
    // output scope.
    EXPECT_EQ(unit->GetParameterInfo(kAudioUnitScope_Global, 9, none), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit->GetParameterInfo(kAudioUnitScope_Output, 8, none), kAudioUnitErr_InvalidParameter);
}

TEST_F(Mapping, ValueStringsComeFromTheHostedParameterAndReadBack)
{
    // Raw 5 on id 8's 0..10 range.
    const AudioUnitParameterValue five = 5.0f;
    AudioUnitParameterStringFromValue toText;
    toText.inParamID = 8;
    toText.inValue = &five;
    ASSERT_EQ(unit->GetProperty(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &toText),
              noErr);
    ASSERT_NE(toText.outString.utf8, nullptr);
    const std::string text = toText.outString.utf8;
    // The text is copied into a std::string before the wrapper's string is released, so the
    // reverse lookup below uses the copy.
    releaseHostString(toText.outString);
    // The stand-in prints the raw value with four decimals.
    EXPECT_EQ(text, "5.0000");

    AudioUnitParameterValueFromString toValue;
    toValue.inParamID = 8;
    // The string from the first half is fed back in, so the round trip must return raw 5.
    toValue.inString = text.c_str();
    ASSERT_EQ(unit->GetProperty(kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &toValue),
              noErr);
    EXPECT_EQ(toValue.outValue, 5.0f);
}

TEST_F(Mapping, AValueStringForANonFiniteRawValueIsRefused)
{
    // Not a number would otherwise reach the instrument's text conversion as
    // its normalized value.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        AudioUnitParameterStringFromValue toText;
        toText.inParamID = 8;
        toText.inValue = &bad;
        EXPECT_EQ(unit->GetProperty(kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &toText),
                  kAudioUnitErr_InvalidParameter);
        // On refusal no string is handed out.
        EXPECT_EQ(toText.outString.utf8, nullptr);
        releaseHostString(toText.outString);
    }
}

TEST_F(Mapping, WritingTheHeldValueChangesNothing)
{
    // Counts value-change callbacks on the hosted parameter; gesture callbacks are ignored.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool) override {}
    } counter;
    auto& p = parameter(8);
    p.addListener(&counter);
    // Id 8 starts at its default, raw 5 (normalized 0.5), so this write equals the held value and
    // must fire no callback.
    ASSERT_EQ(unit->SetParameter(8, kAudioUnitScope_Global, 0, 5.0f, 0), noErr);  // already 0.5
    EXPECT_EQ(counter.changes, 0);
    ASSERT_EQ(unit->SetParameter(8, kAudioUnitScope_Global, 0, 6.0f, 0), noErr);
    // Raw 6 differs from the held value, so exactly one change is reported.
    EXPECT_EQ(counter.changes, 1);
    p.removeListener(&counter);
    // The host's own writes are not echoed back to it.
    EXPECT_TRUE(events.empty());
}

TEST_F(Mapping, AnEditInsideTheInstrumentReachesTheHostUnderTheContractId)
{
    const StandIn standIn;
    // Edits the instrument's parameter 55 to normalized 0.5. The host must see it under contract
    // id 117, with raw 0.5 × 16 = 8.
    ASSERT_TRUE(standIn.edit(55, 0.5));
    // A single edit arrives as a gesture begin, a value change and a gesture end, in that order.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, HostParameterEvent::Kind::GestureBegin);
    EXPECT_EQ(events[1].kind, HostParameterEvent::Kind::ValueChange);
    EXPECT_EQ(events[2].kind, HostParameterEvent::Kind::GestureEnd);
    for (const auto& event : events)
        EXPECT_EQ(event.parameterID, 117u);
    EXPECT_EQ(events[1].value, 8.0f);
    EXPECT_EQ(raw(117), 8.0f);
}

TEST_F(Mapping, IdsWithoutAParameterGoToTheElementStorage)
{
    AudioUnitParameterValue value = 0;
    // Id 9 has no hosted parameter, so the read fails until a write stores 0.75, which a later
    // read then returns.
    EXPECT_EQ(unit->GetParameter(9, kAudioUnitScope_Global, 0, value), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit->SetParameter(9, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    EXPECT_EQ(unit->GetParameter(9, kAudioUnitScope_Global, 0, value), noErr);
    EXPECT_EQ(value, 0.75f);
}

}  // namespace
}  // namespace vesk::au::test
