// The game's synthesiser against a slow reference of its formulas: one voice
// through the chorus, echo and room, the echo's tail and fade, voice stealing
// and the effect queue.

#include "game/ArcadeSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using vesk::arcade::ArcadeSynth;
using vesk::arcade::effectTable;
using vesk::arcade::vectorBreakThemes;

namespace {

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

struct Frame
{
    float left, right;
    float dryLeft;  // after the chorus and saturation
    float wetLeft;  // echo and room before the tail's fade
};

// One effect started on the first frame, computed the plain way: every delay
// line keeps its whole history, indexed by frame number.
class Reference
{
public:
    // The theme is looked up by set index, and the pitch ratio is exp2(semitones / 12); for
    // example, a scale entry of 12 gives a ratio of 2, one octave up.
    Reference(int set, int kind) : theme(vectorBreakThemes[static_cast<std::size_t>(set)]), set(set), kind(kind)
    {
        pitchRatio = std::exp2(theme.scale[1] / 12.0);  // the first effect: counter 0
    }

    // The effect sounded on this frame.
    bool sounding = false;

    // Advances one frame in this order: voice, chorus, saturation, echo, room, final clip. All
    // delay taps read before any of this frame's pushes, so each tap sees only earlier frames.
    Frame next()
    {
        const auto& effect = effectTable[static_cast<std::size_t>(kind)];
        ++frame;
        double voiceOut = 0.0;
        // p is the voice's age as a fraction of the effect's duration. Once p reaches 1, age stops
        // advancing, so the voice stays silent from then on.
        const double p = age / effect.durationSeconds;
        sounding = p < 1.0;
        if (sounding) {
            double law = 1.0;
            switch (effect.pitchLaw) {
            // A blip starts 9% sharp and settles fast. A rise climbs 1.5 octaves, reaching 2^1.5 ≈
            // 2.83 at p = 1. A fall ends at 0.35 of its pitch. Steps holds four levels, one per
            // quarter.
            case vesk::arcade::PitchLaw::blip: law = 1.0 + 0.09 * std::exp(-85.0 * age); break;
            case vesk::arcade::PitchLaw::rise: law = std::pow(2.0, 1.5 * p); break;
            case vesk::arcade::PitchLaw::fall: law = 1.0 - 0.65 * p; break;
            case vesk::arcade::PitchLaw::steps: law = (p < 0.25 ? 1.0 : p < 0.5 ? 1.2 : p < 0.75 ? 1.5 : 2.0); break;
            }
            // The frequency is capped at 0.12 of the rate, which is 5760 Hz at 48 kHz.
            const double f = std::min(effect.frequencyFactor * pitchRatio * theme.root * law, 0.12 * rate);
            phase = std::fmod(phase + f / rate, 1.0);
            overtone = std::fmod(overtone + 2.006 * f / rate, 1.0);
            // The brightness, plus 0.4, scales harmonics 2 to 4, which die away at 11, 22 and 33
            // per second. The overtone oscillator runs at 2.006 times f.
            const double b = theme.brightness + 0.4;
            double s = 0.58 * std::sin(twoPi * phase);
            s += b * 0.18 * std::sin(2 * twoPi * phase) * std::exp(-11 * age);
            s += b * 0.08 * std::sin(3 * twoPi * phase) * std::exp(-22 * age);
            s += b * 0.035 * std::sin(4 * twoPi * phase) * std::exp(-33 * age);
            s += std::sin(twoPi * overtone) * effect.overtoneLevel * std::exp(-effect.overtoneDecayPerSecond * age);
            // The envelope rises linearly over 3.5 ms (168 frames at 48 kHz), then falls as (1 -
            // p)^2.4, reaching zero at the end of the duration.
            voiceOut = std::min(age / 0.0035, 1.0) * std::pow(1 - p, 2.4) * s * 0.2;
            age += 1.0 / rate;
        }
        // The first voice sits in the middle: both sides get half.
        const float dry = static_cast<float>(voiceOut * 0.5);

        // Using frame - 1 gives the first frame an LFO phase of 0. The LFO rate depends on the
        // set: set 4 runs at 0.13 + 0.1 = 0.23 Hz.
        const float lfo = static_cast<float>(std::sin(twoPi * (0.13 + 0.025 * set) * double(frame - 1) / rate));
        const float r = static_cast<float>(rate);
        // tanh(drive * x) / drive keeps the gain for small signals at 1 while rounding off large
        // ones.
        const float drive = 1.0f + 3.0f * theme.drive;
        // Each side reads one line near 17 ms and one near 27 ms. The LFO moves the two sides'
        // delays in opposite directions.
        const float l1 = tap(c, (0.017f + 0.003f * lfo) * r), l2 = tap(d, (0.027f - 0.001f * lfo) * r);
        const float r1 = tap(d, (0.017f - 0.003f * lfo) * r), r2 = tap(c, (0.027f + 0.001f * lfo) * r);
        const float left =
            std::tanh(drive * (dry + 0.32f * theme.chorusLevel * l1 + 0.3f * theme.chorusCross * l2)) / drive;
        const float right =
            std::tanh(drive * (dry + 0.32f * theme.chorusLevel * r1 + 0.3f * theme.chorusCross * r2)) / drive;
        // A beat lasts 60 / tempo seconds, converted to frames; at tempo 120 that is 24000 frames.
        const float beat = 60.0f / theme.tempo * r;
        // Each echo tap passes through a one-pole low-pass filter. The right echo sits a quarter
        // beat later than the left. Feedback crosses sides: line a takes lowRight, and bLine takes
        // lowLeft.
        lowLeft += damping * (tap(a, beat * theme.echoBeats) - lowLeft);
        lowRight += damping * (tap(bLine, beat * (theme.echoBeats + 0.25f)) - lowRight);
        // The room delays grow with roomSize. Each room line feeds back 0.38 of its own tap and
        // 0.23 of the other side's.
        const float roomLeft = tap(e, (0.023f + 0.051f * theme.roomSize) * r);
        const float roomRight = tap(f, (0.031f + 0.061f * theme.roomSize) * r);
        c.push_back(dry);
        d.push_back(dry);
        a.push_back(left + theme.echoFeedback * lowRight);
        bLine.push_back(right + theme.echoFeedback * lowLeft);
        e.push_back(left + 0.38f * roomLeft + 0.23f * roomRight);
        f.push_back(right + 0.38f * roomRight + 0.23f * roomLeft);
        // The final 0.28 * tanh(x / 0.28) keeps each output within ±0.28.
        const float wetLeft = 0.3f * lowLeft + theme.roomLevel * roomLeft;
        const float wetRight = 0.3f * lowRight + theme.roomLevel * roomRight;
        return {0.28f * std::tanh((left + wetLeft) / 0.28f), 0.28f * std::tanh((right + wetRight) / 0.28f), left,
                wetLeft};
    }

private:
    // Linear interpolation between the samples written floor(delay) and
    // floor(delay) + 1 frames ago; before the first frame there is silence.
    static float tap(const std::vector<float>& line, float delay)
    {
        // A delay of 816.4 mixes 0.6 of the sample written 816 frames ago with 0.4 of the one
        // written 817 frames ago. Because pushes come after taps, back = 1 means the previous
        // frame.
        const long whole = static_cast<long>(std::floor(delay));
        const float fraction = delay - static_cast<float>(whole);
        const auto at = [&](long back) {
            const long index = static_cast<long>(line.size()) - back;
            // A negative index lies before the first frame, so it reads as silence.
            return index >= 0 ? line[static_cast<std::size_t>(index)] : 0.0f;
        };
        return at(whole) * (1.0f - fraction) + at(whole + 1) * fraction;
    }

    const vesk::arcade::VectorBreakTheme& theme;
    int set;
    int kind;
    double pitchRatio;
    // The frame count is incremented at the start of next(), so it is 1 during the first frame.
    long frame = 0;
    double age = 0, phase = 0, overtone = 0;
    // The coefficient for a 3400 Hz one-pole low-pass at 48 kHz: 1 - exp(-0.445) ≈ 0.359.
    float damping = static_cast<float>(1.0 - std::exp(-twoPi * 3400.0 / rate));
    float lowLeft = 0, lowRight = 0;
    // The lines grow by one sample per frame and are never trimmed, matching the plain-history
    // model.
    std::vector<float> a, bLine, c, d, e, f;
};

}  // namespace

TEST(ArcadeSynth, OneEffectFollowsTheFormulasThroughItsTailAndFade)
{
    struct Case
    {
        int set;
        int kind;
    };
    // A blip, the rise, the fall and the steps, in four sound sets.
    const Case cases[] = {{0, 13}, {3, 3}, {6, 8}, {9, 7}, {4, 0}};
    // The tail is floor(2.25 * 48000) = 108000 frames, and the fade takes its last 10560.
    const long tailFrames = static_cast<long>(std::floor(2.25 * rate));
    const double fadeFrames = 0.22 * rate;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set + 1 << " kind " << c.kind);
        ArcadeSynth synth;
        ASSERT_TRUE(synth.prepare(rate));
        synth.setSoundSet(c.set);
        ASSERT_TRUE(synth.queueEffect(c.kind));
        Reference reference(c.set, c.kind);

        // lastSounding is the last frame on which the reference voice was active. Here, "since"
        // counts the frames after it.
        long lastSounding = -1;
        float peak = 0.0f;
        double worst = 0.0;
        const long total =
            static_cast<long>(effectTable[static_cast<std::size_t>(c.kind)].durationSeconds * rate) + tailFrames + 200;
        for (long n = 0; n < total; ++n) {
            const auto [left, right] = synth.sampleStereo();
            const Frame expected = reference.next();
            if (reference.sounding)
                lastSounding = n;
            peak = std::max(peak, std::fabs(left));
            const long since = n - lastSounding;
            if (since >= tailFrames) {
                // The tail is over: exact silence.
                ASSERT_EQ(left, 0.0f) << n;
                ASSERT_EQ(right, 0.0f) << n;
                continue;
            }
            // The echo's gain falls linearly over the tail's last 0.22 s.
            const double gain = since == 0 ? 1.0 : std::min(double(tailFrames - since) / fadeFrames, 1.0);
            // For example, 5280 frames before the tail ends, the gain is 0.5. Left is re-clipped
            // from the dry part plus the faded wet part. Right is checked only at full gain, since
            // Frame keeps no split for that side.
            const float faded =
                static_cast<float>(0.28 * std::tanh((expected.dryLeft + gain * expected.wetLeft) / 0.28));
            worst = std::max(worst, double(std::fabs(left - faded)));
            ASSERT_NEAR(left, faded, 2e-6) << "frame " << n << " gain " << gain;
            if (gain == 1.0) {
                ASSERT_NEAR(right, expected.right, 2e-6) << "frame " << n;
            }
        }
        // This requires real output, so the match cannot pass on two silent signals.
        EXPECT_GT(peak, 0.02f);
        // The age sums 1/48000 per frame, so the last frame may fall either side
        // of the duration.
        EXPECT_NEAR(double(lastSounding + 1), effectTable[static_cast<std::size_t>(c.kind)].durationSeconds * rate,
                    1.0);
    }
}

TEST(ArcadeSynth, TheOldestVoiceMakesRoomForASeventeenthEffect)
{
    ArcadeSynth synth;
    ASSERT_TRUE(synth.prepare(rate));
    // Sixteen long effects one frame apart: voice 0 is the oldest.
    for (int i = 0; i < 16; ++i) {
        // Each sampleStereo call starts the queued effect and ages every voice by one frame. The
        // voice started in pass i therefore ends up (17 - i) frames old.
        ASSERT_TRUE(synth.queueEffect(8));
        synth.sampleStereo();
    }
    // All sixteen voices are busy, so the seventeenth effect replaces voice 0, the oldest.
    ASSERT_TRUE(synth.queueEffect(11));
    synth.sampleStereo();
    EXPECT_EQ(synth.voiceState(0).kind, 11);
    EXPECT_NEAR(synth.voiceState(0).age, 1.0 / rate, 1e-12);
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(synth.voiceState(i).kind, 8) << i;
        EXPECT_NEAR(synth.voiceState(i).age, (17 - i) / rate, 1e-12) << i;
    }

    // Voices of equal age: the lowest index goes first.
    ASSERT_TRUE(synth.prepare(rate));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(synth.queueEffect(8));
    synth.sampleStereo();
    ASSERT_TRUE(synth.queueEffect(9));
    ASSERT_TRUE(synth.queueEffect(10));
    synth.sampleStereo();
    EXPECT_EQ(synth.voiceState(0).kind, 9);
    // Voice 0 was just refilled, so the next steal passes over it.
    EXPECT_EQ(synth.voiceState(1).kind, 10) << "voice 0 is now the youngest";
    EXPECT_EQ(synth.voiceState(2).kind, 8);
}

TEST(ArcadeSynth, TheEffectQueueTakesThirtyTwoKnownKinds)
{
    ArcadeSynth synth;
    ASSERT_TRUE(synth.prepare(rate));
    // These kinds are refused outright and never occupy a queue slot.
    for (int kind : {-1, 2, 4, 5, 6, 14, 1000})
        EXPECT_FALSE(synth.queueEffect(kind)) << kind;
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(synth.queueEffect(i % 2 ? 0 : 13));
    // The queue holds 32 effects, so the 33rd is refused until a frame drains the queue.
    EXPECT_FALSE(synth.queueEffect(0));
    synth.sampleStereo();
    EXPECT_TRUE(synth.queueEffect(0)) << "started effects leave the queue";
}

TEST(ArcadeSynth, TheRateIsLimitedAndNotANumberPlaysAt48k)
{
    // Renders the left channel of 2000 frames of effect 13 at the requested rate.
    const auto render = [](double requested) {
        ArcadeSynth synth;
        EXPECT_TRUE(synth.prepare(requested));
        synth.queueEffect(13);
        std::vector<float> out;
        for (int i = 0; i < 2000; ++i)
            out.push_back(synth.sampleStereo().first);
        return out;
    };
    // A rate that is not a number plays as 48 kHz. Rates outside the range are clamped to 8000 or
    // 192000.
    EXPECT_EQ(render(std::nan("")), render(48000.0));
    EXPECT_EQ(render(1e9), render(192000.0));
    EXPECT_EQ(render(-5.0), render(8000.0));
    // This shows that the rate really changes the output, so the equalities above are meaningful.
    EXPECT_NE(render(44100.0), render(48000.0));

    // Without prepare, the synth outputs silence even with an effect queued.
    ArcadeSynth unprepared;
    unprepared.queueEffect(13);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(unprepared.sampleStereo(), std::make_pair(0.0f, 0.0f));
}
