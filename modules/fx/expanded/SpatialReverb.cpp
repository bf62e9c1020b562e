/*
 * Runs a feedback delay network reverb one stereo frame at a time. process rewinds the upper lines
 * when the line count changes (8 lines, or 16 in high quality) and calls update every 32 frames to
 * turn the controls into delay targets and per-line gains. It diffuses the input through six
 * lattice all-passes per channel, reads each line and two taps, and splits the line's signal into
 * three bands with their own decay gains. That signal then passes two loop all-passes per line and
 * an orthogonal mixing matrix, and is written back with the injected input. The output is a signed
 * sum of every line's read and taps; prepare sizes every line and must run first.
 */
#include "modules/fx/expanded/SpatialReverb.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/SpaceControls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <emmintrin.h>
#include <xmmintrin.h>
#include <limits>
#include <numbers>

namespace orvane {

using fx_signal::limitState;

namespace {

using namespace space;

// Mutually prime line delays (seconds) for a dense, even echo pattern.
constexpr double baseDelaySeconds[SpatialReverb::maxLines] = {0.02971, 0.03713, 0.04111, 0.04373, 0.05333, 0.05989,
                                                              0.06769, 0.07193, 0.03133, 0.03923, 0.04651, 0.05053,
                                                              0.05683, 0.06263, 0.06913, 0.07463};

constexpr double diffuserSeconds[SpatialReverb::diffuserStages] = {0.00179, 0.00317, 0.00473,
                                                                   0.00719, 0.01087, 0.01613};
// The right channel's diffusers are 1.091 times as long as the left's, so the two channels diffuse
// with different lengths.
constexpr double rightDiffuserStretch = 1.091;

// Over the first 8 lines, and over all 16, each sign pattern sums to 0, and the two patterns are
// orthogonal: their products sum to 0.
constexpr float leftSigns[SpatialReverb::maxLines] = {1, 1, 1, -1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, 1, -1};
constexpr float rightSigns[SpatialReverb::maxLines] = {1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, 1, 1, -1, -1};

// A permutation of 0..7, applied after the 8-line Householder reflection.
constexpr int platePermutation[8] = {3, 6, 0, 7, 1, 4, 2, 5};

// 1 / sqrt(8): output sum and 8-line Hadamard normalisation.
constexpr float inverseRootEight = 0.35355338f;

// Shape of the network per space mode; every mode not listed runs as the hall.
struct NetworkShape
{
    double lineScale;
    float inputAllpassFactor;
    float diffuserLengthFactor;
    double decayTimeFactor;
    double modulationDepthFactor;
    bool householder;
    float driveFactor;
};

NetworkShape networkShape(int mode) noexcept
{
    // The scales are single-precision constants widened to double.
    switch (mode) {
    case 0: return {static_cast<double>(0.55f), 0.75f, 1.0f, 1.0, 1.0, false, 1.0f};
    case 2: return {static_cast<double>(0.85f), 0.93f, 0.73f, 1.0, 1.0, true, 1.0f};
    case 4: return {2.5, 0.9f, 1.0f, 1.0, 1.0, false, 1.0f};
    case 5: return {static_cast<double>(3.3f), 0.9f, 1.0f, 1.8, 1.6, false, 1.0f};
    case 11: return {static_cast<double>(1.4f), 0.9f, 1.0f, 1.0, 1.0, false, 2.0f};
    default: return {static_cast<double>(1.4f), 0.9f, 1.0f, 1.0, 1.0, false, 1.0f};
    }
}

// Where a line's two extra taps sit, as fractions of its delay.
constexpr std::array<std::array<float, 2>, SpatialReverb::maxLines> tapFractions = [] {
    std::array<std::array<float, 2>, SpatialReverb::maxLines> fractions{};
    for (int line = 0; line < SpatialReverb::maxLines; ++line) {
        fractions[line][0] = 0.37f + 0.013f * static_cast<float>((3 * line) % 7);
        fractions[line][1] = 0.71f + 0.009f * static_cast<float>((5 * line) % 7);
    }
    return fractions;
}();

// The line's Catmull-Rom reads at the three delays x[0..2] (the line itself and its
// taps), side by side. Where every delay lies in the written part of the line,
// away from both clamps, the three polynomials run as the lanes of one vector, with
// the operations of FxDelayLine::readCubic in its order, so they give its bits;
// otherwise each read goes through readCubic.
constexpr int32_t prefetchAhead = 16;

inline void readCubicThree(const FxDelayLine& line, const float (&x)[3], float (&out)[3]) noexcept
{
    const int32_t n = line.length();
    const float upper = static_cast<float>(n - 4);
    const int32_t filled = line.filledCount;
    int32_t whole[3];
    bool inside = n > 4;
    for (int k = 0; k < 3; ++k) {
        // False for a NaN; an infinite delay fails the upper bound.
        inside = inside && x[k] >= 2.0f && x[k] <= upper;
        whole[k] = inside ? static_cast<int32_t>(x[k]) : 0;
        // The oldest of the four samples, at delay whole + 2, must already have been written.
        inside = inside && whole[k] + 2 <= filled;
    }
    if (!inside) {
        for (int k = 0; k < 3; ++k)
            out[k] = line.readCubic(x[k]);
        return;
    }

    // Rows: the four samples of each read, oldest first (p3, p2, p1, p0).
    const float* const ring = line.buffer.data();
    __m128 rows[4];
    for (int k = 0; k < 3; ++k) {
        // Ring index of the newest of the four samples; the other three sit just below it.
        const int32_t newest = line.writeIndex - (whole[k] - 1);
        // The reads move one sample further into the ring each frame: ask for the
        // cache line they reach in a few frames' time now, so that it is there then.
        if (newest + prefetchAhead < n)
            _mm_prefetch(reinterpret_cast<const char*>(ring + newest + prefetchAhead), _MM_HINT_T0);
        if (newest >= 3) {
            rows[k] = _mm_loadu_ps(ring + (newest - 3));
        } else {
            float p[4];
            // Here the run would start before index 0, so the four samples are gathered across the
            // ring's end and set in the same oldest-first order.
            fx_signal::gatherBehind(ring, newest, n, p);
            rows[k] = _mm_setr_ps(p[3], p[2], p[1], p[0]);
        }
    }
    // The fourth row is padding. After the transpose, each vector holds one of the four samples
    // and each lane one of the three reads; lane 3 is unused.
    rows[3] = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    const __m128 p3 = rows[0];
    const __m128 p2 = rows[1];
    const __m128 p1 = rows[2];
    const __m128 p0 = rows[3];

    const __m128 a = _mm_setr_ps(x[0], x[1], x[2], 0.0f);
    // t is each read's fraction: the delay minus its whole part.
    const __m128 t = _mm_sub_ps(
        a, _mm_setr_ps(static_cast<float>(whole[0]), static_cast<float>(whole[1]), static_cast<float>(whole[2]), 0.0f));
    // p1 + 0.5 t ((p2 - p0) + t ((2 p0 - 5 p1 + 4 p2 - p3) + t (3 (p1 - p2) + p3 - p0)))
    const __m128 c3 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(p1, p2)), p3), p0);
    const __m128 c2 =
        _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), p0), _mm_mul_ps(_mm_set1_ps(5.0f), p1)),
                              _mm_mul_ps(_mm_set1_ps(4.0f), p2)),
                   p3);
    const __m128 inner = _mm_add_ps(c2, _mm_mul_ps(t, c3));
    const __m128 middle = _mm_add_ps(_mm_sub_ps(p2, p0), _mm_mul_ps(t, inner));
    const __m128 result = _mm_add_ps(p1, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), t), middle));
    float lanes[4];
    _mm_storeu_ps(lanes, result);
    out[0] = lanes[0];
    out[1] = lanes[1];
    out[2] = lanes[2];
}

// limitState on four lanes: 0 for a zero, subnormal, infinite or NaN lane, the
// others clamped to the state limit.
inline __m128 limitLanes(__m128 x) noexcept
{
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 normal = _mm_and_ps(_mm_cmpge_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                                     _mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max())));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-fx_signal::kLimit)), _mm_set1_ps(fx_signal::kLimit));
    // NaN fails both comparisons and infinity exceeds the maximum, so their mask is 0 and the AND
    // gives +0.
    return _mm_and_ps(normal, clamped);
}

// Lattice all-pass: a rotation of (input, delayed sample), so it keeps energy.
inline float latticeAllpass(FxDelayLine& line, float x, float delayed, float g, float c) noexcept
{
    line.write(c * x + g * delayed);
    return c * delayed - g * x;
}

}  // namespace

void SpatialReverb::prepare(double rate)
{
    sampleRate = rate;
    // 0.46 s per line. The longest base delay, 0.07463 s x 1.65 (the size factor at SIZE 100) x
    // 3.3 (mode 5), is about 0.406 s, and update clamps any target to length - 3.
    const int32_t lineLength = static_cast<int32_t>(rate * 0.46) + 8;
    for (auto& line : lines)
        line.prepare(lineLength);

    for (int i = 0; i < maxLines; ++i) {
        const double first = std::round(rate * (0.00037 + 0.000073 * i));
        const double second = std::round(rate * (0.00113 + 0.000109 * i));
        allpassLengths[i][0] = std::max<int32_t>(3, static_cast<int32_t>(first) | 1);
        allpassLengths[i][1] = std::max<int32_t>(3, static_cast<int32_t>(second) | 1);
        // Four frames of slack above the read delay that process uses.
        allpasses[i][0].prepare(allpassLengths[i][0] + 4);
        allpasses[i][1].prepare(allpassLengths[i][1] + 4);
    }

    for (int j = 0; j < diffuserStages; ++j) {
        diffuserLengths[0][j] = static_cast<float>(static_cast<int32_t>(rate * diffuserSeconds[j]) + 2);
        diffuserLengths[1][j] =
            static_cast<float>(static_cast<int32_t>(rate * diffuserSeconds[j] * rightDiffuserStretch) + 2);
        for (int c = 0; c < 2; ++c)
            diffusers[c][j].prepare(static_cast<int32_t>(diffuserLengths[c][j] * 1.7f) + 8);
    }

    // 1 - e^(-2π x 8 / rate): an 8 Hz one-pole whose output the input stage subtracts.
    dcCoefficient = static_cast<float>(1.0 - std::exp(-16.0 * std::numbers::pi / rate));
    reset();
}

void SpatialReverb::reset() noexcept
{
    for (auto& line : lines)
        line.rewind();
    for (auto& channel : diffusers)
        for (auto& line : channel)
            line.rewind();
    for (auto& pair : allpasses)
        for (auto& line : pair)
            line.rewind();
    lowBandStates.fill(0.0f);
    highBandStates.fill(0.0f);
    delays.fill(0.0f);
    delaySteps.fill(0.0f);
    gains.fill(0.0f);
    driveStates.fill(0.0);
    for (auto& states : tapDriveStates)
        states.fill(0.0);
    lowCutStates.fill(0.0f);
    dcStates.fill(0.0f);
    // The phases start 0.113 cycles apart, so the lines' modulation differs from the first frame.
    for (int i = 0; i < maxLines; ++i)
        phases[i] = 0.113 * i;
    updateCountdown = 0;
    // activeLines 0 matches no line count, so the first process call also takes the line-count
    // branch.
    activeLines = 0;
    firstUpdate = true;
}

void SpatialReverb::update(std::span<const float, 16> controls, int mode, int lineCount, bool highQuality,
                           std::span<const float, 24> detail) noexcept
{
    const NetworkShape shape = networkShape(mode);
    const double fs = sampleRate;
    const bool freeze = controls[controlFreeze] >= 0.5f;

    lowCutCoefficient = static_cast<float>(onePoleLowpass(controls[controlLowCut], fs));
    lowCrossoverCoefficient = static_cast<float>(onePoleLowpass(detail[detailLowCrossover], fs));
    highCrossoverCoefficient = static_cast<float>(onePoleLowpass(detail[detailHighCrossover], fs));

    diffusion = controls[controlDiffusion] * 0.01f;
    inputAllpassGain = shape.inputAllpassFactor * diffusion;
    // norm = sqrt(1 - g²) makes (norm, g) a rotation in the lattice all-passes. Diffusion 100 %
    // with factor 0.9 gives g 0.9 and norm about 0.436.
    inputAllpassNorm = std::sqrt(std::max(0.0f, 1.0f - inputAllpassGain * inputAllpassGain));
    loopAllpassGain = 0.55f * diffusion;
    loopAllpassNorm = std::sqrt(std::max(0.0f, 1.0f - loopAllpassGain * loopAllpassGain));
    tapGain = diffusion * (highQuality ? 0.24f : 0.14f);
    // tapNorm² + 2 tapGain² = 1, so the line and its two taps share unit power; high quality at
    // diffusion 100 % gives 0.24 and 0.9407.
    tapNorm = std::sqrt(std::max(0.0f, 1.0f - 2.0f * tapGain * tapGain));

    drive = shape.driveFactor * static_cast<float>(std::pow(10.0, detail[detailTankDrive] / 20.0));

    const double damping = fx_signal::dampingShape(controls[controlDamping]);

    // SIZE 50 gives a factor of 1.0 and SIZE 0 gives 0.35.
    const double sizeFactor = static_cast<double>(controls[controlSize]) * 0.013 + 0.35;
    const double modDepth = detail[detailModDepth];
    const bool modulated = !freeze && modDepth > 0.0;
    const double decaySamples = fs * controls[controlDecay] * shape.decayTimeFactor;
    const double lowDecay = std::max<double>(detail[detailLowDecay], 0.25);
    const double highDecay = std::max(damping * detail[detailHighDecay], 0.01);

    for (int i = 0; i < lineCount; ++i) {
        // MOD DEPTH counts in milliseconds, fs x 0.001 frames each, swung by each line's sine
        // phase.
        const double mod = modulated ? fs * 0.001 * modDepth * shape.modulationDepthFactor
                                           * std::sin(2.0 * std::numbers::pi * phases[i])
                                     : 0.0;
        const double maxDelay = static_cast<double>(lines[i].length() - 3);
        double target = std::clamp(fs * baseDelaySeconds[i] * sizeFactor * shape.lineScale + mod, 2.0, maxDelay);
        // Unmodulated targets land on whole frames.
        if (!modulated)
            target = std::round(target);

        if (firstUpdate) {
            delays[i] = static_cast<float>(target);
            delaySteps[i] = 0.0f;
        } else {
            // The step reaches the target in 32 frames, the same as the update interval. After a
            // reset or a line-count change the delay jumps there instead.
            delaySteps[i] = static_cast<float>((target - delays[i]) / 32.0);
        }

        if (freeze) {
            gains[i] = lowGains[i] = highGains[i] = 1.0f;
        } else {
            // Gain per pass of the whole loop (line plus its two all-passes) for a
            // 60 dB fall in DECAY seconds.
            const double loopLength = target + allpassLengths[i][0] + allpassLengths[i][1];
            // 1000^(-loopLength / decaySamples). DECAY 2 s at 48 kHz is 96,000 frames, so a
            // 2000-frame loop gets 10^-0.0625 ≈ 0.866 per pass.
            const double gain = std::exp(loopLength * -std::log(1000.0) / decaySamples);
            gains[i] = static_cast<float>(gain);
            // A band's decay multiplier divides the exponent: LOW DECAY 2 gives sqrt(0.866) ≈
            // 0.931, a 60 dB fall in twice the time. The low multiplier is held at 0.25 or more
            // and the high one at 0.01 or more.
            lowGains[i] = static_cast<float>(std::pow(gain, 1.0 / lowDecay));
            highGains[i] = static_cast<float>(std::pow(gain, 1.0 / highDecay));
        }
    }
}

void SpatialReverb::process(float& left, float& right, std::span<const float, 16> controls, int mode, bool highQuality,
                            std::span<const float, 24> detail) noexcept
{
    const int lineCount = highQuality ? 16 : 8;
    const bool freeze = controls[controlFreeze] >= 0.5f;

    // 1. A change of line count brings the upper lines in silent and jumps the delays.
    if (lineCount != activeLines) {
        for (int i = 8; i < maxLines; ++i) {
            lines[i].rewind();
            allpasses[i][0].rewind();
            allpasses[i][1].rewind();
            lowBandStates[i] = highBandStates[i] = 0.0f;
            driveStates[i] = 0.0;
            tapDriveStates[i].fill(0.0);
        }
        activeLines = lineCount;
        updateCountdown = 0;
        firstUpdate = true;
    }

    // 2. Coefficients every 32 frames.
    const bool updated = updateCountdown <= 0;
    --updateCountdown;
    // Runs on the first frame after a reset or a line-count change, then on every 32nd.
    // firstUpdate is cleared only after update has used it.
    if (updated) {
        update(controls, mode, lineCount, highQuality, detail);
        updateCountdown = 31;
        firstUpdate = false;
    }

    // 3. Input: DC blocker, low cut and six lattice all-passes per channel.
    float diffused[2] = {0.0f, 0.0f};
    // Freeze stops new input: diffused stays 0, so the lines only recirculate.
    if (!freeze) {
        const NetworkShape shape = networkShape(mode);
        const float buildupScale = (detail[detailBuildup] * 0.013f + 0.35f) * shape.diffuserLengthFactor;
        const float input[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            float x = input[c];
            dcStates[c] = limitState(dcStates[c] + dcCoefficient * (x - dcStates[c]));
            x -= dcStates[c];
            lowCutStates[c] = limitState(lowCutStates[c] + lowCutCoefficient * (x - lowCutStates[c]));
            // Subtracting each one-pole low-pass from its input turns both the DC stage and the
            // low cut into high-passes.
            x -= lowCutStates[c];
            for (int j = 0; j < diffuserStages; ++j) {
                // Diffuser delays scale with BUILDUP and the mode's diffuser factor, and are read
                // with linear interpolation.
                const float d = diffusers[c][j].readLinear(diffuserLengths[c][j] * buildupScale);
                x = latticeAllpass(diffusers[c][j], x, d, inputAllpassGain, inputAllpassNorm);
            }
            diffused[c] = x;
        }
    }

    // 4. Lines: the reads and drives line by line, then the band split, the decay
    // gains and the two loop all-passes across four lines at a time.
    float out[maxLines];
    float feedback[maxLines];
    float driven[maxLines];
    for (int i = 0; i < lineCount; ++i) {
        FxDelayLine& line = lines[i];
        // The delays move one step per frame before the reads, and the taps follow as fixed
        // fractions of the moving delay.
        delays[i] += delaySteps[i];
        const float positions[3] = {delays[i], tapFractions[i][0] * delays[i], tapFractions[i][1] * delays[i]};
        float reads[3];
        if (highQuality)
            readCubicThree(line, positions, reads);
        else
            for (int k = 0; k < 3; ++k)
                reads[k] = line.readLinear(positions[k]);
        const float y = fx_signal::driveSample(reads[0], driveStates[i], drive, freeze);
        float taps[2];
        for (int k = 0; k < 2; ++k)
            taps[k] = fx_signal::driveSample(reads[k + 1], tapDriveStates[i][k], drive, freeze);
        // The taps reach only the output; the feedback path takes the line's own read alone
        // (driven).
        out[i] = tapNorm * y + tapGain * (taps[0] + taps[1]);
        driven[i] = y;
    }

    if (updated) {
        // On update frames each phase advances by 32 frames' worth of MOD RATE after update has
        // read it, so the new phases take effect at the next update.
        const double phaseScale = static_cast<double>(detail[detailModRate]) * 32.0 / sampleRate;
        for (int i = 0; i < lineCount; ++i) {
            // u runs from 0 to 7 across the lines. Rates go from 0.43 to 1.249 times MOD RATE, and
            // up to 2.170 in high quality with the squared term.
            const double u = 7.0 * i / (lineCount - 1);
            double rate = 0.43 + 0.117 * u;
            if (highQuality)
                rate += 0.0188 * u * u;
            phases[i] += rate * phaseScale;
            phases[i] -= std::floor(phases[i]);
        }
    }

    const __m128 lowCoefficient = _mm_set1_ps(lowCrossoverCoefficient);
    const __m128 highCoefficient = _mm_set1_ps(highCrossoverCoefficient);
    // Line counts are 8 or 16, so four lanes at a time covers every line.
    for (int i = 0; i < lineCount; i += 4) {
        const __m128 y = _mm_loadu_ps(driven + i);
        const __m128 lowState = _mm_loadu_ps(lowBandStates.data() + i);
        const __m128 highState = _mm_loadu_ps(highBandStates.data() + i);
        const __m128 lo = limitLanes(_mm_add_ps(lowState, _mm_mul_ps(lowCoefficient, _mm_sub_ps(y, lowState))));
        const __m128 hi = limitLanes(_mm_add_ps(highState, _mm_mul_ps(highCoefficient, _mm_sub_ps(y, highState))));
        _mm_storeu_ps(lowBandStates.data() + i, lo);
        _mm_storeu_ps(highBandStates.data() + i, hi);
        __m128 x = y;
        // Three bands: lo below the low crossover, hi - lo between the crossovers and y - hi
        // above, each with its own gain. Freeze passes y unchanged.
        if (!freeze)
            x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(lowGains.data() + i), lo),
                                      _mm_mul_ps(_mm_loadu_ps(gains.data() + i), _mm_sub_ps(hi, lo))),
                           _mm_mul_ps(_mm_loadu_ps(highGains.data() + i), _mm_sub_ps(y, hi)));
        _mm_storeu_ps(feedback + i, x);
    }

    // Each loop all-pass stage: the delayed samples of every line, one lattice
    // rotation across the lines, then the writes.
    const __m128 loopGain = _mm_set1_ps(loopAllpassGain);
    const __m128 loopNorm = _mm_set1_ps(loopAllpassNorm);
    for (int k = 0; k < 2; ++k) {
        float delayed[maxLines];
        float written[maxLines];
        // Every delayed sample is read before any write, and then each line's lattice rotation
        // runs as in latticeAllpass.
        for (int i = 0; i < lineCount; ++i)
            delayed[i] = allpasses[i][k].sampleAt(allpassLengths[i][k]);
        for (int i = 0; i < lineCount; i += 4) {
            const __m128 x = _mm_loadu_ps(feedback + i);
            const __m128 d = _mm_loadu_ps(delayed + i);
            _mm_storeu_ps(written + i, _mm_add_ps(_mm_mul_ps(loopNorm, x), _mm_mul_ps(loopGain, d)));
            _mm_storeu_ps(feedback + i, _mm_sub_ps(_mm_mul_ps(loopNorm, d), _mm_mul_ps(loopGain, x)));
        }
        for (int i = 0; i < lineCount; ++i)
            allpasses[i][k].write(written[i]);
    }

    // 5. Orthogonal feedback matrix.
    if (networkShape(mode).householder) {
        float sum = 0.0f;
        for (int i = 0; i < lineCount; ++i)
            sum += feedback[i];
        // A reflection I - (2/N)·1·1ᵀ: each line loses 2/N of the sum, which is an orthogonal
        // step. The reordering after it is a permutation too; for 16 lines this holds because 3
        // and 16 share no factor.
        const float reflection = (2.0f / static_cast<float>(lineCount)) * sum;
        float reflected[maxLines];
        for (int i = 0; i < lineCount; ++i)
            reflected[i] = feedback[i] - reflection;
        for (int j = 0; j < lineCount; ++j)
            feedback[j] = lineCount == 16 ? reflected[(3 * (j + 1)) % 16] : reflected[platePermutation[j]];
    } else {
        // In-place Walsh-Hadamard butterflies. The 1/sqrt(N) scale below makes the matrix
        // orthogonal: 0.25 for 16 lines and 1/sqrt(8) for 8.
        for (int span = 1; span < lineCount; span *= 2)
            for (int block = 0; block < lineCount; block += 2 * span)
                for (int k = block; k < block + span; ++k) {
                    const float a = feedback[k];
                    const float b = feedback[k + span];
                    feedback[k] = a + b;
                    feedback[k + span] = a - b;
                }
        const float scale = lineCount == 16 ? 0.25f : inverseRootEight;
        for (int i = 0; i < lineCount; ++i)
            feedback[i] *= scale;
    }

    // 6. Injection keeps the injected energy independent of the line count.
    const float injection = highQuality ? 0.17677669f : 0.25f;
    for (int i = 0; i < lineCount; ++i) {
        // Even lines take the left input and odd lines the right; the upper half of the lines
        // takes them inverted.
        float e = injection * diffused[i & 1];
        if (i >= lineCount / 2)
            e = -e;
        lines[i].write(feedback[i] + e);
    }

    // 7. Output.
    float sumLeft = 0.0f;
    float sumRight = 0.0f;
    for (int i = 0; i < lineCount; ++i) {
        sumLeft += leftSigns[i] * out[i];
        sumRight += rightSigns[i] * out[i];
    }
    // Both line counts use 1/sqrt(8) here.
    left = limitState(inverseRootEight * sumLeft);
    right = limitState(inverseRootEight * sumRight);
}

}  // namespace orvane
