#include "modules/fx/expanded/FxDelayLine.h"

#include <algorithm>

namespace orvane
{

void FxDelayLine::prepare(int32_t length)
{
    buffer.assign(static_cast<size_t>(std::max<int32_t>(length, 0)), 0.0f);
    rewind();
}

} // namespace orvane
