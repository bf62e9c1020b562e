#pragma once
// Putting a block's events into time order on the audio thread.

#include <cstddef>
#include <span>
#include <utility>

namespace gmpi_host {

// Sorts `events` in place by `before`, keeping the order of events that
// neither comes before: an insertion sort, which needs no scratch memory (a
// library stable sort takes some) and costs little on a list that is nearly in
// order already, as a block's events are.
template <class Event, class Before>
void putInTimeOrder(std::span<Event> events, Before before) noexcept
{
    for (std::size_t i = 1; i < events.size(); ++i)
        for (std::size_t j = i; j > 0 && before(events[j], events[j - 1]); --j)
            std::swap(events[j], events[j - 1]);
}

}  // namespace gmpi_host
