#include "Kestrix/model/GradualRelease.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrix {

void givePagesBackGradually(const void *data, size_t bytes)
{
    // Measured on such a machine: 400 MB unmapped at once stalled a thread sleeping on another CPU
    // for 57 ms; in pieces of 8 MiB its longest wait stayed at 12 ms, its usual 10 ms tick.
    constexpr size_t pieceBytes = size_t{8} << 20;
    if (data == nullptr || bytes < gradualReleaseBytes) {
        return;
    }
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + page) / page * page; // past the allocator's first page
    const uintptr_t end = (start + bytes) / page * page;
    for (uintptr_t piece = first; piece < end; piece += pieceBytes) {
        ::madvise(reinterpret_cast<void *>(piece), std::min<uintptr_t>(pieceBytes, end - piece),
                  MADV_DONTNEED);
    }
}

} // namespace kestrix
