/*
 * Replaces the global operator new and delete with versions that count each allocation and track
 * bytes live and their peak in three relaxed atomics that a bench reads around a stretch of code.
 * Every form of new goes through countedAllocate and every form of delete goes through
 * countedFree, so the live figure rises and falls by matching amounts.
 */
#include "support/CountingAllocator.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace benchmemory {

std::atomic<int64_t> allocationCount{0};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakLiveBytes{0};

} // namespace benchmemory

namespace {

using benchmemory::allocationCount;
using benchmemory::liveBytes;
using benchmemory::peakLiveBytes;

void *countedAllocate(size_t size)
{
    // A zero-byte request still asks malloc for one byte, so new returns a distinct non-null
    // pointer.
    void *pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    // The rounded usable size is counted rather than the requested size, because countedFree can
    // read only that figure back when it subtracts.
    const auto usable = static_cast<int64_t>(malloc_usable_size(pointer));
    const int64_t live = liveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
    int64_t peak = peakLiveBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a peak at
    // least as high.
    while (live > peak && !peakLiveBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return pointer;
}

void countedFree(void *pointer)
{
    if (pointer != nullptr) {
        liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)), std::memory_order_relaxed);
        std::free(pointer);
    }
}

} // namespace

void *operator new(size_t size)
{
    return countedAllocate(size);
}

void *operator new[](size_t size)
{
    return countedAllocate(size);
}

void operator delete(void *pointer) noexcept
{
    countedFree(pointer);
}

void operator delete[](void *pointer) noexcept
{
    countedFree(pointer);
}

// The given size is ignored; the usable size is read again so the subtraction matches what
// allocation added.
void operator delete(void *pointer, size_t) noexcept
{
    countedFree(pointer);
}

void operator delete[](void *pointer, size_t) noexcept
{
    countedFree(pointer);
}
