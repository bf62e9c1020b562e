// The factory bank: its order, ids and categories, the rules its values keep,
// the one preset given in full, and that the library takes and reproduces it.

#include "presets/ControlTable.h"
#include "presets/FactoryBank.h"
#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"
#include "tests/presetstore/PresetFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds the bank on the first call and hands every test in this file the same vector; the test
// that builds a second bank compares it against this one.
const std::vector<ov25::FactoryPreset>& bank()
{
    static const std::vector<ov25::FactoryPreset> built = ov25::makeFactoryBank();
    return built;
}

float valueOf(const ov25::FactoryPreset& preset, int controlId)
{
    // Snapshot values are keyed by the control's key, not by its id, so the id is first looked up
    // in the control table; at() throws when the preset lacks that key, and that fails the calling
    // test.
    return preset.snapshot.values.at(static_cast<int>(ov25::controlById(controlId)->key));
}

// Collects the names of presets whose value for the control equals the given float exactly, in
// bank order; callers compare the result with ordered lists, so the order matters.
std::vector<std::string> namesWhere(int controlId, float value)
{
    std::vector<std::string> names;
    for (const ov25::FactoryPreset& preset : bank())
        if (valueOf(preset, controlId) == value)
            names.push_back(preset.snapshot.name);
    return names;
}

// The controls that the bank varies, by id.
std::set<int> varyingIds()
{
    // These 54 single ids and the 35 ids from the nine inclusive ranges below (3 + 2 + 5 + 9 + 3 +
    // 3 + 2 + 2 + 6) make the 89 that the next test expects; no range overlaps a listed id.
    std::set<int> ids = {15,  23,  32,  38,  41,  55,  93,  126, 133, 151, 165, 193, 200, 204, 208, 211, 215, 250,
                         256, 270, 272, 299, 301, 303, 313, 325, 333, 337, 344, 356, 366, 368, 372, 407, 501, 511,
                         512, 528, 530, 532, 540, 542, 546, 549, 552, 556, 559, 563, 567, 575, 579, 588, 643, 644};
    // Each pair is inclusive at both ends, so {399, 401} adds 399, 400 and 401.
    for (const auto& [from, to] : {std::pair{399, 401},
                                   {404, 405},
                                   {503, 507},
                                   {514, 522},
                                   {534, 536},
                                   {571, 573},
                                   {585, 586},
                                   {624, 625},
                                   {627, 632}})
        for (int id = from; id <= to; ++id)
            ids.insert(id);
    return ids;
}

TEST(FactoryBank, OrderIdsAndCategories)
{
    const auto& presets = bank();
    // The eight category runs below add up to this count: 1 + 24 + 20 + 18 + 14 + 10 + 10 + 4 =
    // 101.
    ASSERT_EQ(presets.size(), 101u);
    EXPECT_EQ(presets[0].id, "factory:init");
    EXPECT_EQ(presets[0].category, "Init");
    EXPECT_EQ(presets[0].snapshot.name, "INIT / Four analog voices");
    EXPECT_EQ(presets[100].id, "factory:30d65dbff214507fac1df03d2ab890dd");
    EXPECT_EQ(presets[100].snapshot.name, "Signal Archaeology II");
    EXPECT_EQ(presets[100].category, "Textures");
    // Index 45 is the first preset after the Init, Bass and Lead runs (1 + 24 + 20), so it opens
    // the Keys & Organ run.
    EXPECT_EQ(presets[45].id, "factory:70452106dc6d5c73a21ae28f2f3962af");
    EXPECT_EQ(presets[45].snapshot.name, "Magnetic Tines II");

    const std::vector<std::pair<std::string, int>> runs = {
        {"Init", 1},  {"Bass", 24},   {"Lead", 20}, {"Keys & Organ", 18}, {"Plucks", 14}, {"Brass & Strings", 10},
        {"Pads", 10}, {"Textures", 4}};
    // Walks the bank once in order, so each run must fill exactly its count of consecutive
    // positions; the streamed position names the index that fails.
    std::size_t position = 0;
    for (const auto& [category, count] : runs)
        for (int i = 0; i < count; ++i, ++position)
            EXPECT_EQ(presets[position].category, category) << position;

    std::set<std::string> ids;
    std::set<std::string> names;
    for (std::size_t k = 0; k < presets.size(); ++k) {
        const ov25::FactoryPreset& preset = presets[k];
        ids.insert(preset.id);
        names.insert(preset.snapshot.name);
        // No factory preset carries encoded state, so its sound is given by its values alone.
        EXPECT_TRUE(preset.snapshot.state.empty());
        // The Init preset's id is not a hash, so only the other presets are checked for the prefix
        // and 32 lower-case hex digits.
        if (k == 0)
            continue;
        // Eight characters is the length of the prefix that the next line checks, which leaves the
        // 32-digit hash.
        const std::string hex = preset.id.substr(8);
        EXPECT_EQ(preset.id.substr(0, 8), "factory:");
        EXPECT_EQ(hex.size(), 32u) << preset.id;
        EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) << preset.id;
    }
    // Sets drop duplicates, so a size of 101 shows that no two presets share an id or a name.
    EXPECT_EQ(ids.size(), 101u);
    EXPECT_EQ(names.size(), 101u);
}

TEST(FactoryBank, EveryValueLiesInRangeOnItsGrid)
{
    for (const ov25::FactoryPreset& preset : bank()) {
        SCOPED_TRACE(preset.snapshot.name);
        // The count must match the control table, and the lookup below then finds each control's
        // own key.
        ASSERT_EQ(preset.snapshot.values.size(), static_cast<std::size_t>(ov25::controlCount));
        for (const ov25::ControlSpec& control : ov25::controls) {
            const auto found = preset.snapshot.values.find(static_cast<int>(control.key));
            ASSERT_NE(found, preset.snapshot.values.end()) << control.id;
            const float value = found->second;
            // Taking the min and the max lets a control whose minimum lies above its maximum pass
            // on the same terms.
            EXPECT_GE(value, std::min(control.minimum, control.maximum)) << control.id;
            EXPECT_LE(value, std::max(control.minimum, control.maximum)) << control.id;
            // Only controls with at least two steps have a grid. For a control from 0 to 10 with
            // 11 steps, a value of 5 gives position (5 - 0) / 10 * 10 = 5, a whole step.
            if (control.steps >= 2) {
                // The grid values are the float nearest min + k (max - min) / (N - 1):
                // a position within 1e-5 of a whole step is on the grid (float
                // rounding of a value up to 2000 moves a position by far less).
                const double position = (static_cast<double>(value) - control.minimum)
                                        / (static_cast<double>(control.maximum) - control.minimum)
                                        * (control.steps - 1);
                EXPECT_NEAR(position, std::round(position), 1e-5) << control.id;
            }
        }
    }
}

TEST(FactoryBank, InitHoldsTheDefaultsAndTheOthersDifferInThirtyEightToFiftySeven)
{
    const std::set<int> varying = varyingIds();
    // Checks the list itself, so that an id lost from or added to varyingIds cannot make the
    // comparison at the end fail for the wrong reason.
    ASSERT_EQ(varying.size(), 89u);
    std::set<int> varied;
    for (std::size_t k = 0; k < bank().size(); ++k) {
        const ov25::FactoryPreset& preset = bank()[k];
        SCOPED_TRACE(preset.snapshot.name);
        int differences = 0;
        for (const ov25::ControlSpec& control : ov25::controls) {
            // A value counts as changed only when it differs exactly from the control's default,
            // and each change must fall on a control in the varying set.
            if (valueOf(preset, control.id) == control.defaultValue)
                continue;
            ++differences;
            varied.insert(control.id);
            EXPECT_TRUE(varying.count(control.id)) << "control " << control.id << " " << control.name;
        }
        // The Init preset must equal the defaults in every control, and each other preset must
        // differ in 38 to 57 controls.
        if (k == 0) {
            EXPECT_EQ(differences, 0);
        } else {
            EXPECT_GE(differences, 38);
            EXPECT_LE(differences, 57);
        }
    }
    // Exactly these 89 vary; the other 344 hold their defaults everywhere.
    EXPECT_EQ(varied, varying);
    // These four controls hold the same value in all 101 presets.
    for (const auto& [id, value] : {std::pair{500, 1.0f}, {587, 12.0f}, {117, -1.0f}, {642, 0.0f}})
        EXPECT_EQ(namesWhere(id, value).size(), 101u) << id;
}

TEST(FactoryBank, PlayModeGlideStackAndOscillatorRules)
{
    std::vector<std::string> mono;
    for (const ov25::FactoryPreset& preset : bank()) {
        const bool bassOrLead = preset.category == "Bass" || preset.category == "Lead";
        // These two presets from the Bass and Lead runs are the exceptions that hold 0 for control
        // 518.
        const bool polyException = preset.snapshot.name == "Poly Prism" || preset.snapshot.name == "Wide Gold Hook";
        EXPECT_EQ(valueOf(preset, 518), bassOrLead && !polyException ? 1.0f : 0.0f) << preset.snapshot.name;
        // Oscillators 1 and 2 sound in every preset.
        EXPECT_EQ(valueOf(preset, 1), 10.0f);
        EXPECT_EQ(valueOf(preset, 271), 10.0f);
    }
    // The 24 Bass and 20 Lead presets, less the two exceptions, give 42.
    EXPECT_EQ(namesWhere(518, 1.0f).size(), 42u);

    EXPECT_EQ(namesWhere(585, 1.0f),
              (std::vector<std::string>{"Liquid Acid", "Satin Solo", "Square Champion", "Rubber Band"}));
    EXPECT_EQ(namesWhere(585, 2.0f), (std::vector<std::string>{"Portside Glide", "Low Golden Glide"}));
    // 4 + 2 + 95 = 101, so control 585 takes only 0, 1 and 2 across the bank; the counts below for
    // 517, 270 and 272 also sum to 101.
    EXPECT_EQ(namesWhere(585, 0.0f).size(), 95u);

    EXPECT_EQ(namesWhere(517, 2.0f),
              (std::vector<std::string>{"Reese Transit", "Golden Unison", "Wide Gold Hook", "Velvet Horizon II",
                                        "Cloud Atlas II", "Tape Constellation II", "Ocean Coils II"}));
    EXPECT_EQ(namesWhere(517, 1.0f).size(), 94u);

    EXPECT_EQ(namesWhere(270, 0.0f).size(), 57u);
    EXPECT_EQ(namesWhere(270, 10.0f).size(), 44u);
    EXPECT_EQ(namesWhere(272, 0.0f), (std::vector<std::string>{"Golden Sequence", "Square Champion"}));
    EXPECT_EQ(namesWhere(272, 10.0f).size(), 99u);
}

TEST(FactoryBank, AtlasFoundationInFull)
{
    // Index 1 is the first preset of the Bass run.
    const ov25::FactoryPreset& atlas = bank()[1];
    EXPECT_EQ(atlas.snapshot.name, "Atlas Foundation");
    // The 42 controls that this preset sets, each paired with its exact value; every other control
    // must hold its default.
    const std::vector<std::pair<int, float>> changed = {
        {32, 6.110424f}, {38, 5},          {41, 5.950528f},  {55, 6.36017f},   {93, 5.5f},   {133, 1},
        {151, 0.1f},     {193, 5.5103f},   {200, 5.638181f}, {204, 5.638181f}, {208, 3.6f},  {211, 7.8f},
        {215, 1},        {256, 2},         {270, 0},         {299, 5},         {301, 5},     {303, 5},
        {313, 2},        {325, 0},         {333, 0},         {337, 0},         {356, 0},     {366, 1.4f},
        {372, 2.2f},     {404, 5.638181f}, {405, 5.638181f}, {407, 5.638181f}, {501, 0.55f}, {503, 5.8f},
        {504, 34},       {506, 0.4f},      {518, 1},         {521, 4},         {522, 0},     {540, 0},
        {542, 0},        {588, 140},       {624, 3},         {628, 32},        {630, 12},    {644, 5.638181f}};
    for (const ov25::ControlSpec& control : ov25::controls) {
        const auto it =
            std::find_if(changed.begin(), changed.end(), [&](const auto& c) { return c.first == control.id; });
        // A control absent from the list is compared with its default, so a change to any other
        // control fails here.
        EXPECT_EQ(valueOf(atlas, control.id), it != changed.end() ? it->second : control.defaultValue) << control.id;
    }
}

TEST(FactoryBank, BuildsEqualBanksAndTheLibraryReproducesThem)
{
    // A second, separate build must equal the cached one in order, ids, categories, names and
    // values, so building the bank gives the same result each time.
    const std::vector<ov25::FactoryPreset> again = ov25::makeFactoryBank();
    ASSERT_EQ(again.size(), bank().size());
    for (std::size_t k = 0; k < again.size(); ++k) {
        EXPECT_EQ(again[k].id, bank()[k].id);
        EXPECT_EQ(again[k].category, bank()[k].category);
        EXPECT_EQ(again[k].snapshot.name, bank()[k].snapshot.name);
        EXPECT_EQ(again[k].snapshot.values, bank()[k].snapshot.values);
    }

    // The library accepts the whole bank, and each encoded preset decodes to
    // the same sound.
    const ov25::PresetLibraryCore core("", ov25::makePresetSchema(), again);
    // The core was given an empty folder path, so it lists only the factory bank, in bank order.
    const std::vector<ov25::LibraryEntry> entries = core.list();
    ASSERT_EQ(entries.size(), 101u);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE(entries[k].name);
        EXPECT_EQ(entries[k].category, bank()[k].category);
        // Loading a factory preset yields encoded state, and decoding that state must give back
        // the preset's values.
        const ov25::Snapshot loaded = core.load(entries[k].id);
        EXPECT_EQ(core.decode(loaded.state).values, bank()[k].snapshot.values);
    }
    // The initial sound's file carries the template's values.
    const ov25::Snapshot init = core.decode(ov25::makePresetSchema().templatePreset);
    // The template file decodes to the Init preset's values, which the earlier test showed to be
    // the defaults.
    EXPECT_EQ(init.values, bank()[0].snapshot.values);
}

TEST(FactoryBank, FindsPresetsByIdOrNameAndNamesThemWhenNoneMatches)
{
    // Lookups return the preset's index. An exact id and a name matched without regard to case
    // find the same preset, as index 10 shows for both.
    EXPECT_EQ(ov25::findFactoryPreset(bank(), "factory:init"), 0u);
    EXPECT_EQ(ov25::findFactoryPreset(bank(), "factory:15d6e429a5b85195b9d9837d557c3f0b"), 10u);
    EXPECT_EQ(ov25::findFactoryPreset(bank(), "Liquid Acid"), 10u);
    EXPECT_EQ(ov25::findFactoryPreset(bank(), "liquid ACID"), 10u);
    EXPECT_EQ(ov25::findFactoryPreset(bank(), "signal archaeology ii"), 100u);
    // A name that only begins a preset's name matches nothing, so the lookup throws and errorOf
    // captures the message.
    const std::string message = presetfiles::errorOf([] { ov25::findFactoryPreset(bank(), "Liquid"); });
    // rfind at position 0 tests for a prefix: the message quotes the query, then lists the bank's
    // names in order, separated by commas.
    EXPECT_EQ(
        message.rfind("No factory preset is called \"Liquid\". The factory presets are: INIT / Four analog voices, "
                      "Atlas Foundation, Roundhouse,",
                      0),
        0u)
        << message;
    // The list ends with the last preset's name and a full stop.
    EXPECT_NE(message.find("Signal Archaeology II."), std::string::npos);
}

}  // namespace
