/*
 * Checks structural rules that hold across every catalogue type from kFirst to kLast, rather than
 * individual values. kShapes fixes each type's key, title, category, mode and control counts, and
 * tempo-sync flag. The other tests check mode-name slots, every declared control and the blank
 * padding after it, key uniqueness, the units of tempo-synced first controls, and clamping of
 * out-of-range lookups. They also check the two normalized tables carried by engine rows 34 to 55,
 * and which types own a detail page and how large it is. isBlank and expectWellFormed define an
 * empty slot and a valid control for all of these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/primitives/ExpandedFxCatalogue.h"

using namespace orvane;

namespace {

// The catalogue holds types kFirst through kLast, 42 rows; expandedFxSpec clamps any other type to
// the nearer end.
constexpr int kFirst = 14;
constexpr int kLast = 55;

// The catalogue shape per type: key, title, category, mode count, control count, tempo sync.
struct RowShape
{
    int type;
    const char* key;
    const char* title;
    const char* category;
    int modes;
    int controls;
    bool tempoSync;
};

// Kept in type order with no gaps, so kShapes[type - kFirst] is the shape of that type;
// LookUpClampsTheType indexes it that way.
const RowShape kShapes[] = {
    {14, "Space", "Space Reverb", "Reverb", 12, 16, false},
    {15, "Echo", "Character Delay", "Delay", 10, 7, true},
    {16, "Pitch", "Pitch / Harmony", "Pitch", 7, 7, false},
    {17, "Stereo", "Stereo Tools", "Stereo", 6, 7, false},
    {18, "Motion", "Motion / Ring", "Modulation", 8, 7, true},
    {19, "Fuzz", "Fuzz / Drive", "Distortion", 4, 7, false},
    {20, "LoFi", "Lo-Fi", "Lo-Fi", 5, 7, false},
    {21, "Buffer", "Granular / Glitch", "Granular", 6, 7, true},
    {22, "Spectral", "Spectral / Formant", "Spectral", 2, 5, false},
    {23, "Ensemble", "Chorus / Ensemble", "Modulation", 6, 7, true},
    {24, "Sweep", "Phaser Extended", "Modulation", 5, 7, true},
    {25, "Comb", "Flanger Extended", "Modulation", 3, 7, true},
    {26, "ParamEQ", "4-Band Parametric EQ", "EQ / Dynamics", 5, 16, false},
    {27, "Dynamics", "Dynamics Tools", "EQ / Dynamics", 5, 7, false},
    {28, "CompV2", "Compressor Extended", "EQ / Dynamics", 4, 7, false},
    {29, "LimitV2", "Lookahead Limiter", "EQ / Dynamics", 2, 3, false},
    {30, "Resonance", "Tuned Resonance", "Pitch", 3, 16, true},
    {31, "TapField", "Tap Field", "Delay", 2, 14, true},
    {32, "Impulse", "Convolution Reverb", "Reverb", 1, 0, false},
    {33, "ToneFilter", "Tone Filter", "Filter", 7, 4, false},
    {34, "VectorSet", "Vector Effects", "Engine Sets", 7, 16, false},
    {35, "SpectrumSet", "Spectrum Effects", "Engine Sets", 9, 16, false},
    {36, "VectorSpread", "Vector Stereo", "Engine Sets", 2, 16, false},
    {37, "SpectrumMotion", "Spectrum Motion", "Engine Sets", 2, 16, false},
    {38, "SpectrumShaper", "Spectrum Shaper", "Engine Sets", 8, 16, false},
    {39, "VectorPhase", "Vector Phase", "Engine Sets", 2, 16, false},
    {40, "VectorDynamics", "Vector Dynamics", "Engine Sets", 2, 16, false},
    {41, "VectorTap", "Vector Tap Filter", "Engine Sets", 2, 16, false},
    {42, "VectorResonantPhase", "Vector Resonant Phase", "Engine Sets", 1, 3, false},
    {43, "SpectrumGainDynamics", "Spectrum Gain Dynamics", "Engine Sets", 1, 8, false},
    {44, "SpectrumPitchEcho", "Spectrum Pitch Echo", "Engine Sets", 3, 8, true},
    {45, "VectorEcho", "Vector Echo", "Engine Sets", 6, 7, false},
    {46, "VectorShift", "Vector Shift", "Engine Sets", 2, 10, false},
    {47, "VectorTone", "Vector Tone", "Engine Sets", 14, 4, false},
    {48, "VectorEqualizer", "Vector Equalizer", "Engine Sets", 1, 8, false},
    {49, "VectorRing", "Vector Ring", "Engine Sets", 1, 2, false},
    {50, "VectorFormants", "Vector Formants", "Engine Sets", 1, 4, false},
    {51, "Contour24", "Contour 24", "Engine Sets", 1, 4, false},
    {52, "ContourShelf", "Contour Shelf", "Engine Sets", 1, 4, false},
    {53, "VectorEnsemble", "Vector Ensemble", "Engine Sets", 1, 6, false},
    {54, "VectorPeak", "Contour Peak", "Engine Sets", 1, 4, false},
    {55, "VectorDiscrete", "Contour State", "Engine Sets", 6, 4, false},
};

// Matches the contents of an unused slot: empty name and unit, range 0 to 1, default 0, step
// 0.001. Slots past the declared count of classic rows and of detail pages must look exactly like
// this.
bool isBlank(const FxControlSpec& c)
{
    return c.name.empty() && c.unit.empty() && c.minimum == 0.0f && c.maximum == 1.0f && c.defaultValue == 0.0f
           && c.step == 0.001f;
}

// The properties every control of the catalogue and of the front-end tables shares.
void expectWellFormed(const FxControlSpec& c)
{
    SCOPED_TRACE(std::string(c.name));
    EXPECT_FALSE(c.name.empty());
    // Only lower-case ASCII letters are rejected, so digits and signs pass, as in "ROOT C=0", "MOD
    // S&H / TRI" or "B1 Q".
    EXPECT_TRUE(std::none_of(c.name.begin(), c.name.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        << "captions are upper case";
    // " Hz" passes; "Hz", a lone blank and "  Hz" fail. The size check also keeps unit[1] in
    // range.
    EXPECT_TRUE(c.unit.empty() || (c.unit.size() > 1 && c.unit[0] == ' ' && c.unit[1] != ' '))
        << "unit '" << c.unit << "' must be empty or begin with one blank";
    EXPECT_TRUE(std::isfinite(c.minimum) && std::isfinite(c.maximum) && std::isfinite(c.defaultValue));
    EXPECT_LT(c.minimum, c.maximum);
    EXPECT_LE(c.minimum, c.defaultValue);
    EXPECT_LE(c.defaultValue, c.maximum);
    // The step must exactly equal one of five allowed values; a step of 0.005, for instance, fails
    // even though it is small and positive.
    const float steps[] = {1.0f, 0.1f, 0.01f, 0.001f, 1e-6f};
    EXPECT_NE(std::find(std::begin(steps), std::end(steps), c.step), std::end(steps)) << "step " << c.step;
    // With step 1.0 the bounds and default must be integers: SPRINGS, with range 1 to 3 and
    // default 3, passes, while a default of 2.5 would fail.
    if (c.step == 1.0f) {
        // Whole-number controls and switches: every value they can take is an integer.
        EXPECT_EQ(c.minimum, std::round(c.minimum));
        EXPECT_EQ(c.maximum, std::round(c.maximum));
        EXPECT_EQ(c.defaultValue, std::round(c.defaultValue));
    }
}

}  // namespace

// Compares each row with its kShapes entry, requires a description ending in a full stop, and
// checks that kShapes has one entry per catalogue type.
TEST(ExpandedFxCatalogue, EveryRowHasItsShape)
{
    for (const RowShape& shape : kShapes) {
        SCOPED_TRACE("type " + std::to_string(shape.type));
        const ExpandedFxSpec& row = expandedFxSpec(shape.type);
        EXPECT_EQ(row.key, shape.key);
        EXPECT_EQ(row.category, shape.category);
        EXPECT_EQ(row.modeCount, shape.modes);
        EXPECT_EQ(row.controlCount, shape.controls);
        EXPECT_EQ(row.tempoSync, shape.tempoSync);
        EXPECT_EQ(row.title, shape.title);
        // ASSERT first, because back() on an empty description would be undefined.
        ASSERT_FALSE(row.description.empty());
        EXPECT_EQ(row.description.back(), '.');
    }
    EXPECT_EQ(std::size(kShapes), static_cast<std::size_t>(kLast - kFirst + 1));
}

// modeCount must lie between 1 and kExpandedFxMaxModes. Slots below it need distinct names (a
// repeat makes the set smaller than the count), and every slot from modeCount up to
// kExpandedFxMaxModes must be empty.
TEST(ExpandedFxCatalogue, ModeNamesMatchTheModeCount)
{
    for (int type = kFirst; type <= kLast; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const ExpandedFxSpec& row = expandedFxSpec(type);
        ASSERT_GE(row.modeCount, 1);
        ASSERT_LE(row.modeCount, kExpandedFxMaxModes);
        std::set<std::string_view> names;
        for (int m = 0; m < kExpandedFxMaxModes; ++m) {
            if (m < row.modeCount) {
                EXPECT_FALSE(row.modeNames[m].empty()) << "mode " << m;
                names.insert(row.modeNames[m]);
            } else {
                EXPECT_TRUE(row.modeNames[m].empty()) << "mode " << m;
            }
        }
        EXPECT_EQ(names.size(), static_cast<std::size_t>(row.modeCount)) << "mode names repeat";
    }
}

TEST(ExpandedFxCatalogue, EveryControlLiesWithinItsRange)
{
    for (int type = kFirst; type <= kLast; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const ExpandedFxSpec& row = expandedFxSpec(type);
        // A count of 0 is allowed; type 32 declares no controls.
        ASSERT_GE(row.controlCount, 0);
        ASSERT_LE(row.controlCount, kExpandedFxMaxControls);
        std::set<std::pair<std::string_view, std::string_view>> captions;
        for (int k = 0; k < row.controlCount; ++k) {
            SCOPED_TRACE("control " + std::to_string(k));
            expectWellFormed(row.controls[k]);
            captions.insert({row.controls[k].name, row.controls[k].unit});
        }
        // Resonance has "VOICE 2" twice (interval and level); unit and name together
        // still tell every control apart.
        EXPECT_EQ(captions.size(), static_cast<std::size_t>(row.controlCount));
        // Only classic rows are padded with blank slots. Engine rows 34 to 55 fill all
        // kExpandedFxMaxControls slots with the normalized controls even when controlCount is
        // smaller, as with type 42 and its 3 declared controls.
        if (type < 34) {
            for (int k = row.controlCount; k < kExpandedFxMaxControls; ++k)
                EXPECT_TRUE(isBlank(row.controls[k])) << "control " << k << " beyond the count";
        }
    }
}

// Keys must be distinct across all 42 types; any repeat makes the set smaller than 42.
TEST(ExpandedFxCatalogue, KeysAreUnique)
{
    std::set<std::string_view> keys;
    for (int type = kFirst; type <= kLast; ++type)
        keys.insert(expandedFxSpec(type).key);
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kLast - kFirst + 1));
}

TEST(ExpandedFxCatalogue, TempoSyncedRowsStartWithATimeOrARate)
{
    // The slot writes a synchronized note length into control 0 as milliseconds for
    // Echo, Buffer, Resonance and TapField and as a rate in Hz for the others.
    std::vector<int> synced;
    for (int type = kFirst; type <= kLast; ++type)
        if (expandedFxSpec(type).tempoSync)
            synced.push_back(type);
    // The list comes out in ascending type order because the loop runs upward. Type 44 is synced
    // too, but its first control's unit is not checked below.
    EXPECT_EQ(synced, (std::vector<int>{15, 18, 21, 23, 24, 25, 30, 31, 44}));

    for (int type : {15, 21, 30, 31})
        EXPECT_EQ(expandedFxSpec(type).controls[0].unit, " ms") << type;
    for (int type : {18, 23, 24, 25})
        EXPECT_EQ(expandedFxSpec(type).controls[0].unit, " Hz") << type;
    // TIME of Echo reaches the longest synchronized note at 20 BPM (one beat, 3000 ms).
    EXPECT_EQ(expandedFxSpec(15).controls[0].maximum, 3000.0f);
    // TapField's LENGTH reaches 4000 ms, above Echo's limit.
    EXPECT_EQ(expandedFxSpec(31).controls[0].maximum, 4000.0f);
}

// expandedFxSpec must return the very object of the row a type clamps to, checked by address.
// Anything below 14, down to INT_MIN, gives row 14; anything above 55, up to INT_MAX, gives row
// 55.
TEST(ExpandedFxCatalogue, LookUpClampsTheType)
{
    const struct
    {
        int type;
        int row;
    } cases[] = {{INT_MIN, 14}, {-1, 14}, {0, 14},  {13, 14}, {14, 14},     {32, 32},
                 {54, 54},      {55, 55}, {56, 55}, {99, 55}, {INT_MAX, 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        EXPECT_EQ(&expandedFxSpec(c.type), &expandedFxSpec(c.row));
        // Confirms the clamped row by content too, through kShapes indexed by the expected type.
        EXPECT_EQ(expandedFxSpec(c.type).key, kShapes[c.row - kFirst].key);
    }
    // Neighbouring rows at both ends are distinct objects, so clamping must not merge 54 with 55
    // or 15 with 14.
    EXPECT_NE(&expandedFxSpec(54), &expandedFxSpec(55));
    EXPECT_NE(&expandedFxSpec(14), &expandedFxSpec(15));
}

TEST(ExpandedFxCatalogue, NormalizedControls)
{
    // There are two tables. The standard one gives the first control a default of 0.3 and the rest
    // 0; the alternate one defaults its first four controls to 1/3, 0.375, 1 and 0.5. Both name
    // their slots CONTROL 1 upward, span 0 to 1 and step by 1e-6.
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate" : "standard");
        const auto& controls = coreFxNormalizedControls(alternate);
        for (int k = 0; k < kExpandedFxMaxControls; ++k) {
            EXPECT_EQ(controls[k].name, "CONTROL " + std::to_string(k + 1));
            EXPECT_TRUE(controls[k].unit.empty());
            EXPECT_EQ(controls[k].minimum, 0.0f);
            EXPECT_EQ(controls[k].maximum, 1.0f);
            EXPECT_EQ(controls[k].step, 1e-6f);
            const float expected = alternate ? (k == 0   ? 1.0f / 3.0f
                                                : k == 1 ? 0.375f
                                                : k == 2 ? 1.0f
                                                : k == 3 ? 0.5f
                                                         : 0.0f)
                                             : (k == 0 ? 0.3f : 0.0f);
            EXPECT_EQ(controls[k].defaultValue, expected) << "control " << k;
        }
    }
}

// Engine rows copy the normalized table slot by slot across all kExpandedFxMaxControls entries,
// and only type 35 takes the alternate defaults.
TEST(ExpandedFxCatalogue, EngineRowsCarryTheNormalizedControls)
{
    for (int type = 34; type <= kLast; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const auto& expected = coreFxNormalizedControls(type == 35);
        const ExpandedFxSpec& row = expandedFxSpec(type);
        for (int k = 0; k < kExpandedFxMaxControls; ++k) {
            EXPECT_EQ(row.controls[k].name, expected[k].name);
            EXPECT_EQ(row.controls[k].defaultValue, expected[k].defaultValue);
            EXPECT_EQ(row.controls[k].step, 1e-6f);
        }
    }
}

TEST(ExpandedFxCatalogue, DetailPagesByType)
{
    // Runs past both ends of the catalogue. Unlike expandedFxSpec, expandedFxDetailSpec does not
    // clamp: every type without a page, inside or outside 14 to 55, yields count 0 with all slots
    // blank.
    for (int type = -2; type <= 60; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        int expected = 0;
        switch (type) {
        case 14: expected = 22; break;
        case 15: expected = 10; break;
        case 16: expected = 20; break;
        case 23: expected = 12; break;
        case 24: expected = 8; break;
        case 25: expected = 6; break;
        // Types 34 to 41 get 16 normalized details; every other type gets none, including 42 to 55
        // and those outside the catalogue.
        default: expected = (type >= 34 && type <= 41) ? 16 : 0; break;
        }
        const ExpandedFxDetailSpec& page = expandedFxDetailSpec(type);
        ASSERT_EQ(page.count, expected);
        for (int d = 0; d < kExpandedFxMaxDetails; ++d) {
            SCOPED_TRACE("detail " + std::to_string(d));
            if (d < page.count) {
                expectWellFormed(page.controls[d]);
            } else {
                EXPECT_TRUE(isBlank(page.controls[d]));
            }
        }
        if (type >= 34 && type <= 41) {
            // The normalized detail page has no 0.3 default, unlike the row controls.
            for (int d = 0; d < 16; ++d) {
                EXPECT_EQ(page.controls[d].name, "CONTROL " + std::to_string(d + 1));
                // This holds for type 35 as well, whose row controls use the alternate defaults.
                EXPECT_EQ(page.controls[d].defaultValue, 0.0f);
                EXPECT_EQ(page.controls[d].step, 1e-6f);
            }
        }
    }
}
