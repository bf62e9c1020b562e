/*
 * Checks the vector filter models and their shared drive stage with GoogleTest. The drive's gain
 * curve and tanh shaping are pinned to closed forms. Each filter model, driven at 1 and measured
 * in dB with filtertest::measuredDb, is compared with an analog prototype evaluated at the
 * prewarped s from prewarpedS and tanG, using the coefficients, gains and feedback the model
 * itself reports. Other tests pin knot values, the circuit model's Routh-Hurwitz scaling, the ring
 * carrier, DC behaviour, formant peaks and the rate-dependent early tap count. Every measurement
 * is preceded by reset, so no state carries over from the previous frequency.
 */
#include "dsp/filters/VectorCircuitFilter.h"
#include "dsp/filters/VectorDiscreteFilter.h"
#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorFormants.h"
#include "dsp/filters/VectorLadderFilter.h"
#include "dsp/filters/VectorMorph24.h"
#include "dsp/filters/VectorOnePole.h"
#include "dsp/filters/VectorRing.h"
#include "dsp/filters/VectorShelf.h"
#include "dsp/filters/VectorStateFilter.h"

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
using orvane::FilterMode;

TEST(VectorDrive, GainRunsFromOneAtDriveOneToSixteenAtEighteenDecibels)
{
    struct Case
    {
        float drive;
        double gain;
    };
    // Drive at or below 1 gives gain 1, and so do NaN and infinity. Large finite drive saturates
    // at 16. Between these points the gain is pinned at two places: 10^(9/20) maps to 1.5^4 and 8
    // maps to 16.
    const Case cases[] = {{1.0f, 1.0},
                          {0.5f, 1.0},
                          {-3.0f, 1.0},
                          {std::nanf(""), 1.0},
                          {std::pow(10.0f, 9.0f / 20.0f), std::pow(1.5, 4.0)},
                          {8.0f, 16.0},
                          {1e30f, 16.0},
                          {INFINITY, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        EXPECT_NEAR(orvane::VectorDrive::gainFor(c.drive), c.gain, 1e-5);
    }
    // Drive 1 leaves the input unshaped, bit for bit.
    orvane::VectorDrive drive;
    EXPECT_EQ(drive.apply(0.7371, 1.0f), 0.7371);
    // Shaping is 3 tanh(gain x / 3). For drive 8 and x = 0.1 this is 3 tanh(0.5333), about 1.465.
    EXPECT_NEAR(drive.apply(0.1, 8.0f), 3.0 * std::tanh(16.0 * 0.1 / 3.0), 1e-15);
}

// Each vector model at drive 1 against its analog prototype, prewarped as the model
// designs it. Float state-variable sections (the state model) keep well inside
// 0.05 dB; the double models inside 0.001 dB except deep in the stop band.
TEST(VectorModels, MagnitudeMatchesPrewarpedPrototype)
{
    constexpr double rate = 48000.0;
    const double frequencies[] = {100.0, 500.0, 1000.0, 2000.0, 4000.0, 9000.0};

    struct StateCase
    {
        FilterMode response;
        bool slope;
        float cutoff;
        float resonance;
    };
    for (const StateCase& c :
         {StateCase{FilterMode::LowPass, false, 1000.0f, 0.0f}, StateCase{FilterMode::LowPass, true, 2000.0f, 0.45f},
          StateCase{FilterMode::HighPass, false, 500.0f, 0.7f},
          StateCase{FilterMode::BandPass, true, 1500.0f, 0.95f}}) {
        orvane::VectorStateFilter f;
        f.prepare(rate);
        f.set(c.response, c.slope, c.cutoff, c.resonance);
        for (double hz : frequencies) {
            SCOPED_TRACE(testing::Message() << "state response " << int(c.response) << " slope " << c.slope << " r "
                                            << c.resonance << " f " << hz);
            const cd s = prewarpedS(hz, rate, tanG(c.cutoff, rate));
            // q is rounded to float so that k matches the single-precision sections the state
            // model runs.
            const double k = 1.0 / static_cast<float>(f.q());
            const cd d = s * s + k * s + 1.0;
            // The prototype is one second-order section, s² + k s + 1. Its numerator s² gives
            // high-pass, s gives band-pass and 1 gives low-pass.
            cd h = c.response == FilterMode::HighPass   ? s * s / d
                   : c.response == FilterMode::BandPass ? s / d
                                                        : 1.0 / d;
            // The steeper slope squares the response, which is two identical sections in series. A
            // -10 dB point becomes -20 dB.
            if (c.slope)
                h *= h;
            h *= f.outputGain();
            if (db(h) < -70.0)
                continue;  // float state noise
            f.reset();
            EXPECT_NEAR(measuredDb([&](float x) { return f.process(x, 1.0f); }, rate, hz), db(h), 0.05);
        }
    }

    for (int variant = 1; variant <= 4; ++variant) {
        for (float r : {0.0f, 0.45f, 0.95f}) {
            orvane::VectorLadderFilter f;
            f.prepare(rate);
            f.set(variant, 1200.0f, r);
            const double G = f.stageCoefficient();
            for (double hz : frequencies) {
                SCOPED_TRACE(testing::Message() << "ladder variant " << variant << " r " << r << " f " << hz);
                // The ladder's s uses G / (1 - G) from the model's own per-stage coefficient
                // instead of tanG. This makes each stage prototype 1 + s.
                const cd s = prewarpedS(hz, rate, G / (1.0 - G));
                const cd p = 1.0 + s;
                // With zero feedback the response reduces to gain / (1 + s)^variant. For example,
                // variant 2 leaves two stage poles and variant 4 all four. The feedback term then
                // moves the roots of (1 + s)^4 + feedback.
                const cd h = f.outputGain() * std::pow(p, 4 - variant) / (std::pow(p, 4) + f.feedback());
                f.reset();
                EXPECT_NEAR(measuredDb([&](float x) { return f.process(x, 1.0f); }, rate, hz), db(h), 0.01);
            }
        }
    }

    for (int variant = 0; variant <= 2; ++variant) {
        for (float r : {0.0f, 0.2f, 0.7f, 1.0f}) {
            orvane::VectorCircuitFilter f;
            f.prepare(rate);
            f.set(variant, 800.0f, r);
            const auto& c = f.coefficients();
            for (double hz : frequencies) {
                SCOPED_TRACE(testing::Message() << "circuit variant " << variant << " r " << r << " f " << hz);
                const cd s = prewarpedS(hz, rate, tanG(800.0, rate));
                // A fourth-order denominator s⁴ + c0 s³ + c1 s² + c2 s + c3, written in Horner
                // form, over the numerator c4 s + c5, all read from the model.
                const cd h = (c.c4 * s + c.c5) / ((((s + c.c0) * s + c.c1) * s + c.c2) * s + c.c3);
                if (db(h) < -100.0)
                    continue;
                f.reset();
                EXPECT_NEAR(measuredDb([&](float x) { return f.process(x, 1.0f); }, rate, hz), db(h), 0.01);
            }
        }
    }

    for (float morph : {0.0f, 0.25f, 0.5f, 1.0f}) {
        orvane::VectorMorph24 f;
        f.prepare(rate);
        f.set(1000.0f, 0.6f);
        // For resonance 0.6, 0.6^0.25 is about 0.8801, so q1 is about 0.5 / 0.1199, or 4.17. The
        // second stage uses the same q but capped at 1.
        const double q1 = 0.5 / (1.0 - std::pow(static_cast<double>(0.6f), 0.25));
        // Morph 0 gives low-pass weights (1, 0) and morph 1 gives high-pass (0, 1). Morph 0.5
        // gives (1, 1), so the numerator is s² + 1, a notch at the cutoff.
        const double wl = std::min(2.0 - 2.0 * morph, 1.0);
        const double wh = std::min(2.0 * morph, 1.0);
        for (double hz : frequencies) {
            SCOPED_TRACE(testing::Message() << "morph " << morph << " f " << hz);
            const cd s = prewarpedS(hz, rate, tanG(1000.0, rate));
            cd h = 1.0;
            for (double q : {q1, std::min(q1, 1.0)})
                h *= (wl + wh * s * s) / (s * s + s / q + 1.0);
            if (db(h) < -70.0)
                continue;  // the stage input is rounded to float
            f.reset();
            EXPECT_NEAR(measuredDb([&](float x) { return f.process(x, 1.0f, morph); }, rate, hz), db(h), 0.01);
        }
    }

    for (float morph : {0.0f, 0.3f, 0.75f, 1.0f}) {
        orvane::VectorShelf f;
        f.prepare(rate);
        f.set(3000.0f, 0.3f);
        // Damping k = 1 - 0.3^0.25, about 0.26.
        const double k = 1.0 - std::pow(static_cast<double>(0.3f), 0.25);
        const double sm = 2.0 * morph - 1.0;
        // Morph 0.5 gives gain 1, which is flat. Morph 0.75 gives 1 + 8·0.125 = 2, morph 1 gives
        // 9, morph 0.3 gives 1 - 0.064 = 0.936, and morph 0 gives 0.
        const double G = sm >= 0.0 ? 1.0 + 8.0 * sm * sm * sm : 1.0 + sm * sm * sm;
        for (double hz : frequencies) {
            SCOPED_TRACE(testing::Message() << "shelf morph " << morph << " f " << hz);
            const cd s = prewarpedS(hz, rate, tanG(3000.0, rate));
            // A high shelf: 1 at DC, rising to G as s grows.
            const cd h = 1.0 + (G - 1.0) * s * s / (s * s + 2.0 * k * s + 1.0);
            if (db(h) < -100.0)
                continue;
            f.reset();
            EXPECT_NEAR(measuredDb([&](float x) { return f.process(x, 1.0f, morph); }, rate, hz), db(h), 0.01);
        }
    }
}

TEST(VectorModels, TableKnotsGiveTheTabulatedDesign)
{
    orvane::VectorLadderFilter ladder;
    ladder.prepare(48000.0);
    ladder.set(1, 1000.0f, 0.3f);
    EXPECT_NEAR(ladder.feedback(), 1.249799, 1e-6);
    EXPECT_NEAR(dsptest::toDb(ladder.outputGain()), -0.1106941, 1e-6);
    ladder.set(3, 1000.0f, 1.0f);
    EXPECT_DOUBLE_EQ(ladder.feedback(), 3.995);
    EXPECT_NEAR(dsptest::toDb(ladder.outputGain()), -0.2249315, 1e-6);

    // Resonance 1 clamps to the 0.95 knot row (the stability limit leaves it alone).
    orvane::VectorCircuitFilter circuit;
    circuit.prepare(48000.0);
    circuit.set(1, 1000.0f, 1.0f);
    // Exact equality is expected here, so these row values pass through the stability scaling
    // unchanged.
    EXPECT_DOUBLE_EQ(circuit.coefficients().c0, 6.499961);
    EXPECT_DOUBLE_EQ(circuit.coefficients().c5, 12.16817);
    // Every row of every variant is scaled to within the Routh-Hurwitz limit.
    for (int variant = 0; variant <= 2; ++variant)
        for (float r = 0.0f; r <= 1.0f; r += 0.01f) {
            circuit.set(variant, 1000.0f, r);
            const auto& c = circuit.coefficients();
            // The factor 0.999 sets the margin below the limit (c0 c1 c2 - c2²) / c0². The 1e-12
            // factor only absorbs rounding in this recomputation.
            EXPECT_LE(c.c3, 0.999 * (c.c0 * c.c1 * c.c2 - c.c2 * c.c2) / (c.c0 * c.c0) * (1.0 + 1e-12));
        }

    // The state model's level at the knots is the tabulated one.
    orvane::VectorStateFilter state;
    state.prepare(48000.0);
    state.set(FilterMode::HighPass, true, 1000.0f, 0.6f);
    EXPECT_NEAR(dsptest::toDb(state.outputGain()), -11.3006, 1e-4);
    EXPECT_NEAR(state.q(), 1.92022, 1e-5);
}

TEST(VectorModels, ShelfAtMorphHalfPassesTheDrivenInput)
{
    orvane::VectorShelf shelf;
    shelf.prepare(44100.0);
    shelf.set(2000.0f, 0.9f);
    const auto input = dsptest::noise(512, 7);
    orvane::VectorDrive reference;
    for (float x : input)
        EXPECT_EQ(shelf.process(x, 3.0f, 0.5f), static_cast<float>(reference.apply(x, 3.0f)));
}

TEST(VectorModels, RingMultipliesByTheCarrierFromPhase0123)
{
    orvane::VectorRing ring;
    ring.prepare(48000.0);
    ring.set(440.0f);
    for (int n = 0; n < 1000; ++n) {
        // The carrier phase starts at 0.123 cycles and advances 440 / 48000 per sample. fmod wraps
        // it into [0, 1).
        const double phase = std::fmod(0.123 + n * 440.0 / 48000.0, 1.0);
        // The expected output is input times 1.03175 times the carrier sine. ASSERT stops at the
        // first mismatch and reports n.
        ASSERT_NEAR(ring.process(0.5f, 1.0f), 0.5 * 1.03175 * std::sin(2.0 * std::numbers::pi * phase), 1e-6) << n;
    }
}

TEST(VectorModels, DiscreteAndOnePoleModelsPassDcOrBlockIt)
{
    for (FilterMode response : {FilterMode::LowPass, FilterMode::HighPass, FilterMode::BandPass}) {
        for (bool slope : {false, true}) {
            orvane::VectorDiscreteFilter f;
            f.prepare(48000.0);
            f.set(response, slope, 1000.0f, 0.0f);
            float y = 0.0f;
            // One second of constant input lets the 1 kHz response settle to its DC gain.
            for (int n = 0; n < 48000; ++n)
                y = f.process(1.0f, 1.0f, 1.0f);
            SCOPED_TRACE(testing::Message() << int(response) << " slope " << slope);
            EXPECT_NEAR(y, response == FilterMode::LowPass ? 1.0 : 0.0, 1e-6);
            // A resonant low-pass peaks near the cutoff.
            f.set(response, slope, 1000.0f, 0.9f);
            // reset clears the settled DC state before the resonant response is measured.
            f.reset();
            if (response == FilterMode::LowPass) {
                EXPECT_GT(measuredDb([&](float x) { return f.process(x, 1.0f, 1.0f); }, 48000.0, 1000.0), 6.0);
            }
        }
    }
    for (bool high : {false, true}) {
        orvane::VectorOnePole f;
        f.prepare(48000.0);
        f.set(high, 500.0f);
        float y = 0.0f;
        // Half a second's cutoff of 500 Hz settles well within 48000 samples of DC. Low-pass ends
        // at 1 and high-pass at 0.
        for (int n = 0; n < 48000; ++n)
            y = f.process(1.0f, 1.0f);
        EXPECT_NEAR(y, high ? 0.0 : 1.0, 1e-6);
        f.reset();
        // About -3 dB at the cutoff (a discrete one-pole, not prewarped).
        EXPECT_NEAR(measuredDb([&](float x) { return f.process(x, 1.0f); }, 48000.0, 500.0), -3.0, 0.2);
    }
}

TEST(VectorFormants, VowelPeaksSitAtTheTabulatedFormants)
{
    // Men's /i/ (A = 0, B = 0): F1 270 Hz at 0 dB, F2 2290 Hz 20 dB below it.
    orvane::VectorFormants f;
    f.prepare(48000.0);
    // No set has been called yet, so the model outputs nothing.
    EXPECT_EQ(f.process(1.0f), 0.0f);  // silent before the first set
    // The fourth argument is held at 0 in every call here.
    f.set(0.0f, 0.0f, 0.0f, 0.0f);
    f.reset();
    EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, 48000.0, 270.0), 0.0, 0.6);
    f.reset();
    EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, 48000.0, 2290.0), -20.0, 0.6);
    f.reset();
    EXPECT_LT(measuredDb([&](float x) { return f.process(x); }, 48000.0, 1000.0), -15.0);
    // Narrowing the bandwidths (C) raises nothing at the peak but deepens the valleys.
    f.set(0.0f, 0.0f, 0.9f, 0.0f);
    f.reset();
    EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, 48000.0, 270.0), 0.0, 0.6);
    f.reset();
    EXPECT_LT(measuredDb([&](float x) { return f.process(x); }, 48000.0, 1000.0), -30.0);
}

TEST(VectorFormants, EarlyTapsFollowTheRate)
{
    struct Case
    {
        double rate;
        int taps;
    };
    // The tap count is the rate scaled from 24 taps at 48 kHz, rounded up and capped. For example,
    // 44100 · 24 / 48000 = 22.05 gives 23, and 384000 would give 192 but is capped at 128.
    for (const Case& c : {Case{48000.0, 24}, Case{96000.0, 48}, Case{44100.0, 23}, Case{384000.0, 128}}) {
        orvane::VectorFormants f;
        f.prepare(c.rate);
        f.set(0.5f, 0.5f, 0.3f, 0.0f);
        EXPECT_EQ(f.earlyTapCount(), c.taps) << c.rate;
    }
}

}  // namespace
