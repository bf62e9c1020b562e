// Invariants of the generated formant table.
#include "dsp/filters/VectorFormants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const auto& kFormantPoles = orvane::VectorFormants::poles_;
const auto& kFormantEarly = orvane::VectorFormants::early_;

TEST(FormantTable, ModesAreFiniteBelowTheTableNyquistAndDecay)
{
    for (int g = 0; g < 108; ++g) {
        for (int m = 0; m < 16; ++m) {
            SCOPED_TRACE(testing::Message() << "grid " << g << " mode " << m);
            for (double v : kFormantPoles[g][m])
                ASSERT_TRUE(std::isfinite(v));
            EXPECT_GE(kFormantPoles[g][m][0], 0.0);
            EXPECT_LT(kFormantPoles[g][m][0], 0.47 * 48000.0);
            EXPECT_GE(kFormantPoles[g][m][1], 1.0);
        }
        for (double e : kFormantEarly[g])
            ASSERT_TRUE(std::isfinite(e));
    }
    // Telling rows: men's /i/ (grid 0) has F1..F3 at 270, 2290, 3010 Hz; children's
    // /u/ at resonance 0.9 (grid (8 * 3 + 2) * 4 + 3) at 430, 1170, 3260 Hz with
    // bandwidths a tenth of resonance 0's.
    EXPECT_EQ(kFormantPoles[0][0][0], 270.0);
    EXPECT_EQ(kFormantPoles[0][1][0], 2290.0);
    EXPECT_EQ(kFormantPoles[0][2][0], 3010.0);
    const int childU = (8 * 3 + 2) * 4;
    EXPECT_EQ(kFormantPoles[childU + 3][1][0], 1170.0);
    EXPECT_NEAR(kFormantPoles[childU + 3][0][1], 0.1 * kFormantPoles[childU][0][1], 1e-9);
    EXPECT_EQ(kFormantPoles[childU][3][4], 0.0);  // spare modes are silent
}

}  // namespace
