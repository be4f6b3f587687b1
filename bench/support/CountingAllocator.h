#pragma once

#include <atomic>
#include <cstdint>

// Linked into a bench, this replaces the global operator new and delete with ones that count: heap
// allocations made, bytes live (as the allocator rounds them) and the peak of live bytes. A bench
// measures a stretch by reading the counters before and after it; it may set the peak to the live
// figure to measure a peak from there.
namespace benchmemory {

extern std::atomic<int64_t> allocationCount;
extern std::atomic<int64_t> liveBytes;
extern std::atomic<int64_t> peakLiveBytes;

} // namespace benchmemory
