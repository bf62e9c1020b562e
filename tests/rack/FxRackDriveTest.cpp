// The drive kinds (2 soft, 3 tanh, 4 hard) through the rack's public calls: the 4x
// shaper against a slow reference written from its equations, the filter before or
// after it, reset, and hostile settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/ParametricSection.h"
#include "modules/fx/expanded/ReferenceFxShapes.h"
#include "tests/rack/RackTestSupport.h"

namespace {

using namespace rack_test;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// A slow 4x shaper for one channel: two half-band stages up, the curve on each of the
// four sub-samples, two half-band stages down. Each stage holds chain A (0.0454,
// 0.3371, 0.7081) and chain B (0.1681, 0.5224, 0.8974) of first-order all-passes;
// an up stage turns s into A(s), B(s); a down stage turns each pair (p, q) into
// 0.5 (A(p) + B of the previous pair's q).
class ReferenceShaper
{
public:
    template <class Curve>
    float process(float input, Curve&& curve)
    {
        const double x = input;
        const double u0 = stages[0].a(x), u1 = stages[0].b(x);
        const double sub[4] = {stages[1].a(u0), stages[1].b(u0), stages[1].a(u1), stages[1].b(u1)};
        const double d0 = down(stages[2], curve(sub[0]), curve(sub[1]));
        const double d1 = down(stages[2], curve(sub[2]), curve(sub[3]));
        return static_cast<float>(down(stages[3], d0, d1));
    }

private:
    struct Stage
    {
        std::array<double, 3> sa{}, sb{};
        double held = 0.0;
        static double chain(const double (&c)[3], std::array<double, 3>& s, double x)
        {
            for (std::size_t k = 0; k < 3; ++k) {
                const double y = c[k] * x + s[k];
                s[k] = x - c[k] * y;
                x = y;
            }
            return x;
        }
        double a(double x)
        {
            static constexpr double c[3] = {0.04536216434896102, 0.33714968797907396, 0.7080641363635387};
            return chain(c, sa, x);
        }
        double b(double x)
        {
            static constexpr double c[3] = {0.1680874812345023, 0.5223778543083539, 0.8974455911727723};
            return chain(c, sb, x);
        }
    };
    static double down(Stage& stage, double p, double q)
    {
        const double y = 0.5 * (stage.a(p) + stage.held);
        stage.held = stage.b(q);
        return y;
    }
    std::array<Stage, 4> stages{};
};

// The curve a drive slot applies to a sub-sample at amount u.
double referenceCurve(int kind, int curve, double u, double v)
{
    if (curve >= 1 && curve <= 16)
        return orvane::referenceFxShape(curve, static_cast<float>(v), static_cast<float>(u));
    if (curve != 0)
        return v;
    switch (kind) {
    case 2: return 0.5 * v / (0.6 * u * std::fabs(v) + 1.0 - 0.99 * u);
    case 3: return 0.97 * std::tanh(v * (1.585 * u * u + 0.515));
    default: return std::clamp(v * (1.5 * std::pow(u, 8.0) + 0.5 * u + 0.5), -0.8333333, 0.8333333);
    }
}

// A loud stereo test signal: a rising sweep up to +-2.5 on the left, noise on the right.
struct Signal
{
    std::vector<float> left, right;
};

Signal loudSignal(std::size_t length)
{
    Signal s{std::vector<float>(length), noise(length, 11u, 2.0f)};
    for (std::size_t n = 0; n < length; ++n) {
        const double t = static_cast<double>(n) / kRate;
        s.left[n] = static_cast<float>(2.5 * std::sin(2.0 * kPi * (50.0 + 60000.0 * t) * t));
    }
    return s;
}

std::unique_ptr<FxParameters> driveRecord(int kind, int curve, float amount)
{
    auto p = makeParameters();
    auto& slot = p->slots[0];
    slot.kind = kind;
    slot.curve = curve;
    slot.amount = amount;
    slot.mix = 1.0f;
    return p;
}

TEST(FxRackDrive, EveryKindAndCurveShapesThroughTheFourTimesShaper)
{
    struct Case
    {
        int kind, curve;
        float amount, modulation;  // the drive amount u = clamp(amount + modulation entry 2, 0, 1)
    };
    const Case cases[] = {
        {2, 0, 0.6f, 0.0f},  {2, 0, 1.0f, 0.0f}, {3, 0, 0.3f, 0.0f},  {3, 0, 0.2f, 0.5f},  {4, 0, 1.0f, 0.0f},
        {4, 0, 0.5f, 0.0f},  {4, 0, 0.9f, 0.4f}, {2, 1, 0.45f, 0.0f}, {3, 7, 0.8f, 0.0f},  {4, 10, 0.25f, 0.0f},
        {2, 16, 1.0f, 0.0f}, {3, 3, 0.0f, 0.0f}, {2, 17, 0.5f, 0.0f}, {3, -3, 0.5f, 0.0f}, {4, 1000, 1.0f, 0.0f},
    };
    const Signal in = loudSignal(6000);
    // One rack takes each case in turn, as an owner switches settings: new parameters,
    // then a reset.
    auto rack = makeRack(kRate, *makeParameters());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " curve " << c.curve << " amount " << c.amount
                                        << " modulation " << c.modulation);
        rack->setParameters(*driveRecord(c.kind, c.curve, c.amount));
        auto frame = std::make_unique<ModulationFrame>();
        frame->expanded[0][2] = c.modulation;
        rack->setGlobalModulation(*frame);
        rack->reset();
        const double u = std::clamp(static_cast<double>(c.amount) + c.modulation, 0.0, 1.0);
        const auto curve = [&](double v) { return referenceCurve(c.kind, c.curve, u, v); };
        ReferenceShaper left, right;
        double power = 0.0;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            float l = in.left[n], r = in.right[n];
            rack->processSample(l, r);
            // Two float paths of one double computation: they differ by the rounding of
            // the table read and of tiny states only.
            ASSERT_NEAR(l, left.process(in.left[n], curve), 1e-6f) << "frame " << n;
            ASSERT_NEAR(r, right.process(in.right[n], curve), 1e-6f) << "frame " << n;
            power += static_cast<double>(l) * l;
        }
        EXPECT_GT(power, 1.0);  // something was shaped, not silenced
    }
}

TEST(FxRackDrive, TheFilterRunsBeforeOrAfterTheShaper)
{
    // A 300 Hz low-pass with a tanh drive at full amount, against a section designed
    // the same way placed before or after the reference shaper.
    const Signal in = loudSignal(6000);
    for (int position : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "filter position " << position);
        auto p = driveRecord(3, 0, 1.0f);
        p->slots[0].filterPosition = position;
        p->slots[0].filterMode = 0;
        p->slots[0].cutoff = 300.0f;
        auto rack = makeRack(kRate, *p);
        orvane::ParametricSection section;
        section.set(kRate, orvane::ParametricSection::kLowPass, 300.0f, 0.0f, 10.0f);
        const auto curve = [](double v) { return referenceCurve(3, 0, 1.0, v); };
        std::array<ReferenceShaper, 2> shapers;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            float l = in.left[n], r = in.right[n];
            rack->processSample(l, r);
            std::array<float, 2> expected{in.left[n], in.right[n]};
            for (int ch = 0; ch < 2; ++ch) {
                float& v = expected[static_cast<std::size_t>(ch)];
                if (position == 1)
                    v = section.process(v, ch);
                v = shapers[static_cast<std::size_t>(ch)].process(v, curve);
                if (position == 2)
                    v = section.process(v, ch);
            }
            ASSERT_NEAR(l, expected[0], 1e-5f) << "frame " << n;
            ASSERT_NEAR(r, expected[1], 1e-5f) << "frame " << n;
        }
    }
}

TEST(FxRackDrive, ResetClearsTheShapersAndTheDcBlocker)
{
    // After reset the rack plays a signal exactly as it did fresh.
    auto p = driveRecord(2, 12, 0.7f);
    p->slots[1].kind = 4;
    p->slots[1].amount = 0.8f;
    auto rack = makeRack(kRate, *p);
    const Signal in = loudSignal(2000);
    const auto play = [&] {
        std::vector<Frame> out;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            Frame f{in.left[n], in.right[n]};
            rack->processSample(f.left, f.right);
            out.push_back(f);
        }
        return out;
    };
    const std::vector<Frame> first = play();
    (void)play();
    rack->reset();
    const std::vector<Frame> again = play();
    for (std::size_t n = 0; n < first.size(); ++n) {
        ASSERT_EQ(first[n].left, again[n].left) << n;
        ASSERT_EQ(first[n].right, again[n].right) << n;
    }
}

TEST(FxRackDrive, HostileAmountsAndInputsStayFiniteAndRecover)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    auto rack = makeRack(kRate, *makeParameters());
    for (int kind : {2, 3, 4}) {
        for (int curve : {0, 9, 17}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " curve " << curve);
            auto p = driveRecord(kind, curve, kNaN);
            p->slots[0].filterPosition = 1 + curve % 2;
            p->slots[0].cutoff = kInf;
            rack->setParameters(*p);
            rack->reset();
            auto frame = std::make_unique<ModulationFrame>();
            frame->expanded[0][2] = kInf;
            frame->expanded[0][0] = kNaN;
            rack->setGlobalModulation(*frame);
            const float inputs[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 0.5f};
            for (int n = 0; n < 600; ++n) {
                float l = inputs[n % 6], r = inputs[(n + 3) % 6];
                rack->processSample(l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
            }
            // Ordinary input afterwards sounds again.
            double power = 0.0;
            for (int n = 0; n < 4800; ++n) {
                float l = static_cast<float>(0.5 * std::sin(0.05 * n)), r = l;
                rack->processSample(l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
                if (n >= 2400)
                    power += static_cast<double>(l) * l;
            }
            EXPECT_GT(power, 1.0);
        }
    }
}

}  // namespace
