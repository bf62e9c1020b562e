// The frequency shifter (type 46): its quadrature table, the row a rate takes, the
// sidebands it leaves on each side, its feedback through the slot's history, and
// hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/fx/expanded/VectorShift.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

using namespace slot_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

using Row = std::array<double, 12>;

// Phase of branch B (delayed by one sample) minus branch A, in degrees, for
// sections y[n] = x[n-2] + a (y[n-2] - x[n]): H(z) = (z^-2 - a) / (1 - a z^-2).
double phaseDifferenceDegrees(const Row& row, double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
    std::complex<double> a = 1.0;
    std::complex<double> b = std::polar(1.0, -w);
    for (std::size_t k = 0; k < 6; ++k) {
        a *= (z2 - row[k]) / (1.0 - row[k] * z2);
        b *= (z2 - row[6 + k]) / (1.0 - row[6 + k] * z2);
    }
    return std::arg(b / a) * 180.0 / kPi;
}

// Level of one frequency in x[from, from + length) under a Hann window (1 for a
// unit sine exactly on a bin).
double toneLevel(const std::vector<float>& x, std::size_t from, std::size_t length, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n) / static_cast<double>(length));
        sum += w * static_cast<double>(x[from + n]) * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(n) / rate);
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

// SHIFT %, RANGE Hz, WIDTH %, DIRECTION %, FEEDBACK %, TIME, BALANCE %, BLUR %.
ExpandedFxParameters shiftParameters(int mode, double shiftHz, double width, double direction, double feedback = 0.0,
                                     double time = 250.0, double balance = 0.0, double blur = 0.0)
{
    return engineParameters(FxType::VectorShift, mode,
                            {shiftHz < 0.0 ? -100.0 : 100.0, std::fabs(shiftHz), width, direction, feedback, time,
                             balance, blur, 0.0, 0.0});
}

TEST(VectorShift, QuadratureRowsHoldNinetyDegreesOverTheAudioBand)
{
    const auto& rows = orvane::vectorQuadratureCoefficients;
    const auto& rates = orvane::vectorQuadratureRates;
    // The reference row and the given leading values of the 44100 and 384000 rows.
    const Row reference{0.097672791008586057, 0.56233984185860131, 0.85662020457789856, 0.95913886237766777,
                        0.98892620560784139,  0.99740916682059599, 0.32482535737435209, 0.74220215696512781,
                        0.92277789847827107,  0.97861186090909524, 0.99440561185753662, 0.99924985703380176};
    EXPECT_EQ(rows[1], reference);
    EXPECT_EQ(rows[0][0], 0.095916185123182895);
    EXPECT_EQ(rows[0][1], 0.55585266554423673);
    EXPECT_EQ(rows[6][0], 0.32742270837571469);
    EXPECT_EQ(rows[6][6], 0.66227505652284546);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(testing::Message() << rates[r] << " Hz");
        // Every row rises toward 1 the same way, its branches interleaved:
        // 0 < A1 < B1 < A2 < B2 < ... < A6 < B6 < 1.
        double previous = 0.0;
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_GT(rows[r][k], previous);
            EXPECT_GT(rows[r][6 + k], rows[r][k]);
            previous = rows[r][6 + k];
        }
        EXPECT_LT(previous, 1.0);
        // Branch B trails A by 90 degrees from 20 Hz to 20 kHz: within 0.15 degrees
        // for the reference row, within 0.5 for the designed ones (six sections a
        // branch cannot hold 0.15 at 192 and 384 kHz).
        const double tolerance = r == 1 ? 0.15 : 0.5;
        double worst = 0.0;
        for (int i = 0; i <= 2000; ++i) {
            const double hz = 20.0 * std::pow(1000.0, i / 2000.0);
            worst = std::max(worst, std::fabs(phaseDifferenceDegrees(rows[r], hz, rates[r]) + 90.0));
        }
        EXPECT_LT(worst, tolerance);
    }
}

TEST(VectorShift, PrepareTakesTheRowNearestInLogTerms)
{
    // Between 44100 and 48000 the switch lies at their geometric mean (46008.7 Hz),
    // below the arithmetic midpoint (46050 Hz).
    struct Case
    {
        double rate;
        std::size_t row;
    };
    const Case cases[] = {
        {8000.0, 0},   {44100.0, 0},  {46000.0, 0},  {46020.0, 1}, {50000.0, 1},      {48000.0, 1},
        {100000.0, 3}, {180000.0, 4}, {384000.0, 6}, {1e9, 6},     {std::nan(""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        orvane::VectorShift shift;
        shift.prepare(c.rate);
        EXPECT_EQ(shift.coefficients(), orvane::vectorQuadratureCoefficients[c.row]);
    }
}

TEST(VectorShift, OneSidebandOnEachSideAndTheOtherFarBelow)
{
    // +100 Hz with WIDTH 100 % moves the left side down and the right side up; with
    // DIRECTION +100 % both go up, -100 % both down. The unwanted sideband stays
    // 55 dB below the wanted one across the band, at 48 kHz and on the designed rows.
    struct Case
    {
        double rate, inputHz, width, direction;
        double leftHz, rightHz;
    };
    const Case cases[] = {
        {48000.0, 1000.0, 100.0, 0.0, 900.0, 1100.0},     {48000.0, 1000.0, 0.0, 100.0, 1100.0, 1100.0},
        {48000.0, 1000.0, 0.0, -100.0, 900.0, 900.0},     {48000.0, 200.0, 100.0, 0.0, 100.0, 300.0},
        {48000.0, 15000.0, 100.0, 0.0, 14900.0, 15100.0}, {44100.0, 5000.0, 100.0, 0.0, 4900.0, 5100.0},
        {96000.0, 1000.0, 100.0, 0.0, 900.0, 1100.0},     {8000.0, 1000.0, 100.0, 0.0, 900.0, 1100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, input " << c.inputHz << ", direction " << c.direction);
        auto slot = makeSlot(c.rate, FxType::VectorShift, shiftParameters(0, 100.0, c.width, c.direction));
        const auto second = static_cast<std::size_t>(c.rate);
        const std::vector<float> in = response_test::sine(2 * second, c.inputHz, c.rate, 0.5);
        const Stereo out = run(*slot, in, in);
        const std::vector<float>* sides[2] = {&out.left, &out.right};
        const double wanted[2] = {c.leftHz, c.rightHz};
        for (int s = 0; s < 2; ++s) {
            const double unwantedHz = 2.0 * c.inputHz - wanted[s];
            const double level = toneLevel(*sides[s], second, second, wanted[s], c.rate);
            const double image = toneLevel(*sides[s], second, second, unwantedHz, c.rate);
            EXPECT_NEAR(level, 0.5, 0.005) << "side " << s;
            EXPECT_LT(20.0 * std::log10(image / level), -55.0) << "side " << s;
        }
    }
}

TEST(VectorShift, FeedbackRunsThroughTheHistoryAtTheSetTime)
{
    // The feedback reads the history TIME back (ms, or quarter notes of the tempo in
    // mode 1); the first frame that differs from a run without feedback is the one
    // at that delay. Each frame moves the slot's history on.
    struct Case
    {
        int mode;
        double time, tempo, delayFrames;
    };
    const Case cases[] = {
        {0, 10.0, 120.0, 480.0},
        {1, 0.25, 120.0, 6000.0},
        {1, 1.0, 10.0, 144000.0},  // the slot holds the tempo at 20 BPM: 3000 ms beats
        {0, 6800.0, 120.0, 326400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " time " << c.time << " tempo " << c.tempo);
        const auto length = static_cast<std::size_t>(c.delayFrames) + 2000;
        auto render = [&](double feedback) {
            ExpandedFxParameters p = shiftParameters(c.mode, 50.0, 100.0, 0.0, feedback, c.time);
            p.tempo = c.tempo;
            auto slot = makeSlot(48000.0, FxType::VectorShift, p);
            const Stereo out = run(*slot, impulse(length), impulse(length));
            EXPECT_EQ(slot->historyWriteIndex(), static_cast<std::int32_t>(length));
            EXPECT_EQ(slot->historyFilledCount(), static_cast<std::int32_t>(length));
            return out;
        };
        const Stereo dry = render(0.0);
        const Stereo fed = render(60.0);
        std::size_t first = 0;
        while (first < length && fed.left[first] == dry.left[first])
            ++first;
        EXPECT_NEAR(static_cast<double>(first), c.delayFrames, 1.0);
        EXPECT_GT(energy(fed.left, first, length), 1e-6);
    }
}

TEST(VectorShift, HostileControlsModulationAndInputStayBoundedAndRecover)
{
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        auto slot = makeSlot(48000.0, FxType::VectorShift, hostileRecord(FxType::VectorShift, mode));
        ASSERT_EQ(playHostile(*slot, 48000), -1);
        // Back to a clean record without a reset: after the ramps and the network's
        // memory have passed, it shifts a sine like a fresh slot.
        const ExpandedFxParameters clean = shiftParameters(mode, 100.0, 100.0, 0.0);
        slot->setParameters(FxType::VectorShift, clean);
        const std::vector<float> in = response_test::sine(96000, 1000.0, 48000.0, 0.5);
        const Stereo out = run(*slot, in, in);
        EXPECT_NEAR(toneLevel(out.left, 48000, 48000, 900.0, 48000.0), 0.5, 0.005);
        EXPECT_NEAR(toneLevel(out.right, 48000, 48000, 1100.0, 48000.0), 0.5, 0.005);
    }
}

}  // namespace
