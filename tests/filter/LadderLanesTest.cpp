/*
 * Checks that the AVX ladder solve gives exactly the bits of the baseline solve. Two identical
 * sets of eight ladders, each with its own cutoff, feedback and input gain, get the same input
 * through tickBaseline and tickWide: loud sines with 3.0 kicks every 500 samples and one NaN.
 * After each sample the outputs and each ladder's solved state are compared bytewise. This repeats
 * for step caps of 1, 4 and 8 and for 2 to 8 active lanes, and is skipped when the wide path is
 * unavailable.
 */
#include "modules/voice/LadderCircuit.h"
#include "modules/voice/LadderLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double pi = 3.141592653589793;

// Compares only solved state, not coefficients, by bytes so NaN or signed zeros must match
// exactly.
bool sameState(const ov25::LadderCircuit& a, const ov25::LadderCircuit& b)
{
    return std::memcmp(a.memories, b.memories, sizeof a.memories) == 0
           && std::memcmp(a.stages, b.stages, sizeof a.stages) == 0
           && std::memcmp(a.earlierStages, b.earlierStages, sizeof a.earlierStages) == 0
           && std::memcmp(&a.inputNode, &b.inputNode, sizeof a.inputNode) == 0
           && std::memcmp(&a.earlierInputNode, &b.earlierInputNode, sizeof a.earlierInputNode) == 0;
}

// The AVX path must give the baseline path's bits on every lane: two copies
// of eight ladders played hard (nodes beyond the tanh table, steps that hit
// the cap, a NaN input that clears a lane), one through each path, for every
// count of lanes; resting lanes stay untouched.
TEST(LadderLanes, WidePathMatchesTheBaselineBitForBit)
{
    if (!ov25::LadderLanes::wideAvailable())
        GTEST_SKIP() << "this processor has no AVX (or ORVANE2_BASELINE_ISA is set)";
    constexpr int most = ov25::LadderLanes::maxLanes;
    const double cutoffs[most] = {300.0, 12000.0, 2500.0, 20000.0, 800.0, 5000.0, 150.0, 30000.0};
    const double feedbacks[most] = {0.0, 4.35, 3.9, 2.0, 4.35, 1.0, 3.0, 4.0};
    const double gains[most] = {1.0, 3.0, 16.0, 0.1, 8.0, 1.5, 2.0, 4.0};
    for (int iterations : {1, 4, 8}) {
        for (int count = 2; count <= most; ++count) {
            SCOPED_TRACE(testing::Message() << count << " lanes, " << iterations << " steps");
            // State is checked over 2, 4 or 8 lanes: count 3 checks lanes 0 to 3, count 5 checks
            // all eight, so lanes past count within that width must match too.
            const int filled = count <= 2 ? 2 : (count <= 4 ? 4 : most);
            ov25::LadderCircuit baseline[most], wide[most];
            ov25::LadderCircuit* baselineLanes[most];
            ov25::LadderCircuit* wideLanes[most];
            for (int l = 0; l < most; ++l) {
                baseline[l].integratorGain = std::tan(pi * cutoffs[l] / 192000.0);
                baseline[l].feedback = feedbacks[l];
                baseline[l].inputGain = gains[l];
                wide[l] = baseline[l];
                baselineLanes[l] = &baseline[l];
                wideLanes[l] = &wide[l];
            }
            for (int i = 0; i < 1500; ++i) {
                // Zeroed so lanes past count get zero input.
                double x[most] = {};
                for (int l = 0; l < count; ++l) {
                    x[l] = (l + 1) * 0.7 * std::sin(2.0 * pi * 110.0 * (l + 1) * i / 192000.0)
                           + ((i + 37 * l) % 500 == 0 ? 3.0 : 0.0);
                    // At sample 700 the last active lane gets NaN, which clears it; both paths
                    // must clear it alike.
                    if (i == 700 && l == count - 1)
                        x[l] = std::numeric_limits<double>::quiet_NaN();
                }
                double baselineOut[most], wideOut[most];
                ov25::LadderLanes::tickBaseline(baselineLanes, x, count, iterations, baselineOut);
                ov25::LadderLanes::tickWide(wideLanes, x, count, iterations, wideOut);
                ASSERT_EQ(std::memcmp(baselineOut, wideOut, sizeof(double) * count), 0) << "sample " << i;
                for (int l = 0; l < filled; ++l)
                    ASSERT_TRUE(sameState(baseline[l], wide[l])) << "sample " << i << " lane " << l;
            }
            // Lanes past count never ran in the baseline, so their last stage stays at its initial
            // zero.
            for (int l = count; l < most; ++l)
                EXPECT_EQ(baseline[l].stages[3], 0.0);
        }
    }
}

}  // namespace
