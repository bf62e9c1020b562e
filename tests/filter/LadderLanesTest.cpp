#include "modules/voice/LadderCircuit.h"
#include "modules/voice/LadderLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double pi = 3.141592653589793;

// The AVX path must give the baseline path's bits on every lane: both solve
// the same lanes from the same start, taken from eight ladders played hard
// (nodes beyond the tanh table, steps that hit the cap, a NaN input), for
// every count of lanes.
TEST(LadderLanes, WidePathMatchesTheBaselineBitForBit)
{
    if (!ov25::LadderLanes::wideAvailable())
        GTEST_SKIP() << "this processor has no AVX (or ORVANE2_BASELINE_ISA is set)";
    constexpr int most = ov25::LadderLanes::maxLanes;
    const double cutoffs[most] = {300.0, 12000.0, 2500.0, 20000.0, 800.0, 5000.0, 150.0, 30000.0};
    const double feedbacks[most] = {0.0, 4.35, 3.9, 2.0, 4.35, 1.0, 3.0, 4.0};
    const double gains[most] = {1.0, 3.0, 16.0, 0.1, 8.0, 1.5, 2.0, 4.0};
    for (int iterations : {1, 4, 8}) {
        for (int count = 1; count <= most; ++count) {
            SCOPED_TRACE(testing::Message() << count << " lanes, " << iterations << " steps");
            ov25::LadderCircuit ladders[most];
            for (int l = 0; l < most; ++l) {
                ladders[l].integratorGain = std::tan(pi * cutoffs[l] / 192000.0);
                ladders[l].feedback = feedbacks[l];
                ladders[l].inputGain = gains[l];
            }
            for (int i = 0; i < 1500; ++i) {
                ov25::LadderLanes baseline{};
                baseline.count = count;
                for (int l = 0; l < count; ++l) {
                    double x = (l + 1) * 0.7 * std::sin(2.0 * pi * 110.0 * (l + 1) * i / 192000.0)
                               + ((i + 37 * l) % 500 == 0 ? 3.0 : 0.0);
                    if (i == 700 && l == count - 1)
                        x = std::numeric_limits<double>::quiet_NaN();
                    const ov25::LadderCircuit& d = ladders[l];
                    baseline.u[l] = d.inputNode;
                    baseline.y1[l] = d.stages[0];
                    baseline.y2[l] = d.stages[1];
                    baseline.y3[l] = d.stages[2];
                    baseline.y4[l] = d.stages[3];
                    baseline.s1[l] = d.memories[0];
                    baseline.s2[l] = d.memories[1];
                    baseline.s3[l] = d.memories[2];
                    baseline.s4[l] = d.memories[3];
                    baseline.g[l] = d.integratorGain;
                    baseline.k[l] = d.feedback;
                    baseline.drive[l] = d.inputGain * x;
                    baseline.solving[l] = -1;
                    ladders[l].tick(x, iterations);
                }
                ov25::LadderLanes wide = baseline;
                baseline.solveBaseline(iterations);
                wide.solveWide(iterations);
                ASSERT_EQ(std::memcmp(&baseline, &wide, sizeof baseline), 0) << "sample " << i;
            }
        }
    }
}

} // namespace
