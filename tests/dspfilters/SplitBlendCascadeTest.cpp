/*
 * Checks the steep split, phase blend and tapped cascade filters against analog prototypes mapped
 * through the prewarped bilinear transform, plus the contour resonance curves for continuity and
 * range. Each filter exposes its derived corners, gains and coefficients. The references are
 * rebuilt from those values and compared with sine levels measured by measuredDb. Separate tests
 * pin the table lookups that produce those values at chosen settings, including clamping and
 * values held beyond the last knot.
 */
#include "dsp/filters/ContourResonance.h"
#include "dsp/filters/PhaseBlendFilter.h"
#include "dsp/filters/SteepSplitFilter.h"
#include "dsp/filters/TappedCascadeFilter.h"

#include "tests/dspfilters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

using filtertest::cd;
using filtertest::db;
using filtertest::measuredDb;
using filtertest::prewarpedS;
using filtertest::tanG;
using orvane::FilterMode;

// Ten identical second-order Butterworth sections with damping sqrt 2. Each section is -3.01 dB at
// s = j, so the cascade is -30.103 dB at its corner, as checked for the 1 kHz low-pass below.
cd butterworthPower10(cd s, bool highPass)
{
    const cd section = (highPass ? s * s : cd(1.0)) / (s * s + std::sqrt(2.0) * s + 1.0);
    return std::pow(section, 10);
}

TEST(SteepSplitFilter, MatchesTenButterworthSectionsPerCascade)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        FilterMode response;
        double cutoff;
        double amount;
        double frequency;
    };
    const Case cases[] = {
        {FilterMode::LowPass, 1000.0, 0.0, 1000.0},  {FilterMode::LowPass, 1000.0, 0.0, 800.0},
        {FilterMode::LowPass, 1000.0, 0.0, 1100.0},  {FilterMode::HighPass, 2000.0, 0.0, 2000.0},
        {FilterMode::HighPass, 2000.0, 0.0, 2400.0}, {FilterMode::BandPass, 1000.0, 0.0, 380.0},
        {FilterMode::BandPass, 1000.0, 0.0, 1000.0}, {FilterMode::BandPass, 1000.0, 0.0, 2640.0},
        {FilterMode::Notch, 1000.0, 0.5, 1000.0},    {FilterMode::Notch, 1000.0, 0.5, 300.0},
        {FilterMode::Peak, 5000.0, 0.0, 5000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "response " << int(c.response) << " fc " << c.cutoff << " f "
                                        << c.frequency);
        orvane::SteepSplitFilter f;
        f.prepare(rate);
        f.set(c.response, c.cutoff, c.amount);
        // The low-pass cascade uses lowCornerHz and the high-pass cascade uses highCornerHz. For
        // band-pass the high-pass corner sits below the low-pass corner, so their product passes
        // the band between them.
        const cd lo = butterworthPower10(prewarpedS(c.frequency, rate, tanG(f.lowCornerHz(), rate)), false);
        const cd hi = butterworthPower10(prewarpedS(c.frequency, rate, tanG(f.highCornerHz(), rate)), true);
        // Notch sums the two cascades instead of multiplying them. Peak takes the low-pass shape
        // alone.
        const cd h = c.response == FilterMode::HighPass   ? hi
                     : c.response == FilterMode::BandPass ? lo * hi
                     : c.response == FilterMode::Notch    ? lo + hi
                                                          : lo;
        EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, c.frequency), db(h), 0.05);
    }
    orvane::SteepSplitFilter f;
    f.prepare(rate);
    f.set(FilterMode::LowPass, 1000.0, 0.0);
    EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, 1000.0), -30.103, 0.01);
    // Band-pass at 1 kHz with amount 0 spans 2^-1.4..2^1.4 around it.
    f.set(FilterMode::BandPass, 1000.0, 0.0);
    // 1000 * 2^-1.4 is about 378.93 and 1000 * 2^1.4 about 2639.02.
    EXPECT_NEAR(f.highCornerHz(), 378.929, 0.001);
    EXPECT_NEAR(f.lowCornerHz(), 2639.016, 0.001);
    f.set(FilterMode::LowPass, 5.0, 0.0);
    // Corners are clamped to 20 Hz..20 kHz: 5 Hz reads back as the floor and 1e30 as the top.
    EXPECT_EQ(f.lowCornerHz(), 20.0);
    f.set(FilterMode::LowPass, 1e30, 0.0);
    EXPECT_EQ(f.lowCornerHz(), 20000.0);
}

TEST(PhaseBlendFilter, MatchesItsBlendedPrototypeThroughThePhaseNetwork)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double blend : {0.0, 0.4, 1.0}) {
            orvane::PhaseBlendFilter f;
            f.prepare(rate);
            f.set(700.0, 0.6, blend);
            for (double hz : {50.0, 300.0, 700.0, 2000.0, 9000.0}) {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " blend " << blend << " f " << hz);
                // The reference is a resonant section at sectionG and damping(), then a
                // first-order high-pass at highPassG, scaled by phaseGain.
                const cd s = prewarpedS(hz, rate, f.sectionG());
                const cd d = s * s + f.damping() * s + 1.0;
                // Blend 0 gives the low-pass alone scaled by lowPassCorrection, 1 gives the
                // high-pass s^2 / d, and 0.4 gives a linear mix of the two complex responses.
                const cd mixed = (1.0 - blend) * f.lowPassCorrection() / d + blend * s * s / d;
                const cd s30 = prewarpedS(hz, rate, f.highPassG());
                // The 9.2 Hz phase network is an all-pass: its magnitude is 1.
                const cd h = f.phaseGain() * mixed * s30 / (1.0 + s30);
                f.reset();
                EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, hz), db(h), 0.01);
            }
        }
    }
}

TEST(PhaseBlendFilter, QTableIsReadAtItsKnotsAndHeldBeyondTheLast)
{
    struct Case
    {
        double rate;
        double cutoff;
        double resonance;
        double q;
    };
    const Case cases[] = {
        {48000.0, 1118.44, 0.5, 3.29}, {48000.0, 85.03, 0.95, 14.23},  {48000.0, 10.0, 0.0, 1.35},
        {48000.0, 20000.0, 1.0, 4.16}, {96000.0, 30000.0, 0.97, 4.16}, {96000.0, 15124.82, 0.15, 1.31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cutoff << " Hz, r " << c.resonance);
        orvane::PhaseBlendFilter f;
        f.prepare(c.rate);
        f.set(c.cutoff, c.resonance, 0.0);
        // Q is 1 / damping. The 20 kHz case at 48 kHz and the 30 kHz case at 96 kHz, with
        // resonance near 1, both read the held end value 4.16.
        EXPECT_NEAR(1.0 / f.damping(), c.q, 1e-9);
    }
}

cd tappedPrototype(FilterMode response, bool slope, const orvane::TappedCascadeFilter& f, double hz, double rate)
{
    // H is the one-pole stage coefficient and H / (1 - H) its prewarped g. So p = 1 / (1 + s) is
    // one stage's low-pass and 1 - p its high-pass complement.
    const double H = f.stageCoefficient();
    const cd s = prewarpedS(hz, rate, H / (1.0 - H));
    const cd p = 1.0 / (1.0 + s);
    // Feedback k around four stages closes the loop as 1 / (1 + k p^4).
    const cd e = 1.0 / (1.0 + f.feedback() * std::pow(p, 4));
    cd tap;
    // The first-tap form uses one stage. Otherwise taps combine two or four stages: notch is (1 -
    // p)^2 + p^2, peak is (1 - 2p)^2, and the slope low-pass is p^4.
    if (f.firstTap())
        tap = response == FilterMode::HighPass ? e * (1.0 - p) : e * p;
    else
        switch (response) {
        case FilterMode::HighPass: tap = e * (1.0 - p) * (1.0 - p); break;
        case FilterMode::BandPass: tap = slope ? e * p * p * (1.0 - p) * (1.0 - p) : e * p * (1.0 - p); break;
        case FilterMode::Notch: tap = e * (1.0 - 2.0 * p + 2.0 * p * p); break;
        case FilterMode::Peak: tap = e * (1.0 - 4.0 * p + 4.0 * p * p); break;
        default: tap = slope ? e * std::pow(p, 4) : e * p * p; break;
        }
    const cd z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    // Emphasis adds a first-difference term (1 - z^-1) outside the analog prototype, then
    // outputGain scales the whole response.
    return tap * (1.0 + f.emphasis() * (1.0 - z1)) * f.outputGain();
}

TEST(TappedCascadeFilter, MatchesItsTappedLadderPrototype)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        FilterMode response;
        bool slope;
        double cutoff;
        double resonance;
    };
    const Case cases[] = {
        {FilterMode::LowPass, false, 1000.0, 0.0},  {FilterMode::LowPass, true, 1000.0, 0.85},
        {FilterMode::HighPass, false, 300.0, 0.5},  {FilterMode::BandPass, true, 2000.0, 0.7},
        {FilterMode::BandPass, false, 2000.0, 0.2}, {FilterMode::Notch, false, 800.0, 0.3},
        {FilterMode::Peak, false, 800.0, 0.95},     {FilterMode::Response7, true, 5000.0, 1.0},
    };
    for (const Case& c : cases) {
        orvane::TappedCascadeFilter f;
        f.prepare(rate);
        f.set(c.response, c.slope, c.cutoff, c.resonance);
        for (double hz : {100.0, 500.0, 1000.0, 3000.0, 12000.0}) {
            SCOPED_TRACE(testing::Message() << "response " << int(c.response) << " slope " << c.slope << " r "
                                            << c.resonance << " f " << hz);
            const cd h = tappedPrototype(c.response, c.slope, f, hz, rate);
            // Points below -120 dB are skipped and never measured.
            if (db(h) < -120.0)
                continue;
            f.reset();
            EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, hz), db(h), 0.01);
        }
    }
    // The direct entry's first-tap form.
    orvane::TappedCascadeFilter f;
    f.prepare(rate);
    const double w = std::numbers::pi * 2000.0 / rate;
    const double H = w / (w + 1.0);
    // With H = w / (w + 1), H / (1 - H) equals w = pi * 2000 / rate, so the reference's stage
    // corner is 2 kHz.
    f.setDirect({true, FilterMode::HighPass, H, 3.95, 1.0 / (1.0 + 3.95 * std::pow(H, 4)), 1.29, -0.105});
    for (double hz : {200.0, 2000.0, 9000.0}) {
        SCOPED_TRACE(hz);
        f.reset();
        EXPECT_NEAR(measuredDb([&](float x) { return f.process(x); }, rate, hz),
                    db(tappedPrototype(FilterMode::HighPass, false, f, hz, rate)), 0.01);
    }
}

TEST(TappedCascadeFilter, ResonanceTableEndsAtTheLastSegment)
{
    struct Case
    {
        double resonance;
        double feedback;
        double gain;
    };
    // Resonance 0.1 still gives no feedback. Resonance 7.0 is held at the resonance-1 values of
    // 3.85 and 3.95.
    for (const Case& c : {Case{0.0, 0.0, 1.176}, Case{0.1, 0.0, 1.176}, Case{0.5, 1.26, 2.405}, Case{0.95, 3.63, 3.86},
                          Case{1.0, 3.85, 3.95}, Case{7.0, 3.85, 3.95}}) {
        orvane::TappedCascadeFilter f;
        f.prepare(48000.0);
        f.set(FilterMode::LowPass, false, 1000.0, c.resonance);
        EXPECT_NEAR(f.feedback(), c.feedback, 1e-12) << c.resonance;
        EXPECT_NEAR(f.outputGain(), c.gain, 1e-12) << c.resonance;
    }
}

TEST(ContourResonance, CubicSegmentsJoinAndEndAtTheirLevels)
{
    for (bool slope : {false, true}) {
        SCOPED_TRACE(slope);
        // Both curves start at 0 dB. The slope curve ends at -28 dB and the other at -6, the same
        // end levels as the biquad compensation for orders 2 and 1.
        EXPECT_NEAR(orvane::contourResonanceGainDb(0.0f, slope), 0.0, 1e-4);
        EXPECT_NEAR(orvane::contourResonanceGainDb(1.0f, slope), slope ? -28.0 : -6.0, 0.01);
        // Approaching each knot from below meets the next segment's start within 0.01 dB.
        for (int i = 1; i < 20; ++i) {
            const float knot = 0.05f * static_cast<float>(i);
            const float below = std::nextafter(knot, 0.0f);
            EXPECT_NEAR(orvane::contourResonanceGainDb(below, slope), orvane::contourResonanceGainDb(knot, slope), 0.01)
                << "knot " << i;
        }
        // Falling all the way.
        for (float r = 0.0f; r < 1.0f; r += 0.01f)
            EXPECT_GE(orvane::contourResonanceGainDb(r, slope),
                      orvane::contourResonanceGainDb(r + 0.01f, slope) - 1e-3);
    }
    EXPECT_FLOAT_EQ(orvane::contourResonanceQ(0.0f), 0.5f);
    EXPECT_FLOAT_EQ(orvane::contourResonanceQ(1.0f), 15.0f);
    // A NaN resonance gives the resonance-0 Q of 0.5.
    EXPECT_FLOAT_EQ(orvane::contourResonanceQ(std::nanf("")), 0.5f);
}

}  // namespace
