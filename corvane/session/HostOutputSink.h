#pragma once

#include <QByteArrayView>

namespace corvane {

// Where a session shows what the host sent: the terminal view, through its adaptor. Each
// chunk arrives in order and is handled before the next is handed over.
class HostOutputSink {
public:
    virtual ~HostOutputSink() = default;
    virtual void feedHostOutput(QByteArrayView bytes) = 0;
    // While true the view takes no more: what it was fed waits on work elsewhere (a large image
    // being inflated). The session feeds nothing meanwhile, and asks again later.
    virtual bool holdsOutput() const { return false; }
    // A new connection's output follows. It starts clear of what the last connection left, not
    // on its prompt's line.
    virtual void beginConnection() {}
    // A new connection attempt starts: what is shown from now on belongs to it, and what was
    // shown before to earlier ones.
    virtual void beginAttempt() {}
};

} // namespace corvane
