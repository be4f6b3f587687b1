#include "Kestrix/view/ThreadPoolWorkExecutor.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrix {
namespace {

// The window's thread comes first: on one or two CPUs a worker at the same weight takes half the
// time from painting and keys. On Linux the nice value of a thread is its own.
void yieldToTheWindowsThread()
{
    static constexpr int lowestPriority = 19;
    thread_local const bool lowered = [] {
        const auto thread = static_cast<id_t>(::gettid());
        const int inherited = ::getpriority(PRIO_PROCESS, thread);
        ::setpriority(PRIO_PROCESS, thread,
                      std::min(inherited + ThreadPoolWorkExecutor::workerNiceness, lowestPriority));
        return true;
    }();
    (void)lowered;
}

} // namespace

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
        yieldToTheWindowsThread();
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
