#pragma once
// Note counting behind the Modern FX module's polyphony gain compensation: how
// many notes sound, from the MIDI 1.0 channel messages the module receives.
// Held notes count per channel and key; releases held back by the sustain pedal
// stay counted until the pedal rises; a released note keeps counting for a hold
// time (its release tail still sounds) in one of 64 hold slots.

#include <array>
#include <cstdint>

namespace ov25 {
struct PolyCompensation
{
    static constexpr int kChannels = 16;
    static constexpr int kKeys = 128;
    static constexpr int kHoldSlots = 64;
    // Held plus deferred counts of one key never exceed this.
    static constexpr int kMaxCountPerKey = 127;

    struct HoldSlot
    {
        std::int32_t samplesLeft = 0;  // 0: free
        std::int32_t channel = 0;
    };

    std::array<std::array<std::uint16_t, kKeys>, kChannels> held{};
    std::array<std::array<std::uint16_t, kKeys>, kChannels> deferred{};
    std::array<bool, kChannels> pedal{};
    std::array<HoldSlot, kHoldSlots> holdSlots{};
    std::int32_t heldTotal = 0;
    double sampleRate = 48000.0;
    double holdSeconds = 1.0;

    // One MIDI 1.0 channel message. Messages other than note on, note off and the
    // sustain, reset-all-controllers, all-sound-off and all-notes-off controllers
    // (the mode messages 124-127 among them, which act as all notes off) are
    // ignored, and so is any message whose data bytes are not 7-bit values.
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    // Counts, pedals, hold slots and total back to zero; rate and hold time stay.
    void clear() noexcept;

    // Notes held (or held by the pedal) plus releases still within their hold time.
    [[nodiscard]] std::int32_t soundingNotes() const noexcept;

    // Every hold slot counts down by a block of sampleCount samples.
    void advance(int sampleCount) noexcept;

private:
    void startHold(int channel) noexcept;
    void releaseDeferred(int channel) noexcept;
};

}  // namespace ov25
