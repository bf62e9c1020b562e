/*
 * Checks the spectrum biquad, comb and vowel filters against closed-form references. Each biquad
 * type is compared with its analog prototype through the prewarped bilinear map, scaled by the
 * filter's own compensation gain. The comb is checked for its loop phase at its tuned frequency,
 * its feed-forward impulse response, and its dispersion corner and line length. The vowel filter
 * is checked against its summed formant band-passes. Levels measured through measuredDb use test
 * frequencies that are multiples of 10 Hz.
 */
#include "dsp/filters/SpectrumBiquad.h"
#include "dsp/filters/SpectrumComb.h"
#include "dsp/filters/SpectrumVowel.h"

#include "tests/dspfilters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using filtertest::cd;
using filtertest::db;
using filtertest::measuredDb;
using filtertest::prewarpedS;
using filtertest::tanG;

// Analog prototype of a spectrum biquad type at s (normalised to its g).
cd biquadPrototype(int type, double k, cd s)
{
    // Types 0 and 4 are one-pole low- and high-pass. The test builds type 4's reference with the
    // unwarped g = pi fc / rate instead of the tan prewarp.
    if (type == 0 || type == 4)
        return type == 0 ? 1.0 / (1.0 + s) : s / (1.0 + s);
    const cd d = s * s + k * s + 1.0;
    // Types 1..3 are low-pass, 5..7 high-pass, 8..10 band-pass and 11..13 notch. Types 14..16 are
    // all-pass, since s^2 - k s + 1 over s^2 + k s + 1 has unit magnitude on the imaginary axis.
    // Each is 1 to 3 identical sections; for example, type 9 is family 2, order 2, giving (s /
    // d)^2.
    const int family = type <= 3 ? 0 : type <= 7 ? 1 : type <= 10 ? 2 : type <= 13 ? 3 : 4;
    const int order = type <= 3    ? type
                      : type <= 7  ? type - 4
                      : type <= 10 ? type - 7
                      : type <= 13 ? type - 10
                                   : type - 13;
    const cd stage = family == 0   ? 1.0 / d
                     : family == 1 ? s * s / d
                     : family == 2 ? s / d
                     : family == 3 ? (s * s + 1.0) / d
                                   : (s * s - k * s + 1.0) / d;
    return std::pow(stage, order);
}

TEST(SpectrumBiquad, EveryTypeMatchesItsCompensatedPrototype)
{
    for (double rate : {44100.0, 96000.0}) {
        for (int type = 0; type <= 16; ++type) {
            for (double r : {0.0, 0.55, 1.0}) {
                orvane::SpectrumBiquad f;
                f.prepare(rate);
                const double fc = 1500.0;
                f.set(type, fc, r);
                const double g = type == 4 ? std::numbers::pi * fc / rate : tanG(fc, rate);
                for (double hz : {200.0, 1500.0, 6000.0}) {
                    SCOPED_TRACE(testing::Message()
                                 << "rate " << rate << " type " << type << " r " << r << " f " << hz);
                    // Damping k comes from the filter itself. This checks the structure and the
                    // compensation gain, not the mapping from resonance to damping.
                    const cd h = f.compensationGain() * biquadPrototype(type, f.damping(), prewarpedS(hz, rate, g));
                    // Points more than 100 dB down are skipped, so only the remaining levels are
                    // held to 0.01 dB.
                    if (db(h) < -100.0)
                        continue;
                    // Clears the previous frequency's state, so each measurement starts from
                    // silence before measuredDb's one-second settle.
                    f.reset();
                    EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, hz), db(h), 0.01);
                }
            }
        }
    }
    orvane::SpectrumBiquad f;
    f.prepare(48000.0);
    f.set(1, 1000.0, 1.0);
    // Type 1 (one low-pass section) at full resonance is compensated by -6 dB, the end of the
    // order-1 curve tested below. Type 0 is left at exactly unity.
    EXPECT_NEAR(dsptest::toDb(f.compensationGain()), -6.0, 0.01);
    f.set(0, 1000.0, 1.0);
    EXPECT_EQ(f.compensationGain(), 1.0);
}

TEST(SpectrumBiquad, CompensationCurvesJoinAndReachTheirEnds)
{
    struct Case
    {
        int order;
        bool bandPass;
        double start;
        double end;
    };
    // Each case gives a curve's level at resonance 0 and at 1 for one stage order, with separate
    // curves for band-pass types. The band-pass curves start above 0 dB; for example, order 2 runs
    // from +12 to -24 dB.
    for (const Case& c : {Case{1, false, 0.0, -6.0}, Case{2, false, 0.0, -28.0}, Case{3, false, 0.0, -48.0},
                          Case{1, true, 6.0, -8.0}, Case{2, true, 12.0, -24.0}, Case{3, true, 20.0, -48.0}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " band " << c.bandPass);
        EXPECT_NEAR(orvane::SpectrumBiquad::compensationDb(c.order, c.bandPass, 0.0), c.start, 0.01);
        EXPECT_NEAR(orvane::SpectrumBiquad::compensationDb(c.order, c.bandPass, 1.0), c.end, 0.01);
        // Knots sit every 0.1 of resonance. The value just below each knot (nextafter toward 0)
        // must match the value at the knot within 0.01 dB, so adjacent segments join without a
        // jump.
        for (int i = 1; i < 10; ++i) {
            const double knot = 0.1 * i;
            EXPECT_NEAR(orvane::SpectrumBiquad::compensationDb(c.order, c.bandPass, std::nextafter(knot, 0.0)),
                        orvane::SpectrumBiquad::compensationDb(c.order, c.bandPass, knot), 0.01)
                << "knot " << i;
        }
    }
}

// The comb's loop phase at its own frequency, measured with no feedback: the line
// holds the loop signal, and read() after a sample is the next sample's tap. The
// resonance sits where the loop turns a whole cycle; an error of delta radians
// detunes it by about 1200 log2(2 pi / (2 pi - delta)) cents.
double loopDetuneCents(int variant, double rate, double hz, double tone, double dispersion)
{
    orvane::SpectrumComb comb;
    comb.prepare(rate);
    comb.set(variant, hz, 0.0, tone, dispersion);
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const int settle = static_cast<int>(rate);
    const int measure = static_cast<int>(rate);
    std::complex<double> acc;
    for (int n = 0; n < settle + measure; ++n) {
        (void)comb.process(static_cast<float>(std::sin(w * n)));
        // Only the second of the two seconds is summed, after the comb has settled. Multiplying by
        // e^{-j w (n+1)} correlates each tap against the input's phase, so acc's angle is the
        // loop's phase shift.
        if (n >= settle)
            acc += comb.read() * std::polar(1.0, -w * (n + 1));  // the tap belongs to sample n + 1
    }
    const double delta = std::arg(acc * cd(0.0, 1.0));  // sin is the reference: multiply by j
    // For example, delta = 0.01 rad gives 1200 log2(2 pi / (2 pi - 0.01)), about 2.76 cents. A
    // positive delta reads as positive cents.
    return 1200.0 * std::log2(2.0 * std::numbers::pi / (2.0 * std::numbers::pi - delta));
}

TEST(SpectrumComb, CombsRingAtTheirFrequency)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double hz : {110.0, 261.63, 440.0, 1000.0, 2500.0, 5000.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz rate, comb at " << hz);
            // Lagrange interpolation keeps a plain comb within half a cent below 6 kHz.
            EXPECT_NEAR(loopDetuneCents(0, rate, hz, 8000.0, 0.0), 0.0, 0.5);
            // Variant 2 is checked at tone corners of 2 and 8 kHz and dispersion 0 and 0.5, with a
            // looser 10-cent tolerance.
            for (double tone : {2000.0, 8000.0})
                for (double dispersion : {0.0, 0.5})
                    EXPECT_NEAR(loopDetuneCents(2, rate, hz, tone, dispersion), 0.0, 10.0)
                        << "tone " << tone << " dispersion " << dispersion;
        }
    }
}

TEST(SpectrumComb, FeedForwardCombNeverRecirculates)
{
    orvane::SpectrumComb comb;
    comb.prepare(48000.0);
    // 480 Hz at 48 kHz gives 100 samples of delay. Resonance 1.0 yields a delayed tap of 0.99, not
    // 1.
    comb.set(1, 480.0, 1.0, 8000.0, 0.0);  // delay 100 samples
    std::vector<float> out;
    for (int n = 0; n < 2000; ++n)
        out.push_back(comb.process(n == 0 ? 1.0f : 0.0f));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[100], 0.99, 1e-6);
    // Apart from the impulse itself, only sample 100 may be nonzero: one echo, with none at 200,
    // 300 and so on.
    for (int n = 1; n < 2000; ++n)
        if (n != 100) {
            EXPECT_EQ(out[static_cast<std::size_t>(n)], 0.0f) << n;
        }
}

TEST(SpectrumComb, DispersionCornersAndLineLength)
{
    // These reference values pin the corner formula at fixed points. The 20000-at-amount-1 case
    // checks that the result never drops below 0.01.
    EXPECT_NEAR(orvane::SpectrumComb::dispersionFrequency(129.1720475, 0.5), 208.5336, 1e-3);
    EXPECT_NEAR(orvane::SpectrumComb::dispersionFrequency(44.8448971, 1.0), 1.345347, 1e-6);
    EXPECT_NEAR(orvane::SpectrumComb::dispersionFrequency(612.9263277, 0.0), 8000.0, 1e-6);
    EXPECT_GE(orvane::SpectrumComb::dispersionFrequency(20000.0, 1.0), 0.01);
    // The corner falls monotonically with the amount.
    for (double a = 0.0; a < 1.0; a += 0.01)
        EXPECT_GT(orvane::SpectrumComb::dispersionFrequency(300.0, a),
                  orvane::SpectrumComb::dispersionFrequency(300.0, a + 0.01));

    // A huge or infinite rate keeps the 384 kHz line and the delay within it.
    for (double rate : {1e9, std::numeric_limits<double>::infinity(), 384000.0}) {
        orvane::SpectrumComb comb;
        comb.prepare(rate);
        comb.set(0, 10.0, 0.5, 8000.0, 0.0);
        // A 10 Hz comb at 1e9 Hz would need 1e8 samples. The delay must still stay at least 4
        // samples short of kMaxLength, including at an infinite rate.
        EXPECT_LE(comb.delaySamples(), static_cast<double>(orvane::SpectrumComb::kMaxLength) - 4.0);
        EXPECT_TRUE(std::isfinite(comb.process(1.0f)));
    }
}

TEST(SpectrumVowel, FormantsMatchTheirBandPassPrototypes)
{
    constexpr double rate = 48000.0;
    for (float vowel : {0.0f, 0.125f, 0.25f, 0.6f, 1.0f}) {
        orvane::SpectrumVowel f;
        f.prepare(rate);
        f.set(vowel, 1.0f, 1.0f, -120.0f);
        for (double hz : {200.0, 400.0, 650.0, 1620.0, 2800.0}) {
            SCOPED_TRACE(testing::Message() << "vowel " << vowel << " f " << hz);
            // z1 is z^-1 on the unit circle at hz. Each formant is a biquad with no b1 term,
            // weighted by its gain, and the four are summed in parallel.
            const cd z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
            cd h = 0.0;
            for (int k = 0; k < 4; ++k) {
                const auto& b = f.formant(k);
                h += b.gain * (b.b0 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
            }
            f.reset();
            EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, hz), db(h), 0.01);
        }
    }
    // At vowel 0.25 the second vowel sounds alone: its first formant peaks at 400 Hz
    // with gain 5.925 (a unit-peak band-pass).
    orvane::SpectrumVowel f;
    f.prepare(rate);
    f.set(0.25f, 1.0f, 1.0f, -120.0f);
    // A last argument of -120 gives a dry gain of exactly 0, and 0 gives exactly 1 (checked
    // below).
    EXPECT_EQ(f.dryGain(), 0.0);
    const auto& first = f.formant(0);
    const double w = 2.0 * std::numbers::pi * 400.0 / rate;
    // This is the normalised -2 cos w / (1 + alpha) with alpha = sin w / (2 Q). Here sin(w) * 40 /
    // 800 means Q = 10 at 400 Hz, a 40 Hz bandwidth.
    EXPECT_NEAR(first.a1, -2.0 * std::cos(w) / (1.0 + std::sin(w) * 40.0 / 800.0), 1e-12);
    EXPECT_NEAR(first.gain, 5.925, 1e-12);
    // At 0.125 an even blend of the first two vowels.
    f.set(0.125f, 1.0f, 1.0f, 0.0f);
    // In the even blend the second vowel's formant sits 9 dB down: 5.925 * 10^(-9/20) is about
    // 2.102.
    EXPECT_NEAR(f.formant(1).gain, 5.925 * std::pow(10.0, -9.0 / 20.0), 1e-9);
    EXPECT_EQ(f.dryGain(), 1.0);
}

}  // namespace
