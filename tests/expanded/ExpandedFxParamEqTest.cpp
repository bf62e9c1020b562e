// The slot's four-band parametric equalizer (ParamEQ, type 26) and its bell sections.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using response_test::magnitudeDb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Controls of band k: FREQ 3k, GAIN 3k + 1, Q 3k + 2, ON 12 + k.
ExpandedFxParameters equalizer(int mode = 0)
{
    ExpandedFxParameters p = defaultsOf(FxType::ParamEQ);
    p.mode = mode;
    return p;
}

std::vector<float> slotImpulseResponse(double rate, const ExpandedFxParameters& p, std::size_t length)
{
    auto slot = makeSlot(rate, FxType::ParamEQ, p);
    return run(*slot, impulse(length, 0.5f), std::vector<float>(length, 0.0f)).left;
}

TEST(ExpandedFxParamEq, ZeroDecibelsIsBitTransparent)
{
    // A bell at 0 dB has b = a, so the four sections pass every sample unchanged.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    std::vector<float> left(6000), right(6000);
    for (std::size_t n = 0; n < left.size(); ++n) {
        left[n] = noise(rng);
        right[n] = noise(rng);
    }
    for (int mode = 0; mode < 5; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ExpandedFxParameters p = equalizer(mode);
        p.controls[3] = 37.0f;
        p.controls[5] = 8.0f;
        p.controls[9] = 19000.0f;
        auto slot = makeSlot(44100.0, FxType::ParamEQ, p);
        const Stereo out = run(*slot, left, right);
        ASSERT_EQ(out.left, left);
        ASSERT_EQ(out.right, right);
    }
}

TEST(ExpandedFxParamEq, BandsReachTheirGainsAtTheirCentres)
{
    // A peaking section has exactly its gain at its centre; the float design keeps
    // that within 0.1 dB when the frequency is at least rate / 500.
    struct Case
    {
        double rate;
        int band;
        float f;
        float gain;
        float q;
    };
    const Case cases[] = {
        {48000.0, 1, 450.0f, 12.0f, 0.9f},  {48000.0, 0, 100.0f, -18.0f, 0.7f}, {48000.0, 3, 15000.0f, 9.0f, 2.0f},
        {44100.0, 2, 2000.0f, -6.0f, 8.0f}, {96000.0, 0, 200.0f, 18.0f, 0.2f},  {192000.0, 2, 1000.0f, 10.0f, 4.0f},
        {8000.0, 3, 3000.0f, 6.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " band " << c.band << " f " << c.f << " gain " << c.gain
                                        << " Q " << c.q);
        ExpandedFxParameters p = equalizer();
        const auto k = static_cast<std::size_t>(c.band);
        p.controls[3 * k] = c.f;
        p.controls[3 * k + 1] = c.gain;
        p.controls[3 * k + 2] = c.q;
        const std::vector<float> h = slotImpulseResponse(c.rate, p, 1u << 16);
        EXPECT_NEAR(magnitudeDb(h, c.f, c.rate) - 20.0 * std::log10(0.5), c.gain, 0.1);
    }
}

TEST(ExpandedFxParamEq, BypassModesAndSwitchesFlattenTheirBand)
{
    // Every band at +12 dB. A band flattened by the mode ("Bypass Band k") or by its
    // switch gives exactly the response of the same equalizer with that band at
    // 0 dB: mode 3 flattens band 3 although "B3 ON" is 1, "B2 ON" at 0 flattens
    // band 2 in every mode.
    const double rate = 48000.0;
    const auto response = [&](int mode, bool band2On, const std::array<float, 4>& gains) {
        ExpandedFxParameters p = equalizer(mode);
        for (std::size_t k = 0; k < 4; ++k)
            p.controls[3 * k + 1] = gains[k];
        p.controls[13] = band2On ? 1.0f : 0.0f;
        return slotImpulseResponse(rate, p, 4096);
    };
    for (int mode = 0; mode < 5; ++mode) {
        for (bool band2On : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " B2 ON " << band2On);
            std::array<float, 4> flattened{12.0f, 12.0f, 12.0f, 12.0f};
            if (mode > 0)
                flattened[static_cast<std::size_t>(mode - 1)] = 0.0f;
            if (!band2On)
                flattened[1] = 0.0f;
            EXPECT_EQ(response(mode, band2On, {12.0f, 12.0f, 12.0f, 12.0f}), response(0, true, flattened));
        }
    }
}

TEST(ExpandedFxParamEq, BellLimitsItsArguments)
{
    using Biquad = orvane::ExpandedFx::Biquad;
    const auto same = [](const Biquad& a, const Biquad& b) {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };
    struct Case
    {
        float f, gain, q;
        float fRef, gainRef, qRef;
    };
    const Case cases[] = {
        {5.0f, 6.0f, 1.0f, 10.0f, 6.0f, 1.0f},          // below 10 Hz: 10 Hz
        {30000.0f, 6.0f, 1.0f, 21600.0f, 6.0f, 1.0f},   // above 0.45 x 48 kHz
        {1000.0f, 6.0f, 0.05f, 1000.0f, 6.0f, 0.2f},    // Q below 0.2
        {kNaN, 6.0f, kNaN, 10.0f, 6.0f, 0.2f},          // non-finite: the lower limits
        {1000.0f, kInf, 1.0f, 1000.0f, 0.0f, 1.0f},     // and 0 dB
        {1000.0f, 3000.0f, 1.0f, 1000.0f, 0.0f, 1.0f},  // a design that overflows is flat
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f " << c.f << " gain " << c.gain << " Q " << c.q);
        Biquad a, b;
        a.bell(48000.0f, c.f, c.gain, c.q);
        b.bell(48000.0f, c.fRef, c.gainRef, c.qRef);
        EXPECT_TRUE(same(a, b));
        EXPECT_TRUE(std::isfinite(a.b0) && std::isfinite(a.b1) && std::isfinite(a.b2) && std::isfinite(a.a2));
    }
}

TEST(ExpandedFxParamEq, BadSampleLeavesTheSectionClean)
{
    // The states used to keep a non-finite value for good; both are flushed now.
    orvane::ExpandedFx::Biquad b;
    b.bell(48000.0f, 1000.0f, 12.0f, 2.0f);
    (void)b.process(1.0f);
    EXPECT_EQ(b.process(kNaN), 0.0f);
    EXPECT_EQ(b.s1, 0.0f);
    EXPECT_EQ(b.s2, 0.0f);
    EXPECT_EQ(b.process(0.0f), 0.0f);
    EXPECT_EQ(b.process(1e30f), 32.0f) << "outputs are limited";
}

TEST(ExpandedFxParamEq, ExtremeRatesStayBounded)
{
    // At 384 kHz a 20 Hz, -18 dB bell has its poles within float rounding of z = 1;
    // at 8 kHz a band above 3600 Hz designs at the limit. Both stay finite and
    // within the slot's limit on loud noise with DC.
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (double rate : {8000.0, 384000.0}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        ExpandedFxParameters p = equalizer();
        p.controls[0] = 20.0f;
        p.controls[1] = -18.0f;
        p.controls[2] = 1.0f;
        p.controls[9] = 20000.0f;
        p.controls[10] = 18.0f;
        auto slot = makeSlot(rate, FxType::ParamEQ, p);
        for (int n = 0; n < 200000; ++n) {
            float l = 4.0f * noise(rng) + 2.0f, r = -l;
            slot->processSample(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f) << n;
        }
    }
}

}  // namespace
