#pragma once

#include <cstddef>

namespace kestrix {

// Below this a buffer is handed back in one go: unmapping it is quick wherever it runs.
inline constexpr size_t gradualReleaseBytes = size_t{32} << 20;

// Gives the pages of a large buffer back to the kernel a few megabytes at a time, before it is
// freed. On some virtual machines unmapping hundreds of megabytes in one call holds up every thread
// of the process, the window's among them, for tens of milliseconds, even from a worker; in pieces
// it does not, and the free that follows finds nothing left to give back.
//
// The caller owns the buffer alone and frees it right after: what it held reads as zeros from here
// on. Smaller buffers are left alone, as are the first and last partial pages, where the allocator
// keeps its own records.
void givePagesBackGradually(const void *data, size_t bytes);

} // namespace kestrix
