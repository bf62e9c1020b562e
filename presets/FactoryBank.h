#pragma once

#include "presets/PresetSchema.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace ov25 {

// The instrument's 101 built-in sounds in bank order (a preset's position is
// its factory number): "factory:init" first, then the "Bass", "Lead",
// "Keys & Organ", "Plucks", "Brass & Strings", "Pads" and "Textures" runs.
// Each snapshot holds one value per control, keyed by control key, and an
// empty state. Every call builds a new, equal bank.
std::vector<FactoryPreset> makeFactoryBank();

// Position of the preset whose id equals `idOrName`, or else whose name
// matches it ignoring ASCII case. When none does, the std::runtime_error says
// which names exist.
std::size_t findFactoryPreset(const std::vector<FactoryPreset>& bank, std::string_view idOrName);

}  // namespace ov25
