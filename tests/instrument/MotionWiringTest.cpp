// What the Motion module makes reaches the voice: its X/Y blend weighs the
// four oscillators and its output trim the voice's level.

#include "tests/instrument/InstrumentFixture.h"

#include <gtest/gtest.h>

namespace {
using namespace instrument_test;

constexpr int kMotionEnable = 516, kBlendX = 525, kBlendY = 526, kBlendSmoothing = 527, kBlendDepth = 528;
constexpr int kMotionTrim = 543;

// Oscillator 1 alone, MOTION ENABLE on, the blend at rest in the centre.
ov25::instrument::InstrumentSound oneOscillator()
{
    ov25::instrument::InstrumentSound sound = factorySound(0);
    for (int level : {372, 366, 337})  // OSC 2, OSC 3, OSC 4
        sound.set(level, 0.0f);
    sound.set(kMotionEnable, 1.0f);
    sound.set(kBlendSmoothing, 0.0f);        // 10 ms
    for (int amount : {546, 549, 552, 555})  // the four route amounts: no modulation
        sound.set(amount, 0.0f);
    return sound;
}

// Peak of a held note over its last 0.1 s, 0.4 s in.
float heldPeak(const ov25::instrument::InstrumentSound& sound)
{
    ov25::instrument::InstrumentOptions options;
    options.voices = 6;
    ov25::instrument::InstrumentPatch patch(bundle(), sound, {}, options);
    Stereo out;
    play(patch, {{0, 0x90, 57, 100}}, 19200, out);
    EXPECT_TRUE(out.finite());
    return out.peak(14400);
}

TEST(MotionWiring, BlendWeighsTheOscillatorsAndTrimScalesTheVoice)
{
    const ov25::instrument::InstrumentSound centre = oneOscillator();
    const float reference = heldPeak(centre);
    ASSERT_GT(reference, 1e-2f);

    // Full depth at corner X 1, Y 0: oscillator 2 gets weight 2, oscillator 1
    // none. The smoothed position comes within e^-30 of the corner, so what is
    // left of oscillator 1 is far below -100 dB.
    ov25::instrument::InstrumentSound corner = centre;
    corner.set(kBlendDepth, 100.0f);
    corner.set(kBlendX, 100.0f);
    corner.set(kBlendY, 0.0f);
    EXPECT_LT(heldPeak(corner), 1e-5f);

    // -12 dB of output trim: a quarter of the level (0.2512), within what the
    // output stage's gentle warmth saturation bends at these levels.
    ov25::instrument::InstrumentSound trimmed = centre;
    trimmed.set(kMotionTrim, -12.0f);
    const float ratio = heldPeak(trimmed) / reference;
    EXPECT_GT(ratio, 0.2f);
    EXPECT_LT(ratio, 0.32f);
}

}  // namespace
