#pragma once

#include "Kestrix/core/TaskQueue.h"

#include <chrono>
#include <utility>

namespace kestrix::testing {

// A queue that hands every task to a manual queue the test runs; a test overrides `async` to watch
// what is posted.
class ForwardingTaskQueue : public TaskQueue {
public:
    void async(Task task) override { inner.async(std::move(task)); }
    void asyncAfter(std::chrono::milliseconds delay, Task task) override
    {
        inner.asyncAfter(delay, std::move(task));
    }
    TimerId asyncAfterCancelable(std::chrono::milliseconds delay, Task task) override
    {
        return inner.asyncAfterCancelable(delay, std::move(task));
    }
    void cancel(TimerId timer) override { inner.cancel(timer); }

    ManualTaskQueue inner;
};

} // namespace kestrix::testing
