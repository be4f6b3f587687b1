#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <sys/ioctl.h>

namespace kestrix {

class LocalProcess;

// The owner of a LocalProcess: receives the child's output and exit, and sizes its pseudo-terminal.
// Called on the process's delivery queue.
class LocalProcessDelegate {
public:
    virtual ~LocalProcessDelegate() = default;

    // The child ended. `exitCode` is the status word as waitpid filled it, or nothing when the
    // status could not be collected.
    virtual void processDidExit(LocalProcess &source, std::optional<int32_t> exitCode) = 0;
    virtual void processDidReceive(LocalProcess &source, std::span<const uint8_t> bytes) = 0;
    // Shows what it can of `bytes`, stopping after a costly command (a string command of a
    // terminal) once `sliceSpent` says the turn's slice is spent: how many it took, the rest being
    // delivered in a later turn. By default all of them, through processDidReceive.
    virtual size_t processDidReceiveUntil(LocalProcess &source, std::span<const uint8_t> bytes,
                                          const std::function<bool()> &)
    {
        processDidReceive(source, bytes);
        return bytes.size();
    }
    // While true nothing more is delivered (what it was given waits on work elsewhere) until the
    // owner calls LocalProcess::deliveryReleased; reading stops once enough waits.
    virtual bool processHoldsOutput(LocalProcess &) { return false; }
    // The size given to a new pseudo-terminal.
    virtual winsize processWindowSize(LocalProcess &source) = 0;
};

} // namespace kestrix
