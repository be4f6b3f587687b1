/*
 * Runs engine tasks on the thread of the Qt application object by posting them to a private
 * QObject that lives on that thread. Plain tasks become queued invocations. Delayed tasks become
 * single-shot timers parented to that object. Cancellable timers are also kept in a map by id, so
 * cancel can delete them before they fire.
 */
#include "Kestrix/view/MainTaskQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace kestrix {

MainTaskQueue::MainTaskQueue()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // Without an application object the context stays on the thread that built the queue.
        context_.moveToThread(app->thread());
    }
}

MainTaskQueue::~MainTaskQueue() = default;

bool MainTaskQueue::isOnQueueThread() const
{
    return QThread::currentThread() == context_.thread();
}

void MainTaskQueue::async(Task task)
{
    // A queued call is posted even from the queue thread, so the task never runs inside its
    // caller.
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

void MainTaskQueue::asyncAfter(std::chrono::milliseconds delay, Task task)
{
    // A timer must be started on the thread that runs it.
    auto start = [this, delay, task = std::move(task)]() mutable {
        QTimer::singleShot(delay, Qt::PreciseTimer, &context_, std::move(task));
    };
    if (isOnQueueThread()) {
        start();
    } else {
        async(std::move(start));
    }
}

TaskQueue::TimerId MainTaskQueue::asyncAfterCancelable(std::chrono::milliseconds delay, Task task)
{
    Q_ASSERT(isOnQueueThread());
    // Ids start at 1 and only grow.
    const TimerId id = ++lastTimer_;
    auto *timer = new QTimer(&context_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id, timer, task = std::move(task)]() mutable {
        const Task run = std::move(task);
        // The entry goes before the task runs, so a cancel of this id from inside the task finds
        // nothing and leaves the timer to deleteLater.
        timers_.erase(id);
        // The timer is inside its own signal: it goes once that returns.
        timer->deleteLater();
        run();
    });
    timers_.emplace(id, timer);
    timer->start(delay);
    return id;
}

void MainTaskQueue::cancel(TimerId timer)
{
    Q_ASSERT(isOnQueueThread());
    if (const auto found = timers_.find(timer); found != timers_.end()) {
        // Deleting a pending QTimer stops it, so its task never runs.
        delete found->second;
        timers_.erase(found);
    }
}

} // namespace kestrix
