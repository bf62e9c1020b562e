// The legacy carrier oscillator as a host runs it: pitch-table lookups against
// a slow reference of the table rule and its Catmull-Rom reading, the shared
// table the host designates one instance to fill, sync and phase modulation,
// inputs outside their ranges, long notes, the pulse and the mute.

#include "tests/micro/MicroRig.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <latch>
#include <limits>
#include <numbers>
#include <string>
#include <thread>

namespace {
using microtest::Rig;

namespace pin {
constexpr int pitch = 0, pulseWidth = 1, waveform = 2, sync = 3, phaseMod = 4, out = 5, mute = 6;
}  // namespace pin

enum Wave
{
    Sine = 0,
    Saw = 1,
    Pulse = 2,
    Triangle = 3
};

constexpr const char* kTableName = "SE:OscillatorNaive:Pitch";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The table rule, written out slowly: entry m + 1 holds the increment of the
// pitch m semitones above 440 x 2^-15 Hz, the semitone step in 32-bit floats.
std::array<double, 256> referenceTable(double fs)
{
    std::array<double, 256> table{};
    for (int m = -1; m <= 254; ++m) {
        const float semitones = static_cast<float>(m) * 0.083333336f;
        const float volts = (semitones - 10.0f) * 0.1f;
        table[static_cast<std::size_t>(m + 1)] = 440.0 * std::exp2(10.0 * static_cast<double>(volts) - 5.0) / fs;
    }
    return table;
}

// T(m) of a table.
double entry(const std::array<double, 256>& table, int m) { return table[static_cast<std::size_t>(m + 1)]; }

// Catmull-Rom through the four entries around a semitone position s.
double interpolated(const std::array<double, 256>& table, double s)
{
    const int i = static_cast<int>(std::floor(s));
    const double f = s - i;
    const double p0 = entry(table, i - 1), p1 = entry(table, i), p2 = entry(table, i + 1), p3 = entry(table, i + 2);
    return 0.5
           * (2.0 * p1 + f * (p2 - p0) + f * f * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3)
              + f * f * f * (3.0 * p1 - p0 - 3.0 * p2 + p3));
}

// A sounding carrier: unmuted, saw unless said otherwise, no modulation.
Rig carrier(float pitch, int wave = Saw, float rate = 48000.0f, bool sharedMemory = true, int blockSize = 64)
{
    Rig rig(ov25::LegacyCarrierGuardPins::kModuleId, rate, blockSize, sharedMemory);
    rig.setStatic(pin::pitch, pitch);
    rig.setStatic(pin::pulseWidth, 0.5f);
    rig.setStatic(pin::sync, 0.0f);
    rig.setStatic(pin::phaseMod, 0.0f);
    rig.module->setInt(pin::waveform, wave);
    return rig;
}

// Largest circular distance between a saw output and the saw of a phase that
// starts at `phase0` and grows by `increment` per sample.
double sawDeviation(const std::vector<float>& saw, double phase0, double increment, std::size_t from = 0)
{
    double worst = 0.0;
    for (std::size_t n = from; n < saw.size(); ++n) {
        const double phase = phase0 + increment * static_cast<double>(n - from);
        double d = (static_cast<double>(saw[n]) + 0.5) - (phase - std::floor(phase));
        d -= std::round(d);
        worst = std::max(worst, std::fabs(d));
    }
    return worst;
}

TEST(LegacyCarrierPitch, IncrementsFollowTheSharedTableAndItsInterpolation)
{
    struct Host
    {
        float rate;
        bool shared;
    };
    const Host hosts[] = {{48000.0f, true}, {44100.0f, true}, {48000.0f, false}};
    for (const Host& host : hosts) {
        const auto table = referenceTable(host.rate);
        struct Row
        {
            const char* what;
            float pitch;
            double increment;
        };
        const Row rows[] = {
            {"0.5 reads T(180)", 0.5f, entry(table, 180)},
            {"half a semitone above", 0.5f + 1.0f / 240.0f, interpolated(table, 180.5)},
            {"0.55 reads T(186) exactly", 0.55f, entry(table, 186)},
            {"a quarter semitone", 0.25f + 0.25f / 120.0f, interpolated(table, 150.25)},
            {"-2 reads T(0)", -2.0f, entry(table, 0)},
            {"NaN reads T(0)", kNaN, entry(table, 0)},
            {"-infinity reads T(0)", -kInf, entry(table, 0)},
            {"3 reads T(252)", 3.0f, entry(table, 252)},
            {"1e30 reads T(252)", 1e30f, entry(table, 252)},
            {"infinity reads T(252)", kInf, entry(table, 252)},
        };
        for (const Row& row : rows) {
            for (bool streaming : {false, true}) {
                SCOPED_TRACE(std::string(row.what) + (streaming ? ", streaming" : ", static") + " at "
                             + std::to_string(host.rate) + (host.shared ? "" : " without shared memory"));
                Rig rig = carrier(row.pitch, Saw, host.rate, host.shared);
                if (streaming)
                    rig.setSignal(pin::pitch, [p = row.pitch](std::int64_t) { return p; });
                const auto saw = rig.run(24000, pin::out);
                // 24000 samples turn an increment error of 1e-9 relative into
                // at most 1.4e-5 cycles at the top entry; the 32-bit phase the
                // waveform reads is good to 2e-6 below 21.
                EXPECT_LT(sawDeviation(saw, 5.0, row.increment), 1e-5);
            }
        }
        // The rule itself: T(180) is 440 Hz up to the float rounding of the
        // semitone step (a few parts in 1e7).
        EXPECT_NEAR(entry(table, 180) * host.rate / 440.0, 1.0, 1e-6);
        EXPECT_NEAR(interpolated(table, 180.5) * host.rate / (440.0 * std::exp2(1.0 / 24.0)), 1.0, 1e-6);
    }
}

TEST(LegacyCarrierPitch, SineCompletesFourHundredFortyCyclesPerSecond)
{
    Rig rig = carrier(0.5f, Sine);
    const auto sine = rig.run(48001, pin::out);
    int rising = 0;
    for (std::size_t n = 1; n < sine.size(); ++n)
        rising += sine[n - 1] < 0.0f && sine[n] >= 0.0f ? 1 : 0;
    EXPECT_EQ(rising, 440);
    const auto [low, high] = std::minmax_element(sine.begin(), sine.end());
    EXPECT_NEAR(*low, -0.5f, 1e-3f);
    EXPECT_NEAR(*high, 0.5f, 1e-3f);
}

// The host designates the first caller for a (name, rate) pair to fill the
// table; an instance that is not designated must read what is there.
TEST(LegacyCarrierSharedTable, FilledOnceAndReadByEveryInstance)
{
    bool needsInitialise = true;
    Rig first = carrier(0.5f);
    auto* filled =
        static_cast<const double*>(microtest::bundle().sharedMemory(kTableName, 48000.0f, 2048, needsInitialise));
    ASSERT_NE(filled, nullptr);
    EXPECT_FALSE(needsInitialise);
    const auto expected = referenceTable(48000.0);
    EXPECT_EQ(std::memcmp(filled, expected.data(), sizeof expected), 0);

    // This test takes the filler's place for 32 kHz and writes the 48 kHz
    // table there: a carrier at 32 kHz then plays 48 kHz increments.
    auto* planted = static_cast<double*>(microtest::bundle().sharedMemory(kTableName, 32000.0f, 2048, needsInitialise));
    ASSERT_NE(planted, nullptr);
    ASSERT_TRUE(needsInitialise) << "no other test may use 32 kHz";
    std::memcpy(planted, expected.data(), sizeof expected);
    Rig reader = carrier(0.5f, Saw, 32000.0f);
    EXPECT_LT(sawDeviation(reader.run(8000, pin::out), 5.0, entry(expected, 180)), 1e-5);
}

// Voices may be created on several threads at once. The host hands the fill
// to the first opener and lets no other creation past until that open has
// returned, so no carrier ever plays from a table that is still being written
// (under ThreadSanitizer an unordered fill is reported even when it wins).
TEST(LegacyCarrierSharedTable, CarriersCreatedOnSeveralThreadsAtOnceAllReadAFilledTable)
{
    constexpr int kThreads = 6;
    for (float rate : {88200.0f, 96000.0f, 22050.0f}) {
        SCOPED_TRACE(rate);
        const double increment = entry(referenceTable(rate), 180);
        std::array<double, kThreads> deviation{};
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k) {
            threads.emplace_back([&, k] {
                start.arrive_and_wait();
                gmpi_host::HostOptions options;
                options.sampleRate = rate;
                auto module = microtest::bundle().createAudio(ov25::LegacyCarrierGuardPins::kModuleId, options);
                if (!module) {
                    deviation[static_cast<std::size_t>(k)] = 1.0;
                    return;
                }
                // The table is read once, at the first onSetPins: one block of
                // saw is enough to tell a filled table from an empty one.
                for (int p : {pin::pitch, pin::pulseWidth, pin::sync, pin::phaseMod})
                    std::fill(module->buffer(p), module->buffer(p) + module->blockSize(), 0.0f);
                std::fill(module->buffer(pin::pitch), module->buffer(pin::pitch) + module->blockSize(), 0.5f);
                module->setInt(pin::waveform, Saw);
                module->process();
                const float* out = module->buffer(pin::out);
                deviation[static_cast<std::size_t>(k)] =
                    sawDeviation(std::vector<float>(out, out + module->blockSize()), 5.0, increment);
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (int k = 0; k < kThreads; ++k)
            EXPECT_LT(deviation[static_cast<std::size_t>(k)], 1e-6) << "thread " << k;
    }
}

TEST(LegacyCarrierSync, ARisingEdgeRestartsThePhaseAtFiveLessHalfThePhaseModulation)
{
    const float pm = 0.4f;
    const double restart = 5.0 - 0.5 * static_cast<double>(pm);  // 4.8
    const double increment = entry(referenceTable(48000.0), 180);
    const auto sineAt = [](double phase) { return 0.5f * std::sin(6.2831855f * static_cast<float>(phase)); };

    for (int mode = 0; mode < 3; ++mode) {
        const char* names[] = {"static sync", "streaming sync", "streaming sync and modulation"};
        SCOPED_TRACE(names[mode]);
        Rig rig = carrier(0.5f, Sine);
        rig.setStatic(pin::phaseMod, pm);
        if (mode == 2)
            rig.setSignal(pin::phaseMod, [pm](std::int64_t) { return pm; });
        std::vector<float> out;
        if (mode == 0) {
            out = rig.run(100, pin::out);
            rig.setStatic(pin::sync, 1.0f);
            const auto rest = rig.run(400, pin::out);
            out.insert(out.end(), rest.begin(), rest.end());
            rig.setStatic(pin::sync, 0.0f);
            const auto fall = rig.run(100, pin::out);
            out.insert(out.end(), fall.begin(), fall.end());
        } else {
            // High from 100, low from 500; a value that stays high restarts nothing.
            rig.setSignal(pin::sync,
                          [](std::int64_t t) { return t >= 100 && t < 500 ? (t < 300 ? 1.0f : 2.0f) : 0.0f; });
            out = rig.run(600, pin::out);
        }
        ASSERT_EQ(out.size(), 600u);
        EXPECT_FLOAT_EQ(out[100], 0.5f * std::sin(6.2831855f * 4.8f));
        for (std::size_t n = 100; n < 600; ++n) {
            SCOPED_TRACE(n);
            // The phase runs on from 4.8 through the high stretch and the fall.
            ASSERT_NEAR(out[n], sineAt(restart + increment * static_cast<double>(n - 100)), 2e-6);
        }
    }
}

TEST(LegacyCarrierPhaseModulation, AStepOfPointTwoShiftsThePhaseByMinusPointOne)
{
    Rig plain = carrier(0.47f);
    const auto reference = plain.run(1000, pin::out);
    for (bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "static");
        Rig rig = carrier(0.47f);
        std::vector<float> out;
        if (streaming) {
            rig.setSignal(pin::phaseMod, [](std::int64_t t) { return t >= 200 ? 0.2f : 0.0f; });
            out = rig.run(1000, pin::out);
        } else {
            out = rig.run(200, pin::out);
            rig.setStatic(pin::phaseMod, 0.2f);
            const auto rest = rig.run(800, pin::out);
            out.insert(out.end(), rest.begin(), rest.end());
        }
        for (std::size_t n = 0; n < 1000; ++n) {
            SCOPED_TRACE(n);
            double d = static_cast<double>(out[n]) - static_cast<double>(reference[n]);
            d -= std::round(d);
            // Both saws read 32-bit phases below 21 (2e-6 each).
            ASSERT_NEAR(d, n < 200 ? 0.0 : -0.1, 5e-6);
        }
    }
}

// Non-finite modulation counts as 0: the output is the unmodulated one, sample
// for sample, and a non-finite sync reads as low.
TEST(LegacyCarrierGuards, NonFiniteModulationPlaysAsZero)
{
    Rig plain = carrier(0.52f, Triangle);
    const auto reference = plain.run(2000, pin::out);

    Rig streamed = carrier(0.52f, Triangle);
    streamed.setSignal(pin::phaseMod,
                       [](std::int64_t t) { return t == 100 ? kNaN : (t == 150 ? kInf : (t == 151 ? -kInf : 0.0f)); });
    streamed.setSignal(pin::sync, [](std::int64_t t) { return t == 300 ? kNaN : 0.0f; });
    EXPECT_EQ(streamed.run(2000, pin::out), reference);

    Rig events = carrier(0.52f, Triangle);
    events.run(640, pin::out);
    events.setStatic(pin::phaseMod, kNaN);
    events.setStatic(pin::sync, kNaN);
    auto out = events.run(640, pin::out);
    events.setStatic(pin::phaseMod, kInf);
    const auto rest = events.run(720, pin::out);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, std::vector<float>(reference.begin() + 640, reference.end()));
}

// Phase modulation may pull the phase below 0. The waveforms still read its
// fraction (the cycle continues within -0.5..0.5), and the block end lifts it
// by whole cycles, so that a deep swing leaves nothing behind once the
// modulation returns: before, a phase left near -500000 climbed back at 0.01
// cycle per sample and played a coarse saw one unit too low all that time.
TEST(LegacyCarrierPhase, ADeepModulationSwingLeavesTheCycleIntact)
{
    struct Row
    {
        const char* what;
        float swing;       // phase modulation during the first block
        std::size_t from;  // first sample compared with the unmodulated carrier
    };
    const Row rows[] = {
        // Pulls the phase 50 cycles below its start for one block, then lets go.
        {"+100 for one block", 100.0f, 0},
        // Pushes it half a million cycles up (folded at the block end), so
        // letting go drops it far below 0; the 32-bit reading of that second
        // block is coarse, the cycle after it exact again.
        {"-1e6 for one block", -1e6f, 128},
    };
    for (const Row& row : rows) {
        for (int wave : {Saw, Triangle}) {
            SCOPED_TRACE(std::string(row.what) + (wave == Saw ? ", saw" : ", triangle"));
            Rig plain = carrier(0.5f, wave);
            const auto reference = plain.run(4096, pin::out);
            Rig rig = carrier(0.5f, wave);
            rig.setSignal(pin::phaseMod, [swing = row.swing](std::int64_t t) { return t < 64 ? swing : 0.0f; });
            const auto out = rig.run(4096, pin::out);
            for (std::size_t n = 0; n < out.size(); ++n) {
                SCOPED_TRACE(n);
                ASSERT_GE(out[n], -0.5f);
                ASSERT_LE(out[n], 0.5f);
                if (n < row.from)
                    continue;
                // The swings shift the phase by whole cycles only; the phases
                // read as 32-bit floats below 56 are good to 4e-6 cycle, which
                // the triangle doubles.
                double d = static_cast<double>(out[n]) - static_cast<double>(reference[n]);
                if (wave == Saw)
                    d -= std::round(d);
                ASSERT_NEAR(d, 0.0, 1e-5);
            }
        }
    }
}

TEST(LegacyCarrierGuards, WaveformsOutsideTheTablePlayTheNearestOne)
{
    const auto render = [](int wave) {
        Rig rig = carrier(0.5f, wave);
        rig.setSignal(pin::pulseWidth, [](std::int64_t t) { return 0.3f + 0.0001f * static_cast<float>(t % 100); });
        return rig.run(1000, pin::out);
    };
    const auto sine = render(Sine);
    const auto triangle = render(Triangle);
    EXPECT_NE(sine, triangle);
    for (int wave : {-1, -7, INT_MIN})
        EXPECT_EQ(render(wave), sine) << wave;
    for (int wave : {4, 31, INT_MAX})
        EXPECT_EQ(render(wave), triangle) << wave;
}

TEST(LegacyCarrierGuards, ANonFinitePulseWidthPlaysAsZero)
{
    Rig zero = carrier(0.5f, Pulse);
    zero.setStatic(pin::pulseWidth, 0.0f);
    Rig nan = carrier(0.5f, Pulse);
    nan.setStatic(pin::pulseWidth, kNaN);
    EXPECT_EQ(nan.run(1000, pin::out), zero.run(1000, pin::out));
}

// The phase is folded at the end of each block, so a long high note reads as
// precisely as its first cycles: unfolded, 140000 cycles would leave the 32-bit
// phase a resolution of 0.008 cycle.
TEST(LegacyCarrierPhase, StaysPreciseThroughALongNote)
{
    Rig rig = carrier(1.0f);
    const auto saw = rig.run(480000, pin::out);
    const double increment = entry(referenceTable(48000.0), 240);
    EXPECT_LT(sawDeviation(saw, 5.0, increment, 0), 1e-5);
}

TEST(LegacyCarrierWaveforms, PulseWidthHalfIsASquareWithEqualHalves)
{
    Rig rig = carrier(0.5f + 0.3f, Pulse);  // 3520 Hz: cycles of 13.6 samples
    const auto pulse = rig.run(48000, pin::out);
    int high = 0, low = 0;
    for (float v : pulse) {
        ASSERT_TRUE(v == 0.5f || v == -0.5f) << v;
        (v > 0.0f ? high : low) += 1;
    }
    // Over 3520 cycles the halves differ by less than one cycle's samples.
    EXPECT_LT(std::abs(high - low), 14);
}

TEST(LegacyCarrierMute, MutedIsSilentNotStreamingAndAsleep)
{
    Rig rig = carrier(0.5f, Sine);
    rig.run(256, pin::out);
    EXPECT_TRUE(rig.module->outputStreaming(pin::out));
    rig.module->setFloat(pin::mute, 0.6f);
    const auto out = rig.run(256, pin::out);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    EXPECT_FALSE(rig.module->outputStreaming(pin::out));
    EXPECT_TRUE(rig.module->asleep());

    rig.module->setFloat(pin::mute, 0.5f);
    const auto again = rig.run(256, pin::out);
    EXPECT_TRUE(rig.module->outputStreaming(pin::out));
    EXPECT_FALSE(rig.module->asleep());
    EXPECT_NE(*std::max_element(again.begin(), again.end()), 0.0f);
}

}  // namespace
