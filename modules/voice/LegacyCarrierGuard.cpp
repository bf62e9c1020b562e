// The legacy carrier module and its registration with the bundle's factory.

#include "modules/voice/LegacyCarrierGuard.h"
#include "modules/voice/LegacyCarrierGuardPins.h"

#include "platform/gmpi/Registration.h"

#include <algorithm>

namespace ov25 {
LegacyCarrierGuard::LegacyCarrierGuard() { initializePin(LegacyCarrierGuardPins::mute, mute_); }

void LegacyCarrierGuard::onSetPins()
{
    // The module is woken first, so any pin event after a mute lets the oscillator run again if
    // the mute has been lifted.
    setSleep(false);
    OscillatorNaive::onSetPins();
    // This runs after the oscillator's own onSetPins, so the silence routine and the non-streaming
    // output replace the routine and streaming it just chose.
    if (mute_.getValue() > 0.5f) {
        output_.setStreaming(false);
        setSubProcess(&LegacyCarrierGuard::silence);
        setSleep(true);
    }
}

void LegacyCarrierGuard::silence(int sampleFrames)
{
    float* out = output_.getBuffer();
    std::fill(out, out + sampleFrames, 0.0f);
}

}  // namespace ov25

namespace {
gmpi::IMpUnknown* createLegacyCarrierGuard144()
{
    return static_cast<gmpi::IMpPlugin2*>(new ov25::LegacyCarrierGuard());
}

// Registration runs during static initialisation; the bool only gives the call a place to run.
[[maybe_unused]] const bool registered = gmpi::RegisterPlugin(
    gmpi::MP_SUB_TYPE_AUDIO, ov25::LegacyCarrierGuardPins::kModuleId, &createLegacyCarrierGuard144);
}  // namespace
