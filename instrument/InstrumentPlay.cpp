// The instrument host patch's MIDI intake and play state: the messages it
// takes, the keys held, the sustain pedal, the wheel, pressure and bend, and
// which voice a note starts, takes over (mono and legato play) or releases.

#include "instrument/InstrumentPatch.h"

#include "instrument/HostModulation.h"
#include "instrument/PartPins.h"

#include <algorithm>
#include <cmath>

namespace ov25::instrument {
using gmpi_host::LinearEnvelope;
using gmpi_host::VoiceAllocator;
using namespace part_pins;
namespace {
using Part = InstrumentPatch::Part;
}  // namespace

// The place past the room of a message that ends or silences notes (see
// InstrumentPatch::midi), or -1 for any other message.
int InstrumentPatch::endingPlace(const std::uint8_t* bytes) noexcept
{
    const int kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
    int place = -1;
    if (kind == 0x80 || (kind == 0x90 && bytes[2] == 0))
        place = bytes[1];
    else if (kind == 0xB0 && bytes[1] == 64 && bytes[2] < 64)
        place = 128;
    else if (kind == 0xB0 && (bytes[1] == 120 || bytes[1] == 121))
        place = 129 + (bytes[1] - 120);
    else if (kind == 0xB0 && bytes[1] >= 123)
        place = 131 + (bytes[1] - 123);
    return place < 0 ? -1 : channel * kEndingsPerChannel + place;
}

// The kind a continuous message merges within past the room, or -1 for a
// note-on, the sustain pedal and the messages of endingPlace.
int InstrumentPatch::continuousKind(const std::uint8_t* bytes) noexcept
{
    const int kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
    int index = -1;
    if (kind == 0xE0)
        index = 0;
    else if (kind == 0xD0)
        index = 1;
    else if (kind == 0xC0)
        index = 2;
    else if (kind == 0xA0)
        index = 3 + bytes[1];
    else if (kind == 0xB0 && bytes[1] != 64 && endingPlace(bytes) < 0)
        index = 3 + 128 + bytes[1];
    return index < 0 ? -1 : channel * kContinuousKindsPerChannel + index;
}

void InstrumentPatch::forgetBlockMidi() noexcept
{
    for (const HostEvent& e : input_) {
        if (const int kind = continuousKind(e.bytes); kind >= 0)
            continuousAt_[static_cast<std::size_t>(kind)] = -1;
        if (const int place = endingPlace(e.bytes); place >= 0)
            endingAt_[static_cast<std::size_t>(place)] = -1;
    }
    input_.clear();
    pedalHolder_.fill(-1);
    pressAt_.fill(-1);
    continuousPlacesTaken_ = 0;
    arrivals_ = 0;
}

void InstrumentPatch::midi(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    if (status < 0x80 || status >= 0xF0)
        return;
    const int kind = status & 0xF0;
    const int size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    const HostEvent e{std::max(offset, 0),
                      {status, static_cast<std::uint8_t>(data1 & 0x7F), static_cast<std::uint8_t>(data2 & 0x7F)},
                      size,
                      arrivals_++};
    const int continuous = continuousKind(e.bytes);
    const int ending = endingPlace(e.bytes);
    const bool pedalDown = kind == 0xB0 && e.bytes[1] == 64 && e.bytes[2] >= 64;
    // The pedal up and the other controllers that end notes lift the pedal:
    // a pedal-down after one of them is a press.
    if (ending >= 0 && ending % kEndingsPerChannel >= 128)
        pedalHolder_.fill(-1);
    if (input_.size() < static_cast<std::size_t>(kMidiPerBlock)) {
        const auto at = static_cast<std::int32_t>(input_.size());
        if (continuous >= 0)
            continuousAt_[static_cast<std::size_t>(continuous)] = at;
        if (pedalDown)
            pedalHolder_[static_cast<std::size_t>(status & 0x0F)] = at;
        input_.push_back(e);
        return;
    }
    if (pedalDown) {
        takePedalDown(e);
        return;
    }
    if (ending >= 0) {
        std::int32_t& at = endingAt_[static_cast<std::size_t>(ending)];
        if (at >= 0)
            takeOver(at, e);
        else {
            at = static_cast<std::int32_t>(input_.size());
            input_.push_back(e);
        }
        return;
    }
    if (continuous >= 0) {
        std::int32_t& at = continuousAt_[static_cast<std::size_t>(continuous)];
        if (at >= 0) {
            takeOver(at, e);
            return;
        }
        if (continuousPlacesTaken_ < kContinuousPlaces) {
            ++continuousPlacesTaken_;
            at = static_cast<std::int32_t>(input_.size());
            input_.push_back(e);
            return;
        }
    }
    ++droppedMidi_;
}

// A message that merges into a place holds it from its offset on when it comes
// no earlier than the place's message; else the place's, being later, stays.
void InstrumentPatch::takeOver(std::int32_t at, const HostEvent& e) noexcept
{
    HostEvent& place = input_[static_cast<std::size_t>(at)];
    if (e.offset >= place.offset)
        place = e;
}

void InstrumentPatch::takePedalDown(const HostEvent& e)
{
    const auto channel = static_cast<std::size_t>(e.bytes[0] & 0x0F);
    std::int32_t& holder = pedalHolder_[channel];
    if (holder >= 0) {
        // A repeat: moved later, the pedal would come down only after a
        // release it held in the messages as they came.
        input_[static_cast<std::size_t>(holder)].bytes[2] = e.bytes[2];
        return;
    }
    std::int32_t* place = &pressAt_[2 * channel];
    if (*place >= 0)
        place = &pressAt_[2 * channel + 1];
    if (*place >= 0)
        takeOver(*place, e);
    else {
        *place = static_cast<std::int32_t>(input_.size());
        input_.push_back(e);
    }
    holder = *place;
}

void InstrumentPatch::noteOn(int offset, int note, int velocity, int channel)
{
    midi(offset, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)),
         static_cast<std::uint8_t>(std::clamp(note, 0, 127)), static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)));
}

void InstrumentPatch::noteOff(int offset, int note, int channel)
{
    midi(offset, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)),
         static_cast<std::uint8_t>(std::clamp(note, 0, 127)), 0);
}

void InstrumentPatch::controller(int offset, int number, int value, int channel)
{
    midi(offset, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)),
         static_cast<std::uint8_t>(std::clamp(number, 0, 127)), static_cast<std::uint8_t>(std::clamp(value, 0, 127)));
}

void InstrumentPatch::pitchBend(int offset, float bend, int channel)
{
    const float b = std::isfinite(bend) ? std::clamp(bend, -1.0f, 1.0f) : 0.0f;
    const int value = std::clamp(static_cast<int>(std::lround(8192.0f + b * 8192.0f)), 0, 16383);
    midi(offset, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)), static_cast<std::uint8_t>(value & 0x7F),
         static_cast<std::uint8_t>(value >> 7));
}

void InstrumentPatch::startNote(int note, float velocity, int offset)
{
    const bool mono = standIns_.mono;
    Voice& v = mono ? voices_.front() : VoiceAllocator::choose(std::span<Voice>(voices_).first(voicePool()), note);
    const bool legato = mono && v.gate;
    v.note = note;
    v.notePitch = notePitch(note);
    v.sustained = false;
    v.startedAt = allocator_.nextStart();
    if (legato)
        return;  // the held voice moves to the new key; Glide decides how
    // A voice from rest starts with clean filters. One that still sounds (a
    // voice taken over, a key struck again, a mono retrigger) keeps its filter
    // state: only the envelopes start again, from where they are, so the
    // sound carries on without a step.
    if (!v.active) {
        v.serial = ++serialCounter_;
        // Its modules, once switched off, start from silence; a voice that
        // ended on this very sample fades in from where its fade out was.
        if (!v.sentActive)
            v.outGain = 1.0f;
    }
    v.outTarget = 1.0f;
    v.velocity = velocity;
    v.gate = true;
    v.active = true;
    v.amp.start();  // from where it is, so a taken-over voice does not jump
    v.filter.start();
    v.lfoRestart = offset;

    // Motion restarts its generators on a note when free run is off.
    const std::uint8_t bytes[3] = {0x90, static_cast<std::uint8_t>(note),
                                   static_cast<std::uint8_t>(std::clamp(std::lround(velocity * 127.0f), 1L, 127L))};
    midiScratch_.assign(bytes, bytes + 3);
    voicePart(v, Part::Motion).sendMidi(MotionPins::midiIn, midiScratch_, offset);
    if (!v.running) {
        // A voice that rested missed the wheel's moves.
        const std::uint8_t wheel[3] = {0xB0, 1, static_cast<std::uint8_t>(std::lround(wheel_ * 127.0f))};
        midiScratch_.assign(wheel, wheel + 3);
        voicePart(v, Part::Motion).sendMidi(MotionPins::midiIn, midiScratch_, offset);
    }
}

void InstrumentPatch::forgetHeld(int note)
{
    const auto end = held_.begin() + heldCount_;
    const auto found = std::find(held_.begin(), end, note);
    if (found != end) {
        std::copy(found + 1, end, found);
        --heldCount_;
    }
}

void InstrumentPatch::releaseNote(int note)
{
    // The keys held are followed in either play mode, so that mono play,
    // whenever it starts, returns only to keys that are still down.
    forgetHeld(note);
    if (standIns_.mono) {
        Voice& v = voices_.front();
        if (v.gate && v.note == note && heldCount_ > 0) {
            // Back to the newest key still held, legato.
            v.note = held_[static_cast<std::size_t>(heldCount_ - 1)];
            v.notePitch = notePitch(v.note);
        }
    }
    // Every other voice with this key ends, as voices started in poly play
    // before a change to mono play must.
    for (Voice& v : voices_)
        if (v.gate && v.note == note) {
            if (sustainPedal_) {
                v.sustained = true;
                continue;
            }
            v.gate = false;
            v.amp.release(standIns_.ampTimes.releaseSamples);
            v.filter.release(standIns_.filterTimes.releaseSamples);
        }
}

void InstrumentPatch::releaseAll(bool cutSound)
{
    heldCount_ = 0;
    sustainPedal_ = false;
    for (Voice& v : voices_) {
        if (v.gate) {
            v.sustained = false;
            const int note = v.note;
            releaseNote(note);
        }
        if (cutSound && v.active) {
            // Silent at once, yet not in one sample: a step would click.
            v.gate = false;
            if (v.amp.stage() != LinearEnvelope::Stage::Idle)
                v.amp.release(static_cast<float>(kVoiceFadeSamples));
            v.outTarget = 0.0f;
        }
    }
}

// The pedal up: the notes it held end.
void InstrumentPatch::liftPedal()
{
    sustainPedal_ = false;
    for (Voice& v : voices_)
        if (v.sustained && v.gate) {
            v.sustained = false;
            releaseNote(v.note);
        }
}

void InstrumentPatch::handle(const HostEvent& e)
{
    const int kind = e.bytes[0] & 0xF0;
    const int channel = e.bytes[0] & 0x0F;
    if (standIns_.channel >= 0 && channel != standIns_.channel)
        return;
    const int d1 = e.bytes[1], d2 = e.bytes[2];
    if (kind == 0x90 && d2 > 0) {
        forgetHeld(d1);
        if (heldCount_ == static_cast<int>(held_.size())) {
            std::copy(held_.begin() + 1, held_.end(), held_.begin());
            --heldCount_;
        }
        held_[static_cast<std::size_t>(heldCount_++)] = d1;
        startNote(d1, static_cast<float>(d2) / 127.0f, e.offset);
    } else if (kind == 0x80 || kind == 0x90)
        releaseNote(d1);
    else if (kind == 0xB0) {
        if (d1 == 1)
            wheel_ = static_cast<float>(d2) / 127.0f;
        else if (d1 == 64 && d2 >= 64)
            sustainPedal_ = true;
        else if (d1 == 64)
            liftPedal();
        else if (d1 == 120)
            releaseAll(true);
        else if (d1 == 121) {
            // Reset all controllers: the wheel, pressure and bend to rest, the pedal up.
            wheel_ = 0.0f;
            pressure_ = 0.0f;
            bend_ = 0.0f;
            liftPedal();
        } else if (d1 >= 123)
            releaseAll(false);  // all notes off, and the mode messages, which act as it
    } else if (kind == 0xD0)
        pressure_ = static_cast<float>(d1) / 127.0f;
    else if (kind == 0xE0)
        bend_ = std::clamp(static_cast<float>((d2 << 7 | d1) - 8192) / 8192.0f, -1.0f, 1.0f);
}

// MIDI the modules take: Modern FX (notes for its polyphony compensation and
// controllers), the Panel's audio side (controllers for MIDI learn), and each
// sounding voice's Motion (mod wheel and controller reset).
void InstrumentPatch::forwardMidi(const HostEvent& e)
{
    midiScratch_.assign(e.bytes, e.bytes + e.size);
    busPart(Part::ModernFx).sendMidi(FxPins::midiIn, midiScratch_, e.offset);
    busPart(Part::PanelTap).sendMidi(TapPins::midiIn, midiScratch_, e.offset);
    const int channel = e.bytes[0] & 0x0F;
    if ((e.bytes[0] & 0xF0) == 0xB0 && (standIns_.channel < 0 || channel == standIns_.channel))
        for (Voice& v : voices_)
            if (v.running || v.active)
                voicePart(v, Part::Motion).sendMidi(MotionPins::midiIn, midiScratch_, e.offset);
}

}  // namespace ov25::instrument
