// The vector effect set (type 34) driven through the slot as a host drives it: each
// mode against its closed form or a hand-configured copy of its building blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/filters/CharacterFilter.h"
#include "dsp/primitives/CoreFxSpec.h"
#include "modules/fx/expanded/OversampledShaper.h"
#include "modules/fx/expanded/ParametricSection.h"
#include "modules/fx/expanded/ReferenceDelay.h"
#include "modules/fx/expanded/ReferenceOverdrive.h"
#include "modules/fx/expanded/VectorEffectSet.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::VectorEffectSet;

constexpr double kPi = 3.14159265358979323846;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Mode indices as passed to `p.mode` and to `VectorEffectSet::set`; the bad-input test walks 0 to
// 6, so it covers all seven.
constexpr int kSaturation = 0, kDelay = 1, kEqualizer = 2, kFilter = 3, kPhase = 4, kLevel = 5, kTransfer = 6;

// Type 34 parameters with physical control values by index (0..31; 16.. are the
// detail values), the rest at the spec's default.
ExpandedFxParameters vectorParameters(int mode, const std::vector<std::pair<int, double>>& physical)
{
    // Starts from the slot's defaults for the type, so any field other than `mode`, `controls` and
    // `detail` keeps its default value.
    ExpandedFxParameters p = defaultsOf(FxType::VectorSet);
    p.mode = mode;
    // The control layout depends on the mode, so the spec is fetched for this mode. Each of the 32
    // controls first gets its default, unmapped into the stored form the slot keeps. Indices 0 to
    // 15 land in `controls` and 16 to 31 in `detail`; for example, index 24 lands in `detail[8]`.
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(34, mode);
    for (int i = 0; i < 32; ++i) {
        const auto& c = spec.controls[static_cast<std::size_t>(i)];
        const auto u = static_cast<float>(orvane::unmapCoreControl(c, c.defaultValue));
        (i < 16 ? p.controls[static_cast<std::size_t>(i)] : p.detail[static_cast<std::size_t>(i - 16)]) = u;
    }
    // Overrides are applied after the defaults, so a listed index replaces its default. If an
    // index is listed twice, the later pair wins. Indices outside 0 to 31 are not checked.
    for (const auto& [i, v] : physical) {
        // The slot maps stored values back with `mapCoreControl`, and the round trip through float
        // need not return the requested number exactly. That is why the tests build their
        // references from `physicalOf` rather than from the values they asked for.
        const auto u = static_cast<float>(orvane::unmapCoreControl(spec.controls[static_cast<std::size_t>(i)], v));
        (i < 16 ? p.controls[static_cast<std::size_t>(i)] : p.detail[static_cast<std::size_t>(i - 16)]) = u;
    }
    return p;
}

// The physical value the slot hands the set for control i of the parameters.
float physicalOf(const ExpandedFxParameters& p, int i)
{
    // Reads with the layout of `p.mode`, so parameters built for one mode are never read with
    // another mode's layout.
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(34, p.mode);
    const float u = i < 16 ? p.controls[static_cast<std::size_t>(i)] : p.detail[static_cast<std::size_t>(i - 16)];
    return static_cast<float>(orvane::mapCoreControl(spec.controls[static_cast<std::size_t>(i)], u));
}

// The phase is recomputed in double from `n` for each sample rather than accumulated, so a long
// buffer does not drift. The offset is added after scaling, so the signal spans offset ±
// amplitude.
std::vector<float> sine(std::size_t length, double hz, double rate, float amplitude, float offset = 0.0f)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = offset + amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(n) / rate));
    return x;
}

// Divides the tail's energy from `from` to the end by the tail's length and takes the root;
// skipping the head keeps start-up transients out. `from` must be below `x.size()`, or the length
// is zero.
double rms(const std::vector<float>& x, std::size_t from)
{
    return std::sqrt(energy(x, from, x.size()) / static_cast<double>(x.size() - from));
}

// The DC level of the tail, used to see whether an offset survives the effect.
double mean(const std::vector<float>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t n = from; n < x.size(); ++n)
        sum += x[n];
    return sum / static_cast<double>(x.size() - from);
}

// Level of one frequency in a signal (Goertzel, amplitude units).
double toneLevel(const std::vector<float>& x, std::size_t from, double hz, double rate)
{
    // Correlates the tail with a cosine and a sine at `hz`, using absolute sample times. Scaling
    // the magnitude by 2/N gives amplitude: a tone of amplitude 0.3 spanning whole cycles reads
    // about 0.3.
    double re = 0.0, im = 0.0;
    for (std::size_t n = from; n < x.size(); ++n) {
        const double w = 2.0 * kPi * hz * static_cast<double>(n) / rate;
        re += x[n] * std::cos(w);
        im += x[n] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

// ---- Saturation ------------------------------------------------------------------------

TEST(VectorEffectSet, SavedLinearCurveHalvesTheInputThroughTheOversampler)
{
    // Circuit 0, saved curve 2 at drive 0 is 0.5 x: the 4x half-band pair must pass a
    // 1 kHz sine at unity, so the set halves it.
    const double rate = 48000.0;
    // Control 0 (drive) is 0, control 1 (circuit) is 0, control 2 (filter position) is 0, and
    // control 6 selects saved curve 2. The expected gain is 20·log10(0.5) = −6.02 dB, within 0.01
    // dB. The first 4800 samples (0.1 s) are skipped so the oversampler's filters have settled.
    const ExpandedFxParameters p = vectorParameters(kSaturation, {{0, 0.0}, {1, 0.0}, {2, 0.0}, {6, 2.0}});
    auto slot = makeSlot(rate, FxType::VectorSet, p);
    const std::vector<float> in = sine(24000, 1000.0, rate, 0.1f);
    const Stereo out = run(*slot, in, in);
    const double gainDb = 20.0 * std::log10(rms(out.left, 4800) / rms(in, 4800));
    EXPECT_NEAR(gainDb, 20.0 * std::log10(0.5), 0.01);
    // The two channels get the same input, so any difference between them would mean one channel
    // is treated differently from the other.
    EXPECT_EQ(out.left, out.right);

    // That curve never leaves +-0.8333333 before the down-sampler, at any drive.
    for (float drive : {0.0f, 0.3f, 0.8f, 1.0f})
        for (double x = -40.0; x <= 40.0; x += 0.01)
            ASSERT_LE(std::fabs(orvane::OversampledShaper::shape(0, 2, drive, x)), 0.8333333) << drive << " " << x;
}

// Bit-exact comparison: the reference overdrive is given the drive gain and threshold derived the
// way the set derives them from its drive control.
TEST(VectorEffectSet, CircuitFourIsTheOverdriveWithTheSetsDriveLaw)
{
    const double rate = 44100.0;
    const ExpandedFxParameters p = vectorParameters(kSaturation, {{0, 70.0}, {1, 4.0}, {2, 0.0}});
    auto slot = makeSlot(rate, FxType::VectorSet, p);
    // Drive is a percentage: a physical value of 70 gives d = 0.7.
    const double d = physicalOf(p, 0) / 100.0f;
    orvane::ReferenceOverdrive reference;
    reference.prepare(rate);
    // At d = 0.7, 10^(1.95·0.7) = 10^1.365 ≈ 23.2 before the fixed scaling. The float casts
    // reproduce float arithmetic, which `ASSERT_EQ` needs to hold bit for bit.
    reference.driveGain = static_cast<float>(std::pow(10.0, 1.95 * static_cast<float>(d)) * 0.369655 / 1.0911);
    // At d = 0.7 the factor is 10^0.175 ≈ 1.50. The overdrive takes the threshold as a power,
    // hence the square on the next lines.
    const double threshold = std::pow(10.0, 0.25 * static_cast<float>(d)) * 0.75675;
    reference.thresholdPower = static_cast<float>(threshold * threshold);

    // Different frequencies and amplitudes on the two channels make a channel swap or crosstalk
    // fail the exact comparison.
    const std::vector<float> left = sine(8000, 220.0, rate, 0.6f);
    const std::vector<float> right = sine(8000, 330.0, rate, 0.4f);
    const Stereo out = run(*slot, left, right);
    for (std::size_t n = 0; n < left.size(); ++n) {
        float l = left[n], r = right[n];
        reference.process(l, r);
        // The reference processes in place, so `l` and `r` now hold its output for sample `n`.
        ASSERT_EQ(out.left[n], l) << n;
        ASSERT_EQ(out.right[n], r) << n;
    }
}

// The input runs from 0.1 to 0.7, always positive, so any circuit that keeps some offset leaves a
// clearly non-zero mean.
TEST(VectorEffectSet, OnlyTheAsymmetricCircuitsBlockDc)
{
    // A sine with an offset: circuits 12 and 13 end up centred on 0, other circuits
    // keep (a shaped) offset.
    const double rate = 48000.0;
    const std::vector<float> in = sine(48000, 200.0, rate, 0.3f, 0.4f);
    // A mix of symmetric circuits around the two asymmetric ones, 12 and 13.
    for (int circuit : {1, 2, 9, 12, 13, 16}) {
        SCOPED_TRACE(testing::Message() << "circuit " << circuit);
        const ExpandedFxParameters p = vectorParameters(kSaturation, {{0, 50.0}, {1, circuit}, {2, 0.0}});
        auto slot = makeSlot(rate, FxType::VectorSet, p);
        const Stereo out = run(*slot, in, in);
        // The mean is taken over the second half (0.5 s on) so a DC blocker has had time to
        // settle.
        const double dc = mean(out.left, 24000);
        if (circuit == 12 || circuit == 13)
            EXPECT_LT(std::fabs(dc), 1e-3);
        else
            EXPECT_GT(std::fabs(dc), 0.05);
        // Guards against a silent output, which would also pass the small-DC check.
        EXPECT_GT(rms(out.left, 24000), 0.01);
    }
}

// Filter position 0 is no filter, 1 is before the shaper and 2 is after it (see the fingerprint
// loop below).
TEST(VectorEffectSet, FilterPositionPlacesTheSectionBeforeOrAfterTheShaper)
{
    // A hard clip of a loud 100 Hz sine with a 300 Hz low-pass: last, the filter takes
    // the clip's upper harmonics away; first, the clip makes them again.
    const double rate = 48000.0;
    // The full-scale input together with drive 100 and circuit 9 gives a clip rich in odd
    // harmonics.
    const std::vector<float> in = sine(24000, 100.0, rate, 1.0f);
    // Indexed by filter position.
    double eleventh[3] = {};
    for (int position = 0; position < 3; ++position) {
        const ExpandedFxParameters p =
            vectorParameters(kSaturation, {{0, 100.0}, {1, 9.0}, {2, position}, {3, 300.0}, {4, 0.7}, {5, 0.0}});
        auto slot = makeSlot(rate, FxType::VectorSet, p);
        const Stereo out = run(*slot, in, in);
        // 1100 Hz is the 11th harmonic of the 100 Hz input, far above the 300 Hz cutoff.
        eleventh[position] = toneLevel(out.left, 4800, 1100.0, rate);
    }
    // With no filter, or with the filter first, the clip still produces the harmonic. With the
    // filter last it must be below a fifth of both.
    EXPECT_GT(eleventh[0], 0.02);
    EXPECT_GT(eleventh[1], 0.02);
    EXPECT_LT(eleventh[2], 0.2 * eleventh[1]);
    EXPECT_LT(eleventh[2], 0.2 * eleventh[0]);
}

// Fingerprints of the Saturation renders (64-bit FNV-1a over the bits of every output
// sample): circuits 0..16, circuit 0 with each saved curve, at drives 0.35 and 1, over
// a loud sweep with an offset on the left and noise on the right, each with a filter
// position. They change only when the saturation's sound changes on purpose.
TEST(VectorEffectSet, SaturationRendersKeepTheirFingerprints)
{
    struct Case
    {
        int circuit, savedCurve;
        std::uint64_t fingerprint;
    };
    // Each entry pairs a circuit and a saved curve with the hash of both its renders. Only circuit
    // 0 varies the saved curve.
    const Case cases[] = {
        {0, 0, 0x26722d6165d2ef1bu},  {0, 1, 0x6a7c0c19663f2a2fu},  {0, 2, 0xf8dc2f0877d30ce6u},
        {1, 0, 0x7ad607e74c73a964u},  {2, 0, 0x2d635facb15a8a7bu},  {3, 0, 0x2677d47c193307b7u},
        {4, 0, 0xe2cee4e13f6b164fu},  {5, 0, 0xafca7fe1cedc8f28u},  {6, 0, 0x345b866a4710a34u},
        {7, 0, 0xbf32f98931037c31u},  {8, 0, 0xbda52e5192e1187u},   {9, 0, 0x4f4f5461e9ca5273u},
        {10, 0, 0x64e64e5cc66d6ac1u}, {11, 0, 0xc2ca53c38c7baa78u}, {12, 0, 0x4bc5cf853f63133cu},
        {13, 0, 0xec443decf42b0e89u}, {14, 0, 0x5283f0ec691cf2au},  {15, 0, 0xeaa2036e16c4c495u},
        {16, 0, 0x117fa670c73a6bdau},
    };
    const double rate = 48000.0;
    // Right-channel noise with seed 5; it is doubled below to drive the shapers harder.
    const Stereo noiseIn = noisePair(3000, 5u);
    std::vector<float> sweep(3000);
    // A chirp with a 0.3 offset. Its amplitude grows as 2.6·16·t, reaching 2.6 at t = 0.0625 s (n
    // = 3000). Its instantaneous frequency is 80 + 180000·t, reaching about 11.3 kHz at the end.
    for (std::size_t n = 0; n < sweep.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        sweep[n] = static_cast<float>(0.3 + 2.6 * (t * 16.0) * std::sin(2.0 * kPi * (80.0 + 90000.0 * t) * t));
    }
    for (const Case& c : cases) {
        // The FNV-1a 64-bit offset basis. It is set once per case, so the hash runs on through
        // both drives and a single fingerprint covers both renders.
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (float drive : {35.0f, 100.0f}) {
            // A fresh set for each drive, so state left by the first render cannot colour the
            // second.
            VectorEffectSet set;
            set.prepare(rate);
            const orvane::CoreFxSpec spec = orvane::coreFxSpec(34, kSaturation);
            // The set is driven directly, so the controls are physical values, e.g. drive 35 and
            // 100 as percentages, with spec defaults elsewhere.
            VectorEffectSet::Controls controls{};
            for (std::size_t i = 0; i < controls.size(); ++i)
                controls[i] = spec.controls[i].defaultValue;
            controls[0] = drive;
            controls[1] = static_cast<float>(c.circuit);
            controls[2] = static_cast<float>(c.circuit % 3);  // no filter, before, after
            // Control 3 sits at 2500 Hz, so the positions that use a filter actually colour the
            // sound.
            controls[3] = 2500.0f;
            controls[6] = static_cast<float>(c.savedCurve);
            set.set(kSaturation, controls);
            for (std::size_t n = 0; n < sweep.size(); ++n) {
                float l = sweep[n], r = 2.0f * noiseIn.right[n];
                set.process(l, r);
                // Left is hashed before right for every frame, so a swapped channel changes the
                // fingerprint.
                for (float v : {l, r}) {
                    std::uint32_t bits = 0;
                    std::memcpy(&bits, &v, sizeof bits);
                    // Bytes are taken by shifting, lowest first, so the hash does not depend on
                    // the machine's byte order. Each step is xor, then multiply by the FNV prime.
                    for (int k = 0; k < 4; ++k) {
                        hash ^= (bits >> (8 * k)) & 0xffu;
                        hash *= 0x100000001b3u;
                    }
                }
            }
        }
        // Printing the new hash in hex lets a deliberate change of sound be copied into the table.
        EXPECT_EQ(hash, c.fingerprint) << "circuit " << c.circuit << " saved curve " << c.savedCurve << " 0x"
                                       << std::hex << hash;
    }
}

// ---- Stereo Delay, Dual Equalizer, Resonant Filter ---------------------------------------------

TEST(VectorEffectSet, StereoDelayIsTheReferenceDelayWithTheModesRecord)
{
    const double rate = 48000.0;
    // Control 0 is the left time (12 ms), 1 the right time (31 ms), 2 the feedback (60 %), and 3
    // and 4 become the reference's two extra `set` arguments. Control 5 is set to 1.
    const ExpandedFxParameters p =
        vectorParameters(kDelay, {{0, 12.0}, {1, 31.0}, {2, 60.0}, {3, 900.0}, {4, 1.5}, {5, 1.0}});
    auto slot = makeSlot(rate, FxType::VectorSet, p);
    orvane::ReferenceDelay reference;
    reference.prepare(rate);
    orvane::DelayFxParameters record;
    record.leftTimeMs = physicalOf(p, 0);
    record.rightTimeMs = physicalOf(p, 1);
    // Feedback is a percentage: 60 becomes 0.6.
    record.feedback = physicalOf(p, 2) / 100.0f;
    // Fixed to true here; the test sets control 5 to 1 to match.
    record.pingPong = true;
    reference.set(record, physicalOf(p, 3), physicalOf(p, 4));
    // Noise drives every delay tap, so any difference in timing or feedback shows up sample by
    // sample.
    const Stereo in = noisePair(6000, 3u);
    const Stereo out = run(*slot, in.left, in.right);
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        float l = in.left[n], r = in.right[n];
        reference.process(l, r);
        // Exact equality: the set must run the reference delay's arithmetic unchanged.
        ASSERT_EQ(out.left[n], l) << n;
        ASSERT_EQ(out.right[n], r) << n;
    }
}

TEST(VectorEffectSet, DualEqualizerIsAPairOfSectionsOfTheChosenTypes)
{
    using orvane::ParametricSection;
    struct Case
    {
        double lowType, highType;
        int lowResponse, highResponse;
    };
    // Type controls round to the nearest integer, with halves going up: 0.4 → 0, 1.5 → 2, 0.5 → 1.
    // The same index means different responses per band: 2 is a high-pass for the low section but
    // a low-pass for the high one.
    const Case cases[] = {
        {0.0, 0.0, ParametricSection::kLowShelf, ParametricSection::kHighShelf},
        {1.0, 1.0, ParametricSection::kPeaking, ParametricSection::kPeaking},
        {2.0, 2.0, ParametricSection::kHighPass, ParametricSection::kLowPass},
        {0.4, 1.5, ParametricSection::kLowShelf, ParametricSection::kLowPass},  // nearest, halves up
        {1.5, 0.5, ParametricSection::kHighPass, ParametricSection::kPeaking},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "types " << c.lowType << " / " << c.highType);
        const ExpandedFxParameters p = vectorParameters(
            kEqualizer,
            {{0, 180.0}, {1, 6.0}, {2, 0.9}, {3, 4000.0}, {4, -9.0}, {5, 2.0}, {6, c.lowType}, {7, c.highType}});
        auto slot = makeSlot(rate, FxType::VectorSet, p);
        // Fresh sections, so their state starts where the slot's own does.
        ParametricSection low, high;
        low.set(rate, c.lowResponse, physicalOf(p, 0), physicalOf(p, 1), physicalOf(p, 2));
        high.set(rate, c.highResponse, physicalOf(p, 3), physicalOf(p, 4), physicalOf(p, 5));
        const Stereo in = noisePair(3000, 5u);
        const Stereo out = run(*slot, in.left, in.right);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            // Low runs before high. The second argument keeps separate state for channel 0 and
            // channel 1.
            ASSERT_EQ(out.left[n], high.process(low.process(in.left[n], 0), 0)) << n;
            ASSERT_EQ(out.right[n], high.process(low.process(in.right[n], 1), 1)) << n;
        }
    }
}

TEST(VectorEffectSet, ResonantFilterIsAPairOfCharacterFilters)
{
    using orvane::FilterModel;
    struct Case
    {
        int circuit;
        FilterModel model;
        int response;
        bool slope24;
    };
    // Each circuit index names one `FilterModel`. `response` is cast to `FilterMode` and varied
    // per case so that several modes get checked.
    const Case cases[] = {
        {0, FilterModel::Clean, 0, false},
        {1, FilterModel::StateVariable, 1, true},
        {2, FilterModel::StateVariableMorph, 0, false},
        {3, FilterModel::OnePole, 1, false},
        {4, FilterModel::BandNotch, 4, false},
        {5, FilterModel::DampedComb, 0, false},
        {6, FilterModel::Ladder, 0, true},
        {7, FilterModel::PhaseChain, 2, false},
        {8, FilterModel::PhaseNotch, 0, false},
        {9, FilterModel::PhaseDifference, 0, false},
        {10, FilterModel::PhaseHighPass, 1, false},
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "circuit " << c.circuit);
        // Control 0 is the cutoff (900 Hz), 1 the resonance (60 %), 2 the drive (12 dB), 3 the
        // response, 4 the 24 dB slope switch, 5 the circuit, 6 the morph (30 %), 7 the output (−3
        // dB) and 8 the phase stages (17).
        const ExpandedFxParameters p = vectorParameters(kFilter, {{0, 900.0},
                                                                  {1, 60.0},
                                                                  {2, 12.0},
                                                                  {3, c.response},
                                                                  {4, c.slope24 ? 1.0 : 0.0},
                                                                  {5, c.circuit},
                                                                  {6, 30.0},
                                                                  {7, -3.0},
                                                                  {8, 17.0}});
        auto slot = makeSlot(rate, FxType::VectorSet, p);
        // One filter per channel, each set up exactly as the set does it.
        std::array<orvane::CharacterFilter, 2> filters;
        for (auto& f : filters) {
            f.prepare(rate);
            f.setModel(c.model);
            f.setMode(static_cast<orvane::FilterMode>(c.response));
            f.setSlope24(c.slope24);
            // Percentages become fractions: morph 30 → 0.3, and resonance 60 → 0.6 on the cutoff
            // call.
            f.morph = physicalOf(p, 6) / 100.0f;
            // The stage count is rounded to the nearest integer, since the control is a float.
            f.phaseStages = static_cast<int>(std::round(physicalOf(p, 8)));
            f.setCutoffAndResonance(physicalOf(p, 0), physicalOf(p, 1) / 100.0f);
        }
        // Decibels to gain: 12 dB ≈ 3.98 and, on the next line, −3 dB ≈ 0.708.
        const float drive = static_cast<float>(std::pow(10.0, static_cast<double>(physicalOf(p, 2)) / 20.0));
        const float output = static_cast<float>(std::pow(10.0, static_cast<double>(physicalOf(p, 7)) / 20.0));
        const Stereo in = noisePair(2000, 9u);
        const Stereo out = run(*slot, in.left, in.right);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            const float l = filters[0].processSample(in.left[n], drive, orvane::DriveStyle::Tanh) * output;
            const float r = filters[1].processSample(in.right[n], drive, orvane::DriveStyle::Tanh) * output;
            // The set bounds its output to ±32, the same limit the bad-input test checks.
            ASSERT_EQ(out.left[n], std::clamp(l, -32.0f, 32.0f)) << n;
            ASSERT_EQ(out.right[n], std::clamp(r, -32.0f, 32.0f)) << n;
        }
    }
}

TEST(VectorEffectSet, ResonantFilterCircuitChangesAreStepCompensatedNotReset)
{
    // A running 200 Hz sine, the circuit moved from the ladder low-pass to the phase
    // chain (neighbours, so the control's ramp switches once): the character filter
    // carries its output's jump away over 5 ms, so the output moves no faster after
    // the switch than the sine itself does.
    const double rate = 48000.0;
    // Cutoff 900 Hz, resonance 20 %, response 0, 8 phase stages; only the circuit differs between
    // the two parameter sets.
    const std::vector<std::pair<int, double>> base{{0, 900.0}, {1, 20.0}, {3, 0.0}, {8, 8.0}};
    auto withCircuit = [&](double circuit) {
        auto controls = base;
        controls.emplace_back(5, circuit);
        return vectorParameters(kFilter, controls);
    };
    // Starts on circuit 6, the ladder, and switches to 7, the phase chain, at sample 4800 (0.1 s).
    auto slot = makeSlot(rate, FxType::VectorSet, withCircuit(6.0));
    const std::vector<float> in = sine(9600, 200.0, rate, 0.5f);
    std::vector<float> out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
        if (n == 4800)
            slot->setParameters(FxType::VectorSet, withCircuit(7.0));
        // Both channels get the sine; only the left output is kept.
        float l = in[n], r = in[n];
        slot->processSample(l, r);
        out[n] = l;
    }
    // Compares each sample with the one before it, so `from` must be at least 1.
    auto largestStep = [&](std::size_t from, std::size_t to) {
        float largest = 0.0f;
        for (std::size_t n = from; n < to; ++n)
            largest = std::max(largest, std::fabs(out[n] - out[n - 1]));
        return largest;
    };
    // The sine's own largest step: 0.5 x 2 pi x 200 / 48000 = 0.0131.
    const float sineStep = static_cast<float>(0.5 * 2.0 * kPi * 200.0 / rate);
    // The window before the switch checks that the bound is met when nothing changes; the window
    // after it checks that the switch itself leaves no jump.
    EXPECT_LT(largestStep(2400, 4800), 1.2f * sineStep);
    EXPECT_LT(largestStep(4800, 9600), 1.2f * sineStep);
    // The new circuit does take over: the phase chain passes the sine at full level.
    EXPECT_NEAR(rms(out, 7200), 0.5 / std::sqrt(2.0), 0.05);
}

// ---- Phase Network, Stereo Level -------------------------------------------------------------------

TEST(VectorEffectSet, PhaseNetworkRunsOneToOneHundredTwentyEightStages)
{
    // The stage count comes from control 1, rounded and clamped to 1 to 128.
    const double rate = 48000.0;
    struct Case
    {
        float stagesControl;
        int stages;
    };
    // 0 clamps up to 1, 1.4 rounds to 1, 2.5 rounds up to 3, 300 clamps to 128, and NaN falls back
    // to 32.
    const Case cases[] = {{0.0f, 1}, {1.4f, 1}, {2.5f, 3}, {32.0f, 32}, {300.0f, 128}, {kNaN, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "STAGES " << c.stagesControl);
        VectorEffectSet set;
        set.prepare(rate);
        // All other controls are zero; only the frequency and the stage count are set.
        VectorEffectSet::Controls controls{};
        controls[0] = 1500.0f;
        controls[1] = c.stagesControl;
        set.set(kPhase, controls);
        // Checks the stage count the set chose before checking its sound.
        EXPECT_EQ(set.phaseStages(), c.stages);

        // The chain against its equations, stage by stage.
        const double tw = std::tan(kPi * 1500.0 / rate);
        // A first-order all-pass coefficient. At 1500 Hz and 48 kHz, tw = tan(0.0982) ≈ 0.0985, so
        // k ≈ (0.0985 − 1)/1.0985 ≈ −0.821.
        const auto k = static_cast<float>((tw - 1.0) / (tw + 1.0));
        std::vector<float> states(static_cast<std::size_t>(c.stages), 0.0f);
        const Stereo in = noisePair(500, 11u);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            // Both channels get the left noise, so their outputs must be identical.
            float l = in.left[n], r = in.left[n];
            set.process(l, r);
            float x = in.left[n];
            // Each stage computes y = k·x + s, then s = x − k·y, and feeds y to the next stage.
            for (float& s : states) {
                const float y = k * x + s;
                s = x - k * y;
                x = y;
            }
            // A tolerance of 1e-6 allows for rounding that differs between the set and this loop.
            ASSERT_NEAR(l, x, 1e-6f) << n;
            ASSERT_EQ(l, r);
        }
    }
}

TEST(VectorEffectSet, StereoLevelScalesMidAndSide)
{
    struct Case
    {
        double levelDb, widthPercent;
    };
    const Case cases[] = {{0.0, 0.0}, {-6.0, 0.0}, {6.0, 100.0}, {0.0, 200.0}, {-60.0, 50.0}};
    const double rate = 48000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.levelDb << " width " << c.widthPercent);
        const ExpandedFxParameters p = vectorParameters(kLevel, {{0, c.levelDb}, {1, c.widthPercent}});
        auto slot = makeSlot(rate, FxType::VectorSet, p);
        const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(physicalOf(p, 0)) / 20.0));
        // Width is a percentage: 200 gives w = 2. For example, L = 0.4 and R = 0 give mid 0.2 and
        // side 0.2, so the outputs are gain·0.6 and gain·(−0.2).
        const float w = physicalOf(p, 1) / 100.0f;
        const Stereo in = noisePair(400, 13u);
        const Stereo out = run(*slot, in.left, in.right);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            const float mid = 0.5f * (in.left[n] + in.right[n]);
            const float side = 0.5f * (in.left[n] - in.right[n]);
            ASSERT_NEAR(out.left[n], gain * (mid + w * side), 1e-6f) << n;
            ASSERT_NEAR(out.right[n], gain * (mid - w * side), 1e-6f) << n;
            // At width 0 the side term drops out, so the two channels must match exactly, not just
            // nearly.
            if (c.widthPercent == 0.0) {
                ASSERT_EQ(out.left[n], out.right[n]);
            }
        }
    }
}

// ---- Three-Band Transfer ---------------------------------------------------------------------

TEST(VectorEffectSet, FlatTransferCurvesPassEveryBandAtItsLevel)
{
    // Every curve control, 0 to 23, is set to 0.0. Controls 24 and 25 are the crossovers, at 150
    // Hz and 3000 Hz.
    std::vector<std::pair<int, double>> flat;
    for (int i = 0; i < 24; ++i)
        flat.emplace_back(i, 0.0);
    flat.emplace_back(24, 150.0);
    flat.emplace_back(25, 3000.0);
    const double rate = 48000.0;
    // Test tones below, at and between the crossovers, plus one above, so each band and both
    // splits are checked for flat summing.
    for (double hz : {40.0, 150.0, 700.0, 3000.0, 12000.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        // A fresh slot for each tone; the level is measured from 12000 samples (0.25 s) on.
        auto slot = makeSlot(rate, FxType::VectorSet, vectorParameters(kTransfer, flat));
        const std::vector<float> in = sine(24000, hz, rate, 0.25f);
        const Stereo out = run(*slot, in, in);
        EXPECT_NEAR(20.0 * std::log10(rms(out.left, 12000) / rms(in, 12000)), 0.0, 0.1);
    }
}

TEST(VectorEffectSet, RePreparedAtAnotherRateRendersLikeASetPreparedThere)
{
    // The multiband keeps its crossover pair between refreshes; preparing at another
    // rate must design the pair anew even though the crossovers did not change.
    std::vector<std::pair<int, double>> controls;
    // Within each group of eight controls, the first four are +6 and the next four are −12, so the
    // bands differ and a stale crossover pair would show.
    for (int i = 0; i < 24; ++i)
        controls.emplace_back(i, i % 8 < 4 ? 6.0 : -12.0);
    controls.emplace_back(24, 400.0);
    controls.emplace_back(25, 5000.0);
    const ExpandedFxParameters p = vectorParameters(kTransfer, controls);
    auto moved = makeSlot(48000.0, FxType::VectorSet, p);
    // 0.1 s of noise at 48 kHz fills the crossover and curve state before the rate changes.
    const Stereo warmUp = noisePair(4800, 17u);
    (void)run(*moved, warmUp.left, warmUp.right);
    // Prepared again at double the rate, with the parameters unchanged.
    moved->prepare(96000.0);
    auto fresh = makeSlot(96000.0, FxType::VectorSet, p);
    const Stereo in = noisePair(9600, 19u);
    const Stereo a = run(*moved, in.left, in.right);
    const Stereo b = run(*fresh, in.left, in.right);
    // Exact equality: the moved slot must render exactly as a slot prepared at 96 kHz from the
    // start.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// ---- bad input -----------------------------------------------------------------------------

TEST(VectorEffectSet, WildControlsAndInputStayBoundedAndRecover)
{
    // NaN, both infinities and huge finite values.
    const float wild[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
    for (int mode = 0; mode <= 6; ++mode) {
        for (float value : wild) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " controls " << value);
            VectorEffectSet set;
            // A low rate of 8000 Hz.
            set.prepare(8000.0);
            VectorEffectSet::Controls controls{};
            // Every control gets the same wild value, including any that would normally be whole
            // numbers.
            controls.fill(value);
            set.set(mode, controls);
            for (int n = 0; n < 2000; ++n) {
                // The left channel carries the wild value every 37th sample and otherwise a sine
                // of amplitude 4. The right channel is NaN every 41st sample and otherwise the
                // negated left, which can be the wild value itself.
                float l = n % 37 == 0 ? value : 4.0f * std::sin(0.05f * static_cast<float>(n));
                float r = n % 41 == 0 ? kNaN : -l;
                set.process(l, r);
                // Each output must stay finite and within ±32 at every sample.
                ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f) << n;
                ASSERT_TRUE(std::isfinite(r) && std::fabs(r) <= 32.0f) << n;
            }
            // Sane controls bring sound back.
            const orvane::CoreFxSpec spec = orvane::coreFxSpec(34, mode);
            // Controls return to the spec defaults for the mode.
            for (std::size_t i = 0; i < controls.size(); ++i)
                controls[i] = spec.controls[i].defaultValue;
            // Transfer mode's curve controls, 0 to 23, are set to 0 as in the flat-curve test.
            if (mode == kTransfer)
                for (std::size_t i = 0; i < 24; ++i)
                    controls[i] = 0.0f;
            set.set(mode, controls);
            double sum = 0.0;
            // 0.3 rad per sample is about 382 Hz at 8 kHz. A 0.5 sine has a mean square of 0.125,
            // about 500 over the last 4000 samples, so the bar of 1 only asks that sound is back.
            for (int n = 0; n < 8000; ++n) {
                float l = 0.5f * std::sin(0.3f * static_cast<float>(n)), r = l;
                set.process(l, r);
                ASSERT_TRUE(std::isfinite(l));
                if (n >= 4000)
                    sum += static_cast<double>(l) * l;
            }
            EXPECT_GT(sum, 1.0);
        }
    }
}

}  // namespace
