#pragma once

#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/WorkExecutor.h"

#include <QThreadPool>

#include <memory>
#include <mutex>

namespace kestrix {

// A view's long work (decoding, inflating, cropping, making bitmaps) on a small thread pool of its
// own, and what ends each piece on the view's queue. Never Qt's global pool: Qt's raster painting
// splits large fills onto that one and waits for them, so a decode there stalls painting (on one
// CPU, for the whole decode).
//
// Going away, it drops the work not yet started, waits for the at most maximumThreads pieces
// running, and drops what would end them: what the owner gave it ends before the owner does.
class ThreadPoolWorkExecutor final : public WorkExecutor {
public:
    static constexpr int maximumThreads = 2;
    // How much nicer than the thread that made it each worker is.
    static constexpr int workerNiceness = 10;

    // `finishQueue` runs each `done`; it must outlive this executor.
    explicit ThreadPoolWorkExecutor(TaskQueue &finishQueue);
    ~ThreadPoolWorkExecutor() override;
    ThreadPoolWorkExecutor(const ThreadPoolWorkExecutor &) = delete;
    ThreadPoolWorkExecutor &operator=(const ThreadPoolWorkExecutor &) = delete;

    // An empty `done` is not queued.
    void run(std::function<void()> work, std::function<void()> done) override;

private:
    // What a worker reaches to hand its `done` over: the queue while the executor lives.
    struct Gate {
        std::mutex lock;
        TaskQueue *queue = nullptr;
    };

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    QThreadPool pool_;
};

} // namespace kestrix
