#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/DelayFxParameters.h"
#include "modules/fx/expanded/FxDelayLine.h"
#include "modules/fx/expanded/ParametricSection.h"

namespace orvane {

// A stereo delay of up to 3 s per side with a band-pass (constant 0 dB peak) in each
// repeat and optional ping-pong. The output is the delayed sound alone; the owner
// mixes. Lines hold floor(3.01 x rate) + 8 samples.
class ReferenceDelay
{
public:
    // Sizes and clears both lines for the rate (at least 1 Hz; NaN gives 1). The only
    // call that allocates; an allocation failure escapes as std::bad_alloc and leaves
    // the lines empty, so that process passes frames through.
    void prepare(double sampleRate);

    // Empties the lines (without touching their memory: what was written before reads
    // as 0) and clears the band-pass states; the settings stay.
    void reset() noexcept;

    // Delay times (non-finite: 250 and 375 ms) scaled by the tempo factor (with tempo
    // sync 120 / tempo, 6 below 20 BPM, 1 for a non-finite tempo; the tempo is held at
    // 400 BPM) and limited to 1..3000 ms; feedback limited to 0..0.94 (non-finite: 0);
    // the band-pass at `toneHz` (10 Hz .. 0.45 x rate; non-finite: 1200 Hz) with Q
    // 0.05..20 (non-finite: 0.7).
    void set(const DelayFxParameters& parameters, float toneHz, float q) noexcept;

    // One frame in place: the band-passed reads of both lines replace the frame.
    // Frames pass unchanged while the lines are empty (not prepared).
    void process(float& left, float& right) noexcept;

    [[nodiscard]] std::int32_t lineLength() const noexcept { return lines[0].length(); }
    // Delay of each side in samples (0 left, 1 right), as read.
    [[nodiscard]] float delaySamples(int side) const noexcept { return delays[static_cast<std::size_t>(side)]; }
    [[nodiscard]] float feedbackAmount() const noexcept { return feedback; }

private:
    // ---- settings ----
    double rate = 48000.0;
    std::array<float, 2> delays{48.0f, 48.0f};  // samples
    float feedback = 0.0f;
    bool pingPong = false;
    ParametricSection bandPass;  // channel 0 reads the left line, 1 the right

    // ---- running state ----
    std::array<FxDelayLine, 2> lines{};  // written together, so they share one write position
};

}  // namespace orvane
