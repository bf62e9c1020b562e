#pragma once

#include <string>

namespace ov25 {

// The online scoreboard client of one difficulty. Its nickname filter serves
// the game screen and the local ranking store as well.
class BlockfallOnline {
public:
    // Longest nickname kept, in UTF-16 code units.
    static constexpr int maxNickUnits = 16;

    // Keeps the letters, marks and digits of any script and space, hyphen,
    // full stop and underscore, judged per UTF-16 code unit (so characters
    // outside the Basic Multilingual Plane disappear), at most 16 units, then
    // strips spaces at both ends. Invalid UTF-8 or nothing left gives
    // "PLAYER". Never fails.
    static std::string cleanNick(const std::string& nick);
};

}  // namespace ov25
