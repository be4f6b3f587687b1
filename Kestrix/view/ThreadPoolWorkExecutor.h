#pragma once

#include "Kestrix/core/Lifeline.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/WorkExecutor.h"

#include <chrono>
#include <memory>

namespace kestrix {

// A view's long work (decoding, inflating, cropping, making bitmaps) on a few threads of its own, and
// what starts and ends each piece on the view's queue. Never Qt's global pool: Qt's raster painting
// splits large fills onto that one and waits for them, so a decode there stalls painting (on one
// CPU, for the whole decode).
//
// Going away, it waits for nothing: the threads share their state with it and each keeps that state
// while it runs, so a piece under way ends on its own (told to stop through its WorkStop), the
// pieces not started still run on a worker with their stop set (work that does more than free what
// it holds carries a stop and ends at its first check; a free frees gradually), and nothing reaches
// the queue any more (a start or end queued before is dropped there). Threads start on demand, at
// most maximumThreads, and end when idle; with no thread to be had a piece runs in the call, and its
// captures die there.
class ThreadPoolWorkExecutor final : public WorkExecutor {
public:
    static constexpr int maximumThreads = 2;
    // How much nicer than the thread that made it each worker is: the window's thread comes first,
    // yet beside a busy program of the window's priority a worker keeps some 44 % of a CPU (ten nicer
    // kept a tenth, five a quarter: twenty large images took minutes to show on one CPU; two nicer
    // kept two fifths, and they took up to 2.04 times their decoding).
    static constexpr int workerNiceness = 1;
    // A thread with nothing to do ends after this long.
    static constexpr std::chrono::seconds idleThreadExpiry{30};

    // `finishQueue` runs each `started` and `done`, on this executor's thread; it may go right after
    // this executor.
    explicit ThreadPoolWorkExecutor(TaskQueue &finishQueue);
    ~ThreadPoolWorkExecutor() override;
    ThreadPoolWorkExecutor(const ThreadPoolWorkExecutor &) = delete;
    ThreadPoolWorkExecutor &operator=(const ThreadPoolWorkExecutor &) = delete;

    using WorkExecutor::run;
    // An empty `started` or `done` is not queued.
    void run(WorkPiece piece) override;

    // Threads that run or wait for work, this executor's or left from it; for tests.
    int threadCount() const;

private:
    struct Crew;

    // Ended first when the executor goes: the workers post through it.
    Lifeline<ThreadPoolWorkExecutor> lifeline_{this};
    std::shared_ptr<Crew> crew_;
};

} // namespace kestrix
