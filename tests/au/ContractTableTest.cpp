// The AU parameter contracts against the instrument's control table: the table
// is data, so these checks are the relations it must keep with the controls.
#include "au/ParameterContracts.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vesk::au {
namespace {

// Index in parameterContracts where block B starts: block A fills indices 0..427, and block B's 34
// names of 17 rows each add 578, giving the 1006 rows checked below.
constexpr std::size_t blockBStart = 428;

// Drops every space and keeps all other characters, so "A B C" becomes "ABC".
std::string withoutBlanks(std::string name)
{
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

// Checks table-wide rules: nativeIds strictly ascend from 8 to 1222, legacy ids are non-zero and
// unique, each range has minimum below maximum, value lists hold at most 17 entries, and unit is 0
// or 1 with exactly one row at 1.
TEST(ContractTable, IdentitiesAscendAndLegacyIdsAreUniqueAndNonZero)
{
    ASSERT_EQ(parameterContracts.size(), 1006u);
    EXPECT_EQ(parameterContracts.front().nativeId, 8u);
    EXPECT_EQ(parameterContracts.back().nativeId, 1222u);
    std::set<std::int32_t> legacy;
    int indexed = 0;
    for (std::size_t j = 0; j < parameterContracts.size(); ++j) {
        const auto& row = parameterContracts[j];
        SCOPED_TRACE(row.nativeId);
        if (j > 0) {
            EXPECT_LT(parameterContracts[j - 1].nativeId, row.nativeId);
        }
        EXPECT_NE(row.legacyId, 0);
        // insert().second is false when the legacy id was already seen, which marks a duplicate.
        EXPECT_TRUE(legacy.insert(row.legacyId).second);
        EXPECT_LT(row.minimum, row.maximum);
        // 17 is the length of the MIDI channel row's value list, the only row that has one.
        EXPECT_LE(row.valueCount, 17u);
        indexed += row.unit == 1 ? 1 : 0;
        EXPECT_TRUE(row.unit == 0 || row.unit == 1);
    }
    EXPECT_EQ(indexed, 1);
}

TEST(ContractTable, BlockAFollowsTheControlTableInIdOrder)
{
    // Contract names that are not derived from the control table's name. These are used exactly as
    // written, ahead of the blank-stripping rule.
    static const std::map<int, std::string> renamed = {
        {69, "Feedback"},       {70, "Feedback"}, {71, "GLOBAL PITCH"},    {72, "GLOBAL PITCH +"},
        {73, "GLOBAL PITCH -"}, {83, "Knob"},     {86, "GLOBALLFOCUTOFF"}, {96, "NOISE W"},
        {101, "MAINHIDDEN"},    {104, "NOISE P"}, {115, "MAIN"},           {117, "MIDI to CV Channel"},
        {145, "FXswitch"},      {165, "OSC1PAN"}, {253, "GLBFILTENVTYPE"}, {399, "OSC4PAN"},
        {400, "OSC2PAN"},       {401, "OSC3PAN"}};
    // Control ids with no contract row. They are skipped without advancing j, so the rows after
    // them keep their positions.
    static const std::set<int> withoutRow = {1, 95, 270, 271, 272};
    // Pan depth ids whose control table range is stored from 10 down to -10.
    static const std::set<int> panDepth = {268, 316, 335, 342};

    // j steps through parameterContracts in step with the control table, so both must list the
    // same ids in the same order.
    std::size_t j = 0;
    for (const auto& control : ov25::controls) {
        if (withoutRow.count(control.id) != 0)
            continue;
        // Stops before block A could spill into block B's rows if the control table gains a row.
        ASSERT_LT(j, blockBStart);
        const auto& row = parameterContracts[j++];
        SCOPED_TRACE(control.id);
        EXPECT_EQ(row.nativeId, static_cast<std::uint32_t>(control.id));
        EXPECT_EQ(static_cast<std::uint32_t>(row.legacyId), control.key);
        const auto it = renamed.find(control.id);
        // Renamed ids win. Below id 500 the name loses its blanks, and from 500 up it is kept
        // whole. For example, 503 keeps "OUTPUT TRIM", as TellingRows confirms.
        const std::string expected = it != renamed.end() ? it->second
                                     : control.id < 500  ? withoutBlanks(control.name)
                                                         : std::string(control.name);
        EXPECT_EQ(row.name, expected);
        // The MIDI channel row has unit 1 and 17 values, so the checks below would fail on it;
        // TheMidiChannelRowIsTheOneIndexedRow covers it instead.
        if (control.id == 117)
            continue;
        if (panDepth.count(control.id) != 0) {
            // Stored 10 to -10 in the control table; the AU range runs upwards.
            EXPECT_EQ(control.minimum, 10.0f);
            EXPECT_EQ(row.minimum, -10.0f);
            EXPECT_EQ(row.maximum, 10.0f);
        } else {
            EXPECT_EQ(row.minimum, control.minimum);
            EXPECT_EQ(row.maximum, control.maximum);
        }
        EXPECT_EQ(row.unit, 0u);
        EXPECT_EQ(row.valueCount, 0u);
    }
    // Every block A row has been matched, and none is left over before block B.
    EXPECT_EQ(j, blockBStart);
}

TEST(ContractTable, TheMidiChannelRowIsTheOneIndexedRow)
{
    // Position 55 in block A holds control id 117.
    const auto& row = parameterContracts[55];
    EXPECT_EQ(row.nativeId, 117u);
    EXPECT_STREQ(row.name, "MIDI to CV Channel");
    EXPECT_EQ(row.legacyId, 494097852);
    EXPECT_EQ(row.minimum, 0.0f);
    EXPECT_EQ(row.maximum, 16.0f);
    EXPECT_EQ(row.unit, 1u);
    ASSERT_EQ(row.valueCount, 17u);
    // Raw values 0..16 map to the value list -1, 0, 1 … 15, so the entry at k is k - 1.
    for (std::uint32_t k = 0; k < 17; ++k)
        EXPECT_EQ(row.values[k], static_cast<std::int32_t>(k) - 1);
}

TEST(ContractTable, BlockBHoldsTheLfoSyncPhaseAndKeyFollowNamesInByteOrder)
{
    // The 34 names are those of the control table's "LFO" group (ids 589..622).
    std::vector<std::string> names;
    // Every control key is gathered here, so block B's legacy ids can be checked against all of
    // them.
    std::set<std::uint32_t> keys;
    for (const auto& control : ov25::controls) {
        keys.insert(control.key);
        if (std::string(control.group) == "LFO")
            names.emplace_back(control.name);
    }
    ASSERT_EQ(names.size(), 34u);
    // std::string comparison sorts char by char, which gives the byte order in which block B lists
    // its groups.
    std::sort(names.begin(), names.end());

    for (std::size_t g = 0; g < names.size(); ++g) {
        SCOPED_TRACE(names[g]);
        for (std::size_t k = 0; k < 17; ++k) {
            // Group g, step k sits at index 428 + 17g + k and has nativeId 645 + 17g + k; for
            // example, g = 1, k = 0 gives index 445 and id 662.
            const auto& row = parameterContracts[blockBStart + 17 * g + k];
            EXPECT_EQ(row.nativeId, 645 + 17 * g + k);
            EXPECT_EQ(row.name, names[g]);
            EXPECT_EQ(row.minimum, 0.0f);
            EXPECT_EQ(row.maximum, 10.0f);
            EXPECT_EQ(row.unit, 0u);
            EXPECT_EQ(row.valueCount, 0u);
            // A block B legacy id must not reuse any control's key.
            EXPECT_EQ(keys.count(static_cast<std::uint32_t>(row.legacyId)), 0u);
            if (k > 0) {
                // Within one name's 17 rows, legacy ids strictly ascend.
                EXPECT_LT(parameterContracts[blockBStart + 17 * g + k - 1].legacyId, row.legacyId);
            }
        }
    }
    // Pins the first name after sorting, along with the legacy ids at both ends of the first group
    // and of the whole table.
    EXPECT_STREQ(parameterContracts[blockBStart].name, "GLOBAL CUT LFO SYNC");
    EXPECT_EQ(parameterContracts[blockBStart].legacyId, 58608264);
    EXPECT_EQ(parameterContracts[blockBStart + 16].legacyId, 2076551802);
    EXPECT_EQ(parameterContracts.back().legacyId, 2106952997);
}

// Spot-checks rows at the edges: the first id, a negative minimum, a pan depth, ids past 500 that
// keep their blanks, the last block A row, and the first and last block B rows.
TEST(ContractTable, TellingRows)
{
    struct Case
    {
        std::uint32_t nativeId;
        const char* name;
        float minimum, maximum;
    };
    const Case cases[] = {
        {8, "AGLOBALLFOPITCH", 0, 10},       {32, "GLBFILTENVCUTOFF", -6, 10},    {268, "LFO1PANDEPTH", -10, 10},
        {503, "OUTPUT TRIM", -18, 6},        {587, "VOICE POOL", 6, 24},          {644, "COMP HOLD", 0, 11},
        {645, "GLOBAL CUT LFO SYNC", 0, 10}, {1222, "OSC 4 RES LFO SYNC", 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nativeId);
        // Looks each row up by nativeId rather than by index, so a shifted position still finds
        // it.
        const auto it = std::find_if(parameterContracts.begin(), parameterContracts.end(),
                                     [&](const ParameterContract& row) { return row.nativeId == c.nativeId; });
        ASSERT_NE(it, parameterContracts.end());
        EXPECT_STREQ(it->name, c.name);
        EXPECT_EQ(it->minimum, c.minimum);
        EXPECT_EQ(it->maximum, c.maximum);
    }
}

}  // namespace
}  // namespace vesk::au
