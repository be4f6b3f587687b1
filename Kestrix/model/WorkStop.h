#pragma once

#include <atomic>

namespace kestrix {

// Whether the result of work running on another thread is still wanted. Its owner sets it once
// nobody waits for the result (the work was given up, or its executor has gone); the work reads it
// between its steps (rows, chunks) and ends early, so it no longer takes a worker.
class WorkStop {
public:
    void request() { requested_.store(true, std::memory_order_relaxed); }
    bool requested() const { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
};

} // namespace kestrix
