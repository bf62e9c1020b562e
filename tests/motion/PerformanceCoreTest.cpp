// The mod-wheel performance core on its own: limits, the first settings taken
// at once, the rest state, response curves and the tremolo it leaves unused in
// the Motion module.

#include "modules/voice/PerformanceCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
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
    core.wheel = 1.0;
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
    core.wheel = 2e-10;
    auto r = core.tick(); // the wheel target is 0, the wheel not yet at rest
    EXPECT_GT(r.saturation, 0.0);
    for (int i = 0; i < 2000 && core.wheel != 0.0; ++i)
        r = core.tick();
    EXPECT_EQ(core.wheel, 0.0);
    EXPECT_EQ(r.pitch, 0.0);
    EXPECT_EQ(r.brightness, 0.0);
    EXPECT_EQ(r.gain, 1.0);
    EXPECT_EQ(r.saturation, 0.0);
    EXPECT_EQ(r.motion, 0.0);
    EXPECT_EQ(r.fm, 0.0);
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
    core.wheel = core.wheelTarget = 0.5;
    // Triangle LFO from phase 0: L = -1 + 4 phase; gain = 1 - 0.005 x 100 x g (1 - L)
    // with g = 0.25.
    const auto r = core.tick();
    const double phase = 10.0 / 48000.0;
    EXPECT_NEAR(r.gain, 1.0 - 0.5 * 0.25 * (2.0 - 4.0 * phase), 1e-12);
}

} // namespace
