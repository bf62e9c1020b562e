#pragma once
// The controller half of the "Vesk Orvane2Daxel Panel" module. It mirrors each
// control between the panel's value parameter and the instrument parameter
// named by the control's key, decodes the panel's command codes, applies MIDI
// learn from the MIDI tap's word, and turns engine mode, play mode, glide mode
// and voice pool into the host patch's voice-mode word and voice counts.
//
// It runs on the host's controller calls and takes no lock. The host may answer
// a write or a request at once, inside the call, or later; `busy` makes the
// controller ignore the nested echo of a value it is mirroring.

#include "panel/PanelProtocol.h"
#include "platform/gmpi/MpController.h"

#include <array>
#include <cstdint>

namespace ov25 {
class PanelController final : public GmpiSdk::Controller
{
public:
    PanelController();

    std::int32_t setParameter(std::int32_t handle, std::int32_t field, std::int32_t voice, const void* data,
                              std::int32_t size) override;
    std::int32_t setHost(gmpi::IMpUnknown* host) override;

    // Tracks the voice settings and writes the voice-mode word and voice counts.
    void performance(int controlIndex, float value);
    // Steps a controller message snaps the control to; 0 for continuous.
    int midiSteps(int controlIndex) const;

private:
    void presetEpoch(std::int32_t newEpoch);
    bool mirror(std::int32_t handle, const void* data);
    void learnWord(std::int32_t word);
    void command(std::int32_t code);
    void writeVoiceSettings();
    void writeStatus(std::int32_t status);
    // An integer control's value as the int32 the instrument holds.
    void writeInstrumentValue(int controlIndex, double value);

    // Host handles; -1 until the host names them.
    std::array<std::int32_t, kPanelControlCount> valueHandles;   // panel parameter 16 + i
    std::array<std::int32_t, kPanelControlCount> assignHandles;  // panel parameter 1024 + i
    // Learned code (channel x 128 + controller) bound to each control, -1 for none.
    std::array<std::int32_t, kPanelControlCount> learned;
    std::int32_t commandHandle = -1;
    std::int32_t statusHandle = -1;
    std::int32_t wordHandle = -1;
    std::int32_t epochHandle = -1;

    std::int32_t learnTarget = -1;  // control index waiting for a controller message
    std::int32_t epoch = 0;         // last preset epoch received or bumped
    bool busy = false;              // a mirror write is in progress
    bool polling = false;           // an idle-poll re-request is in progress
    bool enhanced = true;           // ENHANCED (id 500)
    bool wheelLock = false;         // WHEEL GLOBAL LOCK (id 642)
    bool loading = false;           // between command 7168 and the next epoch
    float playMode = 0.0f;          // PLAY MODE (id 518)
    float glideMode = 0.0f;         // GLIDE MODE (id 585)
    float voicePool = 12.0f;        // VOICE POOL (id 587)
};

}  // namespace ov25
