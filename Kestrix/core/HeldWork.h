#pragma once

#include "Kestrix/core/Lifeline.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/model/WorkRunningTime.h"
#include "Kestrix/model/WorkStop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrix {

class WorkExecutor;

// The work a terminal runs elsewhere while its input is held, and the bound that gives such work
// up. Each run holds once and ends its hold once: after `finish` when the work is done, or after
// `giveUp` when it ran too long. Holds count: a `finish` may start more. The owner says what holding
// and ending a hold mean (its parser's hold) through the hooks; on the owner's thread only.
//
// The bound counts from when a worker began the work, never its wait for a worker: longestHold of
// the work's own running (its worker thread's CPU time, or time on the queue when the executor
// tells none; work that ran less is looked at again once it could have run the rest), or
// longestHoldWaiting on the queue whatever it ran. Its timer is cancelled when the hold ends.
class HeldWork {
public:
    struct Hooks {
        // The input is held from now until `release`.
        std::function<void()> hold;
        // One hold ended.
        std::function<void()> release;
        // Work was given up: after its own `giveUp`, before the release.
        std::function<void()> gaveUp;
        // Whether the given-up line may go to standard output.
        std::function<bool()> mayWriteDiagnostic;
    };

    static constexpr std::chrono::milliseconds longestHold{10'000};
    static constexpr std::chrono::milliseconds longestHoldWaiting{120'000};

    // Without a task queue no work is ever given up.
    HeldWork(Hooks hooks, TaskQueue *taskQueue);
    // Lets go of what is held, without ending a hold.
    ~HeldWork();
    HeldWork(const HeldWork &) = delete;
    HeldWork &operator=(const HeldWork &) = delete;

    // The bounds armed on the queue before are cancelled there.
    void setTaskQueue(TaskQueue *taskQueue);
    void setExecutor(WorkExecutor *executor) { executor_ = executor; }
    WorkExecutor *executor() const { return executor_; }

    // `work` runs on the executor, touching nothing of the owner; `finish` then runs here and the
    // hold ends. Given up: the work's stop is set, `giveUp` runs in place of `finish`, and the
    // late result is ignored. Without an executor both `work` and `finish` run at once, holding
    // nothing. Neither runs once this has gone.
    void run(std::function<void(const WorkStop &)> work, std::function<void()> finish,
             std::function<void()> giveUp);
    // Cancels every bound and tells each work to stop, ending no hold: their results are ignored.
    void letGo();
    bool empty() const { return held_.empty(); }

private:
    // The work holding the input, by id, with what refuses it when it is given up, what tells it
    // to stop, and its bound's timer once a worker has begun it.
    struct Held {
        uint64_t id = 0;
        std::function<void()> giveUp;
        std::shared_ptr<WorkStop> stop;
        std::shared_ptr<WorkRunningTime> runningTime;
        std::optional<TaskQueue::TimerId> bound;
        // Time on the task queue since a worker began it.
        std::chrono::milliseconds waited{0};
    };

    std::vector<Held>::iterator find(uint64_t id);
    // Ends the hold of the work `id` if it still holds: false when it was given up or let go of.
    bool end(uint64_t id);
    // A worker began the work `id`: its bound starts.
    void startBound(uint64_t id);
    void armBound(Held &held, std::chrono::milliseconds after);
    // The bound of the work `id` came: it is given up, or, having run less than longestHold,
    // checked again once it could have.
    void checkBound(uint64_t id, std::chrono::milliseconds waitedSinceLastLook);
    void giveUpWork(uint64_t id);

    Hooks hooks_;
    TaskQueue *taskQueue_ = nullptr;
    WorkExecutor *executor_ = nullptr;
    std::vector<Held> held_;
    uint64_t lastId_ = 0;
    // What work ended elsewhere and the bounds' timers find: the owner may have gone meanwhile.
    Lifeline<HeldWork> lifeline_{this};
};

} // namespace kestrix
