#pragma once

#include <array>
#include <cstdint>

#include "dsp/filters/CharacterFilter.h"
#include "modules/fx/expanded/OversampledShaper.h"
#include "modules/fx/expanded/ParametricSection.h"
#include "modules/fx/expanded/ReferenceDelay.h"
#include "modules/fx/expanded/ReferenceOverdrive.h"
#include "modules/fx/expanded/TransferMultiband.h"

namespace orvane {

// Seven stereo effects of which the mode runs one: 0 Saturation (sixteen curves and
// three saved curves, 4x oversampled, or the overdrive; an optional filter before or
// after), 1 Stereo Delay, 2 Dual Equalizer, 3 Resonant Filter (a character filter per
// channel), 4 Phase Network (up to 128 all-pass stages), 5 Stereo Level (gain and
// width), 6 Three-Band Transfer (the transfer multiband). The output is the effect's
// alone; the owner mixes.
//
// Controls arrive in the physical units of the engine-path spec of type 34 and the
// mode (a non-finite control takes that control's default, every control is held to
// its range). `set` computes only the running mode's settings.
//
// Used by one thread at a time; no locks. Only prepare allocates.
class VectorEffectSet
{
public:
    static constexpr int kControlCount = 32;
    static constexpr int kMaxStages = 128;
    using Controls = std::array<float, kControlCount>;

    // Stores the rate, sizes the delay lines (floor(3.01 x rate) + 8 samples), prepares
    // the overdrive, both character filters and the multiband (whose crossovers are
    // then designed anew at the next set), then resets. Allocates; an allocation
    // failure escapes as std::bad_alloc.
    void prepare(double sampleRate);

    // Clears every state (lines, filters, oversampler, DC blocker, all-pass chains,
    // multiband, overdrive follower, character filters); settings and mode stay.
    void reset() noexcept;

    // Mode clamped to 0..6 and stored; the mode's settings from its controls.
    void set(int mode, const Controls& controls) noexcept;

    // One stereo frame in place.
    void process(float& left, float& right) noexcept;

    [[nodiscard]] int currentMode() const noexcept { return mode; }
    [[nodiscard]] int phaseStages() const noexcept { return stages; }

private:
    float saturate(float x, int channel) noexcept;
    float phaseNetwork(float x, int channel) noexcept;

    // ---- settings ----
    double rate = 48000.0;
    int mode = 0;
    int circuit = 4;
    int filterPosition = 0;
    int savedCurve = 0;
    float drive = 0.3f;
    double dcCoefficient = 0.0;
    float filterDrive = 1.0f;
    float filterOutput = 1.0f;
    int stages = 1;
    float allPass = 0.0f;  // phase network coefficient
    float levelGain = 1.0f;
    float width = 1.0f;

    // ---- processors and their running state ----
    ParametricSection saturationFilter;
    std::array<OversampledShaper, 2> shapers{};
    std::array<float, 2> dcInput{};
    std::array<float, 2> dcOutput{};
    ReferenceOverdrive overdrive;
    ReferenceDelay delay;
    ParametricSection lowBand;
    ParametricSection highBand;
    std::array<CharacterFilter, 2> filters;
    std::array<std::array<float, kMaxStages>, 2> phaseStates{};
    TransferMultiband multiband;
};

}  // namespace orvane
