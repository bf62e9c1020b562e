// The legacy ladder as a host runs it: impulse responses against a slow
// double-precision reference of the ladder's equations at the cutoff and
// feedback the module should derive, the resonance limit near the top, the
// reset of a runaway output, non-finite inputs, voices and the mute.

#include "tests/micro/MicroRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {
using microtest::Rig;

namespace pin {
constexpr int signal = 0, cutoff = 1, resonance = 2, out = 6, moduleOn = 7, voiceId = 8, muteLevel = 9, muteSwitch = 10;
}  // namespace pin

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Four poles y = x + 0.3 x1 - g y1, each scaled by K = (g + 1) / 1.3, with
// g = 1.16 c / 10 - 1, and the input less k times the previous output.
std::vector<double> referenceResponse(const std::vector<double>& input, double c, double k)
{
    const double g = c / 10.0 * 1.16 - 1.0;
    const double gain = (g + 1.0) / 1.3;
    std::array<double, 4> x1{}, y1{};
    double previous = 0.0;
    std::vector<double> out;
    for (double x : input) {
        double v = x - k * previous;
        for (std::size_t s = 0; s < 4; ++s) {
            const double y = v + 0.3 * x1[s] - g * y1[s];
            x1[s] = v;
            y1[s] = y;
            v = gain * y;
        }
        previous = v;
        out.push_back(v);
    }
    return out;
}

Rig ladder(float cutoff, float resonance, float rate = 48000.0f)
{
    Rig rig(ov25::LegacyLadderGuardPins::kModuleId, rate);
    rig.setStatic(pin::cutoff, cutoff);
    rig.setStatic(pin::resonance, resonance);
    rig.setStatic(pin::signal, 0.0f);
    rig.module->setFloat(pin::moduleOn, 1.0f);
    return rig;
}

std::vector<double> impulse(std::size_t n, std::size_t at = 0)
{
    std::vector<double> x(n, 0.0);
    x[at] = 1.0;
    return x;
}

TEST(LegacyLadderCoefficients, ImpulseResponsesMatchTheReferenceAtTheDerivedSettings)
{
    struct Row
    {
        const char* what;
        float cutoff;
        float resonance;
        float rate;
        double c;  // normalised cutoff the module should use
        double k;  // feedback
    };
    // c = 50 x 440 x 2^(10 p - 5) / fs; k = min(4 r, 3.4) with r limited near
    // the top to ((1 - e) / (0.7 (e + 1) / 1.3))^4 x 2.45, e = 1.16 c / 10 - 1
    // (8.0137 at c = 10, so k = 3.2055).
    const double c440 = 50.0 * 440.0 / 48000.0;  // 0.4583
    const Row rows[] = {
        {"440 Hz, no resonance", 0.5f, 0.0f, 48000.0f, c440, 0.0},
        {"440 Hz, resonance 0.5", 0.5f, 0.5f, 48000.0f, c440, 2.0},
        {"440 Hz, resonance 1 capped at 3.4", 0.5f, 1.0f, 48000.0f, c440, 3.4},
        {"NaN cutoff plays 440 Hz", kNaN, 0.5f, 48000.0f, c440, 2.0},
        {"NaN resonance plays as 0", 0.5f, kNaN, 48000.0f, c440, 0.0},
        {"3 clamps to c = 10, resonance limited", 3.0f, 1.0f, 48000.0f, 10.0, 3.2054759},
        {"1e30 clamps like 3", 1e30f, 1.0f, 48000.0f, 10.0, 3.2054759},
        {"0.9 at 44.1 kHz", 0.9f, 0.3f, 44100.0f, 50.0 * 440.0 * 16.0 / 44100.0, 1.2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig = ladder(row.cutoff, row.resonance, row.rate);
        rig.setSignal(pin::signal, [](std::int64_t t) { return t == 0 ? 1.0f : 0.0f; });
        const auto out = rig.run(400, pin::out);
        const auto expected = referenceResponse(impulse(400), row.c, row.k);
        double peak = 0.0;
        for (double v : expected)
            peak = std::max(peak, std::fabs(v));
        for (std::size_t n = 0; n < out.size(); ++n) {
            SCOPED_TRACE(n);
            // Single against double precision over 400 recursive steps: well
            // inside 1e-4 of the peak; a feedback 1% off moves the response by
            // more than 1e-2 of it.
            ASSERT_NEAR(out[n], expected[n], 1e-4 * peak);
        }
    }
}

TEST(LegacyLadderCoefficients, PoleAt440HzIsMinusPoint94683)
{
    // The first output of an impulse is K^4, so g = 1.3 K - 1 comes straight
    // from it: at 440 Hz and 48 kHz c = 0.4583 and g = -0.94683.
    Rig rig = ladder(0.5f, 0.0f);
    rig.setSignal(pin::signal, [](std::int64_t t) { return t == 0 ? 1.0f : 0.0f; });
    const auto out = rig.run(1, pin::out);
    const double g = 1.3 * std::pow(static_cast<double>(out[0]), 0.25) - 1.0;
    // K is a float near 0.041 (relative rounding 6e-8, g good to 1e-8) and the
    // product of four such stages adds a few more roundings.
    EXPECT_NEAR(g, -0.94683, 1e-5);
}

TEST(LegacyLadderRunaway, AnOutputBeyondOneE8ResetsTheLadder)
{
    // 1e30 drives the first output to about 3e24: replaced by 0 and the ladder
    // starts over, so the impulse at sample 5 rings exactly as in a fresh one.
    Rig rig = ladder(0.6f, 0.7f);
    rig.setSignal(pin::signal, [](std::int64_t t) { return t == 0 ? 1e30f : (t == 5 ? 1.0f : 0.0f); });
    const auto out = rig.run(300, pin::out);
    Rig fresh = ladder(0.6f, 0.7f);
    fresh.setSignal(pin::signal, [](std::int64_t t) { return t == 5 ? 1.0f : 0.0f; });
    const auto expected = fresh.run(300, pin::out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out, expected);

    // An overflow to infinity inside the ladder resets it the same way.
    Rig overflow = ladder(3.0f, 0.0f);
    overflow.setSignal(pin::signal, [](std::int64_t t) { return t < 3 ? 3e38f : (t == 5 ? 1.0f : 0.0f); });
    const auto after = overflow.run(300, pin::out);
    Rig clean = ladder(3.0f, 0.0f);
    clean.setSignal(pin::signal, [](std::int64_t t) { return t == 5 ? 1.0f : 0.0f; });
    const auto cleanOut = clean.run(300, pin::out);
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(after[n], 0.0f) << n;
    EXPECT_EQ(std::vector<float>(after.begin() + 5, after.end()),
              std::vector<float>(cleanOut.begin() + 5, cleanOut.end()));
}

TEST(LegacyLadderInputs, NonFiniteSamplesPlayAsZero)
{
    Rig plain = ladder(0.55f, 0.8f);
    plain.setSignal(pin::signal, [](std::int64_t t) { return t == 10 ? 1.0f : 0.0f; });
    const auto expected = plain.run(500, pin::out);
    Rig rig = ladder(0.55f, 0.8f);
    rig.setSignal(pin::signal, [](std::int64_t t) {
        if (t == 10)
            return 1.0f;
        if (t == 40)
            return kNaN;
        if (t == 41)
            return std::numeric_limits<float>::infinity();
        return 0.0f;
    });
    EXPECT_EQ(rig.run(500, pin::out), expected);
}

TEST(LegacyLadderVoice, AVoiceIdChangeStartsTheNewNoteFromSilence)
{
    Rig rig = ladder(0.6f, 0.9f);
    rig.setSignal(pin::signal, [](std::int64_t t) { return t < 200 ? std::sin(0.2f * static_cast<float>(t)) : 0.0f; });
    const auto ringing = rig.run(256, pin::out);
    EXPECT_NE(ringing.back(), 0.0f) << "the tail rings on without a new voice";
    rig.module->setInt(pin::voiceId, 3);
    for (float v : rig.run(256, pin::out))
        ASSERT_EQ(v, 0.0f);
}

TEST(LegacyLadderMute, TheSwitchWithALevelAboveHalfMutes)
{
    struct Row
    {
        bool muteSwitch;
        float level;
        bool muted;
    };
    const Row rows[] = {{true, 0.6f, true}, {false, 0.6f, false}, {true, 0.5f, false}, {true, kNaN, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.muteSwitch) + " " + std::to_string(row.level));
        Rig rig = ladder(0.6f, 0.2f);
        rig.setSignal(pin::signal, [](std::int64_t t) { return std::sin(0.05f * static_cast<float>(t)); });
        rig.module->setBool(pin::muteSwitch, row.muteSwitch);
        rig.module->setFloat(pin::muteLevel, row.level);
        const auto out = rig.run(256, pin::out);
        const bool silent = std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
        EXPECT_EQ(silent, row.muted);
        EXPECT_EQ(rig.module->asleep(), row.muted);
        EXPECT_EQ(rig.module->outputStreaming(pin::out), !row.muted);
    }

    Rig off = ladder(0.6f, 0.2f);
    off.module->setFloat(pin::moduleOn, 0.0f);
    off.setSignal(pin::signal, [](std::int64_t) { return 0.5f; });
    for (float v : off.run(256, pin::out))
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(off.module->asleep());
    EXPECT_FALSE(off.module->outputStreaming(pin::out));
}

}  // namespace
