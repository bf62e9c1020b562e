/*
 * Tests the effect control catalogue from four angles: a table of chosen controls checked field by
 * field against `coreFxSpec(type, mode)`, a sweep of every type from 33 to 56 across its modes for
 * well-formed ranges and blank padding, fixed cases for each spec's secondary index and flag, and
 * closed-form checks of the three value laws in `mapCoreControl` and `unmapCoreControl`. The sweep
 * takes its mode count from `expandedFxSpec`, so both catalogues must agree on how many modes each
 * type has. Rows for types outside 34..55 pin down the fallback to type 35.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "dsp/primitives/CoreFxSpec.h"
#include "dsp/primitives/ExpandedFxCatalogue.h"

using namespace orvane;

namespace {

// One telling control of a (type, mode) spec, in full.
struct SpecRow
{
    // Together with `mode`, selects the spec; the same pair may appear in several rows so that
    // more than one control of a large spec gets checked.
    int type;
    int mode;
    std::string_view title;
    // Expected number of live controls; `index` must stay below `CoreFxSpec::kMaxControls` because
    // it indexes the fixed control array directly.
    int count;
    int index;  // the control checked
    std::string_view name;
    std::string_view unit;
    float minimum;
    float maximum;
    float defaultValue;
    // Law selector as read by `CoreFxSpec::curveOf`: 0 is linear, a negative value is exponential,
    // and a positive value is an `expm1` skew of that strength, as `LawsInClosedForm` traces.
    float curve;
};

// Expected values are written at float precision, so defaults such as 0.70710677f match only
// through `EXPECT_FLOAT_EQ`'s few-ULP tolerance. Type 46 modes 0 and 1 share a title and control
// name but differ in unit and range. Type 13 with mode 12 lands on type 35 mode 8, "Bucket
// Chorus", which shows the mode is clamped as well as the type.
constexpr SpecRow kRows[] = {
    {34, 0, "Saturation", 7, 3, "FILTER FREQUENCY", "Hz", 10, 22000, 1000, -1},
    {34, 1, "Stereo Delay", 6, 2, "FEEDBACK", "%", 0, 94, 35, 0},
    {34, 2, "Dual Equalizer", 8, 7, "HIGH TYPE", "", 0, 2, 0, 0},
    {34, 3, "Resonant Filter", 9, 8, "PHASE STAGES", "", 1, 128, 32, 0},
    {34, 4, "Phase Network", 2, 0, "FREQUENCY", "Hz", 10, 22000, 800, -1},
    {34, 5, "Stereo Level", 2, 1, "WIDTH", "%", 0, 200, 100, 0},
    {34, 6, "Three-Band Transfer", 29, 10, "MID @ -50.46", "dB", -60, 48, 0, 0},
    {34, 6, "Three-Band Transfer", 29, 23, "HIGH @ 0", "dB", -60, 48, 0, 0},
    {34, 6, "Three-Band Transfer", 29, 28, "SILENCE GATE", "", 0, 1, 1, 0},
    {35, 0, "Characteristic Drive", 4, 3, "OUTPUT", "dB", -24, 3, -10.5f, 0},
    {35, 1, "Five-Band Equalizer", 16, 12, "HIGH FREQUENCY", "Hz", 1000, 10000, 8000, 6},
    {35, 1, "Five-Band Equalizer", 16, 14, "HIGH Q", "", 0.1f, 20, 0.70710677f, 0},
    {35, 1, "Five-Band Equalizer", 16, 15, "SCALE", "%", 0, 100, 100, 0},
    {35, 2, "Diffusion Tank", 13, 0, "PREDELAY", " ms", 0, 200, 20, 3},
    {35, 2, "Diffusion Tank", 13, 12, "RIGHT RATE", " x", 0.5f, 2, 1, 0},
    {35, 3, "Up/Down Bands", 25, 13, "HIGH DOWN RATIO", "", 0.75f, 101, 1.5f, 9.75f},
    {35, 3, "Up/Down Bands", 25, 24, "KNEE", " dB", 0, 40, 20, 0},
    {35, 4, "Peak Dynamics", 7, 2, "ATTACK", " ms", 0.01f, 1000, 1, 10},
    {35, 5, "Vowel Network", 4, 1, "SHIFT", "x", 0.1f, 10, 1, -1},
    {35, 6, "Contour Mixer", 1, 0, "LEVEL", "%", 0, 100, 66.995056f, 0},
    {35, 7, "Cycle Folder", 3, 1, "TRIANGLE", "", 0, 1, 0, 0},
    {35, 8, "Bucket Chorus", 4, 0, "RATE", "Hz", 0.01f, 10, 0.452f, -1},
    {36, 0, "Stereo Spread", 4, 2, "MOTION", "Hz", 0.01f, 4, 0.454875f, -1},
    {36, 1, "Output Stage", 6, 5, "CUT ENABLE", "", 0, 1, 0, 0},
    {37, 1, "Inverse Chorus", 7, 2, "RATE", "Hz", 0.1f, 5, 0.58f, 1},
    {38, 0, "Exponential", 10, 1, "AUTO GAIN", "", 0, 1, 1, 0},
    {38, 6, "Howl", 10, 5, "Q", "", 0.5f, 15, 0.70710677f, 5},
    {38, 7, "Phase Fold", 10, 1, "TRIANGLE", "", 0, 1, 0, 0},
    {39, 1, "Inverse Phase", 3, 2, "FEEDBACK", "%", 0, 100, 0, 0},
    {40, 0, "Linked Power Bands", 32, 3, "LOW RATIO", "x", 1, 1000, 1, -1},
    {40, 1, "Linked Level Bands", 32, 15, "AMOUNT", "%", 0, 100, 100, 0},
    {40, 1, "Linked Level Bands", 32, 26, "HIGH RECOVERY", "ms", 0.0001f, 3000, 0.15f, -1},
    {40, 1, "Linked Level Bands", 32, 31, "MAX CUT", "dB", 0, 60, 40, 0},
    {41, 0, "First Tap Low Pass", 3, 0, "CUTOFF", "Hz", 8.1758f, 22093.889f, 1300, -1},
    {41, 1, "First Tap High Pass", 3, 2, "DRIVE", "dB", 0, 32, 0, 0},
    {42, 0, "Resonant Phase", 3, 1, "RESONANCE", "%", 0, 100, 35, 0},
    {43, 0, "Gain Dynamics", 8, 3, "DETECT RELEASE", "ms", 0.01f, 2000, 1, -1},
    {44, 2, "Lower Feedback", 8, 3, "JITTER", "ms", 0, 500, 3.31f, 3},
    {45, 0, "Stereo Time", 7, 0, "LEFT", "ms", 1, 4000, 250, -1},
    {45, 3, "Bounce Clock", 7, 1, "RIGHT", "QN", 0.0078125f, 8, 1, -1},
    {45, 4, "Serial Time", 7, 4, "BANDWIDTH", "oct", 0.75f, 6.75f, 6.75f, 0},
    {46, 0, "Analytic Shift", 10, 5, "TIME", "ms", 1, 6800, 250, -1},
    {46, 1, "Analytic Shift", 10, 5, "TIME", "QN", 0.0078125f, 8, 1, -1},
    {47, 0, "Ladder 6", 3, 0, "CUTOFF", "Hz", 8.175799f, 22093.889f, 1000, -1},
    {47, 11, "Resonant E", 3, 2, "DRIVE", "%", 0, 100, 0, 0},
    {47, 12, "Comb Bank", 4, 3, "LOOP COLOUR", "%", 0, 100, 50, 0},
    {47, 13, "Vocal Bands", 4, 3, "STRUCTURE", "%", 0, 100, 50, 0},
    {48, 0, "Dual Band", 8, 5, "HIGH RESONANCE", "%", 0, 100, 50, 0},
    {49, 0, "Ring", 2, 0, "CARRIER", "Hz", 8.175799f, 22093.889f, 1000, -1},
    {50, 0, "Vowel Bank", 4, 0, "VOWEL", "%", 0, 100, 50, 0},
    {51, 0, "Contour 24", 4, 3, "LP / NOTCH / HP", "%", 0, 100, 50, 0},
    {52, 0, "Contour Shelf", 4, 3, "CUT / BOOST", "%", 0, 100, 50, 0},
    {53, 0, "Vector Ensemble", 6, 0, "VOICES", "", 1, 8, 4, 0},
    {54, 0, "Contour Peak", 4, 3, "VARIATION", "%", 0, 100, 0, 0},
    {55, 5, "Band 24", 4, 1, "RESONANCE", "%", 0, 100, 10, 0},
    // Any other type: the type 35 controls of the mode clamped to 0..8.
    {33, 0, "Characteristic Drive", 4, 1, "DRIVE", "dB", 0, 48, 18, 0},
    {56, 0, "Characteristic Drive", 4, 0, "CIRCUIT", "", 1, 7, 3, 0},
    {13, 12, "Bucket Chorus", 4, 3, "START PHASE", "deg", 0, 360, 0, 0},
};

TEST(CoreFxSpecTest, TypesAndModesNameTheirControls)
{
    for (const SpecRow& r : kRows) {
        // Each failure message names the row's type, mode and control, because one test body
        // covers every row.
        SCOPED_TRACE(testing::Message() << "type " << r.type << " mode " << r.mode << " control " << r.index);
        const CoreFxSpec s = coreFxSpec(r.type, r.mode);
        EXPECT_EQ(s.title, r.title);
        EXPECT_EQ(s.count, r.count);
        const FxControlSpec& c = s.controls[static_cast<std::size_t>(r.index)];
        EXPECT_EQ(c.name, r.name);
        EXPECT_EQ(c.unit, r.unit);
        EXPECT_FLOAT_EQ(c.minimum, r.minimum);
        EXPECT_FLOAT_EQ(c.maximum, r.maximum);
        EXPECT_FLOAT_EQ(c.defaultValue, r.defaultValue);
        // The curve is read through the static accessor rather than a field, the same way the
        // sweep and the laws test read it.
        EXPECT_FLOAT_EQ(CoreFxSpec::curveOf(c), r.curve);
    }
}

TEST(CoreFxSpecTest, EveryEngineSpecIsWellFormed)
{
    // The range reaches one step past each end of 34..55, so that the fallback specs are also held
    // to the well-formedness rules.
    for (int type = 33; type <= 56; ++type) {
        // Types 33 and 56 are clamped to 34 and 55 here only to get a mode count. `coreFxSpec`
        // itself still receives the unclamped type.
        const int modes = expandedFxSpec(std::clamp(type, 34, 55)).modeCount;
        for (int mode = 0; mode < modes; ++mode) {
            SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
            const CoreFxSpec s = coreFxSpec(type, mode);
            // An `ASSERT` failure ends the whole test function, so a bad count stops the sweep of
            // the remaining types as well as this one.
            ASSERT_GE(s.count, 1);
            ASSERT_LE(s.count, CoreFxSpec::kMaxControls);
            EXPECT_FALSE(s.title.empty());
            for (int i = 0; i < CoreFxSpec::kMaxControls; ++i) {
                const FxControlSpec& c = s.controls[static_cast<std::size_t>(i)];
                // Entries from `count` up to `kMaxControls` must hold the blank pattern, so
                // callers can read the full array without checking `count`.
                if (i >= s.count) {
                    // Blank entries: empty texts, 0..1, default 0, linear.
                    EXPECT_TRUE(c.name.empty());
                    EXPECT_EQ(c.minimum, 0.0f);
                    EXPECT_EQ(c.maximum, 1.0f);
                    EXPECT_EQ(CoreFxSpec::curveOf(c), 0.0f);
                    continue;
                }
                EXPECT_FALSE(c.name.empty()) << i;
                EXPECT_LT(c.minimum, c.maximum) << c.name;
                EXPECT_GE(c.defaultValue, c.minimum) << c.name;
                EXPECT_LE(c.defaultValue, c.maximum) << c.name;
                // An exponential law needs a positive minimum.
                if (CoreFxSpec::curveOf(c) < 0.0f) {
                    EXPECT_GT(c.minimum, 0.0f) << c.name;
                }
                // The default survives the round trip through the normalized value.
                const double x = unmapCoreControl(c, c.defaultValue);
                // The tolerance scales with the control's span, e.g. 1e-4 × 21990 ≈ 2.2 for a
                // 10..22000 Hz control, so wide and narrow ranges are held to the same relative
                // accuracy.
                EXPECT_NEAR(mapCoreControl(c, x), c.defaultValue, 1e-4 * (c.maximum - c.minimum)) << c.name;
            }
        }
    }
}

TEST(CoreFxSpecTest, SecondaryIndexAndFlag)
{
    struct Case
    {
        int type, mode, index;
        bool flag;
    };
    // Only type 35 mode 3 expects the flag to be set. Types 56 and 33 share type 35's secondary
    // index of 0, consistent with the fallback.
    constexpr Case cases[] = {{34, 0, 4, false}, {34, 6, 4, false}, {35, 8, 1, false}, {37, 0, 1, false},
                              {35, 2, 2, false}, {39, 1, 5, false}, {35, 3, 0, true},  {35, 0, 0, false},
                              {45, 0, 0, false}, {56, 8, 0, false}, {33, 2, 0, false}};
    for (const Case& c : cases) {
        const CoreFxSpec s = coreFxSpec(c.type, c.mode);
        EXPECT_EQ(s.secondaryIndex, c.index) << c.type << "/" << c.mode;
        EXPECT_EQ(s.flag, c.flag) << c.type << "/" << c.mode;
    }
}

TEST(CoreFxSpecTest, LawsInClosedForm)
{
    // Fields in order are name, unit, minimum, maximum, default and curve, matching the fields of
    // `SpecRow`.
    const FxControlSpec linear{"LEVEL", "dB", -60, 24, 0, 0};
    const FxControlSpec exponential{"CUTOFF", "Hz", 10, 22000, 0, -1};
    // Curve 9 at x = 0.5 gives 1 + 99·expm1(4.5)/expm1(9) ≈ 1 + 99·0.01099 ≈ 2.088, well below the
    // linear midpoint of 50.5.
    const FxControlSpec skewed{"RATIO", " x", 1, 100, 0, 9};
    // An exponential curve with a zero minimum must fall back to linear, so the midpoint is 5
    // rather than a geometric mean that would be zero.
    const FxControlSpec expWithoutPositiveMinimum{"X", "", 0, 10, 0, -1};
    struct Case
    {
        const FxControlSpec* c;
        double x, value;
    };
    // Worked midpoints: linear −60 + 0.5·84 = −18, and exponential √(10·22000) ≈ 469.04, the
    // geometric mean of the bounds.
    const Case cases[] = {
        {&linear, 0.0, -60.0},
        {&linear, 0.5, -18.0},
        {&linear, 1.0, 24.0},
        {&exponential, 0.0, 10.0},
        {&exponential, 0.5, std::sqrt(10.0 * 22000.0)},
        {&exponential, 1.0, 22000.0},
        {&skewed, 0.0, 1.0},
        {&skewed, 0.5, 1.0 + 99.0 * std::expm1(4.5) / std::expm1(9.0)},
        {&skewed, 1.0, 100.0},
        {&expWithoutPositiveMinimum, 0.5, 5.0},
        // Out of range and non-finite normalized values.
        {&linear, -3.0, -60.0},
        {&linear, 7.0, 24.0},
        {&linear, std::numeric_limits<double>::quiet_NaN(), -60.0},
        {&exponential, std::numeric_limits<double>::infinity(), 10.0},
    };
    for (const Case& k : cases) {
        // The tolerance is absolute near zero and relative above 1, so −18 and 22000 are both
        // checked to about nine significant digits.
        EXPECT_NEAR(mapCoreControl(*k.c, k.x), k.value, 1e-9 * std::max(1.0, std::abs(k.value)))
            << k.c->name << " at " << k.x;
        // The inverse is only checked for finite x inside 0..1. Clamped inputs such as −3 or 7 map
        // to a bound whose inverse is 0 or 1, not the original x.
        if (std::isfinite(k.x) && k.x >= 0.0 && k.x <= 1.0) {
            EXPECT_NEAR(unmapCoreControl(*k.c, k.value), k.x, 1e-9) << k.c->name;
        }
    }
    // A NaN value unmaps to 0, just as a NaN normalized value maps to the minimum. Values far past
    // the maximum clamp to 1.
    EXPECT_EQ(unmapCoreControl(linear, std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(unmapCoreControl(exponential, 1e9), 1.0);
}

}  // namespace
