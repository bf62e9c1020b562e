#include "modules/fx/expanded/ExpandedFxParameters.h"

#include <algorithm>

namespace orvane {

ExpandedFxParameters expandedFxDefaults(int type)
{
    ExpandedFxParameters parameters{};

    // The row look-up maps any type onto a row; the detail page is taken for the
    // type as given, so a type outside 14..55 has the empty page.
    const ExpandedFxSpec& row = expandedFxSpec(type);
    const int controlCount = std::clamp(row.controlCount, 0, kExpandedFxMaxControls);
    for (int k = 0; k < controlCount; ++k)
        parameters.controls[k] = row.controls[k].defaultValue;

    const ExpandedFxDetailSpec& page = expandedFxDetailSpec(type);
    const int detailCount = std::clamp(page.count, 0, kExpandedFxMaxDetails);
    for (int d = 0; d < detailCount; ++d)
        parameters.detail[d] = page.controls[d].defaultValue;

    return parameters;
}

}  // namespace orvane
