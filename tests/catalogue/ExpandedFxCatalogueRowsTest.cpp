/*
 * Checks the expanded effect catalogue against values typed out by hand, so that any edit to the
 * catalogue data shows up as a named failing control. Two tables list expected controls by effect
 * type and index: one for the main rows and one for the detail pages. expectControl compares a
 * single entry field by field, and the lookup tests walk each table through expandedFxSpec or
 * expandedFxDetailSpec. A coverage test requires every catalogue control of the listed types to
 * appear in a table exactly once. Separate tests cover the shared layout of the parametric bands,
 * the mode names of every type from 14 to 55, and a few titles.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "dsp/primitives/ExpandedFxCatalogue.h"

using namespace orvane;

// Every control of the classic rows and of the detail pages, written out by hand
// independently of the catalogue data (the four parametric bands are checked by
// their common layout below). Values are compared exactly: both sides are the same
// decimal literal rounded to float.
namespace {

// One hand-written expectation. Type and index say where to look; the remaining fields mirror the
// caption, unit, range, default and step of an FxControlSpec. expectControl never reads type or
// index, so a caller that already holds the control may fill them with any value.
struct ExpectedControl
{
    // Effect type number, passed unchanged to expandedFxSpec or expandedFxDetailSpec; the same
    // number refers to a row or to a detail page depending on which table the entry sits in.
    int type;
    // Position within row.controls or page.controls, checked against the row's controlCount or the
    // page's count before the control is read.
    int index;
    const char* name;
    // Unit text including its leading blank, as in " Hz"; an empty string marks a unitless control
    // such as a switch, a count or a Q.
    const char* unit;
    float minimum;
    float maximum;
    float defaultValue;
    // A step of 1.0 marks whole-number controls and switches such as FREEZE, TAPS, VOICES or ROOT.
    float step;
};

// A null name leaves the caption unchecked.
void expectControl(const FxControlSpec& actual, const ExpectedControl& e)
{
    // Callers that build captions at run time, as the parametric-band test does with "B" plus the
    // band number, pass nullptr and compare the name themselves.
    if (e.name != nullptr) {
        EXPECT_EQ(actual.name, e.name);
    }
    // Unlike the name, the unit is always compared by text. A nullptr name therefore still pins
    // down the empty unit of the Q and ON controls.
    EXPECT_EQ(actual.unit, e.unit);
    EXPECT_EQ(actual.minimum, e.minimum);
    EXPECT_EQ(actual.maximum, e.maximum);
    EXPECT_EQ(actual.defaultValue, e.defaultValue);
    EXPECT_EQ(actual.step, e.step);
}

// Expected controls of the classic rows, types 14 to 33. Type 26 appears only as spot checks,
// since its full layout is tested by ParametricBandsRepeatOneLayout, and type 32 declares no
// controls at all. Order does not matter because each entry is looked up by type and index.
// However, each (type, index) pair may appear only once, and every declared control must appear;
// EveryClassicControlIsWrittenOut enforces both. Adding, removing or moving a control in the
// catalogue therefore means editing this table.
const ExpectedControl kRowControls[] = {
    // Space, complete.
    {14, 0, "DECAY", " s", 0.1f, 30.0f, 3.0f, 0.001f},
    {14, 1, "SIZE", " %", 0.0f, 100.0f, 60.0f, 0.001f},
    {14, 2, "DAMPING", " Hz", 200.0f, 18000.0f, 7500.0f, 0.001f},
    {14, 3, "DIFFUSION", " %", 0.0f, 100.0f, 70.0f, 0.001f},
    {14, 4, "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f},
    {14, 5, "PREDELAY", " ms", 0.0f, 180.0f, 12.0f, 0.001f},
    {14, 6, "FREEZE", "", 0.0f, 1.0f, 0.0f, 1.0f},
    {14, 7, "LOW CUT", " Hz", 20.0f, 2000.0f, 80.0f, 0.001f},
    {14, 8, "DUCK", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {14, 9, "PITCH", " st", -12.0f, 12.0f, 12.0f, 0.01f},
    {14, 10, "SHIFT MIX", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {14, 11, "MOD S&H / TRI", " %", -100.0f, 100.0f, 0.0f, 0.1f},
    {14, 12, "MOD RATE", " Hz", 0.01f, 10.0f, 0.2f, 0.001f},
    {14, 13, "GATE THRESH", " dB", -90.0f, 0.0f, -45.0f, 0.1f},
    {14, 14, "GATE ATTACK", " ms", 0.1f, 1000.0f, 10.0f, 0.1f},
    {14, 15, "GATE RELEASE", " ms", 1.0f, 4000.0f, 400.0f, 0.1f},
    // Echo, complete.
    {15, 0, "TIME", " ms", 1.0f, 3000.0f, 375.0f, 0.001f},
    {15, 1, "FEEDBACK", " %", 0.0f, 94.0f, 35.0f, 0.001f},
    {15, 2, "TONE", " Hz", 250.0f, 20000.0f, 6500.0f, 0.001f},
    {15, 3, "CHARACTER", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {15, 4, "SPREAD", " %", -90.0f, 90.0f, 25.0f, 0.001f},
    {15, 5, "DUCK", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {15, 6, "TAPS", "", 2.0f, 8.0f, 4.0f, 1.0f},
    // Ensemble, complete.
    {23, 0, "RATE", " Hz", 0.01f, 8.0f, 0.35f, 0.001f},
    {23, 1, "DEPTH", " ms", 0.0f, 20.0f, 4.0f, 0.001f},
    {23, 2, "DELAY", " ms", 1.0f, 35.0f, 14.0f, 0.001f},
    {23, 3, "FEEDBACK", " %", -80.0f, 80.0f, 10.0f, 0.001f},
    {23, 4, "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f},
    {23, 5, "VOICES", "", 2.0f, 6.0f, 4.0f, 1.0f},
    {23, 6, "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f},
    // Resonance, complete: two captions appear twice with different units.
    {30, 0, "TIME", " ms", 20.0f, 3000.0f, 500.0f, 0.001f},
    {30, 1, "RESONANCE", " %", 0.0f, 98.0f, 78.0f, 0.001f},
    {30, 2, "DECAY", " s", 0.05f, 20.0f, 2.5f, 0.001f},
    {30, 3, "ROOT", " MIDI", 24.0f, 96.0f, 48.0f, 1.0f},
    {30, 4, "VOICE 2", " st", -24.0f, 24.0f, 7.0f, 0.01f},
    {30, 5, "VOICE 3", " st", -24.0f, 24.0f, 12.0f, 0.01f},
    {30, 6, "VOICE 4", " st", -24.0f, 24.0f, 19.0f, 0.01f},
    {30, 7, "RHYTHM", " %", 0.0f, 100.0f, 65.0f, 0.001f},
    {30, 8, "FEEDBACK", " %", 0.0f, 85.0f, 25.0f, 0.001f},
    {30, 9, "DAMPING", " Hz", 300.0f, 18000.0f, 7000.0f, 0.001f},
    {30, 10, "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f},
    {30, 11, "DIFFUSION", " %", 0.0f, 100.0f, 25.0f, 0.001f},
    {30, 12, "VOICE 1", " dB", -60.0f, 6.0f, 0.0f, 0.001f},
    {30, 13, "VOICE 2", " dB", -60.0f, 6.0f, 0.0f, 0.001f},
    {30, 14, "VOICE 3", " dB", -60.0f, 6.0f, 0.0f, 0.001f},
    {30, 15, "VOICE 4", " dB", -60.0f, 6.0f, 0.0f, 0.001f},
    // Tone Filter, complete (its steps are 0.01 throughout).
    {33, 0, "CUTOFF", " Hz", 20.0f, 22000.0f, 3200.0f, 0.01f},
    {33, 1, "RESONANCE", " %", 0.0f, 100.0f, 12.0f, 0.01f},
    {33, 2, "DRIVE", " dB", 0.0f, 24.0f, 0.0f, 0.01f},
    {33, 3, "KEY TRACK", " %", 0.0f, 100.0f, 100.0f, 0.01f},
    // First and last control of the other classic rows, and a few telling ones.
    {16, 0, "SHIFT / STEPS", " st", -24.0f, 24.0f, 7.0f, 0.01f},
    {16, 4, "ROOT C=0", "", 0.0f, 11.0f, 0.0f, 1.0f},
    {16, 6, "FEEDBACK", " %", 0.0f, 85.0f, 25.0f, 0.001f},
    {17, 0, "WIDTH", " %", 0.0f, 200.0f, 140.0f, 0.001f},
    {17, 5, "ROTATION", " deg", -180.0f, 180.0f, 0.0f, 0.001f},
    {17, 6, "OUTPUT", " dB", -12.0f, 12.0f, 0.0f, 0.001f},
    {18, 0, "RATE", " Hz", 0.01f, 20.0f, 2.0f, 0.001f},
    {18, 6, "DRIVE / SHIFT", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {19, 0, "DRIVE", " dB", 0.0f, 36.0f, 18.0f, 0.001f},
    {19, 6, "CROSSOVER", " Hz", 100.0f, 8000.0f, 900.0f, 0.001f},
    {20, 0, "BITS", "", 2.0f, 24.0f, 8.0f, 1.0f},
    {20, 1, "SAMPLE RATE", " Hz", 1000.0f, 48000.0f, 12000.0f, 0.001f},
    {20, 6, "DROPOUT", " %", 0.0f, 100.0f, 15.0f, 0.001f},
    {21, 0, "SIZE", " ms", 5.0f, 500.0f, 100.0f, 0.001f},
    {21, 4, "SPEED", " x", -2.0f, 2.0f, 1.0f, 0.001f},
    {21, 5, "HOLD", "", 0.0f, 1.0f, 0.0f, 1.0f},
    {21, 6, "FEEDBACK", " %", 0.0f, 85.0f, 15.0f, 0.001f},
    {22, 0, "HOLD", "", 0.0f, 1.0f, 0.0f, 1.0f},
    {22, 3, "FORMANT", " st", -12.0f, 12.0f, 4.0f, 0.001f},
    {22, 4, "OUTPUT", " dB", -12.0f, 12.0f, 0.0f, 0.001f},
    {24, 0, "RATE", " Hz", 0.01f, 8.0f, 0.25f, 0.001f},
    {24, 2, "CENTER", " Hz", 40.0f, 10000.0f, 900.0f, 0.001f},
    {24, 6, "OUTPUT", " dB", -12.0f, 12.0f, 0.0f, 0.001f},
    {25, 0, "RATE", " Hz", 0.01f, 8.0f, 0.2f, 0.001f},
    {25, 2, "DELAY", " ms", 0.1f, 10.0f, 2.0f, 0.001f},
    {25, 6, "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f},
    {26, 0, "B1 FREQ", " Hz", 20.0f, 20000.0f, 100.0f, 0.001f},
    {26, 2, "B1 Q", "", 0.2f, 8.0f, 0.7f, 0.001f},
    {26, 5, "B2 Q", "", 0.2f, 8.0f, 0.9f, 0.001f},
    {26, 9, "B4 FREQ", " Hz", 20.0f, 20000.0f, 8000.0f, 0.001f},
    {26, 11, "B4 Q", "", 0.2f, 8.0f, 0.7f, 0.001f},
    {26, 15, "B4 ON", "", 0.0f, 1.0f, 1.0f, 1.0f},
    {27, 0, "THRESHOLD", " dB", -60.0f, 0.0f, -24.0f, 0.001f},
    {27, 5, "HIGH SPLIT", " Hz", 1000.0f, 12000.0f, 4000.0f, 0.001f},
    {27, 6, "MAKEUP", " dB", -12.0f, 24.0f, 0.0f, 0.001f},
    {28, 0, "THRESHOLD", " dB", -60.0f, 0.0f, -18.0f, 0.001f},
    {28, 6, "DETECTOR HP", " Hz", 20.0f, 2000.0f, 20.0f, 0.001f},
    {29, 0, "THRESHOLD", " dB", -36.0f, 0.0f, -3.0f, 0.001f},
    {29, 1, "CEILING", " dB", -12.0f, 0.0f, -0.3f, 0.001f},
    {29, 2, "RELEASE", " ms", 10.0f, 2000.0f, 80.0f, 0.001f},
    {31, 0, "LENGTH", " ms", 1.0f, 4000.0f, 900.0f, 0.001f},
    {31, 6, "TAPS", "", 1.0f, 64.0f, 32.0f, 1.0f},
    {31, 12, "CHOP RATE", " Hz", 0.05f, 20.0f, 2.0f, 0.001f},
    {31, 13, "WIDTH", " %", 0.0f, 100.0f, 100.0f, 0.001f},
    // The remaining controls of those rows.
    {16, 1, "VOICES", "", 1.0f, 4.0f, 2.0f, 1.0f},
    {16, 2, "DETUNE", " ct", 0.0f, 50.0f, 9.0f, 0.001f},
    {16, 3, "WINDOW", " ms", 15.0f, 120.0f, 60.0f, 0.001f},
    {16, 5, "SCALE", "", 0.0f, 5.0f, 0.0f, 1.0f},
    {17, 1, "DELAY", " ms", 0.0f, 40.0f, 15.0f, 0.001f},
    {17, 2, "BALANCE", " %", -100.0f, 100.0f, 0.0f, 0.001f},
    {17, 3, "BASS", " Hz", 20.0f, 400.0f, 180.0f, 0.001f},
    {17, 4, "DETUNE", " ct", 0.0f, 30.0f, 8.0f, 0.001f},
    {18, 1, "DEPTH", " %", 0.0f, 100.0f, 70.0f, 0.001f},
    {18, 2, "FREQUENCY", " Hz", 20.0f, 8000.0f, 800.0f, 0.001f},
    {18, 3, "FEEDBACK", " %", -90.0f, 90.0f, 15.0f, 0.001f},
    {18, 4, "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f},
    {18, 5, "STEREO", " deg", 0.0f, 180.0f, 90.0f, 0.001f},
    {19, 1, "TONE", " Hz", 200.0f, 20000.0f, 7500.0f, 0.001f},
    {19, 2, "BIAS", " %", -100.0f, 100.0f, 15.0f, 0.001f},
    {19, 3, "SAG", " %", 0.0f, 100.0f, 25.0f, 0.001f},
    {19, 4, "LOW GAIN", " dB", -12.0f, 12.0f, 0.0f, 0.001f},
    {19, 5, "HIGH GAIN", " dB", -12.0f, 12.0f, 0.0f, 0.001f},
    {20, 2, "WOW", " %", 0.0f, 100.0f, 40.0f, 0.001f},
    {20, 3, "NOISE", " %", 0.0f, 100.0f, 15.0f, 0.001f},
    {20, 4, "CRACKLE", " %", 0.0f, 100.0f, 15.0f, 0.001f},
    {20, 5, "TONE", " Hz", 200.0f, 20000.0f, 6500.0f, 0.001f},
    {21, 1, "PITCH", " st", -24.0f, 24.0f, 0.0f, 0.001f},
    {21, 2, "DENSITY", " %", 0.0f, 100.0f, 70.0f, 0.001f},
    {21, 3, "SPRAY", " %", 0.0f, 100.0f, 30.0f, 0.001f},
    {22, 1, "BLUR", " %", 0.0f, 100.0f, 0.0f, 0.001f},
    {22, 2, "TILT", " dB", -12.0f, 12.0f, 0.0f, 0.001f},
    {24, 1, "DEPTH", " %", 0.0f, 100.0f, 70.0f, 0.001f},
    {24, 3, "FEEDBACK", " %", -90.0f, 90.0f, 30.0f, 0.001f},
    {24, 4, "STEREO", " deg", 0.0f, 180.0f, 90.0f, 0.001f},
    {24, 5, "SHAPE", "", 0.0f, 3.0f, 0.0f, 1.0f},
    {25, 1, "DEPTH", " ms", 0.0f, 8.0f, 4.0f, 0.001f},
    {25, 3, "FEEDBACK", " %", -90.0f, 90.0f, 35.0f, 0.001f},
    {25, 4, "STEREO", " deg", 0.0f, 180.0f, 120.0f, 0.001f},
    {25, 5, "WIDTH", " %", 0.0f, 100.0f, 90.0f, 0.001f},
    {27, 1, "RATIO", " x", 1.0f, 20.0f, 4.0f, 0.001f},
    {27, 2, "ATTACK", " ms", 0.1f, 200.0f, 5.0f, 0.001f},
    {27, 3, "RELEASE", " ms", 10.0f, 2000.0f, 150.0f, 0.001f},
    {27, 4, "LOW SPLIT", " Hz", 40.0f, 2000.0f, 250.0f, 0.001f},
    {28, 1, "RATIO", " x", 1.0f, 20.0f, 4.0f, 0.001f},
    {28, 2, "ATTACK", " ms", 0.1f, 200.0f, 10.0f, 0.001f},
    {28, 3, "RELEASE", " ms", 10.0f, 2000.0f, 120.0f, 0.001f},
    {28, 4, "KNEE", " dB", 0.0f, 24.0f, 6.0f, 0.001f},
    {28, 5, "MAKEUP", " dB", -12.0f, 24.0f, 0.0f, 0.001f},
    {31, 1, "FEEDBACK", " %", 0.0f, 85.0f, 25.0f, 0.001f},
    {31, 2, "TONE", " Hz", 250.0f, 20000.0f, 9000.0f, 0.001f},
    {31, 3, "DIFFUSION", " %", 0.0f, 100.0f, 45.0f, 0.001f},
    {31, 4, "SPREAD", " %", -90.0f, 90.0f, 25.0f, 0.001f},
    {31, 5, "DUCK", " %", 0.0f, 100.0f, 0.0f, 0.001f},
    {31, 7, "SPACING", " %", -100.0f, 100.0f, 0.0f, 0.001f},
    {31, 8, "TAPER", " %", -100.0f, 100.0f, 0.0f, 0.001f},
    {31, 9, "PREDELAY", " ms", 0.0f, 1000.0f, 0.0f, 0.001f},
    {31, 10, "SWELL", " ms", 0.0f, 1000.0f, 0.0f, 0.001f},
    {31, 11, "CHOP DEPTH", " %", 0.0f, 100.0f, 0.0f, 0.001f},
};

// Expected controls of the detail pages of types 14, 15, 16, 23, 24 and 25. Indices count within
// the page, not the row: (15, 0) is MOTION DEPTH here but TIME in kRowControls. The same
// uniqueness and completeness rules apply, checked against expandedFxDetailSpec(type).count.
const ExpectedControl kDetailControls[] = {
    // Echo page, complete.
    {15, 0, "MOTION DEPTH", " ms", 0.0f, 8.0f, 0.0f, 0.001f},
    {15, 1, "MOTION RATE", " Hz", 0.01f, 8.0f, 0.35f, 0.001f},
    {15, 2, "REPEAT TONE", " Hz", 500.0f, 20000.0f, 18000.0f, 1.0f},
    {15, 3, "REPEAT LOW CUT", " Hz", 10.0f, 1000.0f, 20.0f, 1.0f},
    {15, 4, "DRIVE", " dB", 0.0f, 24.0f, 0.0f, 0.01f},
    {15, 5, "FLUTTER", " %", 0.0f, 100.0f, 15.0f, 0.001f},
    {15, 6, "CROSS FEED", " %", 0.0f, 100.0f, 0.0f, 0.001f},
    {15, 7, "REPEAT DIFFUSION", " %", 0.0f, 100.0f, 0.0f, 0.001f},
    {15, 8, "REGEN", " %", 0.0f, 100.0f, 0.0f, 0.01f},
    {15, 9, "RISE", " ms", 100.0f, 6000.0f, 1500.0f, 1.0f},
    // Ensemble page, complete.
    {23, 0, "TONE", " Hz", 500.0f, 20000.0f, 14000.0f, 1.0f},
    {23, 1, "LOW CUT", " Hz", 10.0f, 1000.0f, 20.0f, 1.0f},
    {23, 2, "DRIFT", " %", 0.0f, 100.0f, 20.0f, 0.001f},
    {23, 3, "STEREO PHASE", " deg", 0.0f, 180.0f, 62.28f, 0.01f},
    {23, 4, "SECOND RATE", " Hz", 0.01f, 8.0f, 0.17f, 0.001f},
    {23, 5, "SECOND DEPTH", " ms", 0.0f, 4.0f, 0.2f, 0.001f},
    {23, 6, "DEPTH L", " %", 0.0f, 150.0f, 100.0f, 0.001f},
    {23, 7, "DEPTH C", " %", 0.0f, 150.0f, 100.0f, 0.001f},
    {23, 8, "DEPTH R", " %", 0.0f, 150.0f, 100.0f, 0.001f},
    {23, 9, "CROSS FEED", " %", 0.0f, 50.0f, 15.0f, 0.001f},
    {23, 10, "CENTER LEVEL", " dB", -12.0f, 6.0f, 0.0f, 0.01f},
    {23, 11, "DRIVE", " dB", 0.0f, 18.0f, 0.0f, 0.01f},
    // Space page, complete.
    {14, 0, "LOW DECAY", " x", 0.25f, 4.0f, 1.0f, 0.001f},
    {14, 1, "HIGH DECAY", " x", 0.1f, 4.0f, 0.7f, 0.001f},
    {14, 2, "LOW CROSSOVER", " Hz", 80.0f, 1200.0f, 250.0f, 0.001f},
    {14, 3, "HIGH CROSSOVER", " Hz", 1200.0f, 12000.0f, 4500.0f, 0.001f},
    {14, 4, "EARLY / LATE", " %", 0.0f, 100.0f, 25.0f, 0.001f},
    {14, 5, "MOD DEPTH", " ms", 0.0f, 2.0f, 0.18f, 0.001f},
    {14, 6, "MOD RATE", " Hz", 0.01f, 3.0f, 0.17f, 0.001f},
    {14, 7, "BUILDUP", " %", 0.0f, 100.0f, 35.0f, 0.001f},
    {14, 8, "SPRING TENSION", " %", 0.0f, 100.0f, 60.0f, 0.001f},
    {14, 9, "SPRINGS", "", 1.0f, 3.0f, 3.0f, 1.0f},
    {14, 10, "GATE HOLD", " ms", 10.0f, 2000.0f, 250.0f, 0.001f},
    {14, 11, "GATE FADE", " ms", 5.0f, 2000.0f, 120.0f, 0.001f},
    {14, 12, "REVERSE RISE", " ms", 20.0f, 2000.0f, 400.0f, 0.001f},
    {14, 13, "EARLY SPREAD", " %", 0.0f, 100.0f, 75.0f, 0.001f},
    {14, 14, "DUAL BALANCE", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {14, 15, "DUAL DECAY", " x", 0.25f, 4.0f, 1.37f, 0.001f},
    {14, 16, "LOW LEVEL", " dB", -12.0f, 12.0f, 0.0f, 0.01f},
    {14, 17, "MID LEVEL", " dB", -12.0f, 12.0f, 0.0f, 0.01f},
    {14, 18, "HIGH LEVEL", " dB", -12.0f, 12.0f, 0.0f, 0.01f},
    {14, 19, "EARLY TONE", " Hz", 500.0f, 20000.0f, 20000.0f, 1.0f},
    {14, 20, "TANK DRIVE", " dB", 0.0f, 24.0f, 0.0f, 0.01f},
    {14, 21, "HIGH CUT", " Hz", 20.0f, 20000.0f, 20000.0f, 1.0f},
    // Flanger page, complete; pitch and phaser pages, first, last and telling ones.
    {25, 0, "FEEDBACK TONE", " Hz", 500.0f, 20000.0f, 10000.0f, 1.0f},
    {25, 1, "LOW CUT", " Hz", 10.0f, 1000.0f, 40.0f, 1.0f},
    {25, 2, "DRIVE", " dB", 0.0f, 18.0f, 0.0f, 0.01f},
    {25, 3, "SECOND DEPTH", " ms", 0.0f, 4.0f, 0.0f, 0.001f},
    {25, 4, "SECOND RATE", " Hz", 0.01f, 8.0f, 0.17f, 0.001f},
    {25, 5, "TZ INVERT", "", 0.0f, 1.0f, 1.0f, 1.0f},
    {16, 0, "SHIFT B", " st", -24.0f, 24.0f, -12.0f, 0.01f},
    {16, 8, "REVERB DECAY", " s", 0.1f, 20.0f, 3.0f, 0.001f},
    {16, 16, "MOTION RATE", " Hz", 0.01f, 5.0f, 0.13f, 0.001f},
    {16, 19, "LOW CUT", " Hz", 20.0f, 1000.0f, 20.0f, 1.0f},
    {24, 0, "STAGE SPREAD", " oct", 0.0f, 3.0f, 0.65f, 0.001f},
    {24, 4, "ENVELOPE DEPTH", " %", -100.0f, 100.0f, 0.0f, 0.001f},
    {24, 7, "MOTION RATE", " Hz", 0.01f, 8.0f, 0.13f, 0.001f},
    // The remaining controls of those pages.
    {16, 1, "DELAY A", " ms", 0.0f, 1000.0f, 80.0f, 0.001f},
    {16, 2, "DELAY B", " ms", 0.0f, 1000.0f, 120.0f, 0.001f},
    {16, 3, "FEEDBACK B", " %", 0.0f, 85.0f, 25.0f, 0.001f},
    {16, 4, "BALANCE A/B", " %", 0.0f, 100.0f, 50.0f, 0.001f},
    {16, 5, "CROSS FEED", " %", 0.0f, 60.0f, 0.0f, 0.001f},
    {16, 6, "SMEAR", " %", 0.0f, 100.0f, 35.0f, 0.001f},
    {16, 7, "REVERB", " %", 0.0f, 100.0f, 30.0f, 0.001f},
    {16, 9, "REVERSE A", " ms", 20.0f, 1000.0f, 300.0f, 0.001f},
    {16, 10, "REVERSE B", " ms", 20.0f, 1000.0f, 450.0f, 0.001f},
    {16, 11, "WIDTH", " %", 0.0f, 100.0f, 100.0f, 0.001f},
    {16, 12, "DETUNE A OFFSET", " ct", -50.0f, 50.0f, 0.0f, 0.01f},
    {16, 13, "DETUNE B OFFSET", " ct", -50.0f, 50.0f, 0.0f, 0.01f},
    {16, 14, "TONE", " Hz", 500.0f, 20000.0f, 14000.0f, 1.0f},
    {16, 15, "MOTION DEPTH", " ct", 0.0f, 25.0f, 0.0f, 0.01f},
    {16, 17, "MICRO DELAY A", " ms", 0.0f, 250.0f, 0.0f, 0.01f},
    {16, 18, "MICRO DELAY B", " ms", 0.0f, 250.0f, 0.0f, 0.01f},
    {24, 1, "FEEDBACK TONE", " Hz", 500.0f, 20000.0f, 10000.0f, 1.0f},
    {24, 2, "LOW CUT", " Hz", 10.0f, 1000.0f, 40.0f, 1.0f},
    {24, 3, "DRIVE", " dB", 0.0f, 18.0f, 0.0f, 0.01f},
    {24, 5, "DEPTH MOTION", " %", 0.0f, 100.0f, 0.0f, 0.001f},
    {24, 6, "RATE MOTION", " %", 0.0f, 100.0f, 0.0f, 0.001f},
};

}  // namespace

// Compares each kRowControls entry with the control at its index in the catalogue row.
TEST(ExpandedFxCatalogueRows, ControlsWrittenOut)
{
    for (const ExpectedControl& e : kRowControls) {
        // The trace tags every failure with type and index, because captions such as DUCK, WIDTH
        // or FEEDBACK recur across many rows.
        SCOPED_TRACE("type " + std::to_string(e.type) + " control " + std::to_string(e.index));
        const ExpandedFxSpec& row = expandedFxSpec(e.type);
        // ASSERT leaves the whole test at the first entry whose index the row no longer declares,
        // so controls[e.index] is only read for declared controls.
        ASSERT_LT(e.index, row.controlCount);
        expectControl(row.controls[e.index], e);
    }
}

// Together with the ASSERT_LT in the two lookup tests, this makes each table match the catalogue
// exactly. Inserting every (type, index) pair fails on a duplicate, because insert returns second
// == false when the pair is already present. Then every control the catalogue declares must be
// found in the set.
TEST(ExpandedFxCatalogueRows, EveryClassicControlIsWrittenOut)
{
    std::set<std::pair<int, int>> listed;
    for (const ExpectedControl& e : kRowControls)
        EXPECT_TRUE(listed.insert({e.type, e.index}).second) << e.name;
    for (int type = 14; type <= 33; ++type) {
        // The parametric EQ is covered by ParametricBandsRepeatOneLayout; its entries in
        // kRowControls are spot checks and would not list every band control.
        if (type == 26)
            continue;
        for (int k = 0; k < expandedFxSpec(type).controlCount; ++k)
            EXPECT_TRUE(listed.count({type, k})) << "type " << type << " control " << k;
    }
    // Detail pages reuse the same type and index numbers as rows; (14, 0) is DECAY in the row and
    // LOW DECAY on the page. The set must therefore start empty again.
    listed.clear();
    for (const ExpectedControl& e : kDetailControls)
        EXPECT_TRUE(listed.insert({e.type, e.index}).second) << e.name;
    // Only these six types have hand-written pages; the normalized pages of types 34 to 41 are
    // checked in DetailPagesByType.
    for (int type : {14, 15, 16, 23, 24, 25})
        for (int d = 0; d < expandedFxDetailSpec(type).count; ++d)
            EXPECT_TRUE(listed.count({type, d})) << "page of type " << type << " detail " << d;
}

// Same walk as ControlsWrittenOut, over the detail pages, with each index bounded by the page's
// count instead of the row's controlCount.
TEST(ExpandedFxCatalogueRows, DetailControlsWrittenOut)
{
    for (const ExpectedControl& e : kDetailControls) {
        SCOPED_TRACE("page of type " + std::to_string(e.type) + " detail " + std::to_string(e.index));
        const ExpandedFxDetailSpec& page = expandedFxDetailSpec(e.type);
        ASSERT_LT(e.index, page.count);
        expectControl(page.controls[e.index], e);
    }
}

// Derives every index of type 26 from the band number instead of listing them. For band 2 (loop
// value 1), FREQ is control 3, GAIN 4, Q 5 and ON 13, which agrees with the B2 Q and B4 ON entries
// of kRowControls.
TEST(ExpandedFxCatalogueRows, ParametricBandsRepeatOneLayout)
{
    // Four bell bands FREQ, GAIN, Q, then four ON switches; bands differ only in
    // their number and their default frequency and Q.
    const ExpandedFxSpec& row = expandedFxSpec(26);
    // Default frequency and Q per band, in band order; these are the only values that vary between
    // bands.
    const float frequencies[] = {100.0f, 450.0f, 2000.0f, 8000.0f};
    const float qs[] = {0.7f, 0.9f, 0.9f, 0.7f};
    for (int band = 0; band < 4; ++band) {
        SCOPED_TRACE("band " + std::to_string(band + 1));
        const std::string prefix = "B" + std::to_string(band + 1);
        // expectControl never reads the type and index fields of these literals, and the name is
        // left null because the caption is built here as a std::string.
        expectControl(row.controls[3 * band], {26, 0, nullptr, " Hz", 20.0f, 20000.0f, frequencies[band], 0.001f});
        EXPECT_EQ(row.controls[3 * band].name, prefix + " FREQ");
        expectControl(row.controls[3 * band + 1], {26, 0, nullptr, " dB", -18.0f, 18.0f, 0.0f, 0.001f});
        EXPECT_EQ(row.controls[3 * band + 1].name, prefix + " GAIN");
        expectControl(row.controls[3 * band + 2], {26, 0, nullptr, "", 0.2f, 8.0f, qs[band], 0.001f});
        EXPECT_EQ(row.controls[3 * band + 2].name, prefix + " Q");
        // Every ON control runs from 0 to 1 in whole steps and defaults to its maximum.
        expectControl(row.controls[12 + band], {26, 0, nullptr, "", 0.0f, 1.0f, 1.0f, 1.0f});
        EXPECT_EQ(row.controls[12 + band].name, prefix + " ON");
    }
}

// Rebuilds each row's mode list as one '|'-joined string, so a wrong count, order or spelling
// appears as a single readable mismatch.
TEST(ExpandedFxCatalogueRows, ModeNamesWrittenOut)
{
    // Modes in number order, separated by '|'; the engine-path control descriptions
    // take their titles from these names.
    const struct
    {
        int type;
        const char* modes;
    } cases[] = {
        {14, "Room|Hall|Plate|Spring|Cave|Cosmic|Shimmer|Reverse|Gated|Dual|Ducked|Distorted"},
        {15, "Tape|BBD|Reverse|Multi-Tap|Modulated|Ducked|Band|Filter Pong|Clean Echo|Diffuse Taps"},
        {16, "Pitch Shift|Chromatic Harmony|Diatonic Harmony|Octaver|Micro Detune|Doubler|Crystal Echo"},
        {17, "Width|Haas|Doubler|Mono Bass|Mid / Side|Polarity"},
        {18, "Tremolo|Harmonic Tremolo|Auto Pan|Vibrato|Rotary|Auto Wah|Ring Mod|Frequency Shifter"},
        {19, "Fuzz|Hard Clip|Rectifier|Multiband"},
        {20, "Bitcrusher|Sample Reducer|Cassette|Vinyl|VHS"},
        {21, "Granular Delay|Stutter|Retrigger|Reverse|Time Stretch|Buffer Freeze"},
        {22, "Spectral Freeze|Formant Shift"},
        {23, "Multi Voice|Tri Chorus|Dimension I|Dimension II|Dimension III|Dimension IV"},
        {24, "2 Stages|4 Stages|8 Stages|12 Stages|16 Stages"},
        {25, "Classic|Through Zero|Negative"},
        {26, "All Bands|Bypass Band 1|Bypass Band 2|Bypass Band 3|Bypass Band 4"},
        {27, "Gate|Expander|Multiband Compressor|Dynamic EQ|Transient Shaper"},
        {28, "Peak|RMS|Peak Auto Release|RMS Auto Release"},
        {29, "Sample Peak|Inter-sample Peak"},
        {30, "Harmonic|Hollow|Dispersed"},
        {31, "Free Spacing|Rhythmic Grid"},
        {32, "Impulse Response"},
        {33, "LP 12|LP 24|HP 12|BP 12|Notch|Comb|LP Key"},
        {34, "Saturation|Stereo Delay|Dual Equalizer|Resonant Filter|Phase Network|Stereo Level|"
             "Three-Band Transfer"},
        {35, "Characteristic Drive|Five-Band Equalizer|Diffusion Tank|Up/Down Bands|Peak Dynamics|"
             "Vowel Network|Contour Mixer|Cycle Folder|Bucket Chorus"},
        {36, "Stereo Spread|Output Stage"},
        {37, "Phase Chorus|Inverse Chorus"},
        {38, "Exponential|Rounded Clip|Cubic Drive|Tape Curve|Germanium|Dual Fold|Howl|Phase Fold"},
        {39, "Feedback Phase|Inverse Phase"},
        {40, "Power Detector|Level Detector"},
        {41, "Low Pass|High Pass"},
        {42, "Phase Cut"},
        {43, "Gain Dynamics"},
        {44, "Standard|Upper Feedback|Lower Feedback"},
        {45, "Stereo Time|Stereo Clock|Bounce Time|Bounce Clock|Serial Time|Serial Clock"},
        {46, "Time|Clock"},
        {47, "Ladder 6|Ladder 12|Ladder 18|Ladder 24|Low 12|Low 24|High 12|High 24|Band 12|Band 24|"
             "Resonant A|Resonant E|Comb Bank|Vocal Bands"},
        {48, "Dual Band"},
        {49, "Ring"},
        {50, "Vowel Bank"},
        {51, "Contour 24"},
        {52, "Shelf"},
        {53, "Ensemble"},
        {54, "Peak 12"},
        {55, "Low 12|Low 24|High 12|High 24|Band 12|Band 24"},
    };
    // One case for each type from 14 to 55, so a dropped or duplicated case is caught here instead
    // of passing unnoticed.
    EXPECT_EQ(std::size(cases), 42u);
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const ExpandedFxSpec& row = expandedFxSpec(c.type);
        std::string joined;
        // Only the first modeCount names are joined, with no separator before the first or after
        // the last; for type 22, with two modes, the result is "Spectral Freeze|Formant Shift".
        for (int m = 0; m < row.modeCount; ++m) {
            if (m > 0)
                joined += '|';
            joined += row.modeNames[m];
        }
        EXPECT_EQ(joined, c.modes);
    }
}

// Spot checks of three titles and one description, each compared by full text.
TEST(ExpandedFxCatalogueRows, TitlesOfTheChainRows)
{
    EXPECT_EQ(expandedFxSpec(14).title, "Space Reverb");
    EXPECT_EQ(expandedFxSpec(15).title, "Character Delay");
    EXPECT_EQ(expandedFxSpec(23).title, "Chorus / Ensemble");
    EXPECT_EQ(expandedFxSpec(54).title, "Contour Peak");
    EXPECT_EQ(expandedFxSpec(23).description,
              "Selectable 2-6 voices, tri-phase ensemble and dimension-style widening.");
}
