// The instrument host patch's controls: a sound or a changed control reaches
// the module pins ControlRoutes gives it, the stand-ins' readings reach the
// pins that take them, and the switches that follow each voice's state go out
// as the voice starts and ends.

#include "instrument/InstrumentPatch.h"

#include "instrument/PartPins.h"

#include <cmath>

namespace ov25::instrument {
using gmpi_host::Module;
using namespace part_pins;
namespace {
using Ids = LegacyControlIds;
using Part = InstrumentPatch::Part;

// The LFO slots of the global pitch and cutoff LFOs.
constexpr int kGlobalPitchLfoSlot = 16;
constexpr int kGlobalCutoffLfoSlot = 17;
}  // namespace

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
        return;  // the whole sound is on its way, this value with it
    if (ControlRoutes::wholeSound(id) || id < 0 || id >= InstrumentSound::kIdCount) {
        // The switches that modules take as events (a reset of the effect
        // chain or of a voice's filter, the output crossfade) go out again
        // only when their own value changes.
        soundPending_ = true;
        controlOnly_ = true;
        return;
    }
    if (!controlPending_[static_cast<std::size_t>(id)]) {
        controlPending_[static_cast<std::size_t>(id)] = true;
        pendingControls_.push_back(id);
    }
}

void InstrumentPatch::readPlaySettings() { standIns_.readPlaySettings(sound_); }

// The changed controls reach the pins they route to, and nothing else.
void InstrumentPatch::applyControls()
{
    bool standInsRead = false;
    for (int id : pendingControls_) {
        if (!standInsRead && LegacyStandIns::reads(id)) {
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
    if (route.part >= Part::VoicePartCount) {
        if (blockParameter)
            busPart(route.part).setFloat(route.pin, sound_.at(id));
        else
            sendBusSetting(id, route.part, route.pin);
        return;
    }
    for (Voice& v : voices_) {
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
    switch (part) {
    case Part::PitchLfo: constant(standIns_.pitchLfoRate); break;
    case Part::CutoffLfo: constant(standIns_.cutoffLfoRate); break;
    case Part::AnalogBank:
        m.setInt(pin, standIns_.oscWave[static_cast<std::size_t>(pin - BankPins::waveformIn)]);
        break;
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
        m.setStreaming(pin, false);  // an event, so the module reads the new constant
    };
    // The block parameters, each to the pins its routes give (every module
    // receives its own in increasing parameter order).
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        for (const ControlRoute& route : routes_.of(ov25::kDaxelControlIdBase + k))
            sendRoute(ov25::kDaxelControlIdBase + k, route);

    for (std::size_t index = 0; index < voices_.size(); ++index) {
        Voice& v = voices_[index];
        Module& glide = voicePart(v, Part::Glide);
        glide.setFloat(GlidePins::glideSwitchIn, 1.0f);  // glide switch: GLIDE MODE decides
        glide.setInt(GlidePins::voiceIdIn,
                     static_cast<std::int32_t>(index) + 1);  // voice id: the voice keeps its glide memory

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
        constant(bank, BankPins::stackEnableIn, 1.0f);  // stack enable: STACK VOICES decides
        constant(bank, BankPins::passIn41, 0.0f);

        for (int pin = MicroPins::cutoff1; pin <= MicroPins::amount3; ++pin)
            sendStandIn(v, Part::MicroFilters, pin);
        voicePart(v, Part::MicroFilters).setFloat(MicroPins::processOn, 1.0f);

        voicePart(v, Part::AnalogFilter).setFloat(FilterPins::processOn, 1.0f);
        sendStandIn(v, Part::AnalogFilter, FilterPins::highPassPitch);
        sendStandIn(v, Part::AnalogFilter, FilterPins::response);

        sendStandIn(v, Part::EnvelopeGate, EnvelopeGatePins::gate);

        for (int n = 0; n < 4; ++n) {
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

    for (Part amp : {Part::AmpLeft, Part::AmpRight}) {
        Module& m = busPart(amp);
        constant(m, AmpPins::d, 0.0f);
        m.setFloat(AmpPins::mode, 1.0f);  // b x (1 + c) + d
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
    if (resendAll || v.serial != v.sentSerial) {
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

}  // namespace ov25::instrument
