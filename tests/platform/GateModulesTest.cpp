// The Stereo Branch and the three gate modules through the host: their audio,
// their output streaming and their sleep.

#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelLegacyFxGatePins.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using gmpi_host::Bundle;
using gmpi_host::Module;

// Built on first call and kept for the whole test process, so every test creates its modules from
// one loaded bundle.
Bundle& bundle()
{
    static Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

// Samples per block: the host is set up with this size, and every fill and per-sample check covers
// exactly this many samples.
constexpr int kBlock = 16;

std::unique_ptr<Module> make(const wchar_t* id)
{
    // Each module runs at 48 kHz with blocks of kBlock samples.
    auto module = bundle().createAudio(id, gmpi_host::HostOptions{48000.0f, kBlock, true});
    EXPECT_NE(module, nullptr);
    return module;
}

// Sets one block of a pin's buffer to a single value; used for audio and control inputs alike.
void fill(Module& m, int pin, float value) { std::fill(m.buffer(pin), m.buffer(pin) + kBlock, value); }

TEST(StereoBranch, CopiesTheFirstPairAtModeOneHalf)
{
    auto m = make(ov25::DaxelStereoBranchPins::kModuleId);
    // Mode 0.5 selects the first pair, so inputs 0 and 1 reach outputs 8 and 9 unchanged.
    m->setFloat(7, 0.5f);
    m->setStreaming(0, true);
    for (int i = 0; i < kBlock; ++i) {
        m->buffer(0)[i] = 0.01f * i;
        m->buffer(1)[i] = -0.02f * i;
        // Input 2 is in the unselected second pair; its 9.0 must not show up in the outputs.
        m->buffer(2)[i] = 9.0f;
    }
    m->process();
    for (int i = 0; i < kBlock; ++i) {
        EXPECT_EQ(m->buffer(8)[i], 0.01f * i);
        EXPECT_EQ(m->buffer(9)[i], -0.02f * i);
    }
    EXPECT_TRUE(m->outputStreaming(8));
    EXPECT_TRUE(m->outputStreaming(9));
}

TEST(StereoBranch, ScalesAndPansTheSecondPair)
{
    struct Row
    {
        float a, b, pan;
        double left, right;  // gain applied to inputs 2 and 3
    };
    const double g = 56.5685424949238;
    // Output equals gain times input, with a and b multiplied: 0.5 × 0.25 gives g × 0.125. g is
    // 40√2, so a hard pan to one side gives 80 on that side and 0 on the other. Pan 3.0 matches
    // pan 0.5, a negative or NaN control gives silence, and a NaN pan acts as centre.
    const Row rows[] = {
        {1.0f, 1.0f, 0.0f, g, g},
        {1.0f, 1.0f, 0.5f, 0.0, g * std::sqrt(2.0)},
        {1.0f, 1.0f, 3.0f, 0.0, g * std::sqrt(2.0)},
        {1.0f, 1.0f, -0.5f, g * std::sqrt(2.0), 0.0},
        {0.5f, 0.25f, 0.0f, g * 0.125, g * 0.125},
        {-1.0f, 1.0f, 0.0f, 0.0, 0.0},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 0.0, 0.0},
        {1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(), g, g},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " " << row.b << " " << row.pan);
        // Each row runs twice, with static controls and with control pin 4 streaming, and must
        // give the same result both times.
        for (bool streamingControls : {false, true}) {
            auto m = make(ov25::DaxelStereoBranchPins::kModuleId);
            m->setFloat(7, 1.0f);
            m->setStreaming(2, true);
            if (streamingControls)
                m->setStreaming(4, true);
            fill(*m, 2, 0.01f);
            fill(*m, 3, -0.02f);
            fill(*m, 4, row.a);
            fill(*m, 5, row.b);
            fill(*m, 6, row.pan);
            m->process();
            EXPECT_NEAR(m->buffer(8)[kBlock - 1], row.left * 0.01, 1e-5);
            EXPECT_NEAR(m->buffer(9)[kBlock - 1], row.right * -0.02, 1e-5);
        }
    }
}

TEST(StereoBranch, SleepsWhenTheSelectedPairIsStatic)
{
    auto m = make(ov25::DaxelStereoBranchPins::kModuleId);
    m->setFloat(7, 1.0f);
    // Mode 1 selects the second pair, which does not stream, so the output is static even though
    // pair one streams.
    m->setStreaming(0, true);  // the unselected pair streams
    m->process();
    EXPECT_FALSE(m->outputStreaming(8));
    m->process();  // one more block, then suspended
    EXPECT_TRUE(m->asleep());
    // The call count stays the same across the next block, which shows the host skips process()
    // while the module sleeps.
    const auto calls = m->processCalls();
    m->process();
    EXPECT_EQ(m->processCalls(), calls);

    // A pin event wakes it.
    m->setStreaming(3, true);
    m->process();
    EXPECT_EQ(m->processCalls(), calls + 1);
    EXPECT_TRUE(m->outputStreaming(8));
    m->process();
    m->process();
    EXPECT_FALSE(m->asleep());
}

TEST(EnvelopeGate, ClosedHoldsOneVoltWithoutStreaming)
{
    auto m = make(ov25::DaxelEnvelopeGatePins::kModuleId);
    m->setStreaming(0, true);
    // The gate control is 0, so the gate is closed.
    m->setFloat(1, 0.0f);
    fill(*m, 0, 0.7f);
    m->process();
    for (int i = 0; i < kBlock; ++i)
        EXPECT_EQ(m->buffer(2)[i], 0.1f);
    EXPECT_FALSE(m->outputStreaming(2));
    m->process();
    EXPECT_TRUE(m->asleep());
    m->process();
    for (int i = 0; i < kBlock; ++i)
        EXPECT_EQ(m->buffer(2)[i], 0.1f);

    // Opening the gate mid-block copies the signal from that sample on.
    m->setFloat(1, 1.0f, 5);
    fill(*m, 0, 0.7f);
    m->process();
    EXPECT_EQ(m->buffer(2)[4], 0.1f);
    EXPECT_EQ(m->buffer(2)[5], 0.7f);
    EXPECT_TRUE(m->outputStreaming(2));
    ASSERT_FALSE(m->streamingChanges.empty());
    // sampleTime() is read after the block has run, so the block began kBlock samples earlier; the
    // change is stamped 5 samples into it.
    EXPECT_EQ(m->streamingChanges.back().time, m->sampleTime() - kBlock + 5);
}

TEST(LegacyFxGate, ReplacesImplausibleSamplesAndMutes)
{
    auto m = make(ov25::DaxelLegacyFxGatePins::kModuleId);
    m->setStreaming(0, true);
    const float in[] = {
        2000000.0f, -2000000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        999999.0f,  -0.5f};
    // Magnitudes of 2000000, NaN and infinity become 0, while 999999 and -0.5 pass through.
    const float out[] = {0.0f, 0.0f, 0.0f, 0.0f, 999999.0f, -0.5f};
    std::copy(std::begin(in), std::end(in), m->buffer(0));
    m->process();
    for (std::size_t i = 0; i < std::size(out); ++i)
        EXPECT_EQ(m->buffer(5)[i], out[i]) << i;
    EXPECT_TRUE(m->outputStreaming(5));
    EXPECT_FALSE(m->outputStreaming(6));

    // Mute exactly 0.5: run passes the signal, but nothing is reported streaming.
    m->setFloat(4, 0.5f);
    std::copy(std::begin(in), std::end(in), m->buffer(0));
    m->process();
    EXPECT_EQ(m->buffer(5)[5], -0.5f);
    EXPECT_FALSE(m->outputStreaming(5));

    // Mute 1.0 zeroes the output, and one more block puts the module to sleep.
    m->setFloat(4, 1.0f);
    m->process();
    EXPECT_EQ(m->buffer(5)[5], 0.0f);
    m->process();
    EXPECT_TRUE(m->asleep());
}

TEST(LegacyGlobalSleep, ClosesWhenBothControlsAreOnAndEchoesControlA)
{
    auto m = make(ov25::DaxelLegacyGlobalSleepPins::kModuleId);
    for (int c = 0; c < 5; ++c) {
        m->setStreaming(c, true);
        fill(*m, c, 0.1f * (c + 1));
    }
    // Control A (pin 5) is on and control B (pin 6) is off, so the five inputs pass to outputs 7
    // to 11.
    m->setFloat(5, 1.0f);
    m->setFloat(6, 0.0f);
    m->process();
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(m->buffer(7 + c)[0], 0.1f * (c + 1));
        EXPECT_TRUE(m->outputStreaming(7 + c));
    }
    // Control A went from 0 to 1: echoed once.
    ASSERT_EQ(m->outputUpdates.size(), 1u);
    EXPECT_EQ(m->outputUpdates[0].pin, 12);
    EXPECT_EQ(m->outputUpdates[0].asFloat(), 1.0f);

    // With both controls on, every output goes to zero and stops streaming. A has not changed, so
    // nothing new is echoed on pin 12.
    m->setFloat(6, 1.0f);
    m->process();
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(m->buffer(7 + c)[kBlock - 1], 0.0f);
        EXPECT_FALSE(m->outputStreaming(7 + c));
    }
    EXPECT_EQ(m->outputUpdates.size(), 1u);
    m->process();
    EXPECT_TRUE(m->asleep());
}

}  // namespace
