/*
 * Renders the game's effects and their ambience one stereo sample at a time. prepare sets up
 * everything for a rate and carves one zeroed allocation into six power-of-two delay lines.
 * queueEffect stores kinds in a ring that sampleStereo empties into voices before each sample.
 * Each voice sums a fundamental, decaying partials 2 to 4 and a detuned overtone, shaped by an
 * attack and a power-law release. The sum then runs through a modulated cross-chorus with tanh
 * drive, a damped ping-pong echo, a two-line room and a soft ceiling.
 */
#include "game/ArcadeSynth.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vesk::arcade {

namespace {

constexpr double twoPi = 6.283185307179586;
constexpr std::uint32_t longLine = 262144;   // A, B: up to 1.75 beats at 78 BPM and 192 kHz
constexpr std::uint32_t roomLine = 32768;    // E, F
constexpr std::uint32_t chorusLine = 16384;  // C, D
// 2 × 262144 + 2 × 32768 + 2 × 16384 = 622592 floats, about 2.5 MB in one allocation.
constexpr std::size_t memoryFloats = 2 * longLine + 2 * roomLine + 2 * chorusLine;

constexpr double tailSeconds = 2.25;
constexpr double fadeSeconds = 0.22;
constexpr double attackSeconds = 0.0035;
constexpr float flushBelow = 1e-12f;
constexpr float outputCeiling = 0.28f;

// Keeps recirculating feedback from decaying into ever-smaller values. Anything under 1e-12
// becomes zero.
float flushed(float value) { return std::fabs(value) < flushBelow ? 0.0f : value; }

double pitchLaw(PitchLaw law, double age, double progress)
{
    switch (law) {
    case PitchLaw::blip: return 1.0 + 0.09 * std::exp(-85.0 * age);
    case PitchLaw::rise: return std::exp2(1.5 * progress);
    case PitchLaw::fall: return 1.0 - 0.65 * progress;
    case PitchLaw::steps: {
        static constexpr double steps[4] = {1.0, 1.2, 1.5, 2.0};
        // Example: progress 0.6 gives index int(2.4) = 2, so ratio 1.5. The min keeps progress
        // near 1 at index 3.
        return steps[std::min(static_cast<int>(4.0 * progress), 3)];
    }
    }
    // Reached only by values outside the four laws; they get ratio 1.
    return 1.0;
}

}  // namespace

ArcadeSynth::ArcadeSynth() = default;
ArcadeSynth::~ArcadeSynth() = default;

bool ArcadeSynth::prepare(double rate)
{
    // rate == rate is false only for NaN, which gets 48 kHz. Any other rate is held to 8 to 192
    // kHz.
    sampleRate = rate == rate ? std::clamp(rate, 8000.0, 192000.0) : 48000.0;
    for (Voice& voice : voices)
        voice = Voice{};
    effectRead = effectWrite = 0;
    voiceCounter = 0;
    tail = 0;
    lowpassLeft = lowpassRight = 0.0f;
    echoCounter = 0;
    // One-pole coefficient for about 3400 Hz. At 48 kHz, 1 − e^(−0.445) ≈ 0.359.
    damping = static_cast<float>(1.0 - std::exp(-twoPi * 3400.0 / sampleRate));

    // The old block is freed before the new one is requested. If the nothrow allocation fails, the
    // lines stay empty and sampleStereo returns silence.
    release();
    // The trailing () zero-fills the block, so every line starts silent.
    memory.reset(new (std::nothrow) float[memoryFloats]());
    if (!memory)
        return false;
    float* at = memory.get();
    const auto carve = [&at](Line& line, std::uint32_t length) {
        // The mask is length − 1, which wraps indices because each length is a power of two.
        line = {at, length - 1};
        at += length;
    };
    carve(lineA, longLine);
    carve(lineB, longLine);
    carve(lineE, roomLine);
    carve(lineF, roomLine);
    carve(lineC, chorusLine);
    carve(lineD, chorusLine);
    return true;
}

void ArcadeSynth::release()
{
    memory.reset();
    lineA = lineB = lineC = lineD = lineE = lineF = Line{};
}

ArcadeSynth::VoiceState ArcadeSynth::voiceState(int index) const
{
    const Voice& voice = voices[std::clamp(index, 0, voiceCount - 1)];
    return {voice.kind, voice.age, voice.active};
}

// The double modulo wraps negative rows too: −1 gives (−1 + 10) % 10 = 9.
void ArcadeSynth::setSoundSet(int row) { soundSet = ((row % soundSetCount) + soundSetCount) % soundSetCount; }

bool ArcadeSynth::queueEffect(int kind)
{
    if (kind < 0 || kind >= effectKindCount || !effectTable[static_cast<std::size_t>(kind)].defined)
        return false;
    // The unsigned difference survives index wrap. A full queue or an undefined kind refuses the
    // effect and returns false.
    if (effectWrite - effectRead >= effectQueueSize)
        return false;
    effectQueue[effectWrite % effectQueueSize] = kind;
    ++effectWrite;
    return true;
}

void ArcadeSynth::startEffect(int kind)
{
    // The first free voice, else the oldest (the lower index among equals).
    Voice* chosen = nullptr;
    for (Voice& voice : voices)
        if (!voice.active) {
            chosen = &voice;
            break;
        }
    // Every voice is busy, so the oldest is stolen and restarted from age 0.
    if (!chosen) {
        chosen = &voices[0];
        for (Voice& voice : voices)
            if (voice.age > chosen->age)
                chosen = &voice;
    }
    const VectorBreakTheme& theme = vectorBreakThemes[static_cast<std::size_t>(soundSet)];
    const std::uint32_t count = voiceCounter;
    chosen->kind = kind;
    chosen->age = 0.0;
    chosen->phase = 0.0;
    chosen->overtonePhase = 0.0;
    // The golden-ratio step spreads successive voices across the stereo field. Voice number 0 sits
    // centred, and number 1 sits near +0.45.
    chosen->pan = static_cast<float>(0.45 * std::sin(1.618 * count));
    // Example: counter 0 takes scale entry 1. In set 1 that entry is 3 semitones, a ratio of
    // 2^(3/12) ≈ 1.189.
    chosen->pitchRatio = std::exp2(theme.scale[(count + 1) % 5] / 12.0);
    chosen->active = true;
    voiceCounter = count + 1;
}

float ArcadeSynth::read(const Line& line, float delaySamples) const
{
    // The delay is held to at least 1, so the newer tap is last sample's write. It is held to at
    // most length − 2, so the older tap stays inside the line. Example: delay 2.3 weights back 2
    // by 0.7 and back 3 by 0.3.
    const float limited = std::clamp(delaySamples, 1.0f, static_cast<float>(line.mask + 1 - 2));
    const float whole = std::floor(limited);
    const float fraction = limited - whole;
    const std::uint32_t back = static_cast<std::uint32_t>(whole);
    const float newer = line.samples[(echoCounter - back) & line.mask];
    const float older = line.samples[(echoCounter - back - 1) & line.mask];
    return newer * (1.0f - fraction) + older * fraction;
}

void ArcadeSynth::write(const Line& line, float value) const { line.samples[echoCounter & line.mask] = flushed(value); }

std::pair<float, float> ArcadeSynth::sampleStereo()
{
    if (!memory)
        return {0.0f, 0.0f};
    const VectorBreakTheme& theme = vectorBreakThemes[static_cast<std::size_t>(soundSet)];

    // Queued effects start before this sample renders, so a cue sounds in the same buffer that
    // drained it.
    while (effectRead != effectWrite) {
        startEffect(effectQueue[effectRead % effectQueueSize]);
        ++effectRead;
    }

    // Voices
    const double step = 1.0 / sampleRate;
    // Caps the fundamental at 0.12 fs, which is 5760 Hz at 48 kHz.
    const double highest = 0.12 * sampleRate;
    const double partialLimit = 0.45 * sampleRate;
    const double brightness = theme.brightness + 0.4;
    double left = 0.0;
    double right = 0.0;
    bool sounded = false;
    for (Voice& voice : voices) {
        if (!voice.active)
            continue;
        const EffectSpec& effect = effectTable[static_cast<std::size_t>(voice.kind)];
        const double progress = voice.age / effect.durationSeconds;
        // A voice ends on the first sample its age reaches the duration; that sample adds nothing.
        if (progress >= 1.0) {
            voice.active = false;
            continue;
        }
        sounded = true;
        // Example: kind 0 (factor 4) in set 1 with pitch ratio 1 starts at 4 × 130.81 × 1.09 ≈ 570
        // Hz, then settles toward 523 Hz.
        const double f = std::min(effect.frequencyFactor * voice.pitchRatio * theme.root
                                      * pitchLaw(effect.pitchLaw, voice.age, progress),
                                  highest);
        voice.phase += f * step;
        voice.phase -= std::floor(voice.phase);
        voice.overtonePhase += 2.006 * f * step;
        voice.overtonePhase -= std::floor(voice.overtonePhase);

        // Partials 2 to 4 by the multiple-angle identities, and their decays
        // e^(-11 t), e^(-22 t), e^(-33 t) as powers of one exponential.
        const double angle = twoPi * voice.phase;
        const double sin1 = std::sin(angle);
        const double cos1 = std::cos(angle);
        const double sin2 = 2.0 * sin1 * cos1;
        const double cos2 = 1.0 - 2.0 * sin1 * sin1;
        const double decay = std::exp(-11.0 * voice.age);
        double s = 0.58 * sin1;
        // Each partial is added only while it lies below 0.45 fs.
        if (2.0 * f < partialLimit)
            s += brightness * 0.18 * sin2 * decay;
        if (3.0 * f < partialLimit)
            s += brightness * 0.08 * (sin2 * cos1 + cos2 * sin1) * (decay * decay);
        if (4.0 * f < partialLimit)
            s += brightness * 0.035 * (2.0 * sin2 * cos2) * (decay * decay * decay);
        s += std::sin(twoPi * voice.overtonePhase) * effect.overtoneLevel
             * std::exp(-effect.overtoneDecayPerSecond * voice.age);

        // A linear 3.5 ms attack times (1 − p)^2.4. Halfway through, that release factor is
        // 0.5^2.4 ≈ 0.19.
        const double a = std::min(voice.age / attackSeconds, 1.0) * std::pow(1.0 - progress, 2.4) * s * 0.2;
        // Linear pan: pan 0.45 sends 0.275 of the signal left and 0.725 right.
        left += a * (0.5 - 0.5 * voice.pan);
        right += a * (0.5 + 0.5 * voice.pan);
        voice.age += step;
    }
    // While any voice sounds, the tail is held full: 108000 samples at 48 kHz.
    if (sounded)
        tail = static_cast<std::int32_t>(std::floor(tailSeconds * sampleRate));
    else if (tail > 0)
        --tail;

    // Echo network
    const float rate = static_cast<float>(sampleRate);
    // The LFO rate rises with the set row, from 0.13 Hz to 0.355 Hz. Its phase comes from the
    // counter before the increment.
    const float lfo =
        static_cast<float>(std::sin(twoPi * (0.13 + 0.025 * soundSet) * static_cast<double>(echoCounter) / sampleRate));
    // Incremented before any reads or writes, so this sample's writes land one slot past last
    // sample's.
    ++echoCounter;

    const float dryLeft = static_cast<float>(left);
    const float dryRight = static_cast<float>(right);
    const float drive = 1.0f + 3.0f * theme.drive;
    const float shortTap = 0.017f, longTap = 0.027f;

    // Each side mixes a short tap of its own line with a longer tap of the other side's line. The
    // LFO moves the left and right taps in opposite directions.
    const float leftNear = read(lineC, (shortTap + 0.003f * lfo) * rate);
    const float leftCross = read(lineD, (longTap - 0.001f * lfo) * rate);
    write(lineC, dryLeft);
    const float chorusLeft =
        std::tanh(drive * (dryLeft + 0.32f * theme.chorusLevel * leftNear + 0.3f * theme.chorusCross * leftCross))
        / drive;

    const float rightNear = read(lineD, (shortTap - 0.003f * lfo) * rate);
    const float rightCross = read(lineC, (longTap + 0.001f * lfo) * rate);
    write(lineD, dryRight);
    const float chorusRight =
        std::tanh(drive * (dryRight + 0.32f * theme.chorusLevel * rightNear + 0.3f * theme.chorusCross * rightCross))
        / drive;

    // Example: 96 BPM at 48 kHz gives a 30000-sample beat. Set 1's 0.75 beats then puts the left
    // echo at 22500 samples and the right at 30000.
    const float beat = 60.0f / theme.tempo * rate;
    lowpassLeft = flushed(lowpassLeft + damping * (read(lineA, beat * theme.echoBeats) - lowpassLeft));
    lowpassRight = flushed(lowpassRight + damping * (read(lineB, beat * (theme.echoBeats + 0.25f)) - lowpassRight));
    const float echoLeft = lowpassLeft;
    const float echoRight = lowpassRight;

    const float roomLeft = read(lineE, (0.023f + 0.051f * theme.roomSize) * rate);
    const float roomRight = read(lineF, (0.031f + 0.061f * theme.roomSize) * rate);

    // Ping-pong: each echo line takes its own side's chorus plus the other side's damped echo
    // times the feedback.
    write(lineA, chorusLeft + theme.echoFeedback * echoRight);
    write(lineB, chorusRight + theme.echoFeedback * echoLeft);
    // Each room line feeds back its own return at 0.38 and the other side's at 0.23.
    write(lineE, chorusLeft + 0.38f * roomLeft + 0.23f * roomRight);
    write(lineF, chorusRight + 0.38f * roomRight + 0.23f * roomLeft);

    const float wetLeft = 0.3f * echoLeft + theme.roomLevel * roomLeft;
    const float wetRight = 0.3f * echoRight + theme.roomLevel * roomRight;

    float gain = 1.0f;
    if (!sounded) {
        if (tail < 1)
            return {0.0f, 0.0f};
        // The wet level fades linearly over the last 0.22 s. At 48 kHz, a tail of 5280 gives a
        // gain of 0.5.
        gain = std::clamp(static_cast<float>(tail / (fadeSeconds * sampleRate)), 0.0f, 1.0f);
    }
    // The tanh keeps each output below 0.28 in magnitude, inside ArcadeAudio's 0.3 clamp.
    return {outputCeiling * std::tanh((chorusLeft + gain * wetLeft) / outputCeiling),
            outputCeiling * std::tanh((chorusRight + gain * wetRight) / outputCeiling)};
}

}  // namespace vesk::arcade
