#pragma once
// The per-voice stereo filter of the enhanced engine. The module only wires pins
// to its filter pipeline: it prepares the pipeline (and with it the process-wide
// task pool) on its first pin update, turns pin values into settings events that
// land on the sample where they arrived, reports 140 samples of latency (128 of
// pipeline delay and 12 of the kernel) and hands its streams to the pipeline.

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/FilterPipeline.h"
#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelAnalogFilter final : public gmpi::MpBase2
{
public:
    DaxelAnalogFilter();
    // The pipeline's destructor first waits for every published slot.
    ~DaxelAnalogFilter() override = default;

    void onSetPins() override;
    void run(int sampleFrames);

private:
    // Pins, by local index (the kernel stream each audio input feeds in brackets).
    gmpi::AudioInPin audioLeft_;         // 0 (0)
    gmpi::AudioInPin audioRight_;        // 1 (1)
    gmpi::AudioInPin detectA_;           // 2 (2) stereo-detect
    gmpi::AudioInPin detectB_;           // 3 (3) stereo-detect
    gmpi::AudioInPin cutoff_;            // 4 (4) pitch volts
    gmpi::AudioInPin resonanceA_;        // 5 (5)
    gmpi::FloatInPin processOn_;         // 6 processing on at 0.5 and above
    gmpi::AudioInPin cutoffModulation_;  // 7 (6) three octaves per unit
    gmpi::AudioInPin resonanceB_;        // 8 (7)
    gmpi::AudioOutPin outLeft_;          // 9
    gmpi::AudioOutPin outRight_;         // 10
    gmpi::FloatInPin moduleOn_;          // 11 module on above 0
    gmpi::AudioInPin envelope_;          // 12 (8) envelope part of the cutoff
    gmpi::AudioInPin highPassPitch_;     // 13 (9) pitch volts
    gmpi::IntInPin response_;            // 14 state-variable response
    gmpi::AudioInPin driveModulation_;   // 15 (10)
    DaxelParameterPins params_;          // 16-21: k 0, 1, 3, 4, 5, 84

    FilterPipeline pipeline_;
    bool prepared_ = false;
};

}  // namespace ov25
