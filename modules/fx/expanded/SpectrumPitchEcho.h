#pragma once

#include <array>
#include <cstdint>

namespace orvane {

class ExpandedFx;

// Stereo pitched repeats running in the expanded slot's history: per channel a main
// voice (PITCH, spread by DETUNE) and an octave voice (+12 in "Upper Feedback", -12
// otherwise), each a pair of crossfaded grains read from the history. The main voice
// is heard; the main voice ("Standard") or the octave voice (the other modes) is fed
// back into the history through its tone filters.
//
// The echo keeps no delay memory of its own: it reads the slot's history rows through
// the slot and hands back what the slot stores at the write position. Grains reading
// faster than real time (ratio above 1.02) with the slot's cubic reads on go through
// the band-limiting kernels of FxPitchKernel.
class SpectrumPitchEcho
{
public:
    static constexpr int kControls = 32;
    using Controls = std::array<float, kControls>;

    // The voices: left main, right main, left octave, right octave.
    enum Voice : int
    {
        LeftMain = 0,
        RightMain = 1,
        LeftOctave = 2,
        RightOctave = 3
    };
    // The tone filter sets.
    enum ToneSet : int
    {
        Main = 0,
        Octave = 1
    };

    // Rate (non-finite: 48000; limited to 1000..384000), the kernel table built, the
    // stored controls forgotten so that the next set recomputes every delay, grain and
    // filter at this rate, then reset. Allocates nothing but the shared kernel table on
    // its first use.
    void prepare(double sampleRate);
    // Voice phases, random offsets and filter states cleared; random state reseeded.
    void reset() noexcept;

    // Controls: 0 TIME (ms), 1 PITCH (st), 2 FEEDBACK (%), 3 JITTER (ms), 4 LOW CUT
    // (Hz), 5 HIGH CUT (Hz), 6 TIME OFFSET (ms), 7 DETUNE (ct); mode 0 "Standard", 1
    // "Upper Feedback", 2 "Lower Feedback"; `maximumDelay` the longest delay in frames
    // (history length - 8). Returns at once when none of them changed.
    void set(const Controls& controls, int mode, std::int32_t maximumDelay) noexcept;

    // One frame: reads the slot's history and returns in `stored` the left and right
    // values the slot writes at its write position (input plus feedback, within +-32).
    void process(float& left, float& right, const ExpandedFx& slot, std::array<float, 2>& stored) noexcept;

    // One grain pair of a voice on history row `row`; advances the voice's phase.
    float grain(int voice, int row, const ExpandedFx& slot) noexcept;
    // High-pass then low-pass of tone set `set` on a channel.
    float tone(int set, int channel, float x) noexcept;

    // ---- observers -------------------------------------------------------------
    [[nodiscard]] double voiceDelay(int voice) const noexcept { return voices[static_cast<std::size_t>(voice)].delay; }
    [[nodiscard]] double voiceGrainLength(int voice) const noexcept
    {
        return voices[static_cast<std::size_t>(voice)].grainLength;
    }
    [[nodiscard]] double jitterSamples() const noexcept { return jitter; }

private:
    static constexpr std::uint32_t kSeed = 0x71f62d83u;

    struct VoiceState
    {
        double delay = 8.0;        // frames
        double phase = 0.0;        // cycles
        double grainLength = 8.0;  // frames
        double ratio = 1.0;
        double semitones = 0.0;
        std::array<double, 2> offsets{};  // random offsets of taps A and B, -1..1
    };

    // Transposed direct form II, coefficients normalised by a0.
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    struct Section
    {
        float s1 = 0.0f;
        float s2 = 0.0f;
    };

    [[nodiscard]] static float runBiquad(const Biquad& c, Section& s, float x) noexcept;
    [[nodiscard]] double drawOffset() noexcept;

    // settings
    double rate = 48000.0;
    double jitter = 0.0;  // frames
    int mode = 0;
    float feedback = 0.0f;
    Controls stored{};
    int storedMode = -1;
    std::int32_t storedMaximum = -1;
    bool haveStored = false;
    Biquad highPass;
    Biquad lowPass;

    // state
    std::array<VoiceState, 4> voices{};
    std::array<std::array<Section, 2>, 2> highStates{};  // [set][channel]
    std::array<std::array<Section, 2>, 2> lowStates{};
    std::uint32_t randomState = kSeed;
};

}  // namespace orvane
