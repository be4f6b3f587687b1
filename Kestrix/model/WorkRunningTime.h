#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <time.h>

namespace kestrix {

// How long a piece of work has run on its worker: the worker thread's own CPU time since it began
// the work, so the time the thread waited for a CPU (a busy machine, its lower priority) is not
// counted against the work. The worker marks the start and the end; any thread reads it.
class WorkRunningTime {
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    // On the worker thread, before the work.
    void begin() { beginWith(threadCpuClock()); }
    // The same with a clock of the caller's (an executor that runs work on a clock of its own).
    void beginWith(Clock clock)
    {
        const std::lock_guard lock(lock_);
        clock_ = std::move(clock);
        startedAt_ = clock_();
    }
    // On the worker thread, after the work: the time stops there.
    void end()
    {
        const std::lock_guard lock(lock_);
        if (clock_) {
            ranFor_ = clock_() - startedAt_;
            clock_ = nullptr;
        }
    }
    // The time run so far; nothing when no worker said when it began.
    std::optional<std::chrono::nanoseconds> elapsed() const
    {
        const std::lock_guard lock(lock_);
        if (clock_) {
            return clock_() - startedAt_;
        }
        return ranFor_;
    }

private:
    // The calling thread's CPU clock, read from any thread while that thread lives (`end` runs
    // before the worker moves on).
    static Clock threadCpuClock()
    {
        clockid_t id{};
        if (pthread_getcpuclockid(pthread_self(), &id) != 0) {
            return [] { return std::chrono::nanoseconds(0); };
        }
        return [id] {
            timespec now{};
            if (clock_gettime(id, &now) != 0) {
                return std::chrono::nanoseconds(0);
            }
            return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        };
    }

    mutable std::mutex lock_;
    Clock clock_;
    std::chrono::nanoseconds startedAt_{0};
    std::optional<std::chrono::nanoseconds> ranFor_;
};

} // namespace kestrix
