/*
 * Exercises PseudoTerminalHelpers directly: building null-terminated argument arrays, starting a
 * child on a pseudo-terminal, the child's start-up state as seen in /proc, launch failures, and
 * small descriptor and ioctl wrappers. Tests that start a child read its output from the master
 * side with poll and readUntilEnd, reap it with waitpid and close every descriptor they were
 * given. settledDescriptors retries its /proc listing because a freshly started program may
 * briefly hold extra descriptors of its own.
 */
#include "Kestrix/process/PseudoTerminalHelpers.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrix {
namespace {

// Reads until end of file or error and retries interrupted reads. Any other failure, including
// EAGAIN on a non-blocking descriptor, ends the text.
std::string readUntilEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return text; // EIO once the child side is closed
        }
        text.append(buffer, static_cast<size_t>(count));
    }
}

TEST(PseudoTerminalHelpersTest, CStringArrayCopiesTheStringsAndEndsWithNull)
{
    // The non-ASCII string checks that multibyte characters are copied byte for byte. size counts
    // only the strings, and the null terminator sits just past them.
    auto array = PseudoTerminalHelpers::cStringArray({"one", "", "thrée"});
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 3u);
    EXPECT_STREQ(array->data()[0], "one");
    EXPECT_STREQ(array->data()[1], "");
    EXPECT_STREQ(array->data()[2], "thrée");
    EXPECT_EQ(array->data()[3], nullptr);

    // Even an empty list gives an array holding just the terminating null.
    auto empty = PseudoTerminalHelpers::cStringArray({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->data()[0], nullptr);
}

TEST(PseudoTerminalHelpersTest, CStringArrayRefusesAStringWithANulByte)
{
    // The second string holds a NUL inside its 7 bytes, which a C string would cut short, so the
    // whole array is refused.
    EXPECT_FALSE(PseudoTerminalHelpers::cStringArray({"fine", std::string("cut\0off", 7)}));
}

TEST(PseudoTerminalHelpersTest, ForkAndExecRunsTheWholeArgumentVectorOnATerminal)
{
    winsize size{12, 34, 0, 0};
    // argv[0] is given apart from the path, so $0 prints "probe". The second stty size, 0.2 s
    // later, sees the size set further down.
    auto child = PseudoTerminalHelpers::forkAndExec(
        "/bin/sh", {"probe", "-c", "printf '%s ' \"$0\"; stty size; sleep 0.2; stty size"}, {}, "/", size);
    ASSERT_TRUE(child);
    EXPECT_TRUE(::fcntl(child->masterFd, F_GETFD) & FD_CLOEXEC);

    pollfd ready{child->masterFd, POLLIN, 0};
    // poll waits for the first output, and the short sleep lets the whole first line arrive before
    // it is counted.
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    ::usleep(50000);
    auto available = PseudoTerminalHelpers::availableBytes(child->masterFd);
    EXPECT_EQ(available.result, 0);
    // The terminal turns each newline into a carriage return and a newline, so "probe 12 34" plus
    // those two bytes is 13 bytes.
    EXPECT_EQ(available.count, static_cast<int>(std::strlen("probe 12 34\r\n")));

    EXPECT_EQ(PseudoTerminalHelpers::setWindowSize(child->masterFd, winsize{40, 100, 0, 0}), 0);
    std::string output = readUntilEnd(child->masterFd);
    EXPECT_EQ(output, "probe 12 34\r\n40 100\r\n");

    int status = 0;
    EXPECT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    EXPECT_EQ(status, 0);
    ::close(child->masterFd);
}

std::string readProcFile(pid_t pid, const char *name)
{
    // Whole contents of the pid's /proc file, or empty if it cannot be opened.
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The new program's loader opens and closes files of its own just after exec, so the listing is taken
// again until it holds only the three streams; a descriptor leaked from the parent never goes away.
std::map<int, std::string> settledDescriptors(pid_t pid)
{
    const std::filesystem::path fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
    std::map<int, std::string> descriptors;
    // Up to 500 tries 10 ms apart, about 5 s in all. A listing that failed part way is never
    // accepted.
    for (int attempt = 0; attempt < 500; ++attempt) {
        descriptors.clear();
        std::error_code error;
        for (std::filesystem::directory_iterator entry(fdDirectory, error), end; !error && entry != end;
             entry.increment(error)) {
            std::filesystem::path target = std::filesystem::read_symlink(entry->path(), error);
            if (!error) {
                // Maps each descriptor number to the target of its link.
                descriptors[std::stoi(entry->path().filename().string())] = target;
            }
        }
        if (!error && descriptors.size() == 3) {
            break;
        }
        ::usleep(10000);
    }
    return descriptors;
}

// The child's start-up rules, for the engine's terminals and the application's sessions alike.
TEST(PseudoTerminalHelpersTest, ChildHasOnlyTheTerminalAsItsStreamsAndControllingTerminal)
{
    // Dispositions, a blocked signal and an inheritable descriptor the parent has must not reach it.
    struct sigaction ignore {
    }, previousAction{};
    // In the parent, SIGINT is ignored, SIGUSR1 is blocked and a descriptor is opened without
    // close-on-exec. All three are undone right after the call that starts the child.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previousAction);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);

    auto child =
        PseudoTerminalHelpers::forkAndExec("/bin/sleep", {"sleep", "30"}, {}, std::nullopt, winsize{});
    ::close(inheritable);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGINT, &previousAction, nullptr);
    ASSERT_TRUE(child);
    EXPECT_TRUE(::fcntl(child->masterFd, F_GETFD) & FD_CLOEXEC);

    // It runs the program by now: start-up returns once exec has happened.
    const std::map<int, std::string> descriptors = settledDescriptors(child->pid);
    ASSERT_EQ(descriptors.size(), 3u);
    // All three standard streams point at the same pts device.
    EXPECT_TRUE(descriptors.at(0).starts_with("/dev/pts/"));
    EXPECT_EQ(descriptors.at(1), descriptors.at(0));
    EXPECT_EQ(descriptors.at(2), descriptors.at(0));

    const std::string stat = readProcFile(child->pid, "stat");
    // The command name is in parentheses and may contain ')', so the fields are read from two
    // characters past the last one: state, parent, process group, session, terminal.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = 0;
    fields >> state >> parent >> group >> session >> terminal;
    // A session id equal to its own pid makes the child a session leader, and a nonzero terminal
    // number means it has a controlling terminal.
    EXPECT_EQ(session, child->pid) << "session leader";
    EXPECT_NE(terminal, 0) << "controlling terminal";

    const std::string status = readProcFile(child->pid, "status");
    // All-zero masks show that neither the blocked SIGUSR1 nor the ignored SIGINT was inherited.
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos);
    EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos);

    ::kill(child->pid, SIGKILL);
    int reaped = 0;
    EXPECT_EQ(::waitpid(child->pid, &reaped, 0), child->pid);
    ::close(child->masterFd);
}

// A program whose own messages must be told from what runs on its terminal gets a pipe as its
// standard error, and still nothing else.
TEST(PseudoTerminalHelpersTest, ChildWithAnErrorOutputWritesItsErrorsThereAndHasOnlyThreeStreams)
{
    const PseudoTerminalHelpers::Pair pty = PseudoTerminalHelpers::openPair(false);
    ASSERT_EQ(pty.error, 0);
    const PseudoTerminalHelpers::Pipe errors = PseudoTerminalHelpers::openErrorPipe();
    ASSERT_EQ(errors.error, 0);
    EXPECT_TRUE(::fcntl(errors.read, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(errors.write, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(errors.read, F_GETFL) & O_NONBLOCK);
    // The parent's read end does not block, while the child's write end, its standard error, does.
    EXPECT_FALSE(::fcntl(errors.write, F_GETFL) & O_NONBLOCK);

    auto argv = PseudoTerminalHelpers::cStringArray({"sh", "-c", "echo out; echo err >&2; exec sleep 30"});
    auto envp = PseudoTerminalHelpers::cStringArray({});
    // The parent then closes its copies of the slave and the write end, so after the kill both
    // reads reach end of file.
    const auto started = PseudoTerminalHelpers::startOnTerminal(pty.slave, "/bin/sh", argv->data(),
                                                                envp->data(), nullptr, errors.write);
    ::close(pty.slave);
    ::close(errors.write);
    ASSERT_GT(started.pid, 0);
    EXPECT_EQ(started.launchError, 0);
    pollfd errorWritten{errors.read, POLLIN, 0};
    // Waits until the error line is in the pipe before listing the child's descriptors.
    ASSERT_EQ(::poll(&errorWritten, 1, 10000), 1);

    const std::map<int, std::string> descriptors = settledDescriptors(started.pid);
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_TRUE(descriptors.at(0).starts_with("/dev/pts/"));
    EXPECT_EQ(descriptors.at(1), descriptors.at(0));
    // Standard error is the pipe, and the other two streams are the terminal.
    EXPECT_TRUE(descriptors.at(2).starts_with("pipe:")) << descriptors.at(2);

    ::kill(started.pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(started.pid, &status, 0), started.pid);
    EXPECT_EQ(readUntilEnd(pty.master), "out\r\n");
    // Made blocking again so readUntilEnd waits for end of file instead of stopping on EAGAIN.
    const int flags = ::fcntl(errors.read, F_GETFL);
    ::fcntl(errors.read, F_SETFL, flags & ~O_NONBLOCK);
    EXPECT_EQ(readUntilEnd(errors.read), "err\n");
    ::close(pty.master);
    ::close(errors.read);
}

TEST(PseudoTerminalHelpersTest, ChildThatCannotRunTheProgramReportsWhyAndExitsWith127)
{
    // This pair is opened with close-on-exec on both ends and a non-blocking master.
    const PseudoTerminalHelpers::Pair pty = PseudoTerminalHelpers::openPair(true);
    ASSERT_EQ(pty.error, 0);
    EXPECT_TRUE(::fcntl(pty.master, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(pty.slave, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(pty.master, F_GETFL) & O_NONBLOCK);
    auto argv = PseudoTerminalHelpers::cStringArray({"missing"});
    auto envp = PseudoTerminalHelpers::cStringArray({});
    const auto started = PseudoTerminalHelpers::startOnTerminal(pty.slave, "/nonexistent/program",
                                                                argv->data(), envp->data(), nullptr);
    ASSERT_GT(started.pid, 0);
    // The parent learns of exec's failure as ENOENT, and the child exits with status 127 << 8 =
    // 32512.
    EXPECT_EQ(started.launchError, ENOENT);
    int status = 0;
    EXPECT_EQ(::waitpid(started.pid, &status, 0), started.pid);
    EXPECT_EQ(status, 127 << 8);
    ::close(pty.master);
    ::close(pty.slave);
}

TEST(PseudoTerminalHelpersTest, CloseIfOpenClosesOnceAndLeavesAReusedNumberAlone)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int fd = ends[0];
    PseudoTerminalHelpers::closeIfOpen(fd);
    // The variable is reset to -1, so a repeat call has nothing to close.
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
    // The lowest free number is the one just closed: a second call must not close its new owner.
    const int reused = ::dup(ends[1]);
    ASSERT_EQ(reused, ends[0]);
    PseudoTerminalHelpers::closeIfOpen(fd);
    EXPECT_NE(::fcntl(reused, F_GETFD), -1);
    ::close(reused);
    ::close(ends[1]);
}

TEST(PseudoTerminalHelpersTest, IoctlsOnABadDescriptorReportFailure)
{
    // Both wrappers return -1 for an invalid descriptor.
    EXPECT_EQ(PseudoTerminalHelpers::setWindowSize(-1, winsize{}), -1);
    EXPECT_EQ(PseudoTerminalHelpers::availableBytes(-1).result, -1);
}

} // namespace
} // namespace kestrix
