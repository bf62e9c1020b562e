// The module's first preparation runs out of memory: the failure stays inside
// the module, which then outputs silence and can still be destroyed.
//
// Memory runs out on purpose through a replacement of the global allocation
// function that refuses large requests of the calling thread while armed. The
// ThreadSanitizer build supplies its own allocator, so there the test is left out.

#include "ModernFxRig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_THREAD__)

namespace
{
// The effects' delay lines are the first requests of this size or more; the
// host's own event lists stay well below it.
constexpr std::size_t kLargeRequest = 8192;
thread_local bool refuseLargeRequests = false;
} // namespace

void* operator new(std::size_t size)
{
    if (refuseLargeRequests && size >= kLargeRequest)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
// The library's operator delete releases with free, which matches.

namespace
{
TEST(ModernFxModule, AnAllocationFailureInTheFirstPreparationLeavesItSilent)
{
    constexpr std::size_t kCount = 64 * 40;
    const auto in = mfxtest::noise(kCount, 3, 0.5f);
    mfxtest::ModernFxRig rig(64);
    for (const int k : mfxtest::kMixes)
        rig.module->setFloat(mfxtest::parameterPin(k), 50.0f);

    refuseLargeRequests = true;
    EXPECT_NO_THROW(rig.run(in, in, {64}));
    refuseLargeRequests = false;

    rig.run(in, in, std::vector<int>(kCount / 64 - 1, 64), [&](std::size_t t, int) {
        if (t == 640)
            rig.module->setInt(mfxtest::kResetId, 3);
    });
    for (std::size_t n = 0; n < kCount; ++n)
    {
        ASSERT_EQ(rig.outLeft[n], 0.0f) << "at " << n;
        ASSERT_EQ(rig.outRight[n], 0.0f) << "at " << n;
    }
    EXPECT_EQ(rig.module->latencyReports.size(), 2u);
    rig.module.reset();

    // The same host without the shortage: the module plays.
    mfxtest::ModernFxRig healthy(64);
    healthy.run(in, in, std::vector<int>(kCount / 64, 64));
    EXPECT_EQ(healthy.outLeft[kCount - 1], in[kCount - 65]);
}
} // namespace

#endif
