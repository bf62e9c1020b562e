// The characteristic drive law: the closed-form circuits against their formulas, the
// table circuits at their pinned points, the selectors' limits, the make-up gains and
// the generated table against its generator.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "modules/fx/expanded/CharacteristicDrive.h"
#include "tools/orvane2-drivecurves/DriveCurveTable.h"

namespace {

using orvane::characteristicDriveTransfer;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Circuits 1..4 written out from their definitions, in double.
double reference(double x, double driveDb, int circuit)
{
    // Drive in dB becomes a linear factor: 20 dB multiplies by 10 and 48 dB by about 251.
    const double d = x * std::pow(10.0, driveDb / 20.0);
    const double sign = d < 0.0 ? -1.0 : 1.0;
    switch (circuit) {
    // The output tends to ±3.5809 as |d| grows; its slope at zero is 3.5809 * 0.3085.
    case 1: return 3.5809205 * 0.3085438 * d / (std::fabs(0.3085438 * d) + 1.0);
    case 2: {
        const double u = std::fabs(0.19948363 * d);
        // Guards the 1/u below, which would otherwise divide by zero at silent input.
        if (u == 0.0)
            return 0.0;
        // min(u, 1/u) equals u up to 1 and 1/u beyond it. The output is therefore rail * u /
        // (u^8.3 + 1)^0.12 below 1 and tends to the rail above. At u = 1 it is rail / 2^0.12.
        return sign * 2.9923348 * std::min(u, 1.0)
               / std::pow(std::pow(std::min(u, 1.0 / u), 8.300921) + 1.0, 0.12046856);
    }
    case 3: {
        // Past |d| ≈ 10 the clamp holds v at ±1, where v - v³/3 = ±2/3, so the rail is 3.774 *
        // 2/3.
        const double v = std::clamp(0.099936284 * d, -1.0, 1.0);
        return 3.7740178 * (v - v * v * v / 3.0);
    }
    // Circuit 4 and any other selector take the exponential approach to 3.0110.
    default: return sign * 3.0110228 * (1.0 - std::exp(-0.45866755 * std::fabs(d)));
    }
}

TEST(CharacteristicDrive, ClosedFormCircuitsFollowTheirFormulas)
{
    // A float result of a double computation: within a few float steps of the formula.
    for (int circuit = 1; circuit <= 4; ++circuit) {
        for (double drive : {0.0, 7.5, 18.0, 48.0}) {
            for (int i = -400; i <= 400; ++i) {
                const double x = i * 0.01;
                // The reference receives the float-rounded x, so only the function's own
                // arithmetic can differ.
                const double expected = reference(static_cast<float>(x), drive, circuit);
                // The tolerance is relative above magnitude 1 and an absolute 1e-6 below it.
                ASSERT_NEAR(characteristicDriveTransfer(static_cast<float>(x), static_cast<float>(drive), circuit),
                            expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                    << "circuit " << circuit << " drive " << drive << " x " << x;
            }
        }
    }
    // Each is odd and saturates at its rail.
    const double rails[] = {3.5809205, 2.9923348, 3.7740178 * 2.0 / 3.0, 3.0110228};
    for (int circuit = 1; circuit <= 4; ++circuit) {
        SCOPED_TRACE(circuit);
        EXPECT_EQ(characteristicDriveTransfer(-0.3f, 12.0f, circuit),
                  -characteristicDriveTransfer(0.3f, 12.0f, circuit));
        // At 48 dB an input of 1e6 drives d to about 2.5e8, deep into each circuit's saturation.
        EXPECT_NEAR(characteristicDriveTransfer(1e6f, 48.0f, circuit), rails[circuit - 1], 1e-3);
    }
}

TEST(CharacteristicDrive, TableCircuitsPassTheirPinnedPoints)
{
    struct Row
    {
        int circuit;
        float driveDb;
        float outputs[7];
    };
    const float inputs[7] = {-4.0f, -1.0f, -0.25f, 0.0f, 0.25f, 1.0f, 4.0f};
    // The pinned outputs carry four decimals, hence the 1e-4 tolerance.
    const Row rows[] = {
        {5, 0.0f, {-2.5818f, -1.4726f, -0.4118f, 0.0f, 0.4046f, 1.2440f, 2.5061f}},
        {5, 48.0f, {-1.8946f, -1.8725f, -1.5583f, 0.0f, 2.9406f, 2.5124f, 2.5310f}},
        {6, 0.0f, {-2.4924f, -2.5047f, -1.1183f, 0.0f, 0.3121f, 1.2397f, 1.2230f}},
        {6, 48.0f, {-1.9185f, -1.9136f, -1.9720f, 0.0f, 1.9082f, 1.9136f, 1.9171f}},
        {7, 0.0f, {-2.7882f, -0.7336f, -0.4606f, 0.0f, 0.4601f, 0.7336f, 2.7882f}},
        {7, 48.0f, {-2.9757f, -2.9539f, -3.0198f, 0.0f, 2.9710f, 2.9537f, 2.9755f}},
    };
    for (const Row& row : rows)
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(characteristicDriveTransfer(inputs[i], row.driveDb, row.circuit), row.outputs[i], 1e-4)
                << "circuit " << row.circuit << " at " << row.driveDb << " dB, input " << inputs[i];
}

TEST(CharacteristicDrive, TableCircuitsInterpolateWithinAndBetweenLevels)
{
    // Between grid points and between levels the lookup is linear in each; beyond +-4
    // the input is held at the end point; the drive never scales the input.
    for (int circuit = 5; circuit <= 7; ++circuit) {
        SCOPED_TRACE(circuit);
        const int row = circuit - 5;
        // These intervals include the ones on either side of point 1024, the zero-input point, and
        // the last one.
        for (int j : {0, 300, 1023, 1024, 1500, 2047}) {
            const double x0 = orvane::driveCurvePointInput(j), x1 = orvane::driveCurvePointInput(j + 1);
            const auto mid = static_cast<float>(0.5 * (x0 + x1));
            const double t = (mid - x0) / (x1 - x0);
            // The test expects 15 dB to weight levels 2 and 3 equally, at t = 0.5 between them.
            const auto& lower = orvane::characteristicDriveCurves[row][2];
            const auto& upper = orvane::characteristicDriveCurves[row][3];
            const double a = lower[j] + t * (static_cast<double>(lower[j + 1]) - lower[j]);
            const double b = upper[j] + t * (static_cast<double>(upper[j + 1]) - upper[j]);
            EXPECT_NEAR(characteristicDriveTransfer(mid, 15.0f, circuit), a + 0.5 * (b - a), 1e-6) << j;
        }
        EXPECT_EQ(characteristicDriveTransfer(40.0f, 30.0f, circuit),
                  characteristicDriveTransfer(4.0f, 30.0f, circuit));
        EXPECT_EQ(characteristicDriveTransfer(-1e30f, 30.0f, circuit),
                  characteristicDriveTransfer(-4.0f, 30.0f, circuit));
        // Zero input gives exactly zero at any drive.
        EXPECT_EQ(characteristicDriveTransfer(0.0f, 33.0f, circuit), 0.0f);
    }
}

TEST(CharacteristicDrive, SelectorsAndBadValuesAreLimited)
{
    for (float x : {-2.0f, -0.1f, 0.37f, 3.5f}) {
        SCOPED_TRACE(x);
        // Selectors below 1 clamp to 1 and selectors above 7 clamp to 7.
        EXPECT_EQ(characteristicDriveTransfer(x, 12.0f, 0), characteristicDriveTransfer(x, 12.0f, 1));
        EXPECT_EQ(characteristicDriveTransfer(x, 12.0f, -5), characteristicDriveTransfer(x, 12.0f, 1));
        EXPECT_EQ(characteristicDriveTransfer(x, 12.0f, 9), characteristicDriveTransfer(x, 12.0f, 7));
        for (int circuit : {2, 6}) {
            // NaN and -inf drive play as 0 dB; 90 dB clamps to 48.
            EXPECT_EQ(characteristicDriveTransfer(x, kNaN, circuit), characteristicDriveTransfer(x, 0.0f, circuit));
            EXPECT_EQ(characteristicDriveTransfer(x, -kInf, circuit), characteristicDriveTransfer(x, 0.0f, circuit));
            EXPECT_EQ(characteristicDriveTransfer(x, 90.0f, circuit), characteristicDriveTransfer(x, 48.0f, circuit));
        }
    }
    for (int circuit = 0; circuit <= 9; ++circuit) {
        for (float bad : {kNaN, kInf, -kInf}) {
            // Non-finite input gives 0 for every selector, in range or not.
            EXPECT_EQ(characteristicDriveTransfer(bad, 24.0f, circuit), 0.0f) << circuit;
        }
        EXPECT_TRUE(std::isfinite(characteristicDriveTransfer(1e30f, 48.0f, circuit))) << circuit;
    }
}

TEST(CharacteristicDrive, MakeupFollowsTheCompensationRows)
{
    // On the 6 dB steps the row's value; between them linear in dB.
    EXPECT_NEAR(20.0 * std::log10(orvane::characteristicDriveMakeup(3, 18.0f)), -11.09, 1e-5);
    EXPECT_NEAR(20.0 * std::log10(orvane::characteristicDriveMakeup(1, 0.0f)), -5.531, 1e-5);
    EXPECT_NEAR(20.0 * std::log10(orvane::characteristicDriveMakeup(7, 48.0f)), -15.61, 1e-5);
    // 45 dB lies halfway between the 42 and 48 dB steps, so the result is the mean of those two
    // rows in dB.
    EXPECT_NEAR(20.0 * std::log10(orvane::characteristicDriveMakeup(5, 45.0f)), 0.5 * (-13.28 - 13.35), 1e-5);
    EXPECT_EQ(orvane::characteristicDriveMakeup(0, 12.0f), orvane::characteristicDriveMakeup(1, 12.0f));
    EXPECT_EQ(orvane::characteristicDriveMakeup(9, 12.0f), orvane::characteristicDriveMakeup(7, 12.0f));
    EXPECT_EQ(orvane::characteristicDriveMakeup(4, kNaN), orvane::characteristicDriveMakeup(4, 0.0f));
    EXPECT_EQ(orvane::characteristicDriveMakeup(4, 1e9f), orvane::characteristicDriveMakeup(4, 48.0f));
}

TEST(CharacteristicDrive, CurvesAreBoundedAndPassThroughZero)
{
    for (int row = 0; row < orvane::kDriveCurveCircuits; ++row) {
        for (int level = 0; level < orvane::kDriveCurveLevels; ++level) {
            const auto& curve = orvane::characteristicDriveCurves[row][level];
            // Point 1024 is where the input is zero.
            EXPECT_EQ(curve[1024], 0.0f) << row << " " << level;
            for (int j = 0; j < orvane::kDriveCurvePoints; ++j)
                ASSERT_TRUE(std::isfinite(curve[j]) && std::fabs(curve[j]) < 4.0f) << row << " " << level << " " << j;
            // Negative inputs give negative outputs and positive ones positive.
            EXPECT_LT(curve[1000], 0.0f);
            EXPECT_GT(curve[1048], 0.0f);
        }
    }
}

TEST(CharacteristicDrive, GeneratorReproducesTheCommittedTable)
{
    // The file is read in binary so that line endings are compared byte for byte.
    std::ifstream file(ORVANE2_SOURCE_DIR "/modules/fx/expanded/CharacteristicDriveCurvesData.inc", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // An unreadable file comes back empty and fails here rather than at the comparison.
    ASSERT_FALSE(text.str().empty());
    // With == inside EXPECT_TRUE, a mismatch prints only the message and not both whole texts.
    EXPECT_TRUE(text.str() == ov25::drivecurves::driveCurveTableSource())
        << "CharacteristicDriveCurvesData.inc differs from what tools/orvane2-drivecurves --table writes";
}

}  // namespace
