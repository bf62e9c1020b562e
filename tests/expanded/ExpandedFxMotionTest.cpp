// Motion (type 18) driven through the slot as a host drives it: transparency at
// DEPTH 0, the LFO's gains, the frequency shifter's direction and image rejection,
// the wah's lowest tuning and the rotary's feedback.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using response_test::sineLevelDb;

using enum orvane::ExpandedFxMotion::Control;
using enum orvane::ExpandedFxMotion::Mode;

ExpandedFxParameters motion(int mode, float depthPercent)
{
    ExpandedFxParameters p = defaultsOf(FxType::Motion);
    p.mode = mode;
    p.controls[kDepth] = depthPercent;
    return p;
}

TEST(ExpandedFxMotion, DepthZeroIsTransparentAndVibratoIsAnEightMillisecondDelay)
{
    const Stereo in = noisePair(4000, 3);
    for (const double rate : {48000.0, 44100.0, 8000.0}) {
        for (const int mode : {kTremolo, kHarmonicTremolo, kAutoPan, kRingMod, kFrequencyShifter}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << rate);
            auto slot = makeSlot(rate, FxType::Motion, motion(mode, 0.0f));
            const Stereo out = run(*slot, in.left, in.right);
            for (std::size_t n = 0; n < in.left.size(); ++n) {
                // The harmonic tremolo splits and rejoins the bands: one rounding step.
                ASSERT_NEAR(out.left[n], in.left[n], 1e-6) << n;
                ASSERT_NEAR(out.right[n], in.right[n], 1e-6) << n;
            }
        }
    }
    // The vibrato still reads 8 ms back, linearly or cubically.
    for (const double rate : {48000.0, 8000.0}) {
        for (const bool cubic : {false, true}) {
            SCOPED_TRACE(testing::Message() << "vibrato at " << rate << (cubic ? " cubic" : " linear"));
            ExpandedFxParameters p = motion(kVibrato, 0.0f);
            p.cubicReads = cubic;
            auto slot = makeSlot(rate, FxType::Motion, p);
            const Stereo out = run(*slot, in.left, in.right);
            const auto delay = static_cast<std::size_t>(rate * 0.008);
            for (std::size_t n = 0; n < in.left.size(); ++n) {
                ASSERT_EQ(out.left[n], n < delay ? 0.0f : in.left[n - delay]) << n;
                ASSERT_EQ(out.right[n], n < delay ? 0.0f : in.right[n - delay]) << n;
            }
        }
    }
}

TEST(ExpandedFxMotion, TheLfoSetsTheGainsOfTremoloPanAndHarmonicTremolo)
{
    // A square LFO at 0.01 Hz holds +1 on the left for 50 s; STEREO 180 puts the right
    // half a cycle later, at -1. SHAPE is rounded: 1.6 and 2.4 are the square, 1.4 the
    // triangle, which starts at -1 on the left and moves 4 x 0.01 / 48000 per frame
    // (hence its looser tolerance over 2000 frames).
    const double rate = 48000.0;
    const float depth = 0.6f;
    struct Case
    {
        int mode;
        float shape;
        float left;
        float right;
        double tolerance;
    };
    const Case cases[] = {
        {kTremolo, 2.0f, 1.0f - depth, 1.0f, 1e-6},         {kTremolo, 1.6f, 1.0f - depth, 1.0f, 1e-6},
        {kTremolo, 2.4f, 1.0f - depth, 1.0f, 1e-6},         {kTremolo, 1.4f, 1.0f, 1.0f - depth, 5e-4},
        {kAutoPan, 2.0f, 1.0f - depth, 1.0f + depth, 1e-6},  // both sides follow the left's LFO
        {kAutoPan, 1.4f, 1.0f + depth, 1.0f - depth, 5e-4},
    };
    const std::vector<float> x = response_test::sine(2000, 1000.0, rate, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shape " << c.shape);
        ExpandedFxParameters p = motion(c.mode, depth * 100.0f);
        p.controls[kRate] = 0.01f;
        p.controls[kShape] = c.shape;
        p.controls[kStereo] = 180.0f;
        auto slot = makeSlot(rate, FxType::Motion, p);
        const Stereo out = run(*slot, x, x);
        for (std::size_t n = 0; n < x.size(); ++n) {
            ASSERT_NEAR(out.left[n], c.left * x[n], c.tolerance) << n;
            ASSERT_NEAR(out.right[n], c.right * x[n], c.tolerance) << n;
        }
    }

    // The harmonic tremolo turns the lows down on the left and the highs down on the
    // right around a one-pole crossover at FREQUENCY: with the low-pass H, the left
    // hears 1 - V H and the right 1 - V + V H.
    const double crossover = 200.0;
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * crossover / rate);
    for (const double f : {50.0, 200.0, 3000.0}) {
        SCOPED_TRACE(testing::Message() << "harmonic tremolo at " << f << " Hz");
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
        const std::complex<double> h = a / (1.0 - (1.0 - a) * z);
        ExpandedFxParameters p = motion(kHarmonicTremolo, depth * 100.0f);
        p.controls[kRate] = 0.01f;
        p.controls[kShape] = 2.0f;
        p.controls[kStereo] = 180.0f;
        p.controls[kFrequency] = static_cast<float>(crossover);
        auto slot = makeSlot(rate, FxType::Motion, p);
        const auto length = static_cast<std::size_t>(rate);
        const std::vector<float> tone = response_test::sine(length, f, rate, 0.5);
        const Stereo out = run(*slot, tone, tone);
        const double input = sineLevelDb(tone, length / 2, length);
        const double v = depth;
        EXPECT_NEAR(sineLevelDb(out.left, length / 2, length) - input, 20.0 * std::log10(std::abs(1.0 - v * h)), 0.02);
        EXPECT_NEAR(sineLevelDb(out.right, length / 2, length) - input, 20.0 * std::log10(std::abs(1.0 - v + v * h)),
                    0.02);
    }
}

TEST(ExpandedFxMotion, RingModulationMultipliesByTheCarrierAtFrequency)
{
    // A constant input of 0.5 at DEPTH 100 is the carrier itself; STEREO 90 starts the
    // right carrier a quarter cycle on.
    const double rate = 48000.0;
    ExpandedFxParameters p = motion(kRingMod, 100.0f);
    p.controls[kFrequency] = 750.0f;
    p.controls[kStereo] = 90.0f;
    auto slot = makeSlot(rate, FxType::Motion, p);
    const std::vector<float> x(3000, 0.5f);
    const Stereo out = run(*slot, x, x);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * 750.0 * static_cast<double>(n) / rate;
        ASSERT_NEAR(out.left[n], 0.5 * std::sin(phase), 2e-6) << n;
        ASSERT_NEAR(out.right[n], 0.5 * std::cos(phase), 2e-6) << n;
    }
}

TEST(ExpandedFxMotion, FrequencyShifterMovesASineAndRejectsItsImage)
{
    // Without the blend, DRIVE / SHIFT below 50 shifts down by FREQUENCY and 50 or more
    // up; with it the shift runs from +FREQUENCY at 0 through 0 at 50 to -FREQUENCY at
    // 100. The carrier is limited to 0.4 x rate: at 8 kHz FREQUENCY 8000 shifts by
    // 3200 Hz, so 1 kHz shifted down comes out at -2200 Hz, heard at 2200 Hz. The
    // expected output is signed: the image lies at 2 x in - out.
    struct Case
    {
        double rate;
        double inHz;
        float frequency;
        float driveShift;
        bool blend;
        double outHz;
    };
    const Case cases[] = {
        {48000.0, 5000.0, 200.0f, 75.0f, false, 5200.0}, {48000.0, 5000.0, 200.0f, 49.0f, false, 4800.0},
        {48000.0, 5000.0, 200.0f, 50.0f, false, 5200.0}, {48000.0, 5000.0, 200.0f, 0.0f, true, 5200.0},
        {48000.0, 5000.0, 200.0f, 25.0f, true, 5100.0},  {48000.0, 5000.0, 200.0f, 50.0f, true, 5000.0},
        {48000.0, 5000.0, 200.0f, 100.0f, true, 4800.0}, {44100.0, 3000.0, 1000.0f, 10.0f, false, 2000.0},
        {8000.0, 1000.0, 8000.0f, 0.0f, false, -2200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inHz << " Hz at " << c.rate << ", DRIVE / SHIFT " << c.driveShift
                                        << (c.blend ? " blended" : ""));
        ExpandedFxParameters p = motion(kFrequencyShifter, 100.0f);
        p.controls[kFrequency] = c.frequency;
        p.controls[kDriveShift] = c.driveShift;
        p.shiftBlend = c.blend;
        auto slot = makeSlot(c.rate, FxType::Motion, p);
        const auto length = static_cast<std::size_t>(c.rate);
        const std::vector<float> x = response_test::sine(length, c.inHz, c.rate, 0.5);
        const Stereo out = run(*slot, x, x);
        EXPECT_EQ(out.left, out.right);
        const std::vector<double> spectrum = response_test::hannSpectrum(out.left, length / 2, length / 2, 65536);
        const double heard = std::fabs(c.outHz);
        EXPECT_NEAR(response_test::peakFrequency(spectrum, 50.0, c.rate / 2.0 - 50.0, c.rate), heard, 0.5);
        if (c.outHz == c.inHz)
            continue;
        // The other sideband, folded back into the band when it lies beyond it.
        double image = std::fabs(2.0 * c.inHz - c.outHz);
        if (image > c.rate / 2.0)
            image = c.rate - image;
        const double wanted = response_test::bandPeak(spectrum, heard - 20.0, heard + 20.0, c.rate);
        const double unwanted = response_test::bandPeak(spectrum, image - 20.0, image + 20.0, c.rate);
        EXPECT_LT(20.0 * std::log10(unwanted / wanted), -50.0);
    }
}

TEST(ExpandedFxMotion, AutoWahTunesItsBandPassNoLowerThanFortyHertz)
{
    // At DEPTH 0 the band-pass sits on FREQUENCY with unity gain at its centre (k = 1)
    // and -5.12 dB an octave away (1 / sqrt(1 + 1.5^2)); FREQUENCY below 40 Hz tunes to
    // 40 Hz, and the top is 0.4 x rate.
    struct Case
    {
        double rate;
        float frequency;
        double sineHz;
        double expectedDb;
    };
    const Case cases[] = {
        {48000.0, 1000.0f, 1000.0, 0.0}, {48000.0, 20.0f, 40.0, 0.0},    {48000.0, 20.0f, 20.0, -5.12},
        {48000.0, 39.0f, 40.0, 0.0},     {8000.0, 8000.0f, 3200.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "FREQUENCY " << c.frequency << ", " << c.sineHz << " Hz at " << c.rate);
        ExpandedFxParameters p = motion(kAutoWah, 0.0f);
        p.controls[kFrequency] = c.frequency;
        auto slot = makeSlot(c.rate, FxType::Motion, p);
        const auto length = static_cast<std::size_t>(c.rate * 2.0);
        const std::vector<float> x = response_test::sine(length, c.sineHz, c.rate, 0.5);
        const Stereo out = run(*slot, x, x);
        EXPECT_NEAR(sineLevelDb(out.left, length / 2, length) - sineLevelDb(x, length / 2, length), c.expectedDb, 0.05);
    }
    // Any FREQUENCY under 40 Hz is the same filter.
    const std::vector<float> x = noisePair(3000, 11).left;
    auto low = makeSlot(48000.0, FxType::Motion, [] {
        auto p = motion(kAutoWah, 0.0f);
        p.controls[kFrequency] = 21.0f;
        return p;
    }());
    auto forty = makeSlot(48000.0, FxType::Motion, [] {
        auto p = motion(kAutoWah, 0.0f);
        p.controls[kFrequency] = 40.0f;
        return p;
    }());
    EXPECT_EQ(run(*low, x, x).left, run(*forty, x, x).left);
}

TEST(ExpandedFxMotion, RotaryFeedsBackIntoTheHistoryOnlyWithFeedback)
{
    const Stereo in = noisePair(6000, 21);
    for (const float feedback : {0.0f, 90.0f, -90.0f}) {
        SCOPED_TRACE(testing::Message() << "FEEDBACK " << feedback);
        ExpandedFxParameters p = motion(kRotary, 100.0f);
        p.controls[kFeedback] = feedback;
        p.controls[kDriveShift] = 100.0f;
        auto slot = makeSlot(48000.0, FxType::Motion, p);
        const Stereo out = run(*slot, in.left, in.right);
        EXPECT_GT(energy(out.left, 0, out.left.size()), 100.0);
        // After the run, delay 1 is the last frame written.
        double difference = 0.0;
        for (std::int32_t d = 1; d < 5000; ++d) {
            const std::size_t n = in.left.size() - static_cast<std::size_t>(d);
            difference +=
                std::fabs(slot->readInteger(0, d) - in.left[n]) + std::fabs(slot->readInteger(1, d) - in.right[n]);
        }
        if (feedback == 0.0f)
            EXPECT_EQ(difference, 0.0);
        else
            EXPECT_GT(difference, 10.0);
    }
}

}  // namespace
