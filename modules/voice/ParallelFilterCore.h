#pragma once

#include "dsp/primitives/StateVariableFilter.h"
#include "modules/voice/Decimator.h"
#include "modules/voice/LadderCircuit.h"
#include "modules/voice/ParallelFilterSettings.h"
#include "modules/shared/TanhAdaa.h"

namespace ov25 {

// Per-voice stereo filter of the Analog Filter: a drive stage with anti-aliased
// saturation and a saturated feedback path, one of two filter models (the
// implicit transistor ladder or a state-variable filter with a saturating
// output), a tracking high-pass and a 4:1 decimator, all at four times the host
// rate. The kernel adds 12 host samples of delay, on the bypass path too.
class ParallelFilterCore
{
public:
    // Kernel input streams, in array order.
    enum Stream
    {
        AudioLeft = 0,
        AudioRight = 1,
        StereoDetectA = 2,
        StereoDetectB = 3,
        CutoffPitch = 4,
        ResonanceA = 5,
        CutoffModulation = 6,
        ResonanceB = 7,
        Envelope = 8,
        HighPassPitch = 9,
        DriveModulation = 10,
        streamCount = 11,
    };

    static constexpr int bypassLength = 12;

    // Sets the rate-dependent coefficients, attaches the shared decimator table
    // and resets the state. The smoothed parameters keep their values.
    void prepare(double sampleRate) noexcept;

    // Clears every recursive state and delay line and goes back to mono; the
    // smoothed parameters and the coefficient caches stay.
    void resetState() noexcept;

    // Filters n host-rate samples of the eleven streams with the given settings.
    void runKernel(int n, const float* const* inputs, float* left, float* right,
                   const ParallelFilterSettings& settings) noexcept;

    // One call of the kernel.
    struct KernelCall
    {
        int count;
        const float* const* inputs;
        float* left;
        float* right;
        const ParallelFilterSettings* settings;
    };

    // Most cores whose kernels run together.
    static constexpr int maxTogether = 4;

    // The kernels of up to maxTogether cores (voices), each over its own call,
    // with the same results as one call after the other; the ladders of those
    // that run the same number of samples and Newton steps are solved
    // together, so the processor works on several voices at once.
    static void runKernels(ParallelFilterCore* const* cores, const KernelCall* calls, int count) noexcept;

    struct DcBlocker
    {
        double lastInput = 0.0;
        double output = 0.0;
        double pole = 0.9996;
    };

    double sampleRate = 48000.0;
    const ParallelFilterSettings* settingsSource = nullptr;
    // smoothed copies of the settings values, same order
    double smoothedValues[6] = {15.0, 0.0, 1.0, 1.0, 1.0, 100.0};
    LadderCircuit ladders[2];
    orvane::StateVariableFilter mainFilters[2];
    orvane::StateVariableFilter highPassFilters[2];
    TanhAdaa shapers[2];
    Decimator<4, 95> decimators[2];
    DcBlocker dcBlockers[2];
    double previousInput[2] = {0.0, 0.0};  // last host-rate input / 20
    double lastOutput[2] = {0.0, 0.0};     // last oversampled chain output
    double lowBand[2] = {0.0, 0.0};        // 100 Hz low-pass of the oversampled input
    double cutoffSmoothed = 1000.0;        // Hz
    double resonanceSmoothed = 0.0;        // 0..1
    bool mono = true;                      // only the left chain runs
    float bypassDelay[2][bypassLength] = {};
    int bypassIndex = 0;
    double smoothingCoefficient = 0.0;  // one-pole, 5 ms at the host rate
    double lowBandCoefficient = 0.0;    // one-pole, 100 Hz at the oversampled rate
    double highPassPitchSeen = -1.0;    // the high-pass pitch highPassHzSeen was made for (never a pitch input)
    float highPassHzSeen = 0.0f;

private:
    // What a run of the kernel fixes for all its samples.
    struct RunChoices
    {
        bool ladderModel = true;
        bool keepLow = true;
        int iterations = 8;
        orvane::FilterMode response = orvane::FilterMode::LowPass;
        double oversampledRate = 0.0;
        double cutoffMax = 0.0;
        double ladderCutoffMax = 0.0;
        double envelopeAmountTarget = 0.0;
        double driveTarget = 0.0;
        double feedbackTarget = 0.0;
        const CurveTable* tanhTable = nullptr;
        const CurveTable* logCoshTable = nullptr;
    };
    // What one host-rate sample fixes for its four oversampled steps.
    struct SampleGains
    {
        double gd = 1.0, gf = 1.0, gm = 1.0, b = 0.0;
        double targets[2] = {0.0, 0.0};
        int channels = 1;
    };

    // Writes silence or the bypass path and returns false, or fills `run` and
    // returns true when the samples go through the filter.
    bool beginRun(int n, const float* const* inputs, float* left, float* right, const ParallelFilterSettings& settings,
                  RunChoices& run) noexcept;
    void beginSample(const RunChoices& run, const float* const* inputs, int i, SampleGains& sample) noexcept;
    // Steps chain c's DC blocker on the last chain output and returns the
    // shaped feedback (0 while the feedback is off).
    double feedbackStage(const RunChoices& run, const SampleGains& sample, int c) noexcept;
    // The drive stage of oversampled step j (1..4) with the feedback f.
    double driveStage(const RunChoices& run, const SampleGains& sample, int c, int j, double f) noexcept;
    // With the feedback off nothing in the drive stage waits for the chain's
    // output: chain c's four steps are worked out ahead of its filter steps,
    // which lets the processor overlap their divisions. Does nothing otherwise.
    void driveAhead(const RunChoices& run, const SampleGains& sample, int c, double* ahead, int stride) noexcept;
    // Chain c's drive stage of step j: worked out now or taken from `ahead`.
    double driveStep(const RunChoices& run, const SampleGains& sample, int c, int j, const double* ahead,
                     int stride) noexcept;
    double stateVariableStage(const RunChoices& run, int c, double v) noexcept;
    void outputStage(int c, double w) noexcept;
    // Lists the decimators whose output the sample takes (the right one only
    // in stereo); returns how many.
    int addDecimators(const Decimator<4, 95>** list) const noexcept;
    // decimated: the listed decimators' outputs.
    void endSample(const SampleGains& sample, float* left, float* right, int i, const float* decimated) noexcept;
    void copyLeftChainToRight() noexcept;
};

}  // namespace ov25
