/*
 * Builds a polyphonic patch from bundle modules: each per-voice module gets one instance per
 * voice, and each bus module gets a single instance. The constructor resolves and checks every
 * wire, setting, mix and output, and fails with the patch line on error. Each process call puts
 * the queued note events in time order and applies them sample by sample to drive the voices'
 * signals and envelopes. It then feeds and runs the voice modules in slot order, sums the chosen
 * voice outputs into a two-channel mix, runs the bus modules and copies the output pins out with
 * the gain. Wires only run from earlier slots to later ones, which lets both process and latency
 * walk the slots once in order.
 */
#include "platform/host/VoicePatch.h"

#include "platform/host/TimeOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace gmpi_host {
namespace {
// Replaces each character outside 0 to 127 with '?', so a wide module id can go into an ASCII
// error message.
std::string narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(c >= 0 && c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Every construction error ends here as a std::runtime_error naming the patch line; callers depend
// on it not returning, e.g. slotOf has no return after its call.
[[noreturn]] void lineFailure(int line, const std::string& what)
{
    throw std::runtime_error("The patch statement on line " + std::to_string(line) + " " + what + ".");
}

// SE volt convention: 1 V per octave with 0.5 (5 V) at A 440 Hz.
float notePitch(int note) { return 0.5f + static_cast<float>(note - 69) / 120.0f; }
}  // namespace

// The order of steps matters: instances exist before pins are resolved (resolvePin reads their pin
// tables), wires exist before settings (a setting on a wired pin fails), and block defaults are
// applied before settings so the patch's own settings win.
VoicePatch::VoicePatch(Bundle& bundle, const PatchDescription& patch, const HostOptions& options,
                       BlockPinResolver resolver, const BlockParameterDefaults& defaults)
    : options_(options), patch_(patch), resolver_(std::move(resolver))
{
    // A block size below 1 becomes 1, so every buffer made below holds at least one sample.
    options_.blockSize = std::max(options_.blockSize, 1);
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(options_.sampleRate > 0.0f) || !std::isfinite(options_.sampleRate))
        throw std::runtime_error("The sample rate of a voice patch must be a positive number.");

    // Slots below this count are treated as the per-voice modules throughout, so the count is also
    // the slot of the first bus module.
    for (const PatchModule& m : patch_.modules)
        voiceModuleCount_ += m.perVoice ? 1 : 0;
    auto create = [&](const PatchModule& m) {
        auto instance = bundle.createAudio(m.id, options_);
        if (!instance)
            lineFailure(m.line, "names the module \"" + narrow(m.id) + "\", which the bundle does not offer");
        return instance;
    };

    voices_.resize(static_cast<std::size_t>(patch_.voices));
    for (Voice& v : voices_) {
        // Each voice holds its own instance of every voice module, indexed by slot, and one
        // block-sized buffer per host signal.
        for (int slot = 0; slot < voiceModuleCount_; ++slot)
            v.modules.push_back(create(patch_.modules[static_cast<std::size_t>(slot)]));
        for (auto& s : v.signals)
            s.assign(static_cast<std::size_t>(options_.blockSize), 0.0f);
    }
    // Bus modules get one instance each, stored at their slot minus voiceModuleCount_.
    for (std::size_t slot = static_cast<std::size_t>(voiceModuleCount_); slot < patch_.modules.size(); ++slot)
        busModules_.push_back(create(patch_.modules[slot]));
    for (auto& m : mix_)
        m.assign(static_cast<std::size_t>(options_.blockSize), 0.0f);

    // Returns the first module with this name; an unknown name throws instead of returning.
    auto slotOf = [&](const std::string& name, int line) {
        for (std::size_t i = 0; i < patch_.modules.size(); ++i)
            if (patch_.modules[i].name == name)
                return static_cast<int>(i);
        lineFailure(line, "names \"" + name + "\", which is no module of the patch");
    };

    // Wires.
    wiresInto_.resize(patch_.modules.size());
    for (const PatchConnection& c : patch_.connections) {
        Wire w;
        w.targetSlot = slotOf(c.target.module, c.line);
        w.targetPin = resolvePin(w.targetSlot, c.target.pin, c.line, true, w.targetAudio, w.targetType);
        // A wire into a voice module may read voice signals and earlier voice modules; a wire into
        // a bus module may read only earlier bus modules and the mix.
        w.source = resolveSource(c.source, w.targetSlot < voiceModuleCount_, w.targetSlot, c.line);
        w.scale = c.scale;
        w.offset = c.offset;
        // A wire heads its own group unless it joins an earlier wire into the same pin below.
        w.firstWire = static_cast<int>(wires_.size());
        // A second wire into one pin: a control input refuses it, while an audio input adds it to
        // the first wire's value and shares its firstWire. E.g. wires 2 and 5 into one audio pin
        // leave wire 5 with adds set and firstWire 2.
        for (int other : wiresInto_[static_cast<std::size_t>(w.targetSlot)])
            if (wires_[static_cast<std::size_t>(other)].targetPin == w.targetPin) {
                if (!w.targetAudio)
                    lineFailure(c.line, "wires the control input " + c.target.text() + " a second time");
                w.adds = true;
                w.firstWire = wires_[static_cast<std::size_t>(other)].firstWire;
                break;
            }
        // Wires into a slot keep connection order, so in feed the overwriting first wire of a pin
        // always runs before the wires that add to it.
        wiresInto_[static_cast<std::size_t>(w.targetSlot)].push_back(static_cast<int>(wires_.size()));
        wires_.push_back(w);
    }
    for (Voice& v : voices_) {
        // NaN never compares equal, so the first value on every control wire sends an event.
        v.lastSent.assign(wires_.size(), std::vector<float>(1, std::numeric_limits<float>::quiet_NaN()));
        // -1 matches neither 0 nor 1, so each audio wire's streaming state is sent in the first
        // block it is fed.
        v.streamingSent.assign(wires_.size(), -1);
    }
    // The bus modules share one set of this per-wire state, as they exist once.
    busLastSent_.assign(wires_.size(), std::vector<float>(1, std::numeric_limits<float>::quiet_NaN()));
    busStreamingSent_.assign(wires_.size(), -1);

    // Block parameters start at their defaults; the patch's settings follow.
    if (resolver_ && defaults.value)
        for (std::size_t slot = 0; slot < patch_.modules.size(); ++slot)
            for (int k = 0; k < defaults.count; ++k) {
                // The resolver maps a module id and parameter number to a pin index, or a negative
                // value when the module does not own that parameter, which is skipped.
                const int pin = resolver_(patch_.modules[slot].id, k);
                if (pin < 0)
                    continue;
                const float value = defaults.value(k);
                if (static_cast<int>(slot) < voiceModuleCount_)
                    for (Voice& v : voices_)
                        v.modules[slot]->setFloat(pin, value);
                else
                    busModules_[slot - static_cast<std::size_t>(voiceModuleCount_)]->setFloat(pin, value);
            }

    // Constants: audio pins hold them in their buffers, control pins get one event.
    for (const PatchSetting& s : patch_.settings) {
        // Settings target inputs only, resolved like wire targets.
        const int slot = slotOf(s.target.module, s.line);
        bool audio = false;
        gmpi::PinDatatype type = gmpi::PinDatatype::Audio;
        const int pin = resolvePin(slot, s.target.pin, s.line, true, audio, type);
        // A constant and a wire on the same pin would overwrite each other, so that combination
        // fails.
        for (int w : wiresInto_[static_cast<std::size_t>(slot)])
            if (wires_[static_cast<std::size_t>(w)].targetPin == pin)
                lineFailure(s.line, "sets " + s.target.text() + ", which is also wired");
        // Int32 pins get the value clamped to ±2e9 and rounded, keeping it inside the int32 range;
        // Bool pins are true above 0.5.
        auto apply = [&](Module& m) {
            if (audio) {
                // The constant is written into the input buffer once; feed only writes wired pins,
                // so it stays there across blocks.
                float* b = m.buffer(pin);
                std::fill(b, b + options_.blockSize, s.value);
            } else if (type == gmpi::PinDatatype::Int32)
                m.setInt(pin, static_cast<std::int32_t>(std::lround(std::clamp(s.value, -2.0e9f, 2.0e9f))));
            else if (type == gmpi::PinDatatype::Bool)
                m.setBool(pin, s.value > 0.5f);
            else
                m.setFloat(pin, s.value);
        };
        // A voice module's setting goes to every voice's instance alike.
        if (slot < voiceModuleCount_)
            for (Voice& v : voices_)
                apply(*v.modules[static_cast<std::size_t>(slot)]);
        else
            apply(*busModules_[static_cast<std::size_t>(slot - voiceModuleCount_)]);
    }

    // Voice sum.
    for (const PatchMix& mix : patch_.mixes)
        for (const PatchPinRef& ref : mix.sources) {
            const int slot = slotOf(ref.module, mix.line);
            // Only voice modules can be mixed, because the mix sums one buffer per voice.
            if (slot >= voiceModuleCount_)
                lineFailure(mix.line, "mixes " + ref.text() + ", but only voice modules are summed over voices");
            bool audio = false;
            gmpi::PinDatatype type = gmpi::PinDatatype::Audio;
            const int pin = resolvePin(slot, ref.pin, mix.line, false, audio, type);
            if (!audio)
                lineFailure(mix.line, "mixes " + ref.text() + ", which is not an audio output");
            // Each mix entry is a voice slot and an audio output pin, read from every voice in
            // process.
            mixSources_[static_cast<std::size_t>(mix.channel)].push_back({slot, pin});
        }

    for (int channel = 0; channel < 2; ++channel) {
        const PatchPinRef& ref = patch_.output[channel];
        if (ref.module == "voice")
            throw std::runtime_error("The patch's output cannot be a per-voice signal; sum the voices with a mix.");
        const int line = patch_.outputLine[channel];
        // "mix" is checked in resolveSource; any other name must be a bus module, and slotOf
        // throws on an unknown one.
        if (ref.module != "mix" && slotOf(ref.module, line) < voiceModuleCount_)
            throw std::runtime_error("The patch's output " + ref.text()
                                     + " belongs to a voice module; sum the voices with a mix.");
        // A target slot past the last module lets the output read any bus module.
        output_[static_cast<std::size_t>(channel)] =
            resolveSource(ref, false, static_cast<int>(patch_.modules.size()), line);
    }

    const float fs = options_.sampleRate;
    const PatchEnvelope& e = patch_.envelope;
    // Steps are per sample: a 10 ms attack at 48000 Hz is 480 samples, so the step is 1/480; a
    // time of zero or less reaches the peak in one sample.
    envelopeTimes_.attackStep = e.attackMs > 0.0f ? 1.0f / (e.attackMs * fs / 1000.0f) : 1.0f;
    // The decay covers the distance from 1 down to the sustain: sustain 0.5 and 100 ms at 48000 Hz
    // give 0.5/4800 per sample.
    envelopeTimes_.decayStep = e.decayMs > 0.0f ? (1.0f - e.sustain) / (e.decayMs * fs / 1000.0f) : 1.0f;
    envelopeTimes_.sustain = e.sustain;
    // The tail set below is 2400 + 256 = 2656 samples at 48000 Hz.
    envelopeTimes_.releaseSamples = e.releaseMs * fs / 1000.0f;
    // After the release reaches silence the voice stays on long enough for the
    // modules' latency and filters to empty.
    tailSamples_ = static_cast<int>(0.05f * fs) + 256;
    // Note-ons fill at most kNotesPerBlock entries, and past that each key adds at most one merged
    // note-off, so kKeys more is the most pending_ can hold. Reserving that keeps push_back from
    // allocating on the audio thread, and the scratch matches what putInTimeOrder needs.
    pending_.reserve(kNotesPerBlock + kKeys);
    orderScratch_.resize(kNotesPerBlock + kKeys);
    // -1 marks a key with no merged note-off in pending_.
    releaseAt_.fill(-1);
}

VoicePatch::~VoicePatch() = default;

int VoicePatch::resolvePin(int slot, const std::string& pin, int line, bool wantInput, bool& isAudio,
                           gmpi::PinDatatype& type)
{
    const PatchModule& m = patch_.modules[static_cast<std::size_t>(slot)];
    int index = -1;
    // A pin starting with 'k' names a block parameter through the resolver; any other pin must be
    // a plain number.
    if (!pin.empty() && pin[0] == 'k') {
        if (!resolver_)
            lineFailure(line, "names block parameter " + pin + ", but this host knows no block parameters");
        try {
            std::size_t used = 0;
            // "k12" parses 12 with two characters used, and 2 + 1 matches its length; "k12x"
            // leaves a character over and fails.
            const int k = std::stoi(pin.substr(1), &used);
            if (used + 1 != pin.size())
                throw std::invalid_argument(pin);
            index = resolver_(m.id, k);
        } catch (const std::logic_error&) {
            lineFailure(line, "names \"" + pin + "\", which is no block parameter");
        }
        if (index < 0)
            lineFailure(line,
                        "names block parameter " + pin.substr(1) + ", which module \"" + m.name + "\" does not own");
    } else {
        try {
            std::size_t used = 0;
            // The whole text must be the number, so "3a" is refused.
            index = std::stoi(pin, &used);
            if (used != pin.size())
                throw std::invalid_argument(pin);
        } catch (const std::logic_error&) {
            lineFailure(line, "names pin \"" + pin + "\", which is not a pin number");
        }
    }
    // For a voice module the pin table comes from the first voice's instance; all voices'
    // instances of a slot are created from the same module id.
    Module& instance = slot < voiceModuleCount_ ? *voices_.front().modules[static_cast<std::size_t>(slot)]
                                                : *busModules_[static_cast<std::size_t>(slot - voiceModuleCount_)];
    const gmpi::PinInfo* info = instance.pin(index);
    if (info == nullptr)
        lineFailure(line, "names pin " + std::to_string(index) + ", which module \"" + m.name + "\" does not have");
    const bool input = info->direction == gmpi::PinDirection::In;
    if (input != wantInput)
        lineFailure(line, "uses pin " + std::to_string(index) + " of module \"" + m.name + "\" as an "
                              + (wantInput ? "input" : "output") + ", but it is an " + (input ? "input" : "output"));
    // MIDI pins carry no sample values, so they can be neither wired, set nor mixed.
    if (info->datatype == gmpi::PinDatatype::Midi)
        lineFailure(line, "uses MIDI pin " + std::to_string(index) + " of module \"" + m.name
                              + "\", which carries no signal");
    isAudio = info->datatype == gmpi::PinDatatype::Audio;
    type = info->datatype;
    return index;
}

VoicePatch::Source VoicePatch::resolveSource(const PatchPinRef& ref, bool forVoiceModule, int targetSlot, int line)
{
    Source s;
    if (ref.module == "voice") {
        // The names must stay in the order of Signal, because process writes signals by Signal
        // value and sourceBuffer reads them by this index.
        static const char* names[] = {"pitch", "gate", "envelope", "velocity", "active", "index"};
        if (!forVoiceModule)
            lineFailure(line, "feeds the per-voice signal " + ref.text() + " into a bus module");
        for (int i = 0; i < static_cast<int>(Signal::Count); ++i)
            if (ref.pin == names[i]) {
                s.kind = Source::VoiceSignal;
                s.index = i;
                return s;
            }
        lineFailure(line, "names \"" + ref.text() + "\", which is no voice signal");
    }
    if (ref.module == "mix") {
        if (forVoiceModule)
            lineFailure(line, "feeds the voice sum into a voice module");
        if (ref.pin != "left" && ref.pin != "right")
            lineFailure(line, "names \"" + ref.text() + "\"; the mix has only left and right");
        s.kind = Source::Mix;
        s.index = ref.pin == "left" ? 0 : 1;
        return s;
    }
    // Unlike slotOf, this search keeps the last module with the name.
    int slot = -1;
    for (std::size_t i = 0; i < patch_.modules.size(); ++i)
        if (patch_.modules[i].name == ref.module)
            slot = static_cast<int>(i);
    if (slot < 0)
        lineFailure(line, "names \"" + ref.module + "\", which is no module of the patch");
    // A source must be in an earlier slot, because process runs slots in order; a later slot's
    // buffer would still hold the previous block's output.
    if (slot >= targetSlot)
        lineFailure(line, "takes " + ref.text() + " from a module that runs after the one it feeds");
    if ((slot < voiceModuleCount_) != forVoiceModule)
        lineFailure(line, "wires " + ref.text() + " across the voice sum; use a mix for that");
    bool audio = false;
    gmpi::PinDatatype type = gmpi::PinDatatype::Audio;
    s.kind = Source::ModuleOutput;
    s.index = slot;
    s.pin = resolvePin(slot, ref.pin, line, false, audio, type);
    // Sources are read as sample buffers, so only audio outputs qualify.
    if (!audio)
        lineFailure(line, "takes " + ref.text() + ", which is not an audio output");
    return s;
}

void VoicePatch::noteOn(int offset, int note, float velocity)
{
    // Keys outside the table are ignored, since releaseAt_ is indexed by key.
    if (note < 0 || note >= kKeys)
        return;
    // A non-finite velocity becomes 0, and any velocity is clamped to 0 to 1.
    const float level = std::clamp(std::isfinite(velocity) ? velocity : 0.0f, 0.0f, 1.0f);
    // Once the room is full, further note-ons are dropped and use no arrival stamp.
    if (pending_.size() < kNotesPerBlock)
        pending_.push_back({offset, true, note, level, arrivals_++});
}

void VoicePatch::noteOff(int offset, int note)
{
    if (note < 0 || note >= kKeys)
        return;
    // The arrival stamp is taken even when this note-off is then dropped.
    const NoteEvent e{offset, false, note, 0.0f, arrivals_++};
    if (pending_.size() < kNotesPerBlock) {
        pending_.push_back(e);
        return;
    }
    // Past the room, the note-offs for one key collapse into one entry: the first is appended and
    // its index recorded, and later ones replace it unless their offset is earlier. E.g. offsets
    // 10 then 30 leave the one at 30, and one at 5 after that is dropped. The indices hold because
    // pending_ is only reordered in process, which resets them.
    std::int32_t& at = releaseAt_[static_cast<std::size_t>(note)];
    if (at < 0) {
        at = static_cast<std::int32_t>(pending_.size());
        pending_.push_back(e);
    } else if (offset >= pending_[static_cast<std::size_t>(at)].offset)
        pending_[static_cast<std::size_t>(at)] = e;
}

int VoicePatch::activeVoices() const noexcept
{
    int n = 0;
    for (const Voice& v : voices_)
        n += v.active ? 1 : 0;
    return n;
}

void VoicePatch::startNote(int note, float velocity)
{
    // The chosen voice may already be playing this key, and is then retriggered; a taken voice
    // keeps its modules and their state.
    Voice& chosen = VoiceAllocator::choose(std::span<Voice>(voices_), note);
    chosen.note = note;
    chosen.velocity = velocity;
    chosen.gate = true;
    chosen.amp.start();
    // Clearing the tail keeps a voice taken during its tail from being switched off mid-note.
    chosen.inTail = false;
    chosen.active = true;
    // A fresh stamp makes this voice the newest for the allocator's oldest-note and longest-rested
    // choices.
    chosen.startedAt = allocator_.nextStart();
}

void VoicePatch::releaseNote(int note)
{
    // Every gated voice on this key is released; voices already released or in their tail are left
    // alone, and a key with no gated voice changes nothing.
    for (Voice& v : voices_)
        if (v.gate && v.note == note) {
            v.gate = false;
            v.amp.release(envelopeTimes_.releaseSamples);
        }
}

// The envelope peaks at the velocity; after its release the voice stays on for
// the tail.
void VoicePatch::advanceEnvelope(Voice& v)
{
    if (v.inTail) {
        // The voice stays active for tailSamples_ samples after the release ends, e.g. 2656 at
        // 48000 Hz, then frees itself and its note.
        if (--v.tailLeft <= 0) {
            v.inTail = false;
            v.active = false;
            v.note = -1;
        }
        return;
    }
    // When the envelope reports it has finished, the tail countdown starts on the next sample.
    if (v.amp.advance(envelopeTimes_, v.velocity)) {
        v.inTail = true;
        v.tailLeft = tailSamples_;
    }
}

const float* VoicePatch::sourceBuffer(const Source& source, Voice* voice)
{
    // A null voice reaches here only for bus wires and outputs, which resolveSource limits to the
    // mix and bus module outputs, so no branch dereferences it.
    switch (source.kind) {
    case Source::VoiceSignal: return voice->signals[static_cast<std::size_t>(source.index)].data();
    case Source::Mix: return mix_[static_cast<std::size_t>(source.index)].data();
    case Source::ModuleOutput: break;
    }
    Module& m = source.index < voiceModuleCount_
                    ? *voice->modules[static_cast<std::size_t>(source.index)]
                    : *busModules_[static_cast<std::size_t>(source.index - voiceModuleCount_)];
    return m.buffer(source.pin);
}

// A voice's own signals stream while the voice is busy; a module output as its
// module says; the voice sum while any summed voice output streams.
bool VoicePatch::sourceStreaming(const Source& source, const Voice* voice) const
{
    switch (source.kind) {
    // An idleBlocks of 0 means the voice was active at some sample of this block.
    case Source::VoiceSignal: return voice != nullptr && voice->idleBlocks == 0;
    case Source::Mix: return mixStreaming_[static_cast<std::size_t>(source.index)];
    case Source::ModuleOutput: break;
    }
    const Module& m = source.index < voiceModuleCount_
                          ? *voice->modules[static_cast<std::size_t>(source.index)]
                          : *busModules_[static_cast<std::size_t>(source.index - voiceModuleCount_)];
    return m.outputStreaming(source.pin);
}

void VoicePatch::feed(int slot, Voice* voice, std::vector<float>* lastSent, std::vector<std::int8_t>& streamingSent,
                      int count)
{
    Module& m = slot < voiceModuleCount_ ? *voice->modules[static_cast<std::size_t>(slot)]
                                         : *busModules_[static_cast<std::size_t>(slot - voiceModuleCount_)];
    const auto& into = wiresInto_[static_cast<std::size_t>(slot)];
    for (int w : into) {
        const Wire& wire = wires_[static_cast<std::size_t>(w)];
        // The source buffer is read for the same count of samples that the target processes.
        const float* src = sourceBuffer(wire.source, voice);
        if (wire.targetAudio) {
            float* dst = m.buffer(wire.targetPin);
            if (wire.adds)
                for (int i = 0; i < count; ++i)
                    dst[i] += src[i] * wire.scale + wire.offset;
            else
                for (int i = 0; i < count; ++i)
                    dst[i] = src[i] * wire.scale + wire.offset;
            // Adding wires leave the pin's streaming state to the first wire of their group.
            if (wire.adds)
                continue;
            // The input streams while any of the wires into it carries a streaming signal.
            bool streaming = false;
            // The input streams while any wire of its group carries a streaming signal.
            for (int other : into) {
                const Wire& o = wires_[static_cast<std::size_t>(other)];
                if (o.firstWire == w)
                    streaming = streaming || sourceStreaming(o.source, voice);
            }
            std::int8_t& sent = streamingSent[static_cast<std::size_t>(w)];
            // setStreaming is called only when the state changes from what this wire last sent.
            if (sent != static_cast<std::int8_t>(streaming)) {
                sent = static_cast<std::int8_t>(streaming);
                m.setStreaming(wire.targetPin, streaming);
            }
            continue;
        }
        // Control pins get an event wherever the value changes.
        float& last = lastSent[static_cast<std::size_t>(w)][0];
        // Events carry the sample index as their offset; a constant source sends one event in its
        // first block and none after.
        for (int i = 0; i < count; ++i) {
            const float value = src[i] * wire.scale + wire.offset;
            if (value == last)
                continue;
            last = value;
            // A NaN value becomes 0 for an Int32 pin; other values are clamped to ±2e9 before
            // rounding.
            if (wire.targetType == gmpi::PinDatatype::Int32)
                m.setInt(wire.targetPin,
                         std::isnan(value) ? 0
                                           : static_cast<std::int32_t>(std::lround(std::clamp(value, -2.0e9f, 2.0e9f))),
                         i);
            else if (wire.targetType == gmpi::PinDatatype::Bool)
                m.setBool(wire.targetPin, value > 0.5f, i);
            else
                m.setFloat(wire.targetPin, value, i);
        }
    }
}

void VoicePatch::process(int count, float* left, float* right)
{
    // Buffers hold blockSize samples, so a longer count is cut to that and a count below 1 becomes
    // 1.
    count = std::clamp(count, 1, options_.blockSize);
    // Into time order, equal offsets in the order they came (a note-off merged
    // past the room carries its latest arrival).
    putInTimeOrder(std::span<NoteEvent>(pending_), std::span<NoteEvent>(orderScratch_), OffsetThenArrival{});

    // The host's per-voice signals, sample by sample, with note events applied
    // at their offsets in order.
    std::size_t e = 0;
    for (int i = 0; i < count; ++i) {
        // An event with offset up to i acts before sample i is written; the last sample takes any
        // that remain. So negative offsets act at sample 0, and an offset of 100 in a 64-sample
        // block acts at sample 63.
        for (; e < pending_.size() && (pending_[e].offset <= i || i == count - 1); ++e) {
            if (pending_[e].on)
                startNote(pending_[e].note, pending_[e].velocity);
            else
                releaseNote(pending_[e].note);
        }
        // Each voice's signals at sample i show its state before the envelope advances for that
        // sample.
        for (std::size_t n = 0; n < voices_.size(); ++n) {
            Voice& v = voices_[n];
            const auto at = static_cast<std::size_t>(i);
            v.signals[static_cast<std::size_t>(Signal::Pitch)][at] = v.note >= 0 ? notePitch(v.note) : 0.5f;
            v.signals[static_cast<std::size_t>(Signal::Gate)][at] = v.gate ? 1.0f : 0.0f;
            v.signals[static_cast<std::size_t>(Signal::Envelope)][at] = v.amp.level();
            v.signals[static_cast<std::size_t>(Signal::Velocity)][at] = v.velocity;
            v.signals[static_cast<std::size_t>(Signal::Active)][at] = v.active ? 1.0f : 0.0f;
            v.signals[static_cast<std::size_t>(Signal::Index)][at] = static_cast<float>(n);
            advanceEnvelope(v);
        }
    }
    // Resetting the key of each note-off returns every merged entry's index to -1 before pending_
    // is emptied.
    for (const NoteEvent& n : pending_)
        if (!n.on)
            releaseAt_[static_cast<std::size_t>(n.note)] = -1;
    pending_.clear();
    // Arrival stamps only order events within one block, so they restart at zero.
    arrivals_ = 0;

    for (Voice& v : voices_) {
        bool wasActive = false;
        for (int i = 0; i < count; ++i)
            wasActive =
                wasActive || v.signals[static_cast<std::size_t>(Signal::Active)][static_cast<std::size_t>(i)] > 0.0f;
        // idleBlocks counts the blocks in a row with no active sample.
        v.idleBlocks = wasActive ? 0 : v.idleBlocks + 1;
        // A voice that has rested for two blocks has nothing new to say: its
        // modules are asleep and hold their outputs.
        if (v.idleBlocks > 2)
            continue;
        // Each slot is fed just before it runs, so earlier slots' outputs for this block are
        // ready. An idle voice still runs in its first two idle blocks (the first sends streaming
        // off), and is skipped from the third.
        for (int slot = 0; slot < voiceModuleCount_; ++slot) {
            feed(slot, &v, v.lastSent.data(), v.streamingSent, count);
            v.modules[static_cast<std::size_t>(slot)]->process(count);
        }
    }

    // The mix sums every voice, including skipped ones, whose module buffers still hold their last
    // outputs.
    for (int channel = 0; channel < 2; ++channel) {
        float* sum = mix_[static_cast<std::size_t>(channel)].data();
        std::fill(sum, sum + count, 0.0f);
        bool streaming = false;
        for (Voice& v : voices_)
            for (const auto& [slot, pin] : mixSources_[static_cast<std::size_t>(channel)]) {
                Module& m = *v.modules[static_cast<std::size_t>(slot)];
                const float* b = m.buffer(pin);
                for (int i = 0; i < count; ++i)
                    sum[i] += b[i];
                streaming = streaming || m.outputStreaming(pin);
            }
        // sourceStreaming reads this when feeding bus wires from the mix.
        mixStreaming_[static_cast<std::size_t>(channel)] = streaming;
    }

    for (std::size_t b = 0; b < busModules_.size(); ++b) {
        const int slot = voiceModuleCount_ + static_cast<int>(b);
        // Bus modules run after the mix, with no voice, so they see this block's sum.
        feed(slot, nullptr, busLastSent_.data(), busStreamingSent_, count);
        busModules_[b]->process(count);
    }

    float* outs[2] = {left, right};
    for (int channel = 0; channel < 2; ++channel) {
        // Outputs are the mix or bus module outputs, never a voice's own buffer.
        const float* src = sourceBuffer(output_[static_cast<std::size_t>(channel)], nullptr);
        for (int i = 0; i < count; ++i)
            outs[channel][i] = src[i] * patch_.gain;
    }
}

int VoicePatch::latency() const
{
    std::vector<int> at(patch_.modules.size(), 0);
    // A slot's own latency is the last value any of its instances reported, taking the largest
    // over voices.
    auto own = [&](int slot) {
        int latest = 0;
        auto take = [&](const Module& m) {
            if (!m.latencyReports.empty())
                latest = std::max(latest, m.latencyReports.back());
        };
        if (slot < voiceModuleCount_)
            for (const Voice& v : voices_)
                take(*v.modules[static_cast<std::size_t>(slot)]);
        else
            take(*busModules_[static_cast<std::size_t>(slot - voiceModuleCount_)]);
        return latest;
    };
    std::array<int, 2> mixLatency{0, 0};
    auto sourceLatency = [&](const Source& s) {
        switch (s.kind) {
        case Source::VoiceSignal: return 0;
        case Source::Mix: return mixLatency[static_cast<std::size_t>(s.index)];
        case Source::ModuleOutput: return at[static_cast<std::size_t>(s.index)];
        }
        return 0;
    };
    for (std::size_t slot = 0; slot < patch_.modules.size(); ++slot) {
        // The mix latency is taken once all voice slots are done and before the first bus slot can
        // read it.
        if (static_cast<int>(slot) == voiceModuleCount_)
            for (int channel = 0; channel < 2; ++channel)
                for (const auto& [source, pin] : mixSources_[static_cast<std::size_t>(channel)])
                    mixLatency[static_cast<std::size_t>(channel)] =
                        std::max(mixLatency[static_cast<std::size_t>(channel)], at[static_cast<std::size_t>(source)]);
        int in = 0;
        for (int w : wiresInto_[slot])
            in = std::max(in, sourceLatency(wires_[static_cast<std::size_t>(w)].source));
        // A slot's latency is its slowest input plus its own: an oscillator at 0 into a filter
        // reporting 64, mixed into a reverb reporting 128, gives 192.
        at[slot] = in + own(static_cast<int>(slot));
    }
    // With no bus modules the loop never reaches voiceModuleCount_, so the mix latency is taken
    // here instead.
    if (voiceModuleCount_ == static_cast<int>(patch_.modules.size()))
        for (int channel = 0; channel < 2; ++channel)
            for (const auto& [source, pin] : mixSources_[static_cast<std::size_t>(channel)])
                mixLatency[static_cast<std::size_t>(channel)] =
                    std::max(mixLatency[static_cast<std::size_t>(channel)], at[static_cast<std::size_t>(source)]);
    return std::max(sourceLatency(output_[0]), sourceLatency(output_[1]));
}

// A voice module needs a valid voice index, as at() throws otherwise; a bus module ignores the
// index.
Module& VoicePatch::module(const std::string& name, int voice)
{
    for (std::size_t slot = 0; slot < patch_.modules.size(); ++slot)
        if (patch_.modules[slot].name == name) {
            if (static_cast<int>(slot) < voiceModuleCount_)
                return *voices_.at(static_cast<std::size_t>(voice)).modules[slot];
            return *busModules_[slot - static_cast<std::size_t>(voiceModuleCount_)];
        }
    throw std::runtime_error("The patch has no module named \"" + name + "\".");
}

}  // namespace gmpi_host
