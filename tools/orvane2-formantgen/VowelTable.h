#pragma once

#include <string>

namespace ov25::formantgen {

// The text of dsp/filters/VectorVowelFilterData.inc: the vowel filter's early
// impulses and five formant resonators on 9 vowel x 3 structure x 4 resonance grid
// points. The same numbers come out on every run.
std::string vowelTableSource();

}  // namespace ov25::formantgen
