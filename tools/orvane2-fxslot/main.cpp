// orvane2-fxslot: runs one expanded effect slot over a WAVE file so that a person can
// listen to an algorithm in any of its modes and settings.
//
//   orvane2-fxslot --type Echo --mode 0 --in dry.wav --out wet.wav --control TIME=250
//   orvane2-fxslot --type Space --mode 1 --cubic --impulse 48000 --tail 6 --out hall.wav
//   orvane2-fxslot --type 23 --list
//
// The slot replaces each frame with its wet output; --mix blends it with the dry
// input the way an owner of the slot would (dry + (wet - dry) x mix).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/primitives/ExpandedFxCatalogue.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "platform/host/WavFile.h"
#include "platform/host/WavReader.h"

namespace {

using orvane::ExpandedFx;
using orvane::ExpandedFxParameters;
using orvane::FxControlSpec;

constexpr const char* kUsage = R"(usage: orvane2-fxslot --type TYPE [options] --in INPUT.wav --out OUTPUT.wav
       orvane2-fxslot --type TYPE [options] --impulse RATE --out OUTPUT.wav
       orvane2-fxslot --type TYPE --list

  --type TYPE          algorithm number (14..55) or catalogue key (Echo, Ensemble, ...)
  --mode M             mode number within the type (default 0)
  --control NAME=V     control by name or index (repeatable), e.g. TIME=250 or 0=250
  --detail NAME=V      detail value by name or index (repeatable)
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
    gmpi_host::WavAudio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(2, std::vector<float>{1.0f});
    return audio;
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

double parseNumber(const std::string& text, const std::string& what)
{
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size())
            return v;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("The value \"" + text + "\" given for " + what + " is not a number.");
}

// A whole number within [lowest, highest]; anything else (a fraction, an infinity,
// a value beyond the range) is refused before it is converted.
int parseWhole(const std::string& text, const std::string& what, int lowest, int highest)
{
    const double v = parseNumber(text, what);
    if (!(v >= lowest && v <= highest) || v != std::trunc(v))
        throw std::runtime_error("The value \"" + text + "\" given for " + what + " must be a whole number from "
                                 + std::to_string(lowest) + " to " + std::to_string(highest) + ".");
    return static_cast<int>(v);
}

int parseType(const std::string& text)
{
    for (int t = orvane::kExpandedFxFirstType; t <= orvane::kExpandedFxLastType; ++t)
        if (upper(std::string(orvane::expandedFxSpec(t).key)) == upper(text))
            return t;
    try {
        return static_cast<int>(std::clamp(parseNumber(text, "--type"), -1000.0, 1000.0));
    } catch (const std::runtime_error&) {
        throw std::runtime_error("The type \"" + text + "\" is neither a number nor a catalogue key such as Echo.");
    }
}

// Index of a control given by name or number among `count` specs.
int findControl(const FxControlSpec* specs, int count, const std::string& name, const std::string& what)
{
    for (int k = 0; k < count; ++k)
        if (upper(std::string(specs[k].name)) == upper(name))
            return k;
    try {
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
    const std::size_t eq = assignment.rfind('=');
    if (eq == std::string::npos)
        throw std::runtime_error("The " + what + " setting \"" + assignment + "\" needs the form NAME=VALUE.");
    const int k = findControl(specs, count, assignment.substr(0, eq), what);
    values[k] = static_cast<float>(parseNumber(assignment.substr(eq + 1), what + " " + assignment.substr(0, eq)));
}

void printSpecs(const char* heading, const FxControlSpec* specs, int count)
{
    std::printf("%s:\n", heading);
    for (int k = 0; k < count; ++k) {
        const FxControlSpec& s = specs[k];
        std::printf("  %2d %-18.*s%-6.*s %g .. %g, default %g\n", k, static_cast<int>(s.name.size()), s.name.data(),
                    static_cast<int>(s.unit.size()), s.unit.data(), s.minimum, s.maximum, s.defaultValue);
    }
}

void list(int type)
{
    const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(type);
    const orvane::ExpandedFxDetailSpec& page = orvane::expandedFxDetailSpec(type);
    std::printf("%.*s (%.*s): %.*s\n", static_cast<int>(row.key.size()), row.key.data(), static_cast<int>(row.title.size()),
                row.title.data(), static_cast<int>(row.description.size()), row.description.data());
    std::printf("modes:\n");
    for (int m = 0; m < row.modeCount; ++m)
        std::printf("  %2d %.*s\n", m, static_cast<int>(row.modeNames[static_cast<std::size_t>(m)].size()),
                    row.modeNames[static_cast<std::size_t>(m)].data());
    printSpecs("controls", row.controls.data(), row.controlCount);
    if (page.count > 0)
        printSpecs("detail values", page.controls.data(), page.count);
    if (row.tempoSync)
        std::printf("control 0 follows the tempo with --sync\n");
}

int run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string typeText, inPath, outPath, format = "float";
    double impulseRate = 0.0;
    std::vector<std::string> controlSettings, detailSettings;
    int mode = 0, echoVariant = 0, sync = -1;
    double tempo = 120.0, mix = 1.0, tail = 2.0;
    bool cubic = false, listOnly = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::runtime_error("The option " + a + " needs a value.");
            return args[++i];
        };
        if (a == "--type") typeText = value();
        else if (a == "--mode") mode = parseWhole(value(), a, 0, orvane::kExpandedFxMaxModes - 1);
        else if (a == "--control") controlSettings.push_back(value());
        else if (a == "--detail") detailSettings.push_back(value());
        else if (a == "--tempo") tempo = parseNumber(value(), a);
        else if (a == "--sync") sync = parseWhole(value(), a, 0, 12);
        else if (a == "--cubic") cubic = true;
        else if (a == "--echo-variant") echoVariant = parseWhole(value(), a, 0, 2);
        else if (a == "--mix") mix = parseNumber(value(), a);
        else if (a == "--tail") tail = parseNumber(value(), a);
        else if (a == "--format") format = value();
        else if (a == "--in") inPath = value();
        else if (a == "--impulse") impulseRate = parseNumber(value(), a);
        else if (a == "--out") outPath = value();
        else if (a == "--list") listOnly = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            throw std::runtime_error("The option \"" + a + "\" is unknown; --help lists the options.");
        }
    }
    if (typeText.empty())
        throw std::runtime_error("Choose an algorithm with --type.");
    // The slot runs every value as one of its types (99 as TapField, 5 as Space);
    // list and name controls by the type that actually runs.
    const int type = [&] {
        auto probe = std::make_unique<ExpandedFx>();
        probe->setParameters(static_cast<orvane::FxType>(parseType(typeText)), ExpandedFxParameters{});
        return static_cast<int>(probe->runningType());
    }();
    if (listOnly) {
        list(type);
        return 0;
    }
    if ((inPath.empty() == (impulseRate <= 0.0)) || outPath.empty())
        throw std::runtime_error("Give an input file with --in or an impulse rate with --impulse, and an output file with --out.");
    if (impulseRate > 0.0 && !(impulseRate >= 8000.0 && impulseRate <= 384000.0))
        throw std::runtime_error("The impulse rate must be between 8000 and 384000 Hz.");
    gmpi_host::WavSampleFormat outFormat = gmpi_host::WavSampleFormat::Float32;
    if (format == "24")
        outFormat = gmpi_host::WavSampleFormat::Pcm24;
    else if (format != "float")
        throw std::runtime_error("The output format must be float or 24.");
    if (!(tail >= 0.0 && tail <= 600.0))
        throw std::runtime_error("The tail must be between 0 and 600 seconds.");

    ExpandedFxParameters p = orvane::expandedFxDefaults(type);
    p.mode = mode;
    p.echoVariant = echoVariant;
    p.cubicReads = cubic;
    p.tempo = tempo;
    if (sync >= 0) {
        p.tempoSync = true;
        p.syncDivision = sync;
    }
    const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(type);
    const orvane::ExpandedFxDetailSpec& page = orvane::expandedFxDetailSpec(type);
    for (const std::string& s : controlSettings)
        setByName(row.controls.data(), row.controlCount, p.controls.data(), s, "control");
    for (const std::string& s : detailSettings)
        setByName(page.controls.data(), page.count, p.detail.data(), s, "detail value");

    const gmpi_host::WavAudio input = impulseRate > 0.0 ? impulse(impulseRate) : gmpi_host::readWav(inPath);
    if (!(input.sampleRate >= 1.0 && input.sampleRate <= 2147483647.0))
        throw std::runtime_error("The input's sample rate cannot be written to a WAVE file.");
    if (input.channels.size() > 2)
        std::fprintf(stderr, "Only the first two of the input's %zu channels are used.\n", input.channels.size());

    auto slot = std::make_unique<ExpandedFx>();
    slot->setParameters(static_cast<orvane::FxType>(type), p);
    slot->prepare(input.sampleRate);
    if (slot->preparedSampleRate() != input.sampleRate)
        std::fprintf(stderr, "The slot runs at %g Hz, the nearest rate it supports; the output keeps the input's rate.\n",
                     slot->preparedSampleRate());

    const std::size_t inFrames = input.frameCount();
    const auto tailFrames = static_cast<std::size_t>(tail * input.sampleRate);
    std::vector<float> outLeft(inFrames + tailFrames, 0.0f);
    std::vector<float> outRight(inFrames + tailFrames, 0.0f);
    const std::vector<float>& inLeft = input.channels[0];
    const std::vector<float>& inRight = input.channels.size() > 1 ? input.channels[1] : input.channels[0];
    const auto amount = static_cast<float>(std::clamp(mix, 0.0, 1.0));
    bool passedThrough = true;
    for (std::size_t n = 0; n < inFrames + tailFrames; ++n) {
        const float dryL = n < inFrames ? inLeft[n] : 0.0f;
        const float dryR = n < inFrames ? inRight[n] : 0.0f;
        float l = dryL, r = dryR;
        slot->processSample(l, r);
        passedThrough = passedThrough && l == dryL && r == dryR;
        outLeft[n] = dryL + (l - dryL) * amount;
        outRight[n] = dryR + (r - dryR) * amount;
    }
    gmpi_host::writeStereoWav(outPath, outLeft, outRight, static_cast<int>(std::lround(input.sampleRate)), outFormat);

    const ExpandedFxParameters& used = slot->storedParameters();
    std::printf("%.*s, mode %d (%.*s), %zu frames at %g Hz -> %s\n", static_cast<int>(row.key.size()), row.key.data(),
                used.mode, static_cast<int>(row.modeNames[static_cast<std::size_t>(used.mode)].size()),
                row.modeNames[static_cast<std::size_t>(used.mode)].data(), inFrames + tailFrames, input.sampleRate,
                outPath.c_str());
    if (passedThrough)
        std::printf("The slot passed the input through unchanged: it has no algorithm for this type and mode.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane2-fxslot: %s\n", e.what());
        if (argc <= 1)
            std::fputs(kUsage, stderr);
        return 1;
    }
}
