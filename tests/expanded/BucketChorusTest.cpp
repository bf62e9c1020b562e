// The bucket chorus against a slow reference of its own equations: two high-pass
// stages, exact 12-point Lagrange reads at the triangle LFO's delay, five cookbook
// low-passes and the output gain.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "modules/fx/expanded/BucketChorus.h"

namespace {

using orvane::BucketChorus;

constexpr double kPi = 3.14159265358979323846;

// Models the chorus in double, one frame per call to process; each line keeps every high-passed
// sample ever pushed, so a read never wraps, and the LFO phase advances only at the end of
// process.
struct Reference
{
    double rate = 48000.0;
    double lfoHz = 0.0, depthMs = 0.0, stereo = 0.0, start = 0.0;  // depth: half of DEPTH; offsets in cycles
    std::vector<double> line[2];                                   // high-passed input, oldest first
    // Indexed [channel][stage]: the previous input and output of each of the two high-pass stages.
    double hpX[2][2] = {}, hpY[2][2] = {};
    // Indexed [channel][section][age], where age 0 holds the last sample and age 1 the one before
    // it.
    double lpX[2][5][2] = {}, lpY[2][5][2] = {};  // direct form I histories
    // LFO position in cycles, kept in [0, 1).
    double phase = 0.0;

    // Exact Lagrange interpolation through the samples at delays n - 5 .. n + 6.
    double read(int c, double d) const
    {
        // The delay counts back from the newest sample, so delay 0 is x.back().
        const auto& x = line[c];
        // For example, d = 157.5 gives n = 157 and f = 0.5, and the twelve taps sit at delays 152
        // to 163.
        const int n = static_cast<int>(std::floor(d));
        const double f = d - n;
        double sum = 0.0;
        for (int k = 0; k < 12; ++k) {
            double w = 1.0;
            // The Lagrange basis over nodes -5 to 6, evaluated at f. At f = 0 only k = 5 has
            // weight 1, because the m = 5 factor zeroes every other tap, so an integer delay
            // returns the stored sample exactly.
            for (int m = 0; m < 12; ++m)
                if (m != k)
                    w *= (f - (m - 5)) / static_cast<double>(k - m);
            // Taps older than the history read as zero, like a line that starts silent. The caller
            // keeps d at 6 or more, so every tap lies at least one sample back.
            const long index = static_cast<long>(x.size()) - 1 - (n - 5 + k);
            sum += w * (index >= 0 ? x[static_cast<std::size_t>(index)] : 0.0);
        }
        return sum;
    }

    // Each channel in turn passes through two high-passes, the line, the read, five low-passes and
    // the gain; both channels share one phase, offset only by stereo.
    void process(float& left, float& right)
    {
        static const double sections[5][2] = {{3473.110553966372, 1.0540410673337894},
                                              {5588.477484697908, 1.488455549791323},
                                              {9924.500954618512, 3.7120158112258443},
                                              {12361.781492954728, 3.954728379961934},
                                              {8180.61276416722, 2.4265106988775003}};
        // Each stage y = p*y' + (1+p)/2*(x - x') has a zero at DC and gain 1 at Nyquist, where
        // (1+p)/2 * 2/(1+p) = 1.
        const double poles[2] = {std::exp(-45.647956579448596 / rate), std::exp(-89.68731316507262 / rate)};
        float* io[2] = {&left, &right};
        for (int c = 0; c < 2; ++c) {
            double x = *io[c];
            for (int s = 0; s < 2; ++s) {
                const double y = poles[s] * hpY[c][s] + 0.5 * (1.0 + poles[s]) * (x - hpX[c][s]);
                hpX[c][s] = x;
                hpY[c][s] = y;
                x = y;
            }
            // The push is rounded to float and comes before the read, so the current sample sits
            // at delay 0.
            line[c].push_back(static_cast<float>(x));
            const double m = phase + start + (c == 1 ? stereo : 0.0);
            // A triangle of the position's fraction: fraction 0 gives -1, 0.25 gives 0 and 0.5
            // gives +1.
            const double tri = 1.0 - 4.0 * std::fabs(m - std::floor(m) - 0.5);
            // At 48 kHz with depth 0 this is 48 * 3.2806 ≈ 157.47 samples. With a half depth of 3
            // ms the delay swings between 13.5 and 301.5 samples. The floor of 6 keeps every tap
            // in the past.
            double y = read(c, std::max(6.0, rate * 0.001 * (depthMs * tri + 3.2805872372880405)));
            for (int s = 0; s < 5; ++s) {
                // Cutoffs are capped at 0.45 of the rate; at 8 kHz any section above 3600 Hz sits
                // at 3600 Hz. The coefficients are the cookbook low-pass, divided by a0.
                const double w0 = 2.0 * kPi * std::min(0.45 * rate, sections[s][0]) / rate;
                const double alpha = std::sin(w0) / sections[s][1];
                const double a0 = 1.0 + alpha;
                const double b0 = 0.5 * (1.0 - std::cos(w0)) / a0, b1 = 2.0 * b0;
                const double a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
                const double out =
                    b0 * y + b1 * lpX[c][s][0] + b0 * lpX[c][s][1] - a1 * lpY[c][s][0] - a2 * lpY[c][s][1];
                lpX[c][s][1] = lpX[c][s][0];
                lpX[c][s][0] = y;
                lpY[c][s][1] = lpY[c][s][0];
                lpY[c][s][0] = out;
                y = out;
            }
            *io[c] = static_cast<float>(1.0181318978994898 * y);
        }
        phase += lfoHz / rate;
        // The wrap keeps phase in [0, 1); for example, 0.452 Hz at 48 kHz steps by about 9.4e-6
        // cycles.
        phase -= std::floor(phase);
    }
};

// A fixed seed gives the same uniform sequence in [-1, 1) on every run.
std::vector<float> noise(std::size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x)
        v = dist(rng);
    return x;
}

TEST(BucketChorus, MatchesItsEquationsAtFixedAndSweptDelays)
{
    struct Case
    {
        double rate;
        float lfoHz, depthMs, stereoDeg, startDeg;
    };
    // DEPTH 0 reads at a fixed 3.28 ms; the others sweep the delay around it, the right
    // channel a stereo offset later.
    const Case cases[] = {{48000.0, 0.452f, 0.0f, 23.3f, 0.0f},
                          {48000.0, 3.0f, 6.0f, 90.0f, 45.0f},
                          {44100.0, 10.0f, 2.5f, 180.0f, 300.0f},
                          {96000.0, 0.01f, 6.0f, 0.0f, 90.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, rate " << c.lfoHz << ", depth " << c.depthMs);
        BucketChorus chorus;
        // prepare comes before set, in the same order a host uses.
        chorus.prepare(c.rate);
        chorus.set(c.lfoHz, c.depthMs, c.stereoDeg, c.startDeg);
        Reference ref;
        ref.rate = c.rate;
        ref.lfoHz = c.lfoHz;
        // The reference takes half of DEPTH, so DEPTH 6 sweeps ±3 ms around 3.28 ms.
        ref.depthMs = 0.5 * c.depthMs;
        // Degrees become cycles; 90 degrees is a quarter cycle.
        ref.stereo = c.stereoDeg / 360.0;
        ref.start = c.startDeg / 360.0;
        const std::vector<float> left = noise(6000, 5), right = noise(6000, 6);
        for (std::size_t n = 0; n < left.size(); ++n) {
            float l = left[n], r = right[n], rl = left[n], rr = right[n];
            chorus.process(l, r);
            ref.process(rl, rr);
            // The table's weights are linear between 1/512 steps of the fraction: a few
            // 1e-6 of a full-scale signal.
            ASSERT_NEAR(l, rl, 2e-5) << n;
            ASSERT_NEAR(r, rr, 2e-5) << n;
        }
    }
}

TEST(BucketChorus, DepthZeroIsTimeInvariant)
{
    // With no sweep, an impulse later gives the same response later, wherever the LFO is.
    const auto response = [](int at) {
        BucketChorus chorus;
        chorus.prepare(48000.0);
        chorus.set(7.0f, 0.0f, 120.0f, 33.0f);
        std::vector<float> out;
        for (int n = 0; n < at + 1000; ++n) {
            float l = n == at ? 1.0f : 0.0f, r = l;
            chorus.process(l, r);
            // With no sweep the stereo offset changes nothing, so both channels match exactly.
            EXPECT_EQ(l, r);
            if (n >= at)
                out.push_back(l);
        }
        return out;
    };
    // Starting the impulse 3777 frames later meets the 7 Hz LFO at another phase.
    const std::vector<float> first = response(0), second = response(3777);
    for (std::size_t n = 0; n < first.size(); ++n)
        ASSERT_NEAR(second[n], first[n], 1e-7f) << n;
    // The response peaks near 3.28 ms (157.5 samples) plus the low-passes' delay.
    std::size_t peak = 0;
    for (std::size_t n = 0; n < first.size(); ++n)
        if (std::fabs(first[n]) > std::fabs(first[peak]))
            peak = n;
    // 157 is the floor of the 157.47-sample delay; the upper bound of 175 leaves room for the
    // low-passes' delay.
    EXPECT_GE(peak, 157u);
    EXPECT_LE(peak, 175u);
}

TEST(BucketChorus, ReadsStayWithinTheLine)
{
    // At 8 kHz the full depth would swing the delay down to 2.2 samples: reads stop at
    // 6; far delays stop at length - 8.
    BucketChorus chorus;
    chorus.prepare(8000.0);
    // At 8000 Hz the line length is 432.
    EXPECT_EQ(chorus.lineLength(), 400 + 32);
    for (int n = 0; n < 500; ++n) {
        float l = std::sin(0.05f * static_cast<float>(n)), r = l;
        chorus.process(l, r);
    }
    // A delay of 0 and a far negative delay both clamp to 6.
    EXPECT_EQ(chorus.read(0, 0.0), chorus.read(0, 6.0));
    EXPECT_EQ(chorus.read(0, -1e9), chorus.read(0, 6.0));
    // Delays past the line clamp to 424, that is, lineLength - 8.
    EXPECT_EQ(chorus.read(1, 1e9), chorus.read(1, chorus.lineLength() - 8.0));
    EXPECT_TRUE(std::isfinite(chorus.read(1, std::numeric_limits<double>::quiet_NaN())));
}

TEST(BucketChorus, BadValuesTakeDefaultsAndBadInputIsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    BucketChorus a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    // NaN for every control plays the same as b, so 0.452, 0.633, 23.3 and 0 are what bad values
    // fall back to.
    a.set(nan, nan, nan, nan);
    b.set(0.452f, 0.633f, 23.3f, 0.0f);
    BucketChorus c;
    c.prepare(48000.0);
    // A START of -90 degrees plays exactly like a START of 0.
    c.set(0.452f, 0.633f, 23.3f, -90.0f);
    const std::vector<float> x = noise(3000, 9);
    for (std::size_t n = 0; n < x.size(); ++n) {
        float l1 = x[n], r1 = -x[n], l2 = x[n], r2 = -x[n], l3 = x[n], r3 = -x[n];
        a.process(l1, r1);
        b.process(l2, r2);
        c.process(l3, r3);
        ASSERT_EQ(l1, l2);
        ASSERT_EQ(r1, r2);
        ASSERT_EQ(l3, l2);
    }
    // Non-finite input enters as 0.
    BucketChorus d;
    d.prepare(48000.0);
    for (int n = 0; n < 2000; ++n) {
        // NaN, +inf and -inf cycle in turn; 2000 silent frames show that none reaches the filter
        // or line state.
        float l = n % 3 == 0 ? nan : (n % 3 == 1 ? inf : -inf), r = l;
        d.process(l, r);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
}

}  // namespace
