#pragma once

#include "Kestrix/model/CharData.h"
#include "Kestrix/model/LargePageMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrix {

// Cell storage for the lines of one buffer width: slots of `cells` cells carved from two-megabyte
// blocks (LargePageMemory.h). A block that the buffer's lines will fill at least half of is backed
// by a large page, so that a growing scrollback touches fresh memory at a fraction of the cost of
// heap pages; one they will fill less (all of a screen without scrollback, the last of some
// scrollbacks) keeps small pages, of which only those touched are resident, where a large page
// would be resident whole. A
// freed slot goes on its block's free list and is handed out again before fresh memory is; a block
// whose slots are all free goes back to the kernel, except one kept for the next lines. Not
// thread-safe: the lines of a buffer belong to one thread.
class CellPool {
public:
    // `lines`: how many lines the buffer holds at most.
    CellPool(size_t cells, int64_t lines);
    ~CellPool();
    CellPool(const CellPool &) = delete;
    CellPool &operator=(const CellPool &) = delete;

    size_t slotCells() const { return slotCells_; }
    // Whether an array of `cells` cells comes from here: those of the pool's width, unless that
    // width is too large for a block to hold many.
    bool pools(size_t cells) const { return cells == slotCells_ && slotsPerBlock_ > 0; }
    // An uninitialised slot; throws std::bad_alloc when no memory is left.
    CharData *allocate();
    void deallocate(CharData *slot);

    // The memory taken from the kernel, untouched parts included.
    size_t mappedBytes() const { return blocks_ * largePageBlockBytes; }
    // The part of it that is resident, within a small page a block: the large-page blocks whole and
    // the slots of the others that were ever handed out.
    size_t residentBytes() const { return largeBlocks_ * largePageBlockBytes + smallBlockBytesTouched_; }
    size_t slotsInUse() const { return slotsInUse_; }
    // The buffer's line count changed: the blocks mapped from now on follow it.
    void setLines(int64_t lines) { lines_ = lines; }
    // Keeps no empty block from now on (the buffer moved to another width) and gives back the one
    // it kept.
    void retire();

private:
    struct Block;

    Block *newBlock();
    std::byte *slotAt(Block *block, size_t index) const;
    void linkPartial(Block *block);
    void unlinkPartial(Block *block);
    void releaseEmpty(Block *block);

    size_t slotCells_;
    size_t slotBytes_;
    size_t slotsPerBlock_;
    int64_t lines_;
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
    // The allocators that refer to the pool.
    size_t shares_ = 0;
    friend class CellAllocator;
};

// The allocator of a line's cells: arrays of its pool's width come from the pool, any other (and
// every array when there is no pool) from the heap. Each allocator holds a share of its pool, and the
// last share deletes it, so no line outlives the memory its cells live in. The count is as
// single-threaded as the pool; one pointer, where a shared_ptr would add a word to every line.
class CellAllocator {
public:
    using value_type = CharData;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    template <typename U> struct rebind {
        static_assert(std::is_same_v<U, CharData>);
        using other = CellAllocator;
    };

    CellAllocator() = default;
    // The first share of a new pool.
    explicit CellAllocator(std::unique_ptr<CellPool> pool)
        : pool_(pool.release())
    {
        share();
    }
    CellAllocator(const CellAllocator &other)
        : pool_(other.pool_)
    {
        share();
    }
    // Moves hand the share over, so that a vector's swap never counts.
    CellAllocator(CellAllocator &&other) noexcept
        : pool_(std::exchange(other.pool_, nullptr))
    {
    }
    CellAllocator &operator=(CellAllocator other) noexcept
    {
        std::swap(pool_, other.pool_);
        return *this;
    }
    ~CellAllocator()
    {
        if (pool_ != nullptr && --pool_->shares_ == 0) {
            delete pool_;
        }
    }

    CharData *allocate(size_t count)
    {
        return pool_ && pool_->pools(count) ? pool_->allocate() : std::allocator<CharData>().allocate(count);
    }
    void deallocate(CharData *cells, size_t count)
    {
        if (pool_ && pool_->pools(count)) {
            pool_->deallocate(cells);
        } else {
            std::allocator<CharData>().deallocate(cells, count);
        }
    }

    CellPool *pool() const { return pool_; }

    friend bool operator==(const CellAllocator &a, const CellAllocator &b) { return a.pool_ == b.pool_; }

private:
    void share()
    {
        if (pool_ != nullptr) {
            ++pool_->shares_;
        }
    }

    CellPool *pool_ = nullptr;
};

} // namespace kestrix
