#include "Kestrix/view/ThreadPoolWorkExecutor.h"

namespace kestrix {

ThreadPoolWorkExecutor::ThreadPoolWorkExecutor(TaskQueue &finishQueue)
{
    gate_->queue = &finishQueue;
    pool_.setMaxThreadCount(maximumThreads);
}

ThreadPoolWorkExecutor::~ThreadPoolWorkExecutor()
{
    {
        const std::lock_guard lock(gate_->lock);
        gate_->queue = nullptr;
    }
    pool_.clear();
    pool_.waitForDone();
}

void ThreadPoolWorkExecutor::run(std::function<void()> work, std::function<void()> done)
{
    pool_.start([gate = gate_, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // What the work captured goes here, off the main thread: it may be a large image.
        work = nullptr;
        if (!done) {
            return;
        }
        const std::lock_guard lock(gate->lock);
        if (gate->queue != nullptr) {
            gate->queue->async(std::move(done));
        }
    });
}

} // namespace kestrix
