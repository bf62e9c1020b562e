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
    ASSERT_EQ(controls.size(), 433u);  // ov25::controlCount, which every user reads
    std::set<std::uint32_t> keys;
    int earlier = 0, engine = 0, block = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlSpec& c = controls[i];
        SCOPED_TRACE(c.id);
        if (i > 0) {
            EXPECT_LT(controls[i - 1].id, c.id);
        }
        EXPECT_TRUE(keys.insert(c.key).second);
        EXPECT_GE(c.key, 12219u);
        EXPECT_LE(c.key, 2115514883u);
        ASSERT_NE(c.name, nullptr);
        ASSERT_NE(c.group, nullptr);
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
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == c.group; });
        if (it == groups.end())
            groups.emplace_back(c.group, 1);
        else
            ++it->second;
        if (c.id >= 504) {
            bankSections += c.owner == 7;
            EXPECT_TRUE(c.owner == 6 || c.owner == 7) << c.id;
        }
        // Every global group, and only those, lies in the global section.
        EXPECT_EQ(c.owner == 5, std::string(c.group).rfind("GLOBAL", 0) == 0) << c.id;
    }
    EXPECT_EQ(sections, (std::map<int, int>{{1, 52}, {2, 52}, {3, 52}, {4, 52}, {5, 45}, {6, 159}, {7, 21}}));
    // The oscillator bank's 21 parameters of the block are its section-7 rows.
    EXPECT_EQ(bankSections, 21);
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
        EXPECT_TRUE(c.minimum != c.maximum);
        if (c.minimum > c.maximum)
            reversed.push_back(c.id);
        if (c.integer)
            integers.push_back(c.id);
        EXPECT_GE(c.defaultValue, std::min(c.minimum, c.maximum));
        EXPECT_LE(c.defaultValue, std::max(c.minimum, c.maximum));
        EXPECT_TRUE(c.steps == 0 || c.steps >= 2);
        if (c.steps >= 2) {
            ++stepped;
            // The default is one of the grid's values, to float precision.
            const double grid = (c.defaultValue - c.minimum) / (double(c.maximum) - c.minimum) * (c.steps - 1);
            EXPECT_NEAR(grid, std::round(grid), 1e-5);
            EXPECT_EQ(float(ov25::denormalizeControl(c, ov25::normalizeControl(c, c.defaultValue))), c.defaultValue);
        }
    }
    EXPECT_EQ(reversed, (std::vector<int>{268, 316, 335, 342}));
    EXPECT_EQ(integers, (std::vector<int>{117}));
    EXPECT_EQ(stepped, 123);
}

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
    for (const KeyCase& c : {KeyCase{1802620000u, 292}, KeyCase{12219u, 0}, KeyCase{1802620140u, 432}, KeyCase{0u, -1},
                             KeyCase{1802620141u, -1}, KeyCase{401764461u, -1}}) {
        EXPECT_EQ(ov25::controlIndexByKey(c.key), c.index) << c.key;
        EXPECT_EQ(ov25::controlByKey(c.key), ov25::controlAt(c.index)) << c.key;
    }
    EXPECT_EQ(ov25::controlAt(0), &controls[0]);
    EXPECT_EQ(ov25::controlAt(432), &controls[432]);
    EXPECT_EQ(ov25::controlAt(-1), nullptr);
    EXPECT_EQ(ov25::controlAt(ov25::controlCount), nullptr);
    // Every row is found again by its own id and key.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(ov25::controlIndexById(controls[i].id), int(i));
        EXPECT_EQ(ov25::controlIndexByKey(controls[i].key), int(i));
    }
    // "ON" names four controls; only id or key tells them apart.
    int on = 0;
    for (const ControlSpec& c : controls)
        on += std::string(c.name) == "ON";
    EXPECT_EQ(on, 4);
}

TEST(ControlTable, ReversedRangeNormalizesAndClampsByItsBounds)
{
    const ControlSpec& pan = *ov25::controlById(268);  // 10 down to -10
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, 10.0), 0.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, -10.0), 1.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, 5.0), 0.25);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, 40.0), 0.0);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(pan, -40.0), 1.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(pan, 12.0), 10.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(pan, -12.0), -10.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(pan, 3.5), 3.5);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(pan, 0.0), 10.0);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(pan, 1.0), -10.0);

    const ControlSpec& trim = *ov25::controlById(503);  // -18 up to 6
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(trim, 0.0), 0.75);
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, 7.0), 6.0);
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, -30.0), -18.0);
}

TEST(ControlTable, ValuesThatAreNotNumbersTakeTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ControlSpec& trim = *ov25::controlById(503);
    EXPECT_DOUBLE_EQ(ov25::clampControl(trim, nan), -2.5);
    EXPECT_DOUBLE_EQ(ov25::normalizeControl(trim, nan), 15.5 / 24.0);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(trim, nan), -2.5);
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
    for (int v = 6; v <= 24; ++v)
        pool.push_back(v);
    const std::vector<Case> cases{
        {587, pool}, {507, {0, 1, 2}}, {1, {0, 10}}, {272, {0, 10}}, {580, {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ControlSpec& spec = *ov25::controlById(c.id);
        std::set<double> seen;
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
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(*ov25::controlById(587), 1.5), 24.0);
    EXPECT_DOUBLE_EQ(ov25::denormalizeControl(*ov25::controlById(587), -0.5), 6.0);
}

TEST(ControlTable, EnhancedSwitchesAtOneHalf)
{
    static_assert(ov25::enhancedOn(1.0) && ov25::enhancedOn(0.5) && !ov25::enhancedOn(0.0));
    EXPECT_FALSE(ov25::enhancedOn(std::nextafter(0.5, 0.0)));
    EXPECT_FALSE(ov25::enhancedOn(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_STREQ(ov25::controlById(ov25::enhancedControlId)->name, "ENHANCED");
}

// The ids the code names reach the rows their names say.
TEST(ControlTable, NamedIdsReachTheirRows)
{
    const struct
    {
        int id;
        const char* name;
    } rows[] = {
        {ov25::playModeControlId, "PLAY MODE"},          {ov25::glideModeControlId, "GLIDE MODE"},
        {ov25::voicePoolControlId, "VOICE POOL"},        {ov25::globalFilterCutoffControlId, "GLBFIL TENVCUTOFF"},
        {ov25::masterLevelControlId, "MASTER LEVEL"},    {ov25::globalFilterResonanceControlId, "GLBFIL TENVRESO"},
        {ov25::outputTrimControlId, "OUTPUT TRIM"},      {ov25::delayLeftMsControlId, "DELAY LEFT MS"},
        {ov25::delayRightMsControlId, "DELAY RIGHT MS"}, {ov25::compHoldControlId, "COMP HOLD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ov25::ControlSpec* spec = ov25::controlById(row.id);
        ASSERT_NE(spec, nullptr);
        EXPECT_STREQ(spec->name, row.name);
    }
}

}  // namespace
