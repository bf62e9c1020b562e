#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "modules/voice/Decimator.h"
#include "tests/oscillator/SignalTools.h"

namespace {

// Slow reference: the windowed sinc written straight from its definition, in
// natural (unreversed) order, normalised to unity DC gain.
std::vector<double> referenceKernel(int taps, double cutoff)
{
    const double pi = std::numbers::pi;
    std::vector<double> h(static_cast<std::size_t>(taps));
    double sum = 0.0;
    for (int i = 0; i < taps; ++i) {
        const double d = i - (taps - 1) / 2.0;
        const double s = d == 0.0 ? cutoff : std::sin(pi * cutoff * d) / (pi * d);
        const double n = taps - 1.0;
        const double v = 0.42 - 0.5 * std::cos(2.0 * pi * i / n) + 0.08 * std::cos(4.0 * pi * i / n);
        h[static_cast<std::size_t>(i)] = s * v;
        sum += s * v;
    }
    for (double& x : h)
        x /= sum;
    return h;
}

template <class D>
struct Kind
{
    using Decimator = D;
    static double cutoff() { return D::kFactor == 4 ? 0.225 : 0.45; }
};

template <class K>
class DecimatorTest : public ::testing::Test
{};

using Kinds = ::testing::Types<Kind<ov25::Decimator<4, 95>>, Kind<ov25::Decimator<2, 47>>>;
TYPED_TEST_SUITE(DecimatorTest, Kinds);

TYPED_TEST(DecimatorTest, UnpreparedOutputsExactlyZero)
{
    typename TypeParam::Decimator d;
    for (int i = 0; i < 300; ++i) {
        d.push(i % 7 == 0 ? 1.0e6 : -3.0);
        EXPECT_EQ(d.output(), 0.0f);
    }
}

TYPED_TEST(DecimatorTest, TableMatchesReferenceKernelReversed)
{
    using D = typename TypeParam::Decimator;
    const auto ref = referenceKernel(D::kTaps, TypeParam::cutoff());
    const auto& table = D::sharedCoefficients();
    for (int j = 0; j < D::kTaps; ++j) {
        SCOPED_TRACE(j);
        // Same formula evaluated in a different order: a few ulps of the largest tap.
        EXPECT_NEAR(table[static_cast<std::size_t>(j)], ref[static_cast<std::size_t>(D::kTaps - 1 - j)], 1e-15);
    }
    double sum = 0.0;
    for (double h : table)
        sum += h;
    EXPECT_NEAR(sum, 1.0, 1e-14);
}

TYPED_TEST(DecimatorTest, ConstantInputPassesWithUnityGain)
{
    typename TypeParam::Decimator d;
    d.prepare();
    float y = 0.0f;
    for (int i = 0; i < TypeParam::Decimator::kTaps + 8; ++i)
        for (int k = 0; k < TypeParam::Decimator::kFactor; ++k) {
            d.push(1.0);
            y = d.output();
        }
    // Normalised table: the double sum is 1 to ~1e-15, so the float is 1 within one ulp.
    EXPECT_NEAR(y, 1.0f, 1.2e-7f);
}

TYPED_TEST(DecimatorTest, HostRateImpulseReadsEveryFactorthTap)
{
    using D = typename TypeParam::Decimator;
    D d;
    d.prepare();
    const auto ref = referenceKernel(D::kTaps, TypeParam::cutoff());
    std::vector<float> out;
    for (int n = 0; n < D::kTaps / D::kFactor + 3; ++n) {
        for (int k = 0; k < D::kFactor; ++k)
            d.push(n == 0 && k == D::kFactor - 1 ? 1.0 : 0.0);
        out.push_back(d.output());
    }
    for (std::size_t n = 0; n < out.size(); ++n) {
        SCOPED_TRACE(n);
        const std::size_t m = n * D::kFactor;
        const double expected = m < ref.size() ? ref[m] : 0.0;
        // Float output of a double value: half an ulp of numbers below 0.5.
        EXPECT_NEAR(out[n], expected, 3e-8);
    }
    if constexpr (D::kFactor == 4) {
        // Largest output h[48] at host sample 12: the 12-sample latency.
        std::size_t peak = 0;
        for (std::size_t n = 1; n < out.size(); ++n)
            if (out[n] > out[peak])
                peak = n;
        EXPECT_EQ(peak, 12u);
    } else {
        // The centre (23) falls between host samples: h[22] at 11 equals h[24] at 12.
        EXPECT_NEAR(out[11], out[12], 1e-7);
        EXPECT_GT(out[11], out[10]);
        EXPECT_GT(out[12], out[13]);
    }
}

TYPED_TEST(DecimatorTest, PositionWrapsAndHistoryIsMirrored)
{
    using D = typename TypeParam::Decimator;
    D d;
    d.prepare();
    for (int i = 0; i < 3 * D::kTaps + 5; ++i) {
        const int p = d.position();
        d.push(static_cast<double>(i + 1));
        EXPECT_EQ(d.history()[static_cast<std::size_t>(p)], i + 1.0);
        EXPECT_EQ(d.history()[static_cast<std::size_t>(p + D::kTaps)], i + 1.0);
        EXPECT_EQ(d.position(), p == D::kTaps - 1 ? 0 : p + 1);
    }
}

TYPED_TEST(DecimatorTest, MagnitudeResponseAtHostRateFrequencies)
{
    using D = typename TypeParam::Decimator;
    // Frequency as a fraction of the host rate; expected gain from the kernel's
    // transform; tolerance: 0.01 dB in the passband, 0.05 dB at the -6 dB
    // cutoff, a bound in the stopband (the Blackman sidelobes sit near -84 dB).
    struct Row
    {
        double f;
        double expectedDb;
        double tolDb;
        bool bound;
    };
    const Row rows[] = {
        {0.05, 0.0, 0.01, false}, {0.2, 0.0, 0.01, false},  {0.3, 0.0, 0.01, false},  {0.45, -6.02, 0.05, false},
        {0.6, -80.0, 0.0, true},  {0.75, -80.0, 0.0, true}, {0.95, -80.0, 0.0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.f);
        D d;
        d.prepare();
        const int hostSamples = 4000;
        std::vector<double> out;
        double phase = 0.0;
        for (int n = 0; n < hostSamples; ++n) {
            for (int k = 0; k < D::kFactor; ++k) {
                d.push(std::sin(2.0 * std::numbers::pi * phase));
                phase += r.f / D::kFactor;
                phase -= std::floor(phase);
            }
            if (n >= 200)
                out.push_back(d.output());
        }
        // Above half the host rate the tone folds down to |f - round(f)|.
        const double alias = std::fabs(r.f - std::round(r.f));
        const double gainDb = 20.0 * std::log10(osctest::toneAmplitude(out, alias) + 1e-30);
        if (r.bound)
            EXPECT_LT(gainDb, r.expectedDb);
        else
            EXPECT_NEAR(gainDb, r.expectedDb, r.tolDb);
    }
}

TYPED_TEST(DecimatorTest, FoldedOutputMatchesTheDirectSum)
{
    // Same filter, other summation order: the double sums differ by a few ulps
    // of the largest term, far below the float output's half ulp, so they round
    // to the same float or to neighbours.
    using D = typename TypeParam::Decimator;
    D d;
    d.prepare();
    std::uint32_t x = 12345u;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1664525u + 1013904223u;
        d.push(static_cast<double>(x >> 8) / 8388608.0 - 1.0);
        const float direct = d.output();
        EXPECT_NEAR(d.outputFolded(), direct,
                    2.0f * std::nextafter(std::fabs(direct), 2.0f) - 2.0f * std::fabs(direct) + 1e-12f)
            << i;
    }
}

TYPED_TEST(DecimatorTest, InstancesShareOneTableBuiltOnceAcrossThreads)
{
    using D = typename TypeParam::Decimator;
    std::vector<D> decimators(8);
    std::vector<std::thread> threads;
    for (auto& d : decimators)
        threads.emplace_back([&d] { d.prepare(); });
    for (auto& t : threads)
        t.join();
    for (const auto& d : decimators)
        EXPECT_EQ(d.coefficients(), D::sharedCoefficients().data());
}

TEST(DecimatorTables, CentreTapsAfterNormalisation)
{
    // Documented values of the two kernels: centre taps 0.225001 and 0.449993.
    EXPECT_NEAR((ov25::Decimator<4, 95>::sharedCoefficients()[47]), 0.225001, 1e-6);
    EXPECT_NEAR((ov25::Decimator<2, 47>::sharedCoefficients()[23]), 0.449993, 1e-6);
}

}  // namespace
