#pragma once

#include <cstdint>

namespace ov25 {

struct CurveSegment;

// The unknowns, integrator memories and coefficients of up to eight ladders
// while one oversampled sample is solved, one lane per ladder, and the Newton
// steps that solve them side by side. Every lane does LadderCircuit's scalar
// step: the same operations in the same order, element-wise IEEE arithmetic
// without contraction, so each ladder gets exactly the bits it gets alone.
struct LadderLanes
{
    static constexpr int maxLanes = 8;

    alignas(32) double u[maxLanes];
    alignas(32) double y1[maxLanes];
    alignas(32) double y2[maxLanes];
    alignas(32) double y3[maxLanes];
    alignas(32) double y4[maxLanes];
    alignas(32) double s1[maxLanes];
    alignas(32) double s2[maxLanes];
    alignas(32) double s3[maxLanes];
    alignas(32) double s4[maxLanes];
    alignas(32) double g[maxLanes];
    alignas(32) double k[maxLanes];
    alignas(32) double drive[maxLanes];
    // All ones while a lane takes steps; lanes at and past `count` rest.
    alignas(32) std::int64_t solving[maxLanes];
    int count = 0;

    // At most maxIterations Newton steps on every lane still solving, on the
    // widest vectors the processor has.
    void solve(int maxIterations) noexcept;

    // The same on SSE2 registers (every x86-64 processor) and on AVX
    // registers; solveWide only where wideAvailable().
    void solveBaseline(int maxIterations) noexcept;
    void solveWide(int maxIterations) noexcept;
    static bool wideAvailable() noexcept;

    // curveTanh, for lanes outside the table; compiled for the baseline.
    static double tanhOutsideTable(double v) noexcept;
    // The tanh table's segments.
    static const CurveSegment* tanhSegments() noexcept;
};

} // namespace ov25
