#include "Kestrix/model/LargePageMemory.h"

#include <cstdint>

#include <sys/mman.h>

namespace kestrix {

void *mapLargePageBlock(bool largePage)
{
    // Twice the size, so that an aligned block lies within; the ends around it go back at once.
    const size_t span = 2 * largePageBlockBytes;
    void *const mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto *const start = static_cast<char *>(mapped);
    const auto address = reinterpret_cast<uintptr_t>(start);
    const size_t head = (largePageBlockBytes - address % largePageBlockBytes) % largePageBlockBytes;
    char *const block = start + head;
    if (head > 0) {
        munmap(start, head);
    }
    munmap(block + largePageBlockBytes, span - head - largePageBlockBytes);
#if defined(MADV_HUGEPAGE)
    if (largePage) {
        // Advice only: where the kernel declines, the block works as it is.
        madvise(block, largePageBlockBytes, MADV_HUGEPAGE);
    }
#endif
    return block;
}

void populateBlockPages([[maybe_unused]] void *start, [[maybe_unused]] size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
}

void unmapLargePageBlock(void *block)
{
    munmap(block, largePageBlockBytes);
}

} // namespace kestrix
