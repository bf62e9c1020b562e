#pragma once
// The whole instrument as one host patch: every audio module of the bundle
// wired the way the instrument engine wires them, played from MIDI.
//
// Per voice: Glide shapes the note pitch; Motion makes the modulation signals
// from the mod wheel, aftertouch and its generators; two LFO Tuning instances
// give the rate and start phase of the voice's pitch and cutoff LFOs; the
// Analog Bank renders the four oscillators, the Micro Filters and the Analog
// Filter filter them (the Envelope Gate switches the filter envelope). With
// ENHANCED off the earlier edition's path plays instead: four Legacy Carriers
// into the Legacy Ladder and the Legacy FX Gate. The Stereo Branch picks the
// path and the Legacy Global Sleep closes the voice once it has ended.
// After the voice sum: Amp Expression (aftertouch to level, one per channel),
// Modern FX, Output and the Panel's audio side (meters and MIDI learn).
// Preset Transition is the MIDI front end: every incoming message passes
// through it, and the all-notes-off it sends on a preset change reaches the
// voices.
//
// The host's own parts stand in for what the engine adds around the modules:
// voice allocation (VOICE POOL, PLAY MODE), the amplitude and filter
// envelopes, the LFO waveforms and the earlier edition's oscillator and filter
// settings; LegacyStandIns.h lists the controls each of them reads. A changed
// control reaches only the pins ControlRoutes gives it.
//
// The sources follow those concerns: InstrumentPatch.cpp the voice graph (the
// modules, their wiring and buffers, the run order), InstrumentPlay.cpp the
// MIDI intake and play state, InstrumentControls.cpp what the sound and its
// controls send to the pins, HostModulation.h the host's own modulation
// arithmetic.

#include "instrument/ControlRoutes.h"
#include "instrument/HostModulation.h"
#include "instrument/InstrumentPart.h"
#include "instrument/InstrumentSound.h"
#include "instrument/LegacyStandIns.h"
#include "platform/gmpi/MidiConverter.h"
#include "platform/host/LinearEnvelope.h"
#include "platform/host/ModuleHost.h"
#include "platform/host/VoiceAllocator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace ov25::instrument {
struct InstrumentOptions
{
    // Voices the patch builds: 0 takes the sound's VOICE POOL (6..24); any
    // other count (1..24) overrides it, for benchmarks and tests.
    int voices = 0;
    float tempo = 120.0f;  // host tempo in beats per minute
};

class InstrumentPatch
{
public:
    static constexpr int kMaxVoices = 24;

    using Part = InstrumentPart;

    // Creates every module and queues the sound's values. Throws
    // std::runtime_error when the bundle refuses a module.
    InstrumentPatch(gmpi_host::Bundle& bundle, const InstrumentSound& sound, const gmpi_host::HostOptions& options = {},
                    const InstrumentOptions& instrument = {});
    ~InstrumentPatch();
    InstrumentPatch(const InstrumentPatch&) = delete;
    InstrumentPatch& operator=(const InstrumentPatch&) = delete;

    // A MIDI 1.0 channel message at a sample offset within the next process
    // call (offsets beyond the block play at its last sample). A block takes
    // kMidiPerBlock messages of every kind, in the order they come, in room
    // made when the patch is built. Past that room no message that ends or
    // silences notes is lost, and continuous ones keep their latest value:
    // - an ending message has a place of its own for each thing it ends, per
    //   channel: each key (note-off, note-on with velocity 0), the sustain
    //   pedal up, and the controllers 120 (all sound off), 121 (reset all
    //   controllers, which lifts the pedal), 123 (all notes off) and 124-127
    //   (omni and mono modes, which act as all notes off). A second message
    //   for the same place takes it over at the later of the two offsets, so
    //   the place still comes after every message it followed; there are
    //   kEndingPlaces, one for every such message that can matter, so none is
    //   ever turned away. (A key struck twice in the room and released twice
    //   past it is released once: its voices all end, while Modern FX's
    //   polyphony count holds the second strike until the key's next release
    //   or all notes off.)
    // - the sustain pedal down keeps the pedal down wherever the messages as
    //   they came have it down. Past the room a pedal-down that repeats the
    //   block's latest pedal-down of its channel (no pedal up, nor any other
    //   controller above, of any channel, came between) only gives that
    //   message its value: moved later, it would end a note released under
    //   it. Any other pedal-down is a press: it takes the channel's first
    //   press place, which keeps its offset, and after that the latest press
    //   place, taken over at the later offset (kPedalPlaces, two per
    //   channel). With the pedal up's own place, a note released while the
    //   pedal is down sounds until the pedal goes up, never ends earlier and
    //   never hangs, for messages that come in time order, as a file gives
    //   them; in any order no note hangs.
    // - a continuous message (pitch bend, channel pressure, program change,
    //   key pressure per key, any other controller per number) replaces the
    //   latest one of its channel and kind taken in this block, at the later
    //   offset: only values in between are lost. When the block took none of
    //   its kind, it takes one of kContinuousPlaces places kept for such
    //   messages.
    // Dropped (droppedMidi counts them): a note-on past the room, whose note
    // then never sounds, so none can hang; a continuous message past the
    // room when none of its kind was taken and those places are full.
    // Then the channel keeps its earlier value of that kind until the next
    // block brings one. The next block takes as many again.
    static constexpr int kMidiPerBlock = 1024;
    static constexpr int kEndingsPerChannel = 128 + 8;
    static constexpr int kEndingPlaces = 16 * kEndingsPerChannel;
    static constexpr int kPedalPlaces = 16 * 2;
    static constexpr int kContinuousPlaces = 256;
    // The most messages one block takes.
    static constexpr int kMidiTaken = kMidiPerBlock + kEndingPlaces + kPedalPlaces + kContinuousPlaces;
    void midi(int offset, std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0);
    void noteOn(int offset, int note, int velocity, int channel = 0);
    void noteOff(int offset, int note, int channel = 0);
    void controller(int offset, int number, int value, int channel = 0);
    // Bend -1..1 (the wheel's full throw).
    void pitchBend(int offset, float bend, int channel = 0);

    // Host tempo (non-finite or non-positive tempos are ignored).
    void setTempo(float bpm);
    // A new sound from the next process call. A preset number that differs from
    // the last one starts the preset transition: notes end and the output
    // crossfades. Every value is sent again, so modules that were fed anything
    // else return to the sound. The voice count stays as built.
    void setSound(const InstrumentSound& sound, int presetNumber);
    // One control's value (host automation) from the next process call; a
    // value that changes nothing leaves the sound as it is.
    void setControl(int id, float value);

    // Renders count frames of stereo output: at most a block; none for a
    // count of 0 or less.
    void process(int count, float* left, float* right);

    int blockSize() const noexcept { return options_.blockSize; }
    float sampleRate() const noexcept { return options_.sampleRate; }
    int voiceCount() const noexcept { return static_cast<int>(voices_.size()); }
    // MIDI messages dropped so far because a block brought more than it takes
    // (see midi for which).
    std::int64_t droppedMidi() const noexcept { return droppedMidi_; }
    // Voices the allocator uses: VOICE POOL within the voices built, 1 in mono play.
    int voicePool() const noexcept;
    int activeVoices() const noexcept;
    bool enhanced() const noexcept { return standIns_.enhanced; }
    // Samples from a note to its sound at the output: 228 with ENHANCED on
    // (bank 12, micro filters 12, analog filter 140, Modern FX 64), 64 without.
    int latency() const noexcept;

    gmpi_host::Module& module(Part part, int voice = 0);
    // Every module instance, voices first.
    std::vector<gmpi_host::Module*> modules();

private:
    struct Voice : gmpi_host::VoiceSlot
    {
        std::array<std::unique_ptr<gmpi_host::Module>, static_cast<std::size_t>(kVoicePartCount)> parts;
        float notePitch = 0.5f;  // held after the note ends, so Glide starts from it
        float velocity = 0.0f;
        bool sustained = false;  // released while the sustain pedal is down
        int tailLeft = 0;
        gmpi_host::LinearEnvelope filter;
        // The voice's gain in the sum, 1 but while it fades out or back in.
        float outGain = 1.0f;
        float outTarget = 1.0f;
        bool fading = false;         // its gain is not 1 somewhere in this block
        std::int32_t serial = 0;     // changes whenever the voice starts from rest
        std::array<HostLfo, 2> lfo;  // the pitch and cutoff LFOs' waveforms
        int lfoRestart = -1;         // sample of this block where a note restarted the LFOs
        int idleSamples = 1 << 30;
        bool running = false;  // its modules run this block
        bool sentActive = false;
        bool sentModern = false;
        std::int32_t sentSerial = -1;
        bool streaming = false;
        std::vector<float> pitch, gateSignal, ampSignal, filterSignal, gainSignal;
        std::vector<float> scratch[4];
        // The module buffers the host fills and reads each block, looked up
        // once: the voice holds them together, where each module's own table
        // would cost a memory access of its own every block.
        struct Buffers
        {
            const float* pitch = nullptr;  // Glide's output
            const float* vibrato = nullptr;
            const float* trim = nullptr;
            std::array<const float*, 4> blend{};
            std::array<const float*, 2> chorusMix{};
            std::array<const float*, 2> lfoRate{}, lfoPhase{};
            std::array<float*, 4> bankPitch{}, bankLevel{};
            float* bankCommonLevel = nullptr;
            std::array<const float*, 8> oscillators{};
            const float* resonanceModulation = nullptr;
            std::array<float*, 2> microIn{};
            float* envelopeIn = nullptr;
            const float* envelopeOut = nullptr;
            float* resonance = nullptr;
            float* ladderIn = nullptr;
            std::array<float*, 4> carrierPitch{};
            std::array<const float*, 4> carrierOut{};
            std::array<const float*, 2> out{};
        } buffers;
    };
    struct HostEvent
    {
        int offset;
        std::uint8_t bytes[3];
        int size;
        int order = 0;  // of arrival within the block: equal offsets play in this order
    };

    // A voice that must fall silent while it still sounds (all sound off, a
    // preset change, the end of its tail) fades out in the voice sum over this
    // many samples rather than in one. Short enough that a voice silenced with a
    // preset change is quiet before the effect chain, which restarts with it,
    // plays again (its first 128 input frames are never heard).
    static constexpr int kVoiceFadeSamples = 96;
    static constexpr float kVoiceFadeStep = 1.0f / static_cast<float>(kVoiceFadeSamples);

    static void fill(float* buffer, int count, float value) noexcept { std::fill(buffer, buffer + count, value); }
    gmpi_host::Module& voicePart(Voice& v, Part part) { return *v.parts[static_cast<std::size_t>(part)]; }
    gmpi_host::Module& busPart(Part part)
    {
        return *bus_[static_cast<std::size_t>(part) - static_cast<std::size_t>(Part::VoicePartCount)];
    }

    void readPlaySettings();
    void applySound();
    void applyControls();
    void sendRoute(int id, const ControlRoute& route);
    void sendStandIn(Voice& v, Part part, int pin);
    void sendBusSetting(int id, Part part, int pin);
    float carrierMute(const Voice& v, int oscillator) const noexcept;
    void applyVoiceControls(Voice& v, int offset, bool resendAll = false);
    void setVoiceStreaming(Voice& v, bool streaming, int offset);
    // Past the room of a block: the place of a message that ends or silences
    // notes, and the kind a continuous message merges within; -1 for others.
    static constexpr int kContinuousKindsPerChannel = 3 + 128 + 128;
    static int endingPlace(const std::uint8_t* bytes) noexcept;
    static int continuousKind(const std::uint8_t* bytes) noexcept;
    void takeOver(std::int32_t at, const HostEvent& e) noexcept;
    // Takes a sustain pedal down that comes past the room (see midi).
    void takePedalDown(const HostEvent& e);
    // Empties the block's messages and their places.
    void forgetBlockMidi() noexcept;
    void handle(const HostEvent& e);
    void startNote(int note, float velocity, int offset);
    void forgetHeld(int note);
    void releaseNote(int note);
    void releaseAll(bool cutSound);
    void liftPedal();
    void advance(Voice& v);
    void forwardMidi(const HostEvent& e);
    void runVoice(Voice& v, int count);
    void connectVoice(Voice& v);

    gmpi_host::HostOptions options_;
    InstrumentOptions instrument_;
    InstrumentSound sound_;
    const ControlRoutes& routes_ = ControlRoutes::instance();
    bool soundPending_ = true;
    bool controlOnly_ = false;  // pending values come from setControl alone
    // Controls changed since the last block, each once, when no whole sound is pending.
    std::vector<int> pendingControls_;
    std::array<bool, InstrumentSound::kIdCount> controlPending_{};
    float sentEnhanced_ = 0.0f;
    int presetNumber_ = 0;
    float tempo_ = 120.0f;
    bool tempoPending_ = true;
    LegacyStandIns standIns_;

    std::vector<Voice> voices_;
    std::vector<std::unique_ptr<gmpi_host::Module>> bus_;
    std::vector<HostEvent> input_, events_;
    std::vector<HostEvent> orderScratch_;  // room for putting input_ into time order
    // The message of input_ holding each ending place past the room, and the
    // latest holding each continuous kind, or -1; the continuous places taken
    // past the room.
    std::vector<std::int32_t> endingAt_, continuousAt_;
    // Per channel, the message of input_ holding the pedal down that a later
    // pedal-down repeats, or -1; and the first and latest press places.
    std::array<std::int32_t, 16> pedalHolder_{};
    std::array<std::int32_t, kPedalPlaces> pressAt_{};
    int continuousPlacesTaken_ = 0;
    int arrivals_ = 0;  // messages come this block
    std::int64_t droppedMidi_ = 0;
    std::vector<std::uint8_t> midiScratch_;
    // Decodes what Preset Transition passes on (MIDI 1.0 and 2.0) into events_.
    gmpi::midi_2_0::MidiConverter1 transitionMidi_;
    gmpi_host::VoiceAllocator allocator_;
    std::int32_t serialCounter_ = 0;

    // Performance state of the MIDI stream.
    float wheel_ = 0.0f, pressure_ = 0.0f, bend_ = 0.0f;
    bool sustainPedal_ = false;
    std::array<int, 16> held_{};  // keys held, newest last (for mono play)
    int heldCount_ = 0;
    std::vector<float> wheelSignal_, pressureSignal_, bendSignal_;
    std::array<std::vector<float>, 2> mix_, motionMix_;
    int tailSamples_ = 0;
};

}  // namespace ov25::instrument
