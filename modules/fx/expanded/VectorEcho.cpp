/*
 * Implements the two-line band-pass echo. prepare sizes each line as a history-row prefix followed
 * by an owned tail; sample and write map a line index onto whichever part holds it. set derives
 * the shared band-pass coefficients, both delays in samples and the feedback. process reads both
 * lines with linear interpolation, filters and writes them according to the routing, then advances
 * the single write index that both lines share.
 */
#include "modules/fx/expanded/VectorEcho.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;
// With the 8 extra samples, the line length is ceil(16 x rate) + 8.
constexpr double kLineSeconds = 16.0;
// The band-pass is designed for this rate whatever the slot runs at, so its centre
// sits at TONE x rate / 44100 Hz.
constexpr double kFilterRate = 44100.0;
// sinh argument per octave of BANDWIDTH (the cookbook band-pass uses ln(2) / 2; this
// law is about 1.73 times as wide, so 6.75 octaves is an almost open band).
constexpr double kBandwidthScale = 0.600727556485286;

using filtermath::finiteOr;

}  // namespace

double VectorEcho::BandPass::process(double x) noexcept
{
    // Transposed direct form II with b1 = 0 and b2 = -b0.
    const double y = b0 * x + s1;
    s1 = -a1 * y + s2;
    s2 = -b0 * x - a2 * y;
    // A non-finite state or output clears the filter and returns 0, so one bad sample cannot stay
    // in the loop.
    if (!std::isfinite(s1) || !std::isfinite(s2) || !std::isfinite(y)) {
        s1 = s2 = 0.0;
        return 0.0;
    }
    // Tiny states are flushed to 0 to avoid subnormal arithmetic in long decays.
    if (std::fabs(s1) < 1e-25)
        s1 = 0.0;
    if (std::fabs(s2) < 1e-25)
        s2 = 0.0;
    return y;
}

void VectorEcho::prepare(double sampleRate, float* leftHistory, float* rightHistory, std::int32_t historyLength)
{
    const double r = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 384000.0) : 48000.0;
    rate_ = r;
    // Empty until the tails are sized, so a failed allocation leaves nothing to read.
    capacity_ = 0;
    historyCount_ = 0;
    rows_ = {};
    // For example, at 48000 Hz the capacity is 768000 + 8 = 768008 samples.
    const auto c = static_cast<std::int32_t>(std::ceil(kLineSeconds * r)) + 8;
    const bool rows = leftHistory != nullptr && rightHistory != nullptr && historyLength > 0;
    // The history row covers the first s samples, and the tail holds the other c - s. A row longer
    // than c is used only up to c.
    const std::int32_t s = rows ? std::min(c, historyLength) : 0;
    for (auto& tail : tails_)
        tail.assign(static_cast<std::size_t>(c - s), 0.0f);
    if (rows)
        rows_ = {leftHistory, rightHistory};
    historyCount_ = s;
    capacity_ = c;
    // Both delays fall back to one sample until the next set.
    delays_ = {1.0, 1.0};
    reset();
}

void VectorEcho::reset() noexcept
{
    writeIndex_ = 0;
    filledCount_ = 0;
    for (auto& f : filters_)
        f.s1 = f.s2 = 0.0;
}

void VectorEcho::set(const std::array<float, kControlCount>& controls, std::int32_t mode, double tempoBpm) noexcept
{
    // Modes 0 and 1 are stereo, 2 and 3 bounce, and 4 and 5 serial; the odd modes are clocked.
    const std::int32_t m = std::clamp(mode, 0, 5);
    routing_ = m / 2;
    const bool clock = (m & 1) != 0;

    // Band-pass, the same for both lines.
    const double bandwidth = std::clamp(finiteOr(controls[4], 6.75), 0.75, 6.75);
    const double tone = std::clamp(finiteOr(controls[3], 1000.0), 10.0, 22000.0);
    // The centre is capped at 19845 Hz, which is 0.45 x 44100, so w0 stays below 0.9 pi.
    const double w0 = 2.0 * kPi * std::min(tone, 19845.0) / kFilterRate;
    const double alpha = std::sin(w0) * std::sinh(kBandwidthScale * bandwidth);
    for (auto& f : filters_) {
        // Coefficients normalised by a0 = 1 + alpha. The numerator alpha / (1 + alpha) gives unity
        // gain at the centre.
        f.b0 = alpha / (1.0 + alpha);
        f.a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
        f.a2 = (1.0 - alpha) / (1.0 + alpha);
    }

    // Delays in samples.
    const double offsets[2] = {std::clamp(finiteOr(controls[5], 1.0), 0.125, 4.0),
                               std::clamp(finiteOr(controls[6], 1.0), 0.125, 4.0)};
    // Capacity - 3 keeps the delay below the filled-count cap of capacity - 1, which leaves room
    // for the interpolation neighbour.
    const double longest = std::max(static_cast<double>(capacity_ - 3), 1.0);
    double beatMs = 500.0;
    if (clock) {
        const double tempo = std::isfinite(tempoBpm) ? tempoBpm : 120.0;
        // Tempos under 20 bpm use a 3000 ms beat, and tempos over 400 bpm use the 150 ms beat of
        // 400 bpm.
        beatMs = tempo < 20.0 ? 3000.0 : 60000.0 / std::min(tempo, 400.0);
    }
    for (std::size_t line = 0; line < 2; ++line) {
        double ms = 0.0;
        if (clock) {
            // Quarter notes rounded to a power of two in the log domain.
            const double t = std::clamp(finiteOr(controls[line], 1.0), 0.0078125, 8.0);
            // Rounding in log2: 0.75 quarter notes (log2 about -0.415) rounds to 1 quarter, while
            // 0.7 (about -0.515) rounds to half a quarter. At 120 bpm a quarter is 500 ms.
            ms = beatMs * std::exp2(std::round(std::log2(t)));
        } else {
            ms = std::clamp(finiteOr(controls[line], 250.0), 1.0, 4000.0);
        }
        // For example, 250 ms at 48000 Hz with an offset of 1 is 12000 samples. The maximum of
        // 4000 ms x 4 is 768000 samples, which still fits at that rate.
        delays_[line] = std::clamp(ms * rate_ / 1000.0 * offsets[line], 1.0, longest);
    }

    const double fb = finiteOr(controls[2], 0.0) / 100.0;
    // Feedback in percent becomes 0 to 1; negative values give 0.
    feedback_ = static_cast<float>(fb > 0.0 ? std::min(fb, 1.0) : 0.0);
}

float VectorEcho::sample(int line, std::int32_t index) const noexcept
{
    const auto l = static_cast<std::size_t>(line);
    // Indices below historyCount_ live in the borrowed row, and the rest in the tail, shifted down
    // by historyCount_.
    if (index < historyCount_)
        return rows_[l][index];
    return tails_[l][static_cast<std::size_t>(index - historyCount_)];
}

void VectorEcho::write(int line, float value) noexcept
{
    const auto l = static_cast<std::size_t>(line);
    const float v = fx_signal::limitState(value);
    if (writeIndex_ < historyCount_)
        rows_[l][writeIndex_] = v;
    else
        tails_[l][static_cast<std::size_t>(writeIndex_ - historyCount_)] = v;
}

float VectorEcho::read(int line) const noexcept
{
    if (capacity_ <= 0)
        return 0.0f;
    const double delay = delays_[static_cast<std::size_t>(line)];
    // Delays longer than the written span read 0, so memory left over from before a reset is never
    // heard.
    if (delay > static_cast<double>(filledCount_))
        return 0.0f;
    // For example, with writeIndex 5, a delay of 12000.5 and a capacity of 768008, the position
    // wraps to 756012.5.
    double position = static_cast<double>(writeIndex_) - delay;
    if (position < 0.0)
        position += static_cast<double>(capacity_);
    const auto i = static_cast<std::int32_t>(position);  // position >= 0: truncation is floor
    const double fraction = position - static_cast<double>(i);
    const float a = sample(line, i);
    if (fraction == 0.0)
        return a;
    // Interpolates towards the next, newer sample, wrapping from the last index to 0.
    const std::int32_t next = i + 1 < capacity_ ? i + 1 : 0;
    return static_cast<float>(a + fraction * (static_cast<double>(sample(line, next)) - a));
}

void VectorEcho::process(float& left, float& right) noexcept
{
    if (capacity_ <= 0)
        return;
    const float fb = feedback_;
    switch (routing_) {
    case 0: {
        // Stereo: each line feeds its filtered output back into itself, and only the wet signal is
        // output.
        const auto a = static_cast<float>(filters_[0].process(read(0)));
        const auto h = static_cast<float>(filters_[1].process(read(1)));
        write(0, left + fb * a);
        write(1, right + fb * h);
        left = a;
        right = h;
        break;
    }
    case 1: {
        const auto a = static_cast<float>(filters_[0].process(read(0)));
        const auto h = static_cast<float>(filters_[1].process(read(1)));
        write(0, 0.5f * (left + right) + fb * h);
        write(1, a);
        left = a;
        right = h;
        break;
    }
    default: {
        const float a = read(0);
        const auto h = static_cast<float>(filters_[1].process(read(1)));
        write(0, 0.5f * (left + right));
        write(1, a + fb * h);
        left = right = h;
        break;
    }
    }
    // The shared index advances only after both writes, so both reads in a frame see earlier
    // frames only.
    if (++writeIndex_ >= capacity_)
        writeIndex_ = 0;
    // Capped at capacity - 1, so a delay can reach at most one sample short of a full lap.
    filledCount_ = std::min(filledCount_ + 1, capacity_ - 1);
}

}  // namespace orvane
