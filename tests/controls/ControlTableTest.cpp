/*
 * Checks the shared table ov25::controls and the free functions built on it. The identity checks
 * cover id order, unique keys and the numbering of each id range. The layout checks count rows per
 * section (owner) and per group. Each row's range, default and step grid are checked too. The
 * lookups by id, key and index must agree with one another. Value mapping is tested through
 * normalize, clamp, denormalize and quantize, including reversed ranges, NaN and stepped grids.
 * Named id constants must reach the rows their names say. Each test reads the constant table
 * alone, so the tests can run in any order.
 */
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ov25::ControlSpec;
using ov25::controls;

TEST(ControlTable, IdentitiesAreOrderedUniqueAndNumberedByEdition)
{
    // 433 rows = 288 earlier rows + 4 engine rows + 141 block rows, the three counts checked at
    // the end.
    ASSERT_EQ(controls.size(), 433u);  // ov25::controlCount, which every user reads
    std::set<std::uint32_t> keys;
    int earlier = 0, engine = 0, block = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlSpec& c = controls[i];
        SCOPED_TRACE(c.id);
        if (i > 0) {
            // The ids must rise strictly, so a lookup can rely on the table being sorted by id.
            EXPECT_LT(controls[i - 1].id, c.id);
        }
        EXPECT_TRUE(keys.insert(c.key).second);
        // These bounds are the smallest key (id 1, 12219) and the largest key (id 377, 2115514883)
        // in the table.
        EXPECT_GE(c.key, 12219u);
        EXPECT_LE(c.key, 2115514883u);
        ASSERT_NE(c.name, nullptr);
        ASSERT_NE(c.group, nullptr);
        // Ids 1..425 hold only 288 rows, so that range has gaps (id 2 is absent). Engine and block
        // keys are a base plus the id's offset, e.g. id 581 → 1802620000+77 = 1802620077.
        if (c.id >= 1 && c.id <= 425) {
            ++earlier;
        } else if (c.id >= 500 && c.id <= 503) {
            ++engine;
            EXPECT_EQ(c.key, 1802502000u + static_cast<std::uint32_t>(c.id - 500));
        } else if (c.id >= 504 && c.id <= 644) {
            ++block;
            EXPECT_EQ(c.key, 1802620000u + static_cast<std::uint32_t>(c.id - 504));
        } else {
            ADD_FAILURE() << "id outside the assigned ranges";
        }
    }
    EXPECT_EQ(earlier, 288);
    EXPECT_EQ(engine, 4);
    EXPECT_EQ(block, 141);
}

TEST(ControlTable, SectionsAndGroupsHaveTheirRowCounts)
{
    std::map<int, int> sections;
    std::vector<std::pair<std::string, int>> groups;  // in order of first appearance
    int bankSections = 0;
    for (const ControlSpec& c : controls) {
        ++sections[c.owner];
        // The linear search keeps groups in order of first appearance, so the expected list below
        // checks order as well as counts.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == c.group; });
        if (it == groups.end())
            groups.emplace_back(c.group, 1);
        else
            ++it->second;
        // From id 504 on, every row must belong to section 6 or 7, and bankSections counts the
        // section-7 rows.
        if (c.id >= 504) {
            bankSections += c.owner == 7;
            EXPECT_TRUE(c.owner == 6 || c.owner == 7) << c.id;
        }
        // Every global group, and only those, lies in the global section.
        EXPECT_EQ(c.owner == 5, std::string(c.group).rfind("GLOBAL", 0) == 0) << c.id;
    }
    // 4×52 + 45 + 159 + 21 = 433, so every row falls in one of sections 1..7.
    EXPECT_EQ(sections, (std::map<int, int>{{1, 52}, {2, 52}, {3, 52}, {4, 52}, {5, 45}, {6, 159}, {7, 21}}));
    // The oscillator bank's 21 parameters of the block are its section-7 rows.
    EXPECT_EQ(bankSections, 21);
    // The group counts also sum to 433. The first eleven groups, up to EXPRESSION, add up to 288.
    const std::vector<std::pair<std::string, int>> expected{{"OSCILLATOR", 28},
                                                            {"GLOBAL MODULATION", 20},
                                                            {"FILTER & ENVELOPES", 60},
                                                            {"GLOBAL ENVELOPES", 9},
                                                            {"MODULATION", 120},
                                                            {"GLOBAL FILTER", 9},
                                                            {"REVERB", 5},
                                                            {"OUTPUT / MIDI", 7},
                                                            {"DELAY", 9},
                                                            {"GLOBAL PERFORMANCE", 7},
                                                            {"EXPRESSION", 14},
                                                            {"DAXEL ENGINE", 4},
                                                            {"FILTER", 6},
                                                            {"BANK", 20},
                                                            {"MOTION", 47},
                                                            {"FX", 31},
                                                            {"GLIDE", 2},
                                                            {"PERFORMANCE", 1},
                                                            {"LFO", 34}};
    EXPECT_EQ(groups, expected);
}

TEST(ControlTable, RangesDefaultsStepsAndIntegerFlag)
{
    std::vector<int> reversed, integers;
    int stepped = 0;
    for (const ControlSpec& c : controls) {
        SCOPED_TRACE(c.id);
        // A zero span would make normalizing divide by zero. A minimum above the maximum is
        // allowed and marks a reversed range.
        EXPECT_TRUE(c.minimum != c.maximum);
        if (c.minimum > c.maximum)
            reversed.push_back(c.id);
        if (c.integer)
            integers.push_back(c.id);
        // The default must lie inside the range whichever way the range runs.
        EXPECT_GE(c.defaultValue, std::min(c.minimum, c.maximum));
        EXPECT_LE(c.defaultValue, std::max(c.minimum, c.maximum));
        // Steps 0 means continuous. A grid needs at least two positions, so 1 is rejected.
        EXPECT_TRUE(c.steps == 0 || c.steps >= 2);
        if (c.steps >= 2) {
            ++stepped;
            // The default is one of the grid's values, to float precision.
            const double grid = (c.defaultValue - c.minimum) / (double(c.maximum) - c.minimum) * (c.steps - 1);
            EXPECT_NEAR(grid, std::round(grid), 1e-5);
            // A stepped default must survive normalize and then denormalize exactly once cast back
            // to float.
            EXPECT_EQ(float(ov25::denormalizeControl(c, ov25::normalizeControl(c, c.defaultValue))), c.defaultValue);
        }
    }
    // Only these four rows run from a higher minimum down to a lower maximum, such as id 268 from
    // 10 down to -10.
    EXPECT_EQ(reversed, (std::vector<int>{268, 316, 335, 342}));
    // Only MIDI CHANNEL (id 117, -1..15) carries the integer flag.
    EXPECT_EQ(integers, (std::vector<int>{117}));
    EXPECT_EQ(stepped, 123);
}

// Compares every field of the row found by id with the expected row. Names and groups are compared
// by content and floats exactly. The ASSERT leaves only this helper, so the caller goes on to the
// next row.
void expectRow(const ControlSpec& expected)
{
    const ControlSpec* c = ov25::controlById(expected.id);
    ASSERT_NE(c, nullptr) << expected.id;
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(c->key, expected.key);
    EXPECT_STREQ(c->name, expected.name);
    EXPECT_EQ(c->owner, expected.owner);
    EXPECT_STREQ(c->group, expected.group);
    EXPECT_EQ(c->minimum, expected.minimum);
    EXPECT_EQ(c->maximum, expected.maximum);
    EXPECT_EQ(c->defaultValue, expected.defaultValue);
    EXPECT_EQ(c->steps, expected.steps);
    EXPECT_EQ(c->integer, expected.integer);
}

TEST(ControlTable, TellingRowsInFull)
{
    // Values follow ControlSpec's member order as these rows use it: id, key, name, owner, group,
    // minimum, maximum, default, steps, integer.
    const ControlSpec rows[] = {
        {1, 12219u, "ON", 1, "OSCILLATOR", 0.0f, 10.0f, 10.0f, 2, 0},
        {270, 22740627u, "ON", 4, "OSCILLATOR", 0.0f, 10.0f, 10.0f, 2, 0},
        {117, 494097852u, "MIDI CHANNEL", 6, "OUTPUT / MIDI", -1.0f, 15.0f, -1.0f, 0, 1},
        {268, 1935988530u, "LFO 1 PAN DEPTH", 1, "MODULATION", 10.0f, -10.0f, 0.0f, 0, 0},
        {500, 1802502000u, "ENHANCED", 6, "DAXEL ENGINE", 0.0f, 1.0f, 1.0f, 2, 0},
        {503, 1802502003u, "OUTPUT TRIM", 6, "DAXEL ENGINE", -18.0f, 6.0f, -2.5f, 0, 0},
        {581, 1802620077u, "DELAY RIGHT TIME", 6, "FX", 0.0f, 7.0f, 3.0f, 8, 0},
        {587, 1802620083u, "VOICE POOL", 7, "PERFORMANCE", 6.0f, 24.0f, 12.0f, 19, 0},
        {625, 1802620121u, "ANALOG OSC 3 FINE", 7, "BANK", -100.0f, 100.0f, -3.0f, 0, 0},
        {642, 1802620138u, "WHEEL GLOBAL LOCK", 6, "MOTION", 0.0f, 1.0f, 0.0f, 2, 0},
        {644, 1802620140u, "COMP HOLD", 6, "FX", 0.0f, 11.0f, 7.1127453f, 0, 0},
        // Earlier-edition rows with their own defaults and odd ranges.
        {32, 1535510878u, "GLBFIL TENVCUTOFF", 5, "GLOBAL FILTER", -6.0f, 10.0f, 7.8624964f, 0, 0},
        {250, 1867686308u, "SHAPE OSC 1", 1, "OSCILLATOR", 0.0f, 10.0f, 3.3333333f, 7, 0},
        {377, 2115514883u, "LFO 4 RESO SHAPE", 4, "MODULATION", 0.0f, 10.0f, 0.0f, 7, 0},
    };
    for (const ControlSpec& row : rows)
        expectRow(row);
}

TEST(ControlTable, LookupsByIdKeyAndIndex)
{
    struct IdCase
    {
        int id;
        int index;
    };
    // Index by id follows table order. Id 1 is index 0, id 500 is index 288 after the 288 earlier
    // rows, id 504 is index 292, and id 644 is the last index, 432. Ids outside the table give -1,
    // and controlById then matches controlAt(-1), which is null.
    for (const IdCase& c : {IdCase{1, 0}, IdCase{644, 432}, IdCase{504, 292}, IdCase{500, 288}, IdCase{2, -1},
                            IdCase{426, -1}, IdCase{499, -1}, IdCase{0, -1}, IdCase{645, -1}, IdCase{-1, -1}}) {
        EXPECT_EQ(ov25::controlIndexById(c.id), c.index) << c.id;
        EXPECT_EQ(ov25::controlById(c.id), ov25::controlAt(c.index)) << c.id;
    }
    struct KeyCase
    {
        std::uint32_t key;
        int index;
    };
    // Key lookup gives the same indexes. A key one past the last block key, or one not in the
    // table, gives -1.
    for (const KeyCase& c : {KeyCase{1802620000u, 292}, KeyCase{12219u, 0}, KeyCase{1802620140u, 432}, KeyCase{0u, -1},
                             KeyCase{1802620141u, -1}, KeyCase{401764461u, -1}}) {
        EXPECT_EQ(ov25::controlIndexByKey(c.key), c.index) << c.key;
        EXPECT_EQ(ov25::controlByKey(c.key), ov25::controlAt(c.index)) << c.key;
    }
    EXPECT_EQ(ov25::controlAt(0), &controls[0]);
    EXPECT_EQ(ov25::controlAt(432), &controls[432]);
    // controlAt accepts only 0..controlCount-1 and returns null on either side of that range.
    EXPECT_EQ(ov25::controlAt(-1), nullptr);
    EXPECT_EQ(ov25::controlAt(ov25::controlCount), nullptr);
    // Every row is found again by its own id and key.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(ov25::controlIndexById(controls[i].id), int(i));
        EXPECT_EQ(ov25::controlIndexByKey(controls[i].key), int(i));
    }
    // "ON" names four controls; only id or key tells them apart.
    int on = 0;
    // The four oscillator switches share the name "ON", so lookup by name cannot single one out.
    for (const ControlSpec& c : controls)
        on += std::string(c.name) == "ON";
    EXPECT_EQ(on, 4);
}

TEST(ControlTable, ReversedRangeNormalizesAndClampsByItsBounds)
{
    const ControlSpec& pan = *ov25::controlById(268);  // 10 down to -10
    // On a reversed range, position 0 is the minimum 10 and position 1 is the maximum -10. For 5
    // the position is (5-10)/(-10-10) = 0.25. Values past either end, like 40 and -40, are clamped
    // to 0 or 1.
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, 10.0), 0.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, -10.0), 1.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, 5.0), 0.25);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, 40.0), 0.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, -40.0), 1.0);
    // Clamping uses the lower and upper of the two bounds, whichever is labelled minimum.
    EXPECT_DOUBLE_EQ(ov25::clampControl(pan, 12.0), 10.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(pan, -12.0), -10.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(pan, 3.5), 3.5);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(pan, 0.0), 10.0);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(pan, 1.0), -10.0);

    const ControlSpec& trim = *ov25::controlById(503);  // -18 up to 6
    // The position of 0 dB is (0+18)/24 = 0.75.
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(trim, 0.0), 0.75);
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, 7.0), 6.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, -30.0), -18.0);
}

TEST(ControlTable, ValuesThatAreNotNumbersTakeTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ControlSpec& trim = *ov25::controlById(503);
    // NaN falls back to the default -2.5 when clamping. When normalizing, it falls back to the
    // default's position (-2.5+18)/24 = 15.5/24, and denormalizing also returns the default.
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, nan), -2.5);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(trim, nan), 15.5 / 24.0);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(trim, nan), -2.5);
    // Infinity is a number, not NaN, so it is clamped to the bound rather than replaced by the
    // default.
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, inf), 6.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(trim, -inf), 0.0);
    const ControlSpec& pool = *ov25::controlById(587);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(pool, nan), 12.0);
}

TEST(ControlTable, SteppedControlsLandOnTheirGrid)
{
    struct Case
    {
        int id;
        std::vector<double> values;
    };
    std::vector<double> pool;
    // VOICE POOL runs 6..24 in 19 steps, so every whole number 6 through 24 is a position.
    for (int v = 6; v <= 24; ++v)
        pool.push_back(v);
    const std::vector<Case> cases{
        {587, pool}, {507, {0, 1, 2}}, {1, {0, 10}}, {272, {0, 10}}, {580, {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ControlSpec& spec = *ov25::controlById(c.id);
        std::set<double> seen;
        // A sweep of 1001 positions must land only on listed values and reach every one of them.
        for (int i = 0; i <= 1000; ++i) {
            // Stored as a float by every user, which absorbs the last-bit error
            // of min + p * span.
            const float v = float(ov25::denormalizeControl(spec, i / 1000.0));
            ASSERT_NE(std::find(c.values.begin(), c.values.end(), double(v)), c.values.end())
                << i / 1000.0 << " -> " << v;
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), c.values.size());
    }
    // Halves go away from zero: the middle of a two-position switch is on.
    EXPECT_DOUBLE_EQ(ov25::quantizeControl(*ov25::controlById(1), 0.5), 1.0);
    EXPECT_DOUBLE_EQ(ov25::quantizeControl(*ov25::controlById(1), 0.4999), 0.0);
    EXPECT_DOUBLE_EQ(ov25::quantizeControl(*ov25::controlById(507), 0.25), 0.5);
    EXPECT_DOUBLE_EQ(ov25::quantizeControl(*ov25::controlById(507), 0.2499), 0.0);
    // Continuous controls keep the position; positions outside 0..1 are held to it.
    EXPECT_DOUBLE_EQ(ov25::quantizeControl(*ov25::controlById(503), 0.123), 0.123);
    // Denormalizing clamps the position first, so 1.5 gives the maximum 24 and -0.5 gives the
    // minimum 6.
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(*ov25::controlById(587), 1.5), 24.0);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(*ov25::controlById(587), -0.5), 6.0);
}

TEST(ControlTable, EnhancedSwitchesAtOneHalf)
{
    // enhancedOn can be evaluated at compile time, and its threshold 0.5 counts as on.
    static_assert(ov25::enhancedOn(1.0) && ov25::enhancedOn(0.5) && !ov25::enhancedOn(0.0));
    // The value just below 0.5 is off, and so is NaN.
    EXPECT_FALSE(ov25::enhancedOn(std::nextafter(0.5, 0.0)));
    EXPECT_FALSE(ov25::enhancedOn(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_STREQ(ov25::controlById(ov25::enhancedControlId)->name, "ENHANCED");
}

// The ids the code names reach the rows their names say.
TEST(ControlTable, NamedIdsReachTheirRows)
{
    // Named constants, some in per-oscillator or per-LFO arrays, are checked against the names of
    // the rows they point to.
    const struct
    {
        int id;
        const char* name;
    } rows[] = {
        {ov25::playModeControlId, "PLAY MODE"},
        {ov25::glideModeControlId, "GLIDE MODE"},
        {ov25::voicePoolControlId, "VOICE POOL"},
        {ov25::globalFilterCutoffControlId, "GLBFIL TENVCUTOFF"},
        {ov25::masterLevelControlId, "MASTER LEVEL"},
        {ov25::globalFilterResonanceControlId, "GLBFIL TENVRESO"},
        {ov25::outputTrimControlId, "OUTPUT TRIM"},
        {ov25::delayLeftMsControlId, "DELAY LEFT MS"},
        {ov25::delayRightMsControlId, "DELAY RIGHT MS"},
        {ov25::compHoldControlId, "COMP HOLD"},
        {ov25::fxStereoControlId, "FX STEREO"},
        {ov25::stackVoicesControlId, "STACK VOICES"},
        {ov25::stackSpreadControlId, "STACK SPREAD"},
        {ov25::blendXControlId, "BLEND X"},
        {ov25::blendYControlId, "BLEND Y"},
        {ov25::delayLeftTimeControlId, "DELAY LEFT TIME"},
        {ov25::delayRightTimeControlId, "DELAY RIGHT TIME"},
        {ov25::delaySyncControlId, "DELAY SYNC"},
        {ov25::performanceLfoRateControlId, "PERFORMANCE LFO RATE"},
        {ov25::wheelResponseControlId, "WHEEL RESPONSE"},
        {ov25::performanceLfoShapeControlId, "PERFORMANCE LFO SHAPE"},
        {ov25::wheelGlobalLockControlId, "WHEEL GLOBAL LOCK"},
        {ov25::globalLfoPitchShapeControlId, "GLOBAL LFO PITCH SHAPE"},
        {ov25::globalLfoCutoffControlId, "GLOBAL LFO CUTOFF"},
        {ov25::firstWheelSettingControlId, "WHEEL VIBRATO"},
        {ov25::lastWheelSettingControlId, "WHEEL FM ON"},
        {ov25::noteOscControlIds[0], "NOTE OSC 1"},
        {ov25::noteOscControlIds[1], "NOTE OSC 2"},
        {ov25::noteOscControlIds[2], "NOTE OSC 3"},
        {ov25::noteOscControlIds[3], "NOTE OSC 4"},
        {ov25::octaveOscControlIds[0], "OCT OSC 1"},
        {ov25::octaveOscControlIds[1], "OCT OSC 2"},
        {ov25::octaveOscControlIds[2], "OCT OSC 3"},
        {ov25::octaveOscControlIds[3], "OCT OSC 4"},
        {ov25::fineOscControlIds[0], "FINE OSC 1"},
        {ov25::fineOscControlIds[1], "FINE OSC 2"},
        {ov25::fineOscControlIds[2], "FINE OSC 3"},
        {ov25::fineOscControlIds[3], "FINE OSC 4"},
        {ov25::analogOscFineControlIds[0], "ANALOG OSC 1 FINE"},
        {ov25::analogOscFineControlIds[1], "ANALOG OSC 2 FINE"},
        {ov25::analogOscFineControlIds[2], "ANALOG OSC 3 FINE"},
        {ov25::analogOscFineControlIds[3], "ANALOG OSC 4 FINE"},
        {ov25::shapeOscControlIds[0], "SHAPE OSC 1"},
        {ov25::shapeOscControlIds[1], "SHAPE OSC 2"},
        {ov25::shapeOscControlIds[2], "SHAPE OSC 3"},
        {ov25::shapeOscControlIds[3], "SHAPE OSC 4"},
        {ov25::filterCutoffControlIds[0], "FIL 1 LP"},
        {ov25::filterCutoffControlIds[1], "FIL 2 LP"},
        {ov25::filterCutoffControlIds[2], "FIL 3 LP"},
        {ov25::filterCutoffControlIds[3], "FIL 4 LP"},
        {ov25::filterResonanceControlIds[0], "RES1 LP"},
        {ov25::filterResonanceControlIds[1], "RES2 LP"},
        {ov25::filterResonanceControlIds[2], "RES3 LP"},
        {ov25::filterResonanceControlIds[3], "RES4 LP"},
        {ov25::lfoPitchShapeControlIds[0], "LFO 1 SHAPE"},
        {ov25::lfoPitchShapeControlIds[1], "LFO 2 SHAPE"},
        {ov25::lfoPitchShapeControlIds[2], "LFO 3 SHAPE"},
        {ov25::lfoPitchShapeControlIds[3], "LFO 4 SHAPE"},
        {ov25::lfoCutoffShapeControlIds[0], "LFO 1 CUTOFF SHAPE"},
        {ov25::lfoCutoffShapeControlIds[1], "LFO 2 CUTOFF SHAPE"},
        {ov25::lfoCutoffShapeControlIds[2], "LFO 3 CUTOFF SHAPE"},
        {ov25::lfoCutoffShapeControlIds[3], "LFO 4 CUTOFF SHAPE"},
        {ov25::lfoResonanceShapeControlIds[0], "LFO 1 RESO SHAPE"},
        {ov25::lfoResonanceShapeControlIds[1], "LFO 2 RESO SHAPE"},
        {ov25::lfoResonanceShapeControlIds[2], "LFO 3 RESO SHAPE"},
        {ov25::lfoResonanceShapeControlIds[3], "LFO 4 RESO SHAPE"},
        {ov25::lfoPanShapeControlIds[0], "LFO 1 PAN SHAPE"},
        {ov25::lfoPanShapeControlIds[1], "LFO 2 PAN SHAPE"},
        {ov25::lfoPanShapeControlIds[2], "LFO 3 PAN SHAPE"},
        {ov25::lfoPanShapeControlIds[3], "LFO 4 PAN SHAPE"},
        {ov25::oscillatorOnControlIds[0], "ON"},
        {ov25::oscillatorOnControlIds[1], "ON"},
        {ov25::oscillatorOnControlIds[2], "ON"},
        {ov25::oscillatorOnControlIds[3], "ON"},
        {ov25::ampEnvelopeControlIds[0][0], "A1 AMP"},
        {ov25::ampEnvelopeControlIds[0][1], "D1 AMP"},
        {ov25::ampEnvelopeControlIds[0][2], "S1 AMP"},
        {ov25::ampEnvelopeControlIds[0][3], "R1 AMP"},
        {ov25::ampEnvelopeControlIds[1][0], "A2 AMP"},
        {ov25::ampEnvelopeControlIds[1][1], "D2 AMP"},
        {ov25::ampEnvelopeControlIds[1][2], "S2 AMP"},
        {ov25::ampEnvelopeControlIds[1][3], "R2 AMP"},
        {ov25::ampEnvelopeControlIds[2][0], "A3 AMP"},
        {ov25::ampEnvelopeControlIds[2][1], "D3 AMP"},
        {ov25::ampEnvelopeControlIds[2][2], "S3 AMP"},
        {ov25::ampEnvelopeControlIds[2][3], "R3 AMP"},
        {ov25::ampEnvelopeControlIds[3][0], "A4 AMP"},
        {ov25::ampEnvelopeControlIds[3][1], "D4 AMP"},
        {ov25::ampEnvelopeControlIds[3][2], "S4 AMP"},
        {ov25::ampEnvelopeControlIds[3][3], "R4 AMP"},
        {ov25::filterEnvelopeControlIds[0][0], "AFIL 1"},
        {ov25::filterEnvelopeControlIds[0][1], "DFIL 1"},
        {ov25::filterEnvelopeControlIds[0][2], "SFIL 1"},
        {ov25::filterEnvelopeControlIds[0][3], "RFIL 1"},
        {ov25::filterEnvelopeControlIds[1][0], "AFIL 2"},
        {ov25::filterEnvelopeControlIds[1][1], "DFIL 2"},
        {ov25::filterEnvelopeControlIds[1][2], "SFIL 2"},
        {ov25::filterEnvelopeControlIds[1][3], "RFIL 2"},
        {ov25::filterEnvelopeControlIds[2][0], "AFIL 3"},
        {ov25::filterEnvelopeControlIds[2][1], "DFIL 3"},
        {ov25::filterEnvelopeControlIds[2][2], "SFIL 3"},
        {ov25::filterEnvelopeControlIds[2][3], "RFIL 3"},
        {ov25::filterEnvelopeControlIds[3][0], "AFIL 4"},
        {ov25::filterEnvelopeControlIds[3][1], "DFIL 4"},
        {ov25::filterEnvelopeControlIds[3][2], "SFIL 4"},
        {ov25::filterEnvelopeControlIds[3][3], "RFIL 4"},
        {ov25::globalPitchEnvelopeControlIds[0], "AGLOBAL"},
        {ov25::globalPitchEnvelopeControlIds[1], "DGLOBAL"},
        {ov25::globalPitchEnvelopeControlIds[2], "SGLOBAL"},
        {ov25::globalPitchEnvelopeControlIds[3], "RGLOBAL"},
        {ov25::globalFilterEnvelopeControlIds[0], "AGLBFIL TENV"},
        {ov25::globalFilterEnvelopeControlIds[1], "DGLBFIL TENV"},
        {ov25::globalFilterEnvelopeControlIds[2], "SGLBFIL TENV"},
        {ov25::globalFilterEnvelopeControlIds[3], "RGLBFIL TENV"},
        {ov25::globalAmpEnvelopeControlIds[0], "AAMP"},
        {ov25::globalAmpEnvelopeControlIds[1], "DAMP"},
        {ov25::globalAmpEnvelopeControlIds[2], "SAMP"},
        {ov25::globalAmpEnvelopeControlIds[3], "RAMP"},
        {ov25::lfoRateControlIds[0], "LFO 1 RATE"},
        {ov25::lfoRateControlIds[1], "LFO 1 CUTOFF RATE"},
        {ov25::lfoRateControlIds[2], "LFO 1 RESO RATE"},
        {ov25::lfoRateControlIds[3], "LFO 1 PAN RATE"},
        {ov25::lfoRateControlIds[4], "LFO 2 RATE"},
        {ov25::lfoRateControlIds[5], "LFO 2 CUTOFF RATE"},
        {ov25::lfoRateControlIds[6], "LFO 2 RESO RATE"},
        {ov25::lfoRateControlIds[7], "LFO 2 PAN RATE"},
        {ov25::lfoRateControlIds[8], "LFO 3 RATE"},
        {ov25::lfoRateControlIds[9], "LFO 3 CUTOFF RATE"},
        {ov25::lfoRateControlIds[10], "LFO 3 RESO RATE"},
        {ov25::lfoRateControlIds[11], "LFO 3 PAN RATE"},
        {ov25::lfoRateControlIds[12], "LFO 4 RATE"},
        {ov25::lfoRateControlIds[13], "LFO 4 CUTOFF RATE"},
        {ov25::lfoRateControlIds[14], "LFO 4 RESO RATE"},
        {ov25::lfoRateControlIds[15], "LFO 4 PAN RATE"},
        {ov25::lfoRateControlIds[16], "GLOBAL LFO PITCH RATE"},
        {ov25::lfoRateControlIds[17], "GLOBAL FIL TER RES LFO"},
    };
    // ASSERT stops the test at the first named id that is missing from the table.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ov25::ControlSpec* spec = ov25::controlById(row.id);
        ASSERT_NE(spec, nullptr);
        EXPECT_STREQ(spec->name, row.name);
    }
    // The four ON switches share a name; the section tells the oscillator.
    for (std::size_t n = 0; n < ov25::oscillatorOnControlIds.size(); ++n)
        EXPECT_EQ(ov25::controlById(ov25::oscillatorOnControlIds[n])->owner, static_cast<int>(n) + 1) << n;
}

}  // namespace
