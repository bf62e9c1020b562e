#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// Comb bank of the vector tone set: eight feedback combs at delays spread around the
// period of the frequency (eight fitted delay laws), each with an output weight and a
// feedback that follow fitted curves of its delay, and a two-pole colour filter in
// every loop. The lines share one power-of-two length, so reads wrap by masking, and
// a line reads 0 until it has been written up to its delay. Every write is limited to
// [-64, 64].
class VectorCombBank
{
public:
    static constexpr int kLines = 8;
    static constexpr float kLowestHz = 8.175799f;

    // Rate clamped to 8000..384000 (48000 when not finite); sizes the lines (the only
    // allocation; may throw std::bad_alloc), clears them and forgets the settings, so
    // the next set recomputes.
    void prepare(double sampleRate);
    // Clears the write index, the filled count and the colour states: every line reads
    // silence again. Settings stay.
    void reset() noexcept;

    // Frequency 8.175799 Hz..0.44 x rate, resonance, colour and drive 0..1; non-finite
    // values take 1000 Hz, 0.1, 0.5 and 0. Returns at once when all four are unchanged.
    void set(float frequencyHz, float resonance, float colour, float drive) noexcept;
    // One sample; 0 while the lines are unsized.
    [[nodiscard]] float process(float x) noexcept;

    [[nodiscard]] std::int32_t lineLength() const noexcept { return mask + 1; }
    [[nodiscard]] std::int32_t delay(int line) const noexcept { return lines[static_cast<std::size_t>(line)].delay; }

private:
    struct Line
    {
        std::int32_t delay = 2;
        float weight = 0.0f;
        float feedback = 0.0f;
        // colour filter state: previous input, previous two outputs
        float input1 = 0.0f;
        float output1 = 0.0f;
        float output2 = 0.0f;
    };

    // parameters and set key
    double rate = 48000.0;
    float frequencyKey = -1.0f;  // below every limited frequency until the first set
    float resonanceKey = 0.0f;
    float colourKey = 0.0f;
    float driveKey = 0.0f;
    // derived
    float driveFactor = 1.0f;
    std::array<float, 4> colourCoefficients{1.0f, 0.0f, 0.0f, 0.0f};
    std::array<Line, kLines> lines{};
    // running state: line k occupies memory[k x length, (k + 1) x length)
    std::vector<float> memory;
    std::int32_t mask = 0;
    std::int32_t writeIndex = 0;
    std::int32_t filledCount = 0;
};

}  // namespace orvane
