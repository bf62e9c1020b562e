/*
 * Runs a stereo reverb one frame at a time. Both inputs go into a pre-delay line and are read back
 * at the smoothed delay, then blended into a left and a right feed. Each feed is averaged through
 * four damped feedback combs, passed through two series all-passes, width-adjusted in mid/side and
 * mixed with the dry signal. prepare must run first: preDelayLeft stays empty until every
 * allocation has succeeded, and processSample treats an empty line as pass-through. setParameters
 * only moves smoother targets, while reset (also called by prepare) snaps the smoothers onto them.
 */
#include "dsp/effects/ReverbFx.h"

#include "dsp/effects/EffectParameterLimits.h"
#include "dsp/primitives/Flush.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvane {

namespace {

// Lengths at 44.1 kHz; the right channel's are longer by 23 (combs) and 17 (all-passes)
// samples, which decorrelates the two tails.
constexpr std::array<std::int32_t, 8> kCombLengths{1557, 1617, 1491, 1422, 1580, 1640, 1514, 1445};
// Indices 0 and 1 build the left chain and 2 and 3 the right, so 225 pairs with 242 and 556 with
// 573.
constexpr std::array<std::int32_t, 4> kAllPassLengths{225, 556, 242, 573};
constexpr double kReferenceRate = 44100.0;
constexpr double kMaximumRate = 384000.0;
constexpr float kAllPassFeedback = 0.5f;
constexpr float kMinimumSyncFraction = 0.0208333f;

// Truncates and never returns fewer than 8 samples. At 48 kHz the first comb becomes int(1.0884 ×
// 1557) = 1694; at the 1 Hz floor every line shrinks to 8.
std::int32_t scaledLength(std::int32_t length, double scale)
{
    return std::max(static_cast<std::int32_t>(scale * length), 8);
}

}  // namespace

void ReverbFx::Comb::prepare(std::int32_t length)
{
    // max(length, 1) keeps a prepared buffer non-empty, so the empty check in process only catches
    // an unprepared comb.
    buffer.assign(static_cast<std::size_t>(std::max(length, 1)), 0.0f);
    index = 0;
    store = 0.0f;
}

void ReverbFx::Comb::reset() noexcept
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    index = 0;
    store = 0.0f;
}

float ReverbFx::Comb::process(float input, float feedback, float damp) noexcept
{
    if (buffer.empty())
        return 0.0f;
    // The slot about to be overwritten holds the sample written one full buffer length ago, so the
    // delay equals the buffer size.
    const float out = buffer[static_cast<std::size_t>(index)];
    // Flushed, so a dying tail reaches exact zero instead of crawling through subnormals.
    store = flushToZero(out * (1.0f - damp) + damp * store);
    // With damp 0 the store is the raw output and this is a plain feedback comb; a larger damp
    // weights the previous store more, which lowers the loop's cutoff.
    buffer[static_cast<std::size_t>(index)] = input + store * feedback;
    if (++index >= static_cast<std::int32_t>(buffer.size()))
        index = 0;
    return out;
}

void ReverbFx::AllPass::prepare(std::int32_t length)
{
    buffer.assign(static_cast<std::size_t>(std::max(length, 1)), 0.0f);
    index = 0;
}

void ReverbFx::AllPass::reset() noexcept
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}

float ReverbFx::AllPass::process(float input, float feedback) noexcept
{
    if (buffer.empty())
        return input;
    const float b = buffer[static_cast<std::size_t>(index)];
    buffer[static_cast<std::size_t>(index)] = input + b * feedback;
    if (++index >= static_cast<std::int32_t>(buffer.size()))
        index = 0;
    // Returns the delayed sample minus the input and stores the input plus feedback times the
    // delayed sample; an unprepared all-pass passes its input through.
    return b - input;
}

void ReverbFx::prepare(double rate)
{
    // Unprepared (passing audio) until every allocation below has succeeded.
    preDelayLeft.clear();
    // std::clamp alone would let NaN through, so NaN is mapped first; +inf clamps to 384 kHz.
    sampleRate = std::isnan(rate) ? 1.0 : std::clamp(rate, 1.0, kMaximumRate);
    const double scale = sampleRate / kReferenceRate;
    for (std::size_t i = 0; i < combs.size(); ++i)
        combs[i].prepare(scaledLength(kCombLengths[i], scale));
    for (std::size_t i = 0; i < allPasses.size(); ++i)
        allPasses[i].prepare(scaledLength(kAllPassLengths[i], scale));
    // 0.8 s plus 8 samples (35288 at 44.1 kHz), which covers the 750 ms tempo-synced maximum.
    const auto preDelayLength = static_cast<std::size_t>(0.8 * sampleRate) + 8u;
    preDelayRight.assign(preDelayLength, 0.0f);
    // Left is assigned last because its emptiness is what marks the reverb unprepared.
    preDelayLeft.assign(preDelayLength, 0.0f);
    for (LinearSmoother* s : {&roomSizeSmoother, &dampingSmoother, &widthSmoother, &preDelaySmoother, &mixSmoother})
        s->prepare(sampleRate, 0.05f);
    stereoInputSmoother.prepare(sampleRate, 0.03f);
    // Zeroes the new lines and snaps the smoothers, so audio starts at the current settings
    // without a glide.
    reset();
}

void ReverbFx::setParameters(const Parameters& p) noexcept
{
    // A default record supplies the fallbacks that limitParameter uses for non-finite fields.
    const Parameters defaults;
    parameters.enabled = p.enabled;
    parameters.roomSize = limitParameter(p.roomSize, 0.0f, 1.0f, defaults.roomSize);
    parameters.damping = limitParameter(p.damping, 0.0f, 1.0f, defaults.damping);
    parameters.width = limitParameter(p.width, 0.0f, 1.0f, defaults.width);
    parameters.preDelayMs = limitParameter(p.preDelayMs, 0.0f, 180.0f, defaults.preDelayMs);
    parameters.mix = limitParameter(p.mix, 0.0f, 1.0f, defaults.mix);
    parameters.tempoSync = p.tempoSync;
    parameters.syncFraction = limitParameter(p.syncFraction, kMinimumSyncFraction, 0.25f, 0.03125f);
    parameters.tempoBpm = std::isfinite(p.tempoBpm) ? std::clamp(p.tempoBpm, 20.0, 400.0) : 120.0;
    parameters.stereoInput = p.stereoInput > 0 ? 1 : 0;
    roomSizeSmoother.setTarget(parameters.roomSize);
    dampingSmoother.setTarget(parameters.damping);
    widthSmoother.setTarget(parameters.width);
    // The pre-delay target is recomputed on every call, so a tempo or sync change glides like any
    // other control.
    preDelaySmoother.setTarget(effectivePreDelayMs());
    mixSmoother.setTarget(parameters.mix);
    stereoInputSmoother.setTarget(static_cast<float>(parameters.stereoInput));
}

float ReverbFx::effectivePreDelayMs() const noexcept
{
    if (parameters.tempoSync) {
        const double bpm = std::clamp(parameters.tempoBpm, 20.0, 400.0);
        // At 120 BPM a fraction of 0.03125 gives 500 × 0.03125 = 15.625 ms; 20 BPM × 0.25 reaches
        // the 750 ms cap exactly.
        return static_cast<float>(std::clamp(60000.0 / bpm * parameters.syncFraction, 0.0, 750.0));
    }
    return std::clamp(parameters.preDelayMs, 0.0f, 180.0f);
}

float ReverbFx::readPreDelay(const std::vector<float>& buffer, std::int32_t delay) const noexcept
{
    if (buffer.empty())
        return 0.0f;
    const auto size = static_cast<std::int32_t>(buffer.size());
    // processSample reads before advancing preDelayIndex, so delay 0 returns the sample just
    // written. Example: index 3 with delay 10 in a 100-sample line gives -7 + 100 = 93.
    std::int32_t position = preDelayIndex - std::clamp(delay, 0, size - 1);
    if (position < 0)
        position += size;
    return buffer[static_cast<std::size_t>(std::clamp(position, 0, size - 1))];
}

void ReverbFx::snapSmoothers() noexcept
{
    roomSizeSmoother.reset(parameters.roomSize);
    dampingSmoother.reset(parameters.damping);
    widthSmoother.reset(parameters.width);
    preDelaySmoother.reset(effectivePreDelayMs());
    mixSmoother.reset(parameters.mix);
    stereoInputSmoother.reset(static_cast<float>(parameters.stereoInput));
}

void ReverbFx::reset() noexcept
{
    for (Comb& c : combs)
        c.reset();
    for (AllPass& a : allPasses)
        a.reset();
    std::fill(preDelayLeft.begin(), preDelayLeft.end(), 0.0f);
    std::fill(preDelayRight.begin(), preDelayRight.end(), 0.0f);
    preDelayIndex = 0;
    snapSmoothers();
}

void ReverbFx::processSample(float& left, float& right) noexcept
{
    // Disabled or unprepared: both samples leave untouched.
    if (!parameters.enabled || preDelayLeft.empty())
        return;
    // A bad sample enters as silence: the comb and all-pass feedback would keep a NaN
    // circulating for good, and the dry share would carry it out even at mix 0.
    left = flushToZero(left);
    right = flushToZero(right);

    // Every smoother advances once per processed frame, whether or not its target changed.
    const float r = roomSizeSmoother.advance();
    const float d = dampingSmoother.advance();
    const float w = widthSmoother.advance();
    const float p = preDelaySmoother.advance();
    const float m = mixSmoother.advance();
    const float s = stereoInputSmoother.advance();

    const auto size = static_cast<std::int32_t>(preDelayLeft.size());
    // Writing before reading lets a zero delay pass the current sample.
    preDelayLeft[static_cast<std::size_t>(preDelayIndex)] = left;
    if (!preDelayRight.empty())
        preDelayRight[static_cast<std::size_t>(preDelayIndex)] = right;
    // Milliseconds to whole samples with no interpolation: 10 ms at 48 kHz reads 480 back. The
    // delay is limited to the line.
    const double delaySamples = std::clamp(0.001 * sampleRate * static_cast<double>(p), 0.0, size - 1.0);
    const auto n = static_cast<std::int32_t>(delaySamples);
    const float dl = readPreDelay(preDelayLeft, n);
    const float dr = readPreDelay(preDelayRight, n);
    if (++preDelayIndex >= size)
        preDelayIndex = 0;

    // Feedback runs from 0.68 at roomSize 0 to 0.95 at 1.
    const float feedback = 0.68f + 0.27f * r;
    const float mono = 0.35f * (dl + dr);
    // At s = 0 both banks get 0.35 × (dl + dr); at s = 1 the left bank gets 0.32 dl + 0.08 dr and
    // the right its mirror.
    const float inL = mono + s * (0.32f * dl + 0.08f * dr - mono);
    const float inR = mono + s * (0.32f * dr + 0.08f * dl - mono);

    float yL = 0.0f;
    float yR = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        yL += combs[i].process(inL, feedback, d);
        yR += combs[i + 4].process(inR, feedback, d);
    }
    // Averages the four comb outputs of each bank.
    yL *= 0.25f;
    yR *= 0.25f;
    yL = allPasses[1].process(allPasses[0].process(yL, kAllPassFeedback), kAllPassFeedback);
    yR = allPasses[3].process(allPasses[2].process(yR, kAllPassFeedback), kAllPassFeedback);

    // w = 1 leaves wetL = yL and wetR = yR; w = 0 gives both channels the mid, a mono tail.
    const float side = w * (yL - yR);
    const float mid = (yL + yR) / 2.0f;
    const float wetL = mid + side / 2.0f;
    const float wetR = mid - side / 2.0f;
    // Linear crossfade between dry and wet.
    left = left * (1.0f - m) + m * wetL;
    right = right * (1.0f - m) + m * wetR;
}

}  // namespace orvane
