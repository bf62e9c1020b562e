#pragma once

namespace ov25 {

class LadderCircuit;
struct CurveSegment;

// Up to eight ladders solved one oversampled sample side by side, one lane per
// ladder: each lane is loaded from its ladder, takes LadderCircuit's scalar
// Newton steps (the same operations in the same order, element-wise IEEE
// arithmetic without contraction) and is stored back as LadderCircuit::tick
// stores it, so each ladder gets exactly the bits it gets alone.
struct LadderLanes
{
    static constexpr int maxLanes = 8;

    // `ladders` and `inputs` hold a whole number of registers' lanes: 2, 4 or
    // maxLanes (2..maxLanes of them are `count` real ladders, those past
    // `count` rest and are neither stepped nor stored). Writes `count` outputs.
    // Runs on the widest vectors the processor has.
    static void tick(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                     double* outputs) noexcept;

    // The same on SSE2 registers (every x86-64 processor) and on AVX
    // registers; tickWide only where wideAvailable().
    static void tickBaseline(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                             double* outputs) noexcept;
    static void tickWide(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                         double* outputs) noexcept;
    static bool wideAvailable() noexcept;

    // curveTanh, for lanes outside the table; compiled for the baseline.
    static double tanhOutsideTable(double v) noexcept;
    // The tanh table's segments.
    static const CurveSegment* tanhSegments() noexcept;
};

}  // namespace ov25
