#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "modules/fx/expanded/ParametricSection.h"
#include "tests/expanded/ResponseSupport.h"

namespace {

using orvane::ParametricSection;
using response_test::biquadMagnitudeDb;
using response_test::magnitudeDb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The cookbook in double, written out independently as the reference.
struct Reference
{
    double b[3];
    double a[3];
};

Reference cookbook(double rate, int response, double f, double gainDb, double q)
{
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double cs = std::cos(w);
    const double sn = std::sin(w);
    const double alpha = sn / (2.0 * q);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double sq = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (response) {
    case 0:  // low shelf
        b0 = A * ((A + 1) - (A - 1) * cs + sq);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - sq);
        a0 = (A + 1) + (A - 1) * cs + sq;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - sq;
        break;
    case 1:  // peaking
        b0 = 1 + alpha * A;
        b1 = -2 * cs;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cs;
        a2 = 1 - alpha / A;
        break;
    case 2:  // high-pass
        b0 = (1 + cs) / 2;
        b1 = -(1 + cs);
        b2 = (1 + cs) / 2;
        a0 = 1 + alpha;
        a1 = -2 * cs;
        a2 = 1 - alpha;
        break;
    case 4:  // low-pass
        b0 = (1 - cs) / 2;
        b1 = 1 - cs;
        b2 = (1 - cs) / 2;
        a0 = 1 + alpha;
        a1 = -2 * cs;
        a2 = 1 - alpha;
        break;
    case 5:  // band-pass, 0 dB peak
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        a0 = 1 + alpha;
        a1 = -2 * cs;
        a2 = 1 - alpha;
        break;
    default:  // high shelf
        b0 = A * ((A + 1) + (A - 1) * cs + sq);
        b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - sq);
        a0 = (A + 1) - (A - 1) * cs + sq;
        a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - sq;
        break;
    }
    return {{b0 / a0, b1 / a0, b2 / a0}, {1.0, a1 / a0, a2 / a0}};
}

std::vector<float> impulseResponse(ParametricSection& s, std::size_t length, int channel = 0)
{
    std::vector<float> h(length);
    for (std::size_t n = 0; n < length; ++n)
        h[n] = s.process(n == 0 ? 1.0f : 0.0f, channel);
    return h;
}

TEST(ParametricSection, ResponsesMatchTheCookbookInDouble)
{
    // With f at least rate / 500 the float coefficients stay close enough to the
    // double design for 0.05 dB at f, f / 4 and 4 f (where those lie below Nyquist).
    struct Case
    {
        double rate;
        int response;
        float f;
        float gain;
        float q;
    };
    const Case cases[] =
        {
            {48000.0, 1, 1000.0f, 12.0f, 0.7f},
            {48000.0, 1, 96.0f, -18.0f, 20.0f},  // the narrowest, lowest bell this precision allows
            {48000.0, 1, 5000.0f, 6.0f, 0.05f},
            {48000.0, 0, 200.0f, 9.0f, 0.707f},
            {48000.0, 3, 8000.0f, -12.0f, 1.5f},
            {48000.0, 2, 120.0f, 0.0f, 0.707f},
            {48000.0, 4, 3000.0f, 5.0f, 2.0f},  // the gain plays no part
            {48000.0, 5, 700.0f, 0.0f, 4.0f},
            {44100.0, 7, 10000.0f, 4.0f, 0.5f},  // any unlisted response is a high shelf
            {96000.0, 1, 200.0f, -9.0f, 3.0f},
            {192000.0, 0, 400.0f, -6.0f, 0.707f},
            {384000.0, 4, 800.0f, 0.0f, 0.707f},
            {8000.0, 1, 3500.0f, 10.0f, 1.0f},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " response " << c.response << " f " << c.f << " gain "
                                        << c.gain << " Q " << c.q);
        ParametricSection s;
        s.set(c.rate, c.response, c.f, c.gain, c.q);
        const std::vector<float> h = impulseResponse(s, 1u << 17);
        const Reference ref = cookbook(c.rate, c.response, c.f, c.gain, c.q);
        for (double probe : {c.f / 4.0, static_cast<double>(c.f), 4.0 * c.f}) {
            if (probe >= 0.5 * c.rate)
                continue;
            EXPECT_NEAR(magnitudeDb(h, probe, c.rate), biquadMagnitudeDb(ref.b, ref.a, probe, c.rate), 0.05)
                << "at " << probe << " Hz";
        }
    }
}

TEST(ParametricSection, ArgumentsAreLimitedBeforeTheDesign)
{
    // Each pair must design the same section: limits, floors and fallbacks.
    struct Case
    {
        double rate;
        int response;
        float f, gain, q;
        float fRef, gainRef, qRef;
    };
    const Case cases[] = {
        {48000.0, 1, 0.0f, 6.0f, 1.0f, 10.0f, 6.0f, 1.0f},       // f 0 plays at 10 Hz
        {48000.0, 1, 500.0f, 6.0f, 0.0f, 500.0f, 6.0f, 0.05f},   // Q 0 at 0.05
        {48000.0, 1, 500.0f, 6.0f, 90.0f, 500.0f, 6.0f, 20.0f},  // Q above 20 at 20
        {8000.0, 0, 5000.0f, 6.0f, 1.0f, 3600.0f, 6.0f, 1.0f},   // above 0.45 x rate
        {48000.0, 1, kNaN, 6.0f, 1.0f, 10.0f, 6.0f, 1.0f},       // non-finite: floors, 0 dB
        {48000.0, 1, 500.0f, kInf, 1.0f, 500.0f, 0.0f, 1.0f},   {48000.0, 1, 500.0f, 6.0f, -kInf, 500.0f, 6.0f, 0.05f},
        {48000.0, 3, kInf, 6.0f, 1.0f, 10.0f, 6.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f " << c.f << " gain " << c.gain << " Q " << c.q);
        ParametricSection s, ref;
        s.set(c.rate, c.response, c.f, c.gain, c.q);
        ref.set(c.rate, c.response, c.fRef, c.gainRef, c.qRef);
        EXPECT_EQ(impulseResponse(s, 256), impulseResponse(ref, 256));
    }
}

TEST(ParametricSection, BadSamplesLeaveNothingBehindAndChannelsAreApart)
{
    ParametricSection s;
    s.set(48000.0, 1, 1000.0f, 12.0f, 2.0f);
    const std::vector<float> fresh = impulseResponse(s, 512, 1);
    s.reset();
    // A ringing left channel does not reach the right one.
    for (int n = 0; n < 100; ++n)
        (void)s.process(n % 7 == 0 ? 1.0f : -0.5f, 0);
    EXPECT_EQ(impulseResponse(s, 512, 1), fresh);

    for (float bad : {kNaN, kInf, -kInf}) {
        s.reset();
        (void)s.process(0.8f, 0);
        EXPECT_EQ(s.process(bad, 0), 0.0f);
        EXPECT_EQ(s.process(0.0f, 0), 0.0f) << "the states are zero after a bad sample";
        s.reset();
        EXPECT_EQ(impulseResponse(s, 512, 0), fresh);
    }

    // Subnormal states are flushed: a decaying tail ends in exact zeros.
    s.reset();
    const std::vector<float> tail = impulseResponse(s, 200000);
    for (std::size_t n = 0; n < tail.size(); ++n)
        ASSERT_TRUE(tail[n] == 0.0f || std::fabs(tail[n]) >= std::numeric_limits<float>::min()) << n;
    EXPECT_EQ(tail.back(), 0.0f);
}

TEST(ParametricSection, TinyFrequencySharesStayBounded)
{
    // At 384 kHz a 20 Hz section puts its poles within float rounding of z = 1; it
    // need not keep its response, but it must not run away.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int response : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "response " << response);
        ParametricSection s;
        s.set(384000.0, response, 20.0f, -18.0f, 1.0f);
        float peak = 0.0f;
        for (int n = 0; n < 384000; ++n)
            peak = std::max(peak, std::fabs(s.process(noise(rng) + 0.25f, 0)));  // with DC
        EXPECT_LT(peak, 100.0f);
    }
}

}  // namespace
