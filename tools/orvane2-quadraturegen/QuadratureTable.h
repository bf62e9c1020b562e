#pragma once

#include <array>
#include <string>

namespace ov25::quadraturegen {

using Row = std::array<double, 12>;  // branch A (six), then branch B (six)

// Phase of the delayed branch B minus branch A, plus 90, in degrees, at `hz` for a
// network running at `rate`: 0 for an exact quadrature pair.
double phaseErrorDegrees(const Row& row, double hz, double rate);

// The largest |phaseErrorDegrees| over 20 Hz .. 20 kHz (4001 log-spaced points).
double worstPhaseErrorDegrees(const Row& row, double rate);

// The text of modules/fx/expanded/VectorQuadratureData.inc: the 48000 row as given,
// every other row designed for the least worst-case phase error over 20 Hz .. 20 kHz
// at its rate, with the given leading values of the 44100 and 384000 rows kept. The
// same numbers come out on every run.
std::string quadratureTableSource();

}  // namespace ov25::quadraturegen
