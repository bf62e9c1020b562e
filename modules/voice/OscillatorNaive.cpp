#include "modules/voice/OscillatorNaive.h"
#include "modules/voice/OscillatorNaivePins.h"

#include "modules/shared/HostSampleRate.h"
#include "modules/shared/HostValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov25 {
namespace {
// The phase the oscillator starts from and restarts at; a few whole cycles
// above 0 so that phase modulation may pull it back without going negative.
constexpr double kStartPhase = 5.0;
// The phase is folded back at the end of a block once its integer part passes
// this, which keeps enough fraction bits in the 32-bit phase the waveforms read.
constexpr double kPhaseFold = 20.0;

float sine(float x) noexcept { return 0.5f * std::sin(6.2831855f * x); }

// The fraction of a phase is taken below it (floor), which for the phases the
// oscillator normally runs at (5 and above) is the truncation; a phase that
// strong phase modulation pulls below 0 then still plays the same cycle
// within -0.5..0.5 instead of one cycle lower.
float saw(float x) noexcept { return x - (std::floor(x) + 0.5f); }

float triangle(float x) noexcept
{
    const float shifted = x + 0.25f;
    const float c = 2.0f * (shifted - std::floor(shifted));
    return c > 1.0f ? 1.5f - c : c - 0.5f;
}

// Compares the triangle with the width so that the high part lasts w of the
// cycle; w or w - 1 keeps the mean at 0 for any width in 0..1.
float pulse(float x, float width) noexcept
{
    const float w = std::isfinite(width) ? width : 0.0f;
    return triangle(x) > w - 0.5f ? w : w - 1.0f;
}

template <typename WaveShape>
float waveform(float x, float width) noexcept
{
    if constexpr (WaveShape::index == OscillatorNaive::WaveShapeSine::index)
        return sine(x);
    else if constexpr (WaveShape::index == OscillatorNaive::WaveShapeSaw::index)
        return saw(x);
    else if constexpr (WaveShape::index == OscillatorNaive::WaveShapePulse::index)
        return pulse(x, width);
    else
        return triangle(x);
}
}  // namespace

OscillatorNaive::OscillatorNaive()
{
    initializePin(OscillatorNaivePins::pitch, pitch_);
    initializePin(OscillatorNaivePins::pulseWidth, pulseWidth_);
    initializePin(OscillatorNaivePins::waveform, waveform_);
    initializePin(OscillatorNaivePins::sync, sync_);
    initializePin(OscillatorNaivePins::phaseMod, phaseMod_);
    initializePin(OscillatorNaivePins::output, output_);
}

void OscillatorNaive::fillPitchTable(double* table, double sampleRate) noexcept
{
    for (int m = -1; m < kTableSize - 1; ++m) {
        // The semitone-to-volt step in 32-bit floats: 10 v - 5 = m / 12 - 15 up
        // to float rounding.
        const float v = (static_cast<float>(m) * 0.083333336f - 10.0f) * 0.1f;
        table[m + 1] = 440.0 * std::exp2(10.0 * static_cast<double>(v) - 5.0) / sampleRate;
    }
}

double OscillatorNaive::incrementFromPitch(const double* pitchTable, float pitch) noexcept
{
    // Semitones above 440 x 2^-15 Hz; 180 at 440 Hz. Compared as a float before
    // any conversion, so a NaN or huge pitch never reaches the integer cast.
    const float s = 120.0f * pitch + 120.0f;
    if (!(s >= 0.0f))
        return pitchTable[0];
    if (s >= static_cast<float>(kHighestSemitone))
        return pitchTable[kHighestSemitone];
    const int i = static_cast<int>(s);
    const double f = static_cast<double>(s - static_cast<float>(i));
    const double b = pitchTable[i - 1];
    const double c = pitchTable[i];
    const double d = pitchTable[i + 1];
    const double e = pitchTable[i + 2];
    // Catmull-Rom through T(i - 1) .. T(i + 2).
    return c + 0.5 * f * (d - b + f * (2.0 * b - 5.0 * c + 4.0 * d - e + f * (3.0 * (c - d) + e - b)));
}

std::int32_t OscillatorNaive::openSharedTable(const char* name, void** memory, float sampleRate, std::int32_t sizeBytes,
                                              std::int32_t* needsInitialise)
{
    if (host_ == nullptr)
        return gmpi::MP_FAIL;
    return host_->allocateSharedMemory(name, memory, sampleRate, sizeBytes, needsInitialise);
}

std::int32_t OscillatorNaive::open()
{
    // The table's key and contents use the same limited rate, so a host that
    // reports 0 or NaN gets a table of finite increments.
    const float fs = saneSampleRate(getSampleRate());
    void* memory = nullptr;
    std::int32_t needsInitialise = 0;
    double* table = nullptr;
    if (openSharedTable(kTableName, &memory, fs, kTableBytes, &needsInitialise) == gmpi::MP_OK && memory != nullptr
        && reinterpret_cast<std::uintptr_t>(memory) % alignof(double) == 0) {
        table = static_cast<double*>(memory);
        if (needsInitialise != 0)
            fillPitchTable(table, static_cast<double>(fs));
    } else {
        // A host without the service: this instance keeps its own copy.
        table = ownTable_.data();
        fillPitchTable(table, static_cast<double>(fs));
    }
    pitchTable = table + 1;
    return MpBase2::open();
}

void OscillatorNaive::applyPhaseModulation(float value) noexcept
{
    const double v = finiteOrZero(value);
    phase_ += 0.5 * (previousPhaseMod - v);
    previousPhaseMod = v;
}

void OscillatorNaive::applySync(float syncValue, float phaseModValue) noexcept
{
    const bool high = syncValue > 0.0f;
    if (high == syncHigh)
        return;
    syncHigh = high;
    if (high)
        phase_ = kStartPhase - 0.5 * finiteOrZero(phaseModValue);
}

void OscillatorNaive::endBlock() noexcept
{
    if (!std::isfinite(phase_)) {
        phase_ = kStartPhase;
        return;
    }
    const double whole = std::trunc(phase_);
    if (whole > kPhaseFold)
        phase_ -= whole - kPhaseFold;
    else if (phase_ < 0.0)
        // Pulled below 0 by phase modulation: lifted by whole cycles back to
        // the start phase's cycle, so that a deep modulation swing cannot leave
        // the phase far below 0, where it would take minutes to climb back and
        // its 32-bit reading would lose the cycle altogether.
        phase_ += kStartPhase - std::floor(phase_);
}

void OscillatorNaive::onSetPins()
{
    if (pitchTable == nullptr) {
        // Not opened by the host: a private table at the reported rate.
        fillPitchTable(ownTable_.data(), static_cast<double>(saneSampleRate(getSampleRate())));
        pitchTable = ownTable_.data() + 1;
    }

    if (pitch_.isUpdated() && !pitch_.isStreaming())
        phaseIncrement = incrementFromPitch(pitchTable, pitch_.getValue());
    if (phaseMod_.isUpdated() && !phaseMod_.isStreaming())
        applyPhaseModulation(phaseMod_.getValue());
    if (sync_.isUpdated() && !sync_.isStreaming())
        applySync(sync_.getValue(), phaseMod_.getValue());
    if (!std::isfinite(phase_))
        phase_ = kStartPhase;

    output_.setStreaming(true);

    // The host patch feeds 0..3; anything else plays the nearest waveform
    // rather than reading past the routine table.
    const int shape = std::clamp(waveform_.getValue(), 0, kWaveforms - 1);
    const int selection = 8 * shape + 4 * (pitch_.isStreaming() ? 1 : 0) + 2 * (phaseMod_.isStreaming() ? 1 : 0)
                          + (sync_.isStreaming() ? 1 : 0);
    setSubProcess(ProcessSelection[static_cast<std::size_t>(selection)]);
}

template <typename WaveShape, typename OscPitch, typename PhaseModPolicy, typename SyncPolicy>
void OscillatorNaive::subProcess(int sampleFrames)
{
    const float* pitch = pitch_.getBuffer();
    const float* width = pulseWidth_.getBuffer();
    const float* sync = sync_.getBuffer();
    const float* phaseMod = phaseMod_.getBuffer();
    float* out = output_.getBuffer();

    double phase = phase_;
    double increment = phaseIncrement;
    double lastPhaseMod = previousPhaseMod;
    bool high = syncHigh;
    for (int i = 0; i < sampleFrames; ++i) {
        if constexpr (OscPitch::changing)
            increment = incrementFromPitch(pitchTable, pitch[i]);
        if constexpr (PhaseModPolicy::modulated) {
            const double v = finiteOrZero(phaseMod[i]);
            phase += 0.5 * (lastPhaseMod - v);
            lastPhaseMod = v;
        }
        if constexpr (SyncPolicy::modulated) {
            const bool nowHigh = sync[i] > 0.0f;
            if (nowHigh != high) {
                high = nowHigh;
                if (nowHigh)
                    phase = kStartPhase - 0.5 * finiteOrZero(phaseMod[i]);
            }
        }
        out[i] = waveform<WaveShape>(static_cast<float>(phase), width[i]);
        phase += increment;
    }
    phase_ = phase;
    phaseIncrement = increment;
    previousPhaseMod = lastPhaseMod;
    syncHigh = high;
    endBlock();
}

namespace {
using O = OscillatorNaive;

template <typename WaveShape>
constexpr std::array<O::Routine, 8> routinesOf()
{
    return {
        &O::subProcess<WaveShape, O::OscPitchFixed, O::NotModulatedPinPolicy, O::NotModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchFixed, O::NotModulatedPinPolicy, O::ModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchFixed, O::ModulatedPinPolicy, O::NotModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchFixed, O::ModulatedPinPolicy, O::ModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchChanging, O::NotModulatedPinPolicy, O::NotModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchChanging, O::NotModulatedPinPolicy, O::ModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchChanging, O::ModulatedPinPolicy, O::NotModulatedPinPolicy>,
        &O::subProcess<WaveShape, O::OscPitchChanging, O::ModulatedPinPolicy, O::ModulatedPinPolicy>,
    };
}

constexpr std::array<O::Routine, 32> buildSelection()
{
    std::array<O::Routine, 32> table{};
    const std::array<O::Routine, 8> groups[4] = {routinesOf<O::WaveShapeSine>(), routinesOf<O::WaveShapeSaw>(),
                                                 routinesOf<O::WaveShapePulse>(), routinesOf<O::WaveShapeTriangle>()};
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t r = 0; r < 8; ++r)
            table[8 * w + r] = groups[w][r];
    return table;
}
}  // namespace

const std::array<OscillatorNaive::Routine, 32> OscillatorNaive::ProcessSelection = buildSelection();

}  // namespace ov25
