#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <functional>

namespace corvane {

// Where a session shows what the host sent: the terminal view, through its adaptor. Each
// chunk arrives in order and is handled before the next is handed over.
class HostOutputSink {
public:
    virtual ~HostOutputSink() = default;
    virtual void feedHostOutput(QByteArrayView bytes) = 0;
    // Takes what it can of `bytes`, stopping after a costly command (a string command of the
    // terminal) once `sliceSpent` says the turn's slice is spent, or after one that makes it hold:
    // how many it took. While it holds it takes nothing.
    virtual size_t feedHostOutputUntil(QByteArrayView bytes, const std::function<bool()> &)
    {
        feedHostOutput(bytes);
        return size_t(bytes.size());
    }
    // While true the view takes no more: what it was fed waits on work elsewhere (a large image
    // being inflated). The session feeds nothing meanwhile, until the view calls back.
    virtual bool holdsOutput() const { return false; }
    // What the view calls, on the main thread, each time a hold on its output ends.
    virtual void setOutputReleased(std::function<void()> released) { (void)released; }
    // A new connection's output follows. What the last connection left held is dropped, and the
    // new one starts clear of what it left, not on its prompt's line.
    virtual void beginConnection() {}
    // A new connection attempt starts: what is shown from now on belongs to it, and what was
    // shown before to earlier ones.
    virtual void beginAttempt() {}
};

} // namespace corvane
