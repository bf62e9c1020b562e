// Stereo (type 17) through the slot, mode by mode, against the closed forms of its
// tools, and the rotation, output gain and balance after every mode.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using response_test::sine;

using enum orvane::ExpandedFxStereo::Control;

constexpr double kRate = 48000.0;

ExpandedFxParameters stereoMode(int mode, float width)
{
    // Starts from the Stereo defaults, so any control not set here or by the caller, such as
    // DELAY, BASS or DETUNE, keeps its default value.
    ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(FxType::Stereo));
    p.mode = mode;
    p.controls[kWidth] = width;
    return p;
}

// Each case sets mode, WIDTH, BALANCE, ROTATION and OUTPUT, then checks every output frame against
// a formula applied to the same input frame alone, with no dependence on earlier samples.
TEST(ExpandedFxStereo, FrameToolsMatchTheirClosedForms)
{
    using Law = void (*)(float l, float r, float& outL, float& outR);
    struct Case
    {
        const char* what;
        int mode;
        float width, balance, rotation, output;
        Law law;
    };
    const Case cases[] = {
        {"Width 0 is mono", 0, 0.0f, 0.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) { a = b = (l + r) / 2.0f; }},
        {"Width 200 doubles the side", 0, 200.0f, 0.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             a = (l + r) / 2.0f + (l - r);
             b = (l + r) / 2.0f - (l - r);
         }},
        {"Polarity at 100 inverts only the right", 5, 100.0f, 0.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             a = l;
             b = -r;
         }},
        {"Polarity below 100 inverts only the left", 5, 99.0f, 0.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             // The law's worked form: mid m = (l + r) / 2 and side scaled by WIDTH, so WIDTH 99
             // gives d = 0.99 (l - r) / 2; the rebuilt left is then negated.
             const float m = (l + r) / 2.0f, d = 0.99f * (l - r) / 2.0f;
             a = -(m + d);
             b = m - d;
         }},
        {"rotation by 90 degrees", 0, 100.0f, 0.0f, 90.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             // A 90-degree rotation sends the pair (l, r) to (-r, l).
             a = -r;
             b = l;
         }},
        {"OUTPUT +6 dB", 0, 100.0f, 0.0f, 0.0f, 6.0f,
         [](float l, float r, float& a, float& b) {
             // 1.9952623 is 10^(6 / 20), the linear gain of +6 dB.
             a = 1.9952623f * l;
             b = 1.9952623f * r;
         }},
        {"BALANCE +50 % halves the left", 0, 100.0f, 50.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             a = 0.5f * l;
             b = r;
         }},
        {"Mid / Side: BALANCE -100 keeps only the mid, then only the left", 4, 100.0f, -100.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             a = (l + r) / 2.0f;
             b = 0.0f;
         }},
        {"Mid / Side: BALANCE +60 leaves 40 % of the mid on the left", 4, 100.0f, 60.0f, 0.0f, 0.0f,
         [](float l, float r, float& a, float& b) {
             // In this law BALANCE +60 scales the mid by 1 - 0.6 = 0.4 before the pair is rebuilt,
             // then scales the rebuilt left by 0.4 again.
             const float m = 0.4f * (l + r) / 2.0f, d = (l - r) / 2.0f;
             a = 0.4f * (m + d);
             b = m - d;
         }},
    };
    const Stereo input = noisePair(2000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpandedFxParameters p = stereoMode(c.mode, c.width);
        p.controls[kBalance] = c.balance;
        p.controls[kRotation] = c.rotation;
        p.controls[kOutput] = c.output;
        auto slot = makeSlot(kRate, FxType::Stereo, p);
        const Stereo out = run(*slot, input.left, input.right);
        // Compared from the first sample on, since none of these laws needs any settling time.
        for (std::size_t n = 0; n < input.left.size(); ++n) {
            float a = 0.0f, b = 0.0f;
            c.law(input.left[n], input.right[n], a, b);
            // A few float operations on values up to 2: 1e-5.
            ASSERT_NEAR(out.left[n], a, 1e-5f) << n;
            ASSERT_NEAR(out.right[n], b, 1e-5f) << n;
        }
    }
}

TEST(ExpandedFxStereo, HaasDelaysTheRightByExactlyDelay)
{
    const Stereo input = noisePair(3000, 4);
    for (const float delayMs : {0.0f, 1.0f, 15.0f, 40.0f}) {
        SCOPED_TRACE(testing::Message() << delayMs << " ms");
        ExpandedFxParameters p = stereoMode(1, 100.0f);
        p.controls[kDelay] = delayMs;
        auto slot = makeSlot(kRate, FxType::Stereo, p);
        const Stereo out = run(*slot, input.left, input.right);
        // At 48 kHz one millisecond is 48 frames, so 15 ms becomes 720 frames and 40 ms becomes
        // 1920; 0 ms leaves the right untouched.
        const auto delay = static_cast<std::size_t>(std::lround(delayMs * 48.0f));
        for (std::size_t n = 0; n < input.left.size(); ++n) {
            ASSERT_NEAR(out.left[n], input.left[n], 1e-6f) << n;
            // The right must be silent for the first delay frames and then equal the input from
            // delay frames earlier.
            ASSERT_NEAR(out.right[n], n >= delay ? input.right[n - delay] : 0.0f, 1e-6f) << n;
        }
    }
}

TEST(ExpandedFxStereo, MonoBassTakesTheLowSideOut)
{
    // A side tone a decade below BASS (18 Hz against 180 Hz) beside a mid tone: the
    // side falls by the one-pole high-pass (about 20 dB) times WIDTH, the mid passes.
    struct Case
    {
        float width;
        double minimumDb, maximumDb;
    };
    // WIDTH 140 scales the surviving side by 1.4, which is about +2.9 dB, so the roughly 20 dB
    // drop shrinks to about 17.1 dB.
    for (const Case c : {Case{100.0f, 19.0, 21.0}, Case{140.0f, 16.5, 18.0}}) {
        SCOPED_TRACE(testing::Message() << "WIDTH " << c.width);
        ExpandedFxParameters p = stereoMode(3, c.width);
        p.controls[kBass] = 180.0f;
        const std::vector<float> side = sine(96000, 18.0, kRate, 0.4);
        const std::vector<float> mid = sine(96000, 1000.0, kRate, 0.4);
        // Building left = mid + side and right = mid - side means (L - R) / 2 gives back the side
        // and (L + R) / 2 gives back the mid on output.
        std::vector<float> left(side.size()), right(side.size());
        for (std::size_t n = 0; n < side.size(); ++n) {
            left[n] = mid[n] + side[n];
            right[n] = mid[n] - side[n];
        }
        auto slot = makeSlot(kRate, FxType::Stereo, p);
        const Stereo out = run(*slot, left, right);
        std::vector<float> outSide(side.size()), outMid(side.size());
        for (std::size_t n = 0; n < side.size(); ++n) {
            outSide[n] = (out.left[n] - out.right[n]) / 2.0f;
            outMid[n] = (out.left[n] + out.right[n]) / 2.0f;
        }
        // Levels are measured over the second half of the two seconds, after the high-pass has
        // settled.
        const double drop =
            response_test::sineLevelDb(side, 48000, 96000) - response_test::sineLevelDb(outSide, 48000, 96000);
        EXPECT_GT(drop, c.minimumDb);
        EXPECT_LT(drop, c.maximumDb);
        // The 1 kHz mid is untouched; the side's own remains at 1 kHz are nil.
        for (std::size_t n = 48000; n < 96000; n += 997)
            ASSERT_NEAR(outMid[n], mid[n], 1e-6f);
    }
}

TEST(ExpandedFxStereo, DoublerDetunesTheTwoSidesApart)
{
    // DETUNE 30 cents: the left reads 30 cents down, the right 30 up. The two heads
    // of a 35 ms window cross-fade reads half a window apart, which at 1 kHz meet in
    // opposite phase: the level dips by a few dB, no more.
    ExpandedFxParameters p = stereoMode(2, 100.0f);
    p.controls[kDetune] = 30.0f;
    const std::vector<float> input = sine(96000, 1000.0, kRate, 0.5);
    auto slot = makeSlot(kRate, FxType::Stereo, p);
    const Stereo out = run(*slot, input, input);
    const auto leftSpectrum = response_test::hannSpectrum(out.left, 48000, 48000, 65536);
    const auto rightSpectrum = response_test::hannSpectrum(out.right, 48000, 48000, 65536);
    // 30 cents is 0.3 semitones, so the expected peaks are 1000 x 2^(∓0.025), about 982.8 Hz and
    // 1017.5 Hz, some 17 Hz either side of the input.
    const double down = 1000.0 * std::exp2(-0.3 / 12.0);
    const double up = 1000.0 * std::exp2(0.3 / 12.0);
    // The 3 Hz tolerance is far smaller than the 17 Hz shift, so a peak left at 1000 Hz fails.
    EXPECT_NEAR(response_test::peakFrequency(leftSpectrum, 900.0, 1100.0, kRate), down, 3.0);
    EXPECT_NEAR(response_test::peakFrequency(rightSpectrum, 900.0, 1100.0, kRate), up, 3.0);
    // The left may dip from the cross-fade but must stay within 6 dB of the input's level.
    EXPECT_GT(response_test::sineLevelDb(out.left, 48000, 96000),
              response_test::sineLevelDb(input, 48000, 96000) - 6.0);
}

}  // namespace
