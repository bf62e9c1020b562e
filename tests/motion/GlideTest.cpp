// The Glide module through the host: the one-pole glide in its two modes, the
// cases that never glide, and a recycled voice.

#include "tests/motion/MotionRig.h"

#include <cmath>
#include <limits>

namespace {
using namespace motion_rig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

constexpr int kPitchIn = 0;
constexpr int kGateIn = 1;
constexpr int kModuleOn = 2;
constexpr int kGlideSwitch = 3;
constexpr int kPitchOut = 4;
constexpr int kVoiceId = 5;
constexpr int kMode = 6;
constexpr int kTimeMs = 7;

constexpr std::int64_t kMs = 48;

// A step signal: value before and after a sample time.
Signal step(float before, std::int64_t at, float after)
{
    return [=](std::int64_t t) { return t < at ? before : after; };
}

struct Glide
{
    std::unique_ptr<gmpi_host::Module> m =
        make(ov25::DaxelGlidePins::kModuleId, ov25::DaxelOwner::Glide, ov25::glidePin);

    Glide(float mode, float timeMs)
    {
        m->setFloat(kModuleOn, 1.0f);
        m->setFloat(kGlideSwitch, 1.0f);
        m->setFloat(kMode, mode);
        m->setFloat(kTimeMs, timeMs);
        m->setStreaming(kPitchIn, true);
        m->setStreaming(kGateIn, true);
    }
    std::vector<float> play(std::int64_t length, Signal pitch, Signal gate)
    {
        return run(*m, length, {kPitchOut}, {}, {{kPitchIn, std::move(pitch)}, {kGateIn, std::move(gate)}})[0];
    }
};

TEST(Glide, PinsAreTheContractWithThePatch)
{
    Glide g(0, 0);
    ASSERT_EQ(g.m->pinCount(), 8);
    EXPECT_EQ(g.m->pin(kVoiceId)->datatype, gmpi::PinDatatype::Int32);
    EXPECT_EQ(g.m->pin(kMode)->datatype, gmpi::PinDatatype::Float32);
    EXPECT_EQ(g.m->pin(kTimeMs)->datatype, gmpi::PinDatatype::Float32);
    EXPECT_EQ(g.m->pin(kPitchOut)->direction, gmpi::PinDirection::Out);
}

// Mode 2 glides on every pitch change: a step of 0.1 is 1 - e^-1 of the way
// after one time constant.
TEST(Glide, AlwaysGlidesWithItsTimeConstant)
{
    Glide g(2, 100);
    const std::int64_t change = 10 * kMs;
    const auto out = g.play(change + 200 * kMs, step(0.5f, change, 0.6f), [](std::int64_t) { return 1.0f; });
    EXPECT_EQ(out[0], 0.5f);  // the first note starts at its own pitch
    EXPECT_EQ(out[change - 1], 0.5f);
    // Float output of a double state: 1e-6.
    EXPECT_NEAR(out[change + 100 * kMs - 1], 0.5 + 0.1 * (1.0 - std::exp(-1.0)), 1e-6);
    EXPECT_NEAR(out[change + 200 * kMs - 1], 0.5 + 0.1 * (1.0 - std::exp(-2.0)), 1e-6);

    // A new note after the gate fell glides as well in this mode.
    Glide again(2, 100);
    const auto o = again.play(change + 100 * kMs, step(0.5f, change, 0.6f), step(1.0f, change - kMs, 0.0f));
    EXPECT_NEAR(o[change + 100 * kMs - 1], 0.5632, 1e-4);
}

// Mode 1 glides only from a note still held (legato) or while the gate is low;
// a gate that rises starts at its own pitch.
TEST(Glide, AutoGlidesOnlyBetweenHeldNotes)
{
    const std::int64_t change = 10 * kMs;
    Glide legato(1, 100);
    const auto held = legato.play(change + 100 * kMs, step(0.5f, change, 0.6f), [](std::int64_t) { return 1.0f; });
    EXPECT_NEAR(held[change + 100 * kMs - 1], 0.5632, 1e-4);

    // The gate falls, then a new note rises with a new pitch at the same sample.
    Glide detached(1, 100);
    const auto gate = [change](std::int64_t t) { return t < change - 5 * kMs || t >= change ? 1.0f : 0.0f; };
    const auto jumped = detached.play(change + 10 * kMs, step(0.5f, change, 0.6f), gate);
    EXPECT_EQ(jumped[change], 0.6f);
    EXPECT_EQ(jumped.back(), 0.6f);
}

TEST(Glide, CasesThatDoNotGlide)
{
    struct Row
    {
        const char* what;
        float mode, timeMs, moduleOn, glideSwitch;
    };
    const Row rows[] = {
        {"mode off", 0, 100, 1, 1},           {"time 0.1 ms", 2, 0.1f, 1, 1},         {"time 0", 2, 0, 1, 1},
        {"time not a number", 2, kNaN, 1, 1}, {"mode not a number", kNaN, 100, 1, 1}, {"switch off", 2, 100, 1, 0},
        {"module off", 2, 100, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Glide g(row.mode, row.timeMs);
        g.m->setFloat(kModuleOn, row.moduleOn);
        g.m->setFloat(kGlideSwitch, row.glideSwitch);
        const auto pitch = [](std::int64_t t) { return 0.4f + 0.001f * static_cast<float>(t % 300); };
        const auto out = g.play(1000, pitch, [](std::int64_t) { return 1.0f; });
        for (std::int64_t t = 0; t < 1000; ++t)
            ASSERT_EQ(out[static_cast<std::size_t>(t)], pitch(t)) << t;
    }

    // Off, the input passes untouched, even a NaN; on, a NaN pitch reads 0.5.
    Glide off(2, 100);
    off.m->setFloat(kModuleOn, 0.0f);
    EXPECT_TRUE(std::isnan(off.play(
        kBlock, [](std::int64_t) { return kNaN; }, [](std::int64_t) { return 1.0f; })[0]));
    Glide on(2, 100);
    EXPECT_EQ(on.play(
                    kBlock, [](std::int64_t) { return kNaN; }, [](std::int64_t) { return 1.0f; })
                  .back(),
              0.5f);
}

// A voice handed to a new note (a new voice id), or a module switched off and
// on, starts at the new note's pitch.
TEST(Glide, NewVoicesStartAtTheirOwnPitch)
{
    const auto gateOn = [](std::int64_t) { return 1.0f; };
    Glide g(2, 100);
    g.play(
        kBlock, [](std::int64_t) { return 0.5f; }, gateOn);
    g.m->setInt(kVoiceId, 7);
    EXPECT_EQ(g.play(
                  kBlock, [](std::int64_t) { return 0.7f; }, gateOn)[0],
              0.7f);
    // The same id again: the next pitch change glides.
    EXPECT_LT(g.play(
                  kBlock, [](std::int64_t) { return 0.3f; }, gateOn)[0],
              0.7f);

    Glide h(2, 100);
    h.play(
        kBlock, [](std::int64_t) { return 0.5f; }, gateOn);
    h.m->setFloat(kModuleOn, 0.0f);
    h.play(
        kBlock, [](std::int64_t) { return 0.8f; }, gateOn);
    h.m->setFloat(kModuleOn, 1.0f);
    EXPECT_EQ(h.play(
                  kBlock, [](std::int64_t) { return 0.8f; }, gateOn)[0],
              0.8f);
}

// A host rate that is 0, negative or not finite still glides toward the new
// pitch and settles there: the glide coefficient 1 - e^(-1 / (T fs)) would
// otherwise be negative (a glide running away from its target) or not a number
// (a glide pitch lost for good).
TEST(Glide, HostRatesThatAreNotUsableStillGlideToThePitch)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (float rate : {0.0f, -48000.0f, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(rate);
        auto m = make(ov25::DaxelGlidePins::kModuleId, ov25::DaxelOwner::Glide, ov25::glidePin, rate);
        m->setFloat(kModuleOn, 1.0f);
        m->setFloat(kGlideSwitch, 1.0f);
        m->setFloat(kMode, 2.0f);
        m->setFloat(kTimeMs, 100.0f);
        m->setStreaming(kPitchIn, true);
        m->setStreaming(kGateIn, true);
        // Two seconds: 20 time constants even at the 48 kHz of the clock.
        const std::int64_t length = 2 * 48000;
        const auto out = run(*m, length, {kPitchOut}, {},
                             {{kPitchIn, step(0.5f, kBlock, 0.6f)}, {kGateIn, [](std::int64_t) { return 1.0f; }}})[0];
        for (float v : out)
            ASSERT_TRUE(v >= 0.5f && v <= 0.6f) << v;
        EXPECT_NEAR(out.back(), 0.6f, 1e-6);
    }
}

TEST(Glide, StaysAwakeWhileGlidingAndSleepsOnAStaticPitchOtherwise)
{
    Glide live(2, 100);
    live.m->setStreaming(kPitchIn, false);
    live.m->setStreaming(kGateIn, false);
    run(*live.m, 4 * kBlock, {});
    EXPECT_TRUE(live.m->outputStreaming(kPitchOut));
    EXPECT_FALSE(live.m->asleep());

    Glide idle(0, 100);
    idle.m->setStreaming(kPitchIn, false);
    idle.m->setStreaming(kGateIn, false);
    run(*idle.m, 4 * kBlock, {});
    EXPECT_FALSE(idle.m->outputStreaming(kPitchOut));
    EXPECT_TRUE(idle.m->asleep());
}

}  // namespace
