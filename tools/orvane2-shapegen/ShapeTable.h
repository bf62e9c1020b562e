#pragma once

#include <string>

namespace ov25::shapegen {

// The text of modules/fx/expanded/ReferenceFxShapesData.inc: the sixteen shaping
// curves of the saturation effects at nine drive levels, 1025 points each over the
// input range -3..+3. The same numbers come out on every run.
std::string shapeTableSource();

// Curve `curve` (1..16) at drive level `level` (0..8) for an input x, in double
// precision: the closed forms the table samples.
double shapeValue(int curve, int level, double x);

}  // namespace ov25::shapegen
