// Rendering through the wrapper: audio and MIDI pass straight to the instrument.
#include "tests/au/AUTestSupport.h"

#include "platform/au/AUPlugIn.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::au::test {
namespace {

TEST(Render, TheInstrumentRendersEachSliceOnceIntoBothOutputs)
{
    ensureJuce();
    JuceAU unit(shellComponentDescription());
    std::vector<float> left(256, 9.0f), right(256, 9.0f);
    float* outputs[] = {left.data(), right.data()};
    juce::MidiBuffer midi;
    EXPECT_EQ(unit.Render(256, outputs, midi), kAudioUnitErr_Uninitialized);

    ASSERT_EQ(unit.Initialize(48000.0, 256), noErr);
    const StandIn standIn;
    const auto calls = standIn.processCalls();
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    ASSERT_EQ(unit.Render(256, outputs, midi), noErr);
    EXPECT_EQ(standIn.processCalls() - calls, 1);
    // The stand-in plays a 220 Hz sine of amplitude 0.05 on both channels.
    float peak = 0.0f;
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::isfinite(left[static_cast<std::size_t>(i)]));
        EXPECT_EQ(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
        peak = std::max(peak, std::abs(left[static_cast<std::size_t>(i)]));
    }
    EXPECT_GT(peak, 0.04f);
    EXPECT_LE(peak, 0.05f);

    EXPECT_EQ(unit.Render(257, outputs, midi), kAudioUnitErr_TooManyFramesToProcess);
    unit.Cleanup();
    EXPECT_EQ(unit.Render(256, outputs, midi), kAudioUnitErr_Uninitialized);
}

TEST(Render, AnInstrumentWithMoreOutputChannelsThanTheShellRendersIntoItsOwnWidth)
{
    // The instrument's auxiliary stereo output makes four channels; the host's
    // slice has two. The instrument must never be handed channels the slice
    // does not have.
    ensureJuce();
    JuceAU unit(shellComponentDescription(), createProcessorFor(instrumentVariant("aux")));
    ASSERT_EQ(unit.Initialize(48000.0, 256), noErr);
    std::vector<float> left(256, 9.0f), right(256, 9.0f);
    float* outputs[] = {left.data(), right.data()};
    juce::MidiBuffer midi;
    for (int slice = 0; slice < 3; ++slice) {
        ASSERT_EQ(unit.Render(256, outputs, midi), noErr);
        float peak = 0.0f;
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
            peak = std::max(peak, std::abs(left[static_cast<std::size_t>(i)]));
        }
        // The stand-in's 220 Hz sine of amplitude 0.05 on the main output (a
        // slice of 256 frames holds more than one period).
        EXPECT_GT(peak, 0.04f);
        EXPECT_LE(peak, 0.05f);
    }
}

TEST(Render, ASampleRateOrSliceSizeTheProcessorCannotTakeFailsInitialization)
{
    // 2^31 frames wrap to a negative block size; the render buffer would then
    // hold fewer frames than every slice Render accepts.
    ensureJuce();
    JuceAU unit(shellComponentDescription());
    const std::uint32_t tooManyFrames = 0x80000000u;
    EXPECT_EQ(unit.Initialize(48000.0, tooManyFrames), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(unit.Initialize(std::numeric_limits<double>::infinity(), 256), kAudioUnitErr_FailedInitialization);
    EXPECT_EQ(unit.Initialize(std::numeric_limits<double>::quiet_NaN(), 256), kAudioUnitErr_FailedInitialization);
    EXPECT_FALSE(unit.isInitialized());
    EXPECT_EQ(unit.Initialize(48000.0, 0x7fffffffu / 4096u), noErr);
    EXPECT_TRUE(unit.isInitialized());
}

}  // namespace
}  // namespace vesk::au::test
