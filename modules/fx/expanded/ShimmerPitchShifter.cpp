/*
 * Implements the shimmer pitch shifter. processSample limits each frame and stores it in two ring
 * histories, passing it through the four-pole prefilter for upward shifts. It then mixes heads
 * read back through read, at delays that sweep with a shared phase, and realigns any head that
 * wraps through alignHead, which compares 24-frame windows taken by readWindow. read, readWindow
 * and alignHead all share writeIndex, filledCount and the buffers. writeIndex advances only at the
 * end of processSample, so reads within a frame see the frame just stored at delay 0.
 */
#include "modules/fx/expanded/ShimmerPitchShifter.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

// Frames compared when a head is realigned.
constexpr int alignFrames = 24;

// A history position `delay` frames back from the current sample: the ring index
// at or before it and the fraction towards the next (newer) sample. Callers check
// delay + 2 <= filledCount < n first, so 0 < writeIndex - delay + n < 2n.
struct RingPosition
{
    int32_t index;
    float fraction;
};

// Example: writeIndex 5, n 100 and delay 7.25 give p 97.75, index 97 and fraction 0.75 towards
// index 98 (delay 7). Adding n keeps p positive, so one subtraction replaces a modulo.
RingPosition ringPosition(int32_t writeIndex, int32_t n, double delay) noexcept
{
    const double p = static_cast<double>(writeIndex) - delay + static_cast<double>(n);
    const double whole = std::floor(p);
    auto index = static_cast<int32_t>(whole);
    if (index >= n)
        index -= n;
    return {index, static_cast<float>(p - whole)};
}

// Linear reads of alignFrames consecutive delays from `delay` on, as ShimmerPitchShifter::read
// makes them without its cubic option; a delay whose read would reach beyond the
// written history gives 0. All reads share one fraction, so one index walks back.
void readWindow(const std::vector<float>& buffer, int32_t writeIndex, int32_t filledCount, double delay,
                float* out) noexcept
{
    const auto n = static_cast<int32_t>(buffer.size());
    for (int i = 0; i < alignFrames; ++i)
        out[i] = 0.0f;
    if (n == 0 || !(delay + 2.0 <= static_cast<double>(filledCount)))
        return;
    const auto [start, t] = ringPosition(writeIndex, n, delay);
    int32_t index = start;
    // Delay + i needs delay + i + 2 <= filledCount.
    const int valid =
        std::min(alignFrames, static_cast<int>(std::floor(static_cast<double>(filledCount) - 2.0 - delay)) + 1);
    // With filledCount 30 and delay 10, valid is floor(18) + 1 = 19, and the last 5 outputs stay
    // 0.
    for (int i = 0; i < valid; ++i) {
        const int32_t next = index + 1 == n ? 0 : index + 1;
        const float x1 = buffer[static_cast<size_t>(index)];
        out[i] = x1 + t * (buffer[static_cast<size_t>(next)] - x1);
        // Stepping the index back one slot raises the delay by one frame, so out[i] holds delay +
        // i.
        index = index == 0 ? n - 1 : index - 1;
    }
}

}  // namespace

void ShimmerPitchShifter::prepare(double rate)
{
    sampleRate = std::clamp(std::isfinite(rate) ? rate : 48000.0, 8000.0, 384000.0);
    // At 48 kHz: ceil(8400) + 16 = 8416 samples per channel.
    const auto length = static_cast<size_t>(std::ceil(sampleRate * 0.175)) + 16;
    for (auto& buffer : buffers)
        buffer.assign(length, 0.0f);
    reset();
}

void ShimmerPitchShifter::reset() noexcept
{
    writeIndex = 0;
    filledCount = 0;
    updateCountdown = 0;
    phase = 0.0;
    prefilterStates.fill(0.0f);
    headOffsets.fill(0.0);
    headPhases.fill(0.0);
    ratio = 1.0;
    // 99 lies outside the ±12 clamp, so the first frame always recomputes the ratio.
    lastSemitones = 99.0f;
    // With updateCountdown at 0, the first frame sets the real coefficient before it filters
    // anything.
    prefilterCoefficient = 1.0f;
}

float ShimmerPitchShifter::read(int channel, double delay, bool cubic) const noexcept
{
    const std::vector<float>& buffer = buffers[static_cast<size_t>(channel)];
    const auto n = static_cast<int32_t>(buffer.size());
    if (n == 0 || !(delay + 2.0 <= static_cast<double>(filledCount)))
        return 0.0f;  // also a NaN delay
    const auto [i, t] = ringPosition(writeIndex, n, delay);
    const int32_t j = i + 1 == n ? 0 : i + 1;
    const float x1 = buffer[static_cast<size_t>(i)];
    const float x2 = buffer[static_cast<size_t>(j)];
    // Catmull-Rom also needs x0, one frame older, and x3, one frame newer. delay >= 2 and
    // filledCount >= delay + 3 keep both within the written history.
    if (cubic && delay >= 2.0 && static_cast<double>(filledCount) >= delay + 3.0) {
        // (i - 1) and (j + 1) wrap around the ring in both directions.
        const float x0 = buffer[static_cast<size_t>(i == 0 ? n - 1 : i - 1)];
        const float x3 = buffer[static_cast<size_t>(j + 1 == n ? 0 : j + 1)];
        return x1
               + 0.5f * t * (x2 - x0 + t * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + t * (3.0f * (x1 - x2) + x3 - x0)));
    }
    return x1 + t * (x2 - x1);
}

double ShimmerPitchShifter::alignHead(double candidate, double reference) const noexcept
{
    float ref[2][alignFrames];
    double referenceEnergy = 0.0;
    for (int c = 0; c < 2; ++c) {
        readWindow(buffers[static_cast<size_t>(c)], writeIndex, filledCount, reference, ref[c]);
        for (float r : ref[c])
            referenceEnergy += static_cast<double>(r) * r;
    }
    // A silent reference leaves nothing to match, so offset 0 keeps the head where it is.
    if (referenceEnergy < 1e-12)
        return 0.0;

    // ±25 ms is 1200 frames at 48 kHz; a span below 5 becomes 4.
    int32_t span = static_cast<int32_t>(0.025 * sampleRate);
    if (span < 5)
        span = 4;

    const auto score = [&](int32_t offset) {
        const double b = candidate + offset;
        // -2 lies below any normalised correlation, which stays within -1..1, so an offset whose
        // window leaves the history never wins. The 27 frames cover the 24-frame window plus the
        // read's two-frame margin.
        if (b < 3.0 || b + 27.0 > static_cast<double>(filledCount))
            return -2.0;
        double cross = 0.0;
        double energy = 0.0;
        float x[alignFrames];
        for (int c = 0; c < 2; ++c) {
            readWindow(buffers[static_cast<size_t>(c)], writeIndex, filledCount, b, x);
            for (int i = 0; i < alignFrames; ++i) {
                cross += static_cast<double>(x[i]) * ref[c][i];
                energy += static_cast<double>(x[i]) * x[i];
            }
        }
        return cross / std::sqrt(std::max(energy * referenceEnergy, 1e-24));
    };

    double best = -2.0;
    int32_t result = 0;
    // Coarse pass: at 48 kHz, 601 offsets from -1200 to 1200. The strict > keeps the first of
    // equal scores, and if every offset scores -2 the result stays 0.
    for (int32_t offset = -span; offset <= span; offset += 4) {
        const double s = score(offset);
        if (s > best) {
            best = s;
            result = offset;
        }
    }
    // A fine pass over ±3 around the coarse winner, held inside ±span, settles the exact sample.
    const int32_t first = std::max(-span, result - 3);
    const int32_t last = std::min(span, result + 3);
    for (int32_t offset = first; offset <= last; ++offset) {
        const double s = score(offset);
        if (s > best) {
            best = s;
            result = offset;
        }
    }
    return static_cast<double>(result);
}

void ShimmerPitchShifter::processSample(float& left, float& right, float semitones, float mix,
                                        bool highQuality) noexcept
{
    const auto n = static_cast<int32_t>(buffers[0].size());
    if (n == 0)
        return;

    semitones = std::isfinite(semitones) ? std::clamp(semitones, -12.0f, 12.0f) : 0.0f;
    mix = std::isfinite(mix) ? std::clamp(mix, 0.0f, 1.0f) : 0.0f;
    // exp2 runs only when the setting changes; +12 gives ratio 2 and -12 gives 0.5.
    if (semitones != lastSemitones) {
        ratio = std::exp2(static_cast<double>(semitones) / 12.0);
        lastSemitones = semitones;
    }

    // Prefilter cut-off 0.43 fs / ratio, on a 32-frame grid.
    const bool updating = updateCountdown < 1;
    --updateCountdown;
    if (updating) {
        updateCountdown = 31;
        // Cut-off 0.43 fs / max(ratio, 1). Ratio 2 gives 0.215 fs and a coefficient of 1 -
        // e^-1.351 ≈ 0.741; downward ratios keep 0.43 fs.
        prefilterCoefficient =
            static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 0.43 / std::max(ratio, 1.0)));
    }

    // Store the input, through the four-pole low-pass for upward shifts.
    left = limitSample(left);
    right = limitSample(right);
    const float input[2] = {left, right};
    const bool filtered = semitones > 0.001f;
    // The prefilter runs every frame, even while the raw input is stored, so its states have
    // already settled when an upward shift begins.
    for (int c = 0; c < 2; ++c) {
        float x = input[c];
        for (int stage = 0; stage < 4; ++stage) {
            float& s = prefilterStates[static_cast<size_t>(4 * c + stage)];
            s = limitState(s + prefilterCoefficient * (x - s));
            x = s;
        }
        buffers[static_cast<size_t>(c)][static_cast<size_t>(writeIndex)] = filtered ? x : input[c];
    }
    // filledCount stops at n - 1, and every read checks its delay against it.
    filledCount = std::min(filledCount + 1, n - 1);

    // Linear fade: 0.02 semitones gives 0.4 x mix and 0.05 or more gives the full mix. At 0
    // semitones the limited dry frame passes untouched.
    const float wetShare = mix * std::min(std::fabs(semitones) / 0.05f, 1.0f);
    const int heads = highQuality ? 4 : 2;
    const double window = (highQuality ? 0.1 : 0.08) * sampleRate;
    if (wetShare != 0.0f) {
        // nearest is 25 ms plus 4 frames. A candidate minus the whole ±25 ms search therefore
        // stays at delay 4 or more, above the 3-frame floor in alignHead's score.
        const double nearest = 0.025 * sampleRate + 4.0;
        // need exceeds the farthest candidate (window + nearest) plus the 25 ms search and 27
        // frames, so realignment waits until the history covers the whole search.
        const double need = window + 0.05 * sampleRate + 36.0;
        float wetLeft = 0.0f;
        float wetRight = 0.0f;
        for (int h = 0; h < heads; ++h) {
            const double position = fx_signal::wrapPhase(static_cast<double>(h) / heads + phase);
            double delay = position * window + nearest;
            // A position moves by at most 1/window per frame, since |1 - ratio| <= 1. A jump above
            // 0.5 therefore happens only when a head wraps from one end of its sweep to the other.
            if (std::fabs(position - headPhases[static_cast<size_t>(h)]) > 0.5 && need < filledCount) {
                // The head wrapped: join it to the next head's signal in phase.
                const int next = (h + 1) % heads;
                const double nextDelay = fx_signal::wrapPhase(static_cast<double>(next) / heads + phase) * window
                                         + nearest + headOffsets[static_cast<size_t>(next)];
                // The next head's delay includes its own offset, so the match aims at the point
                // that head is actually reading.
                headOffsets[static_cast<size_t>(h)] = alignHead(delay, nextDelay);
            }
            headPhases[static_cast<size_t>(h)] = position;
            const double sine = std::sin(std::numbers::pi * position);
            // Two heads half a cycle apart give sin² + cos² = 1. Four heads a quarter apart sum to
            // 2, and 2 x 2/4 = 1.
            const auto weight = static_cast<float>(2.0 / heads * sine * sine);
            delay += headOffsets[static_cast<size_t>(h)];
            // A head whose delay is not yet recorded adds nothing, which lowers the wet sum while
            // the history fills.
            if (static_cast<double>(filledCount) >= delay + 2.0) {
                wetLeft += weight * read(0, delay, highQuality);
                wetRight += weight * read(1, delay, highQuality);
            }
        }
        left = limitSample(left + wetShare * (wetLeft - left));
        right = limitSample(right + wetShare * (wetRight - right));
    }

    // Each delay changes by (1 - ratio) frames per frame, so a head's read point moves at ratio
    // times the write speed: ratio 2 shrinks each delay by one frame per frame. The phase advances
    // even while the wet share is 0.
    phase = fx_signal::wrapPhase(phase + (1.0 - ratio) / window);
    writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
}

}  // namespace orvane
