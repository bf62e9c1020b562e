#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/filters/TappedCascadeFilter.h"
#include "dsp/primitives/CoreFxSpec.h"
#include "tests/expanded/SlotTestSupport.h"

using namespace slot_test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> sine(std::size_t length, double hz, double rate, float amplitude = 0.5f)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate));
    return x;
}

double rms(const std::vector<float>& x, std::size_t from)
{
    return std::sqrt(energy(x, from, x.size()) / static_cast<double>(x.size() - from));
}

TEST(ExpandedFxEngine, RingAtZeroDriveIsTheCarrierTimesTheInput)
{
    const double rate = 48000.0;
    const ExpandedFxParameters p = engineParameters(FxType::VectorRing, 0, {1000.0, 0.0});
    auto slot = makeSlot(rate, FxType::VectorRing, p);
    const std::vector<float> in = sine(4800, 130.0, rate);
    const Stereo out = run(*slot, in, in);
    const double carrier =
        static_cast<float>(orvane::mapCoreControl(orvane::coreFxSpec(49, 0).controls[0], p.controls[0]));
    double phase = 0.123;  // the ring's start phase
    for (std::size_t n = 0; n < in.size(); ++n) {
        const double expected = 1.03175 * std::sin(2.0 * kPi * phase) * in[n];
        ASSERT_NEAR(out.left[n], expected, 2e-5) << n;
        ASSERT_EQ(out.right[n], out.left[n]);
        phase += carrier / rate;
        phase -= std::floor(phase);
    }
}

TEST(ExpandedFxEngine, ControlChangesReachTheProcessorEverySixteenFrames)
{
    // Modulation is added without a ramp, so a change shows exactly when the slot
    // next maps its controls: a carrier moved at frame 5 sounds like one moved at
    // frame 16, and frames 0..16 still follow the old carrier.
    const ExpandedFxParameters p = engineParameters(FxType::VectorRing, 0, {500.0, 0.0});
    auto runWithStepAt = [&](int at) {
        auto slot = makeSlot(48000.0, FxType::VectorRing, p);
        std::vector<float> out;
        for (int n = 0; n < 64; ++n) {
            if (n == at)
                slot->modulation()[0] = 0.25f;
            float l = 1.0f, r = 1.0f;
            slot->processSample(l, r);
            out.push_back(l);
        }
        return out;
    };
    const std::vector<float> never = runWithStepAt(-1);
    const std::vector<float> at5 = runWithStepAt(5);
    const std::vector<float> at16 = runWithStepAt(16);
    const std::vector<float> at17 = runWithStepAt(17);
    EXPECT_EQ(at5, at16);
    for (int n = 0; n <= 16; ++n)
        EXPECT_EQ(at5[static_cast<std::size_t>(n)], never[static_cast<std::size_t>(n)]) << n;
    EXPECT_NE(at5[20], never[20]);
    // A step after a refresh waits for the one at frame 32.
    for (int n = 0; n <= 32; ++n)
        EXPECT_EQ(at17[static_cast<std::size_t>(n)], never[static_cast<std::size_t>(n)]) << n;
    EXPECT_NE(at17[40], never[40]);
}

TEST(ExpandedFxEngine, FirstTapFilterUsesItsOwnCascadeDesign)
{
    // Resonance 100 %: feedback 3.95 (not 4), output gain 1.29; drive 6 dB.
    struct Case
    {
        int mode;
        double cutoff, resonance, drive, rate, heldCutoff;
    };
    const Case cases[] = {
        {0, 1000.0, 100.0, 6.0, 48000.0, 1000.0},
        {1, 300.0, 0.0, 0.0, 48000.0, 300.0},
        {0, 22093.889, 50.0, 0.0, 44100.0, 21168.0},  // held at 0.48 x rate
        {1, 22093.889, 8.0, 0.0, 8000.0, 3840.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cutoff " << c.cutoff << " rate " << c.rate);
        const ExpandedFxParameters p = engineParameters(FxType::VectorTap, c.mode, {c.cutoff, c.resonance, c.drive});
        auto slot = makeSlot(c.rate, FxType::VectorTap, p);
        const orvane::CoreFxSpec spec = orvane::coreFxSpec(41, c.mode);
        const double f = std::min(orvane::mapCoreControl(spec.controls[0], p.controls[0]), 0.48 * c.rate);
        ASSERT_NEAR(f, c.heldCutoff, 0.01 * c.heldCutoff);
        const double r = orvane::mapCoreControl(spec.controls[1], p.controls[1]) * 0.01;
        const double drive = std::pow(10.0, orvane::mapCoreControl(spec.controls[2], p.controls[2]) / 20.0);

        orvane::TappedCascadeFilter reference;
        reference.prepare(c.rate);
        const double w = kPi * f / c.rate;
        const double H = w / (w + 1.0);
        orvane::TappedCascadeFilter::Direct d;
        d.firstTap = true;
        d.response = c.mode == 1 ? orvane::FilterMode::HighPass : orvane::FilterMode::LowPass;
        d.stageCoefficient = H;
        d.feedback = c.resonance == 100.0 ? 3.95 : 4.0 * r;
        d.normaliser = 1.0 / (1.0 + d.feedback * std::pow(H, 4.0));
        d.outputGain = c.resonance == 100.0 ? 1.29 : 1.0 + 0.29 * r;
        d.emphasis = -0.105;
        reference.setDirect(d);

        const std::vector<float> in = sine(2000, 440.0, c.rate);
        const Stereo out = run(*slot, in, in);
        for (std::size_t n = 0; n < in.size(); ++n) {
            const float expected = reference.process(static_cast<float>(drive) * in[n]);
            ASSERT_NEAR(out.left[n], std::clamp(expected, -32.0f, 32.0f), 1e-4f) << n;
        }
    }
}

TEST(ExpandedFxEngine, ContourShelfAtHalfWayPassesTheInput)
{
    const ExpandedFxParameters p = engineParameters(FxType::ContourShelf, 0, {1000.0, 40.0, 0.0, 50.0});
    auto slot = makeSlot(48000.0, FxType::ContourShelf, p);
    const std::vector<float> in = sine(3000, 700.0, 48000.0);
    const Stereo out = run(*slot, in, in);
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR(out.left[n], in[n], 1e-4f) << n;
}

TEST(ExpandedFxEngine, FilterTypesShapeTheSpectrum)
{
    // A low tone and a high tone through each filter type: the low-pass forms keep
    // the low one, the high-pass forms the high one.
    const double rate = 48000.0;
    struct Case
    {
        FxType type;
        int mode;
        std::vector<double> controls;
        bool keepsLow;
    };
    const Case cases[] = {
        {FxType::VectorTap, 0, {1000.0, 0.0, 0.0}, true},
        {FxType::VectorTap, 1, {1000.0, 0.0, 0.0}, false},
        {FxType::Contour24, 0, {1000.0, 0.0, 0.0, 0.0}, true},
        {FxType::Contour24, 0, {1000.0, 0.0, 0.0, 100.0}, false},
        {FxType::VectorDiscrete, 1, {1000.0, 0.0, 0.0, 0.0}, true},
        {FxType::VectorDiscrete, 3, {1000.0, 0.0, 0.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " mode " << c.mode);
        auto level = [&](double hz) {
            auto slot = makeSlot(rate, c.type, engineParameters(c.type, c.mode, c.controls));
            const std::vector<float> in = sine(9600, hz, rate);
            return rms(run(*slot, in, in).left, 4800);
        };
        const double low = level(100.0);
        const double high = level(10000.0);
        if (c.keepsLow)
            EXPECT_GT(low, 5.0 * high);
        else
            EXPECT_GT(high, 5.0 * low);
    }
}

TEST(ExpandedFxEngine, ReprepareMatchesAFreshSlotAtTheNewRate)
{
    for (FxType type : {FxType::VectorTap, FxType::VectorDiscrete, FxType::VectorRing}) {
        SCOPED_TRACE(static_cast<int>(type));
        const ExpandedFxParameters p = engineParameters(type, 0, {1000.0, 30.0, 0.0, 20.0});
        auto moved = makeSlot(48000.0, type, p);
        const std::vector<float> warm = sine(1000, 300.0, 48000.0);
        run(*moved, warm, warm);
        moved->prepare(96000.0);
        auto fresh = makeSlot(96000.0, type, p);
        const std::vector<float> in = sine(4000, 1000.0, 96000.0);
        EXPECT_EQ(run(*moved, in, in).left, run(*fresh, in, in).left);
    }
}

// Every control, detail value, modulation input and audio input non-finite or huge
// (and the rack mix not a number) for a second: the output and the newest history
// stay finite and within [-32, 32]. Then a clean record, without a reset, plays as
// a fresh slot with that record once the ramps and the filters' memory have passed
// (four seconds: the resonant phase filter's 1 Hz paths take a while to forget a
// driven DC offset), measured by the level of the last second.
TEST(ExpandedFxEngine, HostileControlsModulationAndInputStayBoundedAndRecover)
{
    struct Case
    {
        FxType type;
        int mode;
        ExpandedFxParameters clean;
    };
    std::vector<Case> cases = {
        {FxType::VectorPhase, 0, engineParameters(FxType::VectorPhase, 0, {800.0, 50.0, 50.0})},
        {FxType::VectorPhase, 1, engineParameters(FxType::VectorPhase, 1, {800.0, 50.0, 50.0})},
        {FxType::VectorResonantPhase, 0, engineParameters(FxType::VectorResonantPhase, 0, {425.0, 35.0, 0.0})},
        {FxType::VectorEqualizer, 0,
         engineParameters(FxType::VectorEqualizer, 0, {100.0, 6.0, 50.0, 5000.0, -6.0, 50.0, 0.0, 0.0})},
        {FxType::VectorPeak, 0, engineParameters(FxType::VectorPeak, 0, {1000.0, 10.0, 0.0, 0.0})},
    };
    for (const FxType type : {FxType::VectorTap, FxType::VectorRing, FxType::VectorFormants, FxType::Contour24,
                              FxType::ContourShelf, FxType::VectorDiscrete})
        cases.push_back({type, 0, engineParameters(type, 0, {1000.0, 10.0, 0.0, 50.0})});
    // The tone set in each of its fourteen modes (the last one's first control
    // tops out below 900).
    for (int mode = 0; mode < 14; ++mode)
        cases.push_back({FxType::VectorTone, mode,
                         engineSettings(FxType::VectorTone, mode,
                                        {{0, mode == 13 ? 50.0 : 900.0}, {1, 10.0}, {2, 0.0}, {3, 50.0}})});
    // The Spectrum effect set in each mode at its defaults, every other one with
    // cubic reads. The hostile record pumps the equalizer's sections and the vowel
    // formants far beyond any level they reach from a bounded input; they must come
    // back as fresh. The tank's two motion LFOs run free, so the record's right rate
    // leaves them a different phase apart for good, which moves the tank's level by a
    // few parts in 1000: its clean record holds the motion still.
    for (int mode = 0; mode < 9; ++mode) {
        cases.push_back({FxType::SpectrumSet, mode,
                         engineSettings(FxType::SpectrumSet, mode,
                                        mode == 2 ? std::vector<std::pair<int, double>>{{7, 0.0}}
                                                  : std::vector<std::pair<int, double>>{})});
        cases.back().clean.cubicReads = mode % 2 == 0;
    }
    const std::vector<float> in = sine(192000, 440.0, 48000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " mode " << c.mode);
        ExpandedFxParameters hostile = hostileRecord(c.type, c.mode);
        hostile.cubicReads = c.clean.cubicReads;
        auto slot = makeSlot(48000.0, c.type, hostile);
        slot->setRackMix(kNaN);
        ASSERT_EQ(playHostile(*slot, 48000), -1);
        slot->setRackMix(1.0f);
        slot->setParameters(c.type, c.clean);
        auto fresh = makeSlot(48000.0, c.type, c.clean);
        const Stereo recovered = run(*slot, in, in);
        const Stereo reference = run(*fresh, in, in);
        EXPECT_GT(rms(reference.left, 144000), 1e-3);
        EXPECT_NEAR(rms(recovered.left, 144000), rms(reference.left, 144000), 1e-3 * rms(reference.left, 144000));
    }
}

}  // namespace
