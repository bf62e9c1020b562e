// The Pitch algorithm's building blocks on their own: the shared pitch kernel table,
// the autocorrelation pitch tracker and the scale steps of "Diatonic Harmony".

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "modules/fx/expanded/FxPitchKernel.h"
#include "modules/fx/expanded/HarmonyScale.h"
#include "modules/fx/expanded/PitchTracker.h"

namespace {

using orvane::FxPitchKernel;
using orvane::HarmonyScale;
using orvane::PitchTracker;

// ---- kernel table -------------------------------------------------------------------

TEST(FxPitchKernel, EveryPhasePassesDcAtUnity)
{
    const FxPitchKernel::Table& table = FxPitchKernel::table();
    for (int level = 0; level < FxPitchKernel::kLevels; ++level) {
        for (int phase = 0; phase < FxPitchKernel::kPhases; ++phase) {
            double sum = 0.0;
            for (float tap : table[static_cast<std::size_t>(level)][static_cast<std::size_t>(phase)])
                sum += tap;
            // 16 taps rounded to single precision: within 1e-6 of 1.
            ASSERT_NEAR(sum, 1.0, 1e-6) << "level " << level << " phase " << phase;
        }
    }
    EXPECT_EQ(&FxPitchKernel::table(), &table);  // built once, shared
}

TEST(FxPitchKernel, SampledTapsMatchTheWindowedSinc)
{
    // Blackman-windowed sinc at cutoff b, phase j / 64, each phase normalised in double.
    const auto closedForm = [](int level, int phase, int k) {
        const double b = FxPitchKernel::kCutoffs[static_cast<std::size_t>(level)];
        double sum = 0.0;
        double wanted = 0.0;
        for (int t = 0; t < 16; ++t) {
            const double x = 2.0 * b * (t - 7 - phase / 64.0);
            const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * t / 15.0)
                                  + 0.08 * std::cos(4.0 * std::numbers::pi * t / 15.0);
            const double tap = window * 2.0 * b * sinc;
            sum += tap;
            if (t == k)
                wanted = tap;
        }
        return wanted / sum;
    };
    const FxPitchKernel::Table& table = FxPitchKernel::table();
    struct Tap
    {
        int level, phase, k;
    };
    const Tap taps[] = {{0, 0, 7},  {0, 0, 6}, {0, 32, 7}, {0, 63, 15}, {3, 17, 4},
                        {4, 40, 8}, {8, 0, 7}, {8, 63, 0}, {8, 31, 11}, {6, 5, 13}};
    for (const Tap& t : taps) {
        SCOPED_TRACE(testing::Message() << "level " << t.level << " phase " << t.phase << " tap " << t.k);
        const double expected = closedForm(t.level, t.phase, t.k);
        const float actual =
            table[static_cast<std::size_t>(t.level)][static_cast<std::size_t>(t.phase)][static_cast<std::size_t>(t.k)];
        EXPECT_NEAR(actual, expected, 1e-7 + 1e-6 * std::fabs(expected));
    }
    // Phase 0 of the widest kernel is nearly a unit tap at the centre.
    EXPECT_GT(table[0][0][7], 0.95f);
}

TEST(FxPitchKernel, LevelFollowsTheFoldedNyquist)
{
    struct Case
    {
        const char* what;
        double ratio;
        int level;
    };
    const Case cases[] = {
        {"no shift: c = 0.45, never the widest level", 1.0, 1},
        {"ratio 1.021", 1.021, 1},
        {"+7 semitones (c = 0.3004)", std::exp2(7.0 / 12.0), 3},
        {"+12 semitones (c = 0.225)", 2.0, 4},
        {"+24 semitones", 4.0, 7},
        {"an octave down", 0.5, 1},
        {"ratio 256", 256.0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FxPitchKernel::levelForRatio(c.ratio), c.level) << c.what;
}

TEST(FxPitchKernel, ReadInterpolatesABandLimitedSineAtAFractionalPosition)
{
    // A 0.01 fs sine read between samples through every level comes out as the sine
    // at that position: every kernel is centred on the position. The 16-tap window
    // makes the narrowest level droop by about 1 % there already.
    const double w = 2.0 * std::numbers::pi * 0.01;
    const auto sampleAt = [w](std::int32_t j) { return static_cast<float>(std::sin(w * j)); };
    for (int level = 0; level < FxPitchKernel::kLevels; ++level) {
        for (const double position : {20.25, 20.5, 33.9}) {
            const float value = FxPitchKernel::read(FxPitchKernel::table(), level, position, sampleAt);
            EXPECT_NEAR(value, std::sin(w * position), 0.012) << "level " << level << " position " << position;
        }
    }
}

// ---- pitch tracker ------------------------------------------------------------------

float trackSine(double frequencyHz, double rate, double seconds)
{
    PitchTracker tracker;
    tracker.prepare(rate);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t n = 0; n < frames; ++n)
        tracker.push(
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(n) / rate)));
    return tracker.trackedNote();
}

TEST(PitchTracker, SemitoneSinesReadAsTheirWholeLagPeriod)
{
    for (const double rate : {8000.0, 44100.0, 48000.0}) {
        const int decimation = std::max(1, static_cast<int>(rate / 6000.0));
        const double m = static_cast<double>(static_cast<float>(rate) / static_cast<float>(decimation));
        for (int note = 33; note <= 81; ++note) {  // 55 .. 880 Hz
            const double f = 440.0 * std::exp2((note - 69) / 12.0);
            SCOPED_TRACE(testing::Message() << f << " Hz at " << rate << " Hz");
            const double lag = std::round(m / f);
            const double expected = 69.0 + 12.0 * std::log2(m / (440.0 * lag));
            const float tracked = trackSine(f, rate, 0.2);
            EXPECT_NEAR(tracked, expected, 1e-3);
            // Up to 392 Hz a whole lag is always within half a semitone.
            if (f < 393.0) {
                EXPECT_EQ(std::lround(tracked), note);
            }
        }
    }
    // Higher, a whole-lag step can exceed half a semitone.
    EXPECT_NEAR(trackSine(440.0 * std::exp2(11.0 / 12.0), 48000.0, 0.2), 80.54, 0.01);
}

TEST(PitchTracker, LowTonesAreNotMistakenForTheShortestPeriod)
{
    // Below about 177 Hz at 48 kHz a sine correlates above 0.85 at lag 3 and falls
    // after it; only a real correlation at lag 2 stops that being read as a period.
    EXPECT_NEAR(trackSine(110.0, 48000.0, 0.2), 45.0, 0.2);
    EXPECT_NEAR(trackSine(82.41, 48000.0, 0.2), 40.0, 0.2);
    EXPECT_NEAR(trackSine(220.0, 48000.0, 0.2), 57.0, 0.2);
}

TEST(PitchTracker, SilenceAndNoiseKeepTheLastNote)
{
    PitchTracker tracker;
    tracker.prepare(48000.0);
    EXPECT_EQ(tracker.trackedNote(), 57.0f);
    for (int n = 0; n < 48000; ++n)
        tracker.push(0.0f);
    EXPECT_EQ(tracker.trackedNote(), 57.0f);

    // A tone sets the note; non-finite input counts as silence; reset returns to A3.
    for (int n = 0; n < 9600; ++n)
        tracker.push(static_cast<float>(std::sin(2.0 * std::numbers::pi * 330.0 * n / 48000.0)));
    const float tracked = tracker.trackedNote();
    EXPECT_NEAR(tracked, 64.0f, 0.3f);
    for (int n = 0; n < 9600; ++n)
        tracker.push(std::nanf(""));
    EXPECT_EQ(tracker.trackedNote(), tracked);
    tracker.reset();
    EXPECT_EQ(tracker.trackedNote(), 57.0f);
}

TEST(PitchTracker, DecimationFollowsTheRate)
{
    struct Case
    {
        double rate;
        int decimation;
    };
    for (const Case c : {Case{8000.0, 1}, Case{44100.0, 7}, Case{48000.0, 8}, Case{96000.0, 16}, Case{384000.0, 64}}) {
        PitchTracker tracker;
        EXPECT_EQ(tracker.decimation(), 8);
        tracker.prepare(c.rate);
        EXPECT_EQ(tracker.decimation(), c.decimation) << c.rate;
    }
    // At 384 kHz the decimated rate is still 6 kHz: a 220 Hz sine reads near A3.
    EXPECT_NEAR(trackSine(261.63, 384000.0, 0.15), 60.0, 0.3);
}

// ---- scale steps --------------------------------------------------------------------

TEST(HarmonyScale, IntervalsFromTheNearestScaleNote)
{
    struct Case
    {
        const char* what;
        float note, steps, root, scale;
        int voice;
        float interval;
    };
    const Case cases[] = {
        {"C# between C and D: the lower, C; two steps up is E", 61.0f, 2.0f, 0.0f, 0.0f, 0, 4.0f},
        {"four steps up from C is G", 61.0f, 2.0f, 0.0f, 0.0f, 1, 7.0f},
        {"A major, A3 two steps up: C#", 57.0f, 2.0f, 9.0f, 0.0f, 0, 4.0f},
        {"A major, A3 four steps up: E", 57.0f, 2.0f, 9.0f, 0.0f, 1, 7.0f},
        {"pentatonic: one step from the root is the second degree", 60.0f, 1.0f, 0.0f, 5.0f, 0, 2.0f},
        {"pentatonic: five steps is an octave", 60.0f, 5.0f, 0.0f, 5.0f, 0, 12.0f},
        {"pentatonic: E is a degree, two steps up is A", 64.0f, 2.0f, 0.0f, 5.0f, 0, 5.0f},
        {"one step down from C is B", 60.0f, -1.0f, 0.0f, 0.0f, 0, -1.0f},
        {"minor, C down a third: A flat", 60.0f, -2.0f, 0.0f, 1.0f, 0, -4.0f},
        {"STEPS -24 from the lowest notes: floor division", 2.0f, -24.0f, 0.0f, 0.0f, 3, -165.0f},
        {"the note is rounded (60.6 is C#, nearest C)", 60.6f, 2.0f, 0.0f, 0.0f, 0, 4.0f},
        {"steps round halves away from zero", 60.0f, -1.5f, 0.0f, 0.0f, 0, -3.0f},
        {"SCALE 4.6 rounds to 5", 60.0f, 1.0f, 0.0f, 4.6f, 0, 2.0f},
        {"SCALE beyond the table clamps to 5", 60.0f, 3.0f, 0.0f, 9.0f, 0, 7.0f},
        {"ROOT 11.6 clamps to 11: B major, C is C# or B, the lower", 60.0f, 1.0f, 11.6f, 0.0f, 0, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HarmonyScale::interval(c.note, c.steps, c.root, c.scale, c.voice), c.interval) << c.what;
}

}  // namespace
