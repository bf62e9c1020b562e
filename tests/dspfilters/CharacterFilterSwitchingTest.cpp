// The character filter's output stage and life cycle: compensated switches, the
// Bypass fade, what reset and a model change leave behind, and bad settings, rates
// and inputs.
#include "tests/dspfilters/CharacterFilterSupport.h"

#include "dsp/primitives/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace charactertest;

// Tests the character filter's switch compensation, its Bypass fade, what reset and model changes
// leave behind, and how it handles non-finite or out-of-range settings, rates and inputs. A Switch
// pairs a starting setting with a change. uncompensated builds a twin that makes the same change
// with nothing compensated, so subtracting the twin's output exposes only the decaying step. The
// stress suite drives every model through hostile settings and then checks that it still produces
// sound.
constexpr double kRate = 48000.0;
constexpr float kCutoff = 900.0f;
constexpr float kResonance = 0.5f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// before leaves the filter in a starting setting, which is then run with audio. change is applied
// afterwards, both to the running filter and to its uncompensated twin.
struct Switch
{
    std::string name;
    std::function<void(CharacterFilter&)> before;  // the setting that runs first
    std::function<void(CharacterFilter&)> change;  // the switch, as an owner makes it
};

// Selects model m with this file's cutoff and resonance, in low-pass and 12 dB unless told
// otherwise, through the shared configure order.
void model(CharacterFilter& f, FilterModel m, FilterMode response = FilterMode::LowPass, bool slope24 = false)
{
    configure(f, m, response, slope24, kCutoff, kResonance);
}

// Each switch that the filter compensates, with the setting before it.
std::vector<Switch> switches()
{
    // to and in build the same setter; the two names only mark which side of a switch it stands
    // on.
    const auto to = [](FilterModel m) { return [m](CharacterFilter& f) { model(f, m); }; };
    const auto in = [](FilterModel m) { return [m](CharacterFilter& f) { model(f, m); }; };
    std::vector<Switch> list = {
        {"clean to ladder", in(FilterModel::Clean), to(FilterModel::Ladder)},
        {"ladder to comb", in(FilterModel::Ladder), to(FilterModel::Comb)},
        {"comb to damped comb", in(FilterModel::Comb), to(FilterModel::DampedComb)},
        {"damped comb to feedback drive", in(FilterModel::DampedComb), to(FilterModel::FeedbackDrive)},
        {"diode ladder to phase notch", in(FilterModel::DiodeLadder), to(FilterModel::PhaseNotch)},
        {"pure analog to one-pole", in(FilterModel::PureAnalog), to(FilterModel::OnePole)},
        {"clean low-pass to high-pass", in(FilterModel::Clean),
         [](CharacterFilter& f) { model(f, FilterModel::Clean, FilterMode::HighPass); }},
        {"ota low-pass to notch", in(FilterModel::OTA),
         [](CharacterFilter& f) { model(f, FilterModel::OTA, FilterMode::Notch); }},
        {"clean 24 dB to 12 dB", [](CharacterFilter& f) { model(f, FilterModel::Clean, FilterMode::LowPass, true); },
         in(FilterModel::Clean)},
        {"ladder 12 dB to 24 dB", in(FilterModel::Ladder),
         [](CharacterFilter& f) { model(f, FilterModel::Ladder, FilterMode::LowPass, true); }},
        {"coupled loop on", in(FilterModel::FeedbackDrive),
         [](CharacterFilter& f) {
             f.setCoupledLoop(true);
             model(f, FilterModel::FeedbackDrive);
         }},
        {"ota cascade pre-filter", in(FilterModel::OtaCascade),
         [](CharacterFilter& f) {
             // This switch and the next two change only circuit parameters or the comb tone, so
             // the model stays the same and uncompensated takes its Bypass path for them.
             f.setCircuitParameters({0.5f, 0.5f, 0, 2});
         }},
        {"sallen-key kernel", in(FilterModel::SallenKey),
         [](CharacterFilter& f) {
             f.setCircuitParameters({0.5f, 0.5f, 1, 1});
         }},
        {"comb loop tone on", in(FilterModel::Comb), [](CharacterFilter& f) { f.setCombLoopToneHz(2000.0f); }},
        {"tapped cascade on", in(FilterModel::Clean),
         [](CharacterFilter& f) {
             f.setTappedCascade(true);
             model(f, FilterModel::Clean);
         }},
        {"phase blend on", in(FilterModel::Clean),
         [](CharacterFilter& f) {
             f.setPhaseBlend(true);
             model(f, FilterModel::Clean);
         }},
        {"steep split on", in(FilterModel::Clean),
         [](CharacterFilter& f) {
             f.setSteepSplit(true, 0.2f);
             model(f, FilterModel::Clean);
         }},
    };
    return list;
}

// The same switch made without compensation. A model change clears every state, so
// an unprimed (reset) copy makes it alike; other switches keep the states, and under
// Bypass nothing is armed (returning at once, before a sample, leaves the fade where
// it was).
CharacterFilter uncompensated(const CharacterFilter& filter, const Switch& s)
{
    // probe finds out whether the change swaps the model without touching filter; that alone
    // decides which kind of twin is built.
    CharacterFilter probe = filter;
    s.change(probe);
    CharacterFilter twin = filter;
    if (probe.getModel() != filter.getModel()) {
        // Reset before the change gives the twin the cleared states that a model change leaves. No
        // step is armed, because the test below shows that nothing is compensated after reset.
        twin.reset();
        s.change(twin);
        return twin;
    }
    // Setting the mode back to the probe's afterwards picks up any response the change altered,
    // such as low-pass to high-pass.
    twin.setMode(FilterMode::Bypass);
    s.change(twin);
    twin.setMode(probe.getMode());
    return twin;
}

TEST(CharacterFilterSwitching, TheJumpOfASwitchDecaysByTheFadeCoefficientToExactlyZero)
{
    // 3000 samples lead in, then a quarter second follows: 12000 samples at 48 kHz after the
    // switch.
    const auto noise = dsptest::noise(3000 + static_cast<std::size_t>(kRate / 4.0), 21);
    const std::vector<float> before(noise.begin(), noise.begin() + 3000);
    const std::vector<float> after(noise.begin() + 3000, noise.end());
    for (const Switch& s : switches()) {
        SCOPED_TRACE(s.name);
        CharacterFilter filter;
        filter.prepare(kRate);
        s.before(filter);
        const float last = run(filter, before).back();
        // A zero last output would leave no jump to track.
        ASSERT_NE(last, 0.0f);
        CharacterFilter twin = uncompensated(filter, s);
        s.change(filter);
        const float c = filter.getFadeCoefficient();
        // A 5 ms time constant: exp(-1/240) ≈ 0.99584 per sample at 48 kHz.
        EXPECT_FLOAT_EQ(c, static_cast<float>(std::exp(-1.0 / (0.005 * kRate))));

        const auto out = run(filter, after);
        const auto plain = run(twin, after);
        // The first sample after the switch repeats the last output exactly, so the whole jump,
        // last - plain[0], is carried over.
        EXPECT_EQ(out[0], last);
        float step = last - plain[0];
        std::size_t settled = 0;
        // The offset from the twin shrinks by c each sample and snaps to zero under 1e-9. Once
        // zero, it stays zero, and outputs must then match the twin bit for bit. From an offset of
        // 1 this takes about 20.7 × 240 ≈ 4970 samples.
        for (std::size_t n = 1; n < out.size(); ++n) {
            step *= c;
            if (std::abs(step) < 1e-9f)
                step = 0.0f;
            if (step == 0.0f) {
                ASSERT_EQ(out[n], plain[n]) << n;
                // settled keeps the first sample at which the offset reached zero.
                settled = settled == 0 ? n : settled;
            } else {
                // One rounding of the sum.
                ASSERT_NEAR(out[n] - plain[n], step, 1e-6f * (std::abs(out[n]) + std::abs(step))) << n;
            }
        }
        // The offset fell under 1e-9 within the quarter second that followed.
        EXPECT_GT(settled, 0u);
    }
}

// Both a newly prepared filter and one that has run and then been reset must switch exactly as the
// twin does, with identical output from the first sample on.
TEST(CharacterFilterSwitching, NothingIsCompensatedBeforeTheFirstSampleOrAfterReset)
{
    const auto noise = dsptest::noise(3000, 23);
    for (bool afterReset : {false, true})
        for (const Switch& s : switches()) {
            SCOPED_TRACE(testing::Message() << s.name << (afterReset ? " after reset" : " after prepare"));
            CharacterFilter filter;
            filter.prepare(kRate);
            s.before(filter);
            if (afterReset) {
                (void)run(filter, noise);
                filter.reset();
            }
            CharacterFilter twin = uncompensated(filter, s);
            s.change(filter);
            EXPECT_EQ(run(filter, noise), run(twin, noise));
        }
}

// Each of models 0 to 20 runs 6000 samples in low-pass and is then switched to Bypass. From sample
// 4000, about 16.7 fade time constants of 240 samples, the output must equal the input exactly.
TEST(CharacterFilterSwitching, BypassReachesTheExactInputAndTheLaterModelsStopRunning)
{
    const auto noise = dsptest::noise(6000, 29);
    const std::vector<float> silence(2000, 0.0f);
    for (int m = 0; m <= 20; ++m) {
        SCOPED_TRACE(testing::Message() << "model " << m);
        CharacterFilter filter;
        filter.prepare(kRate);
        model(filter, static_cast<FilterModel>(m));
        (void)run(filter, noise);
        filter.setMode(FilterMode::Bypass);
        const auto out = run(filter, noise);
        for (std::size_t n = 4000; n < noise.size(); ++n)
            ASSERT_EQ(out[n], noise[n]) << n;

        // Fed noise or silence while dry, it comes back the same for models 4 and 7..20;
        // the others keep running under the fade (Formant in low-pass holds no state).
        CharacterFilter quiet = filter;
        (void)run(filter, noise);
        (void)run(quiet, silence);
        filter.setMode(FilterMode::LowPass);
        quiet.setMode(FilterMode::LowPass);
        // Models 4 and 7 to 20 stop while dry, so a copy fed silence and one fed noise come back
        // alike. Model 5 also matches, holding no state in low-pass. Models 0 to 3 and 6 keep
        // running, so their outputs differ.
        const bool stops = m == 4 || m >= 7;
        if (stops || m == 5)
            EXPECT_EQ(run(filter, noise), run(quiet, noise));
        else
            EXPECT_NE(run(filter, noise), run(quiet, noise));
    }
}

TEST(CharacterFilterSwitching, LeavingBypassGlidesUncompensatedOntoTheExactFilteredOutput)
{
    const auto noise = dsptest::noise(8000, 31);
    CharacterFilter filter;
    filter.prepare(kRate);
    model(filter, FilterModel::Clean);
    // A plain StateVariableFilter at the same settings is the reference; with kNoDrive, the Clean
    // low-pass output must match it sample for sample.
    orvane::StateVariableFilter reference;
    reference.prepare(kRate);
    reference.setCutoffAndResonance(kCutoff, kResonance);
    for (float x : noise)
        ASSERT_EQ(filter.processSample(x, 1.0f, kNoDrive), reference.processSample(x));
    filter.setMode(FilterMode::Bypass);
    for (float x : noise)
        (void)reference.processSample(x), (void)filter.processSample(x, 1.0f, kNoDrive);
    filter.setMode(FilterMode::LowPass);
    const float c = filter.getFadeCoefficient();
    // w is the dry weight. It falls by c before the first sample out of Bypass and snaps to 0
    // under 1e-6. That takes about 13.8 × 240 ≈ 3316 samples, well within the 8000 fed.
    float w = 1.0f;
    for (float x : noise) {
        w *= c;
        if (w < 1e-6f)
            w = 0.0f;
        const float y = reference.processSample(x);
        // The output must equal this crossfade, computed in float in the same order; no
        // compensation step is added on top.
        ASSERT_EQ(filter.processSample(x, 1.0f, kNoDrive), y * (1.0f - w) + x * w);
    }
    EXPECT_EQ(w, 0.0f);
}

// ---- faults that once hid here -----------------------------------------------------

TEST(CharacterFilterFaults, LadderAfterDampedCombAtTheSameCutoffHasTheLadderResponse)
{
    const auto noise = dsptest::noise(3000, 37);
    for (FilterModel between : {FilterModel::DampedComb, FilterModel::FeedbackDrive, FilterModel::PhaseChain}) {
        CharacterFilter filter;
        filter.prepare(kRate);
        // reset clears the audio state, so the comparison with a fresh Ladder differs only if a
        // setting from the model in between outlasts the return to Ladder.
        model(filter, FilterModel::Ladder);
        model(filter, between);
        model(filter, FilterModel::Ladder);
        filter.reset();
        CharacterFilter fresh;
        fresh.prepare(kRate);
        model(fresh, FilterModel::Ladder);
        EXPECT_EQ(run(filter, noise), run(fresh, noise)) << static_cast<int>(between);
    }
}

// BandNotch turns the main pair into a band-pass and a notch. A model that runs
// the pair afterwards must find it carrying the response again, also when only
// the model changes and the response is left as it was.
TEST(CharacterFilterFaults, TheMainPairCarriesTheResponseAgainAfterBandNotch)
{
    const auto noise = dsptest::noise(3000, 43);
    for (const auto& [response, slope24] : {std::pair{FilterMode::LowPass, false}, std::pair{FilterMode::LowPass, true},
                                            std::pair{FilterMode::HighPass, true}}) {
        SCOPED_TRACE(testing::Message() << "response " << static_cast<int>(response) << ", 24 dB " << slope24);
        CharacterFilter filter;
        filter.prepare(kRate);
        model(filter, FilterModel::Clean, response, slope24);
        model(filter, FilterModel::BandNotch, response, slope24);
        // Only the model goes back to Clean; response and slope are not sent again, so setModel
        // and setCutoffAndResonance alone must restore them.
        filter.setModel(FilterModel::Clean);
        filter.setCutoffAndResonance(kCutoff, kResonance);
        filter.reset();
        CharacterFilter fresh;
        fresh.prepare(kRate);
        model(fresh, FilterModel::Clean, response, slope24);
        EXPECT_EQ(run(filter, noise), run(fresh, noise));
    }
}

TEST(CharacterFilterFaults, CombLinesStartSilentAfterResetAndOnEntry)
{
    // Longer than the line, so that a restarted write index trails stale audio.
    const auto noise = dsptest::noise(9000, 41);
    const std::vector<float> silence(4000, 0.0f);
    for (FilterModel m : {FilterModel::Comb, FilterModel::DampedComb}) {
        CharacterFilter filter;
        filter.prepare(kRate);
        // Both comb models run at 150 Hz with resonance 0.9, and after reset they must emit exact
        // zeros from the first sample.
        configure(filter, m, FilterMode::LowPass, false, 150.0f, 0.9f);
        (void)run(filter, noise, 1.0f);
        filter.reset();
        for (float y : run(filter, silence))
            ASSERT_EQ(y, 0.0f) << static_cast<int>(m);
    }
    // Entered from Comb (switched under Bypass, so no step is armed).
    CharacterFilter filter;
    filter.prepare(kRate);
    configure(filter, FilterModel::Comb, FilterMode::LowPass, false, 150.0f, 0.9f);
    (void)run(filter, noise);
    // The model is swapped under Bypass, so no step is armed. On return, the fade mixes in the dry
    // input, which is silence, so exact zeros also mean the damped comb's line emits zeros from
    // entry.
    filter.setMode(FilterMode::Bypass);
    filter.setModel(FilterModel::DampedComb);
    filter.setMode(FilterMode::LowPass);
    filter.setCutoffAndResonance(150.0f, 0.9f);
    for (float y : run(filter, silence))
        ASSERT_EQ(y, 0.0f);
}

TEST(CharacterFilterFaults, PhaseStagesOutsideTheirRangeActAsTheNearestEnd)
{
    const auto noise = dsptest::noise(2000, 43);
    // Builds a PhaseNotch filter with the given stage count and returns its output on the same
    // noise.
    const auto with = [&](int stages) {
        CharacterFilter filter;
        filter.prepare(kRate);
        model(filter, FilterModel::PhaseNotch);
        filter.phaseStages = stages;
        return run(filter, noise);
    };
    // Counts above 128 behave as 128 and counts below 1 as 1, while 1 and 128 really differ, so
    // the clamp does not hide a constant output.
    EXPECT_EQ(with(1000), with(128));
    EXPECT_EQ(with(-5), with(1));
    EXPECT_NE(with(1), with(128));
}

TEST(CharacterFilterFaults, NonFiniteSettingsTakeTheirDefaults)
{
    const auto noise = dsptest::noise(3000, 47);
    struct Case
    {
        const char* name;
        std::function<void(CharacterFilter&, bool bad)> set;
    };
    const Case cases[] = {
        {"comb cutoff and resonance",
         [](CharacterFilter& f, bool bad) {
             configure(f, FilterModel::Comb, FilterMode::LowPass, false, bad ? kNaN : 1000.0f, bad ? kNaN : 0.0f);
         }},
        {"coupled loop cutoff",
         [](CharacterFilter& f, bool bad) {
             f.setCoupledLoop(true);
             configure(f, FilterModel::FeedbackDrive, FilterMode::LowPass, false, bad ? kInf : 1000.0f, 0.4f);
         }},
        {"morph",
         [](CharacterFilter& f, bool bad) {
             f.morph = bad ? kNaN : 0.5f;
             configure(f, FilterModel::StateVariableMorph, FilterMode::LowPass, false, kCutoff, 0.4f);
         }},
        {"phase feedback",
         [](CharacterFilter& f, bool bad) {
             // Feedback is set to 0.5 first, so a NaN that kept the previous value would show; the
             // NaN must act as 0.
             f.setPhaseFeedback(0.5f);
             f.setPhaseFeedback(bad ? kNaN : 0.0f);
             configure(f, FilterModel::PhaseDifference, FilterMode::LowPass, false, kCutoff, 0.4f);
         }},
        {"negative vector model",
         [](CharacterFilter& f, bool bad) {
             f.setVectorModel(bad ? -3 : 0);
             configure(f, FilterModel::Clean, FilterMode::LowPass, false, 2.0f, 0.4f);
         }},
        {"model outside 0..20",
         [](CharacterFilter& f, bool bad) {
             configure(f, FilterModel::OTA, FilterMode::LowPass, false, kCutoff, 0.4f);
             if (bad) {
                 // After models 21 and -1, the output must still be that of the OTA configured
                 // before them.
                 f.setModel(static_cast<FilterModel>(21));
                 f.setModel(static_cast<FilterModel>(-1));
             }
         }},
    };
    // Each case runs once with bad values and once with the good ones they must land on, and the
    // two outputs must be identical.
    for (const Case& c : cases) {
        CharacterFilter bad;
        CharacterFilter good;
        bad.prepare(kRate);
        good.prepare(kRate);
        c.set(bad, true);
        c.set(good, false);
        EXPECT_EQ(run(bad, noise), run(good, noise)) << c.name;
    }
    // A non-finite drive is 1.
    CharacterFilter a;
    CharacterFilter b;
    a.prepare(kRate);
    b.prepare(kRate);
    model(a, FilterModel::Ladder);
    model(b, FilterModel::Ladder);
    // A NaN drive with the Linear style must give the output of drive 1.
    EXPECT_EQ(run(a, noise, kNaN, DriveStyle::Linear), run(b, noise, 1.0f, DriveStyle::Linear));
}

TEST(CharacterFilterFaults, InfiniteOrNaNRatesPrepareAtOneHertz)
{
    // Infinite, NaN and negative rates all prepare at 1 Hz.
    for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -5.0}) {
        CharacterFilter filter;
        filter.prepare(rate);
        EXPECT_EQ(filter.getSampleRate(), 1.0);
        // The test requires only that the coefficient stays below 1, so a fade still ends.
        EXPECT_LT(filter.getFadeCoefficient(), 1.0f);
        // The cutoff's upper bound (0.45 Hz) wins over its lower one.
        filter.setCutoffAndResonance(1000.0f, 0.5f);
        EXPECT_FLOAT_EQ(filter.getCutoffHz(), 0.45f);
    }
}

// ---- hostile conditions --------------------------------------------------------------

class CharacterFilterStress : public testing::TestWithParam<int>
{};

// Every model (and for Clean each vector sub-model and engine) in every response, odd
// ones included, from 1 Hz to 384 kHz: finite under NaN, infinite and 1e30 inputs and
// settings, and sounding again once sane ones return.
TEST_P(CharacterFilterStress, StaysFiniteAndSoundsAgain)
{
    // m is the model, 0 to 20. Index 0 of setups is always a plain setup; the rest are engine
    // switches for this model. Those are the vector sub-models and Clean engines for 0, the ODE
    // ladder for 1, comb variants for 3, the spectrum vowel for 5, the phase network for 14 to 17,
    // and the coupled loop for 20.
    const int m = GetParam();
    const auto noise = dsptest::noise(160, 53);
    std::vector<std::function<void(CharacterFilter&)>> setups = {[](CharacterFilter&) {}};
    if (m == 0) {
        for (int sub = 1; sub <= 15; ++sub)
            setups.push_back([sub](CharacterFilter& f) { f.setVectorModel(sub); });
        setups.push_back([](CharacterFilter& f) { f.setSteepSplit(true, 1e30f); });
        setups.push_back([](CharacterFilter& f) { f.setPhaseBlend(true); });
        setups.push_back([](CharacterFilter& f) { f.setTappedCascade(true); });
        setups.push_back([](CharacterFilter& f) { f.setUseSpectrumBiquad(true); });
        setups.push_back([](CharacterFilter& f) { f.setContourResonance(true); });
    }
    if (m == 1)
        setups.push_back([](CharacterFilter& f) { f.setUseOdeLadder(true); });
    if (m == 3) {
        setups.push_back([](CharacterFilter& f) { f.setCombLoopToneHz(kInf); });
        setups.push_back([](CharacterFilter& f) {
            f.setCombFeedForward(true);
            f.setCombLoopToneHz(300.0f);
        });
        setups.push_back([](CharacterFilter& f) {
            f.setUseSpectrumComb(true);
            f.setSpectrumCombSettings(kNaN, kInf, 1e30f);
        });
    }
    if (m == 5)
        setups.push_back([](CharacterFilter& f) { f.setUseSpectrumVowel(true); });
    if (m >= 14 && m <= 17)
        setups.push_back([](CharacterFilter& f) {
            f.setPhaseNetwork(true, 1000);
            f.setPhaseFeedback(kInf);
        });
    if (m == 20)
        setups.push_back([](CharacterFilter& f) { f.setCoupledLoop(true); });

    // NaN and 1 Hz rates are included, and responses -1 and 42 lie outside the nine defined
    // values. Every combination gets a fresh filter.
    const double rates[] = {1.0, std::numeric_limits<double>::quiet_NaN(), 8000.0, 48000.0, 384000.0};
    const int responses[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 42};
    for (std::size_t setup = 0; setup < setups.size(); ++setup)
        for (double rate : rates)
            for (int response : responses) {
                SCOPED_TRACE(testing::Message() << "setup " << setup << " at " << rate << " Hz, response " << response);
                CharacterFilter filter;
                filter.prepare(rate);
                setups[setup](filter);
                // Morph 1e30 and 1000 phase stages are set before configure, which adds a 1e30
                // cutoff and the 24 dB slope.
                filter.morph = 1e30f;
                filter.phaseStages = 1000;
                // go feeds the noise at a given input scale and drive with the Linear style and
                // requires every output to be finite.
                const auto go = [&](float scale, float drive) {
                    for (float x : noise)
                        ASSERT_TRUE(std::isfinite(filter.processSample(scale * x, drive, DriveStyle::Linear)));
                };
                configure(filter, static_cast<FilterModel>(m), static_cast<FilterMode>(response), true, 1e30f, 1.0f);
                go(1000.0f, 1e30f);
                // Each bad value hits cutoff, resonance and morph together, then the drive alone,
                // then the input itself.
                for (float bad : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
                    filter.setCutoffAndResonance(bad, bad);
                    filter.morph = bad;
                    go(1.0f, bad);
                    go(bad, 2.0f);
                }
                // Sane settings return, with low-pass replacing any odd response.
                filter.morph = 0.5f;
                filter.setMode(FilterMode::LowPass);
                filter.setCutoffAndResonance(1000.0f, 0.3f);
                // !(rate >= 8000) skips the NaN rate, which compares false, as well as 1 Hz.
                if (!(rate >= 8000.0))
                    continue;
                double energy = 0.0;
                // rate / 20 samples is 50 ms, fifteen cycles of the 300 Hz sine; at 48 kHz that is
                // 2400 samples.
                const int count = static_cast<int>(rate / 20.0);
                for (int n = 0; n < count; ++n) {
                    const float y = filter.processSample(
                        static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 300.0 * n / rate)), 1.0f,
                        DriveStyle::Tanh);
                    ASSERT_TRUE(std::isfinite(y));
                    energy += static_cast<double>(y) * y;
                }
                // An RMS above 1e-3, against the input's 0.5/√2 ≈ 0.354, shows the filter sounds
                // again rather than staying stuck at zero.
                EXPECT_GT(std::sqrt(energy / count), 1e-3);
            }
}

// One case per model value, 0 to 20.
INSTANTIATE_TEST_SUITE_P(EveryModel, CharacterFilterStress, testing::Range(0, 21));

}  // namespace
