// LimitV2 (type 29): a 5 ms lookahead peak limiter.
//
// The input is scaled by CEILING - THRESHOLD dB, so THRESHOLD is the input level
// that reaches the ceiling. The gain follows the largest scaled peak of the last
// D + 1 frames (a sliding maximum over a monotonic deque): it drops at once to bring
// that peak down to CEILING and recovers towards unity with RELEASE. The output is
// the input delayed by D frames (read from the slot's history) under that gain, so
// the gain has fallen before a peak arrives; the slot reports D as its latency.
// "Inter-sample Peak" also hears the peaks a reconstruction would draw between
// samples: the Catmull-Rom curve through the last four samples, at a quarter, half
// and three quarters of the way between the middle two.

#include <algorithm>
#include <cmath>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxLimiter.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

std::int32_t ExpandedFxLimiter::lookaheadAt(double sampleRate) noexcept
{
    return static_cast<std::int32_t>(std::ceil(sampleRate / 200.0));
}

void ExpandedFxLimiter::prepare(double sampleRate)
{
    const auto entries = static_cast<std::size_t>(std::floor(sampleRate / 200.0)) + 8;
    peaks.assign(entries, 0.0f);
    times.assign(entries, 0);
    lookahead = lookaheadAt(sampleRate);
    reset();
}

void ExpandedFxLimiter::reset() noexcept
{
    head = tail = 0;
    inputHistory = {};
    gain = 1.0f;
    release = {};
    ceilingDb = thresholdDb = 1.0f;  // outside both ranges: worked out on the next frame
}

namespace {

// Largest magnitude of the Catmull-Rom curve through s0..s3 between s1 and s2 at
// t = 0.25, 0.5, 0.75.
float interSamplePeak(const std::array<float, 4>& s) noexcept
{
    const float a = s[2] - s[0];
    const float b = 4.0f * s[2] + 2.0f * s[0] - 5.0f * s[1] - s[3];
    const float c = 3.0f * (s[1] - s[2]) + s[3] - s[0];
    float peak = 0.0f;
    for (const float t : {0.25f, 0.5f, 0.75f})
        peak = std::max(peak, std::fabs(s[1] + (t / 2.0f) * (a + t * (b + t * c))));
    return peak;
}

}  // namespace

void ExpandedFx::limiter(float& left, float& right) noexcept
{
    ExpandedFxLimiter& s = limiterState;
    if (s.peaks.empty())
        return;  // never prepared

    if (controls[1] != s.ceilingDb || controls[0] != s.thresholdDb) {
        s.ceilingDb = controls[1];
        s.thresholdDb = controls[0];
        s.ceiling = static_cast<float>(std::pow(10.0, static_cast<double>(s.ceilingDb) / 20.0));
        s.inputGain = static_cast<float>(std::pow(10.0, static_cast<double>(s.ceilingDb - s.thresholdDb) / 20.0));
    }
    const float c = s.ceiling;
    const float e = s.inputGain;

    // Input-scaled history, oldest first.
    const float scaled[2] = {left * e, right * e};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        auto& h = s.inputHistory[ch];
        h = {h[1], h[2], h[3], scaled[ch]};
    }
    float peak = std::max(std::fabs(scaled[0]), std::fabs(scaled[1]));
    if (parameters.mode == 1)
        peak = std::max({peak, interSamplePeak(s.inputHistory[0]), interSamplePeak(s.inputHistory[1])});

    // Sliding maximum of the last D + 1 frames: drop what has left the window from the
    // head and every smaller or equal peak from the tail, then push this frame's.
    const std::uint64_t size = s.peaks.size();
    const auto d = static_cast<std::uint64_t>(s.lookahead);
    while (s.head != s.tail && s.times[s.head] + d < sampleCounter)
        s.head = s.head + 1 == size ? 0 : s.head + 1;
    while (s.head != s.tail) {
        const std::uint64_t before = s.tail == 0 ? size - 1 : s.tail - 1;
        if (s.peaks[before] > peak)
            break;
        s.tail = before;
    }
    s.peaks[s.tail] = peak;
    s.times[s.tail] = sampleCounter;
    s.tail = s.tail + 1 == size ? 0 : s.tail + 1;

    // Down at once to the gain that holds the window's peak at the ceiling; back up
    // with RELEASE.
    const float target = std::min(c / std::max(s.peaks[s.head], 1e-8f), 1.0f);
    const float previous = sampleCounter == 0 ? 1.0f : s.gain;
    s.gain = previous > target ? target : previous + s.release.forTime(controls[2], sampleRate) * (target - previous);

    const float g = s.gain * e;
    left = std::clamp(g * readInteger(0, s.lookahead), -c, c);
    right = std::clamp(g * readInteger(1, s.lookahead), -c, c);
    gainReduction = -20.0f * std::log10(std::max(s.gain, 1e-8f));
}

}  // namespace orvane
