#include "Kestrix/model/SlotPool.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kestrix {
namespace {

// The address sanitizer knows nothing of slots within a block: it is told which are free, so that a
// line touching memory it gave back is caught as it would be on the heap.
void markFree([[maybe_unused]] void *at, [[maybe_unused]] size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
}

void markInUse([[maybe_unused]] void *at, [[maybe_unused]] size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
}

// The header at the start of each block, where a freed slot finds its block from its address alone.
constexpr size_t headerBytes = 64;
// Fewer slots than this to a block and the slots are too large to gain: their owners go to the heap.
constexpr size_t minimumSlotsPerBlock = 16;
// The small pages of a block are faulted in this many bytes at a time, ahead of the slots handed
// out: one call to the kernel instead of one fault for each page.
constexpr size_t populateBytes = size_t{128} << 10;
constexpr size_t smallPageBytes = 4096;

} // namespace

struct SlotPool::Block {
    // In the list of blocks with a free slot.
    Block *previous = nullptr;
    Block *next = nullptr;
    // The last slot freed; each free slot starts with the address of the one freed before it.
    std::byte *freeSlot = nullptr;
    uint32_t used = 0;
    // Slots handed out at least once; those after them were never touched.
    uint32_t carved = 0;
    bool large = false;
    void *owner = nullptr;
    // Where the pages not yet faulted in start, in a block of small pages.
    std::byte *populatedEnd = nullptr;
};

SlotPool::SlotPool(size_t slotBytes, int64_t lines, void *owner)
    : slotBytes_((std::max<size_t>(slotBytes, 1) + alignof(std::byte *) - 1) / alignof(std::byte *) *
                 alignof(std::byte *))
    , slotsPerBlock_(slotBytes == 0 ? 0 : (largePageBlockBytes - headerBytes) / slotBytes_)
    , lines_(lines)
    , owner_(owner)
{
    static_assert(sizeof(Block) <= headerBytes);
    if (slotsPerBlock_ < minimumSlotsPerBlock) {
        slotsPerBlock_ = 0;
    }
}

SlotPool::~SlotPool()
{
    // Every slot's owner holds a share of the pool's owner, so none is left.
    assert(slotsInUse_ == 0 && partial_ == nullptr);
    retire();
}

void *SlotPool::allocate()
{
    Block *block = partial_;
    if (block == nullptr) {
        block = spare_ != nullptr ? std::exchange(spare_, nullptr) : newBlock();
        linkPartial(block);
    }
    std::byte *slot = block->freeSlot;
    if (slot != nullptr) {
        markInUse(slot, slotBytes_);
        std::memcpy(&block->freeSlot, slot, sizeof block->freeSlot);
    } else {
        slot = slotAt(block, block->carved++);
        markInUse(slot, slotBytes_);
        if (!block->large) {
            smallBlockBytesTouched_ += slotBytes_;
            populateAhead(block, slot + slotBytes_);
        }
    }
    if (++block->used == slotsPerBlock_) {
        unlinkPartial(block);
    }
    ++slotsInUse_;
    return slot;
}

SlotPool::Block *SlotPool::blockOf(const void *slot)
{
    const auto address = reinterpret_cast<uintptr_t>(slot);
    return reinterpret_cast<Block *>(address - address % largePageBlockBytes);
}

void *SlotPool::ownerOf(const void *slot)
{
    return blockOf(slot)->owner;
}

void SlotPool::deallocate(void *freed)
{
    auto *const slot = static_cast<std::byte *>(freed);
    Block *const block = blockOf(slot);
    assert(static_cast<size_t>(slot - slotAt(block, 0)) % slotBytes_ == 0);
    assert(block->used > 0 && slot < slotAt(block, block->carved));
    std::memcpy(slot, &block->freeSlot, sizeof block->freeSlot);
    block->freeSlot = slot;
    markFree(slot, slotBytes_);
    --slotsInUse_;
    if (block->used-- == slotsPerBlock_) {
        linkPartial(block);
    }
    if (block->used == 0) {
        unlinkPartial(block);
        releaseEmpty(block);
    }
}

void SlotPool::retire()
{
    retired_ = true;
    if (spare_ != nullptr) {
        releaseEmpty(std::exchange(spare_, nullptr));
    }
}

SlotPool::Block *SlotPool::newBlock()
{
    // Large while the lines fill at least half of this block too: faulting in the small pages of a
    // block's last half costs more than the memory a large page leaves unused (in a virtual machine
    // each small page can cost a trap on its first use even when faulted in ahead). The lines a
    // ring holds beyond its count for a moment (a cleared screen kept for reuse) fit in the small
    // pages of the next.
    const size_t linesBefore = blocks_ * slotsPerBlock_;
    const bool large = linesBefore + slotsPerBlock_ / 2 <= static_cast<size_t>(std::max<int64_t>(lines_, 0));
    void *const memory = mapLargePageBlock(large);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto *const block = new (memory) Block;
    block->large = large;
    block->owner = owner_;
    block->populatedEnd = reinterpret_cast<std::byte *>(block);
    ++blocks_;
    largeBlocks_ += large ? 1 : 0;
    markFree(slotAt(block, 0), largePageBlockBytes - headerBytes);
    return block;
}

void SlotPool::populateAhead(Block *block, const std::byte *slotEnd)
{
    if (slotEnd <= block->populatedEnd) {
        return;
    }
    // No further than the lines the buffer may still make, so that no more is resident than they
    // would fault in themselves.
    const auto lines = static_cast<size_t>(std::max<int64_t>(lines_, 0));
    const size_t linesToCome = lines > slotsInUse_ ? lines - slotsInUse_ : 1;
    const size_t wanted = std::min(populateBytes, linesToCome * slotBytes_ + smallPageBytes - 1);
    std::byte *const blockEnd = reinterpret_cast<std::byte *>(block) + largePageBlockBytes;
    std::byte *const end = std::min(blockEnd, block->populatedEnd + wanted / smallPageBytes * smallPageBytes);
    populateBlockPages(block->populatedEnd, static_cast<size_t>(end - block->populatedEnd));
    block->populatedEnd = end;
}

std::byte *SlotPool::slotAt(Block *block, size_t index) const
{
    return reinterpret_cast<std::byte *>(block) + headerBytes + index * slotBytes_;
}

void SlotPool::linkPartial(Block *block)
{
    block->previous = nullptr;
    block->next = partial_;
    if (partial_ != nullptr) {
        partial_->previous = block;
    }
    partial_ = block;
}

void SlotPool::unlinkPartial(Block *block)
{
    if (block->previous != nullptr) {
        block->previous->next = block->next;
    } else {
        partial_ = block->next;
    }
    if (block->next != nullptr) {
        block->next->previous = block->previous;
    }
    block->previous = block->next = nullptr;
}

void SlotPool::releaseEmpty(Block *block)
{
    if (spare_ == nullptr && !retired_) {
        spare_ = block;
        return;
    }
    // The sanitizer forgets the block, or memory mapped there later would read as freed.
    markInUse(block, largePageBlockBytes);
    --blocks_;
    largeBlocks_ -= block->large ? 1 : 0;
    smallBlockBytesTouched_ -= block->large ? 0 : block->carved * slotBytes_;
    unmapLargePageBlock(block);
}

} // namespace kestrix
