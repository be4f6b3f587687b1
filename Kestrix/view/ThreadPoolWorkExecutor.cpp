#include "Kestrix/view/ThreadPoolWorkExecutor.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace kestrix {

void ThreadPoolWorkExecutor::run(std::function<void()> work, std::function<void()> done)
{
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done), Qt::QueuedConnection);
    });
}

} // namespace kestrix
