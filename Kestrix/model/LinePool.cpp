/*
 * Deletes the pool once the buffer has released it and no slots are in use, whichever of the two
 * happens last.
 */
#include "Kestrix/model/LinePool.h"

namespace kestrix {

LinePool::Owner LinePool::make(size_t objectBytes, int64_t lines)
{
    return Owner(new LinePool(objectBytes, lines));
}

void LinePool::Release::operator()(LinePool *pool) const
{
    if (pool->slotsInUse() == 0) {
        delete pool;
    } else {
        pool->released_ = true;
    }
}

void LinePool::deallocate(void *slot)
{
    // The slot's block header names its pool, so no pool pointer is needed.
    auto *const pool = static_cast<LinePool *>(SlotPool::ownerOf(slot));
    pool->slots_.deallocate(slot);
    if (pool->released_ && pool->slotsInUse() == 0) {
        delete pool;
    }
}

} // namespace kestrix
