// The wrapper keeps its stock behaviour for parameters and processors without
// the shell's native interfaces (the shell itself has none, but a processor of
// that kind must still work).
#include "tests/au/AUTestSupport.h"

#include "platform/au/AUPlugIn.h"

namespace vesk::au::test {
namespace {

// PlainProcessor has three plain JUCE parameters and none of the shell's native interfaces. Its
// state is five fixed bytes, and any bytes handed back are kept in restored, so a test can see
// whether a restore reached the processor.
class PlainProcessor : public juce::AudioProcessor
{
public:
    PlainProcessor()
        : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        // level runs 0..1 and defaults to 0.25, so its stock default is 0.25 × 1 = 0.25.
        addParameter(level = new juce::AudioParameterFloat(juce::ParameterID("level", 1), "Level", 0.0f, 1.0f, 0.25f));
        // With three choices the stock scale gives mode the raw range 0..2: the index of the
        // chosen entry.
        addParameter(mode = new juce::AudioParameterChoice(juce::ParameterID("mode", 1), "Mode",
                                                           juce::StringArray{"A", "B", "C"}, 0));
        addParameter(enabled = new juce::AudioParameterBool(juce::ParameterID("enabled", 1), "Enabled", false));
    }
    const juce::String getName() const override { return "Plain"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    // Exactly the five bytes of "state" are appended, with no terminator; the restore test
    // compares restored with that text.
    void getStateInformation(juce::MemoryBlock& data) override { data.append("state", 5); }
    void setStateInformation(const void* data, int size) override
    {
        // The size is passed explicitly, so the incoming block needs no terminator and holds
        // nothing beyond what the wrapper hands over.
        restored = juce::String::fromUTF8(static_cast<const char*>(data), size);
    }

    juce::AudioParameterFloat* level;
    juce::AudioParameterChoice* mode;
    juce::AudioParameterBool* enabled;
    juce::String restored;
};

// For each parameter kind, the AU id is the masked hash of the JUCE id, and the stock info reports
// range, unit and default on the raw scale.
TEST(StockWrapper, ParametersWithoutMetadataKeepHashedIdsAndTheStockScale)
{
    ensureJuce();
    auto owned = std::make_unique<PlainProcessor>();
    auto* plain = owned.get();
    // The unit takes ownership of the processor; plain stays usable only while unit is alive.
    JuceAU unit(shellComponentDescription(), std::move(owned));

    struct Case
    {
        const char* id;
        juce::AudioProcessorParameter* parameter;
        float maximum;
        std::uint32_t unitKind;
    };
    // The raw maximum for each kind: 1 for a float on 0..1, 2 for a three-entry choice (indices
    // 0..2), and 1 for a bool.
    const Case cases[] = {
        {"level", plain->level, 1.0f, kAudioUnitParameterUnit_Generic},
        {"mode", plain->mode, 2.0f, kAudioUnitParameterUnit_Indexed},
        {"enabled", plain->enabled, 1.0f, kAudioUnitParameterUnit_Boolean},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The expected id is the JUCE string hash taken as 32 bits with the top bit cleared, so it
        // is never negative whatever the hash is.
        const auto id = static_cast<AudioUnitParameterID>(juce::String(c.id).hashCode()) & 0x7fffffffu;
        EXPECT_EQ(unit.generateAUParameterID(*c.parameter), id);
        // The lookup must map the id back to the very same parameter object.
        EXPECT_EQ(unit.getJuceParameterForAUParameterID(id), c.parameter);
        AudioUnitParameterInfo info;
        ASSERT_EQ(unit.GetParameterInfo(kAudioUnitScope_Global, id, info), noErr);
        // The info hands over a name string. Only the numbers are checked, so the name is released
        // at once.
        releaseHostString(info.cfNameString);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, c.maximum);
        EXPECT_EQ(info.unit, c.unitKind);
        // The default is the normalised default scaled to the raw range: level 0.25 × 1 = 0.25,
        // mode 0 × 2 = 0, enabled 0 × 1 = 0.
        EXPECT_EQ(info.defaultValue, c.parameter->getDefaultValue() * c.maximum);

        // Raw values are not clamped by the stock scale.
        EXPECT_EQ(unit.SetParameter(id, kAudioUnitScope_Global, 0, c.maximum, 0), noErr);
        // Setting the raw maximum must land on normalised 1.0; for mode, raw 2 / 2 = 1.
        EXPECT_EQ(c.parameter->getValue(), 1.0f);
        // The -1 start value makes a GetParameter that never writes raw fail the check below.
        AudioUnitParameterValue raw = -1;
        EXPECT_EQ(unit.GetParameter(id, kAudioUnitScope_Global, 0, raw), noErr);
        EXPECT_EQ(raw, c.maximum);
    }
}

// The saved dictionary carries a preset entry that only a processor with the compatibility
// interface could use. PlainProcessor must still be restored from the stock JUCE state.
TEST(StockWrapper, AProcessorWithoutTheCompatibilityInterfaceGetsTheStockRestore)
{
    ensureJuce();
    auto owned = std::make_unique<PlainProcessor>();
    auto* plain = owned.get();
    JuceAU unit(shellComponentDescription(), std::move(owned));
    PlistValue state;
    ASSERT_EQ(unit.SaveState(state), noErr);
    // The stock save stores the processor's bytes under jucePluginState.
    ASSERT_NE(state.find("jucePluginState"), nullptr);
    auto entries = state.asDictionary();
    // The added preset entry sits beside the stock one. A processor without the compatibility
    // interface must ignore it.
    entries["SEPRESET"] = PlistValue::string("<Preset pluginId=\"4F563235\"/>");
    EXPECT_EQ(unit.RestoreState(PlistValue::dictionary(entries)), noErr);
    // The restore reached setStateInformation with the same five bytes getStateInformation wrote.
    EXPECT_EQ(plain->restored, "state");
}

}  // namespace
}  // namespace vesk::au::test
