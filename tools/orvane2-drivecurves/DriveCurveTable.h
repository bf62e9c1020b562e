#pragma once

#include <string>

namespace ov25::drivecurves {

// The text of modules/fx/expanded/CharacteristicDriveCurvesData.inc: the curves of
// drive circuits 5, 6 and 7 at 0, 6, ..., 48 dB on the table's square-law grid.
// The same numbers come out on every run.
std::string driveCurveTableSource();

}  // namespace ov25::drivecurves
