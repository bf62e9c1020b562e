#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vesk::au {

// One AU parameter of the shell: the fixed identity, raw range and unit under
// which AU sessions and presets of the older AU build address the hosted
// instrument's parameter at the same position.
struct ParameterContract
{
    std::uint32_t nativeId;               // AU parameter ID, 8..1222, strictly ascending
    const char* name;                     // name the hosted parameter must carry; also its AU name
    float minimum;                        // raw AU value standing for normalized 0
    float maximum;                        // raw AU value standing for normalized 1
    std::uint32_t unit;                   // AU unit: 0 generic, 1 indexed
    std::int32_t legacyId;                // "id" of the matching Param in preset state XML
    std::array<std::int32_t, 17> values;  // raw values of a discrete row, in order
    std::uint32_t valueCount;             // 0 for a continuous row
};

inline constexpr std::size_t parameterContractCount = 1006;

// Row j mirrors hosted parameter j.
extern const std::array<ParameterContract, parameterContractCount> parameterContracts;

}  // namespace vesk::au
