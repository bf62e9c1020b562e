#include "modules/voice/DecimatorOutputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class D>
class DecimatorOutputsTest : public ::testing::Test
{};

using Kinds = ::testing::Types<ov25::Decimator<4, 95>, ov25::Decimator<2, 47>>;
TYPED_TEST_SUITE(DecimatorOutputsTest, Kinds);

// Decimators filtered together give each one's own folded output bit for
// bit, for every count of them, at every position of their histories; an
// unprepared one (another table: all zeros) among them is still its own.
TYPED_TEST(DecimatorOutputsTest, TogetherMatchesOneAtATimeBitForBit)
{
    using D = TypeParam;
    constexpr int most = 8;
    for (int count = 1; count <= most; ++count) {
        for (int unprepared : {-1, count - 1}) {
            SCOPED_TRACE(testing::Message() << count << " decimators, unprepared " << unprepared);
            std::vector<D> decimators(most);
            for (int d = 0; d < count; ++d)
                if (d != unprepared)
                    decimators[static_cast<std::size_t>(d)].prepare();
            std::uint32_t state = 99u + static_cast<std::uint32_t>(count);
            for (int step = 0; step < 3 * D::kTaps; ++step) {
                for (D& d : decimators) {
                    state = state * 1664525u + 1013904223u;
                    // Wide-ranging values, so a changed order of additions shows.
                    d.push(static_cast<double>(static_cast<std::int32_t>(state)) * (step % 7 == 0 ? 1e-9 : 1e3));
                }
                const D* list[most];
                for (int d = 0; d < count; ++d)
                    list[d] = &decimators[static_cast<std::size_t>(d)];
                float together[most];
                ov25::decimatorOutputs(list, count, together);
                for (int d = 0; d < count; ++d) {
                    const float alone = list[d]->outputFolded();
                    ASSERT_EQ(std::memcmp(&together[d], &alone, sizeof alone), 0)
                        << "step " << step << " decimator " << d;
                }
            }
        }
    }
}

}  // namespace
