#pragma once

#include "Kestrix/model/CharData.h"
#include "Kestrix/model/SlotPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrix {

// Cell storage for the lines of one buffer width: slots of `cells` cells (SlotPool.h).
class CellPool {
public:
    // `lines`: how many lines the buffer holds at most.
    CellPool(size_t cells, int64_t lines)
        : slotCells_(cells)
        , slots_(cells * sizeof(CharData), lines)
    {
    }
    CellPool(const CellPool &) = delete;
    CellPool &operator=(const CellPool &) = delete;

    size_t slotCells() const { return slotCells_; }
    // Whether an array of `cells` cells comes from here: those of the pool's width, unless that
    // width is too large for a block to hold many.
    bool pools(size_t cells) const { return cells == slotCells_ && slots_.usable(); }
    // An uninitialised slot; throws std::bad_alloc when no memory is left.
    CharData *allocate() { return static_cast<CharData *>(slots_.allocate()); }
    void deallocate(CharData *slot) { slots_.deallocate(slot); }

    size_t mappedBytes() const { return slots_.mappedBytes(); }
    size_t residentBytes() const { return slots_.residentBytes(); }
    size_t slotsInUse() const { return slots_.slotsInUse(); }
    void setLines(int64_t lines) { slots_.setLines(lines); }
    // Keeps no empty block from now on (the buffer moved to another width) and gives back the one
    // it kept.
    void retire() { slots_.retire(); }

private:
    size_t slotCells_;
    SlotPool slots_;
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
