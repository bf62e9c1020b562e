#pragma once
// Putting a block's events into time order on the audio thread.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace gmpi_host {

// Sorts `events` by `before`, keeping the order of events that neither comes
// before (a stable sort), in O(n log n) and without allocating: a merge sort
// that merges into `scratch` and back, which must hold at least as many events
// as `events` (its owner makes that room when it makes the events' own).
// Short runs are put in order by insertion first, and a list already in
// order, as a block's events mostly are, costs one pass.
template <class Event, class Before>
void putInTimeOrder(std::span<Event> events, std::span<Event> scratch, Before before) noexcept
{
    const std::size_t n = events.size();
    if (std::is_sorted(events.begin(), events.end(), before))
        return;
    constexpr std::size_t kRun = 16;
    for (std::size_t start = 0; start < n; start += kRun) {
        const std::size_t end = std::min(n, start + kRun);
        for (std::size_t i = start + 1; i < end; ++i) {
            Event e = std::move(events[i]);
            std::size_t j = i;
            for (; j > start && before(e, events[j - 1]); --j)
                events[j] = std::move(events[j - 1]);
            events[j] = std::move(e);
        }
    }
    // Runs of kRun, then twice as long each pass, merged from one side to
    // the other; an event of the right run goes first only when it comes
    // strictly before.
    Event* from = events.data();
    Event* to = scratch.data();
    for (std::size_t width = kRun; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t middle = std::min(n, left + width), right = std::min(n, left + 2 * width);
            if (middle == right || !before(from[middle], from[middle - 1])) {
                std::move(from + left, from + right, to + left);  // in order already
                continue;
            }
            std::size_t i = left, j = middle, k = left;
            while (i < middle && j < right)
                to[k++] = before(from[j], from[i]) ? std::move(from[j++]) : std::move(from[i++]);
            std::move(from + i, from + middle, to + k);
            std::move(from + j, from + right, to + k + (middle - i));
        }
        std::swap(from, to);
    }
    if (from != events.data())
        std::move(from, from + n, events.data());
}

// The order of events that carry a sample `offset` and an `order` of arrival:
// by offset, equal offsets in the order they came.
struct OffsetThenArrival
{
    template <class Event>
    bool operator()(const Event& a, const Event& b) const noexcept
    {
        return a.offset < b.offset || (a.offset == b.offset && a.order < b.order);
    }
};

}  // namespace gmpi_host
