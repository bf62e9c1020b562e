// Fuzz (type 19) through the slot: the clean path at rest, the bias kept out of the
// output's rest level, the oversampled drive, and the characteristic circuits with
// their make-up gain and drive modulation.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "modules/fx/expanded/CharacteristicDrive.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

enum
{
    kDrive = 0,
    kTone,
    kBias,
    kSag,
    kLowGain,
    kHighGain,
    kCrossover
};

ExpandedFxParameters fuzz(int mode, std::initializer_list<std::pair<int, float>> controls)
{
    ExpandedFxParameters p = defaultsOf(FxType::Fuzz);
    p.mode = mode;
    p.controls[kDrive] = 0.0f;
    p.controls[kTone] = 20000.0f;
    p.controls[kBias] = 0.0f;
    p.controls[kSag] = 0.0f;
    p.controls[kLowGain] = 0.0f;
    p.controls[kHighGain] = 0.0f;
    p.controls[kCrossover] = 800.0f;
    for (const auto& [k, v] : controls)
        p.controls[static_cast<std::size_t>(k)] = v;
    return p;
}

TEST(ExpandedFxFuzz, HardClipAtRestPassesSmallSignalsThroughItsFilters)
{
    // DRIVE, BIAS and band gains 0: the two bands add back up to the input, the clip
    // leaves small values alone, and what remains is the 12 Hz DC low-pass taken off,
    // the TONE low-pass and 0.75.
    constexpr double rate = 48000.0;
    const float toneHz = 5000.0f;
    auto slot = makeSlot(rate, FxType::Fuzz, fuzz(1, {{kTone, toneHz}}));
    Stereo in = noisePair(6000, 31);
    for (float& x : in.left)
        x *= 0.3f;
    const Stereo out = run(*slot, in.left, in.right);
    const auto coefficient = [&](float hz) {
        return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / static_cast<float>(rate));
    };
    const float dc = coefficient(12.0f), tone = coefficient(toneHz);
    float z = 0.0f, t = 0.0f;
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        const float y = in.left[n];
        z += dc * (y - z);
        t += tone * ((y - z) - t);
        ASSERT_NEAR(out.left[n], 0.75f * t, 2e-6f) << "frame " << n;
    }
}

TEST(ExpandedFxFuzz, BiasLeavesSilenceSilentInEveryCurve)
{
    // The curve's value at zero signal is taken off, so silence stays exactly silent
    // whatever the bias, in every mode, both folders and oversampled or not.
    const std::vector<float> silence(2000, 0.0f);
    for (const int engine : {0, 1, 2}) {
        for (const int mode : {0, 1, 2, 3}) {
            if (engine > 0 && mode > 0)
                continue;  // the folders ignore the mode
            for (const float bias : {-100.0f, 37.0f, 100.0f}) {
                for (const bool cubic : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "engine " << engine << " mode " << mode << " bias " << bias
                                                    << (cubic ? " oversampled" : ""));
                    ExpandedFxParameters p = fuzz(mode, {{kDrive, 24.0f}, {kBias, bias}, {kTone, 3000.0f}});
                    p.fuzzEngine = engine;
                    p.cubicReads = cubic;
                    auto slot = makeSlot(48000.0, FxType::Fuzz, p);
                    const Stereo out = run(*slot, silence, silence);
                    for (std::size_t n = 0; n < silence.size(); ++n)
                        ASSERT_EQ(out.left[n], 0.0f) << "frame " << n;
                }
            }
        }
    }
    // With a tone, the DC low-pass keeps the standard curves' mean at zero.
    auto slot = makeSlot(48000.0, FxType::Fuzz, fuzz(2, {{kDrive, 12.0f}, {kBias, 80.0f}}));
    const std::vector<float> x = tone(96000, 441.0, 48000.0, 0.4);
    const Stereo out = run(*slot, x, x);
    double mean = 0.0;
    for (std::size_t n = 48000; n < x.size(); ++n)
        mean += out.left[n];
    mean /= 48000.0;
    EXPECT_LT(std::fabs(mean), 2e-3);
}

TEST(ExpandedFxFuzz, FoldersFollowTheirCurves)
{
    // The sine (engine 1) and triangle (engine 2) folders with band gains at 0 dB, no
    // sag and TONE fully open: each sample is 10 k (f(x) - f(0)) with
    // f(u) = sin(t (b + u)) or its arcsine, t = 0.1 g^1.25, k = g^-0.25, g the drive gain.
    // The bands add back up to the input to within rounding (steep folds at high
    // drive magnify it, near the arcsine's ends most).
    const Stereo in = noisePair(2000, 8);
    struct Case
    {
        int engine;
        float drive;
        float bias;
    };
    for (const Case& c : {Case{1, 0.0f, 0.0f}, Case{1, 30.0f, 40.0f}, Case{2, 12.0f, -70.0f}, Case{2, 36.0f, 100.0f}}) {
        SCOPED_TRACE(testing::Message() << "engine " << c.engine << " drive " << c.drive << " bias " << c.bias);
        ExpandedFxParameters p = fuzz(0, {{kDrive, c.drive}, {kBias, c.bias}});
        p.fuzzEngine = c.engine;
        auto slot = makeSlot(48000.0, FxType::Fuzz, p);
        const Stereo out = run(*slot, in.left, in.right);
        const double g = std::pow(10.0, c.drive / 20.0);
        const double t = 0.1 * std::pow(g, 1.25), k = std::pow(g, -0.25), b = c.bias * 0.003;
        const auto f = [&](double u) {
            const double v = std::sin(t * (b + u));
            return c.engine == 2 ? std::asin(v) : v;
        };
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            ASSERT_NEAR(out.left[n], 10.0 * k * (f(in.left[n]) - f(0.0)), 5e-4) << "frame " << n;
            ASSERT_NEAR(out.right[n], 10.0 * k * (f(in.right[n]) - f(0.0)), 5e-4) << "frame " << n;
        }
    }
}

// Share (dB) of a spectrum's energy below `topHz` off the harmonics of `hz` (aliases),
// over its total there, ignoring bins within 60 Hz of a harmonic.
double aliasShareDb(const std::vector<double>& spectrum, double hz, double rate, double topHz)
{
    const double binHz = rate / (2.0 * static_cast<double>(spectrum.size()));
    double off = 0.0, total = 0.0;
    for (std::size_t k = 1; k < spectrum.size() && static_cast<double>(k) * binHz < topHz; ++k) {
        const double f = static_cast<double>(k) * binHz;
        const double p = spectrum[k] * spectrum[k];
        total += p;
        const double nearest = std::round(f / hz) * hz;
        if (std::fabs(f - nearest) > 60.0)
            off += p;
    }
    return 10.0 * std::log10(off / total);
}

TEST(ExpandedFxFuzz, OversamplingLowersTheAliases)
{
    // A 5 kHz sine at 36 dB drive folds many harmonics back below Nyquist; four times
    // oversampling (cubic reads) keeps most of them out of the audible band. (The
    // anti-alias low-pass sits at 0.45 x rate, so the fold of the 25 kHz harmonic to
    // 23 kHz is only partly removed: the band above 20 kHz is left out.)
    constexpr double rate = 48000.0;
    const std::vector<float> x = tone(24576, 5000.0, rate, 0.5);
    double share[2] = {};
    for (const bool cubic : {false, true}) {
        ExpandedFxParameters p = fuzz(0, {{kDrive, 36.0f}});
        p.cubicReads = cubic;
        auto slot = makeSlot(rate, FxType::Fuzz, p);
        const Stereo out = run(*slot, x, x);
        share[cubic ? 1 : 0] =
            aliasShareDb(response_test::hannSpectrum(out.left, 8192, 16384, 16384), 5000.0, rate, 20000.0);
    }
    EXPECT_LT(share[1], share[0] - 10.0) << share[0] << " dB plain, " << share[1] << " dB oversampled";
}

TEST(ExpandedFxFuzz, CharacteristicCircuitsFollowTheDriveLaw)
{
    // A circuit replaces the band split and the curves: the output is the drive law at
    // fuzzDrive + 48 x modulation 0, times the circuit's make-up with auto level.
    constexpr double rate = 48000.0;
    const Stereo in = noisePair(3000, 44);
    struct Case
    {
        int circuit;
        float driveDb;
        float modulation;
        bool autoLevel;
        float expectedDrive;
    };
    const Case cases[] = {{1, 12.0f, 0.0f, false, 12.0f},
                          {3, 6.0f, 0.25f, true, 18.0f},
                          {5, 30.0f, 0.0f, true, 30.0f},
                          {7, 40.0f, 1.0f, false, 48.0f},
                          {6, 10.0f, -1.0f, true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "circuit " << c.circuit << " drive " << c.driveDb);
        ExpandedFxParameters p = fuzz(0, {{kBias, 50.0f}, {kLowGain, 12.0f}});  // not used by the circuits
        p.fuzzCharacter = c.circuit;
        p.fuzzDrive = c.driveDb;
        p.fuzzAutoLevel = c.autoLevel;
        auto slot = makeSlot(rate, FxType::Fuzz, p);
        slot->modulation()[0] = c.modulation;
        const Stereo out = run(*slot, in.left, in.right);
        const float makeup = c.autoLevel ? orvane::characteristicDriveMakeup(c.circuit, c.expectedDrive) : 1.0f;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            ASSERT_EQ(out.left[n], makeup * orvane::characteristicDriveTransfer(in.left[n], c.expectedDrive, c.circuit))
                << "frame " << n;
        }
    }
    // Auto level at 18 dB on circuit 3 takes off 11.09 dB.
    EXPECT_NEAR(20.0 * std::log10(orvane::characteristicDriveMakeup(3, 18.0f)), -11.09, 1e-3);
}

}  // namespace

namespace {

TEST(ExpandedFxFuzz, EveryVariantStaysBoundedAndRecovers)
{
    // Non-numbers and huge values in the controls, the drive field, the modulation and
    // the input, in every engine, with and without a circuit, plain and oversampled:
    // every output and history sample stays within +-32, and after the sane settings
    // and a second of silence, without a reset, the slot plays a tone as a fresh one does.
    constexpr double rate = 32000.0;
    const std::vector<float> x = tone(8000, 220.0, rate, 0.5);
    for (const int engine : {0, 1, 2}) {
        for (const int character : {0, 4, 7}) {
            for (const bool cubic : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "engine " << engine << " circuit " << character << (cubic ? " oversampled" : ""));
                ExpandedFxParameters sane = fuzz(engine == 0 ? 2 : 0, {{kDrive, 20.0f}, {kTone, 6000.0f}});
                sane.fuzzEngine = engine;
                sane.fuzzCharacter = character;
                sane.fuzzDrive = 18.0f;
                sane.cubicReads = cubic;
                ExpandedFxParameters wild = hostileRecord(FxType::Fuzz, sane.mode);
                wild.fuzzEngine = engine;
                wild.fuzzCharacter = character;
                wild.cubicReads = cubic;
                wild.fuzzDrive = std::numeric_limits<float>::quiet_NaN();

                auto fresh = makeSlot(rate, FxType::Fuzz, sane);
                const std::vector<float> expected = run(*fresh, x, x).left;
                auto slot = makeSlot(rate, FxType::Fuzz, wild);
                ASSERT_EQ(playHostile(*slot, 4000), -1);
                wild.fuzzDrive = 1e30f;
                slot->setParameters(FxType::Fuzz, wild);
                ASSERT_EQ(playHostile(*slot, 2000), -1);
                slot->setParameters(FxType::Fuzz, sane);
                run(*slot, std::vector<float>(32000, 0.0f), std::vector<float>(32000, 0.0f));
                const std::vector<float> again = run(*slot, x, x).left;
                for (std::size_t n = 0; n < x.size(); ++n)
                    ASSERT_NEAR(again[n], expected[n], 1e-5f) << "frame " << n;
            }
        }
    }
}

}  // namespace

namespace {

TEST(ExpandedFxFuzz, SwitchingTheOversamplingOnStartsItsFiltersAfresh)
{
    // One slot oversamples a loud tone, then runs plain through a second of silence
    // (which lets every low-pass die away), then oversamples again; a second slot ran
    // plain until then. Their outputs agree from the first frame on only if the
    // oversampling filters forgot the tone when the switch changed.
    constexpr double rate = 48000.0;
    const std::vector<float> loud = tone(4800, 3000.0, rate, 0.9);
    const std::vector<float> silence(48000, 0.0f);
    const std::vector<float> x = tone(2000, 700.0, rate, 0.5);
    ExpandedFxParameters p = fuzz(0, {{kDrive, 30.0f}, {kTone, 9000.0f}});
    std::vector<float> outputs[2];
    for (const bool startOversampled : {true, false}) {
        p.cubicReads = startOversampled;
        auto slot = makeSlot(rate, FxType::Fuzz, p);
        run(*slot, loud, loud);
        p.cubicReads = false;
        slot->setParameters(FxType::Fuzz, p);
        run(*slot, silence, silence);
        p.cubicReads = true;
        slot->setParameters(FxType::Fuzz, p);
        outputs[startOversampled ? 0 : 1] = run(*slot, x, x).left;
    }
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_NEAR(outputs[0][n], outputs[1][n], 1e-6f) << "frame " << n;
}

}  // namespace
