// The character filter's built-in models against closed forms and small references:
// the main path against the prewarped prototype, the contour level, the one-pole,
// band-notch and morph against state-variable filters, the all-pass chains by their
// phase, the combs by their delay, the vowel bands by their profiles, the ladder by
// its slope; and the pre-drive curves.
#include "tests/dspfilters/CharacterFilterSupport.h"
#include "tests/dspfilters/FilterTestSupport.h"

#include "dsp/primitives/Flush.h"
#include "dsp/primitives/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace charactertest;
using filtertest::cd;
using orvane::StateVariableFilter;

constexpr double kRate = 48000.0;

// Level (dB) of a configured filter at f, measured with a small sine (the shaped
// models are linear there; the Tanh pre-drive at drive 1 is tanh(x)).
double levelDb(CharacterFilter& filter, double hz, float drive = 1.0f, DriveStyle style = kNoDrive)
{
    return filtertest::measuredDb([&](float x) { return filter.processSample(1e-3f * x, drive, style) / 1e-3f; }, kRate,
                                  hz);
}

CharacterFilter prepared(FilterModel model, FilterMode response, bool slope24, float cutoffHz, float resonance)
{
    CharacterFilter filter;
    filter.prepare(kRate);
    configure(filter, model, response, slope24, cutoffHz, resonance);
    return filter;
}

// The digital response of a chain of first-order all-passes at f, from its impulse
// response (long enough for the chain to ring out).
std::complex<double> transferAt(const std::vector<float>& impulseResponse, double hz)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    for (std::size_t n = 0; n < impulseResponse.size(); ++n)
        sum += static_cast<double>(impulseResponse[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return sum;
}

std::vector<float> impulseResponse(CharacterFilter& filter, std::size_t length)
{
    std::vector<float> input(length, 0.0f);
    input[0] = 1.0f;
    return run(filter, input, 1.0f, kNoDrive);
}

TEST(CharacterFilterModels, MainPathMatchesThePrewarpedPrototype)
{
    const float fc = 1000.0f;
    const float r = 0.3f;
    const double k = 1.0 / (0.5 + 19.5 * r * r);
    const double g = filtertest::tanG(fc, kRate);
    for (FilterMode response : {FilterMode::LowPass, FilterMode::HighPass, FilterMode::BandPass})
        for (bool slope24 : {false, true})
            for (double hz : {100.0, 700.0, 1000.0, 1500.0, 6000.0}) {
                SCOPED_TRACE(testing::Message() << "response " << static_cast<int>(response) << " slope24 " << slope24
                                                << " at " << hz << " Hz");
                const cd s = filtertest::prewarpedS(hz, kRate, g);
                const cd d = s * s + k * s + 1.0;
                cd h = response == FilterMode::LowPass ? 1.0 / d : response == FilterMode::HighPass ? s * s / d : s / d;
                if (slope24 && response != FilterMode::BandPass)
                    h *= h;  // the second stage serves low- and high-pass only
                CharacterFilter filter = prepared(FilterModel::Clean, response, slope24, fc, r);
                // 0.01 dB in the passband; deep stop-band values are looser (rounding).
                EXPECT_NEAR(levelDb(filter, hz), filtertest::db(h), filtertest::db(h) < -40.0 ? 0.2 : 0.01);
            }
}

TEST(CharacterFilterModels, ContourCompensatesTheLevelAtFullResonance)
{
    // Far below a 5 kHz cutoff the state-variable low-pass passes at 0 dB, so what is
    // left is the contour gain: -6 dB for 12 dB, -28 dB for 24 dB; none for band-pass,
    // whose peak is the full Q of 15.
    for (bool slope24 : {false, true}) {
        CharacterFilter filter;
        filter.prepare(kRate);
        filter.setContourResonance(true);
        configure(filter, FilterModel::Clean, FilterMode::LowPass, slope24, 5000.0f, 1.0f);
        EXPECT_NEAR(levelDb(filter, 50.0), slope24 ? -28.0 : -6.0, 0.01);
    }
    CharacterFilter bandPass;
    bandPass.prepare(kRate);
    bandPass.setContourResonance(true);
    configure(bandPass, FilterModel::Clean, FilterMode::BandPass, false, 1000.0f, 1.0f);
    EXPECT_NEAR(levelDb(bandPass, 1000.0), 20.0 * std::log10(15.0), 0.01);
}

TEST(CharacterFilterModels, OnePoleIsATrapezoidalLowPassForEveryResponseButHighPass)
{
    const float fc = 800.0f;
    const double g = filtertest::tanG(fc, kRate);
    for (double hz : {100.0, 800.0, 5000.0}) {
        const cd s = filtertest::prewarpedS(hz, kRate, g);
        CharacterFilter low = prepared(FilterModel::OnePole, FilterMode::LowPass, false, fc, 0.0f);
        CharacterFilter high = prepared(FilterModel::OnePole, FilterMode::HighPass, false, fc, 0.0f);
        EXPECT_NEAR(levelDb(low, hz), filtertest::db(1.0 / (1.0 + s)), 0.01);
        EXPECT_NEAR(levelDb(high, hz), filtertest::db(s / (1.0 + s)), 0.01);
    }
    const auto input = dsptest::noise(2000, 3);
    CharacterFilter low = prepared(FilterModel::OnePole, FilterMode::LowPass, false, fc, 0.0f);
    for (FilterMode other : {FilterMode::BandPass, FilterMode::Notch, FilterMode::Response8}) {
        CharacterFilter filter = prepared(FilterModel::OnePole, other, false, fc, 0.0f);
        low.reset();
        EXPECT_EQ(run(filter, input), run(low, input));
    }
}

TEST(CharacterFilterModels, BandNotchIsABandPassIntoANotchAtTheMorphNote)
{
    const float fc = 1500.0f;
    const float r = 0.7f;
    CharacterFilter filter;
    filter.prepare(kRate);
    filter.morph = 0.5f;
    configure(filter, FilterModel::BandNotch, FilterMode::LowPass, false, fc, r);
    StateVariableFilter bandPass;
    StateVariableFilter notch;
    bandPass.prepare(kRate);
    notch.prepare(kRate);
    bandPass.setMode(FilterMode::BandPass);
    bandPass.setCutoffAndQ(fc, 1.0f / std::max(2.0f * (1.0f - std::pow(r, 0.25f)), 0.02f));
    notch.setMode(FilterMode::Notch);
    const float noteHz = static_cast<float>(8.175799 * std::exp2(10.666667 * 0.5));  // MIDI note 64
    notch.setCutoffAndQ(noteHz, 0.5f);
    // The input is the sample times the drive, without a curve.
    for (float x : dsptest::noise(3000, 11))
        ASSERT_EQ(filter.processSample(x, 1.5f, DriveStyle::Tanh),
                  orvane::flushToZero(notch.processSample(bandPass.processSample(x * 1.5f))));
    EXPECT_NEAR(noteHz, 329.63, 0.01);
}

TEST(CharacterFilterModels, StateVariableMorphBlendsLowPassIntoHighPass)
{
    const auto input = dsptest::noise(3000, 5);
    for (float m : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "morph " << m);
        CharacterFilter filter;
        filter.prepare(kRate);
        filter.morph = m;
        configure(filter, FilterModel::StateVariableMorph, FilterMode::BandPass, false, 900.0f, 0.5f);
        StateVariableFilter low;
        StateVariableFilter high;
        for (StateVariableFilter* f : {&low, &high}) {
            f->prepare(kRate);
            f->setCutoffAndResonance(900.0f, 0.5f);
        }
        low.setMode(FilterMode::LowPass);
        high.setMode(FilterMode::HighPass);
        for (float x : input) {
            const float lp = low.processSample(x);
            const float hp = high.processSample(x);
            // Morph 0 is the low-pass itself; elsewhere one rounding of the blend.
            const float y = filter.processSample(x, 1.0f, kNoDrive);
            if (m == 0.0f)
                ASSERT_EQ(y, lp);
            else
                ASSERT_NEAR(y, (1.0f - m) * lp + m * hp, 1e-6f);
        }
    }
}

TEST(CharacterFilterModels, PhaseChainIsAllPassAndItsNotchesFallWhereTheStagesPutThem)
{
    const float fc = 1000.0f;
    const double g = filtertest::tanG(fc, kRate);
    for (int stages : {1, 32, 128}) {
        SCOPED_TRACE(testing::Message() << stages << " stages");
        CharacterFilter chain = prepared(FilterModel::PhaseChain, FilterMode::LowPass, false, fc, 0.0f);
        chain.phaseStages = stages;
        const auto h = impulseResponse(chain, 1 << 15);
        for (double hz : {50.0, 1000.0, 7000.0, 19000.0})
            EXPECT_NEAR(std::abs(transferAt(h, hz)), 1.0, 1e-4) << hz << " Hz";

        // One stage turns the phase by -2 atan(tan(pi f / rate) / g); the half-sum
        // with the input vanishes where the chain reaches an odd multiple of pi.
        CharacterFilter notch = prepared(FilterModel::PhaseNotch, FilterMode::LowPass, false, fc, 0.0f);
        notch.phaseStages = stages;
        const auto hn = impulseResponse(notch, 1 << 15);
        for (int k = 0; k < std::min(stages, 3); ++k) {
            const double t = g * std::tan((2 * k + 1) * std::numbers::pi / (2.0 * stages));
            const double nullHz = stages == 1 ? 0.5 * kRate : std::atan(t) * kRate / std::numbers::pi;
            EXPECT_LT(std::abs(transferAt(hn, nullHz)), 1e-3) << "null " << k << " at " << nullHz << " Hz";
        }
    }
}

TEST(CharacterFilterModels, PhaseNetworkAtZeroFeedbackIsTheNotchMixRaisedHalfADecibel)
{
    const auto input = dsptest::noise(3000, 13);
    CharacterFilter network = prepared(FilterModel::PhaseChain, FilterMode::LowPass, false, 700.0f, 0.0f);
    network.setPhaseNetwork(true, 1);
    CharacterFilter plain = prepared(FilterModel::PhaseNotch, FilterMode::LowPass, false, 700.0f, 0.0f);
    const float gain = static_cast<float>(std::pow(10.0, 0.5 / 20.0));
    EXPECT_FLOAT_EQ(network.getPhaseNetworkGain(), gain);
    const auto a = run(network, input, 1.0f, kNoDrive);
    const auto b = run(plain, input, 1.0f, kNoDrive);
    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(a[n], b[n] * gain, 1e-6f * (1.0f + std::abs(a[n])));
}

TEST(CharacterFilterModels, PhaseGainTableInterpolatesBetweenItsBreakpoints)
{
    struct Row
    {
        float feedback;
        float db;
    };
    const Row rows[] = {{0.0f, 0.5f},
                        {-0.0f, 0.5f},
                        {0.1755f, 0.3829873f},
                        {-0.351f, 0.1098011f},
                        {0.5f * (0.4875f + 0.6825f), 0.5f * (-0.1923167f - 1.2282823f)},
                        {0.975f, -8.1792733f},
                        {0.98f, -8.1792733f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.5f}};
    for (const Row& row : rows)
        EXPECT_NEAR(CharacterFilter::phaseNetworkGainDb(row.feedback), row.db, 1e-5f) << row.feedback;
}

TEST(CharacterFilterModels, CombDelaysByTheRateOverTheCutoff)
{
    // Resonance 0: the line holds tanh of the input and the low-pass output reads it
    // back after rate / cutoff samples (at least 20 Hz), linearly interpolated.
    for (float fc : {20.0f, 5.0f}) {
        CharacterFilter comb = prepared(FilterModel::Comb, FilterMode::LowPass, false, fc, 0.0f);
        const auto h = impulseResponse(comb, 2500);
        for (std::size_t n = 0; n < h.size(); ++n)
            ASSERT_EQ(h[n], n == 2400 ? std::tanh(1.0f) : 0.0f) << n;
    }
    CharacterFilter top = prepared(FilterModel::Comb, FilterMode::LowPass, false, 1e6f, 0.0f);
    const auto h = impulseResponse(top, 6);
    const float f = static_cast<float>(kRate / (0.45 * kRate)) - 2.0f;  // 2.222 samples
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_FLOAT_EQ(h[2], std::tanh(1.0f) * (1.0f - f));
    EXPECT_FLOAT_EQ(h[3], std::tanh(1.0f) * f);
    EXPECT_EQ(h[4], 0.0f);
}

TEST(CharacterFilterModels, FormantFiltersOnlyInResponse6WithTheVowelBands)
{
    const auto input = dsptest::noise(3000, 17);
    const float r = 0.4f;
    for (int vowel = 0; vowel < 5; ++vowel) {
        SCOPED_TRACE(testing::Message() << "vowel " << vowel);
        const auto& p = CharacterFilter::vowelProfiles[static_cast<std::size_t>(vowel)];
        CharacterFilter filter;
        filter.prepare(kRate);
        filter.setFormantParameters(vowel, vowel, 0.0f, 0.0f);
        configure(filter, FilterModel::Formant, FilterMode::Response6, false, 1000.0f, r);
        StateVariableFilter bands[3];
        const float hz[3] = {p.f1, p.f2, p.f3};
        for (int k = 0; k < 3; ++k) {
            bands[k].prepare(kRate);
            bands[k].setMode(FilterMode::BandPass);
            bands[k].setCutoffAndResonance(hz[k], 0.55f + 0.35f * r);
        }
        const float sum = p.g1 + p.g2 + p.g3;
        for (float x : input) {
            const float y =
                p.g1 * bands[0].processSample(x) + p.g2 * bands[1].processSample(x) + p.g3 * bands[2].processSample(x);
            ASSERT_EQ(filter.processSample(x, 1.0f, kNoDrive), orvane::flushToZero(1.35f * y / sum));
        }
        // The first formant stands above the octave around it.
        filter.reset();
        const double atF1 = levelDb(filter, std::round(p.f1 / 10.0) * 10.0);
        EXPECT_GT(atF1, levelDb(filter, std::round(p.f1 / 20.0) * 10.0) + 3.0);
    }
    for (int response : {0, 1, 2, 4, 5, 7, 8, -1, 42}) {
        CharacterFilter dry = prepared(FilterModel::Formant, static_cast<FilterMode>(response), false, 1000.0f, r);
        for (float x : input)
            ASSERT_EQ(dry.processSample(x, 1.0f, kNoDrive), x) << "response " << response;
    }
}

TEST(CharacterFilterModels, LadderIsTwoPolesWithoutTheSlopeAndFourWithIt)
{
    // Far above the cutoff each stage falls 6 dB per octave.
    for (bool slope24 : {false, true}) {
        CharacterFilter filter = prepared(FilterModel::Ladder, FilterMode::LowPass, slope24, 300.0f, 0.0f);
        const double fall = levelDb(filter, 2400.0) - levelDb(filter, 4800.0);
        EXPECT_NEAR(fall, slope24 ? 24.0 : 12.0, 1.5) << "slope24 " << slope24;
    }
}

TEST(CharacterFilterModels, PreDriveCurvesDivideByTheRootOfTheLimitedDrive)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int style = 0; style < 4; ++style)
        for (float drive : {0.5f, 4.0f, 40.0f, nan})
            for (float x : {0.25f, -0.6f}) {
                SCOPED_TRACE(testing::Message() << "style " << style << " drive " << drive << " x " << x);
                const double d = std::isfinite(drive) ? std::clamp(static_cast<double>(drive), 1.0, 32.0) : 1.0;
                const double u = x * d;
                double v;
                switch (style) {
                case 0: v = u; break;
                case 1: v = 1.25 * u / (1.0 + std::abs(u)); break;
                case 2: v = std::tanh(u); break;
                default: v = std::tanh(u * (u >= 0.0 ? 1.35 : 0.72)); break;
                }
                CharacterFilter filter;
                EXPECT_NEAR(filter.applyDrive(x, drive, static_cast<DriveStyle>(style)), v / std::sqrt(d), 1e-6);
            }
    CharacterFilter filter;
    EXPECT_EQ(filter.applyDrive(0.25f, 4.0f, DriveStyle::Linear), 0.5f);
    EXPECT_EQ(filter.applyDrive(0.25f, 4.0f, kNoDrive), 0.25f);
    // The output of a model that passes its input (Clean, Response7) is the pre-driven sample.
    CharacterFilter dry = prepared(FilterModel::Clean, FilterMode::Response7, false, 1000.0f, 0.0f);
    EXPECT_EQ(dry.processSample(0.3f, 9.0f, DriveStyle::Soft), filter.applyDrive(0.3f, 9.0f, DriveStyle::Soft));
}

}  // namespace
