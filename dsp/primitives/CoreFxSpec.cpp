/*
 * Builds the control table of each effect type and mode: a title, a controls array whose entries
 * carry name, unit, range, default and curve, a count of used entries, a secondary index and a
 * flag. coreFxSpec dispatches on the type. Its helpers assemble lists through make, sometimes
 * shifting the first entries up and filling the front with generated per-band controls.
 * mapCoreControl and unmapCoreControl convert between a 0..1 position and a control value under
 * one curve rule: geometric, expm1 warp or linear.
 */
#include "dsp/primitives/CoreFxSpec.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvane {

namespace {

// Curve codes read by mapCoreControl: a negative value selects the geometric mapping when the
// minimum is positive, and zero is linear; positive values written directly, such as 3, 6 or 9.75,
// set the expm1 warp strength.
constexpr float kExp = -1.0f;
constexpr float kLin = 0.0f;

FxControlSpec c(std::string_view name, std::string_view unit, float lo, float hi, float def, float curve = kLin)
{
    return FxControlSpec{name, unit, lo, hi, def, curve};
}

// Copies the list into controls from index 0 in order and sets count to its length; entries past
// it keep the values of a default-constructed spec.
CoreFxSpec make(std::string_view title, std::initializer_list<FxControlSpec> list, int secondary = 0)
{
    CoreFxSpec s;
    s.title = title;
    int i = 0;
    for (const FxControlSpec& x : list)
        s.controls[static_cast<std::size_t>(i++)] = x;
    s.count = i;
    s.secondaryIndex = secondary;
    return s;
}

// Cutoff, resonance and drive of the vector filter types.
constexpr float kCutoffLow = 8.175799f;
constexpr float kCutoffHigh = 22093.889f;
FxControlSpec cutoff(float def) { return c("CUTOFF", "Hz", kCutoffLow, kCutoffHigh, def, kExp); }
FxControlSpec resonance(float def) { return c("RESONANCE", "%", 0.0f, 100.0f, def); }
FxControlSpec percentDrive() { return c("DRIVE", "%", 0.0f, 100.0f, 0.0f); }

// Shared by type 47 mode 13 and type 50, so both have the same four controls.
CoreFxSpec vowelBands(std::string_view title)
{
    return make(title, {c("VOWEL", "%", 0.0f, 100.0f, 50.0f), resonance(10.0f), percentDrive(),
                        c("STRUCTURE", "%", 0.0f, 100.0f, 50.0f)});
}

// Cutoff, resonance and drive sit at 0..2, followed by the type's own fourth control; type 47
// passes a default one and then cuts count back to 3.
CoreFxSpec contourFilter(std::string_view title, FxControlSpec fourth)
{
    return make(title, {cutoff(1000.0f), resonance(10.0f), percentDrive(), fourth});
}

CoreFxSpec type34(int mode)
{
    // Every type-34 layout uses secondary index 4.
    constexpr int k = 4;
    switch (mode) {
    case 0:
        return make("Saturation",
                    {c("DRIVE", "%", 0, 100, 30), c("CIRCUIT", "", 0, 16, 4), c("FILTER POSITION", "", 0, 2, 0),
                     c("FILTER FREQUENCY", "Hz", 10, 22000, 1000, kExp), c("FILTER Q", "", 0.05f, 10, 0.7f),
                     c("HIGH PASS", "", 0, 1, 0), c("SAVED CURVE", "", 0, 2, 0)},
                    k);
    case 1:
        return make("Stereo Delay",
                    {c("LEFT", "ms", 1, 3000, 250, kExp), c("RIGHT", "ms", 1, 3000, 375, kExp),
                     c("FEEDBACK", "%", 0, 94, 35), c("TONE", "Hz", 10, 22000, 1200, kExp), c("Q", "", 0.05f, 10, 0.7f),
                     c("PING PONG", "", 0, 1, 0)},
                    k);
    case 2:
        return make("Dual Equalizer",
                    {c("LOW FREQ", "Hz", 10, 22000, 120, kExp), c("LOW GAIN", "dB", -24, 24, 0),
                     c("LOW Q", "", 0.05f, 10, 0.7f), c("HIGH FREQ", "Hz", 10, 22000, 5000, kExp),
                     c("HIGH GAIN", "dB", -24, 24, 0), c("HIGH Q", "", 0.05f, 10, 0.7f), c("LOW TYPE", "", 0, 2, 0),
                     c("HIGH TYPE", "", 0, 2, 0)},
                    k);
    case 3:
        return make("Resonant Filter",
                    {c("CUTOFF", "Hz", 10, 22000, 1600, kExp), c("RESONANCE", "%", 0, 100, 20),
                     c("DRIVE", "dB", 0, 36, 0), c("RESPONSE", "", 0, 8, 0), c("SLOPE 24", "", 0, 1, 0),
                     c("CIRCUIT", "", 0, 10, 0), c("LOW / HIGH", "%", 0, 100, 50), c("OUTPUT", "dB", -60, 30, 0),
                     c("PHASE STAGES", "", 1, 128, 32)},
                    k);
    case 4: return make("Phase Network", {c("FREQUENCY", "Hz", 10, 22000, 800, kExp), c("STAGES", "", 1, 128, 32)}, k);
    case 5: return make("Stereo Level", {c("LEVEL", "dB", -60, 24, 0), c("WIDTH", "%", 0, 200, 100)}, k);
    // Any mode outside 0..5, negative ones included, lands here.
    default: {
        static constexpr std::array<std::string_view, 24> names{
            "LOW @ -80",     "LOW @ -60",  "LOW @ -50.46",  "LOW @ -40",  "LOW @ -30.46",  "LOW @ -20",
            "LOW @ -10.46",  "LOW @ 0",    "MID @ -80",     "MID @ -60",  "MID @ -50.46",  "MID @ -40",
            "MID @ -30.46",  "MID @ -20",  "MID @ -10.46",  "MID @ 0",    "HIGH @ -80",    "HIGH @ -60",
            "HIGH @ -50.46", "HIGH @ -40", "HIGH @ -30.46", "HIGH @ -20", "HIGH @ -10.46", "HIGH @ 0"};
        CoreFxSpec s = make("Three-Band Transfer",
                            {c("LOW CROSSOVER", "Hz", 20, 4000, 120, kExp),
                             c("HIGH CROSSOVER", "Hz", 100, 18000, 2500, kExp), c("ATTACK", "ms", 0.1f, 1000, 90, kExp),
                             c("RELEASE", "ms", 0.1f, 3000, 100, kExp), c("SILENCE GATE", "", 0, 1, 1)},
                            k);
        // The five general controls move to 24..28 first, because the next loop overwrites 0..23
        // with one gain control per band point; count 29 covers both groups.
        std::copy_n(s.controls.begin(), 5, s.controls.begin() + 24);
        for (std::size_t i = 0; i < names.size(); ++i)
            s.controls[i] = c(names[i], "dB", -60, 48, 0);
        s.count = 29;
        return s;
    }
    }
}

CoreFxSpec type35(int mode)
{
    // Modes are clamped to 0..8, so anything past 8 gives Bucket Chorus and anything below 0 gives
    // Characteristic Drive.
    switch (std::clamp(mode, 0, 8)) {
    case 0:
        return make("Characteristic Drive", {c("CIRCUIT", "", 1, 7, 3), c("DRIVE", "dB", 0, 48, 18),
                                             c("AUTO GAIN", "", 0, 1, 1), c("OUTPUT", "dB", -24, 3, -10.5f)});
    case 1: {
        static constexpr std::array<std::string_view, 15> names{
            "LOW FREQUENCY",  "LOW GAIN",  "LOW Q", "LOW MID FREQUENCY",  "LOW MID GAIN",  "LOW MID Q",
            "MID FREQUENCY",  "MID GAIN",  "MID Q", "HIGH MID FREQUENCY", "HIGH MID GAIN", "HIGH MID Q",
            "HIGH FREQUENCY", "HIGH GAIN", "HIGH Q"};
        static constexpr std::array<std::array<float, 3>, 5> ranges{
            {{50, 500, 120}, {40, 20000, 480}, {40, 20000, 1600}, {40, 20000, 4000}, {1000, 10000, 8000}}};
        // Starts empty with count 0 and fills the band controls by hand: band b takes entries 3b,
        // 3b+1 and 3b+2 (band 2, MID, uses 6..8), with SCALE last at 15.
        CoreFxSpec s = make("Five-Band Equalizer", {});
        for (std::size_t b = 0; b < 5; ++b) {
            s.controls[3 * b] = c(names[3 * b], "Hz", ranges[b][0], ranges[b][1], ranges[b][2], 6.0f);
            s.controls[3 * b + 1] = c(names[3 * b + 1], "dB", -24, 24, 0);
            s.controls[3 * b + 2] = c(names[3 * b + 2], "", 0.1f, 20, 0.70710677f);
        }
        s.controls[15] = c("SCALE", "%", 0, 100, 100);
        s.count = 16;
        return s;
    }
    case 2:
        // The secondary index 2 here matches what coreFxSpec sets for mode 2; the default type
        // branch resets it to 0.
        return make("Diffusion Tank",
                    {c("PREDELAY", " ms", 0, 200, 20, 3), c("DECAY", " %", 0, 92.5f, 46),
                     c("DAMPING", " %", 0, 99.95f, 60), c("HIGH CUT", " Hz", 100, 20000, 15000, 6),
                     c("LOW CUT", " Hz", 30, 10000, 200, 6), c("SIZE", "", 0.1f, 1.9f, 1),
                     c("WIDTH", " %", 0, 100, 100), c("MOTION DEPTH", " ms", 0, 2, 0.27f),
                     c("MOTION RATE", " Hz", 0.01f, 5, 1), c("MOTION PHASE", " deg", 0, 360, 0),
                     c("STEREO PHASE", " deg", 0, 360, 90), c("MOTION OFFSET", " ms", -1, 1, 0),
                     c("RIGHT RATE", " x", 0.5f, 2, 1)},
                    2);
    case 3: {
        static constexpr std::array<std::string_view, 15> names{
            "LOW BELOW",  "LOW ABOVE",  "LOW UP RATIO",  "LOW DOWN RATIO",  "LOW OUT",
            "MID BELOW",  "MID ABOVE",  "MID UP RATIO",  "MID DOWN RATIO",  "MID OUT",
            "HIGH BELOW", "HIGH ABOVE", "HIGH UP RATIO", "HIGH DOWN RATIO", "HIGH OUT"};
        CoreFxSpec s =
            make("Up/Down Bands",
                 {c("AMOUNT", " %", 0, 100, 100), c("LOW / MID", " Hz", 30, 3000, 150),
                  c("MID / HIGH", " Hz", 300, 15000, 2500), c("ATTACK", " ms", 0.02f, 200, 2),
                  c("RELEASE", " ms", 1, 5000, 45), c("INPUT", " dB", -24, 24, 0), c("OUTPUT", " dB", -24, 24, 0),
                  c("LOW BAND", "", 0, 1, 1), c("HIGH BAND", "", 0, 1, 1), c("KNEE", " dB", 0, 40, 20)});
        // The ten general controls move to 15..24 before the loop rewrites 0..14 with five per
        // band (b = 1, MID, fills 5..9); count 25 covers both groups.
        std::copy_n(s.controls.begin(), 10, s.controls.begin() + 15);
        for (std::size_t b = 0; b < 3; ++b) {
            s.controls[5 * b] = c(names[5 * b], " dB", -80, 0, -36);
            s.controls[5 * b + 1] = c(names[5 * b + 1], " dB", -80, 0, -6);
            s.controls[5 * b + 2] = c(names[5 * b + 2], "", 0.25f, 101, 1, 9.75f);
            s.controls[5 * b + 3] = c(names[5 * b + 3], "", 0.75f, 101, 1.5f, 9.75f);
            s.controls[5 * b + 4] = c(names[5 * b + 4], " dB", -24, 24, 0);
        }
        s.count = 25;
        // This is the only type-35 layout that sets the flag, and the default type branch clears
        // it again.
        s.flag = true;
        return s;
    }
    case 4:
        return make("Peak Dynamics",
                    {c("THRESHOLD", " dB", -60, 20, -18), c("RATIO", " x", 1, 100, 4, 9),
                     c("ATTACK", " ms", 0.01f, 1000, 1, 10), c("RELEASE", " ms", 1, 2000, 100, 3),
                     c("KNEE", " dB", 0, 24, 0), c("OUTPUT", " dB", -24, 24, 0), c("AUTO GAIN", "", 0, 1, 0)});
    case 5:
        return make("Vowel Network", {c("MORPH", "%", 0, 100, 0), c("SHIFT", "x", 0.1f, 10, 1, kExp),
                                      c("FOCUS", "x", 0.1f, 10, 1, kExp), c("DRY", "dB", -120, 0, -120)});
    case 6: return make("Contour Mixer", {c("LEVEL", "%", 0, 100, 66.995056f)});
    case 7:
        return make("Cycle Folder",
                    {c("DRIVE", "dB", 0, 36, 12), c("TRIANGLE", "", 0, 1, 0), c("OUTPUT", "dB", -24, 24, 0)});
    default:
        return make("Bucket Chorus",
                    {c("RATE", "Hz", 0.01f, 10, 0.452f, kExp), c("DEPTH", "ms", 0, 6, 0.633f),
                     c("STEREO PHASE", "deg", 0, 180, 23.3f), c("START PHASE", "deg", 0, 360, 0)},
                    1);
    }
}

CoreFxSpec type40(int mode)
{
    static constexpr std::array<std::string_view, 15> names{
        "LOW BELOW", "LOW ABOVE", "LOW UP",     "LOW RATIO",  "LOW GAIN", "MID BELOW",  "MID ABOVE", "MID UP",
        "MID RATIO", "MID GAIN",  "HIGH BELOW", "HIGH ABOVE", "HIGH UP",  "HIGH RATIO", "HIGH GAIN"};
    // The time controls share a geometric 0.0001..3000 ms range.
    auto ms = [](std::string_view name, float def) { return c(name, "ms", 0.0001f, 3000, def, kExp); };
    // Mode 0 gives Linked Power Bands and any other mode Linked Level Bands; the controls are the
    // same.
    CoreFxSpec s =
        make(mode == 0 ? "Linked Power Bands" : "Linked Level Bands",
             {c("AMOUNT", "%", 0, 100, 100), c("LOW CROSSOVER", "Hz", 20, 4000, 128, kExp),
              c("HIGH CROSSOVER", "Hz", 100, 18000, 2500, kExp), ms("LOW DET ATTACK", 3.5f), ms("LOW DET RELEASE", 5),
              ms("LOW RECOVERY", 30), ms("MID DET ATTACK", 3.5f), ms("MID DET RELEASE", 5), ms("MID RECOVERY", 3),
              ms("HIGH DET ATTACK", 3.5f), ms("HIGH DET RELEASE", 5), ms("HIGH RECOVERY", 0.15f),
              c("GAIN ATTACK", "ms", 0.0001f, 1000, 0.01f, kExp), c("INPUT", "dB", -48, 48, 0),
              c("OUTPUT", "dB", -48, 48, 0), c("MAX BOOST", "dB", 0, 60, 40), c("MAX CUT", "dB", 0, 60, 40)});
    // The 17 general controls move to 15..31; copy_backward is needed because source 0..16 and the
    // destination overlap with the destination to the right, so a forward copy would overwrite
    // entries before reading them.
    std::copy_backward(s.controls.begin(), s.controls.begin() + 17, s.controls.begin() + 32);
    for (std::size_t b = 0; b < 3; ++b) {
        // Band b occupies 5b..5b+4 (below, above, up, ratio, gain); count 32 covers the bands and
        // the general controls.
        s.controls[5 * b] = c(names[5 * b], "dB", -100, 40, -24);
        s.controls[5 * b + 1] = c(names[5 * b + 1], "dB", -100, 40, -6);
        s.controls[5 * b + 2] = c(names[5 * b + 2], "%", 0, 100, 0);
        s.controls[5 * b + 3] = c(names[5 * b + 3], "x", 1, 1000, 1, kExp);
        s.controls[5 * b + 4] = c(names[5 * b + 4], "dB", -48, 48, 0);
    }
    s.count = 32;
    return s;
}

CoreFxSpec drive38(int mode)
{
    static constexpr std::array<std::string_view, 8> titles{"Exponential", "Rounded Clip", "Cubic Drive", "Tape Curve",
                                                            "Germanium",   "Dual Fold",    "Howl",        "Phase Fold"};
    // Modes are clamped into the eight titles; only mode 7 swaps AUTO GAIN for TRIANGLE.
    const int m = std::clamp(mode, 0, 7);
    return make(titles[static_cast<std::size_t>(m)],
                {c("DRIVE", "dB", 0, 48, 18), m == 7 ? c("TRIANGLE", "", 0, 1, 0) : c("AUTO GAIN", "", 0, 1, 1),
                 c("OUTPUT", "dB", -24, 3, -10.5f), c("FILTER ENABLE", "", 0, 1, 0),
                 c("FREQUENCY", "Hz", 20, 20000, 1000, 6), c("Q", "", 0.5f, 15, 0.70710677f, 5),
                 c("LP / AP / HP / BP / NOTCH", "", 0, 4, 0), c("SLOPE (12 dB STEPS)", "", 1, 3, 1),
                 c("POST FILTER", "", 0, 1, 0), c("DARK", "", 0, 1, 0)});
}

}  // namespace

// Dispatches type and mode to a layout; types outside 34..55 fall to the type-35 layouts with
// secondary index 0 and the flag cleared.
CoreFxSpec coreFxSpec(int type, int mode)
{
    switch (type) {
    case 34: return type34(mode);
    case 35: {
        CoreFxSpec s = type35(mode);
        const int m = std::clamp(mode, 0, 8);
        // The secondary index is set here from the clamped mode, replacing what type35 made: mode
        // 8 gives 1, mode 2 gives 2, and others 0.
        s.secondaryIndex = m == 8 ? 1 : m == 2 ? 2 : 0;
        return s;
    }
    case 36:
        // Type 36 mode 0 is Stereo Spread; any other mode gives Output Stage.
        if (mode == 0)
            return make("Stereo Spread",
                        {c("SIZE", "%", 0, 100, 0), c("AMOUNT", "%", 0, 100, 100),
                         c("MOTION", "Hz", 0.01f, 4, 0.454875f, kExp), c("START PHASE", "deg", 0, 360, 0)});
        return make("Output Stage", {c("LEVEL", "dB", -60, 24, 0), c("WIDTH", "%", 0, 200, 100),
                                     c("MONO BASS", "", 0, 1, 0), c("CROSSOVER", "Hz", 20, 2000, 120, kExp),
                                     c("LOW CUT", "Hz", 10, 22000, 100, kExp), c("CUT ENABLE", "", 0, 1, 0)});
    case 37:
        // Like types 39 and 41, only mode 0 is singled out; every other mode takes the second
        // title.
        return make(mode == 0 ? "Phase Chorus" : "Inverse Chorus",
                    {c("DELAY", "ms", 0.6f, 20, 13.1f), c("DEPTH", "ms", 0, 10, 2.2f),
                     c("RATE", "Hz", 0.1f, 5, 0.58f, 1), c("FEEDBACK", "%", 0, 90, 11.5f), c("STEREO", "", 0, 1, 1),
                     c("SINE / TRIANGLE", "", 0, 1, 0), c("START PHASE", "deg", -360, 360, 0)},
                    1);
    case 38: return drive38(mode);
    case 39:
        return make(
            mode == 0 ? "Feedback Phase" : "Inverse Phase",
            {c("FREQUENCY", "Hz", 20, 20000, 800, kExp), c("SPREAD", "%", 0, 100, 100), c("FEEDBACK", "%", 0, 100, 0)},
            5);
    case 40: return type40(mode);
    case 41:
        return make(mode == 0 ? "First Tap Low Pass" : "First Tap High Pass",
                    {c("CUTOFF", "Hz", 8.1758f, kCutoffHigh, 1300, kExp), resonance(8), c("DRIVE", "dB", 0, 32, 0)});
    case 42:
        return make("Resonant Phase",
                    {c("CUTOFF", "Hz", 8.1758f, kCutoffHigh, 425, kExp), resonance(35), c("DRIVE", "dB", 0, 32, 0)});
    case 43:
        return make("Gain Dynamics",
                    {c("THRESHOLD", "dB", -60, 20, -18), c("RATIO", "x", 1, 100, 4, 9),
                     c("DETECT ATTACK", "ms", 0.01f, 1000, 0.65f, kExp),
                     c("DETECT RELEASE", "ms", 0.01f, 2000, 1, kExp), c("GAIN ATTACK", "ms", 0.01f, 1000, 10, kExp),
                     c("GAIN RELEASE", "ms", 0.01f, 2000, 50, kExp), c("DETECTOR TRIM", "dB", -24, 24, 0),
                     c("OUTPUT", "dB", -24, 24, 0)});
    case 44: {
        static constexpr std::array<std::string_view, 3> titles{"Standard", "Upper Feedback", "Lower Feedback"};
        // Out-of-range modes clamp to the three titles.
        return make(titles[static_cast<std::size_t>(std::clamp(mode, 0, 2))],
                    {c("TIME", "ms", 16, 2000, 122, 3), c("PITCH", "st", -24, 24, 0), c("FEEDBACK", "%", 0, 100, 25),
                     c("JITTER", "ms", 0, 500, 3.31f, 3), c("LOW CUT", "Hz", 20, 20000, 20, kExp),
                     c("HIGH CUT", "Hz", 20, 20000, 20000, kExp), c("TIME OFFSET", "ms", -20, 20, 0),
                     c("DETUNE", "ct", -100, 100, 0)});
    }
    case 45: {
        static constexpr std::array<std::string_view, 6> titles{"Stereo Time",  "Stereo Clock", "Bounce Time",
                                                                "Bounce Clock", "Serial Time",  "Serial Clock"};
        const int m = std::clamp(mode, 0, 5);
        // Odd modes take the QN ranges for LEFT and RIGHT instead of the ms ones.
        const bool clock = (m & 1) != 0;
        return make(titles[static_cast<std::size_t>(m)],
                    {clock ? c("LEFT", "QN", 0.0078125f, 8, 0.5f, kExp) : c("LEFT", "ms", 1, 4000, 250, kExp),
                     clock ? c("RIGHT", "QN", 0.0078125f, 8, 1, kExp) : c("RIGHT", "ms", 1, 4000, 375, kExp),
                     c("FEEDBACK", "%", 0, 100, 35), c("TONE", "Hz", 10, 22000, 1200, kExp),
                     c("BANDWIDTH", "oct", 0.75f, 6.75f, 6.75f), c("LEFT OFFSET", "x", 0.125f, 4, 1),
                     c("RIGHT OFFSET", "x", 0.125f, 4, 1)});
    }
    case 46:
        return make("Analytic Shift",
                    {c("SHIFT", "%", -100, 100, 0), c("RANGE", "Hz", 0.01f, 16000, 100, kExp),
                     c("WIDTH", "%", 0, 100, 100), c("DIRECTION", "%", -100, 100, 0), c("FEEDBACK", "%", 0, 100, 0),
                     mode == 1 ? c("TIME", "QN", 0.0078125f, 8, 1, kExp) : c("TIME", "ms", 1, 6800, 250, kExp),
                     c("BALANCE", "%", -100, 100, 0), c("BLUR", "%", 0, 100, 0), c("MONO INPUT", "", 0, 1, 0),
                     c("SWAP SIDES", "", 0, 1, 0)});
    case 47: {
        static constexpr std::array<std::string_view, 12> titles{"Ladder 6", "Ladder 12", "Ladder 18",  "Ladder 24",
                                                                 "Low 12",   "Low 24",    "High 12",    "High 24",
                                                                 "Band 12",  "Band 24",   "Resonant A", "Resonant E"};
        // Modes 13 and 12 are checked before the clamp; any other mode clamps to 0..11, so 20
        // gives Resonant E and -1 gives Ladder 6.
        if (mode == 13)
            return vowelBands("Vocal Bands");
        if (mode == 12)
            return contourFilter("Comb Bank", c("LOOP COLOUR", "%", 0, 100, 50));
        CoreFxSpec s = contourFilter(titles[static_cast<std::size_t>(std::clamp(mode, 0, 11))], {});
        // The fourth entry is reset to a default-constructed spec's and count is cut to 3, leaving
        // cutoff, resonance and drive.
        s.controls[3] = CoreFxSpec{}.controls[3];
        s.count = 3;
        return s;
    }
    case 48: {
        return make("Dual Band", {c("LOW FREQ", "Hz", 10, 22000, 100, kExp), c("LOW GAIN", "dB", -24, 24, 0),
                                  c("LOW RESONANCE", "%", 0, 100, 50), c("HIGH FREQ", "Hz", 10, 22000, 5000, kExp),
                                  c("HIGH GAIN", "dB", -24, 24, 0), c("HIGH RESONANCE", "%", 0, 100, 50),
                                  c("LOW TYPE", "", 0, 2, 0), c("HIGH TYPE", "", 0, 2, 0)});
    }
    case 49: return make("Ring", {c("CARRIER", "Hz", kCutoffLow, kCutoffHigh, 1000, kExp), percentDrive()});
    case 50: return vowelBands("Vowel Bank");
    case 51: return contourFilter("Contour 24", c("LP / NOTCH / HP", "%", 0, 100, 50));
    case 52: return contourFilter("Contour Shelf", c("CUT / BOOST", "%", 0, 100, 50));
    case 53:
        return make("Vector Ensemble", {c("VOICES", "", 1, 8, 4), c("RATE", "%", 0, 100, 50),
                                        c("DETUNE", "%", 0, 100, 50), c("ENSEMBLE MIX", "%", 0, 100, 50),
                                        c("DIMENSION SIZE", "%", 0, 100, 50), c("DIMENSION MIX", "%", 0, 100, 0)});
    case 54: return contourFilter("Contour Peak", c("VARIATION", "%", 0, 100, 0));
    case 55: {
        static constexpr std::array<std::string_view, 6> titles{"Low 12",  "Low 24",  "High 12",
                                                                "High 24", "Band 12", "Band 24"};
        return contourFilter(titles[static_cast<std::size_t>(std::clamp(mode, 0, 5))], c("VARIATION", "%", 0, 100, 0));
    }
    default: {
        CoreFxSpec s = type35(mode);
        s.secondaryIndex = 0;
        s.flag = false;
        return s;
    }
    }
}

double mapCoreControl(const FxControlSpec& control, double x) noexcept
{
    // Non-finite x reads as 0 and x is clamped to 0..1, so the ends map to the minimum and the
    // maximum.
    x = std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
    const double lo = control.minimum;
    const double hi = control.maximum;
    const double curve = CoreFxSpec::curveOf(control);
    // Geometric: 10..22000 Hz at x 0.5 gives 10 x sqrt(2200) = 469 Hz. A negative curve with a
    // minimum of 0 or below falls through to linear.
    if (curve < 0.0 && lo > 0.0)
        return lo * std::pow(hi / lo, x);
    // The warp keeps 0 and 1 fixed; with curve 6 on 20..20000 Hz, x 0.5 gives expm1(3) / expm1(6)
    // = 0.0474, so 20 + 19980 x 0.0474 = 968 Hz.
    if (curve > 0.0)
        x = std::expm1(curve * x) / std::expm1(curve);
    return lo + (hi - lo) * x;
}

// Inverse of mapCoreControl under the same curve rule; a non-finite value or an empty or inverted
// range gives 0, and values outside the range clamp to its ends.
double unmapCoreControl(const FxControlSpec& control, double value) noexcept
{
    const double lo = control.minimum;
    const double hi = control.maximum;
    if (!std::isfinite(value) || hi <= lo)
        return 0.0;
    value = std::clamp(value, lo, hi);
    const double curve = CoreFxSpec::curveOf(control);
    // 469 Hz on the geometric 10..22000 Hz range gives back 0.5.
    if (curve < 0.0 && lo > 0.0)
        return std::log(value / lo) / std::log(hi / lo);
    const double x = (value - lo) / (hi - lo);
    // Solves x = expm1(c p) / expm1(c) for the position p; 968 Hz on the curve-6 20..20000 Hz
    // range gives back about 0.5.
    if (curve > 0.0)
        return std::clamp(std::log1p(x * std::expm1(curve)) / curve, 0.0, 1.0);
    return x;
}

}  // namespace orvane
