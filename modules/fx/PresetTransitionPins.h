#pragma once
// The local pin indices of the Preset Transition module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct PresetTransitionPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Preset Transition";
    static constexpr int midiIn = 0;      // MIDI in
    static constexpr int midiOut = 1;     // MIDI out: the input, and all-notes-off on a preset change
    static constexpr int preset = 2;      // int in: preset number
    static constexpr int presetSent = 3;  // int out
};

}  // namespace ov25
