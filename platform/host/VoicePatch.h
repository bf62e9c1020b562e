#pragma once
// Plays notes through a host patch (PatchDescription) made of module instances
// of one bundle: allocates voices, makes each voice's pitch (SE volts), gate and
// linear ADSR amplitude envelope, runs every voice's modules in patch order,
// sums the voices into the mix, runs the bus modules on it and delivers the
// stereo output. The modules see exactly what a host gives them: buffers on
// audio pins and events on control pins.

#include "platform/host/ModuleHost.h"
#include "platform/host/PatchDescription.h"
#include "platform/host/VoiceAllocator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gmpi_host {
// Answers the local pin index of block parameter `parameter` on the module
// registered under `moduleId`, or -1 when that module has no such pin. Lets a
// patch write "bank.k10" instead of a module-specific pin number.
using BlockPinResolver = std::function<int(const std::wstring& moduleId, int parameter)>;

// The starting values of the block parameters, as an instrument engine feeds
// them before any preset: every module pin the resolver knows gets the value for
// its parameter before the patch's own settings.
struct BlockParameterDefaults
{
    int count = 0;
    std::function<float(int parameter)> value;
};

class VoicePatch
{
public:
    // Creates every module (voices x voice modules, one of each bus module) and
    // queues the patch's constants. Throws std::runtime_error for a module the
    // bundle refuses and for wiring that does not fit the modules' pins.
    VoicePatch(Bundle& bundle, const PatchDescription& patch, const HostOptions& options = {},
               BlockPinResolver resolver = {}, const BlockParameterDefaults& defaults = {});
    ~VoicePatch();
    VoicePatch(const VoicePatch&) = delete;
    VoicePatch& operator=(const VoicePatch&) = delete;

    // Note events of the next process call, at a sample offset within it.
    // Velocity runs from 0 to 1; note numbers are MIDI's, 0 to 127 (69 = 440
    // Hz; others are ignored). A block takes kNotesPerBlock events of either
    // kind, in the order they come, in room made when the patch is built.
    // Past that room a note-off is never lost: each key has a place of its own
    // for one, and a second note-off of that key takes the place over at the
    // later of the two offsets, so it still comes after every note-on of the
    // key the block took. A note-on past the room is dropped: its note never
    // sounds, so none can hang. The next block takes as many again.
    static constexpr std::size_t kNotesPerBlock = 1024;
    static constexpr int kKeys = 128;
    void noteOn(int offset, int note, float velocity);
    void noteOff(int offset, int note);

    // Renders count frames (1 .. block size) of stereo output.
    void process(int count, float* left, float* right);

    int blockSize() const noexcept { return options_.blockSize; }
    float sampleRate() const noexcept { return options_.sampleRate; }
    int voiceCount() const noexcept { return static_cast<int>(voices_.size()); }
    // Voices busy with a note, its release or its tail.
    int activeVoices() const noexcept;
    // Samples from a note event to its sound at the output: the longest chain of
    // latencies the modules have reported.
    int latency() const;

    // The module instance `name` of voice `voice` (bus modules: voice 0).
    Module& module(const std::string& name, int voice = 0);

private:
    enum class Signal
    {
        Pitch,
        Gate,
        Envelope,
        Velocity,
        Active,
        Index,
        Count
    };
    struct Source
    {
        enum Kind
        {
            VoiceSignal,
            ModuleOutput,
            Mix
        } kind = VoiceSignal;
        int index = 0;  // signal, module slot or mix channel
        int pin = 0;
    };
    struct Wire
    {
        Source source;
        int targetSlot = 0;
        int targetPin = 0;
        bool targetAudio = true;
        gmpi::PinDatatype targetType = gmpi::PinDatatype::Audio;
        float scale = 1.0f;
        float offset = 0.0f;
        // Several wires into one audio input are summed: the first writes the
        // buffer and decides the input's streaming state, the others add.
        bool adds = false;
        int firstWire = 0;
    };
    struct Voice : VoiceSlot
    {
        std::vector<std::unique_ptr<Module>> modules;
        std::array<std::vector<float>, static_cast<std::size_t>(Signal::Count)> signals;
        std::vector<std::vector<float>> lastSent;  // per wire: last control value sent
        std::vector<std::int8_t> streamingSent;    // per first wire of an audio input: -1 unknown, 0, 1
        float velocity = 0.0f;
        bool inTail = false;  // released to silence, the modules still emptying
        int tailLeft = 0;
        int idleBlocks = 0;
    };
    struct NoteEvent
    {
        int offset;
        bool on;
        int note;
        float velocity;
        int order;  // of arrival within the block: equal offsets play in this order
    };

    void startNote(int note, float velocity);
    void releaseNote(int note);
    void advanceEnvelope(Voice& voice);
    const float* sourceBuffer(const Source& source, Voice* voice);
    void feed(int slot, Voice* voice, std::vector<float>* lastSent, std::vector<std::int8_t>& streamingSent, int count);
    bool sourceStreaming(const Source& source, const Voice* voice) const;
    Source resolveSource(const PatchPinRef& ref, bool forVoiceModule, int targetSlot, int line);
    int resolvePin(int slot, const std::string& pin, int line, bool wantInput, bool& isAudio, gmpi::PinDatatype& type);

    HostOptions options_;
    PatchDescription patch_;
    BlockPinResolver resolver_;
    int voiceModuleCount_ = 0;
    std::vector<Voice> voices_;
    std::vector<std::unique_ptr<Module>> busModules_;
    std::vector<Wire> wires_;
    std::vector<std::vector<int>> wiresInto_;  // per module slot
    std::vector<std::vector<float>> busLastSent_;
    std::vector<std::int8_t> busStreamingSent_;
    std::array<bool, 2> mixStreaming_{false, false};
    std::array<std::vector<std::pair<int, int>>, 2> mixSources_;  // (voice module slot, pin)
    std::array<std::vector<float>, 2> mix_;
    std::array<Source, 2> output_;
    std::vector<NoteEvent> pending_;
    std::vector<NoteEvent> orderScratch_;  // room for putting pending_ into time order
    // Per key, the note-off of pending_ past its room, or -1.
    std::array<std::int32_t, kKeys> releaseAt_{};
    int arrivals_ = 0;  // events come this block
    VoiceAllocator allocator_;
    int tailSamples_ = 0;
    LinearEnvelope::Times envelopeTimes_;
};

}  // namespace gmpi_host
