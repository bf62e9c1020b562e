#pragma once
// A sound for the instrument host patch: one value per control, by control id.
// Filled from the control table's defaults and a preset snapshot (keyed by
// control key).

#include "presets/ControlTable.h"
#include "presets/PresetSchema.h"

#include <array>
#include <string>

namespace ov25::instrument {
struct InstrumentSound
{
    // Control ids run from 1 to 644; ids without a control stay 0.
    static constexpr int kIdCount = 645;
    std::array<float, kIdCount> values{};
    std::string name;

    float at(int id) const noexcept { return id >= 0 && id < kIdCount ? values[static_cast<std::size_t>(id)] : 0.0f; }
    void set(int id, float value) noexcept
    {
        if (id >= 0 && id < kIdCount)
            values[static_cast<std::size_t>(id)] = value;
    }
};

// Every control at its control-table default.
inline InstrumentSound defaultInstrumentSound()
{
    InstrumentSound sound;
    sound.name = "Default";
    for (const ov25::ControlSpec& c : ov25::controls)
        sound.set(c.id, c.defaultValue);
    return sound;
}

// The snapshot's values over the defaults; keys no control has are ignored.
inline InstrumentSound instrumentSoundFrom(const ov25::Snapshot& snapshot)
{
    InstrumentSound sound = defaultInstrumentSound();
    sound.name = snapshot.name;
    for (const auto& [key, value] : snapshot.values)
        if (const ov25::ControlSpec* spec = ov25::controlByKey(static_cast<std::uint32_t>(key)))
            sound.set(spec->id, value);
    return sound;
}

}  // namespace ov25::instrument
