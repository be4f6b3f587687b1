#pragma once

#include "Kestrix/model/SlotPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrix {

// Storage for the line objects of one buffer, whatever their width: slots (SlotPool.h) of the size of
// a line object. A scrollback of 10,000 lines fills three fifths of a block, which then takes a large
// page: the rest it leaves unused adds some 0.4 bytes to each cell of a full scrollback of 200
// columns, while in a virtual machine touching the objects' small pages one by one cost a fresh
// terminal 1.4 ms over its first 10,000 lines, as much as 13,000 later ones take. A line finds its
// pool from its own address, so it carries no pointer to it. The buffer owns the pool; when the
// buffer goes while lines taken out of it still live, the pool goes with the last of them. Not
// thread-safe, as the buffer.
class LinePool {
public:
    struct Release {
        void operator()(LinePool *pool) const;
    };
    // The buffer's hold on its pool.
    using Owner = std::unique_ptr<LinePool, Release>;

    static Owner make(size_t objectBytes, int64_t lines);
    LinePool(const LinePool &) = delete;
    LinePool &operator=(const LinePool &) = delete;

    // An uninitialised slot for one line object; throws std::bad_alloc when no memory is left.
    void *allocate() { return slots_.allocate(); }
    // Gives a slot back to the pool it came from.
    static void deallocate(void *slot);

    size_t mappedBytes() const { return slots_.mappedBytes(); }
    size_t residentBytes() const { return slots_.residentBytes(); }
    size_t slotsInUse() const { return slots_.slotsInUse(); }
    void setLines(int64_t lines) { slots_.setLines(lines); }

private:
    LinePool(size_t objectBytes, int64_t lines)
        : slots_(objectBytes, lines, this)
    {
    }

    SlotPool slots_;
    // The buffer let go: the last line to leave deletes the pool.
    bool released_ = false;
};

} // namespace kestrix
