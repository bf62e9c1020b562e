#pragma once

#include <cstdint>

namespace orvane {

// The circuit kernels' extra controls: two amounts (used as 0..1) and two variants
// (A used as 0..2, B as 0..3). Their meaning depends on the kernel.
struct FilterCircuitParameters
{
    float amountA = 0.0f;
    float amountB = 0.0f;
    std::int32_t variantA = 0;
    std::int32_t variantB = 1;
};

}  // namespace orvane
