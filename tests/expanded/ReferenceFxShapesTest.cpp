// The saturation curve table: the generator reproduces the committed data, the curves
// take their anchor values, and the lookup reads points, levels and end points right.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "modules/fx/expanded/ReferenceFxShapes.h"
#include "tools/orvane2-shapegen/ShapeTable.h"

namespace {

using orvane::referenceFxShape;
using orvane::referenceFxShapes;

// Non-finite values drive the lookup's clamping paths: infinities pick an end point, and a NaN
// picks the centre point or level 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Curves are numbered from 1 while the table is indexed from 0. Each curve has levels 0 to 8 and
// points 0 to 1024, which are the ranges every loop below walks.
float tableAt(int curve, int level, int point) { return referenceFxShapes[curve - 1][level][point]; }

TEST(ReferenceFxShapes, GeneratorReproducesTheCommittedTable)
{
    // Binary mode keeps line endings as they are, so the file is compared byte for byte with the
    // generator's text.
    std::ifstream file(ORVANE2_SOURCE_DIR "/modules/fx/expanded/ReferenceFxShapesData.inc", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // A missing or unreadable file yields an empty string. This stops the test there instead of
    // reporting it only as a mismatch.
    ASSERT_FALSE(text.str().empty());
    // EXPECT_TRUE on the comparison prints only the message on failure. EXPECT_EQ would dump both
    // copies of the whole table text.
    EXPECT_TRUE(text.str() == ov25::shapegen::shapeTableSource())
        << "modules/fx/expanded/ReferenceFxShapesData.inc differs from what tools/orvane2-shapegen writes";
}

TEST(ReferenceFxShapes, CurvesTakeTheirAnchorValuesThroughTheLookup)
{
    struct Row
    {
        int curve;
        int level;
        std::array<float, 5> values;  // at -3, -1, 0, +1, +3
    };
    const Row rows[] = {
        {1, 0, {-0.8251f, -0.5009f, 0.0f, 0.5009f, 0.8251f}},
        {1, 8, {-0.8148f, -0.8090f, 0.0f, 0.8295f, 0.8353f}},
        {3, 0, {-0.8251f, -0.5009f, 0.0f, 0.5009f, 0.8251f}},
        {3, 8, {-0.8251f, -0.8251f, 0.0f, 0.8251f, 0.8251f}},
        {7, 0, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {7, 8, {-0.5610f, -0.5610f, 0.0f, 0.4703f, 0.4703f}},
        {10, 0, {-0.8241f, -0.4999f, 0.0f, -0.4999f, -0.8241f}},
        {10, 8, {-0.8048f, -0.8048f, 0.0f, -0.8048f, -0.8048f}},
        {12, 0, {-1.0734f, -0.6506f, 0.0f, 0.4952f, 0.2888f}},
        {12, 8, {-2.4764f, 0.8577f, 0.0f, -0.8042f, 4.3347f}},
    };
    const float inputs[5] = {-3.0f, -1.0f, 0.0f, 1.0f, 3.0f};
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << "curve " << row.curve << " level " << row.level << " x " << inputs[i]);
            // Dividing the level by 8 maps table levels 0 to 8 onto drives 0 to 1. For example,
            // level 8 reads at drive 1.0.
            EXPECT_NEAR(referenceFxShape(row.curve, inputs[i], static_cast<float>(row.level) / 8.0f), row.values[i],
                        1e-4f);
        }
    }
    // Curve 13 is the same at every drive.
    for (int level = 0; level <= 8; ++level)
        for (int point = 0; point <= 1024; ++point)
            ASSERT_EQ(tableAt(13, level, point), tableAt(13, 0, point)) << level << " " << point;
    // Drive 0.37 falls between levels 2 and 3. Because every level of curve 13 holds the same
    // points, the blend still equals the level-0 curve.
    const float curve13[5] = {-1.2163f, -0.5252f, 0.0f, 0.4177f, 0.4301f};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(referenceFxShape(13, inputs[i], 0.37f), curve13[i], 1e-4f) << inputs[i];
}

TEST(ReferenceFxShapes, CurveFamiliesKeepTheirSymmetry)
{
    // Odd clips, one even curve (10), two asymmetric ones (12, 13); the point for -x is
    // 1024 - i.
    for (int curve = 1; curve <= 16; ++curve) {
        for (int level = 0; level <= 8; ++level) {
            SCOPED_TRACE(testing::Message() << "curve " << curve << " level " << level);
            float worstOdd = 0.0f, worstEven = 0.0f;
            // Point i stands for x = -3 + 6i/1024, so i and 1024 - i are mirror images. Point 512
            // is x = 0, where every curve must read exactly 0.
            for (int i = 0; i <= 512; ++i) {
                const float a = tableAt(curve, level, i);
                const float b = tableAt(curve, level, 1024 - i);
                worstOdd = std::max(worstOdd, std::fabs(a + b));
                worstEven = std::max(worstEven, std::fabs(a - b));
                ASSERT_TRUE(std::isfinite(a));
            }
            EXPECT_EQ(tableAt(curve, level, 512), 0.0f);
            // Curves 1 and 7 are odd at level 0 and lose that symmetry once drive is added.
            const bool asymmetric = curve == 12 || curve == 13 || ((curve == 1 || curve == 7) && level > 0);
            if (curve == 10)
                EXPECT_EQ(worstEven, 0.0f);
            else if (asymmetric)
                EXPECT_GT(worstOdd, 0.001f);
            else
                EXPECT_EQ(worstOdd, 0.0f);
        }
    }
}

TEST(ReferenceFxShapes, LookupReadsPointsLevelsAndEndPoints)
{
    for (int curve : {1, 4, 8, 12, 16}) {
        SCOPED_TRACE(testing::Message() << "curve " << curve);
        // Grid points and levels read back the table (the position constant 170.66667
        // is within 2e-6 of 1024 / 6).
        for (int level = 0; level <= 8; ++level) {
            // A step of 31 samples points 0, 31, ..., 1023, which is 34 grid points.
            for (int point = 0; point <= 1024; point += 31) {
                const float x = -3.0f + 6.0f * static_cast<float>(point) / 1024.0f;
                EXPECT_NEAR(referenceFxShape(curve, x, static_cast<float>(level) / 8.0f), tableAt(curve, level, point),
                            2e-4f)
                    << level << " " << point;
            }
        }
        // Half way between two levels is their mean.
        const float mid = referenceFxShape(curve, 0.75f, 5.5f / 8.0f);
        // Drive 0.75 is level 6, so drive 5.5/8 lies midway between levels 5 and 6.
        EXPECT_NEAR(mid, 0.5f * (referenceFxShape(curve, 0.75f, 5.0f / 8.0f) + referenceFxShape(curve, 0.75f, 0.75f)),
                    1e-6f);
        // Beyond +-3, and for out-of-range drives, the end points.
        for (float drive : {-2.0f, 0.0f, 1.0f, 7.0f}) {
            // Drives at or below 0 read level 0, and drives at or above 1 read level 8. Drive 0
            // falls in the first case, and drives 1 and 7 both fall in the second.
            const int level = drive <= 0.0f ? 0 : 8;
            EXPECT_EQ(referenceFxShape(curve, 3.5f, drive), tableAt(curve, level, 1024)) << drive;
            EXPECT_EQ(referenceFxShape(curve, 1e30f, drive), tableAt(curve, level, 1024)) << drive;
            EXPECT_EQ(referenceFxShape(curve, kInf, drive), tableAt(curve, level, 1024)) << drive;
            EXPECT_EQ(referenceFxShape(curve, -4.0f, drive), tableAt(curve, level, 0)) << drive;
            EXPECT_EQ(referenceFxShape(curve, -kInf, drive), tableAt(curve, level, 0)) << drive;
        }
        // A NaN input reads 0, a NaN drive level 0.
        EXPECT_EQ(referenceFxShape(curve, kNaN, 0.5f), tableAt(curve, 4, 512));
        // A NaN drive falls back to level 0, so input 3 reads that level's last point.
        EXPECT_EQ(referenceFxShape(curve, 3.0f, kNaN), tableAt(curve, 0, 1024));
    }
    // Curve numbers outside 1..16 read the nearest curve.
    EXPECT_EQ(referenceFxShape(0, 3.0f, 1.0f), tableAt(1, 8, 1024));
    // Curve 0 clamps to curve 1, and curve 40 clamps to curve 16.
    EXPECT_EQ(referenceFxShape(40, 3.0f, 1.0f), tableAt(16, 8, 1024));
}

}  // namespace
