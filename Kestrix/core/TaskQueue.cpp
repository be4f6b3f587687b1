/*
 * ManualTaskQueue stores posted tasks in an unsorted vector, each with a due time on its own
 * millisecond clock and a sequence number, and runs nothing on its own. runPending repeatedly
 * takes the earliest due entry, with ties going to the earlier post, and advance moves the clock
 * before doing the same. async and asyncAfter both go through asyncAfterCancelable, whose sequence
 * number is the id that cancel looks up. A mutex guards the entries and the clock but is not held
 * while a task runs.
 */
#include "Kestrix/core/TaskQueue.h"

#include <algorithm>

namespace kestrix {

void ManualTaskQueue::async(Task task)
{
    asyncAfter(std::chrono::milliseconds(0), std::move(task));
}

void ManualTaskQueue::asyncAfter(std::chrono::milliseconds delay, Task task)
{
    asyncAfterCancelable(delay, std::move(task));
}

TaskQueue::TimerId ManualTaskQueue::asyncAfterCancelable(std::chrono::milliseconds delay, Task task)
{
    std::lock_guard lock(mutex_);
    const uint64_t sequence = nextSequence_++;
    // A negative delay is clamped to zero, so no task falls due before the current time.
    entries_.push_back({now_ + std::max(delay, std::chrono::milliseconds(0)), sequence, std::move(task)});
    return sequence;
}

void ManualTaskQueue::cancel(TimerId timer)
{
    // dropped is declared before the lock, so the cancelled task is destroyed after the mutex is
    // released. A destructor that posts or cancels would otherwise try to lock the mutex again
    // while it is still held.
    Task dropped;
    std::lock_guard lock(mutex_);
    const auto entry = std::ranges::find(entries_, timer, &Entry::sequence);
    if (entry != entries_.end()) {
        dropped = std::move(entry->task);
        entries_.erase(entry);
    }
}

bool ManualTaskQueue::takeNextDue(Task &task)
{
    std::lock_guard lock(mutex_);
    auto next = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->due > now_) {
            continue;
        }
        // Compares due time first, then sequence, so equal due times run in the order they were
        // posted.
        if (next == entries_.end() || std::tie(it->due, it->sequence) < std::tie(next->due, next->sequence)) {
            next = it;
        }
    }
    if (next == entries_.end()) {
        return false;
    }
    task = std::move(next->task);
    entries_.erase(next);
    return true;
}

int ManualTaskQueue::runPending()
{
    int ran = 0;
    Task task;
    // The lock is released while a task runs, so tasks may post more work.
    while (takeNextDue(task)) {
        task();
        ++ran;
    }
    return ran;
}

int ManualTaskQueue::advance(std::chrono::milliseconds by)
{
    {
        std::lock_guard lock(mutex_);
        // The clock moves under the lock, and the lock is released before due tasks run.
        now_ += by;
    }
    return runPending();
}

std::chrono::milliseconds ManualTaskQueue::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualTaskQueue::hasPending() const
{
    std::lock_guard lock(mutex_);
    return !entries_.empty();
}

} // namespace kestrix
