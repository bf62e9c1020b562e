// orvane2-fxslot: runs one expanded effect slot over a WAVE file so that a person can
// listen to an algorithm in any of its modes and settings.
//
//   orvane2-fxslot --type Echo --mode 0 --in dry.wav --out wet.wav --control TIME=250
//   orvane2-fxslot --type Space --mode 1 --cubic --impulse 48000 --tail 6 --out hall.wav
//   orvane2-fxslot --type 23 --list
//   orvane2-fxslot --type CompV2 --set peakVariant=1 --set THRESHOLD=-30 --in drums.wav --out squashed.wav
//   orvane2-fxslot --type LimitV2 --mode 1 --control THRESHOLD=-9 --in drums.wav --out limited.wav
//   orvane2-fxslot --type Space --mode 6 --set shimmerSwitch=1 --control DECAY=8 --in pad.wav --out shimmer.wav
//   orvane2-fxslot --type Pitch --mode 2 --control "ROOT C=9" --control "SHIFT / STEPS=2" --in voice.wav --out harmony.wav
//   orvane2-fxslot --type Pitch --mode 6 --impulse 48000 --tail 4 --out crystal.wav
//   orvane2-fxslot --type Fuzz --set fuzzCharacter=3 --set fuzzDrive=24 --cubic --in gtr.wav --out fuzz.wav
//
// The slot replaces each frame with its wet output; --mix blends it with the dry
// input the way an owner of the slot would (dry + (wet - dry) x mix).

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dsp/primitives/CoreFxSpec.h"
#include "dsp/primitives/ExpandedFxCatalogue.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "platform/media/OutputFile.h"
#include "platform/media/WavFile.h"
#include "platform/media/WavReader.h"

namespace {

using orvane::ExpandedFx;
using orvane::ExpandedFxParameters;
using orvane::FxControlSpec;

// Printed to standard output by --help and to standard error when the program fails after being
// run with no arguments at all.
constexpr const char* kUsage = R"(usage: orvane2-fxslot --type TYPE [options] --in INPUT.wav --out OUTPUT.wav
       orvane2-fxslot --type TYPE [options] --impulse RATE --out OUTPUT.wav
       orvane2-fxslot --type TYPE --list

  --type TYPE          algorithm number (14..55) or catalogue key (Echo, Ensemble, ...)
  --mode M             mode number within the type (default 0); --list shows them
  --control NAME=V     control by name or index (repeatable), e.g. TIME=250 or 0=250; the
                       controls start at their defaults (for types 34..55 the defaults of
                       the mapped controls that --list shows);
                       a name with its own '=' by the part before it, e.g. "ROOT C=9"
  --detail NAME=V      detail value by name or index (repeatable)
  --set NAME=V         a field of the slot's record (repeatable):
                         switches (1/0, on/off): spaceTankVariant, stereoTrimVariant,
                           contourVariant, upDownVariant, upDownOption, peakVariant,
                           transferMultiband, transferOption, shimmerGate, shimmerMixMode,
                           shimmerSwitch, fuzzAutoLevel, shiftBlend
                         numbers: trimLevel, contourFrequency, contourGain, contourQ,
                           contourAmount, fuzzDrive, fuzzEngine, fuzzCharacter
                         bandGains=LOW,MID,HIGH or bandGains.K=V (K = 0, 1, 2)
                         transferCurves.ROW=V0,...,V7 or transferCurves.ROW.K=V
                           (ROW = low, mid, high or 0..2; K = knot 0..7)
                         a front-end row by name (--list shows them), e.g. THRESHOLD=-30;
                           a name several tables share is taken from the type's own
                           table, or named as tank.NAME, upDown.NAME or peak.NAME
  --tempo BPM          tempo for --sync (default 120)
  --sync DIV           follow the tempo with note division 0..12 (6 = a quarter beat)
  --cubic              cubic history reads
  --echo-variant N     Echo: 1 "Clean Echo", 2 "Diffuse Taps"
  --mix AMOUNT         0..1 share of the wet signal in the output (default 1)
  --tail SECONDS       silence appended to the input for the tail to ring out (default 2)
  --format F           output samples: float (default) or 24
  --impulse RATE        instead of --in: one full-scale sample on both channels at RATE Hz,
                       so the output is the slot's impulse response
  --list               print the modes, controls and detail values of the type and exit
)";

// One full-scale sample on both channels: what the slot makes of it is its
// impulse response.
gmpi_host::WavAudio impulse(double sampleRate)
{
    // The audio holds a single frame; run appends the silent tail to it, so the output is 1 + tail
    // x rate frames long.
    gmpi_host::WavAudio audio;
    audio.sampleRate = sampleRate;
    // Both channels get a vector with the one sample 1.0.
    audio.channels.assign(2, std::vector<float>{1.0f});
    return audio;
}

// Works on a copy, byte by byte. The cast to unsigned char keeps std::toupper defined for bytes
// above 127. Every key, name and switch word below is compared through this function, so matching
// ignores case.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// std::stod skips leading white space. The check on `used` refuses anything left over, so "250ms"
// fails, and std::isfinite refuses "inf" and "nan". The exceptions std::stod throws for empty or
// out-of-range text become the same message as a partial parse.
double parseNumber(const std::string& text, const std::string& what)
{
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size() && std::isfinite(v))
            return v;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("The value \"" + text + "\" given for " + what + " is not a finite number.");
}

// Shows a range bound with %g, so 20000 prints as "20000" and 0.1 as "0.1" rather than with
// trailing zeros.
std::string shown(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A number within [lowest, highest]; `unit` follows the range in the sentence.
double parseInRange(const std::string& text, const std::string& what, double lowest, double highest,
                    const std::string& unit = "")
{
    const double v = parseNumber(text, what);
    // Both bounds are inclusive. The negated form also refuses NaN, although parseNumber has
    // already turned it away.
    if (!(v >= lowest && v <= highest))
        throw std::runtime_error("The value \"" + text + "\" given for " + what + " must lie between " + shown(lowest)
                                 + " and " + shown(highest) + unit + ".");
    return v;
}

// A whole number within [lowest, highest]; anything else (a fraction, an infinity,
// a value beyond the range) is refused before it is converted.
int parseWhole(const std::string& text, const std::string& what, int lowest, int highest)
{
    const double v = parseNumber(text, what);
    // The range test comes first in the condition, so the cast below only sees values that fit in
    // an int. v != trunc(v) refuses 2.5 but accepts "2.0".
    if (!(v >= lowest && v <= highest) || v != std::trunc(v))
        throw std::runtime_error("The value \"" + text + "\" given for " + what + " must be a whole number from "
                                 + std::to_string(lowest) + " to " + std::to_string(highest) + ".");
    return static_cast<int>(v);
}

// Copies the catalogue row's key into a string so it can be upper-cased and joined into messages.
std::string keyOf(int type) { return std::string(orvane::expandedFxSpec(type).key); }

// A type by catalogue key or number. Only a type that the catalogue lists and
// that the slot runs as itself is taken: the slot runs any other number as one
// of its types (13 as Space, 32 and 99 as TapField), which is not what a
// person asking for that number wants to hear.
int parseType(const std::string& text)
{
    // Keys are searched first, case-insensitively, and the loop stops at the first match. A number
    // is tried only when no key matches.
    int type = 0;
    bool found = false;
    for (int t = orvane::kExpandedFxFirstType; t <= orvane::kExpandedFxLastType && !found; ++t)
        if (upper(keyOf(t)) == upper(text)) {
            type = t;
            found = true;
        }
    if (!found) {
        double v = 0.0;
        try {
            v = parseNumber(text, "--type");
        } catch (const std::runtime_error&) {
            throw std::runtime_error("The type \"" + text + "\" is neither a number nor a catalogue key such as Echo.");
        }
        // Whole numbers in the catalogue's range only. For example, 13.5 and 60 are refused here,
        // before any slot is made.
        if (!(v >= orvane::kExpandedFxFirstType && v <= orvane::kExpandedFxLastType) || v != std::trunc(v))
            throw std::runtime_error("The catalogue has no type " + text + "; its types are "
                                     + std::to_string(orvane::kExpandedFxFirstType) + " to "
                                     + std::to_string(orvane::kExpandedFxLastType) + " (--type N --list shows one).");
        type = static_cast<int>(v);
    }
    // A separate throwaway slot is given the type with a default record. runningType then reports
    // which algorithm it actually chose, and that decides the refusal described above. The probe
    // is discarded on return.
    auto probe = std::make_unique<ExpandedFx>();
    probe->setParameters(static_cast<orvane::FxType>(type), ExpandedFxParameters{});
    const int running = static_cast<int>(probe->runningType());
    if (running != type)
        throw std::runtime_error("The slot has no algorithm of its own for type " + std::to_string(type) + " ("
                                 + keyOf(type) + "): it would run type " + std::to_string(running) + " ("
                                 + keyOf(running) + ") instead.");
    return type;
}

// The record a type starts from. An engine-path type (34 and above) starts
// from the defaults of the controls it maps for its mode, which are what the
// type is meant to sound like; its catalogue row holds only normalized
// placeholders, which leave some types silent and drive others to clipping.
ExpandedFxParameters startingRecord(int type, int mode)
{
    // Catalogue defaults are the base for every type. Types below 34 keep them unchanged.
    ExpandedFxParameters p = orvane::expandedFxDefaults(type);
    if (type < 34)
        return p;
    // The mapped controls for this mode spill over into the detail values. With a controls array
    // of 16, mapped control 17 lands in detail[1]. Each physical default is stored as its
    // normalized form, through unmapCoreControl.
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(type, mode);
    for (int k = 0; k < spec.count; ++k) {
        const orvane::FxControlSpec& control = spec.controls[static_cast<std::size_t>(k)];
        const auto x = static_cast<float>(orvane::unmapCoreControl(control, control.defaultValue));
        if (static_cast<std::size_t>(k) < p.controls.size())
            p.controls[static_cast<std::size_t>(k)] = x;
        else
            p.detail[static_cast<std::size_t>(k) - p.controls.size()] = x;
    }
    return p;
}

// Index of a control given by name or number among `count` specs. A name with an
// equals sign of its own ("ROOT C=0") is also found by its part before it, so that
// "ROOT C=9" sets it to 9.
int findControl(const FxControlSpec* specs, int count, const std::string& name, const std::string& what)
{
    // The match ignores case, on the full name or on the part before its first '='. A name with no
    // '=' gives the whole string, since find returns npos, so both tests are then the same.
    for (int k = 0; k < count; ++k) {
        const std::string full = upper(std::string(specs[k].name));
        if (full == upper(name) || full.substr(0, full.find('=')) == upper(name))
            return k;
    }
    try {
        // An index is tried only after no name matches. It must be a whole number in 0..count-1,
        // so with count 0 every lookup ends in the error.
        const double v = parseNumber(name, what);
        if (v >= 0.0 && v < count && v == static_cast<int>(v))
            return static_cast<int>(v);
    } catch (const std::runtime_error&) {
    }
    throw std::runtime_error("The type has no " + what + " called \"" + name + "\"; --list shows them.");
}

void setByName(const FxControlSpec* specs, int count, float* values, const std::string& assignment,
               const std::string& what)
{
    // The last '=' splits the text, so "ROOT C=9" gives the name "ROOT C" and the value "9".
    // findControl then matches "ROOT C" against the part of "ROOT C=0" before its own '='.
    const std::size_t eq = assignment.rfind('=');
    if (eq == std::string::npos)
        throw std::runtime_error("The " + what + " setting \"" + assignment + "\" needs the form NAME=VALUE.");
    const int k = findControl(specs, count, assignment.substr(0, eq), what);
    const FxControlSpec& spec = specs[k];
    // The value is checked against the spec's inclusive range, in the spec's own units. For types
    // below 34 it is stored as given in `values`.
    values[k] = static_cast<float>(
        parseInRange(assignment.substr(eq + 1), what + " " + assignment.substr(0, eq), spec.minimum, spec.maximum));
}

// An engine-path control (types 34..55) in physical units: stored as the normalized
// value that maps to it; controls 16 and above are the first detail values.
void setEngineControl(const orvane::CoreFxSpec& spec, ExpandedFxParameters& p, const std::string& assignment)
{
    // A zeroed scratch array takes the physical value, so the name and range are validated by
    // setByName. findControl is then run again on the same name to learn the index, because
    // setByName does not return it.
    std::array<float, orvane::CoreFxSpec::kMaxControls> physical{};
    setByName(spec.controls.data(), spec.count, physical.data(), assignment, "control");
    const std::size_t eq = assignment.rfind('=');
    const auto k =
        static_cast<std::size_t>(findControl(spec.controls.data(), spec.count, assignment.substr(0, eq), "control"));
    // Only the normalized value is kept in the record: it goes into the control, or the detail
    // value for indices past the controls array.
    const auto x = static_cast<float>(orvane::unmapCoreControl(spec.controls[k], physical[k]));
    if (k < p.controls.size())
        p.controls[k] = x;
    else
        p.detail[k - p.controls.size()] = x;
}

bool parseSwitch(const std::string& text, const std::string& what)
{
    // Accepts 1/0, on/off and true/false in any case. Anything else, such as "yes", is an error.
    const std::string t = upper(text);
    if (t == "1" || t == "ON" || t == "TRUE")
        return true;
    if (t == "0" || t == "OFF" || t == "FALSE")
        return false;
    throw std::runtime_error("The value \"" + text + "\" given for " + what + " must be 1 or 0 (on or off).");
}

// Empty parts are kept. "1,,2" gives three parts with an empty middle one, which parseNumber later
// refuses. An empty text gives a single empty part. On the last part, comma - start with npos asks
// substr for the rest of the string.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// A list of exactly `count` numbers into `out`.
void setNumbers(float* out, std::size_t count, const std::string& text, const std::string& what)
{
    // The count is checked before any part is parsed. For example, "1,2" for the three band gains
    // fails without reading a number. The numbers themselves are only checked for being finite.
    const std::vector<std::string> parts = splitList(text);
    if (parts.size() != count)
        throw std::runtime_error(what + " needs " + std::to_string(count) + " numbers separated by commas, not \""
                                 + text + "\".");
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(parseNumber(parts[i], what));
}

// A front-end table as setFrontEndRow sees it. prefix is upper case with its trailing dot, to
// compare with the upper-cased name.
struct FrontEndTable
{
    const char* prefix;
    const FxControlSpec* specs;
    std::size_t count;
    int type;  // the type whose switch runs it
};

// A row of a front-end table by name: the table of the type's own front end first,
// then any table that alone has the name; "tank.", "upDown." or "peak." name one.
bool setFrontEndRow(ExpandedFxParameters& p, int type, const std::string& name, const std::string& value)
{
    // The owning types 14, 27 and 28 are the same ones whose front ends `list` prints.
    const FrontEndTable tables[] = {
        {"TANK.", orvane::tankControls.data(), orvane::tankControls.size(), 14},
        {"UPDOWN.", orvane::upDownControls.data(), orvane::upDownControls.size(), 27},
        {"PEAK.", orvane::peakControls.data(), orvane::peakControls.size(), 28},
    };
    // fields[t] is the record array for tables[t]. A row index in a table is also the index
    // written in that array.
    float* fields[] = {p.tankParameters.data(), p.upDownParameters.data(), p.peakParameters.data()};
    std::string key = upper(name);
    int only = -1;
    // A matching prefix is stripped and restricts the search to that table. "peak.Threshold"
    // becomes "THRESHOLD" looked up in the peak table only.
    for (int t = 0; t < 3; ++t) {
        const std::string prefix = tables[t].prefix;
        if (key.rfind(prefix, 0) == 0) {
            only = t;
            key = key.substr(prefix.size());
        }
    }
    // Every row of that name: the type's own table decides, else it must be unique.
    std::vector<std::pair<int, std::size_t>> found;
    // Every table (or only the named one) is searched, collecting all rows of that name rather
    // than the first.
    for (int t = 0; t < 3; ++t)
        for (std::size_t r = 0; r < tables[t].count; ++r)
            if ((only < 0 || t == only) && upper(std::string(tables[t].specs[r].name)) == key)
                found.emplace_back(t, r);
    // false lets setRecordField report an unknown name in its own words.
    if (found.empty())
        return false;
    // The first match is the default, and any match in the type's own table replaces it. With a
    // name in both the tank and peak tables, type 28 takes the peak row, while type 19 gets the
    // error below. A single match is taken even from a table the type does not own.
    auto pick = found.front();
    for (const auto& f : found)
        if (tables[f.first].type == type)
            pick = f;
    if (found.size() > 1 && tables[pick.first].type != type)
        throw std::runtime_error("Several front-end tables have a row called \"" + name + "\"; name it as tank." + name
                                 + ", upDown." + name + " or peak." + name + ".");
    const auto [foundTable, foundRow] = pick;
    const FxControlSpec& spec = tables[foundTable].specs[foundRow];
    // The value must lie in that row's inclusive range.
    fields[foundTable][foundRow] = static_cast<float>(parseInRange(value, name, spec.minimum, spec.maximum));
    return true;
}

void setRecordField(ExpandedFxParameters& p, int type, const std::string& assignment)
{
    // An empty name ("=5") is refused here. An empty value reaches the parsers, which refuse it.
    const std::size_t eq = assignment.rfind('=');
    if (eq == std::string::npos || eq == 0)
        throw std::runtime_error("The setting \"" + assignment + "\" needs the form NAME=VALUE.");
    const std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    const std::string key = upper(name);

    // The keys are upper case because they are compared with the upper-cased name. Each member
    // pointer writes its bool field of the record.
    const std::pair<const char*, bool ExpandedFxParameters::*> switches[] = {
        {"SPACETANKVARIANT", &ExpandedFxParameters::spaceTankVariant},
        {"STEREOTRIMVARIANT", &ExpandedFxParameters::stereoTrimVariant},
        {"CONTOURVARIANT", &ExpandedFxParameters::contourVariant},
        {"UPDOWNVARIANT", &ExpandedFxParameters::upDownVariant},
        {"UPDOWNOPTION", &ExpandedFxParameters::upDownOption},
        {"PEAKVARIANT", &ExpandedFxParameters::peakVariant},
        {"TRANSFERMULTIBAND", &ExpandedFxParameters::transferMultiband},
        {"TRANSFEROPTION", &ExpandedFxParameters::transferOption},
        {"SHIMMERGATE", &ExpandedFxParameters::shimmerGate},
        {"SHIMMERMIXMODE", &ExpandedFxParameters::shimmerMixMode},
        {"SHIMMERSWITCH", &ExpandedFxParameters::shimmerSwitch},
        {"FUZZAUTOLEVEL", &ExpandedFxParameters::fuzzAutoLevel},
        {"SHIFTBLEND", &ExpandedFxParameters::shiftBlend},
    };
    // A switch name returns at once, so the lookups after it only see names that are not switches.
    for (const auto& [field, member] : switches) {
        if (key == field) {
            p.*member = parseSwitch(value, name);
            return;
        }
    }
    // The ranges the slot keeps these fields to.
    struct NumberField
    {
        const char* key;
        float ExpandedFxParameters::*member;
        double lowest, highest;
    };
    // The inclusive ranges checked by parseInRange for each float field.
    const NumberField numbers[] = {
        {"TRIMLEVEL", &ExpandedFxParameters::trimLevel, 0.0, 1.0},
        {"CONTOURFREQUENCY", &ExpandedFxParameters::contourFrequency, 20.0, 20000.0},
        {"CONTOURGAIN", &ExpandedFxParameters::contourGain, -18.0, 18.0},
        {"CONTOURQ", &ExpandedFxParameters::contourQ, 0.1, 15.0},
        {"CONTOURAMOUNT", &ExpandedFxParameters::contourAmount, 0.0, 1.0},
        {"FUZZDRIVE", &ExpandedFxParameters::fuzzDrive, 0.0, 48.0},
    };
    for (const NumberField& field : numbers) {
        if (key == field.key) {
            p.*field.member = static_cast<float>(parseInRange(value, name, field.lowest, field.highest));
            return;
        }
    }
    // These two are integers chosen from a fixed set, so parseWhole refuses fractions as well as
    // values out of range.
    if (key == "FUZZENGINE") {
        p.fuzzEngine = parseWhole(value, name, 0, 2);
        return;
    }
    if (key == "FUZZCHARACTER") {
        p.fuzzCharacter = parseWhole(value, name, 0, 7);
        return;
    }
    if (key == "BANDGAINS") {
        setNumbers(p.bandGains.data(), p.bandGains.size(), value, name);
        return;
    }
    // Ten is the length of "BANDGAINS.", so "BANDGAINS.2" picks index 2. The gain itself is not
    // range-checked.
    if (key.rfind("BANDGAINS.", 0) == 0) {
        p.bandGains[static_cast<std::size_t>(parseWhole(key.substr(10), name, 0, 2))] =
            static_cast<float>(parseNumber(value, name));
        return;
    }
    if (key.rfind("TRANSFERCURVES.", 0) == 0) {
        // Fifteen is the length of "TRANSFERCURVES.". Dots become commas so splitList yields the
        // path: "transferCurves.mid.3" gives {"MID", "3"}, which is row 1, knot 3.
        const std::vector<std::string> path = splitList([&] {
            std::string rest = key.substr(15);
            std::replace(rest.begin(), rest.end(), '.', ',');
            return rest;
        }());
        // splitList returns at least one part, so path[0] always exists. An empty row name goes to
        // parseWhole and is refused there.
        const std::string& rowName = path[0];
        const int row = rowName == "LOW"    ? 0
                        : rowName == "MID"  ? 1
                        : rowName == "HIGH" ? 2
                                            : parseWhole(rowName, name, 0, 2);
        auto& curve = p.transferCurves[static_cast<std::size_t>(row)];
        // One part sets all eight knots of the curve from a list, two parts set one knot, and more
        // parts are an error.
        if (path.size() == 1)
            setNumbers(curve.data(), curve.size(), value, name);
        else if (path.size() == 2)
            curve[static_cast<std::size_t>(parseWhole(path[1], name, 0, 7))] =
                static_cast<float>(parseNumber(value, name));
        else
            throw std::runtime_error("The setting \"" + name + "\" names more than a curve and a knot.");
        return;
    }
    // Front-end rows come last, so a record field or switch of the same name takes precedence over
    // a row.
    if (setFrontEndRow(p, type, name, value))
        return;
    throw std::runtime_error("The record has no field or front-end row called \"" + name
                             + "\"; --help lists the fields.");
}

// The name and unit are printed with %.*s and their sizes, padded to 18 and 6 columns, followed by
// range and default.
void printSpecs(const char* heading, const FxControlSpec* specs, int count)
{
    std::printf("%s:\n", heading);
    for (int k = 0; k < count; ++k) {
        const FxControlSpec& s = specs[k];
        std::printf("  %2d %-18.*s%-6.*s %g .. %g, default %g\n", k, static_cast<int>(s.name.size()), s.name.data(),
                    static_cast<int>(s.unit.size()), s.unit.data(), s.minimum, s.maximum, s.defaultValue);
    }
}

void list(int type, int mode)
{
    // Called after run has checked the mode against the type's mode count.
    const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(type);
    const orvane::ExpandedFxDetailSpec& page = orvane::expandedFxDetailSpec(type);
    std::printf("%.*s (%.*s): %.*s\n", static_cast<int>(row.key.size()), row.key.data(),
                static_cast<int>(row.title.size()), row.title.data(), static_cast<int>(row.description.size()),
                row.description.data());
    std::printf("modes:\n");
    // The modes are listed from 0, the numbers --mode takes.
    for (int m = 0; m < row.modeCount; ++m)
        std::printf("  %2d %.*s\n", m, static_cast<int>(row.modeNames[static_cast<std::size_t>(m)].size()),
                    row.modeNames[static_cast<std::size_t>(m)].data());
    printSpecs("controls", row.controls.data(), row.controlCount);
    if (page.count > 0)
        printSpecs("detail values", page.controls.data(), page.count);
    if (row.tempoSync)
        std::printf("control 0 follows the tempo with --sync\n");
    // The mode is clamped into the type's modes before the mapped controls for it are looked up.
    if (type >= 34) {
        const orvane::CoreFxSpec spec = orvane::coreFxSpec(type, std::clamp(mode, 0, row.modeCount - 1));
        const std::string heading = "mapped controls of " + std::string(spec.title)
                                    + " (--control NAME=V in these units; 16 and above are the first detail values)";
        printSpecs(heading.c_str(), spec.controls.data(), spec.count);
    }
    // The front end the type runs with its switch on (--set), by its table.
    switch (type) {
    case 14:
        std::printf("shimmer (mode 6): --set shimmerSwitch=1 shifts the feedback by PITCH, --set shimmerGate=1 gates\n"
                    "  the output at GATE THRESH, --cubic runs the pitch shifters in their high quality\n");
        printSpecs("tank front end (--set spaceTankVariant=1, rows with --set NAME=V)", orvane::tankControls.data(),
                   static_cast<int>(orvane::tankControls.size()));
        break;
    case 27:
        printSpecs("up/down front end (--set upDownVariant=1, rows with --set NAME=V)", orvane::upDownControls.data(),
                   static_cast<int>(orvane::upDownControls.size()));
        break;
    case 28:
        printSpecs("peak front end (--set peakVariant=1, rows with --set NAME=V)", orvane::peakControls.data(),
                   static_cast<int>(orvane::peakControls.size()));
        break;
    case 17: std::printf("trim front end: --set stereoTrimVariant=1 --set trimLevel=0..1 (0.66995 is 0 dB)\n"); break;
    case 26:
        std::printf(
            "contour front end: --set contourVariant=1, contourFrequency, contourGain, contourQ, contourAmount\n");
        break;
    case 19:
        std::printf("fuzz variants (--set NAME=V):\n"
                    "  fuzzEngine 0..2      0 the four modes, 1 sine folder, 2 triangle folder (default 0)\n"
                    "  fuzzCharacter 0..7   1..7 a characteristic drive circuit, which replaces the modes, the\n"
                    "                       folders and every control but TONE (default 0, none)\n"
                    "  fuzzDrive 0..48      the circuit's drive in dB, plus 48 x modulation of control 0 (default 0)\n"
                    "  fuzzAutoLevel 1/0    the circuit's level compensation (default off)\n"
                    "--cubic runs the drive four times oversampled\n");
        break;
    default: break;
    }
}

// All options are read first. The type and mode are then checked, the record is built, and the
// audio is run block by block into the output file.
int run(int argc, char** argv)
{
    // The program name is left out.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string typeText, inPath, outPath, format = "float";
    double impulseRate = 0.0;
    std::vector<std::string> controlSettings, detailSettings, recordSettings;
    // A sync of -1 means --sync was not given, so the record's tempo-sync fields stay as they
    // started.
    int mode = 0, echoVariant = 0, sync = -1;
    double tempo = 120.0, mix = 1.0, tail = 2.0;
    bool cubic = false, listOnly = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the value, so a value is never read as an option. A missing value at the
        // end names the option that needed it. The reference points into args, which lives for the
        // whole run.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::runtime_error("The option " + a + " needs a value.");
            return args[++i];
        };
        // A single-valued option given twice keeps its last value. --control, --detail and --set
        // collect every occurrence.
        if (a == "--type")
            typeText = value();
        else if (a == "--mode")
            mode = parseWhole(value(), a, 0, orvane::kExpandedFxMaxModes - 1);
        else if (a == "--control")
            controlSettings.push_back(value());
        else if (a == "--detail")
            detailSettings.push_back(value());
        else if (a == "--set")
            recordSettings.push_back(value());
        else if (a == "--tempo")
            tempo = parseInRange(value(), a, 20.0, 400.0, " beats per minute");
        else if (a == "--sync")
            sync = parseWhole(value(), a, 0, 12);
        else if (a == "--cubic")
            cubic = true;
        else if (a == "--echo-variant")
            echoVariant = parseWhole(value(), a, 0, 2);
        else if (a == "--mix")
            mix = parseInRange(value(), a, 0.0, 1.0);
        else if (a == "--tail")
            tail = parseInRange(value(), a, 0.0, 600.0, " seconds");
        else if (a == "--format")
            format = value();
        else if (a == "--in")
            inPath = value();
        else if (a == "--impulse") {
            // Written into the output's header as a whole number of hertz.
            const std::string& text = value();
            // A rate of 0 stands for "no --impulse". The rate must be whole because the WAVE
            // header takes an integer rate.
            impulseRate = parseNumber(text, a);
            if (!(impulseRate >= 8000.0 && impulseRate <= 384000.0) || impulseRate != std::floor(impulseRate))
                throw std::runtime_error("The impulse rate must be a whole number of hertz from 8000 to 384000, not "
                                         + text + ".");
        } else if (a == "--out")
            outPath = value();
        else if (a == "--list")
            listOnly = true;
        else if (a == "--help" || a == "-h") {
            // Help exits at once, although the options before it have already been parsed and can
            // still fail.
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            throw std::runtime_error("The option \"" + a + "\" is unknown; --help lists the options.");
        }
    }
    // --type is needed even with --list.
    if (typeText.empty())
        throw std::runtime_error("Choose an algorithm with --type.");
    const int type = parseType(typeText);
    const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(type);
    if (mode >= row.modeCount)
        throw std::runtime_error(
            keyOf(type) + " has "
            + (row.modeCount == 1 ? "only mode 0" : "modes 0 to " + std::to_string(row.modeCount - 1)) + ", not mode "
            + std::to_string(mode) + " (--type " + keyOf(type) + " --list shows them).");
    // --list returns before the input and output options are demanded.
    if (listOnly) {
        list(type, mode);
        return 0;
    }
    // Exactly one input source is required: the test is true when both --in and --impulse are
    // given, or neither. --out is required in every case.
    if ((inPath.empty() == (impulseRate <= 0.0)) || outPath.empty())
        throw std::runtime_error(
            "Give an input file with --in or an impulse rate with --impulse, and an output file with --out.");
    gmpi_host::WavSampleFormat outFormat = gmpi_host::WavSampleFormat::Float32;
    if (format == "24")
        outFormat = gmpi_host::WavSampleFormat::Pcm24;
    else if (format != "float")
        throw std::runtime_error("The output format must be float or 24.");

    // The mode, variant, tempo and sync are set after the starting record, so they override its
    // values.
    ExpandedFxParameters p = startingRecord(type, mode);
    p.mode = mode;
    p.echoVariant = echoVariant;
    p.cubicReads = cubic;
    p.tempo = tempo;
    if (sync >= 0) {
        p.tempoSync = true;
        p.syncDivision = sync;
    }
    const orvane::ExpandedFxDetailSpec& page = orvane::expandedFxDetailSpec(type);
    // Used only for types 34 and above, where --control values are in the mapped units.
    const orvane::CoreFxSpec engineSpec = orvane::coreFxSpec(type, mode);
    // Controls, then details, then record fields. A --detail therefore overrides a mapped control
    // that spilled into the same detail slot, and --set is applied last.
    for (const std::string& s : controlSettings) {
        if (type >= 34)
            setEngineControl(engineSpec, p, s);
        else
            setByName(row.controls.data(), row.controlCount, p.controls.data(), s, "control");
    }
    for (const std::string& s : detailSettings)
        setByName(page.controls.data(), page.count, p.detail.data(), s, "detail value");
    for (const std::string& s : recordSettings)
        setRecordField(p, type, s);

    // The output name is checked before the input is read or any audio is produced.
    gmpi_host::checkOutputName(outPath, "WAV file");
    // The impulse audio is built at the --impulse rate; otherwise the input file is read.
    const gmpi_host::WavAudio input = impulseRate > 0.0 ? impulse(impulseRate) : gmpi_host::readWav(inPath);
    // The slot's buffers and the tail are sized from the rate: a rate the
    // slot does not run is refused before anything is made of it.
    if (!(input.sampleRate >= 8000.0 && input.sampleRate <= 384000.0))
        throw std::runtime_error("The WAVE file \"" + inPath + "\" has a sample rate of "
                                 + std::to_string(static_cast<long long>(input.sampleRate))
                                 + " Hz; the slot runs at 8000 to 384000 Hz.");
    // Extra channels are ignored. A mono input feeds its one channel to both sides, as inRight
    // below shows.
    if (input.channels.size() > 2)
        std::fprintf(stderr, "Only the first two of the input's %zu channels are used.\n", input.channels.size());

    auto slot = std::make_unique<ExpandedFx>();
    // The record is given before prepare. The rate the slot actually prepared is compared with the
    // input's, and only a warning follows a mismatch.
    slot->setParameters(static_cast<orvane::FxType>(type), p);
    slot->prepare(input.sampleRate);
    if (slot->preparedSampleRate() != input.sampleRate)
        std::fprintf(stderr,
                     "The slot runs at %g Hz, the nearest rate it supports; the output keeps the input's rate.\n",
                     slot->preparedSampleRate());

    const std::size_t inFrames = input.frameCount();
    // The tail length is truncated to whole frames: 1.5 s at 44100 Hz gives 66150 frames.
    const auto tailFrames = static_cast<std::size_t>(tail * input.sampleRate);
    const std::size_t totalFrames = inFrames + tailFrames;
    // The header gets the rounded input rate and the full frame count, input plus tail, before any
    // block is written.
    gmpi_host::WavWriter wav(outPath, static_cast<int>(std::lround(input.sampleRate)), outFormat, totalFrames);
    const std::vector<float>& inLeft = input.channels[0];
    const std::vector<float>& inRight = input.channels.size() > 1 ? input.channels[1] : input.channels[0];
    const auto amount = static_cast<float>(mix);
    // passedThrough stays true only while every output sample is exactly equal to its dry input.
    // Starting largestReduction at 0 means negative readings never count.
    bool passedThrough = true;
    float largestReduction = 0.0f;
    // The output goes to the file a block at a time, however long the tail.
    constexpr std::size_t kBlock = 4096;
    // The two buffers are reused for every block. The last block writes only `count` frames.
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    for (std::size_t from = 0; from < totalFrames; from += kBlock) {
        const std::size_t count = std::min(kBlock, totalFrames - from);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = from + i;
            // Past the end of the input, silence is fed so the tail can ring out.
            const float dryL = n < inFrames ? inLeft[n] : 0.0f;
            const float dryR = n < inFrames ? inRight[n] : 0.0f;
            float l = dryL, r = dryR;
            // The slot overwrites l and r with its wet output, while dryL and dryR keep the input.
            slot->processSample(l, r);
            passedThrough = passedThrough && l == dryL && r == dryR;
            largestReduction = std::max(largestReduction, slot->gainReductionDb());
            // The blend is dry + (wet - dry) x mix: a mix of 0.25 with dry 1 and wet 0 gives 0.75.
            outLeft[i] = dryL + (l - dryL) * amount;
            outRight[i] = dryR + (r - dryR) * amount;
        }
        wav.write(outLeft.data(), outRight.data(), count);
    }
    // Called once, after the last block.
    wav.finish();

    // The summary reads the slot's stored record, so the mode shown is the one the slot kept.
    const ExpandedFxParameters& used = slot->storedParameters();
    std::printf("%.*s, mode %d (%.*s), %zu frames at %g Hz -> %s\n", static_cast<int>(row.key.size()), row.key.data(),
                used.mode, static_cast<int>(row.modeNames[static_cast<std::size_t>(used.mode)].size()),
                row.modeNames[static_cast<std::size_t>(used.mode)].data(), totalFrames, input.sampleRate,
                outPath.c_str());
    // For the up/down and peak front ends the line is printed even when the reduction stays at 0
    // dB.
    if ((type == 27 && used.upDownVariant) || (type == 28 && used.peakVariant) || largestReduction > 0.0f)
        std::printf("Largest gain reduction: %.2f dB\n", static_cast<double>(largestReduction));
    // The latency in milliseconds is 1000 x samples / prepared rate, so 64 frames at 48000 Hz
    // print as 1.33 ms.
    if (slot->latencySamples() > 0)
        std::printf("Latency: %d frames (%.2f ms); the output is that much later than the input.\n",
                    static_cast<int>(slot->latencySamples()),
                    1000.0 * slot->latencySamples() / slot->preparedSampleRate());
    // An exact match of every sample is what sets this message off.
    if (passedThrough)
        std::printf(
            "The output equals the input: the slot has no algorithm for this type and mode, or its settings leave the sound unchanged.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    gmpi_host::stopCleanlyOnSignals("orvane2-fxslot");
    try {
        // Every std::exception thrown during the run is reported with the program's name and gives
        // exit status 1. The usage text is added only when there were no arguments.
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane2-fxslot: %s\n", e.what());
        if (argc <= 1)
            std::fputs(kUsage, stderr);
        return 1;
    }
}
