#include "Kestrix/model/LargeFrees.h"

#include <malloc.h>

namespace kestrix {

void returnLargeFreesToTheSystem()
{
    // Setting either value also turns off glibc's adjusting of both.
    constexpr int mappedFrom = 1 << 20;
    constexpr int trimmedPast = 8 << 20;
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, trimmedPast);
}

} // namespace kestrix
