#pragma once

#include <cstddef>

namespace kestrix {

// Memory straight from the kernel in blocks of two megabytes on a two-megabyte boundary, which the
// kernel may back with one large page each: touching a fresh block then costs one page fault
// instead of five hundred, but the whole block is resident from the first touch on.
inline constexpr size_t largePageBlockBytes = size_t{2} << 20;

// A new block of `largePageBlockBytes`, zero-filled, which the kernel is asked to back with a large
// page when `largePage` (where it declines, the block works with small pages); nullptr when the
// kernel has no memory left.
void *mapLargePageBlock(bool largePage);
// Faults in the pages of `bytes` bytes from `start` (page-aligned) of a block in one call, where the
// kernel can; advice only.
void populateBlockPages(void *start, size_t bytes);
// Gives a block from mapLargePageBlock back to the kernel.
void unmapLargePageBlock(void *block);

} // namespace kestrix
