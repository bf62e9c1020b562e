// The mod-wheel performance core on its own: limits, the first settings taken
// at once, the rest state, response curves and the tremolo it leaves unused in
// the Motion module.

#include "modules/voice/PerformanceCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {
using vesk::performance::Core;
using vesk::performance::Settings;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PerformanceCore, SettingsAreLimitedAndTheFirstOnesTakenAtOnce)
{
    Core core;
    Settings s;
    s.vibrato = 80;
    s.brightness = -300;
    s.wah = kNaN;
    s.amp = 1e9;
    s.saturation = -1;
    s.motion = std::numeric_limits<double>::infinity();
    s.fmColour = 40;
    s.lfoRate = kNaN;
    s.response = 9;
    s.triangle = 5;
    core.settings(s);
    EXPECT_TRUE(core.initialised);
    const Settings& t = core.targetSettings;
    EXPECT_EQ(t.vibrato, 50);
    EXPECT_EQ(t.brightness, -100);
    EXPECT_EQ(t.wah, 0);
    EXPECT_EQ(t.amp, 100);
    EXPECT_EQ(t.saturation, 0);
    EXPECT_EQ(t.motion, 0);
    EXPECT_EQ(t.fmColour, 40);
    EXPECT_EQ(t.lfoRate, 5.1);
    EXPECT_EQ(t.response, 2);
    EXPECT_EQ(t.triangle, 1);
    EXPECT_EQ(core.smoothedSettings.fmColour, 40);

    // Later settings glide by the smoothing coefficient.
    s.fmColour = 0;
    core.settings(s);
    core.wheelTarget = 1.0;
    core.tick();
    EXPECT_DOUBLE_EQ(core.smoothedSettings.fmColour, 40 * (1 - core.smoothing));
}

TEST(PerformanceCore, RestsExactlyOnceTheWheelIsDown)
{
    Core core;
    Settings s;
    s.vibrato = 50;
    s.amp = 100;
    s.saturation = 100;
    core.settings(s);
    // The wheel up for a while, then down: the smoothed wheel falls by the
    // factor 0.998 a sample and rests once it is below 1e-10, from 0.2 after
    // ln(2e9) / 0.002, about 10700 samples.
    core.wheelTarget = 1.0;
    for (int i = 0; i < 100; ++i)
        core.tick();
    core.wheelTarget = 0.0;
    const auto atRest = [](const vesk::performance::TickResult& r) {
        return r.pitch == 0.0 && r.brightness == 0.0 && r.gain == 1.0 && r.saturation == 0.0 && r.motion == 0.0
               && r.fm == 0.0;
    };
    auto r = core.tick();
    double lastSaturation = r.saturation;
    int ticks = 1;
    for (; ticks < 20000 && !atRest(r); ++ticks) {
        lastSaturation = r.saturation;
        r = core.tick();
    }
    ASSERT_TRUE(atRest(r)) << "after " << ticks << " samples";
    // Not before the wheel is down to almost nothing: the last saturation was
    // 100 % of a wheel just above 1e-10.
    EXPECT_GT(lastSaturation, 0.0);
    EXPECT_LT(lastSaturation, 1e-9);
    EXPECT_GT(ticks, 10000);
    // And it stays there: the wheel itself was set to 0.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(atRest(core.tick())) << i;
}

TEST(PerformanceCore, TremoloAndResponse)
{
    Core core;
    Settings s;
    s.amp = 100;
    s.triangle = 1;
    s.lfoRate = 10;
    s.response = 1;
    core.settings(s);
    // The wheel settles on 0.5 over five whole LFO cycles (e^-48 of the way
    // left), which bring the phase back to 0.
    core.wheelTarget = 0.5;
    for (int i = 0; i < 5 * 4800; ++i)
        core.tick();
    // Triangle LFO from phase 0: L = -1 + 4 phase; gain = 1 - 0.005 x 100 x g (1 - L)
    // with g = 0.25. The phase has summed 24000 steps, each rounded by at
    // most 1.1e-16.
    const auto r = core.tick();
    const double phase = 10.0 / 48000.0;
    EXPECT_NEAR(r.gain, 1.0 - 0.5 * 0.25 * (2.0 - 4.0 * phase), 1e-11);
}

// The wheel's cutoff offset is g (0.002 wah L + 0.003 brightness): a positive
// brightness opens the filter and a negative one closes it, by 0.3 at full
// brightness and full wheel; the wah swings the offset with the LFO, in step
// with it for a positive wah and against it for a negative one. Driven as the
// Motion module drives the core: settings, the wheel's target, one tick per
// sample.
TEST(PerformanceCore, BrightnessAndWahMoveTheCutoffWithTheirSign)
{
    struct Row
    {
        double brightness, wah;
        std::int32_t response, triangle;
        double wheel;
        double settled;  // the offset once the wheel has arrived, without the wah
    };
    const Row rows[] = {
        {100, 0, 0, 0, 1.0, 0.3},     {-100, 0, 0, 0, 1.0, -0.3},
        {-40, 0, 0, 0, 1.0, -0.12},   {100, 0, 1, 0, 0.5, 0.075},  // square response: g = 0.25
        {-100, 0, 2, 0, 0.25, -0.15},                              // square root: g = 0.5
        {0, 60, 0, 0, 1.0, 0.0},                                   // sine wah, +-0.12
        {0, -60, 0, 1, 1.0, 0.0},                                  // triangle wah, inverted
        {30, -50, 0, 0, 1.0, 0.09},                                // both: 0.09 +- 0.1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "brightness " << row.brightness << ", wah " << row.wah << ", response "
                                        << row.response << ", triangle " << row.triangle);
        Core core;
        Settings s;
        s.brightness = row.brightness;
        s.wah = row.wah;
        s.lfoRate = 10.0;
        s.response = row.response;
        s.triangle = row.triangle;
        core.settings(s);
        core.wheelTarget = row.wheel;
        double previous = 0.0;
        for (int n = 0; n < 48000; ++n) {
            const double offset = core.tick().brightness;
            if (row.wah == 0.0) {
                // The offset rises (or falls) with the wheel and keeps its sign.
                ASSERT_GE(offset * row.settled, previous * row.settled) << n;
                previous = offset;
            }
        }
        // The wheel has long arrived (e^-96), and ten whole LFO cycles have
        // brought the phase back to 0 (to within the rounding of 48000 steps), so
        // the offset is the brightness term plus the wah on the LFO at the phase
        // that the 10 Hz rate gives each further sample.
        for (int n = 1; n <= 4800; ++n) {
            const double offset = core.tick().brightness;
            const double phase = std::fmod(n * 10.0 / 48000.0, 1.0);
            const double lfo =
                row.triangle == 1 ? 1.0 - 4.0 * std::fabs(phase - 0.5) : std::sin(2.0 * std::numbers::pi * phase);
            ASSERT_NEAR(offset, row.settled + 0.002 * row.wah * lfo, 1e-9) << n;
        }
    }
}

}  // namespace
