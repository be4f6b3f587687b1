#include "Kestrix/process/LocalProcess.h"

#include "Kestrix/core/Terminal.h"
#include "Kestrix/model/Diagnostics.h"
#include "Kestrix/process/PseudoTerminalHelpers.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kestrix {

namespace {

// Once the child has ended, output still on its way (buffered by the kernel, or written by a
// descendant that keeps the terminal open) is read until the terminal is quiet this long, or until
// this much more has been read, so that the exit report neither loses the tail nor waits forever.
constexpr int quietAfterExitMs = 20;
constexpr int64_t readLimitAfterExit = 1048576;

// A direct system call: the C library's declaration lacks C linkage in some releases.
void signalThroughPidfd(int pidFd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0);
}

std::optional<int32_t> reap(pid_t pid)
{
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result != pid) {
        return std::nullopt; // someone else collected it: there is no status to report
    }
    return status;
}

} // namespace

struct LocalProcess::Run {
    struct Write {
        int64_t number;
        std::vector<uint8_t> bytes;
    };

    uint64_t number = 0;
    pid_t pid = 0;
    int masterFd = -1;
    int pidFd = -1;
    int stopFd = -1; // signalled once, for good, to wake the reader and the writer
    std::thread reader;
    std::thread writer;

    // Guarded by pendingLock_.
    bool stopping = false;
    bool readerDone = false;
    bool handOffDone = false;
    std::deque<Write> writes;
    int64_t pendingWriteBytes = 0;

    // Owner thread only.
    bool outputEnded = false;
    bool exitKnown = false;
    std::optional<int32_t> exitStatus;

    ~Run()
    {
        PseudoTerminalHelpers::closeIfOpen(masterFd);
        PseudoTerminalHelpers::closeIfOpen(pidFd);
        PseudoTerminalHelpers::closeIfOpen(stopFd);
    }
};

LocalProcess::LocalProcess(LocalProcessDelegate *delegate, TaskQueue &dispatchQueue, bool usesMainQueue)
    : delegate_(delegate)
    , dispatchQueue_(dispatchQueue)
    , usesMainQueue_(usesMainQueue)
{
}

LocalProcess::~LocalProcess()
{
    // First: nothing the threads hand over while they stop is queued any more.
    lifeline_.end();
    if (run_) {
        shutDown(*run_); // the child is not signalled; closing the terminal hangs it up
        run_.reset();
    }
}

template <typename Action> void LocalProcess::post(Action action)
{
    lifeline_.watch().post(dispatchQueue_, std::move(action));
}

bool LocalProcess::running() const
{
    return run_ != nullptr && !run_->outputEnded;
}

void LocalProcess::startProcess(const std::string &executable, const std::vector<std::string> &args,
                                const std::optional<std::vector<std::string>> &environment,
                                const std::optional<std::string> &execName,
                                const std::optional<std::string> &currentDirectory)
{
    if (running()) {
        return;
    }
    if (run_) {
        // The earlier child's output has ended but it has not exited: it is left to the exit
        // watcher, and its exit is no longer reported.
        shutDown(*run_);
        run_.reset();
    }
    winsize size = delegate_ ? delegate_->processWindowSize(*this) : winsize{};
    std::vector<std::string> argv{execName.value_or(executable)};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = PseudoTerminalHelpers::forkAndExec(
        executable, argv, environment ? *environment : Terminal::childEnvironment("xterm-256color", true),
        currentDirectory, size);
    if (!child) {
        return;
    }

    auto run = std::make_unique<Run>();
    run->pid = child->pid;
    run->masterFd = child->masterFd;
    run->pidFd = PseudoTerminalHelpers::openPidfd(child->pid);
    run->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool ready = run->pidFd >= 0 && run->stopFd >= 0 &&
                 ::fcntl(run->masterFd, F_SETFL, ::fcntl(run->masterFd, F_GETFL) | O_NONBLOCK) == 0;
    if (!ready) {
        // Not yet reaped, so the process id is still this child's.
        ::kill(child->pid, SIGKILL);
        reap(child->pid);
        return;
    }
    run->number = ++runCounter_;

    try {
        // Detached: it outlives a stop() or the release of this process, so no child is left a zombie.
        // The run's number tells, on the queue's thread, whether the exit is still this run's; once
        // the process has gone nothing is queued, so the queue may have gone too.
        std::thread([watch = lifeline_.watch(), queue = &dispatchQueue_, runNumber = run->number,
                     pid = child->pid] {
            const std::optional<int32_t> status = reap(pid);
            watch.post(*queue,
                       [runNumber, status](LocalProcess &self) { self.childDidExit(runNumber, status); });
        }).detach();
    } catch (const std::system_error &) {
        ::kill(child->pid, SIGKILL);
        reap(child->pid);
        return;
    }
    try {
        run->reader = std::thread(&LocalProcess::readLoop, this, std::ref(*run));
        run->writer = std::thread(&LocalProcess::writeLoop, this, std::ref(*run));
    } catch (const std::system_error &) {
        signalThroughPidfd(run->pidFd, SIGKILL);
        shutDown(*run);
        return;
    }
    childfd_ = run->masterFd;
    shellPid_ = child->pid;
    run_ = std::move(run);
}

bool LocalProcess::send(std::span<const uint8_t> data)
{
    if (!running()) {
        return false;
    }
    int64_t number = sendCount_++;
    if (debugIO_) {
        printDiagnostic("[SEND-" + std::to_string(number) +
                        "] Queuing data to client: " + Terminal::describeBytes(data) + " ");
    }
    {
        std::lock_guard lock(pendingLock_);
        if (run_->pendingWriteBytes + static_cast<int64_t>(data.size()) > pendingWriteLimitBytes) {
            return false;
        }
        run_->writes.push_back({number, std::vector<uint8_t>(data.begin(), data.end())});
        run_->pendingWriteBytes += static_cast<int64_t>(data.size());
    }
    pendingChanged_.notify_all();
    return true;
}

void LocalProcess::stop()
{
    if (!run_) {
        return;
    }
    auto run = std::move(run_);
    shutDown(*run);
    PseudoTerminalHelpers::closeIfOpen(run->masterFd);
    childfd_ = -1;
    // Through the pidfd, so a process id reused after the child was reaped is never hit.
    signalThroughPidfd(run->pidFd, SIGTERM);
}

void LocalProcess::setLoggingDirectory(std::optional<std::string> directory)
{
    std::lock_guard lock(pendingLock_);
    loggingDir_ = std::move(directory);
}

int64_t LocalProcess::pendingBytes() const
{
    std::lock_guard lock(pendingLock_);
    return pendingBytes_;
}

bool LocalProcess::readSuspendedForBackpressure() const
{
    std::lock_guard lock(pendingLock_);
    return readSuspendedForBackpressure_;
}

int64_t LocalProcess::pendingWriteBytes() const
{
    std::lock_guard lock(pendingLock_);
    return run_ ? run_->pendingWriteBytes : 0;
}

// Stops the reader and the writer and forgets the exit (its report no longer finds this run); the
// exit watcher goes on to reap the child.
void LocalProcess::shutDown(Run &run)
{
    {
        std::lock_guard lock(pendingLock_);
        run.stopping = true;
    }
    pendingChanged_.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(run.stopFd, &one, sizeof one);
    if (run.reader.joinable()) {
        run.reader.join();
    }
    if (run.writer.joinable()) {
        run.writer.join();
    }
}

// Reading ------------------------------------------------------------------------------------------

void LocalProcess::readLoop(Run &run)
{
    std::vector<uint8_t> buffer(readSize);
    bool childEnded = false;
    int64_t readSinceExit = 0;
    for (;;) {
        if (!waitUntilReadingAllowed(run)) {
            return;
        }
        pollfd fds[] = {
            {run.masterFd, POLLIN, 0}, {run.stopFd, POLLIN, 0}, {childEnded ? -1 : run.pidFd, POLLIN, 0}};
        int ready = ::poll(fds, 3, childEnded ? quietAfterExitMs : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (fds[1].revents != 0) {
            return; // stopped: nobody wants the rest
        }
        if (ready < 0) {
            break;
        }
        if (fds[2].revents != 0) {
            childEnded = true;
        }
        if (ready == 0) {
            break; // quiet since the child ended
        }
        if (fds[0].revents == 0) {
            continue;
        }
        ssize_t count = ::read(run.masterFd, buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            break; // end of file; EIO means every slave side is closed
        }
        if (!handOver(run, std::vector<uint8_t>(buffer.begin(), buffer.begin() + count))) {
            return;
        }
        if (childEnded && (readSinceExit += count) >= readLimitAfterExit) {
            break;
        }
    }
    readerFinished(run);
}

bool LocalProcess::waitUntilReadingAllowed(Run &run)
{
    std::unique_lock lock(pendingLock_);
    pendingChanged_.wait(lock, [&] { return run.stopping || !readSuspendedForBackpressure_; });
    return !run.stopping;
}

bool LocalProcess::handOver(Run &run, std::vector<uint8_t> chunk)
{
    traceRead(chunk.size());
    dumpChunk(chunk);
    if (!usesMainQueue_) {
        return handOverSynchronously(run, std::move(chunk));
    }
    enqueue(std::move(chunk));
    return true;
}

void LocalProcess::traceRead(size_t count)
{
    if (!debugIO_) {
        return;
    }
    totalRead_ += static_cast<int64_t>(count);
    printDiagnostic("[READ] count=" + std::to_string(count) +
                    " received from host total=" + std::to_string(totalRead_));
}

void LocalProcess::dumpChunk(const std::vector<uint8_t> &chunk)
{
    std::optional<std::string> directory;
    {
        std::lock_guard lock(pendingLock_);
        directory = loggingDir_;
    }
    if (!directory) {
        return;
    }
    std::string path = *directory + "/log-" + std::to_string(logFileCounter_);
    // Never through a link, never inherited by a child, and without waiting: a FIFO planted in the
    // directory must not stall the reader. Only a regular file gets the dump.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // The errno of the call that failed, taken at once: a later call may change it.
    int error = fd < 0 ? errno : 0;
    if (error == 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            error = errno;
        } else if (!S_ISREG(info.st_mode)) {
            error = EINVAL;
        }
    }
    size_t offset = 0;
    while (error == 0 && offset < chunk.size()) {
        ssize_t count = ::write(fd, chunk.data() + offset, chunk.size() - offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        offset += static_cast<size_t>(count);
    }
    if (fd >= 0 && ::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        printDiagnostic("Got error while logging data dump to " + path + ": " + std::strerror(error));
        return;
    }
    ++logFileCounter_;
}

void LocalProcess::enqueue(std::vector<uint8_t> chunk)
{
    bool scheduleDrain = false;
    {
        std::lock_guard lock(pendingLock_);
        pendingBytes_ += static_cast<int64_t>(chunk.size());
        pendingChunks_.push_back(std::move(chunk));
        if (pendingBytes_ >= pendingHighWaterBytes) {
            readSuspendedForBackpressure_ = true;
        }
        if (!pendingScheduled_) {
            pendingScheduled_ = true;
            scheduleDrain = true;
        }
    }
    if (scheduleDrain) {
        postDrain();
    }
}

bool LocalProcess::handOverSynchronously(Run &run, std::vector<uint8_t> chunk)
{
    uint64_t runNumber = run.number;
    {
        std::lock_guard lock(pendingLock_);
        run.handOffDone = false;
    }
    post([runNumber, chunk = std::move(chunk)](LocalProcess &self) {
        const Lifeline<LocalProcess>::Watch watch = self.lifeline_.watch();
        self.deliver(chunk);
        if (watch.owner() == nullptr) {
            return;
        }
        {
            std::lock_guard lock(self.pendingLock_);
            if (self.run_ && self.run_->number == runNumber) {
                self.run_->handOffDone = true;
            }
        }
        self.pendingChanged_.notify_all();
    });
    std::unique_lock lock(pendingLock_);
    pendingChanged_.wait(lock, [&] { return run.stopping || run.handOffDone; });
    return !run.stopping;
}

void LocalProcess::readerFinished(Run &run)
{
    {
        std::lock_guard lock(pendingLock_);
        run.readerDone = true;
    }
    post([](LocalProcess &self) { self.finishRunIfDone(); });
}

// Delivery -----------------------------------------------------------------------------------------

void LocalProcess::postDrain()
{
    post([](LocalProcess &self) { self.drain(); });
}

bool LocalProcess::deliveryHeld()
{
    heldByDelegate_ = delegate_ != nullptr && delegate_->processHoldsOutput(*this);
    return heldByDelegate_;
}

void LocalProcess::deliveryReleased()
{
    if (heldByDelegate_) {
        heldByDelegate_ = false;
        postDrain();
    }
}

bool LocalProcess::takeNextChunk()
{
    std::unique_lock lock(pendingLock_);
    if (pendingChunkIndex_ >= pendingChunks_.size()) {
        pendingChunks_.clear();
        pendingChunkIndex_ = 0;
        pendingBytes_ = 0;
        pendingScheduled_ = false;
        return false;
    }
    delivering_ = std::move(pendingChunks_[pendingChunkIndex_]);
    deliveredOfChunk_ = 0;
    ++pendingChunkIndex_;
    if (pendingChunkIndex_ >= pendingChunkFlushThreshold) {
        pendingChunks_.erase(pendingChunks_.begin(),
                             pendingChunks_.begin() + static_cast<std::ptrdiff_t>(pendingChunkIndex_));
        pendingChunkIndex_ = 0;
    }
    pendingBytes_ -= static_cast<int64_t>(delivering_.size());
    const bool resume = readSuspendedForBackpressure_ && pendingBytes_ <= pendingLowWaterBytes;
    if (resume) {
        readSuspendedForBackpressure_ = false;
    }
    lock.unlock();
    if (resume) {
        pendingChanged_.notify_all();
    }
    return true;
}

// Shows the output for a slice of time per turn, through the same feed a session uses: it stops
// after a costly command once the slice is spent, and while the delegate holds (until it calls
// deliveryReleased). pendingScheduled_ stays set until everything waiting is delivered.
void LocalProcess::drain()
{
    if (deliveryHeld()) {
        return;
    }
    const auto sliceStart = outputFeed_.now();
    const Lifeline<LocalProcess>::Watch watch = lifeline_.watch();
    for (;;) {
        if (deliveredOfChunk_ >= delivering_.size() && !takeNextChunk()) {
            delivering_.clear();
            deliveredOfChunk_ = 0;
            finishRunIfDone();
            return;
        }
        const TimeSlicedFeed::Fed fed = outputFeed_.feed(
            std::span<const uint8_t>(delivering_).subspan(deliveredOfChunk_), sliceStart,
            [&](std::span<const uint8_t> piece, const std::function<bool()> &sliceSpent) {
                const size_t taken = delegate_ != nullptr
                                         ? delegate_->processDidReceiveUntil(*this, piece, sliceSpent)
                                         : piece.size();
                return TimeSlicedFeed::Taken{taken, watch.owner() != nullptr && !deliveryHeld()};
            });
        if (watch.owner() == nullptr) {
            return;
        }
        deliveredOfChunk_ += fed.bytes;
        if (fed.stopped) {
            return;
        }
        if (deliveredOfChunk_ < delivering_.size() || outputFeed_.spent(sliceStart)) {
            postDrain();
            return;
        }
    }
}

void LocalProcess::deliver(std::span<const uint8_t> bytes)
{
    if (delegate_) {
        delegate_->processDidReceive(*this, bytes);
    }
}

// Exit ---------------------------------------------------------------------------------------------

void LocalProcess::childDidExit(uint64_t runNumber, std::optional<int32_t> status)
{
    if (!run_ || run_->number != runNumber) {
        return;
    }
    run_->exitKnown = true;
    run_->exitStatus = status;
    finishRunIfDone();
}

bool LocalProcess::outputDelivered(const Run &run) const
{
    std::lock_guard lock(pendingLock_);
    return run.readerDone && pendingChunkIndex_ >= pendingChunks_.size() &&
           deliveredOfChunk_ >= delivering_.size();
}

// Ends the output once everything read has been delivered, and reports the exit once the output has
// ended, the delegate holds none of it and the child has been reaped, so the exit report follows the
// child's last output as shown.
void LocalProcess::finishRunIfDone()
{
    if (!run_) {
        return;
    }
    if (!run_->outputEnded) {
        if (!outputDelivered(*run_)) {
            return;
        }
        run_->outputEnded = true;
        childfd_ = -1;
    }
    // What was delivered last may still wait in the delegate (a terminal holding it behind an image
    // being decoded): the exit follows it once the delegate releases it (deliveryReleased).
    if (!run_->exitKnown || deliveryHeld()) {
        return;
    }
    auto run = std::move(run_);
    shutDown(*run);
    auto status = run->exitStatus;
    run.reset();
    // Last: the delegate may start another child or release this process.
    if (delegate_) {
        delegate_->processDidExit(*this, status);
    }
}

// Writing ------------------------------------------------------------------------------------------

void LocalProcess::writeLoop(Run &run)
{
    for (;;) {
        Run::Write write;
        {
            std::unique_lock lock(pendingLock_);
            pendingChanged_.wait(lock, [&] { return run.stopping || !run.writes.empty(); });
            if (run.stopping) {
                return;
            }
            write = std::move(run.writes.front());
            run.writes.pop_front();
        }
        writeOne(run, write.number, write.bytes);
        std::lock_guard lock(pendingLock_);
        run.pendingWriteBytes -= static_cast<int64_t>(write.bytes.size());
    }
}

void LocalProcess::writeOne(Run &run, int64_t number, const std::vector<uint8_t> &bytes)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t count = ::write(run.masterFd, bytes.data() + offset, bytes.size() - offset);
        if (count > 0) {
            offset += static_cast<size_t>(count);
            total_ += count;
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno == EAGAIN) {
            pollfd fds[] = {{run.masterFd, POLLOUT, 0}, {run.stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) > 0 && fds[1].revents != 0) {
                return;
            }
            continue;
        }
        printDiagnostic("Error writing data to the child, errno=" + std::to_string(count < 0 ? errno : EIO));
        return;
    }
    if (debugIO_) {
        printDiagnostic("[SEND-" + std::to_string(number) + "] completed bytes=" + std::to_string(total_));
    }
}

} // namespace kestrix
