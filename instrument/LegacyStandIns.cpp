#include "instrument/LegacyStandIns.h"

#include "presets/OscillatorReading.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace ov25::instrument {
using gmpi_host::LinearEnvelope;
namespace {
using Ids = LegacyControlIds;

// A control's value limited to its range; not a number gives its default.
float control(const InstrumentSound& sound, int id) noexcept
{
    const ov25::ControlSpec* spec = ov25::controlById(id);
    // With no spec for the id, the stored value comes back unlimited.
    const float value = sound.at(id);
    return spec != nullptr ? static_cast<float>(ov25::clampControl(*spec, value)) : value;
}

// A control's position 0..1, read the way the panel reads it.
float position(const InstrumentSound& sound, int id) noexcept
{
    const ov25::ControlSpec* spec = ov25::controlById(id);
    return spec != nullptr ? ov25::OscillatorReading::position(*spec, control(sound, id)) : 0.0f;
}

std::int32_t roundToInt(float value, std::int32_t lo, std::int32_t hi) noexcept
{
    // A non-finite value gives the low end, so a bad MIDI channel reading becomes -1.
    if (!std::isfinite(value))
        return lo;
    return static_cast<std::int32_t>(std::lround(std::clamp(value, static_cast<float>(lo), static_cast<float>(hi))));
}

// seconds = 4 x 2^(value - 10); value already limited to its control's range.
float envelopeSeconds(float value) noexcept { return 4.0f * std::exp2(value - 10.0f); }

LinearEnvelope::Times envelopeTimes(const InstrumentSound& sound, int attackId, int decayId, int sustainId,
                                    float sustainScale, int releaseId, float sampleRate) noexcept
{
    LinearEnvelope::Times t;
    const float attack = envelopeSeconds(control(sound, attackId)) * sampleRate;
    const float decay = envelopeSeconds(control(sound, decayId)) * sampleRate;
    t.sustain = control(sound, sustainId) / sustainScale;
    // Steps are per sample: 0.5 s at 48000 Hz is 24000 samples, a step of 1/24000. A stage of one
    // sample or less completes in a single step.
    t.attackStep = attack > 1.0f ? 1.0f / attack : 1.0f;
    // Scaled by the drop from 1 to sustain, so the decay still takes its full time whatever the
    // sustain level.
    t.decayStep = (decay > 1.0f ? 1.0f / decay : 1.0f) * (1.0f - t.sustain);
    t.releaseSamples = envelopeSeconds(control(sound, releaseId)) * sampleRate;
    return t;
}
}  // namespace

void LegacyStandIns::readPlaySettings(const InstrumentSound& sound)
{
    enhanced = ov25::enhancedOn(control(sound, Ids::enhanced));
    mono = control(sound, Ids::playMode) >= 0.5f;
    // Limited to 6..24 here, while voicePoolOf below only rounds.
    pool = roundToInt(control(sound, Ids::voicePool), 6, 24);
    channel = roundToInt(control(sound, Ids::midiChannel), -1, 15);
}

int LegacyStandIns::voicePoolOf(const InstrumentSound& sound) noexcept
{
    // Adding 0.5 before truncating rounds halves up for positive values: 12.5 gives 13.
    return static_cast<int>(control(sound, Ids::voicePool) + 0.5f);
}

void LegacyStandIns::read(const InstrumentSound& sound, float sampleRate)
{
    readPlaySettings(sound);
    ampTimes = envelopeTimes(sound, Ids::ampAttack, Ids::ampDecay, Ids::ampSustain, 10.0f, Ids::ampRelease, sampleRate);
    filterTimes = envelopeTimes(sound, Ids::filterAttack, Ids::filterDecay, Ids::filterSustain, 5.0f,
                                Ids::filterRelease, sampleRate);

    using Reading = ov25::OscillatorReading;
    for (std::size_t n = 0; n < 4; ++n) {
        oscOn[n] = control(sound, Ids::oscOn[n]) >= 5.0f;
        oscLevel[n] = oscOn[n] ? control(sound, Ids::oscLevel[n]) / 10.0f : 0.0f;
        oscWave[n] = Reading::shape(position(sound, Ids::shape[n]));
        const int semitones =
            12 * Reading::octaves(position(sound, Ids::octave[n])) + Reading::semitones(position(sound, Ids::note[n]));
        // Tenths of an octave per unit: one octave up gives 12/120 = 0.1.
        oscPitch[n] = static_cast<float>(semitones) / 120.0f;
        // Cents over 12000 matches the semitone scale above: 100 cents gives 1/120, the same as
        // one semitone.
        legacyFine[n] = static_cast<float>(Reading::fineCents(Ids::fine[n], control(sound, Ids::fine[n])) / 12000.0);
    }
    for (std::size_t i = 0; i < microFilter.size(); ++i)
        microFilter[i] = control(sound, Ids::microFilter[i]) / 10.0f;

    cutoff = control(sound, Ids::cutoff) / 10.0f;
    resonance = control(sound, Ids::resonance) / 20.0f;
    highPass = control(sound, Ids::highPass) / 10.0f;
    filterEnvDepth = 0.4f;
    // Type times 0.4, rounded into 0..3: a type of 5 gives response 2.
    svfResponse = roundToInt(control(sound, Ids::filterType) * 0.4f, 0, 3);
    filterEnvOn = control(sound, Ids::filterEnvOn) >= 0.5f;

    velocityToAmp = control(sound, Ids::velocityAmp);
    velocityToCutoff = control(sound, Ids::velocityCutoff);
    pressureToAmp = control(sound, Ids::pressureAmp);
    pitchLfoRate = control(sound, Ids::pitchLfoRate) / 10.0f;
    cutoffLfoRate = control(sound, Ids::cutoffLfoRate) / 10.0f;
    // A depth counts only while its LFO is switched on; otherwise it is 0.
    vibratoDepth = control(sound, Ids::pitchLfoOn) >= 0.5f ? control(sound, Ids::pitchLfoDepth) : 0.0f;
    cutoffLfoDepth = control(sound, Ids::cutoffLfoOn) >= 0.5f ? 4.0f * control(sound, Ids::cutoffLfoDepth) : 0.0f;
    bendUp = control(sound, Ids::bendUp) * 0.1f;
    // Negated, so a downward bend carries a negative amount.
    bendDown = -control(sound, Ids::bendDown) * 0.1f;
    globalPitch = control(sound, Ids::globalPitch);

    // The Stereo Branch scales the earlier edition's pair by a x b x 40 sqrt(2);
    // b makes that MASTER LEVEL x 2 (1 at the default 0.5).
    legacyLevel = control(sound, Ids::masterLevel) * 2.0f / (40.0f * std::sqrt(2.0f));
    legacyPan = control(sound, Ids::masterPan) / 20.0f;
}

bool LegacyStandIns::reads(int id) noexcept
{
    // Built once, on the first call, from the same id tables read() and readPlaySettings() take
    // their values from.
    static const std::bitset<InstrumentSound::kIdCount> read = [] {
        std::bitset<InstrumentSound::kIdCount> ids;
        for (const auto* row : {&Ids::oscOn, &Ids::oscLevel, &Ids::shape, &Ids::octave, &Ids::note, &Ids::fine})
            for (int id : *row)
                ids.set(static_cast<std::size_t>(id));
        for (int id : Ids::microFilter)
            ids.set(static_cast<std::size_t>(id));
        for (int id :
             {Ids::cutoff,         Ids::resonance,    Ids::highPass,      Ids::filterType,    Ids::filterEnvOn,
              Ids::filterAttack,   Ids::filterDecay,  Ids::filterSustain, Ids::filterRelease, Ids::ampAttack,
              Ids::ampDecay,       Ids::ampSustain,   Ids::ampRelease,    Ids::velocityAmp,   Ids::velocityCutoff,
              Ids::pressureAmp,    Ids::pitchLfoRate, Ids::pitchLfoDepth, Ids::pitchLfoOn,    Ids::cutoffLfoRate,
              Ids::cutoffLfoDepth, Ids::cutoffLfoOn,  Ids::globalPitch,   Ids::bendUp,        Ids::bendDown,
              Ids::masterLevel,    Ids::masterPan,    Ids::midiChannel,   Ids::enhanced,      Ids::playMode,
              Ids::voicePool})
            ids.set(static_cast<std::size_t>(id));
        return ids;
    }();
    // Ids outside 0..kIdCount-1 report false instead of reaching the bitset.
    return id >= 0 && id < InstrumentSound::kIdCount && read.test(static_cast<std::size_t>(id));
}

}  // namespace ov25::instrument
