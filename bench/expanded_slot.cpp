// Cost of the expanded effect slot in the settings the Modern FX chain runs (Tri
// Chorus ensemble, Tape echo with cubic reads), in the heavier echo modes, in the
// phaser and flanger, in the grain cloud (4 grains, and 8 with cubic reads) and the
// spectral freeze and formant shifter, and in the equalizer and dynamics paths
// (ParamEQ, the contour equalizer, the up/down and peak front ends), in the pitch
// shifter's modes (four voices, the tracked harmony, the crystal echo) and the stereo
// doubler, in Motion (tremolo, rotary, frequency shifter), Resonance and TapField (at
// its defaults and with 64 taps read cubically), in the level controls (Dynamics, its
// three-band and transfer paths, CompV2, LimitV2 with and without inter-sample
// detection), in the engine path's three-band dynamics, eight-voice ensemble, vector
// echo, frequency shifter, phase filters, equalizer and contour peak, the Spectrum
// effect set's characteristic drive (plain and oversampled) and bucket chorus, the
// Spectrum chorus and shaper (plain, and folding oversampled into a resonant filter),
// the tone set's comb bank and vocal bands, the vector effect set's saturation (a table
// curve 4x oversampled, and the overdrive) and resonant filter, in LoFi and the
// pitched echo (shifted a fifth up with its octave fed back, with cubic and kernel
// reads and without), in Fuzz (its standard curve plain and oversampled, the
// triangle folder, a characteristic circuit oversampled), on a block of 48 kHz
// stereo noise.
#include "modules/fx/expanded/ExpandedFx.h"

#include "dsp/primitives/CoreFxSpec.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 4800;  // 100 ms

using bench_signals::NoiseBlock;

const NoiseBlock& noiseBlock()
{
    static const NoiseBlock block = bench_signals::makeNoiseBlock(kBlock, 777u);
    return block;
}

void runSlot(benchmark::State& state, orvane::FxType type, const orvane::ExpandedFxParameters& p)
{
    auto slot = std::make_unique<orvane::ExpandedFx>();
    slot->setParameters(type, p);
    slot->prepare(kRate);
    const NoiseBlock& input = noiseBlock();
    std::vector<float> left = input.left;
    std::vector<float> right = input.right;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kBlock; ++n)
            slot->processSample(left[n], right[n]);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        left = input.left;
        right = input.right;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    // How many 48 kHz streams one core could run: frames per second / 48000.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock) / kRate, benchmark::Counter::kIsRate);
}

void runSlot(benchmark::State& state, orvane::FxType type, int mode, bool cubic)
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(type));
    p.mode = mode;
    p.cubicReads = cubic;
    runSlot(state, type, p);
}

// Four bands lifted or cut, so that none is transparent.
orvane::ExpandedFxParameters equalizer(bool contour)
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::ParamEQ));
    p.controls[1] = 6.0f;
    p.controls[4] = -4.0f;
    p.controls[7] = 3.0f;
    p.controls[10] = -6.0f;
    p.contourVariant = contour;
    p.contourGain = 4.0f;
    return p;
}

orvane::ExpandedFxParameters upDown()
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Dynamics));
    p.upDownVariant = true;
    for (std::size_t band = 0; band < 3; ++band)
        p.upDownParameters[5 * band + 2] = 2.0f;  // UP RATIO
    return p;
}

orvane::ExpandedFxParameters peak()
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::CompV2));
    p.peakVariant = true;
    p.peakParameters[4] = 6.0f;  // KNEE
    return p;
}

// A grain cloud as dense as it goes, with cubic reads, which allow 8 grains (DENSITY
// 100 keeps four or five of them sounding).
orvane::ExpandedFxParameters denseGrains()
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Buffer));
    p.cubicReads = true;
    p.controls[2] = 100.0f;  // DENSITY
    return p;
}

// Pitch with every voice it can run.
orvane::ExpandedFxParameters pitch(int mode, bool cubic)
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Pitch));
    p.mode = mode;
    p.cubicReads = cubic;
    p.controls[1] = 4.0f;  // VOICES
    return p;
}

// An engine-path type at its spec defaults but for the given physical values.
orvane::ExpandedFxParameters engine(orvane::FxType type, int mode, const std::vector<std::pair<int, double>>& physical)
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(type));
    p.mode = mode;
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(static_cast<int>(type), mode);
    for (int i = 0; i < spec.count; ++i) {
        const auto n = static_cast<std::size_t>(i);
        double value = spec.controls[n].defaultValue;
        for (const auto& [index, v] : physical)
            if (index == i)
                value = v;
        const auto x = static_cast<float>(orvane::unmapCoreControl(spec.controls[n], value));
        if (i < 16)
            p.controls[n] = x;
        else
            p.detail[n - 16] = x;
    }
    return p;
}

// Upward and downward action in every band.
orvane::ExpandedFxParameters vectorDynamics()
{
    std::vector<std::pair<int, double>> physical;
    for (int band = 0; band < 3; ++band) {
        physical.push_back({5 * band + 2, 50.0});  // UP
        physical.push_back({5 * band + 3, 4.0});   // RATIO
    }
    return engine(orvane::FxType::VectorDynamics, 0, physical);
}

orvane::ExpandedFxParameters vectorEnsemble()
{
    return engine(orvane::FxType::VectorEnsemble, 0, {{0, 8.0}, {3, 70.0}, {5, 50.0}});  // VOICES, MIXES
}

void BM_EnsembleTriChorus(benchmark::State& state) { runSlot(state, orvane::FxType::Ensemble, 1, true); }
void BM_EnsembleMultiVoice(benchmark::State& state) { runSlot(state, orvane::FxType::Ensemble, 0, true); }
void BM_EchoTape(benchmark::State& state) { runSlot(state, orvane::FxType::Echo, 0, true); }
void BM_EchoDiffuseTaps(benchmark::State& state) { runSlot(state, orvane::FxType::Echo, 9, true); }
void BM_Phaser(benchmark::State& state) { runSlot(state, orvane::FxType::Sweep, 1, false); }
void BM_Phaser16Stages(benchmark::State& state) { runSlot(state, orvane::FxType::Sweep, 4, false); }
void BM_FlangerClassic(benchmark::State& state) { runSlot(state, orvane::FxType::Comb, 0, false); }
void BM_FlangerThroughZero(benchmark::State& state) { runSlot(state, orvane::FxType::Comb, 1, true); }
void BM_GranularDelay(benchmark::State& state) { runSlot(state, orvane::FxType::Buffer, 0, false); }
void BM_Granular8Grains(benchmark::State& state) { runSlot(state, orvane::FxType::Buffer, denseGrains()); }
void BM_SpectralFreeze(benchmark::State& state) { runSlot(state, orvane::FxType::Spectral, 0, false); }
void BM_SpectralFormantShift(benchmark::State& state) { runSlot(state, orvane::FxType::Spectral, 1, false); }

// The densest tap cloud, read with the cubic interpolation.
orvane::ExpandedFxParameters denseTapField()
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::TapField));
    p.controls[6] = 64.0f;  // TAPS
    p.cubicReads = true;
    return p;
}

void BM_MotionTremolo(benchmark::State& state) { runSlot(state, orvane::FxType::Motion, 0, false); }
void BM_MotionRotary(benchmark::State& state) { runSlot(state, orvane::FxType::Motion, 4, false); }
void BM_MotionFrequencyShifter(benchmark::State& state) { runSlot(state, orvane::FxType::Motion, 7, false); }
void BM_Resonance(benchmark::State& state) { runSlot(state, orvane::FxType::Resonance, 0, false); }
void BM_TapField(benchmark::State& state) { runSlot(state, orvane::FxType::TapField, 0, false); }
void BM_TapField64Cubic(benchmark::State& state) { runSlot(state, orvane::FxType::TapField, denseTapField()); }

void BM_ParamEq(benchmark::State& state) { runSlot(state, orvane::FxType::ParamEQ, equalizer(false)); }
void BM_ContourEqualizer(benchmark::State& state) { runSlot(state, orvane::FxType::ParamEQ, equalizer(true)); }
void BM_UpDownDynamics(benchmark::State& state) { runSlot(state, orvane::FxType::Dynamics, upDown()); }
void BM_PeakDynamics(benchmark::State& state) { runSlot(state, orvane::FxType::CompV2, peak()); }

// Dynamics with the transfer multiband: every band follows a curve that bends.
orvane::ExpandedFxParameters transfer()
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Dynamics));
    p.transferMultiband = true;
    for (auto& curve : p.transferCurves)
        curve = {6.0f, 4.0f, 2.0f, 0.0f, -2.0f, -4.0f, -8.0f, -12.0f};
    return p;
}

void BM_DynamicsGate(benchmark::State& state) { runSlot(state, orvane::FxType::Dynamics, 0, false); }
void BM_DynamicsMultiband(benchmark::State& state) { runSlot(state, orvane::FxType::Dynamics, 2, false); }
void BM_DynamicsTransfer(benchmark::State& state) { runSlot(state, orvane::FxType::Dynamics, transfer()); }
void BM_CompressorPeak(benchmark::State& state) { runSlot(state, orvane::FxType::CompV2, 0, false); }
void BM_CompressorRmsAutoRelease(benchmark::State& state) { runSlot(state, orvane::FxType::CompV2, 3, false); }
void BM_LimiterSamplePeak(benchmark::State& state) { runSlot(state, orvane::FxType::LimitV2, 0, false); }
void BM_LimiterInterSample(benchmark::State& state) { runSlot(state, orvane::FxType::LimitV2, 1, false); }

void BM_PitchShiftFourVoices(benchmark::State& state) { runSlot(state, orvane::FxType::Pitch, pitch(0, false)); }
void BM_PitchShiftFourVoicesCubic(benchmark::State& state) { runSlot(state, orvane::FxType::Pitch, pitch(0, true)); }
void BM_PitchDiatonicHarmony(benchmark::State& state) { runSlot(state, orvane::FxType::Pitch, pitch(2, false)); }
void BM_PitchCrystalEcho(benchmark::State& state) { runSlot(state, orvane::FxType::Pitch, pitch(6, false)); }
void BM_StereoDoubler(benchmark::State& state) { runSlot(state, orvane::FxType::Stereo, 2, false); }
// Vector echo: stereo lines of 250 and 375 ms with 35 % feedback; bounce on the clock.
void BM_VectorEchoStereo(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorEcho, engine(orvane::FxType::VectorEcho, 0, {{0, 250}, {1, 375}, {2, 35}}));
}
void BM_VectorEchoBounceClock(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorEcho,
            engine(orvane::FxType::VectorEcho, 3, {{0, 0.5}, {1, 1}, {2, 50}, {3, 2000}, {4, 2}}));
}
// Frequency shifter: +100 Hz, opposite sides, 50 % feedback after 250 ms, some blur.
void BM_VectorShift(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorShift, engine(orvane::FxType::VectorShift, 0, {{0, 100}, {4, 50}, {7, 30}}));
}
// Eight all-passes spread around 800 Hz with 60 % feedback; the resonant phase cut;
// both equalizer bands lifted; the contour peak at 80 % resonance with drive.
void BM_VectorPhase(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorPhase, engine(orvane::FxType::VectorPhase, 0, {{2, 60}}));
}
void BM_VectorResonantPhase(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorResonantPhase, engine(orvane::FxType::VectorResonantPhase, 0, {{2, 6}}));
}
void BM_VectorEqualizer(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorEqualizer, engine(orvane::FxType::VectorEqualizer, 0, {{1, 6}, {4, 4}}));
}
void BM_VectorPeak(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorPeak, engine(orvane::FxType::VectorPeak, 0, {{1, 80}, {2, 30}}));
}
void BM_ToneCombBank(benchmark::State& state) { runSlot(state, orvane::FxType::VectorTone, 12, false); }
void BM_ToneVocalBands(benchmark::State& state) { runSlot(state, orvane::FxType::VectorTone, 13, false); }
// The discrete model filter (type 55) at its defaults.
void BM_VectorDiscrete(benchmark::State& state) { runSlot(state, orvane::FxType::VectorDiscrete, 0, false); }

void BM_VectorDynamics(benchmark::State& state) { runSlot(state, orvane::FxType::VectorDynamics, vectorDynamics()); }
void BM_VectorEnsembleEightVoices(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorEnsemble, vectorEnsemble());
}
void BM_SpectrumDrive(benchmark::State& state) { runSlot(state, orvane::FxType::SpectrumSet, 0, false); }
void BM_SpectrumDriveOversampled(benchmark::State& state) { runSlot(state, orvane::FxType::SpectrumSet, 0, true); }
void BM_SpectrumBucketChorus(benchmark::State& state) { runSlot(state, orvane::FxType::SpectrumSet, 8, false); }
// The Spectrum chorus at its defaults: four all-pass interpolated lines with feedback.
void BM_SpectrumChorus(benchmark::State& state) { runSlot(state, orvane::FxType::SpectrumMotion, 0, false); }
// The Spectrum shaper: "Exponential" at its defaults, and "Phase Fold" four times
// oversampled with three band-pass sections after it and the dark low-pass.
void BM_SpectrumShaper(benchmark::State& state) { runSlot(state, orvane::FxType::SpectrumShaper, 0, false); }
void BM_SpectrumShaperFoldFilteredOversampled(benchmark::State& state)
{
    orvane::ExpandedFxParameters p =
        engine(orvane::FxType::SpectrumShaper, 7,
               {{0, 24.0}, {3, 1.0}, {4, 900.0}, {5, 4.0}, {6, 3.0}, {7, 3.0}, {8, 1.0}, {9, 1.0}});
    p.cubicReads = true;
    runSlot(state, orvane::FxType::SpectrumShaper, p);
}
void BM_VectorSaturationCurve(benchmark::State& state)
{
    // Circuit 9 (a table curve) at 60 % drive, filter after the shaper.
    runSlot(state, orvane::FxType::VectorSet,
            engine(orvane::FxType::VectorSet, 0, {{0, 60.0}, {1, 9.0}, {2, 2.0}, {3, 6000.0}}));
}
void BM_VectorSaturationOverdrive(benchmark::State& state)
{
    runSlot(state, orvane::FxType::VectorSet, engine(orvane::FxType::VectorSet, 0, {{0, 60.0}, {1, 4.0}}));
}
void BM_VectorResonantFilter(benchmark::State& state)
{
    // The ladder circuit, 24 dB slope, 12 dB of drive.
    runSlot(state, orvane::FxType::VectorSet,
            engine(orvane::FxType::VectorSet, 3, {{0, 1200.0}, {1, 60.0}, {2, 12.0}, {3, 0.0}, {4, 1.0}, {5, 6.0}}));
}

orvane::ExpandedFxParameters fuzz(int engine, int character, bool cubic)
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(static_cast<int>(orvane::FxType::Fuzz));
    p.fuzzEngine = engine;
    p.fuzzCharacter = character;
    p.fuzzDrive = 24.0f;
    p.cubicReads = cubic;
    return p;
}

void BM_Fuzz(benchmark::State& state) { runSlot(state, orvane::FxType::Fuzz, fuzz(0, 0, false)); }
void BM_FuzzOversampled(benchmark::State& state) { runSlot(state, orvane::FxType::Fuzz, fuzz(0, 0, true)); }
void BM_FuzzTriangleFolder(benchmark::State& state) { runSlot(state, orvane::FxType::Fuzz, fuzz(2, 0, false)); }
void BM_FuzzCircuitOversampled(benchmark::State& state) { runSlot(state, orvane::FxType::Fuzz, fuzz(0, 6, true)); }

void BM_LoFiBitcrusher(benchmark::State& state) { runSlot(state, orvane::FxType::LoFi, 0, false); }
void BM_LoFiVinyl(benchmark::State& state) { runSlot(state, orvane::FxType::LoFi, 3, false); }

// A fifth up with jitter and detune, the octave above fed back.
orvane::ExpandedFxParameters pitchEcho(bool cubic)
{
    orvane::ExpandedFxParameters p =
        engine(orvane::FxType::SpectrumPitchEcho, 1,
               {{1, 7.0}, {2, 50.0}, {3, 5.0}, {7, 20.0}});  // PITCH, FEEDBACK, JITTER, DETUNE
    p.cubicReads = cubic;
    return p;
}

void BM_PitchEchoUpperFeedback(benchmark::State& state)
{
    runSlot(state, orvane::FxType::SpectrumPitchEcho, pitchEcho(false));
}
void BM_PitchEchoUpperFeedbackCubic(benchmark::State& state)
{
    runSlot(state, orvane::FxType::SpectrumPitchEcho, pitchEcho(true));
}

BENCHMARK(BM_EnsembleTriChorus);
BENCHMARK(BM_EnsembleMultiVoice);
BENCHMARK(BM_EchoTape);
BENCHMARK(BM_EchoDiffuseTaps);
BENCHMARK(BM_Phaser);
BENCHMARK(BM_Phaser16Stages);
BENCHMARK(BM_FlangerClassic);
BENCHMARK(BM_FlangerThroughZero);
BENCHMARK(BM_MotionTremolo);
BENCHMARK(BM_MotionRotary);
BENCHMARK(BM_MotionFrequencyShifter);
BENCHMARK(BM_Resonance);
BENCHMARK(BM_TapField);
BENCHMARK(BM_TapField64Cubic);
BENCHMARK(BM_GranularDelay);
BENCHMARK(BM_Granular8Grains);
BENCHMARK(BM_SpectralFreeze);
BENCHMARK(BM_SpectralFormantShift);
BENCHMARK(BM_ParamEq);
BENCHMARK(BM_ContourEqualizer);
BENCHMARK(BM_UpDownDynamics);
BENCHMARK(BM_PeakDynamics);
BENCHMARK(BM_DynamicsGate);
BENCHMARK(BM_DynamicsMultiband);
BENCHMARK(BM_DynamicsTransfer);
BENCHMARK(BM_CompressorPeak);
BENCHMARK(BM_CompressorRmsAutoRelease);
BENCHMARK(BM_LimiterSamplePeak);
BENCHMARK(BM_LimiterInterSample);
BENCHMARK(BM_PitchShiftFourVoices);
BENCHMARK(BM_PitchShiftFourVoicesCubic);
BENCHMARK(BM_PitchDiatonicHarmony);
BENCHMARK(BM_PitchCrystalEcho);
BENCHMARK(BM_StereoDoubler);
BENCHMARK(BM_VectorDynamics);
BENCHMARK(BM_VectorEnsembleEightVoices);
BENCHMARK(BM_VectorEchoStereo);
BENCHMARK(BM_VectorEchoBounceClock);
BENCHMARK(BM_VectorShift);
BENCHMARK(BM_SpectrumDrive);
BENCHMARK(BM_SpectrumDriveOversampled);
BENCHMARK(BM_SpectrumBucketChorus);
BENCHMARK(BM_SpectrumChorus);
BENCHMARK(BM_SpectrumShaper);
BENCHMARK(BM_SpectrumShaperFoldFilteredOversampled);
BENCHMARK(BM_VectorPhase);
BENCHMARK(BM_VectorResonantPhase);
BENCHMARK(BM_VectorEqualizer);
BENCHMARK(BM_VectorPeak);
BENCHMARK(BM_ToneCombBank);
BENCHMARK(BM_ToneVocalBands);
BENCHMARK(BM_VectorDiscrete);
BENCHMARK(BM_VectorSaturationCurve);
BENCHMARK(BM_VectorSaturationOverdrive);
BENCHMARK(BM_VectorResonantFilter);
BENCHMARK(BM_Fuzz);
BENCHMARK(BM_FuzzOversampled);
BENCHMARK(BM_FuzzTriangleFolder);
BENCHMARK(BM_FuzzCircuitOversampled);
BENCHMARK(BM_LoFiBitcrusher);
BENCHMARK(BM_LoFiVinyl);
BENCHMARK(BM_PitchEchoUpperFeedback);
BENCHMARK(BM_PitchEchoUpperFeedbackCubic);

}  // namespace

BENCHMARK_MAIN();
