// Resonance (type 30) driven through the slot as a host drives it: the voices ring
// on their pitch for DECAY seconds, "Hollow" keeps the odd harmonics, the lowest
// voice fits its line at every rate, and without resonance only the rhythmic entries
// are heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

using enum orvane::ExpandedFxResonance::Control;
using enum orvane::ExpandedFxResonance::Mode;

double noteHz(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

// One audible voice: voice 2 at ROOT + offset, the others at -60 dB; all enter at
// once, nothing diffused or fed back, full resonance, mono.
ExpandedFxParameters oneVoice(int mode, float root, float offset, float decaySeconds, float dampingHz)
{
    ExpandedFxParameters p = defaultsOf(FxType::Resonance);
    p.mode = mode;
    p.controls[kRoot] = root;
    p.controls[kVoice2] = offset;
    p.controls[kDecay] = decaySeconds;
    p.controls[kDampingHz] = dampingHz;
    p.controls[kResonance] = 98.0f;
    p.controls[kRhythm] = 0.0f;
    p.controls[kFeedback] = 0.0f;
    p.controls[kDiffusion] = 0.0f;
    p.controls[kWidth] = 0.0f;
    for (const int level : {kVoice1Level, kVoice3Level, kVoice4Level})
        p.controls[static_cast<std::size_t>(level)] = -60.0f;
    p.controls[kVoice2Level] = 0.0f;
    return p;
}

Stereo ring(double rate, const ExpandedFxParameters& p, double seconds)
{
    auto slot = makeSlot(rate, FxType::Resonance, p);
    const auto length = static_cast<std::size_t>(rate * seconds);
    return run(*slot, impulse(length), impulse(length));
}

TEST(ExpandedFxResonance, VoicesRingOnTheirPitch)
{
    // The loop is shortened by the phase delay of its damping low-pass (and of the
    // all-passes when dispersed), so the fundamental lands within 1 %. Resonance tops
    // out at 0.2 x rate: at 8 kHz a voice on note 120 rings at 1600 Hz.
    struct Case
    {
        double rate;
        int mode;
        float root;
        float offset;
        float dampingHz;
        double expectedHz;
    };
    const Case cases[] = {
        {48000.0, kHarmonic, 48.0f, 0.0f, 7000.0f, noteHz(48.0)},
        {48000.0, kHarmonic, 60.0f, 7.0f, 2000.0f, noteHz(67.0)},
        {44100.0, kHarmonic, 84.0f, 5.0f, 18000.0f, noteHz(89.0)},
        {48000.0, kHollow, 57.0f, 0.0f, 7000.0f, noteHz(57.0)},
        {48000.0, kDispersed, 36.0f, 12.0f, 7000.0f, noteHz(48.0)},
        {96000.0, kDispersed, 72.0f, 12.0f, 5000.0f, noteHz(84.0)},
        {8000.0, kHarmonic, 96.0f, 24.0f, 18000.0f, 1600.0},
        {8000.0, kDispersed, 60.0f, 0.0f, 18000.0f, noteHz(60.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " note " << c.root + c.offset << " at " << c.rate);
        const Stereo out = ring(c.rate, oneVoice(c.mode, c.root, c.offset, 2.5f, c.dampingHz), 1.2);
        const auto from = static_cast<std::size_t>(0.2 * c.rate);
        const std::vector<double> spectrum =
            response_test::hannSpectrum(out.left, from, out.left.size() - from, 1 << 18);
        const double peak = response_test::peakFrequency(spectrum, 0.75 * c.expectedHz, 1.25 * c.expectedHz, c.rate);
        EXPECT_NEAR(peak / c.expectedHz, 1.0, 0.01);
    }
}

// Level in dB of the partial at `hz` in x[from, from + 0.1 s), under a Hann window
// (so that the neighbouring harmonics, which decay faster, leak nothing into it).
double partialDb(const std::vector<float>& x, double rate, double from, double hz)
{
    const auto first = static_cast<std::size_t>(from * rate);
    const auto length = static_cast<std::size_t>(0.1 * rate);
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n);
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / static_cast<double>(length));
        sum += w * static_cast<double>(x[first + n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * t / rate);
    }
    return 20.0 * std::log10(std::abs(sum));
}

// Seconds for the voice's fundamental to fall 60 dB, from its level in two windows
// `gap` seconds apart.
double decaySeconds(const std::vector<float>& x, double rate, double hz, double start, double gap)
{
    const double fallDb = partialDb(x, rate, start, hz) - partialDb(x, rate, start + gap, hz);
    return 60.0 * gap / fallDb;
}

TEST(ExpandedFxResonance, ALowVoiceFallsSixtyDecibelsInDecay)
{
    // At ROOT 48 with DAMPING 18000 the loop filters hardly colour the fundamental,
    // so the level falls 60 dB within 10 % of DECAY. Higher notes lose more in the
    // linearly interpolated loop read: ROOT 72 at 2.5 s rings about 13 % short.
    struct Case
    {
        double rate;
        int mode;
        float root;
        float decay;
        double lowest;
        double highest;
    };
    const Case cases[] = {
        {48000.0, kHarmonic, 48.0f, 1.0f, 0.9, 1.1},  {48000.0, kHarmonic, 48.0f, 4.0f, 0.9, 1.1},
        {44100.0, kHollow, 48.0f, 2.0f, 0.9, 1.1},    {48000.0, kDispersed, 48.0f, 1.0f, 0.9, 1.1},
        {48000.0, kHarmonic, 72.0f, 2.5f, 0.8, 0.95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ROOT " << c.root << " DECAY " << c.decay << " at "
                                        << c.rate);
        const double gap = std::min(1.0, 0.5 * c.decay);
        const Stereo out = ring(c.rate, oneVoice(c.mode, c.root, 0.0f, c.decay, 18000.0f), 0.4 + gap);
        const double measured = decaySeconds(out.left, c.rate, noteHz(c.root), 0.2, gap) / c.decay;
        EXPECT_GE(measured, c.lowest);
        EXPECT_LE(measured, c.highest);
    }
}

TEST(ExpandedFxResonance, HollowKeepsTheOddHarmonics)
{
    // Half a loop with inverted feedback rings at odd multiples of the pitch only;
    // the full loop rings at every multiple.
    const double rate = 48000.0;
    const double f = noteHz(48.0);
    const auto levels = [&](int mode) {
        const Stereo out = ring(rate, oneVoice(mode, 48.0f, 0.0f, 2.5f, 18000.0f), 1.0);
        const std::vector<double> spectrum =
            response_test::hannSpectrum(out.left, 4800, out.left.size() - 4800, 1 << 17);
        std::vector<double> db;
        for (int h = 1; h <= 4; ++h)
            db.push_back(20.0 * std::log10(response_test::bandPeak(spectrum, 0.97 * h * f, 1.03 * h * f, rate)));
        return db;
    };
    const std::vector<double> hollow = levels(kHollow);
    EXPECT_LT(hollow[1], std::min(hollow[0], hollow[2]) - 20.0);
    EXPECT_LT(hollow[3], hollow[2] - 20.0);
    const std::vector<double> harmonic = levels(kHarmonic);
    EXPECT_GT(harmonic[1], harmonic[0] - 6.0);
    EXPECT_GT(harmonic[3], harmonic[2] - 6.0);
}

TEST(ExpandedFxResonance, TheLowestVoiceFitsItsLineAtEveryRate)
{
    // ROOT 24 with a voice two octaves down rings at 8.18 Hz, a loop of 0.122 s in a
    // line of 0.14 s: its pulses come one period apart.
    const double expected = noteHz(0.0);
    for (const double rate : {8000.0, 48000.0, 384000.0}) {
        SCOPED_TRACE(testing::Message() << rate);
        const Stereo out = ring(rate, oneVoice(kHarmonic, 24.0f, -24.0f, 20.0f, 18000.0f), 0.7);
        // The strongest pulse after each period's start: the loop's returns.
        const auto period = static_cast<std::size_t>(rate / expected);
        std::vector<std::size_t> pulses;
        for (std::size_t from = period / 2; from + period <= out.left.size(); from += period) {
            const auto begin = out.left.begin() + static_cast<std::ptrdiff_t>(from);
            pulses.push_back(from
                             + static_cast<std::size_t>(
                                 std::max_element(begin, begin + static_cast<std::ptrdiff_t>(period)) - begin));
        }
        ASSERT_GE(pulses.size(), 4u);
        const double measured =
            rate * static_cast<double>(pulses.size() - 1) / static_cast<double>(pulses.back() - pulses.front());
        EXPECT_NEAR(measured / expected, 1.0, 0.01);
    }
}

TEST(ExpandedFxResonance, WithoutResonanceOnlyTheEntriesSound)
{
    // RESONANCE 0: each voice passes its entry, TIME x {0, 0.25, 0.625, 0.875} x RHYTHM
    // back, at a quarter of its level, panned by WIDTH (voice 1 left, voice 4 right);
    // the loops run but are not heard. A left-only impulse enters voice k with
    // 0.5 (1 - q/2) and leaves at (1 -+ 0.8 q) with q = (2k/3 - 1) x WIDTH / 100.
    const double rate = 48000.0;
    for (const float width : {0.0f, 100.0f, 40.0f}) {
        SCOPED_TRACE(testing::Message() << "WIDTH " << width);
        ExpandedFxParameters p = defaultsOf(FxType::Resonance);
        p.controls[kResonance] = 0.0f;
        p.controls[kTime] = 100.0f;
        p.controls[kRhythm] = 100.0f;
        p.controls[kFeedback] = 0.0f;
        p.controls[kDiffusion] = 0.0f;
        p.controls[kWidth] = width;
        p.controls[kVoice3Level] = -6.0f;
        auto slot = makeSlot(rate, FxType::Resonance, p);
        const std::size_t length = 6000;
        const Stereo out = run(*slot, impulse(length), std::vector<float>(length, 0.0f));
        const std::size_t entries[4] = {0, 1200, 3000, 4200};
        std::vector<float> left(length, 0.0f), right(length, 0.0f);
        for (std::size_t k = 0; k < 4; ++k) {
            const double q = (2.0 * static_cast<double>(k) / 3.0 - 1.0) * width / 100.0;
            const double level = k == 2 ? std::pow(10.0, -6.0 / 20.0) : 1.0;
            const double o = level * 0.5 * (1.0 - 0.5 * q) * 0.25;
            const double l = o * (1.0 - 0.8 * q);
            const double r = o * (1.0 + 0.8 * q);
            // The output width acts on the voice sums' mid and side.
            const double mid = (l + r) / 2.0;
            const double side = width / 100.0 * (l - r) / 2.0;
            left[entries[k]] = static_cast<float>(mid + side);
            right[entries[k]] = static_cast<float>(mid - side);
        }
        for (std::size_t n = 0; n < length; ++n) {
            ASSERT_NEAR(out.left[n], left[n], 1e-6) << n;
            ASSERT_NEAR(out.right[n], right[n], 1e-6) << n;
        }
    }
}

}  // namespace
