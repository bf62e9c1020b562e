// The instrument host patch's voice graph: the modules it creates, how their
// pins are wired to one another and to the host's signals, and the order they
// run in each block, voices first, then the bus after the voice sum.

#include "instrument/InstrumentPatch.h"

#include "instrument/HostModulation.h"
#include "instrument/PartPins.h"
#include "platform/host/TimeOrder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ov25::instrument {
using gmpi_host::Bundle;
using gmpi_host::HostOptions;
using gmpi_host::LinearEnvelope;
using gmpi_host::Module;
using namespace part_pins;
namespace {
using Part = InstrumentPatch::Part;

// The level at which the voice sum enters Amp Expression, Modern FX and
// Output: -8 dB. The modules leave the voice's and the sum's levels to the
// host; a voice of the bank's oscillators at full level runs well above full
// scale once its filter drives, and a chord of five such voices more so, while
// Output's limiter is there only for the rare peak. With this headroom a
// factory sound played as chords over a bass line stays below -1 dBFS ahead of
// Output, the loudest of them included, with its own values as they are
// ("Atlas Foundation" with +5.8 dB of output trim and warmth 0.55).
constexpr float kVoiceSumLevel = 0.4f;

// What Preset Transition passes on in one block: the messages taken, and the
// controllers it adds on a preset change (three on each of 16 channels).
constexpr std::size_t kAddedOnPresetChange = 64;
constexpr std::size_t kPassedOnRoom = InstrumentPatch::kMidiTaken + kAddedOnPresetChange;
// The bus modules take every message once.
static_assert(kPassedOnRoom <= Module::kMidiRoom);
// A voice's Motion takes, per controller or note-on of a block, the message
// or a note-on with the wheel's position. Note-ons come in the room alone;
// controllers in the room, in the ending places (eight per channel), the
// pedal's press places and the places for continuous messages.
static_assert(2
                  * (InstrumentPatch::kMidiPerBlock + 16 * (InstrumentPatch::kEndingsPerChannel - 128)
                     + InstrumentPatch::kPedalPlaces + InstrumentPatch::kContinuousPlaces + kAddedOnPresetChange)
              <= Module::kMidiRoom);
}  // namespace

InstrumentPatch::InstrumentPatch(Bundle& bundle, const InstrumentSound& sound, const HostOptions& options,
                                 const InstrumentOptions& instrument)
    : options_(options), instrument_(instrument), sound_(sound),
      transitionMidi_([this](const unsigned char* bytes, int size, int offset) {
          HostEvent e{offset, {0, 0, 0}, 0};
          if (size >= 2 && bytes[0] >= 0x80 && bytes[0] < 0xF0) {
              std::copy_n(bytes, size, e.bytes);
              e.size = size;
              if (events_.size() < kPassedOnRoom)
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
    for (Voice& v : voices_) {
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
    input_.reserve(kMidiTaken);
    orderScratch_.resize(kMidiTaken);
    endingAt_.assign(kEndingPlaces, -1);
    continuousAt_.assign(16 * kContinuousKindsPerChannel, -1);
    pedalHolder_.fill(-1);
    pressAt_.fill(-1);
    events_.reserve(kPassedOnRoom);
    midiScratch_.reserve(8);
    pendingControls_.reserve(InstrumentSound::kIdCount);

    // After the amplitude release the voice stays on for the modules' latency
    // and the filters' ring-out.
    tailSamples_ = static_cast<int>(0.05f * options_.sampleRate) + 256;
    readPlaySettings();
}

InstrumentPatch::~InstrumentPatch() = default;

int InstrumentPatch::voicePool() const noexcept { return standIns_.mono ? 1 : std::min(standIns_.pool, voiceCount()); }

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
    return standIns_.enhanced ? ov25::kAnalogBankLatency + ov25::kMicroFiltersLatency + ov25::kAnalogFilterLatency + fx
                              : fx;
}

Module& InstrumentPatch::module(Part part, int voice)
{
    if (part < Part::Glide || part >= Part::PartCount)
        throw std::runtime_error("The instrument patch has no such part.");
    if (part < Part::VoicePartCount) {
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

// The envelopes peak at 1; the voice ends a tail after its amplitude release.
void InstrumentPatch::advance(Voice& v)
{
    v.filter.advance(standIns_.filterTimes);
    if (v.amp.advance(standIns_.ampTimes))
        v.tailLeft = tailSamples_;
    if (v.active && !v.gate && v.amp.stage() == LinearEnvelope::Stage::Idle && --v.tailLeft <= 0) {
        // What still rings fades out in the voice sum before the voice closes.
        v.outTarget = 0.0f;
        if (v.outGain == 0.0f) {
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
    for (std::size_t c = 0; c < 2; ++c) {
        const int pin = static_cast<int>(c);
        b.chorusMix[c] = output(Part::Motion, MotionPins::chorusMixOut + pin);
        b.lfoRate[c] = output(lfoParts[c], LfoPins::rateOut);
        b.lfoPhase[c] = output(lfoParts[c], LfoPins::phaseOut);
        b.microIn[c] = output(Part::MicroFilters, MicroPins::inLeft + pin);
        b.out[c] = output(Part::GlobalSleep, SleepPins::output + pin);
    }
    for (std::size_t n = 0; n < 4; ++n) {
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

    // The LFO waveforms, from LFO Tuning's rate and start phase, restarted by
    // each new note.
    float* lfoOut[2] = {v.scratch[0].data(), v.scratch[1].data()};
    const Part lfoParts[2] = {Part::PitchLfo, Part::CutoffLfo};
    const bool lfoHeard[2] = {standIns_.vibratoDepth != 0.0f, standIns_.cutoffLfoDepth != 0.0f};
    for (std::size_t l = 0; l < 2; ++l) {
        voicePart(v, lfoParts[l]).process(count);
        v.lfo[l].run(b.lfoRate[l], b.lfoPhase[l], v.lfoRestart, lfoHeard[l], lfoOut[l], count, options_.sampleRate);
    }
    v.lfoRestart = -1;

    float* base = v.scratch[2].data();
    sumPitch(pitch, b.vibrato, lfoHeard[0] ? lfoOut[0] : nullptr, standIns_.vibratoDepth, standIns_.globalPitch, base,
             count);

    for (std::size_t n = 0; n < 4; ++n) {
        float* in = b.bankPitch[n];
        const float offset = standIns_.oscPitch[n];
        for (int i = 0; i < count; ++i)
            in[i] = base[i] + offset;
    }
    // Motion's X/Y blend weighs the four oscillators (its corners X0 Y0, X1 Y0,
    // X0 Y1 and X1 Y1 are oscillators 1 to 4), and its output trim scales the
    // voice with the amplitude envelope. At rest (MOTION ENABLE off, or no
    // blend depth and no trim) both are exactly 1.
    for (std::size_t n = 0; n < 4; ++n) {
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

    for (std::size_t c = 0; c < 2; ++c) {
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

    float* cutoff = v.scratch[3].data();
    sumCutoff(standIns_.cutoff, standIns_.velocityToCutoff * v.velocity, lfoHeard[1] ? lfoOut[1] : nullptr,
              standIns_.cutoffLfoDepth, envelopePart, cutoff, count);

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
    for (int n = 0; n < 4; ++n) {
        Module& carrier = voicePart(v, carrierPart(n));
        if (carrier.runsNext()) {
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
    if (tempoPending_) {
        for (Voice& v : voices_) {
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
    // Into time order, equal offsets in the order they came (a message merged
    // past the room carries its latest arrival).
    gmpi_host::putInTimeOrder(std::span<HostEvent>(input_), std::span<HostEvent>(orderScratch_),
                              gmpi_host::OffsetThenArrival{});
    for (const HostEvent& e : input_) {
        midiScratch_.assign(e.bytes, e.bytes + e.size);
        transition.sendMidi(TransitionPins::midiIn, midiScratch_, std::min(e.offset, count - 1));
    }
    forgetBlockMidi();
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
    for (int i = 0; i < count; ++i) {
        for (; next < events_.size() && events_[next].offset <= i; ++next) {
            handle(events_[next]);
            forwardMidi(events_[next]);
        }
        const auto at = static_cast<std::size_t>(i);
        wheelSignal_[at] = wheel_;
        pressureSignal_[at] = pressure_;
        bendSignal_[at] = bend_ * (bend_ >= 0.0f ? standIns_.bendUp : standIns_.bendDown);
        for (Voice& v : voices_) {
            const float velocityGain = 1.0f - standIns_.velocityToAmp * (1.0f - v.velocity);
            v.pitch[at] = v.notePitch;
            v.gateSignal[at] = v.gate ? 1.0f : 0.0f;
            v.ampSignal[at] = v.amp.level() * velocityGain;
            v.filterSignal[at] = v.filter.level();
            if (v.outGain != v.outTarget) {
                v.outGain = v.outTarget > v.outGain ? std::min(v.outGain + kVoiceFadeStep, v.outTarget)
                                                    : std::max(v.outGain - kVoiceFadeStep, v.outTarget);
                v.fading = true;
            }
            v.gainSignal[at] = v.outGain;
            if (v.active != v.sentActive || v.serial != v.sentSerial) {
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
    for (Voice& v : voices_) {
        v.idleSamples = v.active || v.sentActive ? 0 : std::min(v.idleSamples + count, 1 << 30);
        v.running = v.idleSamples < restAfter;
        if (!v.running)
            continue;
        runVoice(v, count);
        // Nothing here reads the modules' records; cleared while the modules
        // are at hand, so that they do not grow. Only a module that runs adds to them.
        for (auto& m : v.parts) {
            m->outputUpdates.clear();
            m->streamingChanges.clear();
            m->latencyReports.clear();
        }
        for (std::size_t c = 0; c < 2; ++c) {
            const float* out = v.buffers.out[c];
            float* sum = mix_[c].data();
            if (v.fading)
                for (int i = 0; i < count; ++i)
                    sum[i] += out[i] * v.gainSignal[static_cast<std::size_t>(i)];
            else
                for (int i = 0; i < count; ++i)
                    sum[i] += out[i];
        }
        if (v.active) {
            ++sounding;
            for (std::size_t c = 0; c < 2; ++c) {
                const float* out = v.buffers.chorusMix[c];
                float* sum = motionMix_[c].data();
                for (int i = 0; i < count; ++i)
                    sum[i] += out[i];
            }
        }
    }

    // After the voice sum, which enters the bus with the host's headroom.
    for (int c = 0; c < 2; ++c) {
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
    for (int c = 0; c < 2; ++c) {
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

    for (auto& m : bus_) {
        m->outputUpdates.clear();
        m->streamingChanges.clear();
        m->latencyReports.clear();
    }
}

}  // namespace ov25::instrument
