#include "modules/voice/DaxelMotion.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Xorshift.h"
#include "modules/voice/DaxelMotionPins.h"
#include "modules/shared/HostValues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/shared/HostSampleRate.h"
#include "modules/shared/FloatingPointMode.h"

namespace ov25 {
namespace {
// Block parameters of the module, by k.
constexpr int kParamEnable = 12;
constexpr int kParamBlendX = 21;
constexpr int kParamBlendY = 22;
constexpr int kParamBlendSmoothing = 23;
constexpr int kParamBlendDepth = 24;
constexpr int kParamLfoShape = 25;
constexpr int kParamLfoPeriod = 26;
constexpr int kParamLfoFade = 27;
constexpr int kParamLfoDepth = 28;
constexpr int kParamLfoPhase = 29;
constexpr int kParamRandomInterval = 30;
constexpr int kParamRandomSlew = 31;
constexpr int kParamRandomDepth = 32;
constexpr int kParamFreeRun = 34;
constexpr int kParamTempoSync = 35;
constexpr int kParamAmount = 36;
constexpr int kParamWheelDepth = 37;
constexpr int kParamAftertouch = 38;
constexpr int kParamOutputTrim = 39;
constexpr int kParamRoute1 = 40;         // source, destination, amount; three per route
constexpr int kParamWheelVibrato = 123;  // the six wheel amounts follow in order
constexpr int kParamPerformanceRate = 129;
constexpr int kParamWheelResponse = 130;
constexpr int kParamPerformanceShape = 131;
constexpr int kParamWheelSwitches = 132;  // one switch per wheel amount, same order

constexpr int kSources = 4;
constexpr int kDestinations = 8;

// The time constant of the enable ramp, the amount and the performance core.
constexpr double kRampSeconds = 0.012;

// Motion periods and intervals, whatever their unit.
constexpr double kShortestCycleSeconds = 2.0;
constexpr double kLongestCycleSeconds = 120.0;

// The tempo is bounded through the beat length: below 20 BPM (or not a number)
// one beat lasts 3 s, above 400 BPM it lasts 0.15 s.
double beatSeconds(float tempoBpm) noexcept
{
    if (!std::isfinite(tempoBpm) || tempoBpm < 20.0f)
        return 3.0;
    return 60.0 / std::min(static_cast<double>(tempoBpm), 400.0);
}

// A selector that arrives as a float, truncated; limited in floating point
// before the conversion, NaN as 0.
int truncatedSelector(double value, int lo, int hi) noexcept
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(lo), static_cast<double>(hi)));
}

// The generator's value of a xorshift state, in [-1, 1), on the float grid.
double randomValue(std::uint32_t x) noexcept
{
    return static_cast<float>(2.0 * static_cast<double>(x >> 8) / 16777216.0 - 1.0);
}
}  // namespace

DaxelMotion::DaxelMotion() : midiConverter([this](const unsigned char* bytes, int size, int) { fromMidi(bytes, size); })
{
    for (int i = 0; i < 4; ++i)
        initializePin(DaxelMotionPins::blendOut + i, blendOut[static_cast<std::size_t>(i)]);
    for (int i = 0; i < kDestinationOutputs; ++i)
        initializePin(DaxelMotionPins::destinationOut + i, destinationOut[static_cast<std::size_t>(i)]);
    initializePin(DaxelMotionPins::enableOut, enableOut);
    initializePin(DaxelMotionPins::trimOut, trimOut);
    initializePin(DaxelMotionPins::vibratoOut, vibratoOut);
    initializePin(DaxelMotionPins::saturationOut, saturationOut);
    initializePin(DaxelMotionPins::midiIn, midiIn);
    initializePin(DaxelMotionPins::wheelIn, wheelIn);
    initializePin(DaxelMotionPins::aftertouchIn, aftertouchIn);
    initializePin(DaxelMotionPins::tempoIn, tempoIn);
    initializePin(DaxelMotionPins::engineOnIn, engineOnIn);
    registerDaxelParameterPins(*this, parameters, DaxelOwner::Motion, &motionPin);
}

void DaxelMotion::onSetPins()
{
    for (auto& out : blendOut)
        out.setStreaming(true);
    for (auto& out : destinationOut)
        out.setStreaming(true);
    enableOut.setStreaming(true);
    trimOut.setStreaming(true);
    vibratoOut.setStreaming(true);
    saturationOut.setStreaming(true);
    setSubProcess(&DaxelMotion::run);
    setSleep(false);
}

void DaxelMotion::onMidiMessage(int /*pin*/, const unsigned char* midiMessage, int size)
{
    midiConverter.processMidi(midiMessage, size, getBlockPosition());
}

// Only three-byte messages count, on any channel.
void DaxelMotion::fromMidi(const unsigned char* bytes, int size) noexcept
{
    if (size != 3)
        return;
    const unsigned char status = bytes[0] & 0xF0u;
    if (status == 0x90u && bytes[2] > 0) {
        const float freeRun = parameters[kParamFreeRun].getValue();
        if (std::isfinite(freeRun) && freeRun < 0.5f)
            resetGenerators();
    } else if (status == 0xB0u) {
        if (bytes[1] == 1)
            performance.wheelTarget = std::min(static_cast<double>(bytes[2]) / 127.0, 1.0);
        else if (bytes[1] == 121)
            performance.wheelTarget = 0.0;
    }
}

void DaxelMotion::resetGenerators() noexcept
{
    lfoPhase = 0.0;
    randomPhase = 0.0;
    elapsed = 0.0;
    randomPrevious = kResetRandomPrevious;
    randomNext = kResetRandomNext;
    randomState = kResetRandomState;
}

void DaxelMotion::updateRateCoefficients(double sampleRateHz) noexcept
{
    cachedRate = sampleRateHz;
    // The rate is already limited to 8 kHz and up, with 48 kHz for a rate that
    // is not finite, which is what the performance core needs as well.
    performance.sampleRate = sampleRateHz;
    performance.smoothing = orvane::onePoleTimeConstant(kRampSeconds, sampleRateHz);
    rampCoefficient = orvane::onePoleTimeConstant(kRampSeconds, sampleRateHz);
}

void DaxelMotion::run(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;

    const double fs = static_cast<double>(saneSampleRate(getSampleRate()));
    if (fs != cachedRate)
        updateRateCoefficients(fs);

    // Parameters, once per block; a non-finite value is the block default.
    auto raw = [this](int k) { return parameters[static_cast<std::size_t>(k)].getValue(); };
    auto param = [&raw](int k) { return static_cast<double>(blockValueOrDefault(raw(k), k)); };

    const bool engineOn = engineOnIn.getValue() > 0.5f;
    const double enableTarget = engineOn && param(kParamEnable) > 0.5 ? 1.0 : 0.0;

    // Routes. A non-finite amount takes its block default, as every other
    // parameter does; passed on, it would make its destination (a cutoff, a
    // pan) not a number downstream.
    std::array<int, kRoutes> routeSource{};
    std::array<int, kRoutes> routeDestination{};
    std::array<double, kRoutes> routeAmount{};
    for (int n = 0; n < kRoutes; ++n) {
        const auto nu = static_cast<std::size_t>(n);
        const int k = kParamRoute1 + 3 * n;
        routeSource[nu] = truncatedSelector(static_cast<double>(raw(k)), 0, kSources - 1);
        routeDestination[nu] = truncatedSelector(static_cast<double>(raw(k + 1)), 0, kDestinations - 1);
        routeAmount[nu] = param(k + 2) / 100.0;
    }

    // Time base: a beat when synced to the tempo, otherwise a second.
    const double unit = param(kParamTempoSync) > 0.5 ? beatSeconds(tempoIn.getValue()) : 1.0;
    const double lfoPeriod = std::clamp(param(kParamLfoPeriod) * unit, kShortestCycleSeconds, kLongestCycleSeconds);
    const double randomInterval =
        std::clamp(param(kParamRandomInterval) * unit, kShortestCycleSeconds, kLongestCycleSeconds);
    const double lfoStep = 1.0 / (lfoPeriod * fs);
    const double randomStep = 1.0 / (randomInterval * fs);
    const double timeStep = 1.0 / fs;

    const double fade = param(kParamLfoFade);
    const double phaseOffset = param(kParamLfoPhase) / 360.0;
    const bool triangle = std::trunc(param(kParamLfoShape)) != 0.0;
    const double slew = std::clamp(param(kParamRandomSlew) / 100.0, 0.0, 1.0);
    const double lfoDepth = param(kParamLfoDepth) / 100.0;
    const double randomDepth = param(kParamRandomDepth) / 100.0;
    const double wheelDepth = param(kParamWheelDepth) / 100.0;
    const double aftertouchDepth = param(kParamAftertouch) / 100.0;
    const double amountTarget = param(kParamAmount);
    const double blendX = param(kParamBlendX) / 100.0;
    const double blendY = param(kParamBlendY) / 100.0;
    const double blendDepth = param(kParamBlendDepth) / 100.0;
    const double trimDb = param(kParamOutputTrim);
    // Limited at its lower end: a time constant at or below zero makes the
    // one-pole diverge and leaves the blend position not a number for good.
    const double blendSeconds = 0.01 + 0.012 * std::max(param(kParamBlendSmoothing), 0.0);
    const double cb = orvane::onePoleTimeConstant(blendSeconds, fs);

    // Performance settings: with the engine off the wheel does nothing.
    vesk::performance::Settings settings;
    std::array<double, 6> wheelAmounts{};
    for (int i = 0; i < 6; ++i) {
        const float on = raw(kParamWheelSwitches + i);
        const bool passed = engineOn && (on > 0.5f || !std::isfinite(on));
        wheelAmounts[static_cast<std::size_t>(i)] = passed ? param(kParamWheelVibrato + i) : 0.0;
    }
    settings.vibrato = wheelAmounts[0];
    settings.brightness = wheelAmounts[1];
    settings.wah = wheelAmounts[2];
    settings.saturation = wheelAmounts[3];
    settings.motion = wheelAmounts[4];
    settings.fmColour = wheelAmounts[5];
    settings.amp = 0.0;
    settings.lfoRate = param(kParamPerformanceRate);
    settings.response = truncatedOrZero(raw(kParamWheelResponse));
    settings.triangle = truncatedOrZero(raw(kParamPerformanceShape));
    performance.settings(settings);

    const float* wheel = wheelIn.getBuffer();
    const float* aftertouch = aftertouchIn.getBuffer();
    std::array<float*, 4> blend{};
    for (int i = 0; i < 4; ++i)
        blend[static_cast<std::size_t>(i)] = blendOut[static_cast<std::size_t>(i)].getBuffer();
    std::array<float*, kDestinationOutputs> destination{};
    for (int i = 0; i < kDestinationOutputs; ++i)
        destination[static_cast<std::size_t>(i)] = destinationOut[static_cast<std::size_t>(i)].getBuffer();
    float* enableSignal = enableOut.getBuffer();
    float* trim = trimOut.getBuffer();
    float* vibrato = vibratoOut.getBuffer();
    float* saturation = saturationOut.getBuffer();

    for (int n = 0; n < sampleFrames; ++n) {
        // 1-2. Performance core and enable ramp.
        const vesk::performance::TickResult o = performance.tick();
        enableRamp += rampCoefficient * (enableTarget - enableRamp);

        // 3-4. Generator clocks; a random segment ends on a fresh target.
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        elapsed += timeStep;
        randomPhase += randomStep;
        if (randomPhase >= 1.0) {
            randomPhase -= 1.0;
            randomPrevious = randomNext;
            const std::uint32_t x = orvane::xorshift32(randomState);
            randomState = x;
            randomNext = randomValue(x);
        }

        // 5. Slow LFO with its fade-in.
        const double p = lfoPhase + phaseOffset;
        const double shape =
            triangle ? 1.0 - 4.0 * std::fabs(p - std::floor(p) - 0.5) : std::sin(2.0 * std::numbers::pi * p);
        const double fadeIn = fade <= 0.0 ? 1.0 : std::min(elapsed / fade, 1.0);
        const double lfo = shape * fadeIn;

        // 6. Random walk: a blend of linear and smoothstep between the segment's ends.
        const double r = randomPhase;
        const double h = r + slew * (r * r * (3.0 - 2.0 * r) - r);
        const double rnd = randomPrevious + (randomNext - randomPrevious) * h;

        // 7. Motion amount.
        const double wheelNow = finiteOrZero(wheel[n]);
        const double aftertouchNow = finiteOrZero(aftertouch[n]);
        smoothedAmount += rampCoefficient * (amountTarget - smoothedAmount);
        const double m = std::clamp(
            smoothedAmount / 100.0 + wheelDepth * wheelNow + aftertouchDepth * aftertouchNow + o.motion, 0.0, 1.0);

        // 8-9. Sources through the routes.
        const std::array<double, kSources> s = {
            static_cast<double>(static_cast<float>(lfo)) * lfoDepth,
            static_cast<double>(static_cast<float>(rnd)) * randomDepth,
            wheelNow,
            aftertouchNow,
        };
        std::array<double, kDestinations> d{};
        for (int k = 0; k < kRoutes; ++k) {
            const auto ku = static_cast<std::size_t>(k);
            d[static_cast<std::size_t>(routeDestination[ku])] +=
                s[static_cast<std::size_t>(routeSource[ku])] * routeAmount[ku] * m;
        }

        // 10. Blend weights, normalised to constant power: the four weights'
        // squares always sum to 4, as at the centre.
        const double targetX = std::clamp(d[0] + blendX, 0.0, 1.0);
        const double targetY = std::clamp(d[1] + blendY, 0.0, 1.0);
        blendPosition[0] += cb * (targetX - blendPosition[0]);
        blendPosition[1] += cb * (targetY - blendPosition[1]);
        const double x = blendPosition[0];
        const double y = blendPosition[1];
        const double b = blendDepth * enableRamp;
        // Recomputed only while the position or the depth moves.
        if (x != blendWeightsFor[0] || y != blendWeightsFor[1] || b != blendWeightsFor[2]) {
            const std::array<double, 4> w = {(1.0 - x) * (1.0 - y), x * (1.0 - y), (1.0 - x) * y, x * y};
            const double norm = std::sqrt(4.0 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]));
            for (std::size_t i = 0; i < 4; ++i)
                blendWeights[i] = static_cast<float>((1.0 - b) + 4.0 * b * w[i] / norm);
            blendWeightsFor = {x, y, b};
        }
        for (std::size_t i = 0; i < 4; ++i)
            blend[i][n] = blendWeights[i];

        // 11-12. Destinations 2..7, with the wheel's brightness and FM colour.
        for (std::size_t i = 0; i < kDestinationOutputs; ++i)
            destination[i][n] = static_cast<float>(std::clamp(d[i + 2], -1.0, 1.0) * enableRamp);
        destination[0][n] += static_cast<float>(o.brightness / 0.3);
        destination[3][n] += static_cast<float>(o.fm);

        // 13. Enable, trim, vibrato, saturation.
        enableSignal[n] = static_cast<float>(enableRamp);
        // The power only while the ramp moves; a settled ramp reuses the gain.
        if (trimDb == 0.0 || enableRamp == 0.0)
            trimGain = 1.0f;
        else if (enableRamp != trimRamp || trimDb != trimGainDb)
            trimGain = static_cast<float>(std::pow(10.0, trimDb * enableRamp / 20.0));
        trimRamp = enableRamp;
        trimGainDb = trimDb;
        trim[n] = trimGain;
        vibrato[n] = static_cast<float>(o.pitch);
        saturation[n] = static_cast<float>(o.saturation);
    }
}

}  // namespace ov25
