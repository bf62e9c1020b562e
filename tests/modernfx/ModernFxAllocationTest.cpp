// Running out of memory while preparing. The module's first preparation fails:
// the failure stays inside the module, which then outputs silence and can still
// be destroyed. The worker thread cannot be started: the pipeline runs every
// slot inline instead.
//
// Memory runs out on purpose through a replacement of the global allocation
// function that refuses requests of the calling thread in a size range while
// armed. The ThreadSanitizer build supplies its own allocator, so there these
// tests are left out.

#include "ModernFxRig.h"

#include "modules/fx/ModernFxPipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_THREAD__)

namespace {
// Requests in [refuseFrom, refuseBelow) of the arming thread fail.
thread_local std::size_t refuseFrom = 0;
thread_local std::size_t refuseBelow = 0;

struct RefuseRequests
{
    RefuseRequests(std::size_t from, std::size_t below)
    {
        refuseFrom = from;
        refuseBelow = below;
    }
    ~RefuseRequests() { refuseFrom = refuseBelow = 0; }
};
}  // namespace

void* operator new(std::size_t size)
{
    if (size >= refuseFrom && size < refuseBelow)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
// The library's operator delete releases with free, which matches.

namespace {
TEST(ModernFxModule, AnAllocationFailureInTheFirstPreparationLeavesItSilent)
{
    constexpr std::size_t kCount = 64 * 40;
    const auto in = mfxtest::noise(kCount, 3, 0.5f);
    mfxtest::ModernFxRig rig(64);
    for (const int k : mfxtest::kMixes)
        rig.module->setFloat(mfxtest::parameterPin(k), 50.0f);

    {
        // The effects' delay lines are the first requests of 8 KiB or more; the
        // host's own event lists stay well below that.
        RefuseRequests shortage(8192, SIZE_MAX);
        EXPECT_NO_THROW(rig.run(in, in, {64}));
    }

    rig.run(in, in, std::vector<int>(kCount / 64 - 1, 64), [&](std::size_t t, int) {
        if (t == 640)
            rig.module->setInt(mfxtest::kResetId, 3);
    });
    for (std::size_t n = 0; n < kCount; ++n) {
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

// The chain's buffers and delay lines are all 90 bytes or more; the worker
// thread's start-up record (a few words) is the only smaller request of a
// preparation, so refusing those stops the thread from starting and nothing else.
TEST(ModernFxPipeline, AWorkerThatCannotStartLeavesEverySlotInline)
{
    auto pipeline = std::make_unique<ov25::ModernFxPipeline>();
    {
        RefuseRequests shortage(1, 64);
        pipeline->prepare(48000.0, true);
    }
    EXPECT_FALSE(pipeline->isThreaded());
    pipeline->settings.enabled = true;
    ++pipeline->settingsSerial;
    const auto in = mfxtest::noise(64 * 20, 4, 0.5f);
    for (std::size_t n = 0; n < in.size(); ++n) {
        pipeline->blockRemaining = 64 - static_cast<int>(n % 64);
        float l = in[n], r = -in[n];
        pipeline->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(l, n < 192 ? 0.0f : in[n - 64]) << "at " << n;
    }
    EXPECT_EQ(pipeline->workerSlotCount(), 0);
}
}  // namespace

#endif
