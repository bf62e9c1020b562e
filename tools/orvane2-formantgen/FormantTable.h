#pragma once

#include <string>

namespace ov25::formantgen {

// The text of dsp/filters/VectorFormantsData.inc: the vector formant model's
// 108 grid points (vowel x speaker group x resonance), built from published vowel
// data. The same numbers come out on every run.
std::string formantTableSource();

}  // namespace ov25::formantgen
