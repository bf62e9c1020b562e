#pragma once

#include "dsp/primitives/LinearSmoother.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "modules/fx/expanded/ShimmerPitchShifter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// The whole of the space algorithm's "Shimmer" mode: a stereo feedback delay
// network of eight lines mixed by a Walsh-Hadamard matrix, whose feedback can run
// through a pitch shifter so that every repeat rises (or falls) by PITCH semitones.
// Around it: an input pitch shifter, an input HOLD that captures 150 ms and loops
// it, a slow "size motion" of every line length (triangle or sample-and-hold), an
// output gate and an input-driven ducker. A limiter keeps the pitch-shifted
// feedback within twice a decaying reference level, so the loop cannot build up
// whatever DECAY and SHIFT MIX are.
//
// It reads the 16 space controls from the record itself and ramps them over 30 ms;
// besides them only three switches of the record: cubicReads (the shifters' high
// quality), shimmerSwitch (the pitch-shifted feedback) and shimmerGate (the output
// gate). Movable, so that an owner can keep it in a vector; only prepare allocates.
class DarknessShimmer
{
public:
    static constexpr int lineCount = 8;
    static constexpr int diffuserCount = 4;

    // A circular delay of the network. Only what was pushed since the last rewind
    // can be read; rewinding silences it without touching its memory.
    struct Delay
    {
        // Stores v limited to [-32, 32] (non-finite and subnormal: 0); nothing
        // without a buffer.
        void push(float value) noexcept;
        // The value pushed `delay` pushes ago (delay >= 1), linearly interpolated;
        // 0 for a non-finite delay, an empty buffer or a delay beyond what was pushed.
        [[nodiscard]] float read(double delay) const noexcept;
        void rewind() noexcept
        {
            writeIndex = 0;
            filledCount = 0;
        }

        std::vector<float> buffer;
        int32_t writeIndex = 0;   // slot the next push writes
        int32_t filledCount = 0;  // pushes since the last rewind, up to length - 1
    };

    // Second-order section in transposed direct form II, designed in double
    // precision: the low-pass and high-pass of the Audio EQ Cookbook with Q 1/sqrt 2.
    struct Biquad
    {
        // Cut-off below 5 Hz runs at 5 Hz, above 0.45 fs at 0.45 fs. The states stay.
        void lowpass(double sampleRate, float cutoffHz) noexcept;
        void highpass(double sampleRate, float cutoffHz) noexcept;
        // One sample; the result is limited to [-32, 32] (non-finite: 0).
        float process(float x) noexcept;
        void clear() noexcept
        {
            z1 = 0.0;
            z2 = 0.0;
        }

        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
    };

    // The default space record at 48000 Hz, with no buffers: processSample leaves
    // frames unchanged until prepare has run.
    DarknessShimmer();
    DarknessShimmer(DarknessShimmer&&) noexcept = default;
    DarknessShimmer& operator=(DarknessShimmer&&) noexcept = default;

    // Limits the rate (non-finite: 48000; then 8000..384000), sizes every buffer,
    // re-applies the stored record and resets. The only operation that allocates.
    void prepare(double sampleRate);

    // Takes a new record: the controls ramp to it over 30 ms and the shimmer switch
    // over 30 ms. Nothing is cleared.
    void setParameters(const ExpandedFxParameters& record) noexcept;

    // Clears the audio state and snaps every control to the record.
    void reset() noexcept;

    // One stereo frame in place.
    void processSample(float& left, float& right) noexcept;

    // Written by the owner between frames: a modulation input per control
    // (non-finite counts as 0), and the input switch of an effect rack's slot.
    std::array<float, 16> modulation{};
    bool inputMuted = false;

private:
    void updateControls() noexcept;
    void updateCoefficients(float size) noexcept;
    void inputHold(float& left, float& right) noexcept;
    float randomBipolar() noexcept;
    void clearNetwork() noexcept;

    double sampleRate = 48000.0;
    double modulationPhase = 0.0;  // size motion, cycles
    ExpandedFxParameters parameters;
    std::array<LinearSmoother, 16> controlSmoothers{};
    std::array<float, 16> controls{};
    std::array<Delay, 2> predelays;
    std::array<std::array<Delay, diffuserCount>, 2> diffusers;
    std::array<Delay, lineCount> lines;
    std::array<std::array<Biquad, 2>, lineCount + 2>
        filters{};  // {high-pass, low-pass}: lines, left input, right input
    std::array<std::vector<float>, 2> holdBuffers;
    std::array<ShimmerPitchShifter, 2> shifters;  // input, feedback
    LinearSmoother holdMixSmoother;
    LinearSmoother sizeSmoother;
    LinearSmoother levelSmoother;
    LinearSmoother shimmerSmoother;
    std::array<Biquad, 4> feedbackFilters{};  // left high-pass, left low-pass, right high-pass, right low-pass
    std::array<float, lineCount> lineDelays{};
    std::array<float, lineCount> lineSteps{};
    std::array<float, lineCount> lineGains{};
    std::array<float, 2> dcStates{};
    int32_t holdWriteIndex = 0;
    int32_t holdPlayIndex = 0;
    int32_t updateCountdown = 0;
    uint32_t randomState = 0x73A4261Du;
    float sampleAndHold = 0.0f;
    float gateLevel = 0.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    std::array<float, 4> envelopeCoefficients{};  // fast attack, fast release, slow attack, slow release
    float dcCoefficient = 0.0f;
    float gateAttack = 0.0f;
    float gateRelease = 0.0f;
    float gateThreshold = 0.0f;
    float holdPeak = 0.0f;
    float limitLevel = 0.0f;
    float decayPerSample = 1.0f;
    bool capturing = false;
    bool looping = false;
    bool holdActive = false;
    bool lowCutOn = true;
    bool dampingOn = true;
    bool delaysValid = false;
    bool clearPending = false;
    bool shimmerActive = false;
};

}  // namespace orvane
