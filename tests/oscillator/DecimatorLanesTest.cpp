// The lane-interleaved decimators against the single decimator they replace:
// every lane must give the same bits as a Decimator fed the same samples, through
// silences (where a group skips its sums), signed zeros, lanes that start late
// and lanes that take over another's history.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>

#include "modules/voice/Decimator.h"
#include "modules/voice/DecimatorLanes.h"

namespace {

constexpr int kLanes = 8;
using Lanes = ov25::DecimatorLanes<4, 95, kLanes>;
using Single = ov25::Decimator<4, 95>;

// Lane k's sample at step n: noise, loud bursts, exact silences of various
// lengths (shorter and longer than the kernel) and negative zeros.
double sample(int lane, int step, std::mt19937& random)
{
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const int phase = (step + 37 * lane) % 900;
    if (lane == 3)
        return 0.0;  // silent throughout
    if (lane >= 4 && step % 3000 < 500)
        return 0.0;  // the right group all silent for a while
    if (phase < 60 + 40 * (lane % 3))
        return lane % 2 == 0 ? 0.0 : -0.0;
    if (phase < 300 && lane == 5)
        return 1e-300 * noise(random);
    return (lane + 1) * noise(random) * (phase > 800 ? 1e4 : 1.0);
}

TEST(DecimatorLanes, EveryLaneMatchesTheSingleDecimatorBitForBit)
{
    auto lanes = std::make_unique<Lanes>();
    auto singles = std::make_unique<std::array<Single, kLanes>>();
    lanes->prepare();
    for (Single& d : *singles)
        d.prepare();
    std::mt19937 random(7);
    // The right half (lanes 4..7) starts silent and unwritten, then takes over
    // the left half's history at step 2000, as a mono voice turning stereo does.
    constexpr int kSwitch = 2000;
    for (int n = 0; n < 6000; ++n) {
        const int written = n < kSwitch ? kLanes / 2 : kLanes;
        if (n == kSwitch) {
            lanes->copyLanes(0, kLanes / 2, kLanes / 2);
            for (int k = 0; k < kLanes / 2; ++k)
                (*singles)[static_cast<std::size_t>(k + kLanes / 2)] = (*singles)[static_cast<std::size_t>(k)];
        }
        std::array<double, kLanes> x{};
        for (int k = 0; k < written; ++k)
            x[static_cast<std::size_t>(k)] = sample(k, n, random);
        lanes->write(0, written, x.data());
        lanes->advance();
        for (int k = 0; k < written; ++k)
            (*singles)[static_cast<std::size_t>(k)].push(x[static_cast<std::size_t>(k)]);
        if (n % 4 != 3)
            continue;
        std::array<double, kLanes> y{};
        lanes->outputFolded(0, written, y.data());
        for (int k = 0; k < written; ++k) {
            const float expected = (*singles)[static_cast<std::size_t>(k)].outputFolded();
            ASSERT_EQ(std::bit_cast<std::uint64_t>(y[static_cast<std::size_t>(k)]),
                      std::bit_cast<std::uint64_t>(static_cast<double>(expected)))
                << "lane " << k << " at step " << n;
        }
    }
}

TEST(DecimatorLanes, ClearedLanesAreSilentAndForgetTheirHistory)
{
    auto lanes = std::make_unique<Lanes>();
    lanes->prepare();
    std::array<double, kLanes> loud{};
    loud.fill(1.0);
    for (int n = 0; n < 50; ++n) {
        lanes->write(0, kLanes, loud.data());
        lanes->advance();
    }
    std::array<double, kLanes> y{};
    lanes->outputFolded(0, kLanes, y.data());
    EXPECT_GT(y[0], 0.1);
    lanes->clear();
    lanes->outputFolded(0, kLanes, y.data());
    for (double v : y)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), 0u);
}

}  // namespace
