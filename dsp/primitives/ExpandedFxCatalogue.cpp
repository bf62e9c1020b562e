/*
 * Builds the effect catalogue from constant row and detail-page tables, which a static_assert
 * checks at compile time, and serves it through look-ups that build their arrays on first call.
 * Rows copy the table data, except that engine-path types (34 and up) take one of two shared
 * normalized control sets; type 35 takes the alternate set. Detail pages are placed by type, then
 * types 34 to 41 are overwritten with a sixteen-control normalized page, and types without a page
 * keep the empty one.
 */
#include "dsp/primitives/ExpandedFxCatalogue.h"

#include <algorithm>

namespace orvane {
namespace {

struct CatalogueRowData
{
    int type;
    std::string_view key;
    std::string_view title;
    std::string_view category;
    std::string_view description;
    std::int32_t modeCount;
    std::array<std::string_view, kExpandedFxMaxModes> modeNames;
    std::int32_t controlCount;
    bool tempoSync;
    std::array<FxControlSpec, kExpandedFxMaxControls> controls;  // classic rows only
};

struct DetailPageData
{
    int type;
    std::int32_t count;
    std::array<FxControlSpec, kExpandedFxMaxDetails> controls;
};

#include "dsp/primitives/ExpandedFxCatalogueData.inc"

// The look-ups index the rows by type - 14, and a blank place in a row or page must
// never be counted as a control.
constexpr bool catalogueIsConsistent()
{
    for (std::size_t i = 0; i < kCatalogueRows.size(); ++i) {
        const CatalogueRowData& row = kCatalogueRows[i];
        // Row i must hold type 14 + i, so type 34 sits at index 20 and the look-ups can index
        // directly instead of searching.
        if (row.type != kExpandedFxFirstType + static_cast<int>(i))
            return false;
        if (row.modeCount < 1 || row.modeCount > kExpandedFxMaxModes)
            return false;
        if (row.controlCount < 0 || row.controlCount > kExpandedFxMaxControls)
            return false;
        // A mode name is present exactly for the modes below modeCount: modeCount 3 means names in
        // places 0..2 and blanks in 3..15.
        for (int m = 0; m < kExpandedFxMaxModes; ++m)
            if (row.modeNames[m].empty() != (m >= row.modeCount))
                return false;
        // Only classic rows have their control names checked, because buildRows replaces the
        // controls of engine-path rows.
        if (row.type < 34)
            for (int k = 0; k < kExpandedFxMaxControls; ++k)
                if (row.controls[k].name.empty() != (k >= row.controlCount))
                    return false;
    }
    for (const DetailPageData& page : kDetailPages) {
        if (page.count < 0 || page.count > kExpandedFxMaxDetails)
            return false;
        for (int d = 0; d < kExpandedFxMaxDetails; ++d)
            if (page.controls[d].name.empty() != (d >= page.count))
                return false;
    }
    // The table must cover all 42 types from 14 to 55, so that every place of the built arrays
    // gets data.
    return kCatalogueRows.size() == static_cast<std::size_t>(kExpandedFxTypeCount);
}
static_assert(catalogueIsConsistent(), "the catalogue data is malformed");

constexpr std::array<std::string_view, kExpandedFxMaxControls> kNormalizedNames{
    "CONTROL 1", "CONTROL 2",  "CONTROL 3",  "CONTROL 4",  "CONTROL 5",  "CONTROL 6",  "CONTROL 7",  "CONTROL 8",
    "CONTROL 9", "CONTROL 10", "CONTROL 11", "CONTROL 12", "CONTROL 13", "CONTROL 14", "CONTROL 15", "CONTROL 16"};

std::array<FxControlSpec, kExpandedFxMaxControls> normalizedControls()
{
    std::array<FxControlSpec, kExpandedFxMaxControls> controls{};
    for (int k = 0; k < kExpandedFxMaxControls; ++k)
        controls[k] = FxControlSpec{kNormalizedNames[k], "", 0.0f, 1.0f, 0.0f, 1e-6f};
    return controls;
}

std::array<ExpandedFxSpec, kExpandedFxTypeCount> buildRows()
{
    std::array<ExpandedFxSpec, kExpandedFxTypeCount> rows{};
    for (std::size_t i = 0; i < kCatalogueRows.size(); ++i) {
        const CatalogueRowData& data = kCatalogueRows[i];
        ExpandedFxSpec& row = rows[i];
        row.key = data.key;
        row.title = data.title;
        row.category = data.category;
        row.description = data.description;
        row.modeNames = data.modeNames;
        row.modeCount = data.modeCount;
        // Engine-path rows carry the normalized controls; their count says how many apply.
        row.controls = data.type >= 34 ? coreFxNormalizedControls(data.type == 35) : data.controls;
        row.controlCount = data.controlCount;
        row.tempoSync = data.tempoSync;
    }
    return rows;
}

std::array<ExpandedFxDetailSpec, kExpandedFxTypeCount> buildDetailPages()
{
    std::array<ExpandedFxDetailSpec, kExpandedFxTypeCount> pages{};
    for (const DetailPageData& data : kDetailPages) {
        // Pages are placed by type - 14; if two entries share a type, the later one wins.
        ExpandedFxDetailSpec& page = pages[static_cast<std::size_t>(data.type - kExpandedFxFirstType)];
        page.controls = data.controls;
        page.count = data.count;
    }
    ExpandedFxDetailSpec normalized{};
    // The sixteen normalized controls fill places 0..15 of the 24-place page, and places 16..23
    // stay blank to match count 16.
    std::copy_n(normalizedControls().begin(), kExpandedFxMaxControls, normalized.controls.begin());
    normalized.count = kExpandedFxMaxControls;
    // This runs after the table pages are placed, so types 34 to 41 get this page even when the
    // table lists one for them.
    for (int type = 34; type <= 41; ++type)
        pages[static_cast<std::size_t>(type - kExpandedFxFirstType)] = normalized;
    return pages;
}

}  // namespace

const std::array<FxControlSpec, kExpandedFxMaxControls>& coreFxNormalizedControls(bool alternate)
{
    // Each set is built once, on first call, with C++ thread-safe static initialization, so the
    // returned references stay valid for the rest of the program.
    static const std::array<FxControlSpec, kExpandedFxMaxControls> standard = [] {
        auto controls = normalizedControls();
        controls[0].defaultValue = 0.3f;
        return controls;
    }();
    static const std::array<FxControlSpec, kExpandedFxMaxControls> alternateSet = [] {
        auto controls = normalizedControls();
        controls[0].defaultValue = 1.0f / 3.0f;
        controls[1].defaultValue = 0.375f;
        controls[2].defaultValue = 1.0f;
        controls[3].defaultValue = 0.5f;
        return controls;
    }();
    return alternate ? alternateSet : standard;
}

const ExpandedFxSpec& expandedFxSpec(int type)
{
    static const std::array<ExpandedFxSpec, kExpandedFxTypeCount> rows = buildRows();
    // An out-of-range type clamps to the nearest end: type 3 gives row 0 (type 14), and type 60
    // gives row 41 (type 55).
    const int clamped = std::clamp(type, kExpandedFxFirstType, kExpandedFxLastType);
    return rows[static_cast<std::size_t>(clamped - kExpandedFxFirstType)];
}

const ExpandedFxDetailSpec& expandedFxDetailSpec(int type)
{
    static const std::array<ExpandedFxDetailSpec, kExpandedFxTypeCount> pages = buildDetailPages();
    static const ExpandedFxDetailSpec empty{};
    // Unlike expandedFxSpec, an out-of-range type gets the shared empty page with count 0, not a
    // clamped one.
    if (type < kExpandedFxFirstType || type > kExpandedFxLastType)
        return empty;
    return pages[static_cast<std::size_t>(type - kExpandedFxFirstType)];
}

}  // namespace orvane
