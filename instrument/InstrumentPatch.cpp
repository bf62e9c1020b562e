#include "instrument/InstrumentPatch.h"

#include "modules/fx/DaxelAmpExpressionPins.h"
#include "modules/fx/DaxelMidiTapPins.h"
#include "modules/fx/DaxelModernFxPins.h"
#include "modules/fx/DaxelOutputPins.h"
#include "modules/fx/PresetTransitionPins.h"
#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/DaxelBlock.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/voice/DaxelLegacyFxGatePins.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"
#include "modules/voice/DaxelLfoTuningPins.h"
#include "modules/voice/DaxelMotionPins.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "modules/voice/LegacyCarrierGuardPins.h"
#include "modules/voice/LegacyLadderGuardPins.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace gmpi_host
{
namespace
{
using Ids = LegacyControlIds;

// The LFO slots of the global pitch and cutoff LFOs.
constexpr int kGlobalPitchLfoSlot = 16;
constexpr int kGlobalCutoffLfoSlot = 17;

using Part = InstrumentPatch::Part;

using GlidePins = ov25::DaxelGlidePins;
using MotionPins = ov25::DaxelMotionPins;
using LfoPins = ov25::DaxelLfoTuningPins;
using BankPins = ov25::DaxelAnalogBankPins;
using MicroPins = ov25::AnalogMicroFiltersPins;
using FilterPins = ov25::DaxelAnalogFilterPins;
using EnvelopeGatePins = ov25::DaxelEnvelopeGatePins;
using CarrierPins = ov25::LegacyCarrierGuardPins;
using LadderPins = ov25::LegacyLadderGuardPins;
using FxGatePins = ov25::DaxelLegacyFxGatePins;
using BranchPins = ov25::DaxelStereoBranchPins;
using SleepPins = ov25::DaxelLegacyGlobalSleepPins;
using AmpPins = ov25::DaxelAmpExpressionPins;
using FxPins = ov25::DaxelModernFxPins;
using OutputPins = ov25::DaxelOutputPins;
using TapPins = ov25::DaxelMidiTapPins;
using TransitionPins = ov25::PresetTransitionPins;

float notePitch(int note)
{
    return 0.5f + static_cast<float>(note - 69) / 120.0f;
}

void fill(float* buffer, int count, float value)
{
    std::fill(buffer, buffer + count, value);
}

constexpr float kTwoPi = 6.283185307179586f;

// The level at which the voice sum enters Amp Expression, Modern FX and
// Output: -8 dB. The modules leave the voice's and the sum's levels to the
// host; a voice of the bank's oscillators at full level runs well above full
// scale once its filter drives, and a chord of five such voices more so, while
// Output's limiter is there only for the rare peak. With this headroom a
// factory sound played as chords over a bass line stays below -1 dBFS ahead of
// Output, the loudest of them included, with its own values as they are
// ("Atlas Foundation" with +5.8 dB of output trim and warmth 0.55).
constexpr float kVoiceSumLevel = 0.4f;

// A voice that must fall silent while it still sounds (all sound off, a preset
// change, the end of its tail) fades out in the voice sum over this many
// samples rather than in one. Short enough that a voice silenced with a preset
// change is quiet before the effect chain, which restarts with it, plays again
// (its first 128 input frames are never heard).
constexpr int kVoiceFadeSamples = 96;
constexpr float kVoiceFadeStep = 1.0f / static_cast<float>(kVoiceFadeSamples);
} // namespace

InstrumentPatch::InstrumentPatch(Bundle& bundle, const InstrumentSound& sound, const HostOptions& options,
                                 const InstrumentOptions& instrument)
    : options_(options), instrument_(instrument), sound_(sound),
      transitionMidi_([this](const unsigned char* bytes, int size, int offset) {
          HostEvent e{offset, {0, 0, 0}, 0};
          if (size >= 2 && bytes[0] >= 0x80 && bytes[0] < 0xF0)
          {
              std::copy_n(bytes, size, e.bytes);
              e.size = size;
              events_.push_back(e);
          }
      })
{
    options_.blockSize = std::clamp(options_.blockSize, 1, 1 << 16);
    if (!(options_.sampleRate > 0.0f) || !std::isfinite(options_.sampleRate))
        throw std::runtime_error("The sample rate of the instrument patch must be a positive number.");
    if (std::isfinite(instrument_.tempo) && instrument_.tempo > 0.0f)
        tempo_ = instrument_.tempo;

    int voices = instrument_.voices;
    if (voices <= 0)
        voices = LegacyStandIns::voicePoolOf(sound_);
    voices = std::clamp(voices, 1, kMaxVoices);

    auto create = [&](Part part) {
        auto instance = bundle.createAudio(moduleIdOf(part), options_);
        if (!instance)
            throw std::runtime_error("The module bundle does not offer the module the instrument patch needs.");
        return instance;
    };
    const auto block = static_cast<std::size_t>(options_.blockSize);
    voices_.resize(static_cast<std::size_t>(voices));
    for (Voice& v : voices_)
    {
        for (int p = 0; p < static_cast<int>(Part::VoicePartCount); ++p)
            v.parts[static_cast<std::size_t>(p)] = create(static_cast<Part>(p));
        for (auto* signal : {&v.pitch, &v.gateSignal, &v.ampSignal, &v.filterSignal, &v.gainSignal})
            signal->assign(block, 0.0f);
        for (auto& s : v.scratch)
            s.assign(block, 0.0f);
    }
    for (int p = static_cast<int>(Part::VoicePartCount); p < static_cast<int>(Part::PartCount); ++p)
        bus_.push_back(create(static_cast<Part>(p)));
    for (auto* signal : {&wheelSignal_, &pressureSignal_, &bendSignal_})
        signal->assign(block, 0.0f);
    for (Voice& v : voices_)
        connectVoice(v);
    for (auto& m : mix_)
        m.assign(block, 0.0f);
    for (auto& m : motionMix_)
        m.assign(block, 0.0f);
    input_.reserve(256);
    events_.reserve(256);
    midiScratch_.reserve(8);
    pendingControls_.reserve(InstrumentSound::kIdCount);

    // After the amplitude release the voice stays on for the modules' latency
    // and the filters' ring-out.
    tailSamples_ = static_cast<int>(0.05f * options_.sampleRate) + 256;
    readPlaySettings();
}

InstrumentPatch::~InstrumentPatch() = default;

int InstrumentPatch::voicePool() const noexcept
{
    return standIns_.mono ? 1 : std::min(standIns_.pool, voiceCount());
}

int InstrumentPatch::activeVoices() const noexcept
{
    int n = 0;
    for (const Voice& v : voices_)
        n += v.active ? 1 : 0;
    return n;
}

int InstrumentPatch::latency() const noexcept
{
    const int fx = ov25::kModernFxLatency;
    return standIns_.enhanced ? ov25::kAnalogBankLatency + ov25::kMicroFiltersLatency + ov25::kAnalogFilterLatency + fx : fx;
}

Module& InstrumentPatch::module(Part part, int voice)
{
    if (part < Part::Glide || part >= Part::PartCount)
        throw std::runtime_error("The instrument patch has no such part.");
    if (part < Part::VoicePartCount)
    {
        if (voice < 0 || voice >= voiceCount())
            throw std::runtime_error("The instrument patch has no voice " + std::to_string(voice) + ".");
        return voicePart(voices_[static_cast<std::size_t>(voice)], part);
    }
    return busPart(part);
}

std::vector<Module*> InstrumentPatch::modules()
{
    std::vector<Module*> all;
    for (Voice& v : voices_)
        for (auto& m : v.parts)
            all.push_back(m.get());
    for (auto& m : bus_)
        all.push_back(m.get());
    return all;
}

void InstrumentPatch::midi(int offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    if (status < 0x80 || status >= 0xF0)
        return;
    const int kind = status & 0xF0;
    const int size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    input_.push_back({std::max(offset, 0), {status, static_cast<std::uint8_t>(data1 & 0x7F),
                                            static_cast<std::uint8_t>(data2 & 0x7F)}, size});
}

void InstrumentPatch::noteOn(int offset, int note, int velocity, int channel)
{
    midi(offset, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), static_cast<std::uint8_t>(std::clamp(note, 0, 127)),
         static_cast<std::uint8_t>(std::clamp(velocity, 0, 127)));
}

void InstrumentPatch::noteOff(int offset, int note, int channel)
{
    midi(offset, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), static_cast<std::uint8_t>(std::clamp(note, 0, 127)), 0);
}

void InstrumentPatch::controller(int offset, int number, int value, int channel)
{
    midi(offset, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), static_cast<std::uint8_t>(std::clamp(number, 0, 127)),
         static_cast<std::uint8_t>(std::clamp(value, 0, 127)));
}

void InstrumentPatch::pitchBend(int offset, float bend, int channel)
{
    const float b = std::isfinite(bend) ? std::clamp(bend, -1.0f, 1.0f) : 0.0f;
    const int value = std::clamp(static_cast<int>(std::lround(8192.0f + b * 8192.0f)), 0, 16383);
    midi(offset, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)), static_cast<std::uint8_t>(value & 0x7F),
         static_cast<std::uint8_t>(value >> 7));
}

void InstrumentPatch::setTempo(float bpm)
{
    if (!std::isfinite(bpm) || bpm <= 0.0f)
        return;
    tempo_ = bpm;
    tempoPending_ = true;
}

void InstrumentPatch::setSound(const InstrumentSound& sound, int presetNumber)
{
    sound_ = sound;
    presetNumber_ = presetNumber;
    soundPending_ = true;
    controlOnly_ = false;
    readPlaySettings();
}

void InstrumentPatch::setControl(int id, float value)
{
    sound_.set(id, value);
    readPlaySettings();
    if (soundPending_)
        return; // the whole sound is on its way, this value with it
    if (ControlRoutes::wholeSound(id) || id < 0 || id >= InstrumentSound::kIdCount)
    {
        // The switches that modules take as events (a reset of the effect
        // chain or of a voice's filter, the output crossfade) go out again
        // only when their own value changes.
        soundPending_ = true;
        controlOnly_ = true;
        return;
    }
    if (!controlPending_[static_cast<std::size_t>(id)])
    {
        controlPending_[static_cast<std::size_t>(id)] = true;
        pendingControls_.push_back(id);
    }
}

void InstrumentPatch::readPlaySettings()
{
    standIns_.readPlaySettings(sound_);
}

// The changed controls reach the pins they route to, and nothing else.
void InstrumentPatch::applyControls()
{
    bool standInsRead = false;
    for (int id : pendingControls_)
    {
        if (!standInsRead && LegacyStandIns::reads(id))
        {
            standIns_.read(sound_, options_.sampleRate);
            standInsRead = true;
        }
        for (const ControlRoute& route : routes_.of(id))
            sendRoute(id, route);
        controlPending_[static_cast<std::size_t>(id)] = false;
    }
    pendingControls_.clear();
}

void InstrumentPatch::sendRoute(int id, const ControlRoute& route)
{
    const bool blockParameter =
        id >= ov25::kDaxelControlIdBase && id < ov25::kDaxelControlIdBase + ov25::kDaxelParameterCount;
    if (route.part >= Part::VoicePartCount)
    {
        if (blockParameter)
            busPart(route.part).setFloat(route.pin, sound_.at(id));
        else
            sendBusSetting(id, route.part, route.pin);
        return;
    }
    for (Voice& v : voices_)
    {
        if (blockParameter)
            voicePart(v, route.part).setFloat(route.pin, sound_.at(id));
        else
            sendStandIn(v, route.part, route.pin);
    }
}

// What a bus module's pin receives of a control other than a block parameter.
void InstrumentPatch::sendBusSetting(int id, Part part, int pin)
{
    Module& m = busPart(part);
    if (part == Part::ModernFx && pin == FxPins::midiChannel)
        m.setInt(pin, standIns_.channel);
    else if (part == Part::Output)
        m.setFloat(pin, sound_.at(id));
}

float InstrumentPatch::carrierMute(const Voice& v, int oscillator) const noexcept
{
    const bool legacy = v.active && !standIns_.enhanced;
    return legacy && standIns_.oscOn[static_cast<std::size_t>(oscillator)] ? 0.0f : 1.0f;
}

// What a voice module's pin receives of the stand-ins: a constant on an audio
// pin (a buffer and a streaming event, so the module reads it), an event on
// any other.
void InstrumentPatch::sendStandIn(Voice& v, Part part, int pin)
{
    Module& m = voicePart(v, part);
    auto constant = [&](float value) {
        fill(m.buffer(pin), options_.blockSize, value);
        m.setStreaming(pin, false);
    };
    switch (part)
    {
    case Part::PitchLfo: constant(standIns_.pitchLfoRate); break;
    case Part::CutoffLfo: constant(standIns_.cutoffLfoRate); break;
    case Part::AnalogBank: m.setInt(pin, standIns_.oscWave[static_cast<std::size_t>(pin - BankPins::waveformIn)]); break;
    case Part::MicroFilters: constant(standIns_.microFilter[static_cast<std::size_t>(pin - MicroPins::cutoff1)]); break;
    case Part::AnalogFilter:
        if (pin == FilterPins::highPassPitch)
            constant(standIns_.highPass);
        else
            m.setInt(pin, standIns_.svfResponse);
        break;
    case Part::EnvelopeGate: m.setFloat(pin, standIns_.filterEnvOn ? 1.0f : 0.0f); break;
    case Part::Carrier1:
    case Part::Carrier2:
    case Part::Carrier3:
    case Part::Carrier4: {
        const int n = static_cast<int>(part) - static_cast<int>(Part::Carrier1);
        if (pin == CarrierPins::waveform)
            m.setInt(pin, standIns_.oscWave[static_cast<std::size_t>(n)]);
        else
            m.setFloat(pin, carrierMute(v, n));
        break;
    }
    case Part::LegacyLadder: constant(standIns_.resonance); break;
    case Part::StereoBranch: constant(pin == BranchPins::levelB ? standIns_.legacyLevel : standIns_.legacyPan); break;
    default: break;
    }
}

// Sends every value the sound gives the modules, at the start of the next block.
void InstrumentPatch::applySound()
{
    standIns_.read(sound_, options_.sampleRate);
    const bool resendAll = !controlOnly_;
    const bool enhanced = standIns_.enhanced;

    const int block = options_.blockSize;
    auto constant = [&](Module& m, int pin, float value) {
        fill(m.buffer(pin), block, value);
        m.setStreaming(pin, false); // an event, so the module reads the new constant
    };
    // The block parameters, each to the pins its routes give (every module
    // receives its own in increasing parameter order).
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        for (const ControlRoute& route : routes_.of(ov25::kDaxelControlIdBase + k))
            sendRoute(ov25::kDaxelControlIdBase + k, route);

    for (std::size_t index = 0; index < voices_.size(); ++index)
    {
        Voice& v = voices_[index];
        Module& glide = voicePart(v, Part::Glide);
        glide.setFloat(GlidePins::glideSwitchIn, 1.0f);                            // glide switch: GLIDE MODE decides
        glide.setInt(GlidePins::voiceIdIn, static_cast<std::int32_t>(index) + 1); // voice id: the voice keeps its glide memory

        voicePart(v, Part::Motion).setFloat(MotionPins::engineOnIn, enhanced ? 1.0f : 0.0f);

        voicePart(v, Part::PitchLfo).setInt(LfoPins::slotIn, kGlobalPitchLfoSlot);
        sendStandIn(v, Part::PitchLfo, LfoPins::rateIn);
        voicePart(v, Part::CutoffLfo).setInt(LfoPins::slotIn, kGlobalCutoffLfoSlot);
        sendStandIn(v, Part::CutoffLfo, LfoPins::rateIn);

        Module& bank = voicePart(v, Part::AnalogBank);
        for (int n = 0; n < 4; ++n)
            sendStandIn(v, Part::AnalogBank, BankPins::waveformIn + n);
        bank.setFloat(BankPins::moduleOnIn, enhanced ? 1.0f : 0.0f);
        bank.setInt(BankPins::voiceIndexIn, static_cast<std::int32_t>(index));
        constant(bank, BankPins::passIn36, 0.0f);
        constant(bank, BankPins::passIn37, 0.0f);
        constant(bank, BankPins::stackEnableIn, 1.0f); // stack enable: STACK VOICES decides
        constant(bank, BankPins::passIn41, 0.0f);

        for (int pin = MicroPins::cutoff1; pin <= MicroPins::amount3; ++pin)
            sendStandIn(v, Part::MicroFilters, pin);
        voicePart(v, Part::MicroFilters).setFloat(MicroPins::processOn, 1.0f);

        voicePart(v, Part::AnalogFilter).setFloat(FilterPins::processOn, 1.0f);
        sendStandIn(v, Part::AnalogFilter, FilterPins::highPassPitch);
        sendStandIn(v, Part::AnalogFilter, FilterPins::response);

        sendStandIn(v, Part::EnvelopeGate, EnvelopeGatePins::gate);

        for (int n = 0; n < 4; ++n)
        {
            Module& carrier = voicePart(v, carrierPart(n));
            constant(carrier, CarrierPins::pulseWidth, 0.5f);
            sendStandIn(v, carrierPart(n), CarrierPins::waveform);
            constant(carrier, CarrierPins::sync, 0.0f);
            constant(carrier, CarrierPins::phaseMod, 0.0f);
        }
        Module& ladder = voicePart(v, Part::LegacyLadder);
        sendStandIn(v, Part::LegacyLadder, LadderPins::resonance);
        ladder.setFloat(LadderPins::unusedFloat, 0.0f);
        ladder.setInt(LadderPins::unusedInt, 0);
        ladder.setBool(LadderPins::unusedBool, false);
        ladder.setFloat(LadderPins::muteLevel, 0.0f);
        ladder.setBool(LadderPins::muteSwitch, false);
        Module& fxGate = voicePart(v, Part::LegacyFxGate);
        for (int c = 1; c < 4; ++c)
            constant(fxGate, FxGatePins::input + c, 0.0f);

        sendStandIn(v, Part::StereoBranch, BranchPins::levelB);
        sendStandIn(v, Part::StereoBranch, BranchPins::pan);
        voicePart(v, Part::StereoBranch).setFloat(BranchPins::mode, enhanced ? 0.0f : 1.0f);

        Module& sleep = voicePart(v, Part::GlobalSleep);
        for (int c = 2; c < 5; ++c)
            constant(sleep, SleepPins::input + c, 0.0f);
        sleep.setFloat(SleepPins::controlB, 1.0f);

        // Controls that follow the voice's state are sent again as well.
        applyVoiceControls(v, 0, resendAll);
        v.streaming = !v.active;
        setVoiceStreaming(v, v.active, 0);
    }

    for (Part amp : {Part::AmpLeft, Part::AmpRight})
    {
        Module& m = busPart(amp);
        constant(m, AmpPins::d, 0.0f);
        m.setFloat(AmpPins::mode, 1.0f); // b x (1 + c) + d
        for (int pin : {AmpPins::a, AmpPins::b, AmpPins::c})
            m.setStreaming(pin, true);
    }
    Module& fx = busPart(Part::ModernFx);
    // A new value on these resets the effect chain and starts the output's
    // crossfade, even when it is the same value.
    const float enhancedValue = sound_.at(Ids::enhanced);
    const bool enhancedMoved =
        resendAll || !(enhancedValue == sentEnhanced_ || (std::isnan(enhancedValue) && std::isnan(sentEnhanced_)));
    sentEnhanced_ = enhancedValue;
    if (enhancedMoved)
        fx.setFloat(FxPins::enable, enhanced ? 1.0f : 0.0f);
    fx.setInt(FxPins::resetId, 0);
    sendBusSetting(Ids::midiChannel, Part::ModernFx, FxPins::midiChannel);
    fx.setFloat(FxPins::unused16, 0.0f);
    for (int pin : {FxPins::inUnused2, FxPins::inUnused3, FxPins::delayModulationA, FxPins::reverbModulationA,
                    FxPins::delayModulationB, FxPins::reverbModulationB})
        constant(fx, pin, 0.0f);
    for (int pin : {FxPins::inLeft, FxPins::inRight, FxPins::chorusModulation, FxPins::dimensionModulation})
        fx.setStreaming(pin, true);

    Module& output = busPart(Part::Output);
    if (enhancedMoved)
        output.setFloat(OutputPins::enhanced, enhancedValue);
    sendBusSetting(OutputControlIds::warmth, Part::Output, OutputPins::warmth);
    sendBusSetting(OutputControlIds::stereoWidth, Part::Output, OutputPins::width);
    sendBusSetting(OutputControlIds::outputTrim, Part::Output, OutputPins::trimDb);
    output.setInt(OutputPins::preset, presetNumber_);
    output.setStreaming(OutputPins::inLeft, true);
    output.setStreaming(OutputPins::inRight, true);

    Module& tap = busPart(Part::PanelTap);
    tap.setInt(TapPins::relayAIn, presetNumber_);
    tap.setInt(TapPins::relayBIn, 0);
    tap.setStreaming(TapPins::levelLeft, true);
    tap.setStreaming(TapPins::levelRight, true);

    busPart(Part::Transition).setInt(TransitionPins::preset, presetNumber_);
    tempoPending_ = true;
    soundPending_ = false;
    controlOnly_ = false;
    for (int id : pendingControls_)
        controlPending_[static_cast<std::size_t>(id)] = false;
    pendingControls_.clear();
}

// Module switches that follow the voice: on while it sounds, each path only
// while its edition plays; a new serial (a start from rest) clears the
// filters' voice state. The Analog Filter resets its state on every value of
// its module-on switch, so that goes out only when it changes or with a new
// serial; a whole sound sent again leaves a voice that sounds through it alone,
// since a reset there would cut the sound in one sample.
void InstrumentPatch::applyVoiceControls(Voice& v, int offset, bool resendAll)
{
    const bool on = v.active;
    const bool modern = on && standIns_.enhanced;
    const bool legacy = on && !standIns_.enhanced;
    const bool filterSounds = modern && v.sentModern;
    voicePart(v, Part::Glide).setFloat(GlidePins::moduleOnIn, on ? 1.0f : 0.0f, offset);
    voicePart(v, Part::PitchLfo).setFloat(LfoPins::enableIn, on ? 1.0f : 0.0f, offset);
    voicePart(v, Part::CutoffLfo).setFloat(LfoPins::enableIn, on ? 1.0f : 0.0f, offset);
    voicePart(v, Part::AnalogBank).setFloat(BankPins::voiceActiveIn, on ? 1.0f : 0.0f, offset);
    voicePart(v, Part::MicroFilters).setFloat(MicroPins::moduleOn, modern ? 1.0f : 0.0f, offset);
    if (modern != v.sentModern || v.serial != v.sentSerial || (resendAll && !filterSounds))
        voicePart(v, Part::AnalogFilter).setFloat(FilterPins::moduleOn, modern ? 1.0f : 0.0f, offset);
    v.sentModern = modern;
    for (int n = 0; n < 4; ++n)
        voicePart(v, carrierPart(n)).setFloat(CarrierPins::mute, carrierMute(v, n), offset);
    voicePart(v, Part::LegacyLadder).setFloat(LadderPins::moduleOn, legacy ? 1.0f : 0.0f, offset);
    voicePart(v, Part::LegacyFxGate).setFloat(FxGatePins::mute, legacy ? 0.0f : 1.0f, offset);
    voicePart(v, Part::GlobalSleep).setFloat(SleepPins::controlA, on ? 0.0f : 1.0f, offset);
    if (resendAll || v.serial != v.sentSerial)
    {
        voicePart(v, Part::MicroFilters).setInt(MicroPins::voiceId, v.serial, offset);
        voicePart(v, Part::LegacyLadder).setInt(LadderPins::voiceId, v.serial, offset);
        v.sentSerial = v.serial;
    }
    v.sentActive = on;
}

// The voice's own signals stream while it sounds.
void InstrumentPatch::setVoiceStreaming(Voice& v, bool streaming, int offset)
{
    if (v.streaming == streaming)
        return;
    v.streaming = streaming;
    static constexpr std::pair<Part, int> dynamicInputs[] = {
        {Part::Glide, GlidePins::pitchIn},
        {Part::Glide, GlidePins::gateIn},
        {Part::Motion, MotionPins::wheelIn},
        {Part::Motion, MotionPins::aftertouchIn},
        {Part::PitchLfo, LfoPins::pitchIn},
        {Part::CutoffLfo, LfoPins::pitchIn},
        {Part::AnalogBank, BankPins::pitchIn + 0},
        {Part::AnalogBank, BankPins::pitchIn + 1},
        {Part::AnalogBank, BankPins::pitchIn + 2},
        {Part::AnalogBank, BankPins::pitchIn + 3},
        {Part::AnalogBank, BankPins::modulationIn},
        {Part::AnalogBank, BankPins::passIn33},
        {Part::AnalogBank, BankPins::panIn},
        {Part::AnalogBank, BankPins::fmDepthIn},
        {Part::AnalogBank, BankPins::commonLevelIn},
        {Part::AnalogBank, BankPins::pitchOffsetIn},
        {Part::AnalogBank, BankPins::levelIn + 0},
        {Part::AnalogBank, BankPins::levelIn + 1},
        {Part::AnalogBank, BankPins::levelIn + 2},
        {Part::AnalogBank, BankPins::levelIn + 3},
        {Part::MicroFilters, MicroPins::bypassLeft},
        {Part::MicroFilters, MicroPins::bypassRight},
        {Part::MicroFilters, MicroPins::inLeft},
        {Part::MicroFilters, MicroPins::inRight},
        {Part::AnalogFilter, FilterPins::audioLeft},
        {Part::AnalogFilter, FilterPins::audioRight},
        {Part::AnalogFilter, FilterPins::detectA},
        {Part::AnalogFilter, FilterPins::detectB},
        {Part::AnalogFilter, FilterPins::cutoff},
        {Part::AnalogFilter, FilterPins::resonanceA},
        {Part::AnalogFilter, FilterPins::cutoffModulation},
        {Part::AnalogFilter, FilterPins::resonanceB},
        {Part::AnalogFilter, FilterPins::envelope},
        {Part::AnalogFilter, FilterPins::driveModulation},
        {Part::EnvelopeGate, EnvelopeGatePins::signal},
        {Part::Carrier1, CarrierPins::pitch},
        {Part::Carrier2, CarrierPins::pitch},
        {Part::Carrier3, CarrierPins::pitch},
        {Part::Carrier4, CarrierPins::pitch},
        {Part::LegacyLadder, LadderPins::signal},
        {Part::LegacyLadder, LadderPins::cutoff},
        {Part::LegacyFxGate, FxGatePins::input},
        {Part::StereoBranch, BranchPins::firstLeft},
        {Part::StereoBranch, BranchPins::firstRight},
        {Part::StereoBranch, BranchPins::secondLeft},
        {Part::StereoBranch, BranchPins::secondRight},
        {Part::StereoBranch, BranchPins::levelA},
        {Part::GlobalSleep, SleepPins::input + 0},
        {Part::GlobalSleep, SleepPins::input + 1},
    };
    for (const auto& [part, pin] : dynamicInputs)
        voicePart(v, part).setStreaming(pin, streaming, offset);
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
        return; // the held voice moves to the new key; Glide decides how
    // A voice from rest starts with clean filters. One that still sounds (a
    // voice taken over, a key struck again, a mono retrigger) keeps its filter
    // state: only the envelopes start again, from where they are, so the
    // sound carries on without a step.
    if (!v.active)
    {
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
    v.amp.start(); // from where it is, so a taken-over voice does not jump
    v.filter.start();
    v.lfoRestart = offset;

    // Motion restarts its generators on a note when free run is off.
    const std::uint8_t bytes[3] = {0x90, static_cast<std::uint8_t>(note),
                                   static_cast<std::uint8_t>(std::clamp(std::lround(velocity * 127.0f), 1L, 127L))};
    midiScratch_.assign(bytes, bytes + 3);
    voicePart(v, Part::Motion).sendMidi(MotionPins::midiIn, midiScratch_, offset);
    if (!v.running)
    {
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
    if (found != end)
    {
        std::copy(found + 1, end, found);
        --heldCount_;
    }
}

void InstrumentPatch::releaseNote(int note)
{
    // The keys held are followed in either play mode, so that mono play,
    // whenever it starts, returns only to keys that are still down.
    forgetHeld(note);
    if (standIns_.mono)
    {
        Voice& v = voices_.front();
        if (v.gate && v.note == note && heldCount_ > 0)
        {
            // Back to the newest key still held, legato.
            v.note = held_[static_cast<std::size_t>(heldCount_ - 1)];
            v.notePitch = notePitch(v.note);
        }
    }
    // Every other voice with this key ends, as voices started in poly play
    // before a change to mono play must.
    for (Voice& v : voices_)
        if (v.gate && v.note == note)
        {
            if (sustainPedal_)
            {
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
    for (Voice& v : voices_)
    {
        if (v.gate)
        {
            v.sustained = false;
            const int note = v.note;
            releaseNote(note);
        }
        if (cutSound && v.active)
        {
            // Silent at once, yet not in one sample: a step would click.
            v.gate = false;
            if (v.amp.stage() != LinearEnvelope::Stage::Idle)
                v.amp.release(static_cast<float>(kVoiceFadeSamples));
            v.outTarget = 0.0f;
        }
    }
}

void InstrumentPatch::handle(const HostEvent& e)
{
    const int kind = e.bytes[0] & 0xF0;
    const int channel = e.bytes[0] & 0x0F;
    if (standIns_.channel >= 0 && channel != standIns_.channel)
        return;
    const int d1 = e.bytes[1], d2 = e.bytes[2];
    if (kind == 0x90 && d2 > 0)
    {
        forgetHeld(d1);
        if (heldCount_ == static_cast<int>(held_.size()))
        {
            std::copy(held_.begin() + 1, held_.end(), held_.begin());
            --heldCount_;
        }
        held_[static_cast<std::size_t>(heldCount_++)] = d1;
        startNote(d1, static_cast<float>(d2) / 127.0f, e.offset);
    }
    else if (kind == 0x80 || kind == 0x90)
        releaseNote(d1);
    else if (kind == 0xB0)
    {
        if (d1 == 1)
            wheel_ = static_cast<float>(d2) / 127.0f;
        else if (d1 == 64)
        {
            sustainPedal_ = d2 >= 64;
            if (!sustainPedal_)
                for (Voice& v : voices_)
                    if (v.sustained && v.gate)
                    {
                        v.sustained = false;
                        releaseNote(v.note);
                    }
        }
        else if (d1 == 120)
            releaseAll(true);
        else if (d1 == 121)
        {
            wheel_ = 0.0f;
            pressure_ = 0.0f;
            bend_ = 0.0f;
        }
        else if (d1 == 123)
            releaseAll(false);
    }
    else if (kind == 0xD0)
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

// The envelopes peak at 1; the voice ends a tail after its amplitude release.
void InstrumentPatch::advance(Voice& v)
{
    v.filter.advance(standIns_.filterTimes);
    if (v.amp.advance(standIns_.ampTimes))
        v.tailLeft = tailSamples_;
    if (v.active && !v.gate && v.amp.stage() == LinearEnvelope::Stage::Idle && --v.tailLeft <= 0)
    {
        // What still rings fades out in the voice sum before the voice closes.
        v.outTarget = 0.0f;
        if (v.outGain == 0.0f)
        {
            v.active = false;
            v.filter.clear();
        }
    }
}

// The voice's inputs that carry a signal unchanged (from another module or
// from the host's per-voice and shared signals) read it where it lies.
void InstrumentPatch::connectVoice(Voice& v)
{
    auto connect = [&](Part to, int input, float* samples) { voicePart(v, to).shareInput(input, samples); };
    auto output = [&](Part from, int pin) { return voicePart(v, from).buffer(pin); };
    connect(Part::Glide, GlidePins::pitchIn, v.pitch.data());
    connect(Part::Glide, GlidePins::gateIn, v.gateSignal.data());
    connect(Part::Motion, MotionPins::wheelIn, wheelSignal_.data());
    connect(Part::Motion, MotionPins::aftertouchIn, pressureSignal_.data());
    for (Part lfo : {Part::PitchLfo, Part::CutoffLfo})
        connect(lfo, LfoPins::pitchIn, output(Part::Glide, GlidePins::pitchOut));
    connect(Part::AnalogBank, BankPins::modulationIn, output(Part::Motion, MotionPins::cutoffOut));
    connect(Part::AnalogBank, BankPins::passIn33, output(Part::Motion, MotionPins::resonanceOut));
    connect(Part::AnalogBank, BankPins::panIn, output(Part::Motion, MotionPins::panOut));
    connect(Part::AnalogBank, BankPins::fmDepthIn, output(Part::Motion, MotionPins::fmDepthOut));
    connect(Part::AnalogBank, BankPins::pitchOffsetIn, bendSignal_.data());
    for (int c = 0; c < 2; ++c)
        connect(Part::MicroFilters, MicroPins::bypassLeft + c, output(Part::MicroFilters, MicroPins::inLeft + c));
    connect(Part::AnalogFilter, FilterPins::audioLeft, output(Part::MicroFilters, MicroPins::outLeft));
    connect(Part::AnalogFilter, FilterPins::audioRight, output(Part::MicroFilters, MicroPins::outRight));
    connect(Part::AnalogFilter, FilterPins::detectA, output(Part::MicroFilters, MicroPins::outLeft));
    connect(Part::AnalogFilter, FilterPins::detectB, output(Part::MicroFilters, MicroPins::outRight));
    connect(Part::AnalogFilter, FilterPins::cutoff, v.scratch[3].data());
    connect(Part::AnalogFilter, FilterPins::resonanceB, output(Part::AnalogFilter, FilterPins::resonanceA));
    connect(Part::AnalogFilter, FilterPins::cutoffModulation, output(Part::AnalogBank, BankPins::modulationOut));
    connect(Part::AnalogFilter, FilterPins::envelope, output(Part::EnvelopeGate, EnvelopeGatePins::output));
    connect(Part::AnalogFilter, FilterPins::driveModulation, output(Part::Motion, MotionPins::saturationOut));
    connect(Part::LegacyLadder, LadderPins::cutoff, v.scratch[3].data());
    connect(Part::LegacyFxGate, FxGatePins::input, output(Part::LegacyLadder, LadderPins::output));
    connect(Part::StereoBranch, BranchPins::firstLeft, output(Part::AnalogFilter, FilterPins::outLeft));
    connect(Part::StereoBranch, BranchPins::firstRight, output(Part::AnalogFilter, FilterPins::outRight));
    connect(Part::StereoBranch, BranchPins::secondLeft, output(Part::LegacyFxGate, FxGatePins::output));
    connect(Part::StereoBranch, BranchPins::secondRight, output(Part::LegacyFxGate, FxGatePins::output));
    connect(Part::StereoBranch, BranchPins::levelA, v.ampSignal.data());
    connect(Part::GlobalSleep, SleepPins::input, output(Part::StereoBranch, BranchPins::outLeft));
    connect(Part::GlobalSleep, SleepPins::input + 1, output(Part::StereoBranch, BranchPins::outRight));

    Voice::Buffers& b = v.buffers;
    b.pitch = output(Part::Glide, GlidePins::pitchOut);
    b.vibrato = output(Part::Motion, MotionPins::vibratoOut);
    b.trim = output(Part::Motion, MotionPins::trimOut);
    const Part lfoParts[2] = {Part::PitchLfo, Part::CutoffLfo};
    for (std::size_t c = 0; c < 2; ++c)
    {
        const int pin = static_cast<int>(c);
        b.chorusMix[c] = output(Part::Motion, MotionPins::chorusMixOut + pin);
        b.lfoRate[c] = output(lfoParts[c], LfoPins::rateOut);
        b.lfoPhase[c] = output(lfoParts[c], LfoPins::phaseOut);
        b.microIn[c] = output(Part::MicroFilters, MicroPins::inLeft + pin);
        b.out[c] = output(Part::GlobalSleep, SleepPins::output + pin);
    }
    for (std::size_t n = 0; n < 4; ++n)
    {
        const int pin = static_cast<int>(n);
        b.blend[n] = output(Part::Motion, MotionPins::blendOut + pin);
        b.bankPitch[n] = output(Part::AnalogBank, BankPins::pitchIn + pin);
        b.bankLevel[n] = output(Part::AnalogBank, BankPins::levelIn + pin);
        b.carrierPitch[n] = output(carrierPart(pin), CarrierPins::pitch);
        b.carrierOut[n] = output(carrierPart(pin), CarrierPins::output);
    }
    for (std::size_t k = 0; k < 8; ++k)
        b.oscillators[k] = output(Part::AnalogBank, BankPins::oscOut + static_cast<int>(k));
    b.bankCommonLevel = output(Part::AnalogBank, BankPins::commonLevelIn);
    b.resonanceModulation = output(Part::AnalogBank, BankPins::passOut22);
    b.envelopeIn = output(Part::EnvelopeGate, EnvelopeGatePins::signal);
    b.envelopeOut = output(Part::EnvelopeGate, EnvelopeGatePins::output);
    b.resonance = output(Part::AnalogFilter, FilterPins::resonanceA);
    b.ladderIn = output(Part::LegacyLadder, LadderPins::signal);
}

void InstrumentPatch::runVoice(Voice& v, int count)
{
    const Voice::Buffers& b = v.buffers;
    voicePart(v, Part::Glide).process(count);
    const float* pitch = b.pitch;
    voicePart(v, Part::Motion).process(count);

    // The LFO waveforms: rate and start phase from LFO Tuning (the phase comes
    // in pitch-value scale, -1/180 per degree), restarted by each new note. An
    // LFO at depth 0 keeps its phase running but is not evaluated: it adds
    // nothing where it is used.
    float* lfoOut[2] = {v.scratch[0].data(), v.scratch[1].data()};
    const Part lfoParts[2] = {Part::PitchLfo, Part::CutoffLfo};
    const bool lfoHeard[2] = {standIns_.vibratoDepth != 0.0f, standIns_.cutoffLfoDepth != 0.0f};
    for (int l = 0; l < 2; ++l)
    {
        voicePart(v, lfoParts[l]).process(count);
        const float* rate = b.lfoRate[static_cast<std::size_t>(l)];
        const float* phase = b.lfoPhase[static_cast<std::size_t>(l)];
        double& at = v.lfoPhase[l];
        for (int i = 0; i < count; ++i)
        {
            if (i == v.lfoRestart)
            {
                const double start = -0.5 * static_cast<double>(phase[i]);
                at = std::isfinite(start) ? start - std::floor(start) : 0.0;
            }
            if (lfoHeard[l])
                lfoOut[l][i] = std::sin(kTwoPi * static_cast<float>(at));
            if (!(rate[i] == v.lfoRate[l]))
            {
                v.lfoRate[l] = rate[i];
                v.lfoStep[l] = ov25::pitchToHz(rate[i]) / options_.sampleRate;
            }
            // Below one cycle the floor is 0: only a wrap needs it.
            at += v.lfoStep[l];
            if (!(at < 1.0))
                at -= std::floor(at);
        }
    }
    v.lfoRestart = -1;

    const float* vibrato = b.vibrato;
    float* base = v.scratch[2].data();
    if (lfoHeard[0])
        for (int i = 0; i < count; ++i)
            base[i] = pitch[i] + vibrato[i] + lfoOut[0][i] * standIns_.vibratoDepth + standIns_.globalPitch;
    else
        for (int i = 0; i < count; ++i)
            base[i] = pitch[i] + vibrato[i] + standIns_.globalPitch;

    for (std::size_t n = 0; n < 4; ++n)
    {
        float* in = b.bankPitch[n];
        const float offset = standIns_.oscPitch[n];
        for (int i = 0; i < count; ++i)
            in[i] = base[i] + offset;
    }
    // Motion's X/Y blend weighs the four oscillators (its corners X0 Y0, X1 Y0,
    // X0 Y1 and X1 Y1 are oscillators 1 to 4), and its output trim scales the
    // voice with the amplitude envelope. At rest (MOTION ENABLE off, or no
    // blend depth and no trim) both are exactly 1.
    for (std::size_t n = 0; n < 4; ++n)
    {
        const float* weight = b.blend[n];
        const float level = standIns_.oscLevel[n];
        float* in = b.bankLevel[n];
        for (int i = 0; i < count; ++i)
            in[i] = level * weight[i];
    }
    {
        const float* trim = b.trim;
        float* common = b.bankCommonLevel;
        for (int i = 0; i < count; ++i)
            common[i] = v.ampSignal[static_cast<std::size_t>(i)] * trim[i];
    }
    voicePart(v, Part::AnalogBank).process(count);

    for (std::size_t c = 0; c < 2; ++c)
    {
        float* in = b.microIn[c];
        const float* o1 = b.oscillators[c];
        const float* o2 = b.oscillators[2 + c];
        const float* o3 = b.oscillators[4 + c];
        const float* o4 = b.oscillators[6 + c];
        for (int i = 0; i < count; ++i)
            in[i] = o1[i] + o2[i] + o3[i] + o4[i];
    }
    voicePart(v, Part::MicroFilters).process(count);

    {
        float* in = b.envelopeIn;
        for (int i = 0; i < count; ++i)
            in[i] = v.filterSignal[static_cast<std::size_t>(i)] * standIns_.filterEnvDepth;
    }
    voicePart(v, Part::EnvelopeGate).process(count);
    const float* envelopePart = b.envelopeOut;

    // Cutoff in pitch volts: the global filter's setting, the velocity, the
    // cutoff LFO and the envelope part (which the Analog Filter weighs with
    // FILTER ENV AMOUNT).
    float* cutoff = v.scratch[3].data();
    const float velocityCutoff = standIns_.velocityToCutoff * v.velocity;
    if (lfoHeard[1])
        for (int i = 0; i < count; ++i)
            cutoff[i] = standIns_.cutoff + velocityCutoff + lfoOut[1][i] * standIns_.cutoffLfoDepth + envelopePart[i];
    else
        for (int i = 0; i < count; ++i)
            cutoff[i] = standIns_.cutoff + velocityCutoff + envelopePart[i];

    // The filter's stereo detection watches its own two inputs: a voice stays
    // one channel (half the filter's work) until they first differ.
    {
        const float* resonanceMod = b.resonanceModulation;
        float* a = b.resonance;
        for (int i = 0; i < count; ++i)
            a[i] = standIns_.resonance + resonanceMod[i];
    }
    voicePart(v, Part::AnalogFilter).process(count);

    // The earlier edition's path. Its modules sleep while the current engine
    // plays; the inputs of a module that will not run are left as they are.
    Module& ladder = voicePart(v, Part::LegacyLadder);
    const bool ladderRuns = ladder.runsNext();
    float* ladderIn = b.ladderIn;
    if (ladderRuns)
        fill(ladderIn, count, 0.0f);
    for (int n = 0; n < 4; ++n)
    {
        Module& carrier = voicePart(v, carrierPart(n));
        if (carrier.runsNext())
        {
            const auto at = static_cast<std::size_t>(n);
            float* in = b.carrierPitch[at];
            const float offset = standIns_.oscPitch[at] + standIns_.legacyFine[at];
            for (int i = 0; i < count; ++i)
                in[i] = base[i] + offset + bendSignal_[static_cast<std::size_t>(i)];
        }
        carrier.process(count);
        if (!ladderRuns)
            continue;
        const float* out = b.carrierOut[static_cast<std::size_t>(n)];
        const float level = standIns_.oscLevel[static_cast<std::size_t>(n)];
        for (int i = 0; i < count; ++i)
            ladderIn[i] += out[i] * level;
    }
    ladder.process(count);
    voicePart(v, Part::LegacyFxGate).process(count);
    voicePart(v, Part::StereoBranch).process(count);
    voicePart(v, Part::GlobalSleep).process(count);
}

void InstrumentPatch::process(int count, float* left, float* right)
{
    if (count <= 0)
        return;
    count = std::min(count, options_.blockSize);
    if (soundPending_)
        applySound();
    else if (!pendingControls_.empty())
        applyControls();
    if (tempoPending_)
    {
        for (Voice& v : voices_)
        {
            voicePart(v, Part::Motion).setFloat(MotionPins::tempoIn, tempo_);
            voicePart(v, Part::PitchLfo).setFloat(LfoPins::tempoIn, tempo_);
            voicePart(v, Part::CutoffLfo).setFloat(LfoPins::tempoIn, tempo_);
        }
        busPart(Part::ModernFx).setFloat(FxPins::tempo, tempo_);
        tempoPending_ = false;
    }

    // MIDI enters through Preset Transition; what it passes on (and the
    // controller messages it adds on a preset change) plays the instrument.
    Module& transition = busPart(Part::Transition);
    const std::int64_t blockStart = transition.sampleTime();
    // Into time order, keeping the order of equal offsets, without the scratch
    // memory a library stable sort takes.
    for (std::size_t i = 1; i < input_.size(); ++i)
        for (std::size_t j = i; j > 0 && input_[j].offset < input_[j - 1].offset; --j)
            std::swap(input_[j], input_[j - 1]);
    for (const HostEvent& e : input_)
    {
        midiScratch_.assign(e.bytes, e.bytes + e.size);
        transition.sendMidi(TransitionPins::midiIn, midiScratch_, std::min(e.offset, count - 1));
    }
    input_.clear();
    transition.process(count);
    // What it passes on is decoded once, MIDI 2.0 packets down to MIDI 1.0.
    events_.clear();
    for (const Module::PinUpdate& u : transition.outputUpdates)
        if (u.pin == TransitionPins::midiOut)
            transitionMidi_.processMidi(u.data.data(), static_cast<int>(u.data.size()),
                                        static_cast<int>(std::clamp<std::int64_t>(u.time - blockStart, 0, count - 1)));
    transition.outputUpdates.clear();

    // The host's per-sample signals, with MIDI applied at its offsets.
    for (Voice& v : voices_)
        v.fading = v.outGain != 1.0f;
    std::size_t next = 0;
    for (int i = 0; i < count; ++i)
    {
        for (; next < events_.size() && events_[next].offset <= i; ++next)
        {
            handle(events_[next]);
            forwardMidi(events_[next]);
        }
        const auto at = static_cast<std::size_t>(i);
        wheelSignal_[at] = wheel_;
        pressureSignal_[at] = pressure_;
        bendSignal_[at] = bend_ * (bend_ >= 0.0f ? standIns_.bendUp : standIns_.bendDown);
        for (Voice& v : voices_)
        {
            const float velocityGain = 1.0f - standIns_.velocityToAmp * (1.0f - v.velocity);
            v.pitch[at] = v.notePitch;
            v.gateSignal[at] = v.gate ? 1.0f : 0.0f;
            v.ampSignal[at] = v.amp.level() * velocityGain;
            v.filterSignal[at] = v.filter.level();
            if (v.outGain != v.outTarget)
            {
                v.outGain = v.outTarget > v.outGain ? std::min(v.outGain + kVoiceFadeStep, v.outTarget)
                                                    : std::max(v.outGain - kVoiceFadeStep, v.outTarget);
                v.fading = true;
            }
            v.gainSignal[at] = v.outGain;
            if (v.active != v.sentActive || v.serial != v.sentSerial)
            {
                applyVoiceControls(v, i);
                setVoiceStreaming(v, v.active, i);
            }
            advance(v);
        }
    }

    // Voices that have rested a while cost nothing: their modules are not run
    // and their (closed) outputs are left out of the sum.
    const int restAfter = count + 4096;
    for (auto& m : mix_)
        fill(m.data(), count, 0.0f);
    for (auto& m : motionMix_)
        fill(m.data(), count, 0.0f);
    int sounding = 0;
    for (Voice& v : voices_)
    {
        v.idleSamples = v.active || v.sentActive ? 0 : std::min(v.idleSamples + count, 1 << 30);
        v.running = v.idleSamples < restAfter;
        if (!v.running)
            continue;
        runVoice(v, count);
        // Nothing here reads the modules' records; cleared while the modules
        // are at hand, so that they do not grow. Only a module that runs adds to them.
        for (auto& m : v.parts)
        {
            m->outputUpdates.clear();
            m->streamingChanges.clear();
            m->latencyReports.clear();
        }
        for (std::size_t c = 0; c < 2; ++c)
        {
            const float* out = v.buffers.out[c];
            float* sum = mix_[c].data();
            if (v.fading)
                for (int i = 0; i < count; ++i)
                    sum[i] += out[i] * v.gainSignal[static_cast<std::size_t>(i)];
            else
                for (int i = 0; i < count; ++i)
                    sum[i] += out[i];
        }
        if (v.active)
        {
            ++sounding;
            for (std::size_t c = 0; c < 2; ++c)
            {
                const float* out = v.buffers.chorusMix[c];
                float* sum = motionMix_[c].data();
                for (int i = 0; i < count; ++i)
                    sum[i] += out[i];
            }
        }
    }

    // After the voice sum, which enters the bus with the host's headroom.
    for (int c = 0; c < 2; ++c)
    {
        float* sum = mix_[static_cast<std::size_t>(c)].data();
        for (int i = 0; i < count; ++i)
            sum[i] *= kVoiceSumLevel;
        Module& amp = busPart(c == 0 ? Part::AmpLeft : Part::AmpRight);
        std::copy_n(sum, count, amp.buffer(AmpPins::a));
        std::copy_n(sum, count, amp.buffer(AmpPins::b));
        float* expression = amp.buffer(AmpPins::c);
        for (int i = 0; i < count; ++i)
            expression[i] = pressureSignal_[static_cast<std::size_t>(i)] * standIns_.pressureToAmp;
        amp.process(count);
    }
    Module& fx = busPart(Part::ModernFx);
    std::copy_n(busPart(Part::AmpLeft).buffer(AmpPins::output), count, fx.buffer(FxPins::inLeft));
    std::copy_n(busPart(Part::AmpRight).buffer(AmpPins::output), count, fx.buffer(FxPins::inRight));
    // The chorus and dimension mix modulations are the mean over the sounding voices.
    const float share = sounding > 0 ? 1.0f / static_cast<float>(sounding) : 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        float* in = fx.buffer(FxPins::chorusModulation + c);
        const float* sum = motionMix_[static_cast<std::size_t>(c)].data();
        for (int i = 0; i < count; ++i)
            in[i] = sum[i] * share;
    }
    fx.process(count);

    Module& output = busPart(Part::Output);
    std::copy_n(fx.buffer(FxPins::outLeft), count, output.buffer(OutputPins::inLeft));
    std::copy_n(fx.buffer(FxPins::outRight), count, output.buffer(OutputPins::inRight));
    output.process(count);

    Module& tap = busPart(Part::PanelTap);
    std::copy_n(output.buffer(OutputPins::outLeft), count, tap.buffer(TapPins::levelLeft));
    std::copy_n(output.buffer(OutputPins::outRight), count, tap.buffer(TapPins::levelRight));
    tap.process(count);

    std::copy_n(output.buffer(OutputPins::outLeft), count, left);
    std::copy_n(output.buffer(OutputPins::outRight), count, right);

    for (auto& m : bus_)
    {
        m->outputUpdates.clear();
        m->streamingChanges.clear();
        m->latencyReports.clear();
    }
}

} // namespace gmpi_host
