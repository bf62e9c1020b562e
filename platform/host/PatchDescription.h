#pragma once
// A host patch in data: which modules make one voice, which run once on the
// sum of the voices, how their pins are wired, what constants feed the rest, and
// the host's own per-voice signals (pitch, gate, amplitude envelope). Written as
// a small text file, one statement per line, '#' starts a comment:
//
//   voices 12                          voices the host allocates
//   envelope 4 300 0.7 400             attack ms, decay ms, sustain 0..1, release ms
//   gain 0.5                           master gain on the output
//   module bank "Some Module ID"       one instance per voice, run in the order listed
//   bus fx "Some Module ID"            one instance on the voice sum, after the voices
//   set bank.25 1                      a constant on an input pin
//   set bank.k10 40                    ... on the pin of block parameter 10
//   connect voice.pitch bank.0         wire a signal into an input pin
//   connect voice.pitch bank.3 offset -0.1 scale 1
//   mix left bank.13 bank.15           voice outputs summed over voices into mix.left
//   output left mix.left               what the host plays
//
// Signals: voice.pitch (SE volts, 0.5 = 440 Hz), voice.gate (1 while the key is
// held), voice.envelope (the amplitude envelope, 0..1, scaled by velocity),
// voice.velocity (0..1), voice.active (1 from note start until the release and
// the voice's tail are over), voice.index (the voice's slot number), a module
// output NAME.PIN, mix.left, mix.right.

#include <string>
#include <vector>

namespace gmpi_host {
struct PatchPinRef
{
    std::string module;  // module name, or "voice" / "mix" for host signals
    std::string pin;     // pin number, "kNN" for block parameter NN, or a host signal name
    std::string text() const { return module + "." + pin; }
};

struct PatchModule
{
    std::string name;
    std::wstring id;
    bool perVoice = true;
    int line = 0;
};

struct PatchSetting
{
    PatchPinRef target;
    float value = 0.0f;
    int line = 0;
};

struct PatchConnection
{
    PatchPinRef source;
    PatchPinRef target;
    float scale = 1.0f;
    float offset = 0.0f;
    int line = 0;
};

struct PatchMix
{
    int channel = 0;  // 0 left, 1 right
    std::vector<PatchPinRef> sources;
    int line = 0;
};

struct PatchEnvelope
{
    float attackMs = 5.0f;
    float decayMs = 300.0f;
    float sustain = 0.7f;
    float releaseMs = 300.0f;
};

struct PatchDescription
{
    int voices = 8;
    float gain = 1.0f;
    PatchEnvelope envelope;
    std::vector<PatchModule> modules;  // voice modules first as listed, then bus modules
    std::vector<PatchSetting> settings;
    std::vector<PatchConnection> connections;
    std::vector<PatchMix> mixes;
    PatchPinRef output[2];
    int outputLine[2] = {0, 0};  // the line of each output statement, 0 for none

    // Throws std::runtime_error naming the source and line of the first mistake.
    static PatchDescription parse(const std::string& text, const std::string& sourceName);
    static PatchDescription load(const std::string& path);

    const PatchModule* find(const std::string& name) const;
};

}  // namespace gmpi_host
