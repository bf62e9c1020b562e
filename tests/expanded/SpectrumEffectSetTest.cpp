// The Spectrum effect set: each mode against its building block driven by hand, the
// drive, mixer and folder laws, and, through the expanded slot as an owner runs it,
// metering, the rack's amount scale, a new rate and hostile values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/primitives/CoreFxSpec.h"
#include "modules/fx/expanded/SpectrumEffectSet.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using orvane::SpectrumEffectSet;
using namespace slot_test;
using Controls = SpectrumEffectSet::Controls;

// Float NaN and infinity, used to fill a Controls array with hostile values in the test that
// checks each mode falls back to its defaults.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A mode's default controls with some replaced.
Controls controlsOf(int mode, std::initializer_list<std::pair<int, float>> changes = {})
{
    // Type 35 is the Spectrum set (slotParameters pairs it with FxType::SpectrumSet). Unlike
    // slotParameters, these are the spec's physical defaults with no normalizing, because
    // SpectrumEffectSet::set takes physical values. Each of the c.size() entries is read from
    // spec.controls, so the spec must have at least that many controls.
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(35, mode);
    Controls c{};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = spec.controls[i].defaultValue;
    // Changes are applied in order after the defaults, so when an index is repeated the last value
    // wins.
    for (const auto& [index, value] : changes)
        c[static_cast<std::size_t>(index)] = value;
    return c;
}

// prepare comes before set. scale is the amount scale the slot takes from the rack mix. The last
// two switches are the ones the slot fills from the record's cubic reads and up/down option.
std::unique_ptr<SpectrumEffectSet> makeSet(double rate, int mode, const Controls& c, float scale = 1.0f,
                                           bool oversample = false, bool direct = false)
{
    auto set = std::make_unique<SpectrumEffectSet>();
    set->prepare(rate);
    set->set(mode, c, scale, oversample, direct);
    return set;
}

// Processes a copy of the input in place, one frame at a time. The set keeps its state between
// calls, so a second call on the same set continues from where the first stopped.
Stereo runSet(SpectrumEffectSet& set, const Stereo& in)
{
    Stereo out = in;
    for (std::size_t n = 0; n < out.left.size(); ++n)
        set.process(out.left[n], out.right[n]);
    return out;
}

// A linear gain of 0 gives -infinity dB.
double gainDb(float linear) { return 20.0 * std::log10(static_cast<double>(linear)); }

// ---- the drive, mixer and folder laws -------------------------------------------------

TEST(SpectrumEffectSet, DriveGainAndShape)
{
    // OUTPUT -10.5 dB is unity when auto gain is off; auto gain adds the circuit's
    // make-up at the drive (circuit 3 at 18 dB: -11.09 dB).
    auto set = makeSet(48000.0, 0, controlsOf(0, {{2, 0.0f}}));
    // Control 2 at 0 turns auto gain off, and the default OUTPUT then gives exactly unity.
    EXPECT_EQ(set->outputGain(), 1.0f);
    // With the defaults the only gain left is the make-up for circuit 3 at 18 dB.
    set->set(0, controlsOf(0), 1.0f, false, false);  // defaults: circuit 3, 18 dB, auto gain on
    EXPECT_NEAR(gainDb(set->outputGain()), -11.09, 1e-4);
    // OUTPUT 0 is 10.5 dB above its -10.5 dB default. Worked: -11.09 + 10.5 = -0.59 dB.
    set->set(0, controlsOf(0, {{3, 0.0f}}), 1.0f, false, false);
    EXPECT_NEAR(gainDb(set->outputGain()), -11.09 + 10.5, 1e-4);

    // Without oversampling each sample is the drive law times the gain; CIRCUIT rounds
    // half away from zero and is limited to 1..7.
    struct Case
    {
        float circuitControl;
        int circuit;
    };
    // Worked rounding: 1.49 gives 1 and 1.5 gives 2. 9 is clamped to 7, while 0 and -3 are clamped
    // to 1.
    const Case cases[] = {{0.0f, 1}, {1.49f, 1}, {1.5f, 2}, {4.5f, 5}, {6.5f, 7}, {9.0f, 7}, {-3.0f, 1}};
    const std::vector<float> x = noisePair(600, 3).left;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.circuitControl);
        // Left is driven three times harder than right and right is inverted, so the two channels
        // take different points of the curve.
        auto s = makeSet(48000.0, 0, controlsOf(0, {{0, c.circuitControl}, {1, 27.0f}, {3, -4.0f}}));
        const float gain = s->outputGain();
        // OUTPUT -4 dB is 6.5 dB above unity, since -4 + 10.5 = 6.5. Auto gain is still on, so the
        // circuit's make-up at 27 dB is added.
        EXPECT_NEAR(gainDb(gain), 6.5 + 20.0 * std::log10(orvane::characteristicDriveMakeup(c.circuit, 27.0f)), 1e-4);
        for (float v : x) {
            float l = 3.0f * v, r = -v;
            s->process(l, r);
            // Exact equality holds only because nothing filters the shaped sample when
            // oversampling is off.
            ASSERT_EQ(l, orvane::characteristicDriveTransfer(3.0f * v, 27.0f, c.circuit) * gain);
            ASSERT_EQ(r, orvane::characteristicDriveTransfer(-v, 27.0f, c.circuit) * gain);
        }
    }
}

TEST(SpectrumEffectSet, OversamplingShapesFourSubSamplesAndKeepsItsFilters)
{
    // Oversampled: the ramp from the previous input in four steps, shaped, through the
    // anti-alias low-pass; switching it off and on again at set never clears the filter.
    const Controls c = controlsOf(0, {{0, 6.0f}, {1, 30.0f}, {2, 0.0f}});
    // Oversampling is on from the start. The reference below rebuilds the same chain by hand: a
    // low-pass per channel at factor 4 and circuit 6 at 30 dB.
    auto set = makeSet(48000.0, 0, c, 1.0f, true);
    std::array<orvane::OversamplingLowpass, 2> filters{};
    for (auto& f : filters)
        f.prepare(48000.0, 4);
    const orvane::CharacteristicDrive drive(30.0f, 6);
    std::array<float, 2> previous{};
    const Stereo x = noisePair(3000, 11);
    for (std::size_t n = 0; n < x.left.size(); ++n) {
        // Oversampling alternates every 512 frames. It is re-set every 16 frames, as the slot
        // does.
        const bool oversample = (n / 512) % 2 == 0;
        if (n % 16 == 0)
            set->set(0, c, 1.0f, oversample, false);
        float l = x.left[n], r = x.right[n];
        set->process(l, r);
        const float in[2] = {x.left[n], x.right[n]};
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float y = 0.0f;
            if (oversample) {
                // Four evenly spaced points from the previous input to the current one are shaped
                // and filtered in turn. Only the filter output after the last point is kept as the
                // frame's sample.
                const float p = previous[ch], step = in[ch] - p;
                y = filters[ch].process(drive(p + 0.25f * step));
                y = filters[ch].process(drive(p + 0.5f * step));
                y = filters[ch].process(drive(p + 0.75f * step));
                y = filters[ch].process(drive(in[ch]));
            } else {
                y = drive(in[ch]);
            }
            // previous is updated even with oversampling off, and the reference filters are never
            // reset. So when oversampling switches back on, the ramp starts from the last input
            // and the filters resume their old state.
            previous[ch] = in[ch];
            ASSERT_EQ(ch == 0 ? l : r, y * set->outputGain()) << n;
        }
    }
}

TEST(SpectrumEffectSet, ContourMixerLevelLaw)
{
    struct Case
    {
        float level;
        double expectedDb;
    };
    // 0 % is silence, 66.995 % passes the input, 100 % lifts it by 12 dB.
    const Case cases[] = {
        {66.995056f, 0.0}, {100.0f, 12.0}, {50.0f, 82.0 * std::expm1(-1.0) / std::expm1(-2.0) - 70.0}};
    for (const Case& c : cases) {
        auto set = makeSet(48000.0, 6, controlsOf(6, {{0, c.level}}));
        EXPECT_NEAR(gainDb(set->outputGain()), c.expectedDb, 1e-4) << c.level;
        float l = 0.5f, r = -0.25f;
        set->process(l, r);
        // The mixer is a pure gain: each channel is exactly its input times outputGain.
        EXPECT_EQ(l, 0.5f * set->outputGain());
        EXPECT_EQ(r, -0.25f * set->outputGain());
    }
    // Zero and negative levels must give exact silence, not the -70 dB the curve would give at 0.
    for (float silent : {0.0f, -10.0f}) {
        auto set = makeSet(48000.0, 6, controlsOf(6, {{0, silent}}));
        float l = 0.5f, r = -0.25f;
        set->process(l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);
    }
}

TEST(SpectrumEffectSet, CycleFolderLaw)
{
    // g = 10^(drive / 20) up to 36 dB; sin(0.1 g^1.25 v) x 10 g^-0.25, or its arcsine
    // (a triangle fold) with TRIANGLE on; OUTPUT after it.
    const auto folded = [](double v, double driveDb, bool triangle) {
        // A drive below 0 dB counts as unity gain, not as a cut.
        const double g = driveDb < 0.0 ? 1.0 : std::pow(10.0, std::min(driveDb, 36.0) / 20.0);
        const double s = std::sin(0.1 * std::pow(g, 1.25) * v);
        return 10.0 * std::pow(g, -0.25) * (triangle ? std::asin(s) : s);
    };
    for (float drive : {-6.0f, 0.0f, 20.0f, 36.0f}) {
        for (bool triangle : {false, true}) {
            SCOPED_TRACE(testing::Message() << drive << " dB, triangle " << triangle);
            // OUTPUT is -6 dB. Because right is fed -v, the fold must be odd: right equals -left
            // exactly.
            auto set = makeSet(48000.0, 7, controlsOf(7, {{0, drive}, {1, triangle ? 1.0f : 0.0f}, {2, -6.0f}}));
            for (int i = -300; i <= 300; i += 7) {
                const float v = 0.01f * static_cast<float>(i);
                float l = v, r = -v;
                set->process(l, r);
                const double expected = folded(v, drive, triangle) * std::pow(10.0, -6.0 / 20.0);
                // The tolerance is relative for outputs above 1 and absolute below that.
                ASSERT_NEAR(l, expected, 2e-5 * std::max(1.0, std::fabs(expected))) << v;
                ASSERT_EQ(r, -l);
            }
        }
    }
    // A triangle fold turns back linearly: past the first turn the output falls as fast
    // as it rose.
    auto tri = makeSet(48000.0, 7, controlsOf(7, {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}}));
    // With the drive at 0 dB, g is 1, so the first turn is where 0.1 v = pi / 2. Worked: 10 x
    // asin(sin(pi / 2 + 0.2)) = 10 x (pi / 2 - 0.2) = turn - 2, which is the same as for turn - 2.
    const double turn = 5.0 * 3.14159265358979323846;  // 0.1 v = pi / 2
    // r is only a dummy right input and is reused for both frames.
    float a = static_cast<float>(turn - 2.0), b = static_cast<float>(turn + 2.0), r = 0.0f;
    tri->process(a, r);
    tri->process(b, r);
    EXPECT_NEAR(a, b, 1e-4);
    EXPECT_NEAR(a, turn - 2.0, 1e-4);

    // Beyond 36 dB the drive acts as 36 dB, bit for bit.
    auto at36 = makeSet(48000.0, 7, controlsOf(7, {{0, 36.0f}}), 1.0f, true);
    auto at48 = makeSet(48000.0, 7, controlsOf(7, {{0, 48.0f}}), 1.0f, true);
    const Stereo x = noisePair(1000, 4);
    EXPECT_EQ(runSet(*at48, x).left, runSet(*at36, x).left);
}

// ---- modes built from other blocks ----------------------------------------------------

// A block driven by hand the way the set drives it: process one frame, report the
// block's gain reduction (0 for blocks without one).
struct HandDriven
{
    // Processes one stereo frame in place.
    std::function<void(float&, float&)> process;
    // Blocks with no gain reduction keep this default, so the set's meter is expected to read
    // exactly 0 in those modes.
    std::function<float()> reduction = [] { return 0.0f; };
};

TEST(SpectrumEffectSet, ModesEqualTheirBlocksDrivenByHand)
{
    constexpr double kRate = 44100.0;
    struct Case
    {
        const char* what;
        int mode;
        Controls controls;
        float scale;
        bool direct;
        std::function<HandDriven(const Controls&)> reference;
    };
    // Each block is held by a shared_ptr so that the copyable std::function lambdas can share one
    // stateful instance.
    const auto equalizer = [](const Controls& c) {
        auto eq = std::make_shared<orvane::ContourEqualizer>();
        orvane::ContourEqualizer::Values v{};
        std::copy_n(c.begin(), v.size(), v.begin());
        // The first v.size() controls are the equalizer's values, and control 15 is passed as a
        // share of 100.
        eq->set(kRate, v, c[15] / 100.0f);
        return HandDriven{[eq](float& l, float& r) { eq->process(l, r); }};
    };
    const auto tank = [](const Controls& c) {
        auto t = std::make_shared<orvane::DiffusionTank>();
        t->prepare(kRate);
        orvane::DiffusionTank::Parameters p;
        p.predelayMs = c[0];
        p.decay = c[1] / 100.0f;
        p.damping = c[2] / 100.0f;
        p.highCutHz = c[3];
        p.lowCutHz = c[4];
        p.size = c[5];
        p.width = c[6] * 0.01f;
        p.motionDepth = c[7] * 0.001f;
        p.motionRate = c[8];
        // Percentages become shares and degrees become radians (0.017453292 is pi / 180). Controls
        // 9 to 12 are not taken in index order.
        p.motionOffset = c[11] * 29.761f;
        p.motionPhase = c[9] * 0.017453292f;
        p.stereoPhase = c[10] * 0.017453292f;
        p.rightRate = c[12];
        t->set(p);
        return HandDriven{[t](float& l, float& r) { t->process(l, r); }};
    };
    // Curried over the amount scale and the direct-bands flag, so one builder serves three cases.
    // Controls 0 to 14 are three bands of five values each.
    const auto upDown = [](float scale, bool direct) {
        return [scale, direct](const Controls& c) {
            auto u = std::make_shared<orvane::UpDownDynamics>();
            u->prepare(kRate);
            orvane::UpDownDynamics::Parameters p;
            for (std::size_t b = 0; b < 3; ++b)
                p.bands[b] = {c[5 * b], c[5 * b + 1], c[5 * b + 2], c[5 * b + 3], c[5 * b + 4]};
            // The rack amount scale multiplies AMOUNT, as in RackMixScalesTheUpDownAmount.
            p.amount = c[15] / 100.0f * scale;
            p.lowMidHz = c[16];
            p.midHighHz = c[17];
            p.attackMs = c[18];
            p.releaseMs = c[19];
            p.inputDb = c[20];
            p.outputDb = c[21];
            // The band switches count as on at 0.5 or more.
            p.lowBand = c[22] >= 0.5f;
            p.highBand = c[23] >= 0.5f;
            p.kneeDb = c[24];
            p.directBands = direct;
            u->set(p);
            return HandDriven{[u](float& l, float& r) { u->process(l, r); }, [u] { return u->gainReductionDb(); }};
        };
    };
    const auto peak = [](const Controls& c) {
        auto k = std::make_shared<orvane::PeakDynamics>();
        k->prepare(kRate);
        k->set(c[0], c[1], c[2], c[3], c[4], c[5], c[6] >= 0.5f);
        return HandDriven{[k](float& l, float& r) { k->process(l, r); }, [k] { return k->reductionDb(); }};
    };
    const auto vowels = [](const Controls& c) {
        // Each channel gets its own vowel filter with the same settings.
        auto v = std::make_shared<std::array<orvane::SpectrumVowel, 2>>();
        for (auto& f : *v) {
            f.prepare(kRate);
            f.set(c[0] / 100.0f, c[1], c[2], c[3]);
        }
        return HandDriven{[v](float& l, float& r) {
            l = (*v)[0].process(l);
            r = (*v)[1].process(r);
        }};
    };
    const auto chorus = [](const Controls& c) {
        auto b = std::make_shared<orvane::BucketChorus>();
        b->prepare(kRate);
        b->set(c[0], c[1], c[2], c[3]);
        return HandDriven{[b](float& l, float& r) { b->process(l, r); }};
    };

    const Case cases[] = {
        {"equalizer", 1, controlsOf(1, {{1, 6.0f}, {4, -9.0f}, {7, 4.0f}, {13, -3.0f}, {15, 80.0f}}), 1.0f, false,
         equalizer},
        {"tank", 2, controlsOf(2, {{0, 35.0f}, {1, 70.0f}, {5, 1.4f}, {11, 0.4f}, {12, 1.3f}}), 1.0f, false, tank},
        {"up/down", 3, controlsOf(3, {{0, -30.0f}, {2, 3.0f}, {6, -50.0f}, {8, 4.0f}, {20, 6.0f}}), 1.0f, false,
         upDown(1.0f, false)},
        {"up/down at half the rack mix", 3, controlsOf(3, {{6, -50.0f}, {8, 4.0f}}), 0.5f, false, upDown(0.5f, false)},
        {"up/down, direct bands, two bands", 3, controlsOf(3, {{6, -50.0f}, {7, 8.0f}, {22, 0.0f}}), 1.0f, true,
         upDown(1.0f, true)},
        {"peak", 4, controlsOf(4, {{0, -24.0f}, {1, 8.0f}, {4, 6.0f}, {6, 1.0f}}), 1.0f, false, peak},
        {"vowels", 5, controlsOf(5, {{0, 40.0f}, {1, 1.3f}, {2, 0.7f}, {3, -12.0f}}), 1.0f, false, vowels},
        {"bucket chorus", 8, controlsOf(8, {{0, 1.7f}, {1, 3.0f}, {2, 90.0f}, {3, 12.0f}}), 1.0f, false, chorus},
    };
    const Stereo x = noisePair(6000, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set = std::make_unique<SpectrumEffectSet>();
        set->prepare(kRate);
        HandDriven reference = c.reference(c.controls);
        float largest = 0.0f;
        for (std::size_t n = 0; n < x.left.size(); ++n) {
            // The slot hands the controls over every 16 frames; equal values change nothing.
            if (n % 16 == 0)
                set->set(c.mode, c.controls, c.scale, false, c.direct);
            // The gain ramps from 0.1 to 1.0 over each 2000 frames and then drops back. This keeps
            // the dynamics modes moving, so their meters are tested while changing, not only at
            // rest.
            const float swell = 0.1f + 0.9f * static_cast<float>(n % 2000) / 2000.0f;
            float l = swell * x.left[n], r = swell * x.right[n];
            float rl = l, rr = r;
            set->process(l, r);
            reference.process(rl, rr);
            ASSERT_EQ(l, rl) << n;
            ASSERT_EQ(r, rr) << n;
            // The meter must match on every frame, not just the audio.
            ASSERT_EQ(set->gainReductionDb(), reference.reduction()) << n;
            largest = std::max(largest, set->gainReductionDb());
        }
        // Only the two dynamics modes must have reduced by more than 1 dB at some point, so their
        // comparison is not a trivial match at zero.
        if (c.mode == 3 || c.mode == 4) {
            EXPECT_GT(largest, 1.0f);
        }
    }
}

TEST(SpectrumEffectSet, PrepareAtANewRateRedesignsTheActiveMode)
{
    // Prepared at 48 kHz, set, then prepared at 96 kHz without another set: every mode
    // plays as a set prepared at 96 kHz from the start (the up/down crossovers, the
    // equalizer, the dynamics times and the vowels follow the rate).
    const Controls up = controlsOf(3, {{6, -20.0f}, {8, 4.0f}, {16, 400.0f}, {17, 4000.0f}});
    // Every mode is run with oversampling and direct bands on and a 0.75 scale. Mode 3 gets
    // explicit crossovers at 400 Hz and 4 kHz so that they have to move with the rate.
    for (int mode = 0; mode < SpectrumEffectSet::kModeCount; ++mode) {
        SCOPED_TRACE(mode);
        const Controls c = mode == 3 ? up : controlsOf(mode, {{1, 5.0f}});
        auto moved = makeSet(48000.0, mode, c, 0.75f, true, true);
        const Stereo warm = noisePair(500, 2);
        // The warm-up leaves state behind, so the match below also shows that prepare clears it.
        runSet(*moved, warm);
        moved->prepare(96000.0);
        auto fresh = makeSet(96000.0, mode, c, 0.75f, true, true);
        const Stereo x = noisePair(4000, 8);
        const Stereo a = runSet(*moved, x), b = runSet(*fresh, x);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
}

TEST(SpectrumEffectSet, NonFiniteControlsTakeTheirDefaults)
{
    for (int mode = 0; mode < SpectrumEffectSet::kModeCount; ++mode) {
        SCOPED_TRACE(mode);
        Controls bad{};
        bad.fill(kNaN);
        // Every third index alternates: index 0 is +inf, 3 is -inf, 6 is +inf, and so on. All
        // other entries are NaN.
        for (std::size_t i = 0; i < bad.size(); i += 3)
            bad[i] = i % 2 == 0 ? kInf : -kInf;
        auto a = makeSet(48000.0, mode, bad);
        auto b = makeSet(48000.0, mode, controlsOf(mode));
        const Stereo x = noisePair(2000, 13);
        // Only the left channel is compared.
        EXPECT_EQ(runSet(*a, x).left, runSet(*b, x).left);
    }
}

// ---- through the expanded slot -----------------------------------------------------------

ExpandedFxParameters slotParameters(int mode, std::initializer_list<std::pair<int, double>> physical = {})
{
    // Like engineSettings, but for type 35 with an initializer list. Controls 0 to 15 go to
    // controls and the rest to detail, normalized through unmapCoreControl, as a host stores them.
    ExpandedFxParameters p = defaultsOf(FxType::SpectrumSet);
    p.mode = mode;
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(35, mode);
    for (int i = 0; i < spec.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const auto x = static_cast<float>(orvane::unmapCoreControl(spec.controls[k], spec.controls[k].defaultValue));
        (i < 16 ? p.controls[k] : p.detail[k - 16]) = x;
    }
    // The requested physical values overwrite the normalized defaults, again split at index 16.
    for (const auto& [index, value] : physical) {
        const auto k = static_cast<std::size_t>(index);
        (index < 16 ? p.controls[k] : p.detail[k - 16]) =
            static_cast<float>(orvane::unmapCoreControl(spec.controls[k], value));
    }
    return p;
}

TEST(SpectrumEffectSet, SlotRunsTheSetWithItsMappedControls)
{
    // The slot's frame equals the set run by hand with the mapped controls, the rack mix
    // as the amount scale and the record's cubic reads and up/down option; modes 3 and 4
    // put their gain reduction on the slot's meter.
    for (int mode : {0, 3, 4, 8}) {
        SCOPED_TRACE(mode);
        ExpandedFxParameters p =
            mode == 3 ? slotParameters(3, {{6, -50.0}, {8, 4.0}}) : slotParameters(mode, {{0, -30.0}, {1, 4.0}});
        // These record flags must reach the set as its oversample and direct switches. The
        // hand-run set below is built with both on.
        p.cubicReads = true;
        p.upDownOption = true;
        auto slot = makeSlot(48000.0, FxType::SpectrumSet, p);
        // The rack mix of 0.6 must arrive as the set's amount scale of 0.6.
        slot->setRackMix(0.6f);
        const orvane::CoreFxSpec spec = orvane::coreFxSpec(35, mode);
        Controls c{};
        for (int i = 0; i < spec.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // The stored normalized values are mapped back, rather than reusing the requested
            // physical values, so the reference sees exactly what the slot decodes.
            c[k] =
                static_cast<float>(orvane::mapCoreControl(spec.controls[k], i < 16 ? p.controls[k] : p.detail[k - 16]));
        }
        auto set = makeSet(48000.0, mode, c, 0.6f, true, true);
        const Stereo x = noisePair(3000, 5);
        float largest = 0.0f;
        for (std::size_t n = 0; n < x.left.size(); ++n) {
            float l = x.left[n], r = x.right[n], sl = l, sr = r;
            slot->processSample(l, r);
            set->process(sl, sr);
            ASSERT_EQ(l, sl) << n;
            ASSERT_EQ(r, sr) << n;
            // The slot's meter must show the set's gain reduction on every frame.
            ASSERT_EQ(slot->gainReductionDb(), set->gainReductionDb());
            largest = std::max(largest, slot->gainReductionDb());
        }
        // Only modes 3 and 4 may show more than 0.5 dB. The other modes must leave the meter low.
        EXPECT_EQ(largest > 0.5f, mode == 3 || mode == 4);
    }
}

TEST(SpectrumEffectSet, RackMixScalesTheUpDownAmount)
{
    // AMOUNT 100 % at a rack mix of 0.5 plays exactly as AMOUNT 50 % at full mix.
    ExpandedFxParameters full = slotParameters(3, {{6, -30.0}, {8, 6.0}, {15, 100.0}});
    // Controls 6 and 8 are the same in both records, so AMOUNT is the only difference.
    ExpandedFxParameters half = slotParameters(3, {{6, -30.0}, {8, 6.0}, {15, 50.0}});
    auto scaled = makeSlot(48000.0, FxType::SpectrumSet, full);
    scaled->setRackMix(0.5f);
    auto plain = makeSlot(48000.0, FxType::SpectrumSet, half);
    auto unscaled = makeSlot(48000.0, FxType::SpectrumSet, full);
    const Stereo x = noisePair(4000, 6);
    const Stereo a = run(*scaled, x.left, x.right);
    EXPECT_EQ(a.left, run(*plain, x.left, x.right).left);
    // The unscaled slot must differ, so the match above cannot come from AMOUNT having no effect.
    EXPECT_NE(a.left, run(*unscaled, x.left, x.right).left);
}

TEST(SpectrumEffectSet, SlotPreparedAgainPlaysAsAFreshSlotAtTheNewRate)
{
    // Mode 3 replaces the default record with one that has crossovers at 500 Hz and 5 kHz, so that
    // rate-dependent band splits are covered.
    for (int mode : {0, 2, 3, 5, 8}) {
        SCOPED_TRACE(mode);
        ExpandedFxParameters p = slotParameters(mode, {{1, 4.0}});
        if (mode == 3)
            p = slotParameters(3, {{6, -24.0}, {8, 4.0}, {16, 500.0}, {17, 5000.0}});
        auto moved = makeSlot(48000.0, FxType::SpectrumSet, p);
        const Stereo warm = noisePair(1000, 1);
        run(*moved, warm.left, warm.right);
        // Only prepare is called again, with no new parameters, so the slot must redesign from the
        // record it already holds.
        moved->prepare(96000.0);
        auto fresh = makeSlot(96000.0, FxType::SpectrumSet, p);
        const Stereo x = noisePair(8000, 3);
        const Stereo a = run(*moved, x.left, x.right), b = run(*fresh, x.left, x.right);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
}

}  // namespace
