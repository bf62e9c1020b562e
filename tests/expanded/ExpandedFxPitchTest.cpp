// Pitch (type 16) through the slot: the shifter's accuracy, the harmony modes, the
// exact pass-throughs, and the reverse pitch cloud of "Crystal Echo".

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "modules/fx/expanded/ReversePitchCloud.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using response_test::bandPeak;
using response_test::hannSpectrum;
using response_test::peakFrequency;
using response_test::sine;

enum PitchControl
{
    kShift = 0,
    kVoices,
    kDetune,
    kWindow,
    kRoot,
    kScale,
    kFeedback
};
enum PitchDetail
{
    kShiftB = 0,
    kDelayA,
    kDelayB,
    kFeedbackB,
    kBalance,
    kCrossFeed,
    kSmear,
    kReverb,
    kReverbDecay,
    kReverseA,
    kReverseB,
    kWidth,
    kTone = 14,
    kMicroDelayA = 17,
    kLowCut = 19,
};

constexpr double kRate = 48000.0;

ExpandedFxParameters pitchMode(int mode)
{
    ExpandedFxParameters p = defaultsOf(FxType::Pitch);
    p.mode = mode;
    return p;
}

TEST(ExpandedFxPitch, ShiftedSinePeaksAtTheShiftedFrequency)
{
    // 100 ms holds 44 cycles of 440 Hz, 11 per quarter window, so the grain joins keep
    // their phase and the output is one line, not a comb |1 - ratio| / W apart.
    const std::vector<float> input = sine(72000, 440.0, kRate, 0.5);
    for (const bool cubic : {false, true}) {
        for (const float semitones : {-12.0f, -5.0f, 7.0f, 12.0f, 24.0f}) {
            SCOPED_TRACE(testing::Message() << semitones << " st, " << (cubic ? "four" : "two") << " heads");
            ExpandedFxParameters p = pitchMode(0);
            p.controls[kShift] = semitones;
            p.controls[kVoices] = 1.0f;
            p.controls[kWindow] = 100.0f;
            p.cubicReads = cubic;
            auto slot = makeSlot(kRate, FxType::Pitch, p);
            const Stereo out = run(*slot, input, input);
            const std::vector<double> spectrum = hannSpectrum(out.left, 24000, 48000, 65536);
            const double expected = 440.0 * std::exp2(semitones / 12.0);
            EXPECT_NEAR(peakFrequency(spectrum, 50.0, 8000.0, kRate), expected, 0.005 * expected);
            EXPECT_EQ(out.left, out.right);  // the same input on both rows
        }
    }
}

TEST(ExpandedFxPitch, PassThroughSettingsAreBitIdentical)
{
    const Stereo noise = noisePair(4000, 5);
    const std::vector<float>& left = noise.left;
    const std::vector<float>& right = noise.right;
    ExpandedFxParameters shift = pitchMode(0);
    shift.controls[kShift] = 0.0f;
    shift.controls[kVoices] = 1.0f;
    ExpandedFxParameters detune = pitchMode(4);
    detune.controls[kDetune] = 0.0f;  // every detail value at its default
    for (const ExpandedFxParameters& p : {shift, detune}) {
        auto slot = makeSlot(kRate, FxType::Pitch, p);
        const Stereo out = run(*slot, left, right);
        EXPECT_EQ(out.left, left) << "mode " << p.mode;
        EXPECT_EQ(out.right, right) << "mode " << p.mode;
    }
    // A little detune, or the tone moved, and the frame no longer passes.
    for (const bool toneMoved : {false, true}) {
        ExpandedFxParameters p = detune;
        (toneMoved ? p.detail[kTone] : p.controls[kDetune]) = toneMoved ? 8000.0f : 3.0f;
        auto slot = makeSlot(kRate, FxType::Pitch, p);
        EXPECT_NE(run(*slot, left, right).left, left);
    }
}

TEST(ExpandedFxPitch, OctaverPansItsFourVoicesFromLeftToRight)
{
    ExpandedFxParameters p = pitchMode(3);
    p.controls[kVoices] = 4.0f;
    p.controls[kWindow] = 100.0f;
    const std::vector<float> input = sine(72000, 440.0, kRate, 0.5);
    auto slot = makeSlot(kRate, FxType::Pitch, p);
    const Stereo out = run(*slot, input, input);
    const std::vector<double> left = hannSpectrum(out.left, 24000, 48000, 65536);
    const std::vector<double> right = hannSpectrum(out.right, 24000, 48000, 65536);
    // Pans -1, -1/3, 1/3, 1: left gains 1.5, 7/6, 5/6, 0.5 against the right's mirror.
    struct Voice
    {
        double hz;
        double leftOverRight;
    };
    const Voice voices[] = {{220.0, 3.0}, {110.0, 7.0 / 5.0}, {880.0, 5.0 / 7.0}, {1760.0, 1.0 / 3.0}};
    double weakest = 1e9;
    for (const Voice& v : voices) {
        SCOPED_TRACE(testing::Message() << v.hz << " Hz");
        const double l = bandPeak(left, 0.97 * v.hz, 1.03 * v.hz, kRate);
        const double r = bandPeak(right, 0.97 * v.hz, 1.03 * v.hz, kRate);
        EXPECT_NEAR(l / r, v.leftOverRight, 0.01 * v.leftOverRight);
        weakest = std::min(weakest, l + r);
    }
    // Every voice is a real line, the input's own frequency is gone.
    EXPECT_LT(bandPeak(left, 430.0, 450.0, kRate) + bandPeak(right, 430.0, 450.0, kRate), 0.05 * weakest);
}

TEST(ExpandedFxPitch, DiatonicHarmonyFollowsTheTrackedNoteInTheScale)
{
    // 220 Hz is A3; in A major (ROOT 9, SCALE 0) two steps up is C#4 (277.2 Hz), four
    // steps (the second voice) E4 (329.6 Hz).
    ExpandedFxParameters p = pitchMode(2);
    p.controls[kRoot] = 9.0f;
    p.controls[kScale] = 0.0f;
    p.controls[kShift] = 2.0f;
    p.controls[kVoices] = 2.0f;
    p.controls[kWindow] = 20000.0f / 220.0f;  // 20 cycles of the input: whole cycles per quarter
    const std::vector<float> input = sine(72000, 220.0, kRate, 0.5);
    auto slot = makeSlot(kRate, FxType::Pitch, p);
    const Stereo out = run(*slot, input, input);
    const std::vector<double> left = hannSpectrum(out.left, 24000, 48000, 65536);
    const std::vector<double> right = hannSpectrum(out.right, 24000, 48000, 65536);
    EXPECT_NEAR(peakFrequency(left, 240.0, 300.0, kRate), 277.18, 0.01 * 277.18);
    EXPECT_NEAR(peakFrequency(right, 300.0, 360.0, kRate), 329.63, 0.01 * 329.63);
    // The first voice sits left of the second.
    EXPECT_GT(bandPeak(left, 270.0, 285.0, kRate), 2.0 * bandPeak(right, 270.0, 285.0, kRate));
}

TEST(ExpandedFxPitch, ResetStaggersTheDetuneVoices)
{
    // Both voices of "Micro Detune" shift by the same +10 cents (offsets only) and
    // read identical rows: only their staggered window phases (0.07 for A, 0.37 for
    // B after reset) can tell the two channels apart.
    ExpandedFxParameters p = pitchMode(4);
    p.controls[kDetune] = 0.0f;
    p.detail[12] = 10.0f;  // DETUNE A OFFSET
    p.detail[13] = 10.0f;  // DETUNE B OFFSET
    const std::vector<float> input = sine(4800, 440.0, kRate, 0.5);
    auto slot = makeSlot(kRate, FxType::Pitch, p);
    const Stereo out = run(*slot, input, input);
    double difference = 0.0;
    for (std::size_t n = 2000; n < out.left.size(); ++n)
        difference = std::max(difference, static_cast<double>(std::fabs(out.left[n] - out.right[n])));
    EXPECT_GT(difference, 1e-2);

    // In "Pitch Shift" the voices start together: voice 0 on both rows is one signal.
    ExpandedFxParameters shift = pitchMode(0);
    shift.controls[kShift] = 0.1f;
    shift.controls[kVoices] = 1.0f;
    auto plain = makeSlot(kRate, FxType::Pitch, shift);
    const Stereo same = run(*plain, input, input);
    EXPECT_EQ(same.left, same.right);
}

TEST(ExpandedFxPitch, CrystalEchoStaysBoundedAtItsLargestShifts)
{
    // The extra voices shift by 3 and 4 x SHIFT: up to 96 semitones either way.
    for (const float shift : {24.0f, -24.0f}) {
        for (const bool cubic : {false, true}) {
            ExpandedFxParameters p = pitchMode(6);
            p.controls[kShift] = shift;
            p.controls[kVoices] = 4.0f;
            p.controls[kFeedback] = 85.0f;
            p.detail[kFeedbackB] = 85.0f;
            p.detail[kCrossFeed] = 60.0f;
            p.cubicReads = cubic;
            auto slot = makeSlot(kRate, FxType::Pitch, p);
            std::mt19937 rng(3);
            std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
            double peak = 0.0;
            for (int n = 0; n < 96000; ++n) {
                float l = n < 48000 ? dist(rng) : 0.0f;
                float r = l;
                slot->processSample(l, r);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
                peak = std::max(peak, static_cast<double>(std::max(std::fabs(l), std::fabs(r))));
            }
            EXPECT_LT(peak, 8.0) << "shift " << shift;
        }
    }
}

// ---- reverse pitch cloud ---------------------------------------------------------------

struct CloudSettings
{
    std::array<float, 16> controls{};
    std::array<float, 24> detail{};
};

CloudSettings cloudDefaults()
{
    const ExpandedFxParameters p = pitchMode(6);
    CloudSettings s;
    std::copy_n(p.controls.begin(), 16, s.controls.begin());
    std::copy_n(p.detail.begin(), 24, s.detail.begin());
    return s;
}

TEST(ReversePitchCloud, OneVoiceLeavesTheRightChannelSilent)
{
    CloudSettings s = cloudDefaults();
    s.controls[kVoices] = 1.0f;
    orvane::ReversePitchCloud cloud;
    cloud.prepare(kRate);
    const std::vector<float> input = sine(48000, 300.0, kRate, 0.5);
    double leftEnergy = 0.0;
    for (float x : input) {
        float l = x, r = x;
        cloud.process(l, r, s.controls, s.detail, false);
        ASSERT_EQ(r, 0.0f);
        leftEnergy += static_cast<double>(l) * l;
    }
    EXPECT_GT(leftEnergy, 100.0);
}

TEST(ReversePitchCloud, ADecayingBurstComesBackReversedAfterTheDelay)
{
    // Voice A at its own pitch (SHIFT 0), no feedback, no smear: each grain plays the
    // recording backwards, so a burst that decays comes back rising, then stops.
    for (const bool cubic : {false, true}) {
        SCOPED_TRACE(cubic ? "four grains" : "two grains");
        CloudSettings s = cloudDefaults();
        s.controls[kShift] = 0.0f;
        s.controls[kVoices] = 1.0f;
        s.controls[kFeedback] = 0.0f;
        s.detail[kSmear] = 0.0f;
        s.detail[kDelayA] = 100.0f;
        s.detail[kReverseA] = 300.0f;
        orvane::ReversePitchCloud cloud;
        cloud.prepare(kRate);

        // 30 ms of 1 kHz falling by 60 dB.
        const std::size_t burst = 1440;
        std::vector<float> out(48000);
        for (std::size_t n = 0; n < out.size(); ++n) {
            float l = n < burst
                          ? static_cast<float>(std::exp(-6.9 * n / burst) * std::sin(2.0 * std::numbers::pi * n / 48.0))
                          : 0.0f;
            float r = l;
            cloud.process(l, r, s.controls, s.detail, cubic);
            out[n] = l;
        }
        // Nothing before DELAY A.
        for (std::size_t n = 0; n < 4800; ++n)
            ASSERT_EQ(out[n], 0.0f) << n;
        // The first return: a stretch no longer than the burst whose level rises from
        // its start to its end, then exact silence (the grain has read past the burst's
        // onset into the silence before it).
        std::size_t start = 4800;
        while (start < out.size() && out[start] == 0.0f)
            ++start;
        std::size_t end = start;
        for (std::size_t n = start; n < out.size() && n < end + 4800; ++n)
            if (out[n] != 0.0f)
                end = n;
        ASSERT_LT(end, out.size() - 1);
        EXPECT_LE(end - start, burst + 48);
        EXPECT_GE(end - start, burst / 2);
        const double early = response_test::sineLevelDb(out, start, start + 48);
        const double late = response_test::sineLevelDb(out, end - 48, end);
        EXPECT_GT(late - early, 40.0);
    }
}

}  // namespace
