/*
 * Starts a program on a new pseudo-terminal through fork and execve, and holds the C string arrays
 * that execve takes. forkAndExec copies the arguments and environment into CStringArray objects,
 * opens the terminal pair with openPair, and passes the slave to startOnTerminal. startOnTerminal
 * blocks every signal around fork, and the forked child runs becomeChild. becomeChild reports any
 * failure before exec by writing errno into a close-on-exec pipe, which the parent reads with
 * readLaunchError. The remaining members are thin wrappers over single ioctl or system calls.
 */
#include "Kestrix/process/PseudoTerminalHelpers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrix {

CStringArray::CStringArray(CStringArray &&other) noexcept
    : pointers_(std::move(other.pointers_))
{
    // A moved-from vector is only valid but unspecified; clearing it makes sure the source's
    // destructor frees none of the strings it handed over.
    other.pointers_.clear();
}

CStringArray &CStringArray::operator=(CStringArray &&other) noexcept
{
    // Without this check, a self-move would free the strings and then keep the dangling pointers.
    if (this != &other) {
        release();
        pointers_ = std::move(other.pointers_);
        other.pointers_.clear();
    }
    return *this;
}

CStringArray::~CStringArray()
{
    release();
}

void CStringArray::release()
{
    for (char *string : pointers_) {
        // The closing null entry is passed to free as well, which does nothing for null.
        std::free(string);
    }
    pointers_.clear();
}

namespace {

bool holdsNul(const std::string &string)
{
    return string.find('\0') != std::string::npos;
}

int openSlave(int master)
{
    // TIOCGPTPEER opens the slave from the master without a path lookup; the lookup by name
    // through ptsname_r is used only when this ioctl fails.
    int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        return slave;
    }
    char name[PATH_MAX];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        return -1;
    }
    return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Closes every descriptor from 3 up except `keep`.
void closeEverythingAboveStandardStreams(int keep, int highestDescriptor)
{
    // close_range closes an inclusive range, so it is called on each side of `keep`. For example,
    // with keep 5 it closes 3..4 and then 6 to the highest number. When keep is 3 or less, the
    // lower range is skipped.
    const bool closed = (keep <= 3 || ::close_range(3, static_cast<unsigned>(keep - 1), 0) == 0) &&
                        ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0;
    if (closed) {
        return;
    }
    // Used only when a close_range call failed: closes one descriptor at a time up to the sysconf
    // limit.
    for (int fd = 3; fd <= highestDescriptor; ++fd) {
        if (fd != keep) {
            ::close(fd);
        }
    }
}

void resetDispositions()
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &defaultAction, nullptr); // fails harmlessly for KILL, STOP and reserved ones
    }
}

[[noreturn]] void reportAndExit(int errorPipe)
{
    // errno is saved first, so the write cannot change the value that is reported.
    const int error = errno;
    (void)!::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

// Runs in the forked child, whose signals are all blocked: only async-signal-safe calls from here on.
[[noreturn]] void becomeChild(int slave, int errorOutput, const char *path, char *const argv[],
                              char *const envp[], const char *directory, int errorPipe, int highestDescriptor)
{
    resetDispositions();
    ::setsid();
    // Copies above the standard numbers, so each dup2 below makes a descriptor without close-on-exec
    // even when the slave or the error output is itself 0, 1 or 2.
    const int terminal = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
    // TIOCSCTTY makes the terminal the controlling terminal of the session that setsid just
    // created.
    if (terminal == -1 || ::ioctl(terminal, TIOCSCTTY, 0) == -1) {
        reportAndExit(errorPipe);
    }
    // When errorOutput is -1, standard error is the terminal too.
    const int errors = errorOutput == -1 ? terminal : ::fcntl(errorOutput, F_DUPFD_CLOEXEC, 3);
    if (errors == -1) {
        reportAndExit(errorPipe);
    }
    const int streams[] = {terminal, terminal, errors};
    for (int stream = 0; stream <= 2; ++stream) {
        // dup2 leaves the new descriptor without close-on-exec, so streams 0 to 2 survive execve
        // while the copies above 2 do not.
        if (::dup2(streams[stream], stream) == -1) {
            reportAndExit(errorPipe);
        }
    }
    // The error pipe stays open so a failed execve can still be reported; its close-on-exec flag
    // closes it when execve succeeds.
    closeEverythingAboveStandardStreams(errorPipe, highestDescriptor);
    if (directory != nullptr) {
        // A failed chdir is ignored, and the program then runs in the inherited directory.
        [[maybe_unused]] int ignored = ::chdir(directory);
    }
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(path, argv, envp);
    // Reached only when execve failed.
    reportAndExit(errorPipe);
}

// The errno the child reported before exec, or 0 when exec succeeded (the pipe closed).
int readLaunchError(int errorPipe)
{
    int error = 0;
    ssize_t count;
    // The read end blocks until the child writes its errno, or until every write end closes. The
    // write end closes when execve succeeds, through close-on-exec, or when the child exits.
    do {
        count = ::read(errorPipe, &error, sizeof error);
    } while (count == -1 && errno == EINTR);
    // End of file or a short read counts as success. For example, a failed execve writes
    // sizeof(int) bytes holding its errno, which is returned; a successful one yields a read of 0,
    // which returns 0.
    return count == sizeof error ? error : 0;
}

} // namespace

std::optional<PseudoTerminalHelpers::Child>
PseudoTerminalHelpers::forkAndExec(const std::string &executable, const std::vector<std::string> &args,
                                   const std::vector<std::string> &environment,
                                   const std::optional<std::string> &currentDirectory,
                                   const winsize &windowSize)
{
    auto argv = cStringArray(args);
    auto envp = cStringArray(environment);
    // A string holding a NUL would be cut short in C, so such input is refused rather than
    // silently truncated.
    if (!argv || !envp || holdsNul(executable) || (currentDirectory && holdsNul(*currentDirectory))) {
        return std::nullopt;
    }
    const char *directory = currentDirectory ? currentDirectory->c_str() : nullptr;
    const Pair pty = openPair(false);
    if (pty.error != 0) {
        return std::nullopt;
    }
    ::ioctl(pty.slave, TIOCSWINSZ, &windowSize);
    // A child that cannot run the program exits with 127, which its reaper reports as its status.
    const Started started =
        startOnTerminal(pty.slave, executable.c_str(), argv->data(), envp->data(), directory);
    ::close(pty.slave);
    // Only fork failure lands here. A launchError still gives a pid, and that child is returned so
    // its exit status can be reaped.
    if (started.pid < 0) {
        ::close(pty.master);
        return std::nullopt;
    }
    // The parent closed its slave, so the child and its descendants hold the only slave
    // descriptors. Reads on the master then end once they all close it.
    return Child{started.pid, pty.master};
}

PseudoTerminalHelpers::Pair PseudoTerminalHelpers::openPair(bool nonBlockingMaster)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlockingMaster ? O_NONBLOCK : 0));
    if (master < 0) {
        return {.error = errno};
    }
    int slave = -1;
    // grantpt and unlockpt must both succeed before the slave can be opened; `slave` is assigned
    // only when both have. errno is saved before close can change it.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || (slave = openSlave(master)) < 0) {
        const int error = errno;
        ::close(master);
        return {.error = error};
    }
    return {.master = master, .slave = slave};
}

PseudoTerminalHelpers::Pipe PseudoTerminalHelpers::openErrorPipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == -1) {
        return {.error = errno};
    }
    // Only the read end becomes non-blocking; the write end keeps blocking.
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags == -1 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) == -1) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return {.error = error};
    }
    return {.read = ends[0], .write = ends[1]};
}

PseudoTerminalHelpers::Started PseudoTerminalHelpers::startOnTerminal(int slave, const char *path,
                                                                      char *const argv[], char *const envp[],
                                                                      const char *directory, int errorOutput)
{
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    // Falls back to 1023 when sysconf fails or returns a value too large for an int. For example,
    // a limit of 1024 gives 1023.
    const int highestDescriptor = openMax > 0 && openMax <= INT_MAX ? static_cast<int>(openMax) - 1 : 1023;
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) == -1) {
        return {.error = errno};
    }
    // Signals stay blocked until the child has reset their dispositions.
    sigset_t all;
    sigset_t previous;
    // Blocking all signals keeps the child from running a handler inherited from the parent before
    // resetDispositions resets them. The parent restores its own mask right after fork.
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(errorPipe[0]);
        becomeChild(slave, errorOutput, path, argv, envp, directory, errorPipe[1], highestDescriptor);
    }
    // Saved at once, before the calls below can overwrite errno.
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(errorPipe[1]);
    if (pid < 0) {
        ::close(errorPipe[0]);
        return {.error = forkError};
    }
    // Blocks until the child has run the program or given up.
    const int launchError = readLaunchError(errorPipe[0]);
    ::close(errorPipe[0]);
    return {.pid = pid, .launchError = launchError};
}

void PseudoTerminalHelpers::closeIfOpen(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int PseudoTerminalHelpers::openPidfd(pid_t pid)
{
    // A direct system call: the C library's declaration lacks C linkage in some releases.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int PseudoTerminalHelpers::setWindowSize(int fd, const winsize &size)
{
    return ::ioctl(fd, TIOCSWINSZ, &size);
}

PseudoTerminalHelpers::AvailableBytes PseudoTerminalHelpers::availableBytes(int fd)
{
    int count = 0;
    // When the ioctl fails, `count` stays 0.
    int result = ::ioctl(fd, FIONREAD, &count);
    return {result, count};
}

std::optional<CStringArray> PseudoTerminalHelpers::cStringArray(const std::vector<std::string> &strings)
{
    CStringArray array;
    // One extra slot for the closing null.
    array.pointers_.reserve(strings.size() + 1);
    for (const auto &string : strings) {
        if (holdsNul(string)) {
            return std::nullopt;
        }
        char *copy = ::strdup(string.c_str());
        if (copy == nullptr) {
            return std::nullopt; // the partial array frees what was copied
        }
        array.pointers_.push_back(copy);
    }
    // execve needs this null terminator; size() does not count it.
    array.pointers_.push_back(nullptr);
    return array;
}

} // namespace kestrix
