// The shimmer network's granular pitch shifter on its own.

#include "modules/fx/expanded/ShimmerPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using orvane::ShimmerPitchShifter;

constexpr double sampleRate = 48000.0;

std::unique_ptr<ShimmerPitchShifter> preparedShifter(double rate = sampleRate)
{
    auto shifter = std::make_unique<ShimmerPitchShifter>();
    shifter->prepare(rate);
    return shifter;
}

TEST(ShimmerPitchShifter, NoShiftIsAnExactBypass)
{
    // At 0 semitones the wet share is 0 whatever the mix: the output is the input,
    // limited like every output.
    const float inputs[] = {0.25f, -0.7f, 40.0f, -1e9f, std::numeric_limits<float>::quiet_NaN(), 1e-3f};
    for (const bool highQuality : {false, true}) {
        auto shifter = preparedShifter();
        std::mt19937 random(2);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int n = 0; n < 20000; ++n) {
            const float in = n % 1000 < 6 ? inputs[n % 1000] : noise(random);
            float left = in;
            float right = -in;
            shifter->processSample(left, right, 0.0f, 1.0f, highQuality);
            const float expected = std::isfinite(in) ? std::clamp(in, -32.0f, 32.0f) : 0.0f;
            ASSERT_EQ(left, expected) << n;
            ASSERT_EQ(right, std::isfinite(in) ? std::clamp(-in, -32.0f, 32.0f) : 0.0f) << n;
        }
    }
}

TEST(ShimmerPitchShifter, TheWetShareFadesOutWithinAFiftiethOfASemitone)
{
    // The wet signal is the input read some 65 ms back, which white noise does not
    // correlate with: the output's regression on the input is 1 - the wet share.
    struct Case
    {
        float semitones;
        float mix;
        double share;
    };
    const Case cases[] = {
        {0.025f, 1.0f, 0.5}, {0.0125f, 1.0f, 0.25}, {-0.025f, 0.6f, 0.3}, {0.05f, 1.0f, 1.0}, {3.0f, 0.4f, 0.4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.semitones << " semitones, mix " << c.mix);
        auto shifter = preparedShifter();
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        double xy = 0.0;
        double xx = 0.0;
        for (int n = 0; n < 96000; ++n) {
            const float in = noise(random);
            float left = in;
            float right = in;
            shifter->processSample(left, right, c.semitones, c.mix, false);
            if (n >= 24000) {
                xy += static_cast<double>(in) * left;
                xx += static_cast<double>(in) * in;
            }
        }
        EXPECT_NEAR(1.0 - xy / xx, c.share, 0.02);
    }
}

// Power of x (Hann-windowed) at one frequency, by Goertzel's recursion.
double powerAt(const std::vector<double>& windowed, double frequency)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (double x : windowed) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

TEST(ShimmerPitchShifter, AnOctaveUpAndDownInBothQualities)
{
    struct Case
    {
        float semitones;
        bool highQuality;
        double expected;
    };
    const Case cases[] = {{12.0f, false, 880.0}, {-12.0f, false, 220.0}, {12.0f, true, 880.0}, {-12.0f, true, 220.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.semitones << " semitones, high quality " << c.highQuality);
        auto shifter = preparedShifter();
        std::vector<float> out;
        for (int n = 0; n < 48000; ++n) {
            float left = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * n / sampleRate));
            float right = left;
            shifter->processSample(left, right, c.semitones, 1.0f, c.highQuality);
            if (n >= 24000)
                out.push_back(left);
        }
        std::vector<double> windowed(out.size());
        for (size_t i = 0; i < out.size(); ++i)
            windowed[i] = out[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / out.size()));
        // The strongest component within 30 Hz of the octave lies on it, and it
        // stands well above what is left at 440 Hz.
        double best = 0.0;
        double bestFrequency = 0.0;
        for (double f = c.expected - 30.0; f <= c.expected + 30.0; f += 0.5) {
            const double power = powerAt(windowed, f);
            if (power > best) {
                best = power;
                bestFrequency = f;
            }
        }
        EXPECT_NEAR(bestFrequency, c.expected, 1.0);
        EXPECT_GT(10.0 * std::log10(best / powerAt(windowed, 440.0)), 20.0);
    }
}

// Feeds a shifter whose mix is 0 (so no head moves or realigns) with `input`; the
// last sample fed is then delay 1 as read from outside processSample.
void fill(ShimmerPitchShifter& shifter, const std::vector<float>& input)
{
    for (float x : input) {
        float left = x;
        float right = -x;
        shifter.processSample(left, right, 0.0f, 0.0f, false);
    }
}

TEST(ShimmerPitchShifter, AlignHeadFindsAPlantedOffset)
{
    // A history of silence with one short tone burst planted twice: around the
    // reference position and around candidate + offset. The search must land on
    // the offset exactly (off the coarse grid of 4 too), and give 0 for a silent
    // reference.
    const double candidate = 3000.0;
    const double reference = 8000.0;
    const int span = 1200;  // 0.025 fs
    for (const int planted : {737, -522, 4, -1199}) {
        SCOPED_TRACE(planted);
        auto shifter = preparedShifter();
        const int frames = 9000;
        std::vector<float> input(static_cast<size_t>(frames), 0.0f);
        // Delay d (read from outside) is input index frames - d.
        for (int j = 0; j < 64; ++j) {
            const float burst = 0.3f * static_cast<float>(std::sin(0.13 * j + 0.4))
                                * static_cast<float>(std::sin(std::numbers::pi * j / 63.0));
            input[static_cast<size_t>(frames - (static_cast<int>(reference) - 20 + j))] = burst;
            input[static_cast<size_t>(frames - (static_cast<int>(candidate) + planted - 20 + j))] = burst;
        }
        fill(*shifter, input);
        ASSERT_LE(std::abs(planted), span);
        EXPECT_EQ(shifter->alignHead(candidate, reference), planted);
    }
    auto quiet = preparedShifter();
    fill(*quiet, std::vector<float>(9000, 0.0f));
    EXPECT_EQ(quiet->alignHead(candidate, reference), 0.0);
}

TEST(ShimmerPitchShifter, ReadsWrapAroundTheRingInBothDirections)
{
    // At 8 kHz the ring holds 1416 samples. After 2000 writes of a ramp, the read
    // positions that straddle index 0 (whose Catmull-Rom neighbour before it is the
    // ring's last cell) and the ring's last cell (whose neighbour after it is cell
    // 0) give the ramp's value, as a read away from the wrap does: Catmull-Rom is
    // exact on a ramp.
    auto shifter = preparedShifter(8000.0);
    ASSERT_EQ(shifter->buffers[0].size(), 1416u);
    std::vector<float> ramp(2000);
    for (size_t m = 0; m < ramp.size(); ++m)
        ramp[m] = 0.001f * static_cast<float>(m);
    fill(*shifter, ramp);
    const int32_t w = shifter->writeIndex;  // 2000 mod 1416 = 584
    ASSERT_EQ(w, 584);
    for (const double delay : {w - 0.5, w - 0.25, w + 0.5, w + 1.75, 100.5, 1000.25}) {
        SCOPED_TRACE(delay);
        const double expected = 0.001 * (2000.0 - delay);
        EXPECT_NEAR(shifter->read(0, delay, true), expected, 2e-5);
        EXPECT_NEAR(shifter->read(0, delay, false), expected, 2e-5);
        EXPECT_NEAR(shifter->read(1, delay, true), -expected, 2e-5);
    }
    // Nothing beyond what was written reads back.
    auto fresh = preparedShifter(8000.0);
    fill(*fresh, std::vector<float>(10, 1.0f));
    EXPECT_EQ(fresh->read(0, 8.0, true), 1.0f);
    EXPECT_EQ(fresh->read(0, 8.5, true), 0.0f);
    EXPECT_EQ(fresh->read(0, std::numeric_limits<double>::quiet_NaN(), false), 0.0f);
}

TEST(ShimmerPitchShifter, RatesAndResetLikeAFreshShifter)
{
    // Rates outside 8000..384000 run at the nearest end, a NaN at 48000; reset
    // returns the shifter to its prepared state, so it then plays like a fresh one.
    const double rates[][2] = {
        {4000.0, 8000.0}, {500000.0, 384000.0}, {std::numeric_limits<double>::quiet_NaN(), 48000.0}};
    for (const auto& r : rates)
        EXPECT_EQ(preparedShifter(r[0])->sampleRate, r[1]);

    auto used = preparedShifter();
    auto fresh = preparedShifter();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int n = 0; n < 20000; ++n) {
        float left = noise(random);
        float right = noise(random);
        used->processSample(left, right, 7.0f, 0.8f, true);
    }
    used->reset();
    for (int n = 0; n < 20000; ++n) {
        float left = noise(random);
        float right = noise(random);
        float freshLeft = left;
        float freshRight = right;
        used->processSample(left, right, -5.0f, 0.9f, true);
        fresh->processSample(freshLeft, freshRight, -5.0f, 0.9f, true);
        ASSERT_EQ(left, freshLeft) << n;
        ASSERT_EQ(right, freshRight) << n;
    }
}

}  // namespace
