#pragma once

#include <cstdint>

namespace orvane {

// The character filter's pre-drive curve; values are fixed. Any other value means no
// drive: the input reaches the model unshaped.
enum class DriveStyle : std::int32_t
{
    Linear = 0,
    Soft = 1,
    Tanh = 2,
    Asymmetric = 3,
};

}  // namespace orvane
