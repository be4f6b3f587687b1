/*
 * Reads a pseudo-terminal master on its own thread into a queue of chunks that the owner takes.
 * readLoop alternates waitForRoom and readOnce: waitForRoom blocks on `room_` while the waiting
 * bytes reach the bound, and readOnce polls the master together with an eventfd. stop,
 * endWhenQuiet and take change the shared state under `mutex_`, then wake the thread through the
 * condition variable or the eventfd. `wakeAsked_` makes the `wake` callback fire only after a take
 * found nothing.
 */
#include "Kestrix/process/PseudoTerminalReader.h"

#include "Kestrix/process/PseudoTerminalHelpers.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace kestrix {

PseudoTerminalReader::PseudoTerminalReader(int fd, size_t chunkSize, size_t bound, std::function<void()> wake)
    : fd_(fd)
    , chunkSize_(std::max<size_t>(chunkSize, 1))
    , bound_(std::max(bound, chunkSize_))
    , wake_(std::move(wake))
{
}

PseudoTerminalReader::~PseudoTerminalReader()
{
    stop();
}

int PseudoTerminalReader::start()
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return errno;
    }
    // std::thread throws system_error when no thread can be made. The eventfd is closed so that a
    // later stop skips the wake write.
    try {
        std::promise<void> stopped;
        threadStopped_ = stopped.get_future();
        thread_ = std::thread(&PseudoTerminalReader::run, this, std::move(stopped));
    } catch (const std::system_error &error) {
        PseudoTerminalHelpers::closeIfOpen(wakeFd_);
        return error.code().value();
    }
    return 0;
}

void PseudoTerminalReader::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        // After set_value, the thread touches nothing of this object, so it can be detached and
        // the reader destroyed. wakeFd_ is closed only after that point, and a second call finds
        // nothing to join or close.
        threadStopped_.wait();
        thread_.detach();
    }
    PseudoTerminalHelpers::closeIfOpen(wakeFd_);
    std::lock_guard lock(mutex_);
    chunks_.clear();
    waitingBytes_ = 0;
}

PseudoTerminalReader::Took PseudoTerminalReader::take(std::vector<uint8_t> &chunk)
{
    std::unique_lock lock(mutex_);
    if (chunks_.empty()) {
        // No wake is asked for after the end, so the end is reported once.
        wakeAsked_ = !ended_;
        return ended_ ? Took::ended : Took::nothingYet;
    }
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    waitingBytes_ -= chunk.size();
    // Reading resumes at half the bound. For example, with a 1 MiB bound it pauses at 1 MiB or
    // more and resumes at 512 KiB or less.
    const bool resume = paused_ && waitingBytes_ <= bound_ / 2;
    if (resume) {
        paused_ = false;
        lock.unlock();
        room_.notify_all();
    }
    return Took::chunk;
}

void PseudoTerminalReader::endWhenQuiet(std::chrono::milliseconds quiet, size_t limit)
{
    {
        std::lock_guard lock(mutex_);
        if (endRequested_ || ended_) {
            return;
        }
        endRequested_ = true;
        quiet_ = quiet;
        limitAfterEnd_ = limit;
    }
    // A poll waiting without a timeout takes the new one.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

size_t PseudoTerminalReader::waitingBytes() const
{
    std::lock_guard lock(mutex_);
    return waitingBytes_;
}

void PseudoTerminalReader::run(std::promise<void> stopped)
{
    readLoop();
    {
        std::unique_lock lock(mutex_);
        // Once reading ends, the thread holds the descriptor open until stop.
        room_.wait(lock, [this] { return stopping_; });
    }
    // Copied to a local, because `this` may be destroyed as soon as set_value returns.
    const int fd = fd_;
    // Nothing of the reader is touched from here on: it may be gone.
    stopped.set_value();
    ::close(fd);
}

void PseudoTerminalReader::readLoop()
{
    std::vector<uint8_t> buffer(chunkSize_);
    int timeoutMs = -1;
    while (waitForRoom(timeoutMs)) {
        if (!readOnce(buffer, timeoutMs)) {
            finish();
            return;
        }
    }
}

bool PseudoTerminalReader::waitForRoom(int &timeoutMs)
{
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stopping_ || !paused_; });
    // After endWhenQuiet, the poll times out after `quiet_`; otherwise it waits without limit.
    timeoutMs = endRequested_ ? int(quiet_.count()) : -1;
    return !stopping_;
}

// One wait and at most one read: false once the output has ended.
bool PseudoTerminalReader::readOnce(std::vector<uint8_t> &buffer, int timeoutMs)
{
    pollfd fds[] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) {
        return errno == EINTR;
    }
    // A wake is checked first, even when data is ready, so the loop goes back to waitForRoom for a
    // stop or a new timeout; the data is read on the next turn.
    if (fds[1].revents != 0) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t taken = ::read(wakeFd_, &count, sizeof count);
        return true; // stopped, or told of the end: the next wait sees which
    }
    // Possible only with a timeout, which means only after endWhenQuiet.
    if (ready == 0) {
        return false; // quiet since the program ended
    }
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (count <= 0) {
        return false; // end of file; EIO once every slave side is closed
    }
    push(buffer.data(), size_t(count));
    std::lock_guard lock(mutex_);
    // The chunk that crosses the limit is still pushed. For example, with limit 1000, reads of 600
    // and 600 make 1200, and the output ends after the second read.
    return !endRequested_ || readAfterEnd_ < limitAfterEnd_;
}

void PseudoTerminalReader::push(const uint8_t *bytes, size_t count)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        chunks_.emplace_back(bytes, bytes + count);
        waitingBytes_ += count;
        // Recomputed on every push; take clears it once the bytes fall to half the bound.
        paused_ = waitingBytes_ >= bound_;
        if (endRequested_) {
            readAfterEnd_ += count;
        }
        // The callback runs outside the lock and at most once per take that found nothing.
        wake = std::exchange(wakeAsked_, false);
    }
    if (wake) {
        wake_();
    }
}

void PseudoTerminalReader::finish()
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Set after every chunk has been pushed, so take reports the end only when chunks_ is
        // empty.
        ended_ = true;
        wake = std::exchange(wakeAsked_, false);
    }
    if (wake) {
        wake_();
    }
}

} // namespace kestrix
