// The comb bank and the vowel filter of the vector tone set: the vowel table (its
// generator, its tuning values and its shape), the vowel filter against a plain
// implementation of its equations, and the comb bank's delays, arrivals, limits and
// restart.
#include "dsp/filters/VectorCombBank.h"
#include "dsp/filters/VectorVowelFilter.h"
#include "tools/orvane2-formantgen/VowelTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvane::VectorCombBank;
using orvane::VectorVowelFilter;

constexpr double kPi = 3.14159265358979323846;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const auto& poles = VectorVowelFilter::poles_;
const auto& early = VectorVowelFilter::earlyZeros_;

// ---- the table ------------------------------------------------------------------

TEST(VowelTable, GeneratorReproducesTheCommittedTable)
{
    std::ifstream file(ORVANE2_SOURCE_DIR "/dsp/filters/VectorVowelFilterData.inc", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty());
    EXPECT_TRUE(text.str() == ov25::formantgen::vowelTableSource())
        << "dsp/filters/VectorVowelFilterData.inc differs from what orvane2-formantgen --vowels writes";
}

TEST(VowelTable, HoldsTheTuningRows)
{
    // Frequencies to the stated three decimals.
    struct Row
    {
        int vowel;
        std::array<double, 5> hz;
    };
    const Row rows[] = {
        {0, {597.35, 1036.761, 2241.499, 2453.628, 2751.623}},
        {4, {264.349, 1609.272, 2571.953, 2985.746, 3279.708}},
        {8, {348.338, 596.08, 2395.851, 2672.136, 2950.939}},
    };
    for (const Row& row : rows)
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(poles[row.vowel][0][0][k].frequencyHz, row.hz[static_cast<std::size_t>(k)], 5e-4)
                << "vowel " << row.vowel << " formant " << k;

    // Decay and gain ranges of the open vowel, wide and narrow, rounded as stated.
    struct Range
    {
        int resonance;
        double decayLow, decayHigh, gainLow, gainHigh;
    };
    const Range ranges[] = {{0, 364.804, 786.857, 0.017, 0.035}, {3, 128.712, 275.368, 0.006, 0.013}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.resonance);
        double dMin = 1e9, dMax = 0.0, gMin = 1e9, gMax = 0.0;
        for (const auto& f : poles[0][0][r.resonance]) {
            dMin = std::min(dMin, double{f.decayPerSecond});
            dMax = std::max(dMax, double{f.decayPerSecond});
            gMin = std::min(gMin, double{f.gain});
            gMax = std::max(gMax, double{f.gain});
        }
        EXPECT_NEAR(dMin, r.decayLow, 5e-4);
        EXPECT_NEAR(dMax, r.decayHigh, 5e-4);
        EXPECT_NEAR(std::round(gMin * 1000.0) / 1000.0, r.gainLow, 1e-9);
        EXPECT_NEAR(std::round(gMax * 1000.0) / 1000.0, r.gainHigh, 1e-9);
    }

    EXPECT_NEAR(early[0][0][0][0], -0.2593, 5e-5);
    EXPECT_NEAR(early[0][0][0][1], -0.2443, 5e-5);
    EXPECT_NEAR(early[0][0][0][2], -0.2106, 5e-5);
}

TEST(VowelTable, EveryPointIsAPlayableVoice)
{
    for (int v = 0; v < 9; ++v)
        for (int s = 0; s < 3; ++s)
            for (int r = 0; r < 4; ++r) {
                SCOPED_TRACE(testing::Message() << "vowel " << v << " structure " << s << " resonance " << r);
                const auto& point = poles[v][s][r];
                for (int k = 0; k < 5; ++k) {
                    const auto& f = point[k];
                    // Ascending formants below the table rate's limit, real decays,
                    // positive gains and phase terms that keep each resonator off DC.
                    if (k > 0) {
                        EXPECT_GT(f.frequencyHz, point[k - 1].frequencyHz);
                    }
                    EXPECT_LT(f.frequencyHz, 0.47f * 48000.0f);
                    EXPECT_GE(f.decayPerSecond, 1.0f);
                    EXPECT_GT(f.gain, 0.0f);
                    const double w = 2.0 * kPi * f.frequencyHz / 48000.0;
                    const double radius = std::exp(-f.decayPerSecond / 48000.0);
                    const double dc = 2.0 * f.gain - 2.0 * radius * (f.gain * std::cos(w) + f.phase * std::sin(w));
                    EXPECT_NEAR(dc, 0.0, 1e-7);
                    // Resonance narrows every formant; structure raises it.
                    if (r > 0) {
                        EXPECT_LT(f.decayPerSecond, poles[v][s][r - 1][k].decayPerSecond);
                    }
                    if (s > 0) {
                        EXPECT_GT(f.frequencyHz, poles[v][s - 1][r][k].frequencyHz);
                    }
                }
                // A negative early pulse that is gone by sample 24.
                EXPECT_LT(early[v][s][r][0], -0.05f);
                for (int n = 1; n < 24; ++n)
                    EXPECT_GE(early[v][s][r][n], early[v][s][r][n - 1]) << n;
                EXPECT_LT(std::abs(early[v][s][r][23]), 1e-6f);
            }
}

// ---- the vowel filter ----------------------------------------------------------------

// The vowel filter's equations written out plainly: the table interpolated at a grid
// position, the FIR resampled to the rate, five direct-form resonators.
std::vector<double> referenceVowelImpulse(double rate, double vowel, double structure, double resonance, int length)
{
    const double pv = 8.0 * vowel, ps = 2.0 * structure, pr = resonance / 0.3;
    const int iv = std::min(static_cast<int>(pv), 7), is = std::min(static_cast<int>(ps), 1),
              ir = std::min(static_cast<int>(pr), 2);
    const double fv = pv - iv, fs = ps - is, fr = std::clamp(pr - ir, 0.0, 1.0);
    auto at = [&](auto&& value) {
        double sum = 0.0;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    sum += (a ? fv : 1 - fv) * (b ? fs : 1 - fs) * (c ? fr : 1 - fr) * value(iv + a, is + b, ir + c);
        return sum;
    };
    const double scale = 48000.0 / rate;
    const int taps = std::min(static_cast<int>(std::ceil(rate * 24.0 / 48000.0)), 128);
    auto impulseAt = [&](int n) {
        return n >= 24 ? 0.0 : at([n](int a, int b, int c) { return double{early[a][b][c][n]}; });
    };

    std::vector<double> y(static_cast<std::size_t>(length), 0.0);
    for (int i = 0; i < taps && i < length; ++i) {
        const double p = i * scale;
        const int j = static_cast<int>(p);
        y[static_cast<std::size_t>(i)] = (impulseAt(j) * (1.0 - (p - j)) + impulseAt(j + 1) * (p - j)) * scale;
    }
    for (int k = 0; k < 5; ++k) {
        const double hz = at([k](int a, int b, int c) { return double{poles[a][b][c][k].frequencyHz}; });
        const double decay = at([k](int a, int b, int c) { return double{poles[a][b][c][k].decayPerSecond}; });
        const double gain = at([k](int a, int b, int c) { return double{poles[a][b][c][k].gain}; });
        const double phase = at([k](int a, int b, int c) { return double{poles[a][b][c][k].phase}; });
        const double R = std::exp(-decay / rate);
        const double w = 2.0 * kPi * std::min(hz, 0.47 * rate) / rate;
        const double b0 = scale * 2.0 * gain, b1 = -scale * 2.0 * R * (gain * std::cos(w) + phase * std::sin(w));
        const double a1 = -2.0 * R * std::cos(w), a2 = R * R;
        double h1 = 0.0, h2 = 0.0;
        for (int n = 0; n < length; ++n) {
            const double h = (n == 0 ? b0 : 0.0) + (n == 1 ? b1 : 0.0) - a1 * h1 - a2 * h2;
            y[static_cast<std::size_t>(n)] += h;
            h2 = h1;
            h1 = h;
        }
    }
    return y;
}

TEST(VectorVowelFilter, MatchesItsEquationsOnAndBetweenGridPoints)
{
    struct Case
    {
        double rate;
        float vowel, structure, resonance;
    };
    const Case cases[] = {
        {48000.0, 0.0f, 0.0f, 0.0f},       // the tuning point
        {48000.0, 0.5f, 0.5f, 0.3f},       // a grid point inside
        {48000.0, 1.0f, 1.0f, 0.9f},       // the far corner: the last resonance point exactly
        {44100.0, 0.0625f, 0.25f, 0.45f},  // half way in every direction, a fractional FIR
        {96000.0, 0.3f, 0.8f, 0.9f},      {8000.0, 0.7f, 0.1f, 0.1f}, {384000.0, 0.9f, 0.4f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.vowel << ", " << c.structure << ", " << c.resonance);
        VectorVowelFilter filter;
        filter.prepare(c.rate);
        filter.set(c.vowel, c.structure, c.resonance, 0.0f);
        const int length = static_cast<int>(c.rate / 10.0);
        const std::vector<double> expected = referenceVowelImpulse(c.rate, c.vowel, c.structure, c.resonance, length);
        double peak = 0.0;
        for (double e : expected)
            peak = std::max(peak, std::abs(e));
        for (int n = 0; n < length; ++n) {
            const float y = filter.process(n == 0 ? 1.0f : 0.0f);
            // Float output of a double filter; the reference sums in another order.
            ASSERT_NEAR(y, expected[static_cast<std::size_t>(n)], 1e-6 * peak) << n;
        }
    }
}

TEST(VectorVowelFilter, TapCountFollowsTheRateUpTo128)
{
    const std::pair<double, int> cases[] = {{8000.0, 4},    {44100.0, 23},   {48000.0, 24}, {96000.0, 48},
                                            {192000.0, 96}, {384000.0, 128}, {2000.0, 4}};
    for (const auto& [rate, taps] : cases) {
        VectorVowelFilter filter;
        filter.prepare(rate);
        filter.set(0.5f, 0.5f, 0.1f, 0.0f);
        EXPECT_EQ(filter.tapCount(), taps) << rate;
    }
}

TEST(VectorVowelFilter, NonFiniteSettingsTakeTheDefaults)
{
    auto impulse = [](float vowel, float structure, float resonance, float drive) {
        VectorVowelFilter filter;
        filter.prepare(48000.0);
        filter.set(vowel, structure, resonance, drive);
        std::vector<float> y;
        for (int n = 0; n < 2000; ++n)
            y.push_back(filter.process(n == 0 ? 1.0f : 0.0f));
        return y;
    };
    const std::vector<float> defaults = impulse(0.5f, 0.5f, 0.1f, 0.0f);
    EXPECT_EQ(impulse(kNaN, kNaN, kNaN, kNaN), defaults);
    EXPECT_EQ(impulse(kNaN, 0.5f, kInf, -kInf), defaults);
    // Out of range: the ends of the grid.
    EXPECT_EQ(impulse(7.0f, -3.0f, 5.0f, 9.0f), impulse(1.0f, 0.0f, 0.9f, 1.0f));
}

TEST(VectorVowelFilter, DriveSaturatesAndResetClears)
{
    VectorVowelFilter filter;
    filter.prepare(48000.0);
    EXPECT_EQ(filter.process(1.0f), 0.0f);  // silent until set
    filter.reset();
    filter.set(0.2f, 0.5f, 0.5f, 1.0f);
    // Drive 1: the input is 3 tanh(16 x / 3) before the filter, so a loud impulse acts
    // like one of height 3.
    std::vector<float> loud, three;
    for (int n = 0; n < 500; ++n)
        loud.push_back(filter.process(n == 0 ? 30.0f : 0.0f));
    filter.reset();
    filter.set(0.2f, 0.5f, 0.5f, 0.0f);
    for (int n = 0; n < 500; ++n)
        three.push_back(filter.process(n == 0 ? static_cast<float>(3.0 * std::tanh(160.0)) : 0.0f));
    for (int n = 0; n < 500; ++n)
        ASSERT_NEAR(loud[static_cast<std::size_t>(n)], three[static_cast<std::size_t>(n)], 1e-6) << n;
}

// ---- the comb bank -------------------------------------------------------------------

// The first arrival of each line: weight(D) at D samples (closed form).
double combWeight(int d)
{
    const double u = d - 0.90904645;
    return std::clamp(0.2501007 - 0.34274035 / u - 2.78575756 / (u * u), 0.0, 0.25);
}

TEST(VectorCombBank, LowestFrequencySpreadsTheDelaysWithinLinesOf8192)
{
    VectorCombBank bank;
    bank.prepare(48000.0);
    bank.set(8.175799f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(bank.lineLength(), 8192);
    const int expected[] = {4756, 5062, 5441, 5778, 6059, 6355, 6634, 6891};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(bank.delay(k), expected[k]) << k;

    // Without feedback an impulse comes back once per line, weighted, at its delay;
    // before that every line reads 0.
    std::vector<float> y;
    for (int n = 0; n < 7000; ++n)
        y.push_back(bank.process(n == 0 ? 1.0f : 0.0f));
    for (int n = 0; n < 7000; ++n) {
        const int* hit = std::find(std::begin(expected), std::end(expected), n);
        const double want = hit != std::end(expected) ? combWeight(n) : 0.0;
        ASSERT_NEAR(y[static_cast<std::size_t>(n)], want, 1e-7) << n;
    }
}

TEST(VectorCombBank, DelaysStayWithinTheLinesAtEveryRateAndFrequency)
{
    for (double rate : {8000.0, 11025.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
        VectorCombBank bank;
        bank.prepare(rate);
        const int length = bank.lineLength();
        EXPECT_EQ(length & (length - 1), 0) << rate;
        EXPECT_GE(length, std::ceil(rate / 8.1757989 * 1.18) + 4) << rate;
        for (float hz = 1.0f; hz < 30000.0f; hz *= 1.07f) {
            bank.set(hz, 1.0f, 0.5f, 0.0f);
            for (int k = 0; k < 8; ++k) {
                ASSERT_GE(bank.delay(k), 2) << rate << " Hz rate, " << hz << " Hz";
                ASSERT_LT(bank.delay(k), length) << rate << " Hz rate, " << hz << " Hz";
            }
        }
    }
    // 8 kHz at its highest frequency (0.44 x rate) still gives delays of at least 2,
    // and the bank sounds.
    VectorCombBank bank;
    bank.prepare(8000.0);
    bank.set(22093.889f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(bank.delay(0), 3);
    for (int n = 0; n < 1000; ++n)
        ASSERT_TRUE(std::isfinite(bank.process(n % 7 == 0 ? 1.0f : 0.0f)));
}

TEST(VectorCombBank, FeedbackReturnsThroughTheColourFilter)
{
    // At 300 Hz (delays 130..189 samples) every line's first arrival comes at D, and
    // what it fed back, shaped by the colour filter, from 2 D on; third arrivals start
    // at 3 x 130. Up to there the output is, in closed form,
    //   sum over lines of weight (d(n - D) + feedback h(n - 2 D)),
    // h the colour filter's impulse response (1 - c, -0.99 (1 - c); poles 0.99 (1 + c),
    // 0.99 c). With colour 1 its gain is 0 and the combs lose their feedback.
    for (float colour : {0.0f, 0.3f, 0.5f, 1.0f}) {
        SCOPED_TRACE(colour);
        VectorCombBank bank;
        bank.prepare(48000.0);
        bank.set(300.0f, 0.6f, colour, 0.0f);
        const int end = 3 * bank.delay(0);
        std::vector<double> h(static_cast<std::size_t>(end), 0.0);
        const double c = colour;
        for (int m = 0; m < end; ++m) {
            const double e = m == 0 ? 1.0 : 0.0, e1 = m == 1 ? 1.0 : 0.0;
            const double f1 = m >= 1 ? h[static_cast<std::size_t>(m - 1)] : 0.0;
            const double f2 = m >= 2 ? h[static_cast<std::size_t>(m - 2)] : 0.0;
            h[static_cast<std::size_t>(m)] =
                colour > 0.0f ? (1 - c) * e - 0.99 * (1 - c) * e1 + 0.99 * (1 + c) * f1 - 0.99 * c * f2 : e;
        }
        std::vector<double> expected(static_cast<std::size_t>(end), 0.0);
        for (int k = 0; k < 8; ++k) {
            const int d = bank.delay(k);
            const double u = d - 3.75446367;
            const double feedback = std::clamp((0.71373104 / u + 0.98984802 + 5.9137737 / (u * u)) * 0.6, 0.0, 0.999);
            expected[static_cast<std::size_t>(d)] += combWeight(d);
            for (int n = 2 * d; n < end; ++n)
                expected[static_cast<std::size_t>(n)] +=
                    combWeight(d) * feedback * h[static_cast<std::size_t>(n - 2 * d)];
        }
        for (int n = 0; n < end; ++n) {
            const float y = bank.process(n == 0 ? 1.0f : 0.0f);
            ASSERT_NEAR(y, expected[static_cast<std::size_t>(n)], 1e-6) << n;
        }
    }
}

TEST(VectorCombBank, WritesAreLimitedAndBadValuesDoNotStick)
{
    // Full feedback on a held input of 32: the lines would grow towards 32 / 0.001; they
    // stop at 64, so the output stops at 64 x the sum of the weights.
    VectorCombBank bank;
    bank.prepare(48000.0);
    bank.set(2000.0f, 1.0f, 0.0f, 0.0f);
    double weights = 0.0;
    for (int k = 0; k < 8; ++k)
        weights += combWeight(bank.delay(k));
    float peak = 0.0f;
    for (int n = 0; n < 48000; ++n)
        peak = std::max(peak, std::abs(bank.process(32.0f)));
    EXPECT_LE(peak, 64.0 * weights * (1.0 + 1e-6));
    EXPECT_GE(peak, 63.0 * weights);

    // Non-finite input: written as 0, the output stays finite and the bank recovers.
    bank.set(2000.0f, 0.5f, 0.5f, 0.5f);
    const float bad[] = {kNaN, kInf, -kInf, 1e30f};
    for (int n = 0; n < 4000; ++n) {
        const float y = bank.process(bad[n % 4]);
        ASSERT_TRUE(std::isfinite(y)) << n;
    }
    float late = 0.0f;
    for (int n = 0; n < 4800; ++n)
        late = std::max(late, std::abs(bank.process(0.1f * std::sin(0.05f * static_cast<float>(n)))));
    EXPECT_GT(late, 1e-3f);
    EXPECT_LT(late, 10.0f);

    // Non-finite settings take 1000 Hz, 0.1, 0.5 and 0 before any delay is computed.
    VectorCombBank a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    a.set(kNaN, kNaN, kNaN, kNaN);
    b.set(1000.0f, 0.1f, 0.5f, 0.0f);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(a.delay(k), b.delay(k));
    for (int n = 0; n < 2000; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        ASSERT_EQ(a.process(x), b.process(x)) << n;
    }
}

TEST(VectorCombBank, ResetSilencesEveryLineWithoutClearingMemory)
{
    // After loud noise, reset; the lines read nothing until written again, so silence
    // in gives exact silence out.
    VectorCombBank bank;
    bank.prepare(44100.0);
    bank.set(150.0f, 0.9f, 0.4f, 0.3f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    for (int n = 0; n < 20000; ++n)
        (void)bank.process(noise(rng));
    bank.reset();
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ(bank.process(0.0f), 0.0f) << n;

    // Unprepared: nothing but 0.
    VectorCombBank idle;
    idle.set(440.0f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(idle.process(1.0f), 0.0f);
}

}  // namespace
