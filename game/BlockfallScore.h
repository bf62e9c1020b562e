#pragma once

#include <cstdint>
#include <string>

namespace ov25 {

// One entry of the local rankings.
struct BlockfallScore
{
    std::string nick;             // cleaned nickname
    std::string date;             // UTC date of saving, "%Y-%m-%d" (10 bytes)
    std::string run;              // the game's run id, 1..80 bytes
    std::int32_t points = 0;      // 1..2,000,000,000
    std::int32_t level = 0;       // 1..99,999
    std::int32_t frames = 0;      // 1..216,000, 60 per second
    std::int32_t difficulty = 0;  // 0 EASY, 1 NORMAL, 2 HARD

    // Whether every field lies in its range; only such entries are kept.
    bool valid() const noexcept;
};

}  // namespace ov25
