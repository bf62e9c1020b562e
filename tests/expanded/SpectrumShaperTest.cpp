// The Spectrum shaper (type 38): its output offsets and auto gain, the filter's
// make-up table and responses, the input limit, and the slot running it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/CharacteristicDrive.h"
#include "modules/fx/expanded/SpectrumShaper.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::SpectrumShaper;

enum
{
    kDrive = 0,
    kFlag,
    kOutput,
    kFilterEnable,
    kFrequency,
    kQ,
    kResponse,
    kSlope,
    kPost,
    kDark
};

SpectrumShaper::Controls shaperControls(std::initializer_list<std::pair<int, float>> values)
{
    SpectrumShaper::Controls c{};
    c[kDrive] = 18.0f;
    c[kOutput] = -10.5f;
    c[kFrequency] = 1000.0f;
    c[kQ] = 0.70710677f;
    c[kSlope] = 1.0f;
    for (const auto& [k, v] : values)
        c[static_cast<std::size_t>(k)] = v;
    return c;
}

TEST(SpectrumShaper, CubicDriveAndPhaseFoldAre10Point5DecibelsQuieter)
{
    // At equal OUTPUT the circuits get +10.5 dB and modes 2 and 7 none; with auto
    // gain modes 0..6 add the make-up of circuit mode + 1 at the drive (mode 7 reads
    // the flag as its triangle switch, so it gets none either way).
    for (int mode = 0; mode < 8; ++mode) {
        for (const bool autoGain : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (autoGain ? " auto gain" : ""));
            SpectrumShaper s;
            s.prepare(48000.0);
            s.set(mode, shaperControls({{kOutput, -6.0f}, {kDrive, 18.0f}, {kFlag, autoGain ? 1.0f : 0.0f}}), false);
            const bool own = mode == 2 || mode == 7;
            double db = own ? -6.0 : 4.5;
            if (mode <= 6 && autoGain)
                db += 20.0 * std::log10(orvane::characteristicDriveMakeup(mode + 1, 18.0f));
            EXPECT_NEAR(20.0 * std::log10(s.outputGain()), db, 1e-5);
        }
    }
    // "Characteristic Drive" defaults: OUTPUT -10.5 with auto gain off is unity.
    SpectrumShaper s;
    s.prepare(48000.0);
    s.set(0, shaperControls({}), false);
    EXPECT_NEAR(s.outputGain(), 1.0, 1e-12);
}

TEST(SpectrumShaper, CurvesByMode)
{
    // Without oversampling each sample goes through the mode's curve times the output
    // gain: the characteristic circuit mode + 1, the cubic drive, the sine or triangle
    // fold. Oversampled, a steady input settles on the same value.
    const auto expected = [&](int mode, bool triangle, double drive, double x) {
        const double g = std::pow(10.0, drive / 20.0);
        if (mode == 2) {
            const double v = std::clamp(0.1 * g * x, -1.0, 1.0);
            return 15.0 * (v - v * v * v / 3.0);
        }
        if (mode == 7) {
            const double s = std::sin(std::pow(g, 1.25) * 0.15707963267948966 * x);
            return std::pow(g, -0.25) * 10.0 * (triangle ? std::asin(s) : s);
        }
        return static_cast<double>(
            orvane::characteristicDriveTransfer(static_cast<float>(x), static_cast<float>(drive), mode + 1));
    };
    struct Case
    {
        int mode;
        bool flag;
        float drive;
    };
    for (const Case& c : {Case{0, false, 0.0f}, Case{1, false, 30.0f}, Case{2, false, 0.0f}, Case{2, false, 40.0f},
                          Case{3, true, 12.0f}, Case{6, false, 48.0f}, Case{7, false, 0.0f}, Case{7, true, 24.0f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " drive " << c.drive << (c.flag ? " flag" : ""));
        SpectrumShaper s;
        s.prepare(48000.0);
        s.set(c.mode, shaperControls({{kDrive, c.drive}, {kFlag, c.flag ? 1.0f : 0.0f}}), false);
        for (const double x : {-20.0, -1.0, -0.3, 0.0, 0.05, 0.7, 3.0, 31.0}) {
            float l = static_cast<float>(x), r = static_cast<float>(-x);
            s.process(l, r);
            EXPECT_NEAR(l, expected(c.mode, c.flag, c.drive, x) * s.outputGain(), 2e-5 * (1.0 + std::fabs(l))) << x;
            EXPECT_NEAR(r, expected(c.mode, c.flag, c.drive, -x) * s.outputGain(), 2e-5 * (1.0 + std::fabs(r))) << x;
        }
        SpectrumShaper oversampled;
        oversampled.prepare(48000.0);
        oversampled.set(c.mode, shaperControls({{kDrive, c.drive}, {kFlag, c.flag ? 1.0f : 0.0f}}), true);
        float l = 0.0f, r = 0.0f;
        for (int n = 0; n < 400; ++n) {
            l = 0.3f;
            r = -0.3f;
            oversampled.process(l, r);
        }
        EXPECT_NEAR(l, expected(c.mode, c.flag, c.drive, 0.3) * s.outputGain(), 1e-4 * (1.0 + std::fabs(l)));
    }
}

TEST(SpectrumShaper, FilterMakeUpTableKeepsItsEndPoints)
{
    struct Case
    {
        int sections;
        int responseClass;
        double atHalf;
        double atFifteen;
    };
    const Case cases[] = {{1, 0, 0.0, -6.0},   {1, 1, 6.0, -8.0},  {2, 0, 0.0, -28.0},
                          {2, 1, 12.0, -24.0}, {3, 0, 0.0, -48.0}, {3, 1, 20.0, -48.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sections << " sections, class " << c.responseClass);
        EXPECT_NEAR(orvane::spectrumShaperFilterGainDb(0.5, c.sections, c.responseClass), c.atHalf, 1e-9);
        EXPECT_NEAR(orvane::spectrumShaperFilterGainDb(15.0, c.sections, c.responseClass), c.atFifteen, 1e-9);
        // Smooth and monotonic between them: no jump at a segment boundary.
        double previous = c.atHalf;
        for (int i = 1; i <= 2000; ++i) {
            const double q = 0.5 + 14.5 * i / 2000.0;
            const double db = orvane::spectrumShaperFilterGainDb(q, c.sections, c.responseClass);
            ASSERT_LE(db, previous + 1e-9) << "Q " << q;
            ASSERT_GT(db, previous - 0.5) << "Q " << q;
            previous = db;
        }
    }
    // What the shaper applies: slope 3 band-pass at Q 0.5 is +20 dB; all-pass and
    // notch none; out-of-range and non-finite selectors round and clamp.
    struct Setting
    {
        float response;
        float slope;
        double db;
    };
    for (const Setting& s : {Setting{3.0f, 3.0f, 20.0}, Setting{1.0f, 3.0f, 0.0}, Setting{4.0f, 2.0f, 0.0},
                             Setting{2.5f, 2.5f, 20.0}, Setting{9.0f, 1.4f, 0.0}, Setting{-3.0f, 7.0f, 0.0},
                             Setting{std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "response " << s.response << " slope " << s.slope);
        SpectrumShaper shaper;
        shaper.prepare(48000.0);
        shaper.set(0, shaperControls({{kResponse, s.response}, {kSlope, s.slope}, {kQ, 0.5f}}), false);
        EXPECT_NEAR(20.0 * std::log10(shaper.filterCompensation()), s.db, 1e-9);
    }
}

// Impulse response of the filter alone (left channel).
std::vector<float> filterImpulse(SpectrumShaper& s, std::size_t length)
{
    std::vector<float> h(length);
    for (std::size_t n = 0; n < length; ++n) {
        float l = n == 0 ? 1.0f : 0.0f, r = l;
        s.processFilter(l, r);
        h[n] = l;
    }
    return h;
}

TEST(SpectrumShaper, FilterResponses)
{
    // One section: the state-variable low-pass has gain Q at its frequency, so with
    // the make-up: 20 log10 Q + compensation. Sections multiply. The all-pass is flat.
    constexpr double rate = 48000.0;
    struct Case
    {
        float response;
        float slope;
        float q;
    };
    for (const Case& c :
         {Case{0.0f, 1.0f, 0.70710677f}, Case{0.0f, 2.0f, 4.0f}, Case{2.0f, 3.0f, 2.0f}, Case{3.0f, 1.0f, 8.0f}}) {
        SCOPED_TRACE(testing::Message() << "response " << c.response << " slope " << c.slope << " Q " << c.q);
        SpectrumShaper s;
        s.prepare(rate);
        s.set(0, shaperControls({{kResponse, c.response}, {kSlope, c.slope}, {kQ, c.q}, {kFrequency, 2000.0f}}), false);
        const std::vector<float> h = filterImpulse(s, 16384);
        // Low-pass, high-pass and band-pass all have |H| = Q per section at the centre.
        const double expected =
            c.slope * 20.0 * std::log10(static_cast<double>(c.q)) + 20.0 * std::log10(s.filterCompensation());
        EXPECT_NEAR(response_test::magnitudeDb(h, 2000.0, rate), expected, 0.01);
    }
    SpectrumShaper allPass;
    allPass.prepare(rate);
    allPass.set(0, shaperControls({{kResponse, 1.0f}, {kSlope, 3.0f}, {kQ, 5.0f}, {kFrequency, 1500.0f}}), false);
    const std::vector<float> h = filterImpulse(allPass, 32768);
    for (const double hz : {30.0, 300.0, 1400.0, 1500.0, 1600.0, 5000.0, 15000.0, 23000.0})
        EXPECT_NEAR(response_test::magnitudeDb(h, hz, rate), 0.0, 0.01) << hz << " Hz";
}

TEST(SpectrumShaper, InputIsLimitedToThirtyTwo)
{
    // Beyond +-32 the shaper sees +-32; a value that is not finite counts as silence.
    // Oversampled, so that a wrong value would also linger in the ramps and filters.
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float given;
        float seen;
    };
    const Case cases[] = {{1e30f, 32.0f}, {33.0f, 32.0f}, {-1e30f, -32.0f},
                          {inf, 0.0f},    {-inf, 0.0f},   {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {0.5f, 0.5f}};
    for (const int mode : {0, 2, 5, 7}) {
        SCOPED_TRACE(mode);
        SpectrumShaper a, b;
        for (SpectrumShaper* s : {&a, &b}) {
            s->prepare(44100.0);
            s->set(mode, shaperControls({{kDrive, 6.0f}}), true);
        }
        for (const Case& c : cases) {
            float l = c.given, r = -c.given, l2 = c.seen, r2 = -c.seen;
            a.process(l, r);
            b.process(l2, r2);
            ASSERT_EQ(l, l2) << c.given;
            ASSERT_EQ(r, r2) << c.given;
        }
    }
}

TEST(SpectrumShaper, TheSlotRunsItWithItsMappedControls)
{
    // Through the slot (mapped controls, cubic reads as the oversampling switch, the
    // filter before or after, the dark low-pass) the output equals the shaper driven
    // by hand with the same values.
    constexpr double rate = 48000.0;
    struct Case
    {
        int mode;
        bool cubic;
        std::vector<std::pair<int, double>> physical;
    };
    const std::vector<Case> cases{
        {0, false, {{kDrive, 24.0}, {kFlag, 1.0}}},
        {2,
         true,
         {{kDrive, 30.0}, {kFilterEnable, 1.0}, {kFrequency, 800.0}, {kQ, 6.0}, {kResponse, 3.0}, {kSlope, 2.0}}},
        {7, true, {{kDrive, 12.0}, {kFlag, 1.0}, {kFilterEnable, 1.0}, {kPost, 1.0}, {kResponse, 2.0}, {kDark, 1.0}}},
        {4, false, {{kDrive, 40.0}, {kOutput, -20.0}, {kDark, 1.0}}},
    };
    const Stereo in = noisePair(3000, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        ExpandedFxParameters p = engineSettings(FxType::SpectrumShaper, c.mode, c.physical);
        p.cubicReads = c.cubic;
        auto slot = makeSlot(rate, FxType::SpectrumShaper, p);
        SpectrumShaper byHand;
        byHand.prepare(rate);
        const orvane::CoreFxSpec spec = orvane::coreFxSpec(38, c.mode);
        SpectrumShaper::Controls values{};
        for (int i = 0; i < spec.count; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(orvane::mapCoreControl(
                spec.controls[static_cast<std::size_t>(i)], p.controls[static_cast<std::size_t>(i)]));
        byHand.set(c.mode, values, c.cubic);
        const Stereo out = run(*slot, in.left, in.right);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            float l = in.left[n], r = in.right[n];
            byHand.process(l, r);
            ASSERT_EQ(out.left[n], std::clamp(l, -32.0f, 32.0f)) << "frame " << n;
            ASSERT_EQ(out.right[n], std::clamp(r, -32.0f, 32.0f)) << "frame " << n;
        }
    }
}

}  // namespace
