// The shared signal helpers of the expanded slot where a shortcut must give the
// same bits as the plain computation.
#include "modules/fx/expanded/ExpandedFxSignal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace fx_signal = orvane::fx_signal;

struct DriveStep
{
    double gain;
    double bias;
    float x;
};

// A drive stage fed frame by frame as the echo and ensemble feed it: the previous
// argument is the previous sample at the present gain. The memo must never stand
// in for a value it was not worked out for: gains and biases that move, steps too
// small for the quotient, signed zeros, a NaN that passes and is followed by finite
// samples.
TEST(ExpandedFxSignal, MeanTanhWithItsMemoGivesTheBitsOfThePlainQuotient)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<DriveStep> steps = {
        {2.0, 0.0, 0.25f},  {2.0, 0.0, 0.5f},
        {2.0, 0.0, 0.5f},   {2.0, 0.0, 0.500001f},
        {2.0, 0.0, -0.75f}, {3.5, 0.0, -0.7f},
        {3.5, 0.0, -0.6f},  {3.5, 0.06, -0.6f},
        {3.5, 0.06, 0.9f},  {3.5, -0.0, 0.0f},
        {3.5, 0.0, -0.0f},  {1.5, 0.1, 12.0f},
        {1.5, 0.1, -30.0f}, {1.5, 0.1, static_cast<float>(nan)},
        {1.5, 0.1, 0.3f},   {1.5, nan, 0.2f},
        {1.5, 0.1, 0.2f},   {1.5, 0.1, 0.1f},
        {8.0, 0.1, 0.1f},
    };
    fx_signal::LogCoshMemo memo;
    double previous = 0.0;
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const DriveStep& s = steps[n];
        const double u = s.gain * static_cast<double>(s.x);
        const double uPrev = s.gain * previous;
        const double plain = fx_signal::meanTanh(u, uPrev, s.bias);
        const double memoised = fx_signal::meanTanh(u, uPrev, s.bias, memo);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(plain), std::bit_cast<std::uint64_t>(memoised)) << "step " << n;
        previous = s.x;
    }
}

}  // namespace
