#include "dsp/primitives/StateVariableFilter.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using orvane::FilterMode;
using orvane::StateVariableFilter;

constexpr double kRate = 48000.0;

// Analog prototype responses with s normalised to the cutoff. The trapezoidal SVF is
// the bilinear transform prewarped at the cutoff, so the digital response at f is the
// analog one at s = j tan(pi f / fs) / tan(pi fc / fs).
std::complex<double> analogResponse(FilterMode mode, double cutoffHz, double q, double f)
{
    const double k = 1.0 / q;
    const std::complex<double> s(0.0, std::tan(std::numbers::pi * f / kRate)
                                          / std::tan(std::numbers::pi * cutoffHz / kRate));
    const std::complex<double> d = s * s + k * s + 1.0;
    switch (mode) {
    case FilterMode::LowPass: return 1.0 / d;
    case FilterMode::HighPass: return s * s / d;
    case FilterMode::BandPass: return s / d;
    case FilterMode::Notch: return (s * s + 1.0) / d;
    case FilterMode::Peak: return 1.0 + (1.0 - k / 2.0) * s / d;
    default: return 1.0;
    }
}

TEST(StateVariableFilter, MagnitudeMatchesPrewarpedAnalogPrototype)
{
    struct Case
    {
        FilterMode mode;
        float cutoffHz;
        float q;
        double frequencyHz;
    };
    const Case cases[] = {
        {FilterMode::LowPass, 1000.0f, 0.7071f, 1000.0}, {FilterMode::LowPass, 1000.0f, 0.7071f, 250.0},
        {FilterMode::LowPass, 1000.0f, 0.7071f, 8000.0}, {FilterMode::LowPass, 200.0f, 8.0f, 200.0},
        {FilterMode::HighPass, 2000.0f, 0.5f, 500.0},    {FilterMode::HighPass, 2000.0f, 0.5f, 12000.0},
        {FilterMode::BandPass, 3000.0f, 4.0f, 3000.0},   {FilterMode::BandPass, 3000.0f, 4.0f, 1500.0},
        {FilterMode::Notch, 5000.0f, 2.0f, 4000.0},      {FilterMode::Notch, 5000.0f, 2.0f, 20000.0},
        {FilterMode::Peak, 800.0f, 3.0f, 800.0},         {FilterMode::Peak, 800.0f, 3.0f, 3200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " fc " << c.cutoffHz << " Q " << c.q
                                        << " f " << c.frequencyHz);
        StateVariableFilter filter;
        filter.prepare(kRate);
        filter.setMode(c.mode);
        filter.setCutoffAndQ(c.cutoffHz, c.q);
        // 24000 settle samples: the slowest case (Q 8 at 200 Hz) decays with a time
        // constant of 2Q / (2 pi fc) = 12.7 ms, so the transient is below 1e-30.
        const auto gain =
            dsptest::measureGain([&](float x) { return filter.processSample(x); }, kRate, c.frequencyHz, 24000, 4800);
        const double expected = std::abs(analogResponse(c.mode, c.cutoffHz, c.q, c.frequencyHz));
        // Float coefficients and states: relative error well below 1e-4 (0.001 dB);
        // 0.01 dB leaves room for the float-rounded g.
        EXPECT_NEAR(dsptest::toDb(std::abs(gain)), dsptest::toDb(expected), 0.01);
    }
}

TEST(StateVariableFilter, ButterworthLowPassIsMinus3DbAtCutoff)
{
    StateVariableFilter filter;
    filter.prepare(kRate);
    filter.setCutoffAndQ(1000.0f, static_cast<float>(std::numbers::sqrt2 / 2.0));
    const auto gain = dsptest::measureGain([&](float x) { return filter.processSample(x); }, kRate, 1000.0, 9600, 4800);
    EXPECT_NEAR(dsptest::toDb(std::abs(gain)), -3.0103, 0.01);
}

TEST(StateVariableFilter, SettersLimitCutoffAndQ)
{
    StateVariableFilter filter;
    filter.prepare(kRate);
    filter.setCutoffAndResonance(30000.0f, 0.0f);
    EXPECT_EQ(filter.getCutoffHz(), 21600.0f);
    EXPECT_EQ(filter.getQ(), 0.5f);
    filter.setCutoffAndResonance(5.0f, 1.0f);
    EXPECT_EQ(filter.getCutoffHz(), 10.0f);
    EXPECT_EQ(filter.getQ(), 20.0f);
    filter.setCutoffAndQ(5.0f, 100.0f);
    EXPECT_EQ(filter.getCutoffHz(), 5.0f);
    EXPECT_EQ(filter.getQ(), 50.0f);
    filter.setCutoffAndQ(0.0f, 0.0f);
    EXPECT_EQ(filter.getCutoffHz(), 1.0f);
    EXPECT_EQ(filter.getQ(), 0.05f);

    // A rate below 22.2 Hz puts fmax under 10 Hz: the cutoff becomes fmax, never
    // below 1 Hz.
    filter.prepare(10.0);
    filter.setCutoffAndResonance(1000.0f, 0.0f);
    EXPECT_EQ(filter.getCutoffHz(), 4.5f);
    filter.prepare(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(filter.getSampleRate(), 1.0);
    filter.setCutoffAndResonance(1000.0f, 0.0f);
    EXPECT_EQ(filter.getCutoffHz(), 1.0f);
}

using dsptest::noise;

TEST(StateVariableFilter, PrepareForcesRedesignEvenWithSameValues)
{
    // Same cutoff and Q, new rate: a filter that skipped the redesign would keep the
    // 48 kHz coefficients and differ from a fresh 96 kHz filter.
    StateVariableFilter reused;
    reused.prepare(kRate);
    reused.setCutoffAndQ(1000.0f, 2.0f);
    reused.prepare(96000.0);
    reused.setCutoffAndQ(1000.0f, 2.0f);
    StateVariableFilter fresh;
    fresh.prepare(96000.0);
    fresh.setCutoffAndQ(1000.0f, 2.0f);
    for (float x : noise(512, 7u))
        ASSERT_EQ(reused.processSample(x), fresh.processSample(x));
}

TEST(StateVariableFilter, ResetEqualsFreshObject)
{
    const auto input = noise(300, 11u);
    StateVariableFilter used;
    used.prepare(kRate);
    used.setMode(FilterMode::BandPass);
    used.setCutoffAndResonance(700.0f, 0.8f);
    for (float x : input)
        used.processSample(x);
    used.reset();
    StateVariableFilter fresh;
    fresh.prepare(kRate);
    fresh.setMode(FilterMode::BandPass);
    fresh.setCutoffAndResonance(700.0f, 0.8f);
    for (float x : input)
        ASSERT_EQ(used.processSample(x), fresh.processSample(x));
}

TEST(StateVariableFilter, BypassFreezesStateOtherResponsesAdvanceIt)
{
    const auto input = noise(200, 3u);
    StateVariableFilter reference;
    reference.prepare(kRate);
    reference.setCutoffAndQ(1500.0f, 1.0f);
    StateVariableFilter bypassed = reference;
    StateVariableFilter response7 = reference;

    for (int n = 0; n < 100; ++n) {
        reference.processSample(input[static_cast<std::size_t>(n)]);
        bypassed.processSample(input[static_cast<std::size_t>(n)]);
        response7.processSample(input[static_cast<std::size_t>(n)]);
    }
    bypassed.setMode(FilterMode::Bypass);
    response7.setMode(FilterMode::Response7);
    for (float x : {0.5f, -0.25f, 1.0e-40f, 0.75f}) {
        EXPECT_EQ(bypassed.processSample(x), orvane::flushToZero(x));
        EXPECT_EQ(response7.processSample(x), orvane::flushToZero(x));
    }
    // Back to low-pass: the bypassed filter resumes exactly where the reference
    // stands; the one that ran Response7 has moved on.
    bypassed.setMode(FilterMode::LowPass);
    response7.setMode(FilterMode::LowPass);
    bool response7Differs = false;
    for (int n = 100; n < 200; ++n) {
        const float x = input[static_cast<std::size_t>(n)];
        const float expected = reference.processSample(x);
        ASSERT_EQ(bypassed.processSample(x), expected);
        response7Differs |= response7.processSample(x) != expected;
    }
    EXPECT_TRUE(response7Differs);
}

TEST(StateVariableFilter, BadInputsAndCutoffsNeverPoisonState)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    StateVariableFilter filter;
    filter.prepare(kRate);
    filter.setCutoffAndQ(1000.0f, 0.7f);
    StateVariableFilter clean = filter;

    // Subnormal and infinite inputs are treated as 0.
    EXPECT_EQ(filter.processSample(1.0e-40f), clean.processSample(0.0f));
    EXPECT_EQ(filter.processSample(inf), clean.processSample(0.0f));
    EXPECT_EQ(filter.processSample(-inf), clean.processSample(0.0f));
    EXPECT_EQ(filter.processSample(nan), clean.processSample(0.0f));

    // A NaN cutoff is silence, then a finite cutoff recovers at once.
    filter.setCutoffAndQ(nan, 0.7f);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(filter.processSample(0.5f), 0.0f);
    filter.setCutoffAndQ(1000.0f, 0.7f);
    float y = 0.0f;
    for (int n = 0; n < 1000; ++n)
        y = filter.processSample(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-3f);  // DC through a low-pass
}

TEST(StateVariableFilter, PeakWithZeroResonanceIsIdentity)
{
    StateVariableFilter filter;
    filter.prepare(kRate);
    filter.setMode(FilterMode::Peak);
    filter.setCutoffAndResonance(1000.0f, 0.0f);
    for (float x : noise(256, 5u))
        ASSERT_EQ(filter.processSample(x), x);
}

}  // namespace
