#pragma once

#include "Kestrix/core/TaskQueue.h"

#include <QObject>

#include <unordered_map>

class QTimer;

namespace kestrix {

// The engine's task queue on the Qt main loop: tasks posted from any thread run on the thread of the
// queue's owner, in the order posted. Tasks still waiting when the queue goes away never run.
class MainTaskQueue final : public TaskQueue {
public:
    MainTaskQueue();
    ~MainTaskQueue() override;

    void async(Task task) override;
    void asyncAfter(std::chrono::milliseconds delay, Task task) override;
    TimerId asyncAfterCancelable(std::chrono::milliseconds delay, Task task) override;
    void cancel(TimerId timer) override;

    bool isOnQueueThread() const;

private:
    // Receives the posted calls and owns the cancellable timers; deleting it drops what is pending.
    QObject context_;
    // The cancellable timers that have not fired; queue thread only.
    std::unordered_map<TimerId, QTimer *> timers_;
    TimerId lastTimer_ = 0;
};

} // namespace kestrix
