/*
 * Hands out one shared default record, built on the first call.
 */
#include "modules/fx/rack/FxParameters.h"

namespace orvane {

const FxParameters& defaultFxParameters()
{
    static const FxParameters record;
    return record;
}

}  // namespace orvane
