#pragma once
// A replacement of the global allocation function that counts the requests
// made while `counting_allocator::counting` is set, and the bytes they ask for,
// in every thread (the module bundle's requests included); a thread that sets
// its own `threadCounting` also counts its own requests in `threadCount`.
// Defines the replacement functions, so a test program includes it in one of
// its files only.

#include <atomic>
#include <cstdlib>
#include <new>

namespace counting_allocator {
inline std::atomic<bool> counting{false};
inline std::atomic<long> count{0};
inline std::atomic<long long> bytes{0};
inline thread_local bool threadCounting = false;
inline thread_local long threadCount = 0;
}  // namespace counting_allocator

void* operator new(std::size_t size)
{
    if (counting_allocator::counting.load(std::memory_order_relaxed)) {
        counting_allocator::count.fetch_add(1, std::memory_order_relaxed);
        counting_allocator::bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    }
    if (counting_allocator::threadCounting)
        ++counting_allocator::threadCount;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The replacements pair malloc with free; the compiler cannot see that the two
// halves belong together once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
