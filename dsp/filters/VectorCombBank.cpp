#include "dsp/filters/VectorCombBank.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"

namespace orvane {

using namespace filtermath;

namespace {

// Delay law of each line: D = floor(s P + o) for a period of P samples.
struct DelayLaw
{
    double slope;
    double offset;
};

constexpr std::array<DelayLaw, VectorCombBank::kLines> kDelayLaws{{
    {0.8098712446351929, 1.383261802575151},
    {0.8620129870129871, 1.3636363636363622},
    {0.9266342756183745, 1.4540636042402877},
    {0.983974358974359, 1.4487179487179487},
    {1.031798245614035, 1.5614035087719664},
    {1.082236842105263, 1.4473684210526863},
    {1.1298076923076925, 1.6153846153846037},
    {1.173611111111111, 1.5555555555555562},
}};

// Output weight of a line of D samples, 0..0.25: short lines fade out.
float lineWeight(std::int32_t delay) noexcept
{
    const double u = delay - 0.90904645;
    return static_cast<float>(limit(0.2501007 - 0.34274035 / u - 2.78575756 / (u * u), 0.0, 0.25));
}

// Feedback of a line of D samples at the resonance, 0..0.999: short lines feed back
// harder so their decay keeps up with the long ones.
float lineFeedback(std::int32_t delay, double resonance) noexcept
{
    const double u = delay - 3.75446367;
    return static_cast<float>(limit((0.71373104 / u + 0.98984802 + 5.9137737 / (u * u)) * resonance, 0.0, 0.999));
}

}  // namespace

void VectorCombBank::prepare(double sampleRate)
{
    rate = rateWithin(sampleRate, 8000.0, 384000.0);
    // Room for the longest delay at the lowest frequency, with a margin.
    const auto needed = static_cast<std::int32_t>(std::ceil(rate / 8.1757989 * 1.18)) + 4;
    std::int32_t length = 1;
    while (length < needed)
        length <<= 1;
    memory.assign(static_cast<std::size_t>(length) * kLines, 0.0f);
    mask = length - 1;
    frequencyKey = -1.0f;
    for (Line& line : lines)
        line = Line{};
    reset();
}

void VectorCombBank::reset() noexcept
{
    // A line is read only once it has been written up to its delay since this point,
    // so clearing the index and the count silences it as clearing its memory would.
    writeIndex = 0;
    filledCount = 0;
    for (Line& line : lines) {
        line.input1 = 0.0f;
        line.output1 = 0.0f;
        line.output2 = 0.0f;
    }
}

void VectorCombBank::set(float frequencyHz, float resonance, float colour, float drive) noexcept
{
    const auto f = static_cast<float>(limit(finiteOr(frequencyHz, 1000.0), double{kLowestHz}, 0.44 * rate));
    const auto r = static_cast<float>(limit(finiteOr(resonance, 0.1), 0.0, 1.0));
    const auto c = static_cast<float>(limit(finiteOr(colour, 0.5), 0.0, 1.0));
    const auto d = static_cast<float>(limit(finiteOr(drive, 0.0), 0.0, 1.0));
    if (f == frequencyKey && r == resonanceKey && c == colourKey && d == driveKey)
        return;
    frequencyKey = f;
    resonanceKey = r;
    colourKey = c;
    driveKey = d;
    const float lift = 1.0f + d;
    driveFactor = lift * lift * lift * lift;
    colourCoefficients = {1.0f - c, -0.99f * (1.0f - c), 0.99f * (1.0f + c), 0.99f * c};

    const double period = rate / static_cast<double>(f);
    const double longest = static_cast<double>(mask);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Line& line = lines[k];
        const double d = std::floor(kDelayLaws[k].slope * period + kDelayLaws[k].offset);
        line.delay = static_cast<std::int32_t>(limit(d, 2.0, std::max(longest, 2.0)));
        line.weight = lineWeight(line.delay);
        line.feedback = lineFeedback(line.delay, r);
    }
}

float VectorCombBank::process(float x) noexcept
{
    if (memory.empty())
        return 0.0f;
    if (driveKey > 0.0f)
        x = 3.0f * std::tanh(x * driveFactor / 3.0f);
    const bool coloured = colourKey > 0.0f;
    const auto [b0, b1, a1, a2] = colourCoefficients;
    const auto length = static_cast<std::size_t>(mask) + 1;
    float output = 0.0f;
    float* base = memory.data();
    for (Line& line : lines) {
        float e = 0.0f;
        if (filledCount >= line.delay)
            e = base[static_cast<std::size_t>((writeIndex - line.delay) & mask)];
        float f = e;
        if (coloured) {
            f = b0 * e + b1 * line.input1 + a1 * line.output1 - a2 * line.output2;
            if (std::abs(f) < 1e-25f)
                f = 0.0f;
            line.input1 = e;
            line.output2 = line.output1;
            line.output1 = f;
        }
        const float w = x + line.feedback * f;
        base[static_cast<std::size_t>(writeIndex)] = std::isfinite(w) ? std::clamp(w, -64.0f, 64.0f) : 0.0f;
        output += line.weight * e;
        base += length;
    }
    writeIndex = (writeIndex + 1) & mask;
    filledCount = std::min(mask, filledCount + 1);
    return std::isfinite(output) ? output : 0.0f;
}

}  // namespace orvane
