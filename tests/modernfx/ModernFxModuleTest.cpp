// The Modern FX module through the module host: its pins, its latency reports,
// its exact 64-sample delay whatever the host's blocks, the timing of parameter
// changes, resets, non-finite parameter values and destruction mid-slot.

#include "ModernFxRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace {
using mfxtest::blockLengths;
using mfxtest::kPartitions;
using mfxtest::ModernFxRig;
using mfxtest::noise;

TEST(ModernFxModule, ExposesItsFortyNinePinsInTheHostOrder)
{
    ModernFxRig rig(64);
    const auto& module = *rig.module;
    ASSERT_EQ(module.pinCount(), 49);
    using gmpi::PinDatatype;
    using gmpi::PinDirection;
    struct Expect
    {
        int first, last;
        PinDirection direction;
        PinDatatype type;
    };
    const Expect table[] = {
        {0, 3, PinDirection::In, PinDatatype::Audio},     {4, 5, PinDirection::In, PinDatatype::Float32},
        {6, 7, PinDirection::Out, PinDatatype::Audio},    {8, 9, PinDirection::In, PinDatatype::Audio},
        {10, 40, PinDirection::In, PinDatatype::Float32}, {41, 41, PinDirection::In, PinDatatype::Int32},
        {42, 45, PinDirection::In, PinDatatype::Audio},   {46, 46, PinDirection::In, PinDatatype::Midi},
        {47, 47, PinDirection::In, PinDatatype::Float32}, {48, 48, PinDirection::In, PinDatatype::Int32},
    };
    for (const Expect& e : table)
        for (int i = e.first; i <= e.last; ++i) {
            SCOPED_TRACE(testing::Message() << "pin " << i);
            const gmpi::PinInfo* info = module.pin(i);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->direction, e.direction);
            EXPECT_EQ(info->datatype, e.type);
        }
}

// Every onSetPins reports 64 samples, whatever changed and whatever the rate.
TEST(ModernFxModule, EveryPinUpdateReportsALatencyOf64)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ModernFxRig rig(64, rate);
        std::vector<float> silence(64 * 8, 0.0f);
        int stamps = 1;  // the first block's starting values
        rig.run(silence, silence, std::vector<int>(8, 64), [&](std::size_t t, int) {
            if (t == 64) {
                rig.module->setFloat(mfxtest::parameterPin(mfxtest::kReverbMix), 30.0f, 3);
                rig.module->setFloat(mfxtest::kTempo, 90.0f, 10);
                stamps += 2;
            }
            if (t == 192) {
                rig.module->setInt(mfxtest::kResetId, 4, 0);
                rig.module->setInt(mfxtest::kChannel, 3, 63);
                stamps += 2;
            }
            if (t == 320) {
                rig.module->setFloat(mfxtest::parameterPin(mfxtest::kCompHold), 2.0f, 5);
                rig.module->setFloat(mfxtest::parameterPin(mfxtest::kCompHold), 3.0f, 5);  // same stamp
                stamps += 1;
            }
        });
        ASSERT_EQ(static_cast<int>(rig.module->latencyReports.size()), stamps);
        for (const int report : rig.module->latencyReports)
            EXPECT_EQ(report, 64);
    }
}

// The chain on with nothing mixed in: the module is a pure 64-sample delay after
// its 192 silent samples, bit for bit, for any host block partition. The worker
// takes the slots that end with a host block.
TEST(ModernFxModule, IsAnExactDelayOf64ForEveryBlockPartition)
{
    constexpr std::size_t kCount = 3 * 4096 + 333;
    const auto inL = noise(kCount, 100, 0.9f);
    const auto inR = noise(kCount, 101, 0.9f);
    for (const auto& partition : kPartitions) {
        SCOPED_TRACE(testing::Message() << "blocks " << partition.name);
        const int blockSize = partition.length > 0 ? partition.length : 700;
        ModernFxRig rig(blockSize);
        rig.run(inL, inR, blockLengths(partition, kCount));
        for (std::size_t n = 0; n < kCount; ++n) {
            ASSERT_EQ(rig.outLeft[n], n < 192 ? 0.0f : inL[n - 64]) << "at " << n;
            ASSERT_EQ(rig.outRight[n], n < 192 ? 0.0f : inR[n - 64]) << "at " << n;
        }
    }
}

// A parameter pin set at sample t changes the output from t + 192 on: 128
// samples of parameter delay and 64 of latency. Compared with the run without
// the change, equal before, different at t + 192.
TEST(ModernFxModule, AParameterSetBeforeSampleTChangesTheOutputAtTPlus192)
{
    constexpr std::size_t kCount = 3000;
    const auto inL = noise(kCount, 7, 0.5f);
    const auto inR = noise(kCount, 8, 0.5f);
    const std::vector<std::size_t> times =
        mfxtest::kSanitizerBuild ? std::vector<std::size_t>{700} : std::vector<std::size_t>{640, 700, 1111};
    for (const auto& partition : {kPartitions[0], kPartitions[1], kPartitions[2], kPartitions[4]})
        for (const std::size_t t : times) {
            SCOPED_TRACE(testing::Message() << "blocks " << partition.name << ", set at " << t);
            const int blockSize = partition.length > 0 ? partition.length : 700;
            const auto lengths = blockLengths(partition, kCount);
            ModernFxRig base(blockSize);
            base.run(inL, inR, lengths);
            ModernFxRig changed(blockSize);
            changed.run(inL, inR, lengths, [&](std::size_t start, int length) {
                if (t >= start && t < start + static_cast<std::size_t>(length))
                    changed.module->setFloat(mfxtest::parameterPin(mfxtest::kWarmizerMix), 100.0f,
                                             static_cast<int>(t - start));
            });
            for (std::size_t n = 0; n < t + 192; ++n)
                ASSERT_EQ(changed.outLeft[n], base.outLeft[n]) << "at " << n;
            EXPECT_NE(changed.outLeft[t + 192], base.outLeft[t + 192]);
        }
}

// A new reset id restarts the pipeline: 192 silent samples from the change,
// then the input of 64 samples earlier again.
TEST(ModernFxModule, AResetIdChangeGives192SilentSamples)
{
    constexpr std::size_t kCount = 4000;
    constexpr std::size_t kResetAt = 1500;
    const auto inL = noise(kCount, 12, 0.5f);
    for (const auto& partition : {kPartitions[1], kPartitions[2], kPartitions[4]}) {
        SCOPED_TRACE(testing::Message() << "blocks " << partition.name);
        const int blockSize = partition.length > 0 ? partition.length : 700;
        ModernFxRig rig(blockSize);
        rig.run(inL, inL, blockLengths(partition, kCount), [&](std::size_t start, int length) {
            if (kResetAt >= start && kResetAt < start + static_cast<std::size_t>(length))
                rig.module->setInt(mfxtest::kResetId, 9, static_cast<int>(kResetAt - start));
        });
        for (std::size_t n = 192; n < kResetAt; ++n)
            ASSERT_EQ(rig.outLeft[n], inL[n - 64]) << "at " << n;
        for (std::size_t n = kResetAt; n < kResetAt + 192; ++n)
            ASSERT_EQ(rig.outLeft[n], 0.0f) << "at " << n;
        for (std::size_t n = kResetAt + 192; n < kCount; ++n)
            ASSERT_EQ(rig.outLeft[n], inL[n - 64]) << "at " << n;
    }
}

// A parameter pin that carries NaN or an infinity behaves exactly as its block
// default: with the six mixes up, the whole output matches the run fed the
// defaults, bit for bit. The same holds for a non-finite tempo (120 BPM).
TEST(ModernFxModule, NonFiniteParametersPlayAsTheBlockDefaults)
{
    constexpr std::size_t kCount = 6000;
    const auto inL = noise(kCount, 40, 0.5f);
    const auto inR = noise(kCount, 41, 0.5f);
    const auto lengths = blockLengths(kPartitions[1], kCount);
    const auto mixesUp = [](ModernFxRig& rig) {
        for (const int k : mfxtest::kMixes)
            rig.module->setFloat(mfxtest::parameterPin(k), 50.0f);
    };
    ModernFxRig reference(64);
    mixesUp(reference);
    reference.run(inL, inR, lengths);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(testing::Message() << bad);
        ModernFxRig rig(64);
        for (int k = 52; k <= 80; ++k)
            rig.module->setFloat(mfxtest::parameterPin(k), bad);
        rig.module->setFloat(mfxtest::kTempo, bad);
        mixesUp(rig);
        rig.run(inL, inR, lengths);
        for (std::size_t n = 0; n < kCount; ++n) {
            ASSERT_EQ(rig.outLeft[n], reference.outLeft[n]) << "at " << n;
            ASSERT_EQ(rig.outRight[n], reference.outRight[n]) << "at " << n;
        }
    }
    // And a NaN mix arriving later plays as its default, 0: the stage fades out.
    ModernFxRig rig(64);
    mixesUp(rig);
    rig.run(inL, inR, lengths, [&](std::size_t t, int) {
        if (t == 2048)
            for (const int k : mfxtest::kMixes)
                rig.module->setFloat(mfxtest::parameterPin(k), nan);
    });
    for (std::size_t n = 0; n < kCount; ++n)
        ASSERT_TRUE(std::isfinite(rig.outLeft[n]) && std::isfinite(rig.outRight[n])) << "at " << n;
}

// A host may report a rate of 0, a negative, a non-finite or an absurd one before
// it is set up. The module then plays as at the nearest usable rate (8 kHz to
// 768 kHz, 48 kHz for a non-finite one): the output stays finite and the
// compensation gain of four held notes still settles on 1/sqrt(4).
TEST(ModernFxModule, AnUnusableHostRateStillPlaysFinitely)
{
    constexpr std::size_t kCount = 64 * 375;
    const auto in = noise(kCount, 31, 0.5f);
    for (const float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        SCOPED_TRACE(testing::Message() << "host rate " << rate);
        ModernFxRig rig(64, rate);
        rig.module->setFloat(mfxtest::parameterPin(mfxtest::kPolyComp), 1.0f);
        for (int key = 60; key < 64; ++key)
            rig.module->sendMidi(mfxtest::kMidi, {0x90, static_cast<std::uint8_t>(key), 100});
        rig.run(in, in, std::vector<int>(kCount / 64, 64));
        for (std::size_t n = 0; n < kCount; ++n)
            ASSERT_TRUE(std::isfinite(rig.outLeft[n])) << "at " << n;
        // At 768 kHz the 3 ms gain glide (time constant 2304 samples) is within
        // 1e-3 of 0.5 after 2304 ln(500), about 14300 samples; the input is at
        // most 0.5, so 1e-3 bounds the output error too.
        for (std::size_t n = kCount - 1000; n < kCount; ++n)
            ASSERT_NEAR(rig.outLeft[n], 0.5f * in[n - 64], 1e-3f) << "at " << n;
    }
}

// The threads of this process, as the system lists them.
std::size_t processThreads()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The host destroys the module right after a block whose last slot went to the
// worker: the destructor waits for that slot and joins the worker, so the
// process is left with the threads it had before the module was made. Up to
// then the module plays as one whose host blocks of 100 leave most slots inline.
TEST(ModernFxModule, DestructionWithASlotInFlightJoinsTheWorker)
{
    constexpr std::size_t kCount = 64 * 6;
    const auto in = noise(kCount, 77, 0.5f);
    const auto mixesUp = [](ModernFxRig& rig) {
        for (const int k : mfxtest::kMixes)
            rig.module->setFloat(mfxtest::parameterPin(k), 100.0f);
    };
    ModernFxRig inlineSlots(100);
    mixesUp(inlineSlots);
    inlineSlots.run(in, in, blockLengths(kPartitions[2], kCount));
    const bool threaded = std::thread::hardware_concurrency() >= 2;
    for (int repeat = 0; repeat < (mfxtest::kSanitizerBuild ? 6 : 20); ++repeat) {
        SCOPED_TRACE(testing::Message() << "repeat " << repeat);
        const std::size_t before = processThreads();
        ModernFxRig rig(64);
        mixesUp(rig);
        rig.run(in, in, std::vector<int>(kCount / 64, 64));
        if (threaded) {
            EXPECT_EQ(processThreads(), before + 1) << "the module runs a worker";
        }
        rig.module.reset();
        EXPECT_EQ(processThreads(), before);
        EXPECT_EQ(rig.outLeft, inlineSlots.outLeft);
        EXPECT_EQ(rig.outRight, inlineSlots.outRight);
    }
    EXPECT_GT(std::abs(inlineSlots.outLeft.back()), 0.0f);
}

// Slots run by the worker and slots run inline give the same output: with every
// mix up, two hosts with different block partitions (all slots to the worker
// with 64, most inline with 100) agree bit for bit, on a signal that ends in the
// subnormal range where only a shared floating-point mode keeps them equal.
TEST(ModernFxModule, WorkerAndInlineSlotsAgreeBitForBit)
{
    constexpr std::size_t kCount = 8000;
    auto inL = noise(kCount, 50, 0.5f);
    auto inR = noise(kCount, 51, 0.5f);
    for (std::size_t n = 2500; n < kCount; ++n) {
        inL[n] *= 1e-37f;
        inR[n] *= 1e-37f;
    }
    std::vector<float> outputs[2];
    int i = 0;
    for (const auto& partition : {kPartitions[1], kPartitions[2]}) {
        ModernFxRig rig(partition.length);
        for (const int k : mfxtest::kMixes)
            rig.module->setFloat(mfxtest::parameterPin(k), 70.0f);
        // A pause between host callbacks, as a real host has, lets the worker take
        // the slots handed to it instead of the next block running them.
        rig.run(inL, inR, blockLengths(partition, kCount),
                [](std::size_t, int) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
        outputs[i++] = rig.outLeft;
    }
    for (std::size_t n = 0; n < kCount; ++n)
        ASSERT_EQ(outputs[0][n], outputs[1][n]) << "at " << n;
}

}  // namespace
