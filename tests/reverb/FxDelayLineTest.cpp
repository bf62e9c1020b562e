#include "modules/fx/expanded/FxDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvane::FxDelayLine;

// A line whose memory is full of stale data, rewound, then given `written` new
// samples 1, 2, 3, ... (delay 1 is the newest, so s(k) = written + 1 - k).
FxDelayLine staleLine(int length, int written)
{
    FxDelayLine line;
    line.prepare(length);
    for (int i = 0; i < 3 * length; ++i)
        line.write(-7.0f);
    line.rewind();
    for (int i = 1; i <= written; ++i)
        line.write(static_cast<float>(i));
    return line;
}

TEST(FxDelayLine, ReadsBeyondWhatWasWrittenSinceTheRewindAreSilent)
{
    const FxDelayLine line = staleLine(64, 10);
    struct Case
    {
        float delay;
        float linear;
        float cubic;
    };
    // s(k) = 11 - k for k <= 10, else 0 (the stale -7 must never show).
    const Case cases[] = {
        {1.0f, 10.0f, 10.0f},
        {2.5f, 8.5f, 8.5f},
        {9.0f, 2.0f, 2.0f},
        {10.0f, 1.0f, 1.0f},
        // Catmull-Rom is exact on a ramp; at 10.5 its outer point s(12) is silent
        // instead of continuing the ramp, so p = (2, 1, 0, 0), t = 0.5 give 0.4375.
        {10.5f, 0.5f, 0.4375f},
        {11.0f, 0.0f, 0.0f},
        {12.25f, 0.0f, 0.0f},
        {40.0f, 0.0f, 0.0f},
        {60.9f, 0.0f, 0.0f},
        {1000.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_FLOAT_EQ(line.readLinear(c.delay), c.linear);
        EXPECT_FLOAT_EQ(line.readCubic(c.delay), c.cubic);
    }
    for (int k = 11; k < 70; ++k)
        EXPECT_EQ(line.sampleAt(k), 0.0f) << "delay " << k;
}

TEST(FxDelayLine, RewindSilencesAtOnceAndNewWritesReappear)
{
    FxDelayLine line = staleLine(16, 16);
    EXPECT_EQ(line.filledCount, 16);
    line.rewind();
    for (float x : {1.0f, 1.5f, 3.0f, 12.0f}) {
        EXPECT_EQ(line.readLinear(x), 0.0f);
        EXPECT_EQ(line.readCubic(x), 0.0f);
    }
    line.write(0.5f);
    EXPECT_EQ(line.sampleAt(1), 0.5f);
    EXPECT_EQ(line.sampleAt(2), 0.0f);
}

TEST(FxDelayLine, ReadsAcrossTheWrapPointMatchReadsAwayFromIt)
{
    // A smooth signal through a 32-sample ring: after many wraps the reads must
    // equal the closed form wherever the write index stands.
    FxDelayLine line;
    line.prepare(32);
    auto signal = [](int n) { return static_cast<float>(std::sin(0.1 * n)); };
    for (int n = 0; n < 200; ++n) {
        line.write(signal(n));
        if (n < 40)
            continue;
        for (float x : {1.0f, 2.25f, 7.5f, 20.75f, 28.0f}) {
            // Interpolation error of a 0.1 rad/sample sine: linear <= 0.1^2 / 8,
            // Catmull-Rom far below that.
            const double exact = std::sin(0.1 * (n + 1 - x));
            EXPECT_NEAR(line.readLinear(x), exact, 0.0013) << n << " " << x;
            EXPECT_NEAR(line.readCubic(x), exact, 2e-4) << n << " " << x;
        }
    }
}

TEST(FxDelayLine, ClampsPositionsAndStoredValues)
{
    FxDelayLine line;
    line.prepare(16);
    for (float v : {100.0f, -100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    1e-40f, 0.25f})
        line.write(v);
    EXPECT_EQ(line.sampleAt(6), 32.0f);
    EXPECT_EQ(line.sampleAt(5), -32.0f);
    EXPECT_EQ(line.sampleAt(4), 0.0f);
    EXPECT_EQ(line.sampleAt(3), 0.0f);
    EXPECT_EQ(line.sampleAt(2), 0.0f);  // subnormal flushed
    EXPECT_EQ(line.sampleAt(1), 0.25f);

    // Positions below 1 read delay 1; non-finite positions read 0.
    EXPECT_EQ(line.readLinear(0.0f), 0.25f);
    EXPECT_EQ(line.readCubic(-5.0f), 0.25f);
    EXPECT_EQ(line.readLinear(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(line.readCubic(std::numeric_limits<float>::infinity()), 0.0f);

    FxDelayLine empty;
    EXPECT_EQ(empty.readLinear(3.0f), 0.0f);
    EXPECT_EQ(empty.readCubic(3.0f), 0.0f);
    empty.write(1.0f);  // no memory: ignored
    EXPECT_EQ(empty.filledCount, 0);
}

}  // namespace
