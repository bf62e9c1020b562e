#pragma once

#include "dsp/effects/InsertEffect.h"
#include "dsp/primitives/LinearSmoother.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

struct ReverbFxParameters
{
    bool enabled = false;           // the reverb passes audio untouched while false
    float roomSize = 0.5f;          // 0..1: comb feedback 0.68 + 0.27 x roomSize
    float damping = 0.5f;           // 0..1: low-pass inside the comb feedback
    float width = 1.0f;             // 0..1: stereo width of the wet signal
    float preDelayMs = 0.0f;        // 0..180, used without tempo sync
    float mix = 0.25f;              // 0..1: wet share of the output
    bool tempoSync = false;         // take the pre-delay from the tempo
    float syncFraction = 0.03125f;  // 0.0208333..0.25 beats
    double tempoBpm = 120.0;        // 20..400
    std::int32_t stereoInput = 0;   // above 0: feed each comb bank from its own channel
};

// Stereo reverb of four damped feedback combs and two all-passes per channel behind a
// stereo pre-delay that can follow the tempo. Every control glides over 50 ms (the
// stereo-input blend over 30 ms), the pre-delay time too, so a change sweeps the read
// position instead of jumping.
class ReverbFx
{
public:
    using Parameters = ReverbFxParameters;

    // Damped feedback comb: the store is a one-pole low-pass inside the loop.
    struct Comb
    {
        std::vector<float> buffer;
        std::int32_t index = 0;
        float store = 0.0f;

        // Allocates max(length, 1) zeros.
        void prepare(std::int32_t length);
        void reset() noexcept;
        float process(float input, float feedback, float damp) noexcept;
    };

    struct AllPass
    {
        std::vector<float> buffer;
        std::int32_t index = 0;

        // Allocates max(length, 1) zeros.
        void prepare(std::int32_t length);
        void reset() noexcept;
        float process(float input, float feedback) noexcept;
    };

    // Allocates: combs and all-passes scaled from their 44.1 kHz lengths, pre-delay
    // lines of 0.8 s; then reset. The rate is at least 1 Hz (NaN gives 1) and at most
    // 384 kHz. If an allocation throws, the reverb stays unprepared and passes audio.
    void prepare(double sampleRate);
    // Finite fields are limited to their ranges; non-finite floats take the record
    // defaults.
    void setParameters(const Parameters& parameters) noexcept;
    void reset() noexcept;
    void processSample(float& left, float& right) noexcept;

    // The pre-delay the smoother heads for: tempo-synchronised (at most 750 ms) or free
    // (at most 180 ms).
    [[nodiscard]] float effectivePreDelayMs() const noexcept;
    // The sample `delay` positions before the write position (0: the one just written);
    // 0 for an empty buffer. The delay is limited to the buffer.
    [[nodiscard]] float readPreDelay(const std::vector<float>& buffer, std::int32_t delay) const noexcept;

    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    // Combs 0..3 are the left bank, 4..7 the right; all-passes 0, 1 left, 2, 3 right.
    [[nodiscard]] const Comb& getComb(std::size_t index) const noexcept { return combs[index]; }
    [[nodiscard]] const AllPass& getAllPass(std::size_t index) const noexcept { return allPasses[index]; }
    [[nodiscard]] std::size_t getPreDelayLength() const noexcept { return preDelayLeft.size(); }

private:
    void snapSmoothers() noexcept;

    double sampleRate = 44100.0;
    Parameters parameters;
    std::array<Comb, 8> combs{};
    std::array<AllPass, 4> allPasses{};
    std::vector<float> preDelayLeft;
    std::vector<float> preDelayRight;
    std::int32_t preDelayIndex = 0;
    // 50 ms, except the stereo-input blend (30 ms)
    LinearSmoother roomSizeSmoother;
    LinearSmoother dampingSmoother;
    LinearSmoother widthSmoother;
    LinearSmoother preDelaySmoother;
    LinearSmoother mixSmoother;
    LinearSmoother stereoInputSmoother;
};

static_assert(InsertEffect<ReverbFx>);

}  // namespace orvane
