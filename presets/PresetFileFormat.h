#pragma once
// What the preset library's store takes from its codec besides encode and
// decode: the container check it runs on the schema's template, and the rule
// for preset names.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov25 {

// Throws the codec's sentence when the bytes hold no readable preset container.
void requirePresetContainer(const std::vector<std::uint8_t>& file);

// A preset name as stored: surrounding blanks removed; empty, over-long, with
// control characters or not UTF-8 is refused with a sentence for the user.
std::string cleanPresetName(std::string_view name);

}  // namespace ov25
