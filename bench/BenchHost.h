#pragma once
// The instrument's module bundle, loaded once for every benchmark of a program
// and kept until the program ends.

#include "platform/host/ModuleHost.h"

namespace bench_host {
inline gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle loaded(ORVANE2_BUNDLE_PATH);
    return loaded;
}
}  // namespace bench_host
