#pragma once
// A five-channel gate of the older engine that closes when both control inputs
// are on, and echoes control A on a float output.

#include "platform/gmpi/MpBase2.h"

#include <array>

namespace ov25 {
class DaxelLegacyGlobalSleep final : public gmpi::MpBase2
{
public:
    static constexpr int kChannels = 5;

    DaxelLegacyGlobalSleep();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    bool isOpen() const noexcept;

    std::array<gmpi::AudioInPin, kChannels> inputs;
    gmpi::FloatInPin controlA, controlB;
    std::array<gmpi::AudioOutPin, kChannels> outputs;
    gmpi::FloatOutPin echoA;
};

}  // namespace ov25
