/*
 * Turns the slot's history into pitched echoes. set maps the controls to per-voice delays, pitch
 * ratios and grain lengths plus shared tone filters, and skips all of it when the watched
 * controls, mode and maximum are unchanged. process runs each channel's main voice, and in the
 * feedback modes its octave voice, through grain and tone. Each grain call reads two taps half a
 * cycle apart and advances that voice's phase, so every voice that runs must be read once per
 * frame. prepare forgets the stored controls, so set must follow it before the settings match the
 * new rate.
 */
#include "modules/fx/expanded/SpectrumPitchEcho.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/primitives/Flush.h"
#include "dsp/primitives/Xorshift.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/FxPitchKernel.h"

namespace orvane {

namespace {

constexpr double kPi = std::numbers::pi;

enum Control : std::size_t
{
    Time = 0,
    Pitch,
    Feedback,
    Jitter,
    LowCut,
    HighCut,
    TimeOffset,
    Detune
};
constexpr std::size_t kWatched = 8;

using fx_signal::wrapPhase;

// Grain length in seconds: larger shifts sweep the read faster and need longer grains
// to keep the window from chopping the pitch.
double grainSeconds(double semitones) noexcept
{
    // Example: 7 semitones falls in the 4..8 band, so 0.06 s, which is 2880 frames at 48000.
    const double a = std::fabs(semitones);
    return a < 4.0 ? 0.03 : a < 8.0 ? 0.06 : a < 16.0 ? 0.12 : 0.24;
}

}  // namespace

void SpectrumPitchEcho::prepare(double sampleRate)
{
    rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 1000.0, 384000.0) : 48000.0;
    (void)FxPitchKernel::table();
    // Delays, grains, jitter and filters are counted in frames of the old rate.
    haveStored = false;
    reset();
}

void SpectrumPitchEcho::reset() noexcept
{
    for (VoiceState& v : voices) {
        v.phase = 0.0;
        v.offsets = {};
    }
    highStates = {};
    lowStates = {};
    // Reseeding makes the jitter sequence repeat identically after every reset.
    randomState = kSeed;
}

void SpectrumPitchEcho::set(const Controls& controls, int newMode, std::int32_t maximumDelay) noexcept
{
    const int m = std::clamp(newMode, 0, 2);
    // Only the first kWatched controls are compared, so changes to any later control never trigger
    // a recompute.
    if (haveStored && m == storedMode && maximumDelay == storedMaximum
        && std::equal(controls.begin(), controls.begin() + kWatched, stored.begin()))
        return;
    haveStored = true;
    storedMode = m;
    storedMaximum = maximumDelay;
    std::copy_n(controls.begin(), kWatched, stored.begin());
    mode = m;

    // The controls arrive mapped to their ranges; a non-finite one counts as 0.
    const auto value = [&controls](std::size_t i) noexcept {
        const double v = controls[i];
        return std::isfinite(v) ? v : 0.0;
    };
    const double perMs = rate / 1000.0;
    // Example: FEEDBACK 50 gives 0.5; anything over 100 stays at 1.
    feedback = static_cast<float>(std::clamp(value(Feedback) / 100.0, 0.0, 1.0));
    // Example: JITTER 2 ms at 48000 gives 96 frames of random tap offset.
    jitter = std::max(value(Jitter), 0.0) * perMs;

    // Butterworth high-pass and low-pass (RBJ, Q = 1 / sqrt 2).
    const auto design = [this](double hz, bool high) noexcept {
        const double f = std::clamp(hz, 10.0, 0.45 * rate);
        const double w = 2.0 * kPi * f / rate;
        const double c = std::cos(w);
        // alpha = sin w / (2Q), and with Q = 1 / sqrt 2 that is sin w / sqrt 2.
        const double alpha = std::sin(w) / 1.4142135;
        const double a0 = 1.0 + alpha;
        Biquad q;
        // The high-pass numerator is (1 + cos w) / 2 with b1 negative; the low-pass numerator is
        // (1 - cos w) / 2 with b1 positive.
        const double edge = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        q.b0 = edge / a0;
        q.b1 = (high ? -2.0 : 2.0) * edge / a0;
        q.b2 = edge / a0;
        q.a1 = -2.0 * c / a0;
        q.a2 = (1.0 - alpha) / a0;
        return q;
    };
    highPass = design(value(LowCut), true);
    lowPass = design(value(HighCut), false);

    const double j = value(Detune) / 100.0;
    const double octave = mode == 1 ? 12.0 : -12.0;
    const double longest = std::max(static_cast<double>(maximumDelay), 8.0);
    // Example: TIME 100 ms and TIME OFFSET 10 ms at 48000 give a left delay of 1 + 95 x 48 = 4561
    // frames and a right delay of 5041, each limited to 8..longest.
    const double leftDelay = std::clamp(1.0 + (value(Time) - value(TimeOffset) / 2.0) * perMs, 8.0, longest);
    const double rightDelay = std::clamp(1.0 + (value(Time) + value(TimeOffset) / 2.0) * perMs, 8.0, longest);
    // DETUNE is in cents, so dividing by 100 gives semitones, split half below and half above each
    // voice's pitch.
    const std::array<double, 4> semitones{value(Pitch) - j / 2.0, value(Pitch) + j / 2.0, octave - j / 2.0,
                                          octave + j / 2.0};
    for (std::size_t v = 0; v < voices.size(); ++v) {
        VoiceState& voice = voices[v];
        voice.delay = (v % 2 == 0) ? leftDelay : rightDelay;
        voice.semitones = semitones[v];
        voice.ratio = std::exp2(semitones[v] / 12.0);
        voice.grainLength =
            std::clamp(rate * grainSeconds(semitones[v]), 8.0, std::max(2.0 * (voice.delay - 8.0), 8.0));
    }
}

double SpectrumPitchEcho::drawOffset() noexcept
{
    randomState = xorshift32(randomState);
    // The low 24 bits divided by 2^23 span 0 to just under 2, so the offset lies in -1 to just
    // under 1.
    return static_cast<double>(randomState & 0xFFFFFFu) / 8388608.0 - 1.0;
}

float SpectrumPitchEcho::grain(int voiceIndex, int row, const ExpandedFx& slot) noexcept
{
    VoiceState& v = voices[static_cast<std::size_t>(voiceIndex)];
    // The phase runs at (1 - ratio) / grainLength cycles per frame, so the tap's age changes by (1
    // - ratio) frames per frame. Example: ratio 2 lowers the age by one frame per frame, so the
    // read advances two samples per frame.
    double increment = (1.0 - v.ratio) / v.grainLength;
    if (increment == 0.0) {
        if (!(jitter > 0.0))
            return slot.read(row, v.delay);  // a plain delay (read clamps to the row)
        // With no pitch shift but jitter on, the phase still turns once per grain, so the taps
        // keep wrapping and drawing new offsets.
        increment = 1.0 / v.grainLength;
    }

    // Tap A's weight is sin^2 and tap B's is cos^2, so each tap is silent at the phase where it
    // wraps.
    const double e = std::sin(kPi * v.phase);
    // Shifts under 0.03 semitones narrow the sweep in proportion.
    const double depth = std::min(std::fabs(v.semitones) / 0.03, 1.0);
    const bool kernel = v.ratio > 1.02 && slot.storedParameters().cubicReads;
    const int level = kernel ? FxPitchKernel::levelForRatio(v.ratio) : 0;
    // Positions handed to the kernel stop three frames short of the history length.
    const double oldest = static_cast<double>(slot.historyLength() - 3);

    const std::array<double, 2> taps{v.phase, wrapPhase(v.phase + 0.5)};
    std::array<float, 2> w{};
    for (std::size_t k = 0; k < 2; ++k) {
        const double position =
            std::max(v.offsets[k] * jitter + v.grainLength * (taps[k] - 0.5) * depth + v.delay, 8.0);
        if (kernel) {
            // The write position (age 0) holds last lap's sample until this frame
            // stores its own: it reads as unwritten.
            w[k] = FxPitchKernel::read(
                FxPitchKernel::table(), level, std::min(position, oldest),
                [&slot, row](std::int32_t age) noexcept { return age == 0 ? 0.0f : slot.readInteger(row, age); });
        } else {
            w[k] = slot.read(row, position);
        }
    }

    const double next = wrapPhase(v.phase + increment);
    if (jitter > 0.0) {
        const std::array<double, 2> nextTaps{next, wrapPhase(next + 0.5)};
        for (std::size_t k = 0; k < 2; ++k)
            if (std::fabs(nextTaps[k] - taps[k]) > 0.5)
                v.offsets[k] = drawOffset();
    }
    v.phase = next;
    const double e2 = e * e;
    return static_cast<float>(e2 * w[0] + (1.0 - e2) * w[1]);
}

float SpectrumPitchEcho::runBiquad(const Biquad& c, Section& s, float x) noexcept
{
    const double in = x;
    // Transposed direct form II; flushing the output and both states keeps denormals out of the
    // recursion.
    const auto y = flushToZero(static_cast<float>(c.b0 * in + s.s1));
    s.s1 = flushToZero(static_cast<float>(c.b1 * in - c.a1 * y + s.s2));
    s.s2 = flushToZero(static_cast<float>(c.b2 * in - c.a2 * y));
    return y;
}

float SpectrumPitchEcho::tone(int set, int channel, float x) noexcept
{
    const auto s = static_cast<std::size_t>(set);
    const auto c = static_cast<std::size_t>(channel);
    return runBiquad(lowPass, lowStates[s][c], runBiquad(highPass, highStates[s][c], x));
}

void SpectrumPitchEcho::process(float& left, float& right, const ExpandedFx& slot, std::array<float, 2>& store) noexcept
{
    // Without feedback, or in "Standard", the octave voices are not read and their phases stay
    // where they are.
    const bool octaveFeedback = mode != 0 && feedback > 0.0f;
    const auto channel = [&](int c, float input) noexcept {
        const float d = tone(Main, c, grain(c == 0 ? LeftMain : RightMain, c, slot));
        const float f = octaveFeedback ? tone(Octave, c, grain(c == 0 ? LeftOctave : RightOctave, c, slot)) : d;
        const float written = input + feedback * f;
        // Feedback is added to the dry input and limited before the slot writes it to the history.
        store[static_cast<std::size_t>(c)] = fx_signal::limitSample(written);
        return d;
    };
    // Left runs before right; each reads its own history row, given by its channel number.
    const float l = channel(0, left);
    const float r = channel(1, right);
    left = l;
    right = r;
}

}  // namespace orvane
