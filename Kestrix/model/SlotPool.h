#pragma once

#include "Kestrix/model/LargePageMemory.h"

#include <cstddef>
#include <cstdint>

namespace kestrix {

// Slots of one size for the lines of one buffer (their cells, CellPool.h, or the line objects,
// LinePool.h), carved from two-megabyte blocks (LargePageMemory.h). A block that the buffer's lines
// will fill at least half of is backed by a large page, so that a growing scrollback touches fresh
// memory at a fraction of the cost of heap pages; one they will fill less (all of a screen without
// scrollback, the last of some scrollbacks) keeps small pages, of which only those touched are
// resident, where a large page would be resident whole; those are faulted in ahead of use in runs of
// pages rather than one by one. A freed slot goes on its block's free list and is handed out again
// before fresh memory is; a block whose slots are all free goes back to the kernel, except one kept
// for the next lines. Not thread-safe: the lines of a buffer belong to one thread.
class SlotPool {
public:
    // `lines`: how many lines the buffer holds at most, each taking one slot. `owner`: what ownerOf
    // tells of each slot.
    SlotPool(size_t slotBytes, int64_t lines, void *owner = nullptr);
    ~SlotPool();
    SlotPool(const SlotPool &) = delete;
    SlotPool &operator=(const SlotPool &) = delete;

    // False when a slot is too large for a block to hold many: allocate must not be called then.
    bool usable() const { return slotsPerBlock_ > 0; }
    // An uninitialised slot, aligned for a pointer; throws std::bad_alloc when no memory is left.
    void *allocate();
    void deallocate(void *slot);
    // The owner of the pool a slot in use came from, found from the slot's address.
    static void *ownerOf(const void *slot);

    // The memory taken from the kernel, untouched parts included.
    size_t mappedBytes() const { return blocks_ * largePageBlockBytes; }
    // The part of it that is resident, within a small page a block: the large-page blocks whole and
    // the slots of the others that were ever handed out (not the pages faulted in ahead of them for
    // the lines still to come).
    size_t residentBytes() const { return largeBlocks_ * largePageBlockBytes + smallBlockBytesTouched_; }
    size_t slotsInUse() const { return slotsInUse_; }
    // The buffer's line count changed: the blocks mapped from now on follow it.
    void setLines(int64_t lines) { lines_ = lines; }
    // Keeps no empty block from now on and gives back the one it kept.
    void retire();

private:
    struct Block;

    static Block *blockOf(const void *slot);
    Block *newBlock();
    std::byte *slotAt(Block *block, size_t index) const;
    // Faults in the small pages of `block` up to `slotEnd` and some way beyond, where not yet done.
    void populateAhead(Block *block, const std::byte *slotEnd);
    void linkPartial(Block *block);
    void unlinkPartial(Block *block);
    void releaseEmpty(Block *block);

    size_t slotBytes_;
    size_t slotsPerBlock_;
    int64_t lines_;
    void *owner_;
    // The blocks with a free slot, the one used last first.
    Block *partial_ = nullptr;
    // An empty block kept back, so that a line freed and another made at a block's edge do not give
    // memory back and take it again.
    Block *spare_ = nullptr;
    size_t blocks_ = 0;
    size_t largeBlocks_ = 0;
    size_t smallBlockBytesTouched_ = 0;
    size_t slotsInUse_ = 0;
    bool retired_ = false;
};

} // namespace kestrix
