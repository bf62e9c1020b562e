/*
 * Tests the expanded effect catalogue from three sides: each FxType enumerator must hold the
 * integer whose catalogue row carries the same key, expandedFxDefaults must fill a record's
 * controls and detail page from the row and page its type selects, and the tank, up/down and peak
 * front-end tables must hold fixed names, units, ranges and steps. The helper expectRecordDefaults
 * checks every field outside the controls and detail arrays. Each defaults test calls it and then
 * checks only those two arrays. Types are passed as plain ints, so values below 14 and above 55
 * are exercised as well as the named ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "modules/fx/expanded/ExpandedFxParameters.h"

using namespace orvane;

// The tests cast FxType to int and hand plain ints to the lookups, so the enum's underlying type
// is pinned to a 32-bit signed integer to keep those casts exact.
static_assert(std::is_same_v<std::underlying_type_t<FxType>, std::int32_t>);

namespace {

// Fields of a fresh record that expandedFxDefaults never changes, whatever the type.
void expectRecordDefaults(const ExpandedFxParameters& p)
{
    // The mode and the variant selectors start at 0, which is also the value a value-initialised
    // record would hold.
    EXPECT_EQ(p.mode, 0);
    EXPECT_FALSE(p.tempoSync);
    EXPECT_EQ(p.syncDivision, 6);
    EXPECT_EQ(p.tempo, 120.0);
    EXPECT_FALSE(p.cubicReads);
    EXPECT_FALSE(p.shimmerGate);
    EXPECT_TRUE(p.shimmerMixMode);
    EXPECT_FALSE(p.shimmerSwitch);
    EXPECT_EQ(p.echoVariant, 0);
    EXPECT_EQ(p.fuzzEngine, 0);
    EXPECT_EQ(p.fuzzCharacter, 0);
    EXPECT_FALSE(p.fuzzAutoLevel);
    EXPECT_EQ(p.fuzzDrive, 0.0f);
    EXPECT_FALSE(p.contourVariant);
    EXPECT_EQ(p.contourFrequency, 8000.0f);
    EXPECT_EQ(p.contourGain, 0.0f);
    // Exact float equality, so the stored default must be this very literal: a value computed as
    // sqrt(0.5) would round to 0.70710677f and fail.
    EXPECT_EQ(p.contourQ, 0.70711f);
    EXPECT_EQ(p.contourAmount, 1.0f);
    EXPECT_FALSE(p.spaceTankVariant);
    EXPECT_FALSE(p.upDownVariant);
    EXPECT_FALSE(p.upDownOption);
    EXPECT_FALSE(p.peakVariant);
    EXPECT_FALSE(p.stereoTrimVariant);
    EXPECT_EQ(p.trimLevel, 0.66995f);
    // Each front-end array is checked slot by slot against its table's defaultValue, for as many
    // slots as the table has rows.
    for (std::size_t i = 0; i < tankControls.size(); ++i)
        EXPECT_EQ(p.tankParameters[i], tankControls[i].defaultValue) << "tank " << i;
    for (std::size_t i = 0; i < upDownControls.size(); ++i)
        EXPECT_EQ(p.upDownParameters[i], upDownControls[i].defaultValue) << "up/down " << i;
    for (std::size_t i = 0; i < peakControls.size(); ++i)
        EXPECT_EQ(p.peakParameters[i], peakControls[i].defaultValue) << "peak " << i;
    // Every band gain starts at unity, not at zero like the other arrays.
    for (float g : p.bandGains)
        EXPECT_EQ(g, 1.0f);
    EXPECT_FALSE(p.transferMultiband);
    EXPECT_FALSE(p.transferOption);
    EXPECT_FALSE(p.shiftBlend);
    // transferCurves is an array of curves, and every point of every curve starts at 0.
    for (const auto& curve : p.transferCurves)
        for (float v : curve)
            EXPECT_EQ(v, 0.0f);
}

}  // namespace

// Pins each FxType enumerator to a fixed integer and checks that the catalogue row found by that
// integer carries the expected key.
TEST(ExpandedFxParameters, FxTypeValuesAreNamedByTheCatalogueKeys)
{
    // Each case holds the enumerator, the integer it must equal and the key the catalogue row for
    // that integer must carry.
    const struct
    {
        FxType type;
        int value;
        const char* key;
    } cases[] = {
        {FxType::Space, 14, "Space"},
        {FxType::Echo, 15, "Echo"},
        {FxType::Pitch, 16, "Pitch"},
        {FxType::Stereo, 17, "Stereo"},
        {FxType::Motion, 18, "Motion"},
        {FxType::Fuzz, 19, "Fuzz"},
        {FxType::LoFi, 20, "LoFi"},
        {FxType::Buffer, 21, "Buffer"},
        {FxType::Spectral, 22, "Spectral"},
        {FxType::Ensemble, 23, "Ensemble"},
        {FxType::Sweep, 24, "Sweep"},
        {FxType::Comb, 25, "Comb"},
        {FxType::ParamEQ, 26, "ParamEQ"},
        {FxType::Dynamics, 27, "Dynamics"},
        {FxType::CompV2, 28, "CompV2"},
        {FxType::LimitV2, 29, "LimitV2"},
        {FxType::Resonance, 30, "Resonance"},
        {FxType::TapField, 31, "TapField"},
        {FxType::Impulse, 32, "Impulse"},
        {FxType::ToneFilter, 33, "ToneFilter"},
        {FxType::VectorSet, 34, "VectorSet"},
        {FxType::SpectrumSet, 35, "SpectrumSet"},
        {FxType::VectorSpread, 36, "VectorSpread"},
        {FxType::SpectrumMotion, 37, "SpectrumMotion"},
        {FxType::SpectrumShaper, 38, "SpectrumShaper"},
        {FxType::VectorPhase, 39, "VectorPhase"},
        {FxType::VectorDynamics, 40, "VectorDynamics"},
        {FxType::VectorTap, 41, "VectorTap"},
        {FxType::VectorResonantPhase, 42, "VectorResonantPhase"},
        {FxType::SpectrumGainDynamics, 43, "SpectrumGainDynamics"},
        {FxType::SpectrumPitchEcho, 44, "SpectrumPitchEcho"},
        {FxType::VectorEcho, 45, "VectorEcho"},
        {FxType::VectorShift, 46, "VectorShift"},
        {FxType::VectorTone, 47, "VectorTone"},
        {FxType::VectorEqualizer, 48, "VectorEqualizer"},
        {FxType::VectorRing, 49, "VectorRing"},
        {FxType::VectorFormants, 50, "VectorFormants"},
        {FxType::Contour24, 51, "Contour24"},
        {FxType::ContourShelf, 52, "ContourShelf"},
        {FxType::VectorEnsemble, 53, "VectorEnsemble"},
        {FxType::VectorPeak, 54, "VectorPeak"},
        {FxType::VectorDiscrete, 55, "VectorDiscrete"},
    };
    // Forty-two cases cover every integer from 14 through 55 with none skipped.
    EXPECT_EQ(std::size(cases), 42u);
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.type), c.value) << c.key;
        // The row is looked up by the integer rather than the enumerator, for example 15 must give
        // the row keyed "Echo".
        EXPECT_EQ(expandedFxSpec(static_cast<int>(c.type)).key, c.key);
    }
}

// A value-initialised record already holds the common defaults, but all 16 controls and 24 detail
// values are zero; only expandedFxDefaults fills them from the catalogue.
TEST(ExpandedFxParameters, FreshRecordHoldsNoCatalogueValues)
{
    const ExpandedFxParameters p{};
    expectRecordDefaults(p);
    for (float v : p.controls)
        EXPECT_EQ(v, 0.0f);
    for (float v : p.detail)
        EXPECT_EQ(v, 0.0f);
}

TEST(ExpandedFxParameters, EchoDefaults)
{
    const ExpandedFxParameters p = expandedFxDefaults(15);
    expectRecordDefaults(p);
    // Unlisted entries of a partly initialised array are zero, so Echo's controls 7..15 and detail
    // values 10..23 must come out as 0.
    const float controls[16] = {375.0f, 35.0f, 6500.0f, 50.0f, 25.0f, 50.0f, 4.0f};
    const float detail[24] = {0.0f, 0.35f, 18000.0f, 20.0f, 0.0f, 15.0f, 0.0f, 0.0f, 0.0f, 1500.0f};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(p.controls[k], controls[k]) << "control " << k;
    for (int d = 0; d < 24; ++d)
        EXPECT_EQ(p.detail[d], detail[d]) << "detail " << d;
}

TEST(ExpandedFxParameters, ChainRowDefaults)
{
    const ExpandedFxParameters space = expandedFxDefaults(14);
    // Space lists all sixteen controls, so none of its controls is left at zero by count.
    const float spaceControls[16] = {3.0f,  60.0f, 7500.0f, 70.0f, 90.0f, 12.0f,  0.0f,  80.0f,
                                     50.0f, 12.0f, 50.0f,   0.0f,  0.2f,  -45.0f, 10.0f, 400.0f};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(space.controls[k], spaceControls[k]) << "space control " << k;
    // Only four entries of Space's detail page are spot-checked, including index 22, which must be
    // 0.
    EXPECT_EQ(space.detail[0], 1.0f);
    EXPECT_EQ(space.detail[15], 1.37f);
    EXPECT_EQ(space.detail[21], 20000.0f);
    EXPECT_EQ(space.detail[22], 0.0f);

    const ExpandedFxParameters ensemble = expandedFxDefaults(23);
    // Ensemble's detail list stops at twelve values, so detail 12..23 must be zero.
    const float ensembleControls[16] = {0.35f, 4.0f, 14.0f, 10.0f, 90.0f, 4.0f, 0.0f};
    const float ensembleDetail[24] = {14000.0f, 20.0f,  20.0f,  62.28f, 0.17f, 0.2f,
                                      100.0f,   100.0f, 100.0f, 15.0f,  0.0f,  0.0f};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(ensemble.controls[k], ensembleControls[k]) << "ensemble control " << k;
    for (int d = 0; d < 24; ++d)
        EXPECT_EQ(ensemble.detail[d], ensembleDetail[d]) << "ensemble detail " << d;
}

TEST(ExpandedFxParameters, DefaultsFollowTheRowAndThePageOfEveryType)
{
    // Sweeps -1..60, past both ends of 14..55. Every type, in range or not, must match whatever
    // row and page the two lookups return for it.
    for (int type = -1; type <= 60; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const ExpandedFxParameters p = expandedFxDefaults(type);
        expectRecordDefaults(p);
        const ExpandedFxSpec& row = expandedFxSpec(type);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(p.controls[k], k < row.controlCount ? row.controls[k].defaultValue : 0.0f) << "control " << k;
        const ExpandedFxDetailSpec& page = expandedFxDetailSpec(type);
        for (int d = 0; d < 24; ++d)
            EXPECT_EQ(p.detail[d], d < page.count ? page.controls[d].defaultValue : 0.0f) << "detail " << d;
    }
}

// Checks the types whose row or page is empty or shortest, and types outside 14..55.
TEST(ExpandedFxParameters, DefaultsAtTheEdgesOfTheTypeRange)
{
    // Impulse has no controls and no page.
    const ExpandedFxParameters impulse = expandedFxDefaults(32);
    for (float v : impulse.controls)
        EXPECT_EQ(v, 0.0f);
    for (float v : impulse.detail)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(expandedFxDetailSpec(32).count, 0);

    // Engine rows: 41 takes the normalized page, 42 the empty one; both pages default
    // to 0, while the row controls start at 0.3 (35: the alternate set) and stop at
    // the row's count.
    EXPECT_EQ(expandedFxDetailSpec(41).count, 16);
    // Type 42 has an empty page, so all 24 of its detail values stay 0.
    EXPECT_EQ(expandedFxDetailSpec(42).count, 0);
    const ExpandedFxParameters tap = expandedFxDefaults(41);
    // Type 41's page holds 16 entries, yet every detail value is still 0 because each page default
    // is 0.
    EXPECT_EQ(tap.controls[0], 0.3f);
    for (float v : tap.detail)
        EXPECT_EQ(v, 0.0f);
    const ExpandedFxParameters spectrum = expandedFxDefaults(35);
    // The row default must be the same float quotient 1.0f / 3.0f, since equality here is exact.
    EXPECT_EQ(spectrum.controls[0], 1.0f / 3.0f);
    EXPECT_EQ(spectrum.controls[1], 0.375f);
    EXPECT_EQ(spectrum.controls[2], 1.0f);
    EXPECT_EQ(spectrum.controls[3], 0.5f);
    EXPECT_EQ(spectrum.controls[4], 0.0f);
    const ExpandedFxParameters ring = expandedFxDefaults(49);  // two controls apply
    EXPECT_EQ(ring.controls[0], 0.3f);
    // Only the first two of Ring's controls carry row defaults; this one happens to default to 0.
    EXPECT_EQ(ring.controls[1], 0.0f);

    // Outside 14..55 the row is the nearest one but the page is empty: the type itself
    // is not clamped for the page.
    const ExpandedFxParameters below = expandedFxDefaults(5);
    EXPECT_EQ(below.controls[0], 3.0f);  // Space DECAY
    for (float v : below.detail)
        EXPECT_EQ(v, 0.0f);
    // 99 lies past the last type, 55, so the VectorDiscrete row supplies the controls while the
    // page stays empty.
    const ExpandedFxParameters above = expandedFxDefaults(99);
    EXPECT_EQ(above.controls[0], 0.3f);
    EXPECT_EQ(above.controls[4], 0.0f);  // VectorDiscrete has four controls
    for (float v : above.detail)
        EXPECT_EQ(v, 0.0f);
}

// Checks the row count of each front-end table and the shape of every row in it.
TEST(ExpandedFxParameters, FrontEndTablesAreWellFormed)
{
    const struct
    {
        const char* name;
        const FxControlSpec* rows;
        std::size_t size;
        std::size_t expected;
    } tables[] = {{"tank", tankControls.data(), tankControls.size(), 13},
                  {"up/down", upDownControls.data(), upDownControls.size(), 25},
                  {"peak", peakControls.data(), peakControls.size(), 7}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.size, t.expected);
        for (std::size_t i = 0; i < t.size; ++i) {
            const FxControlSpec& c = t.rows[i];
            SCOPED_TRACE(std::string(c.name));
            EXPECT_FALSE(c.name.empty());
            // A unit is either empty or begins with a space, as in " ms" or " dB".
            EXPECT_TRUE(c.unit.empty() || c.unit[0] == ' ');
            // Each range must be non-empty and contain its default, for example PREDELAY 0 <= 20
            // <= 200.
            EXPECT_LT(c.minimum, c.maximum);
            EXPECT_LE(c.minimum, c.defaultValue);
            EXPECT_LE(c.defaultValue, c.maximum);
            // Only two steps occur: 1.0 for the on/off rows such as LOW BAND and AUTO GAIN, and
            // 0.001 for every continuous row.
            EXPECT_TRUE(c.step == 1.0f || c.step == 0.001f) << c.step;
        }
    }
}

TEST(ExpandedFxParameters, FrontEndControlsWrittenOut)
{
    const struct
    {
        // Held by reference, so each case compares against the row in the table itself.
        const FxControlSpec& actual;
        const char* name;
        const char* unit;
        float minimum, maximum, defaultValue, step;
    } cases[] = {
        {tankControls[0], "PREDELAY", " ms", 0.0f, 200.0f, 20.0f, 0.001f},
        {tankControls[1], "DECAY", " %", 0.0f, 92.5f, 46.0f, 0.001f},
        {tankControls[2], "DAMPING", " %", 0.0f, 99.95f, 60.0f, 0.001f},
        {tankControls[3], "HIGH CUT", " Hz", 100.0f, 20000.0f, 15000.0f, 0.001f},
        {tankControls[4], "LOW CUT", " Hz", 30.0f, 10000.0f, 200.0f, 0.001f},
        {tankControls[5], "SIZE", "", 0.1f, 1.9f, 1.0f, 0.001f},
        {tankControls[6], "WIDTH", " %", 0.0f, 100.0f, 100.0f, 0.001f},
        {tankControls[7], "MOTION DEPTH", " ms", 0.0f, 2.0f, 0.27f, 0.001f},
        {tankControls[8], "MOTION RATE", " Hz", 0.01f, 5.0f, 1.0f, 0.001f},
        {tankControls[9], "MOTION PHASE", " deg", 0.0f, 360.0f, 0.0f, 0.001f},
        {tankControls[10], "STEREO PHASE", " deg", 0.0f, 360.0f, 90.0f, 0.001f},
        {tankControls[11], "MOTION OFFSET", " ms", -1.0f, 1.0f, 0.0f, 0.001f},
        {tankControls[12], "RIGHT RATE", " x", 0.5f, 2.0f, 1.0f, 0.001f},
        {upDownControls[15], "AMOUNT", " %", 0.0f, 100.0f, 100.0f, 0.001f},
        {upDownControls[16], "LOW / MID", " Hz", 30.0f, 3000.0f, 150.0f, 0.001f},
        {upDownControls[17], "MID / HIGH", " Hz", 300.0f, 15000.0f, 2500.0f, 0.001f},
        {upDownControls[18], "ATTACK", " ms", 0.02f, 200.0f, 2.0f, 0.001f},
        {upDownControls[19], "RELEASE", " ms", 1.0f, 5000.0f, 45.0f, 0.001f},
        {upDownControls[20], "INPUT", " dB", -24.0f, 24.0f, 0.0f, 0.001f},
        {upDownControls[21], "OUTPUT", " dB", -24.0f, 24.0f, 0.0f, 0.001f},
        {upDownControls[22], "LOW BAND", "", 0.0f, 1.0f, 1.0f, 1.0f},
        {upDownControls[23], "HIGH BAND", "", 0.0f, 1.0f, 1.0f, 1.0f},
        {upDownControls[24], "KNEE", " dB", 0.0f, 40.0f, 20.0f, 0.001f},
        {peakControls[0], "THRESHOLD", " dB", -60.0f, 20.0f, -18.0f, 0.001f},
        {peakControls[1], "RATIO", " x", 1.0f, 100.0f, 4.0f, 0.001f},
        {peakControls[2], "ATTACK", " ms", 0.01f, 1000.0f, 1.0f, 0.001f},
        {peakControls[3], "RELEASE", " ms", 1.0f, 2000.0f, 100.0f, 0.001f},
        {peakControls[4], "KNEE", " dB", 0.0f, 24.0f, 0.0f, 0.001f},
        {peakControls[5], "OUTPUT", " dB", -24.0f, 24.0f, 0.0f, 0.001f},
        {peakControls[6], "AUTO GAIN", "", 0.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names and units are compared as strings, so a trailing or missing space in a unit fails
        // the test.
        EXPECT_EQ(c.actual.name, c.name);
        EXPECT_EQ(c.actual.unit, c.unit);
        EXPECT_EQ(c.actual.minimum, c.minimum);
        EXPECT_EQ(c.actual.maximum, c.maximum);
        EXPECT_EQ(c.actual.defaultValue, c.defaultValue);
        EXPECT_EQ(c.actual.step, c.step);
    }
}

TEST(ExpandedFxParameters, UpDownBandsRepeatOneLayout)
{
    // Rows 0..14 are three bands of BELOW, ABOVE, UP RATIO, DOWN RATIO, OUT that
    // differ only in the band's name.
    const struct
    {
        const char* suffix;
        const char* unit;
        float minimum, maximum, defaultValue;
    } layout[] = {{" BELOW", " dB", -80.0f, 0.0f, -36.0f},
                  {" ABOVE", " dB", -80.0f, 0.0f, -6.0f},
                  {" UP RATIO", "", 0.25f, 101.0f, 1.0f},
                  {" DOWN RATIO", "", 0.75f, 101.0f, 1.5f},
                  {" OUT", " dB", -24.0f, 24.0f, 0.0f}};
    const char* bands[] = {"LOW", "MID", "HIGH"};
    for (int band = 0; band < 3; ++band) {
        for (int i = 0; i < 5; ++i) {
            // Row 5 * band + i, for example MID DOWN RATIO is row 5 * 1 + 3 = 8.
            const FxControlSpec& c = upDownControls[static_cast<std::size_t>(5 * band + i)];
            SCOPED_TRACE(std::string(bands[band]) + layout[i].suffix);
            // The name is the band followed by the suffix, for example "HIGH OUT" at row 14.
            EXPECT_EQ(c.name, std::string(bands[band]) + layout[i].suffix);
            EXPECT_EQ(c.unit, layout[i].unit);
            EXPECT_EQ(c.minimum, layout[i].minimum);
            EXPECT_EQ(c.maximum, layout[i].maximum);
            EXPECT_EQ(c.defaultValue, layout[i].defaultValue);
            // All fifteen band rows use the fine step.
            EXPECT_EQ(c.step, 0.001f);
        }
    }
}
