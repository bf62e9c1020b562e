#include "dsp/effects/ModulatedDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using orvane::ModulatedDelay;

TEST(ModulatedDelay, ReadStaysInsideTheLineForAnyDelay)
{
    // buffer[i] = i + 1, so a read names the position it interpolated. Valid delays
    // give the closed-form position; out-of-range and non-finite ones are limited
    // (NaN and negative to 0, beyond the line to its length) and must still end
    // inside the buffer instead of looping or indexing past it.
    std::vector<float> buffer(16);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<float>(i + 1);
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::int32_t writeIndex;
        double delay;
        float expected;
    };
    const Case cases[] = {
        {5, 2.0, 4.0f},    // position 3
        {5, 2.25, 3.75f},  // position 2.75
        {1, 3.5, 14.5f},   // wraps: position 13.5
        {0, 0.5, 8.5f},    // position 15.5: between the last and the first sample
        {5, 0.0, 6.0f},   {5, -3.0, 6.0f}, {5, std::nan(""), 6.0f},
        {5, -inf, 6.0f},  {5, 16.0, 6.0f},                     // a whole line back is the same slot
        {5, 1e300, 6.0f}, {5, inf, 6.0f},  {0, 1e-300, 1.0f},  // -1e-300 + 16 rounds to 16: wrapped back to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.writeIndex << " delay " << c.delay);
        EXPECT_FLOAT_EQ(ModulatedDelay::readDelay(buffer, c.writeIndex, c.delay), c.expected);
    }
    EXPECT_EQ(ModulatedDelay::readDelay({}, 0, 3.0), 0.0f);
}

TEST(ModulatedDelay, WritesAreFlushedAndThePhaseWraps)
{
    ModulatedDelay line;
    line.prepare(1000.0, 0.002);  // 2 + 8 samples
    ASSERT_EQ(line.getLength(), 10);
    line.write(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    line.write(1e-40f, 0.5f);
    EXPECT_EQ(line.readLeft(2.0), 0.0f);
    EXPECT_EQ(line.readRight(2.0), 0.0f);
    EXPECT_EQ(line.readLeft(1.0), 0.0f);
    EXPECT_EQ(line.readRight(1.0), 0.5f);

    for (int n = 0; n < 1000; ++n) {
        line.advancePhase(7.3f);
        ASSERT_GE(line.getPhase(), 0.0);
        ASSERT_LT(line.getPhase(), 1.0);
    }
    line.reset();
    EXPECT_EQ(line.getPhase(), 0.0);
    EXPECT_EQ(line.readRight(1.0), 0.0f);
}

}  // namespace
