// Echo (type 15): a stereo delay that reads its echoes out of the slot's input
// history, colours them (tone low-pass, band-pass, anti-aliased drive with tape bias),
// filters and diffuses the repeats and feeds them back, cross-fed, into the history.
// Modes: 0 "Tape", 1 "BBD", 2 "Reverse", 3 "Multi-Tap", 4 "Modulated", 5 "Ducked",
// 6 "Band", 7 "Filter Pong", 8 "Clean Echo", 9 "Diffuse Taps".
//
// Also the repeat diffuser (three all-passes in the echo's feedback path); the short
// diffuser of the diffuse taps, shared with TapField and Resonance, is the slot's
// (ExpandedFx::diffuseEcho).

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "modules/fx/expanded/ExpandedFxEcho.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// 2 pi rounded to single precision, as the repeat tone coefficient has always used it.
constexpr double kTwoPiSingle = 6.2831854820251465;
constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;

// Repeat diffuser line lengths (seconds); the right channel's lines are 11.3 % longer
// so that the two sides decorrelate.
constexpr double kRepeatDiffuserSeconds[3] = {0.004847, 0.009301, 0.014803};
constexpr double kChannelScale[2] = {1.0, 1.113};

// Golden angle in radians: tap offsets that never repeat a pattern.
constexpr double kGoldenAngle = 2.3999631;

}  // namespace

void ExpandedFxEcho::prepare(double sampleRate)
{
    const double fs = sampleRate;
    wowCoefficient = static_cast<float>(onePoleTimeConstant(0.12, fs));
    flutterCoefficient = static_cast<float>(onePoleTimeConstant(0.012, fs));
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t s = 0; s < 3; ++s) {
            const auto repeatLength =
                static_cast<std::size_t>(std::floor(fs * (kChannelScale[c] * kRepeatDiffuserSeconds[s]))) + 32;
            repeatDiffusers[c][s].buffer.assign(repeatLength, 0.0f);
        }
    }
}

void ExpandedFxEcho::reset() noexcept
{
    regenLevel = 0.0f;
    regenCoefficients = {};
    characterCoefficient = 0.0f;
    saturationState = {};
    wowValue = wowTarget = 0.0f;
    wowCountdown = 0;
    flutterValue = flutterTarget = 0.0f;
    flutterCountdown = 0;
    colour = {};
    biasTermsSet = false;
    for (auto& channel : repeatDiffusers)
        for (auto& line : channel)
            line.writeIndex = line.filledCount = 0;
}

float ExpandedFxEcho::diffuseRepeats(int channel, float x, float amount) noexcept
{
    auto& lines = repeatDiffusers[static_cast<std::size_t>(channel)];
    if (lines[0].buffer.empty())
        return x;
    if (!(amount > 0.0f)) {
        for (auto& line : lines)
            line.writeIndex = line.filledCount = 0;
        return x;
    }
    const float k = std::max(0.65f * amount - 1.0f, -0.999999f);
    const float q = std::sqrt(1.0f - k * k);
    float in = x;
    for (auto& line : lines) {
        // Each line delays by L - 3 samples.
        const auto length = static_cast<std::int32_t>(line.buffer.size());
        float d = 0.0f;
        if (line.filledCount >= length - 3) {
            std::int32_t index = line.writeIndex - (length - 3);
            if (index < 0)
                index += length;
            d = line.buffer[static_cast<std::size_t>(index)];
        }
        line.buffer[static_cast<std::size_t>(line.writeIndex)] = limitSample(q * in + k * d);
        line.writeIndex = (line.writeIndex + 1) % length;
        line.filledCount = std::min(line.filledCount + 1, length);
        in = q * d - k * in;
    }
    return in;
}

void ExpandedFx::echo(float& left, float& right) noexcept
{
    ExpandedFxEcho& e = echoState;
    fx_signal::ColourStage& colour = e.colour;
    const double fs = sampleRate;
    const int mode = parameters.mode;

    const float time = controls[0];       // ms
    const float feedback = controls[1];   // %
    const float tone = controls[2];       // Hz
    const float character = controls[3];  // %
    const float spread = controls[4];     // %
    const float duck = controls[5];       // %
    const float taps = controls[6];
    const float motionDepth = detail[0];      // ms
    const float motionRate = detail[1];       // Hz
    const float repeatTone = detail[2];       // Hz
    const float repeatLowCut = detail[3];     // Hz
    const float drive = detail[4];            // dB
    const float flutter = detail[5];          // %
    const float crossFeed = detail[6];        // %
    const float repeatDiffusion = detail[7];  // %
    const float regen = detail[8];            // %
    const float rise = detail[9];             // ms

    const float ch = character / 100.0f;
    const float fb = feedback / 100.0f;

    if (sampleCounter % 32 == 0) {
        // Regeneration rises by 20 dB over RISE and falls by 20 dB over 120 ms.
        e.regenCoefficients[0] =
            static_cast<float>(1.0 - std::exp(-std::numbers::ln10 / (static_cast<double>(rise) * fs / 1000.0)));
        e.regenCoefficients[1] = static_cast<float>(1.0 - std::exp(-std::numbers::ln10 / (0.12 * fs)));
        colour.toneCoefficient = static_cast<float>(
            1.0 - std::exp(-kTwoPiSingle * std::min(0.45 * fs, static_cast<double>(repeatTone)) / fs));
        colour.lowCutCoefficient = static_cast<float>(onePoleLowpass(static_cast<double>(repeatLowCut), fs));
        colour.driveGain = static_cast<float>(std::pow(10.0, static_cast<double>(drive) / 20.0));
        // The saturation follower: darker for the bucket-brigade mode.
        e.characterCoefficient = static_cast<float>(onePoleLowpass(mode == 1 ? 2200.0 : 4200.0, fs));
    }

    const float r = regen / 100.0f;
    e.regenLevel += (r - e.regenLevel) * (r > e.regenLevel ? e.regenCoefficients[0] : e.regenCoefficients[1]);
    if (e.regenLevel < 1e-7f && r < 1e-7f)
        e.regenLevel = 0.0f;
    e.regenLevel = limitState(e.regenLevel);

    if (mode == 0 || mode == 1 || mode == 4) {
        // Wow (127 ms) and flutter (17 ms): smoothed random pitch wander.
        if (e.wowCountdown-- < 1) {
            e.wowTarget = randomBipolar();
            e.wowCountdown = static_cast<std::int32_t>(0.127 * fs);
        }
        e.wowValue = limitState(e.wowValue + (e.wowTarget - e.wowValue) * e.wowCoefficient);
        if (e.flutterCountdown-- < 1) {
            e.flutterTarget = randomBipolar();
            e.flutterCountdown = static_cast<std::int32_t>(0.017 * fs);
        }
        e.flutterValue = limitState(e.flutterValue + (e.flutterTarget - e.flutterValue) * e.flutterCoefficient);
    }

    const auto period = static_cast<float>(static_cast<double>(time) * fs / 1000.0);  // samples
    const float driveFactor = mode <= 1 ? 1.0f + 2.0f * ch : 1.0f;
    const float modulationDepth = mode == 4 ? 12.0f : 2.0f;
    const float toneScale = mode == 1 ? 0.55f : 1.0f;
    const float returnShare = mode == 0 ? 0.16f * ch : (mode == 1 ? 0.1f * ch : 0.0f);
    const double bias = mode == 0 ? static_cast<double>(0.12f * ch) : 0.0;
    const double tapExponent = 0.6 + 1.2 * static_cast<double>(ch);
    const double readLimit = static_cast<double>(historyLength() - 3);

    // The tape's wander is the same on both sides.
    float tapeWander = 0.0f;
    if (mode == 0) {
        tapeWander = 0.56f * std::sin(kTwoPiF * static_cast<float>(lfoPhase)) + 0.18f * e.wowValue
                     + flutter * 0.0016f
                           * (0.72f * std::sin(kTwoPiF * static_cast<float>(secondLfoPhase)) + 0.28f * e.flutterValue);
    }
    // The drive's bias terms, worked out again only when the bias moves.
    if (!e.biasTermsSet || std::bit_cast<std::uint64_t>(bias) != std::bit_cast<std::uint64_t>(e.bias)) {
        const double coshBias = std::cosh(bias);
        e.bias = bias;
        e.biasCoshSquared = coshBias * coshBias;
        e.biasTanh = std::tanh(bias);
        e.biasTermsSet = true;
    }

    float wet[2] = {0.0f, 0.0f};
    float repeats[2] = {0.0f, 0.0f};
    for (int c = 0; c < 2; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const double sign = c == 0 ? -1.0 : 1.0;
        const double channelPeriod = static_cast<double>(period) * (1.0 + sign * 0.005 * static_cast<double>(spread));

        float w = 0.0f;
        if (mode == 2) {
            // Reverse: two grains play the history backwards at double speed and
            // cross-fade with complementary sin^2 windows.
            const std::int32_t grain = std::max(static_cast<std::int32_t>(std::trunc(channelPeriod)), std::int32_t{16});
            const auto y = static_cast<std::int32_t>(sampleCounter % static_cast<std::uint64_t>(grain));
            const std::int32_t yOther = (y + grain / 2) % grain;
            const double s1 = std::sin(std::numbers::pi * y / grain);
            const double s2 = std::sin(std::numbers::pi * yOther / grain);
            const auto limit = static_cast<std::int32_t>(readLimit);
            w = static_cast<float>(s1 * s1) * readInteger(c, std::min(2 * y + 1, limit))
                + static_cast<float>(s2 * s2) * readInteger(c, std::min(2 * yOther + 1, limit));
        } else if (mode == 3 || mode == 9) {
            const int count = static_cast<int>(std::clamp(std::round(taps), 2.0f, 8.0f));
            float sum = 0.0f;
            for (int k = 1; k <= count; ++k) {
                const double share = static_cast<double>(k) / count;
                double position = share * channelPeriod;
                if (mode == 9)
                    position = std::pow(share, tapExponent) * channelPeriod
                               * (1.0 + sign * 0.007 * std::sin(kGoldenAngle * k));
                if (std::isfinite(position))
                    sum += read(c, position);
            }
            w = 0.9f / static_cast<float>(count) * sum;
            if (mode == 9)
                w = diffuseEcho(c, w, ch);
        } else {
            float wander = 0.0f;
            if (mode == 0) {
                wander = tapeWander;
            } else if (mode == 1 || mode == 4) {
                wander = modulationDepth
                             * std::sin(kTwoPiF * static_cast<float>(lfoPhase)
                                        + static_cast<float>(c) * std::numbers::pi_v<float> / 2.0f)
                         + 0.18f * e.wowValue;
            }
            const float motion =
                motionDepth * std::sin(kTwoPiF * static_cast<float>(motionPhase) + 0.73f * static_cast<float>(c));
            const double d = std::max(channelPeriod + static_cast<double>(motion + ch * wander) * fs / 1000.0, 1.0);
            w = std::isfinite(d) ? readPosition(c, delayPosition(std::min(d, readLimit))) : 0.0f;
        }

        if (!(mode == 8 && tone >= 19999.0f)) {
            w = lowpass(w, toneScale * tone, channelFilters[ci][0]);
            if (mode == 6 || mode == 7)
                w = w - lowpass(w, std::min(0.4f * tone, 1200.0f), channelFilters[ci][1]);
        }

        // Drive: the saturation follower returns a share of the signal (tape
        // self-bias); the anti-aliased tanh is biased and re-centred so that silence
        // stays silent.
        const float s = e.saturationState[ci];
        float x = w + returnShare * s;
        const double previous = colour.driveHistory[ci];
        colour.driveHistory[ci] = x;
        const double gain = static_cast<double>(driveFactor) * static_cast<double>(colour.driveGain);
        if (gain > 1.00001) {
            const double y =
                fx_signal::meanTanh(gain * static_cast<double>(x), gain * previous, bias, colour.driveMemo[ci]);
            x = static_cast<float>(e.biasCoshSquared * (y - e.biasTanh) / gain);
        }
        e.saturationState[ci] = limitState(s + e.characterCoefficient * (x - s));
        wet[c] = (1.0f - returnShare) * x;

        // Repeats: two-pole tone, low cut, diffusion.
        auto& stages = colour.toneLowpass[ci];
        const float tc = colour.toneCoefficient;
        stages[0] = limitState(stages[0] + tc * (wet[c] - stages[0]));
        stages[1] = limitState(stages[1] + tc * (stages[0] - stages[1]));
        const float z = repeatTone < 19999.0f ? stages[1] : wet[c];
        float& lowState = colour.lowCutState[ci];
        lowState = limitState(lowState + colour.lowCutCoefficient * (z - lowState));
        repeats[c] = e.diffuseRepeats(c, z - lowState, repeatDiffusion / 100.0f);
    }

    // Feedback into the frame the input stage has just written; Filter Pong sends each
    // side's repeats to the other side.
    const float cross = crossFeed / 100.0f;
    const int own = mode == 7 ? 1 : 0;
    const float feeds[2] = {
        repeats[own] * (1.0f - cross) + cross * repeats[1 - own],
        repeats[1 - own] * (1.0f - cross) + cross * repeats[own],
    };
    const float level = e.regenLevel;
    const auto wi = static_cast<std::size_t>(writeIndex);
    for (std::size_t c = 0; c < 2; ++c) {
        float v = history[c][wi];
        if (level > 0.0f) {
            // Regeneration lifts the loop gain towards 1.18 and a soft limiter holds it.
            v = v + feeds[c] * (fb + (1.18f - fb) * level);
            v = v / (1.0f + 0.8f * level * std::fabs(v));
        } else {
            v = v + feeds[c] * fb;
        }
        history[c][wi] = limitSample(v);
    }

    const float duckGain = mode == 5 ? 1.0f / (1.0f + 0.2f * inputEnvelope * duck) : 1.0f;
    left = duckGain * wet[0];
    right = duckGain * wet[1];

    lfoPhase = fx_signal::wrapPhase(lfoPhase + (mode == 4 ? 0.6 : 0.35) / fs);
    secondLfoPhase = fx_signal::wrapPhase(secondLfoPhase + 6.3 / fs);
    motionPhase = fx_signal::wrapPhase(motionPhase + static_cast<double>(motionRate) / fs);
}

}  // namespace orvane
