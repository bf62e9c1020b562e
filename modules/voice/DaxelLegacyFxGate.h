#pragma once
// A four-channel mute of the older engine that also replaces implausible samples
// (non-finite, or 1000000 and more in magnitude) by 0.

#include "platform/gmpi/MpBase2.h"

#include <array>

namespace ov25 {
class DaxelLegacyFxGate final : public gmpi::MpBase2
{
public:
    static constexpr int kChannels = 4;

    DaxelLegacyFxGate();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    std::array<gmpi::AudioInPin, kChannels> inputs;
    gmpi::FloatInPin mute;
    std::array<gmpi::AudioOutPin, kChannels> outputs;
};

}  // namespace ov25
