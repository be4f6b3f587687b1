/*
 * Drives LocalProcess against real child programs on a pseudo-terminal and checks what its
 * delegate sees: the arguments, environment, window size and directory at start, the output bytes
 * in order, and one exit report carrying the raw waitpid status. Most tests use Recorder as the
 * delegate. It collects the output, notes how much had arrived when the exit came, and can run a
 * hook on each chunk. Output and exits reach the delegate only while the test runs the
 * ManualTaskQueue, so each test starts a child and then pumps the queue with runUntil or runFor
 * until a condition holds. Other cases cover input sends, backpressure, delivery held back by the
 * delegate, stopping, logging, and that no descriptor or zombie outlives a child.
 */
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/model/Base64.h"
#include "Kestrix/process/LocalProcess.h"
#include "tests/Kestrix/process/ProcessTestSupport.h"
#include "tests/support/ForwardingTaskQueue.h"
#include "tests/support/ManualWorkExecutor.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using testing::isOurChild;
using testing::openDescriptors;
using testing::runFor;
using testing::runUntil;
using testing::withoutCarriageReturns;

// Views the string's characters as bytes without copying, so the span is valid only while the
// string lives unchanged.
std::span<const uint8_t> bytesOf(const std::string &text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// Delegate that records everything the process hands it. The window size and the hold answer are
// plain fields, so a test can set them before the child starts.
class Recorder : public LocalProcessDelegate {
public:
    void processDidExit(LocalProcess &, std::optional<int32_t> exitCode) override
    {
        exits.push_back(exitCode);
        // Output length at the moment of exit: a test comparing it with received.size() shows that
        // no byte arrived after the exit report.
        receivedAtExit = received.size();
    }

    void processDidReceive(LocalProcess &source, std::span<const uint8_t> bytes) override
    {
        received.append(bytes.begin(), bytes.end());
        ++chunks;
        if (onReceive) {
            // The hook runs after the bytes are already appended to received, and it may even
            // destroy the calling process.
            onReceive(source, bytes);
        }
    }

    winsize processWindowSize(LocalProcess &) override { return size; }
    bool processHoldsOutput(LocalProcess &) override { return holds; }

    std::string text() const { return withoutCarriageReturns(received); }

    std::string received;
    int chunks = 0;
    size_t receivedAtExit = 0;
    std::vector<std::optional<int32_t>> exits;
    // 24 rows by 80 columns, in winsize field order: rows, columns, pixel width, pixel height.
    winsize size{24, 80, 0, 0};
    bool holds = false;
    std::function<void(LocalProcess &, std::span<const uint8_t>)> onReceive;
};

// Counts the tasks posted to and run on a manual queue.
class CountingQueue final : public testing::ForwardingTaskQueue {
public:
    void async(Task task) override
    {
        ++posted;
        // Wraps each task so that ran counts only tasks the inner queue has actually executed,
        // while posted counts every hand-off when it is made.
        inner.async([this, task = std::move(task)] {
            ++ran;
            task();
        });
    }

    // The test thread reads posted while the process is posting tasks, so it is atomic. ran is
    // touched only where inner runs its tasks.
    std::atomic<int> posted{0};
    int ran = 0;
};

class LocalProcessTest : public ::testing::Test {
protected:
    bool runUntilExit()
    {
        // Counts the exits already seen, so a fixture that has run one child waits for the new
        // report instead of returning at once on the old one.
        size_t before = recorder.exits.size();
        return runUntil(queue, [&] { return recorder.exits.size() > before; });
    }

    std::string shellOutput(const std::string &script)
    {
        process.startProcess("/bin/sh", {"-c", script});
        EXPECT_TRUE(runUntilExit());
        // received is never cleared, so a second call returns both children's text, e.g. "one"
        // then "onetwo".
        return recorder.text();
    }

    // Declared before process, so the process is destroyed first, while the queue and the delegate
    // it refers to still exist.
    ManualTaskQueue queue;
    Recorder recorder;
    LocalProcess process{&recorder, queue};
};

TEST_F(LocalProcessTest, ArgumentZeroIsTheExecutableUnlessAnExecNameIsGiven)
{
    struct Case {
        std::optional<std::string> execName;
        std::string expected;
    };
    // With no exec name, $0 is the executable path. With one, the child sees that name as argument
    // zero.
    for (const Case &c : {Case{std::nullopt, "/bin/sh"}, Case{"kestrix-probe", "kestrix-probe"}}) {
        Recorder recorder;
        LocalProcess process(&recorder, queue);
        process.startProcess("/bin/sh", {"-c", "printf '%s' \"$0\""}, std::nullopt, c.execName);
        ASSERT_TRUE(runUntil(queue, [&] { return !recorder.exits.empty(); }));
        EXPECT_EQ(recorder.received, c.expected);
    }
}

TEST_F(LocalProcessTest, ChildGetsTheDefaultTerminalEnvironmentAndNothingElse)
{
    ::setenv("KESTRIX_NOT_INHERITED", "1", 1);
    process.startProcess("/usr/bin/env");
    ASSERT_TRUE(runUntilExit());
    std::string environment = recorder.text();
    // rfind from position 0 matches only at the start, so this checks that the three defaults are
    // the first lines, in this order.
    EXPECT_EQ(environment.rfind("TERM=xterm-256color\nCOLORTERM=truecolor\nLANG=en_US.UTF-8\n", 0), 0u)
        << environment;
    EXPECT_EQ(environment.find("KESTRIX_NOT_INHERITED"), std::string::npos);
    // No PATH shows that the parent's environment is not passed through. HOME, when the parent has
    // one, is still carried over.
    EXPECT_EQ(environment.find("PATH="), std::string::npos);
    if (const char *home = std::getenv("HOME")) {
        EXPECT_NE(environment.find(std::string("\nHOME=") + home + "\n"), std::string::npos);
    }
    ::unsetenv("KESTRIX_NOT_INHERITED");
}

TEST_F(LocalProcessTest, GivenEnvironmentReplacesTheDefault)
{
    // An explicit list is the whole environment: not even TERM is added.
    process.startProcess("/usr/bin/env", {}, std::vector<std::string>{"ONLY=this"});
    ASSERT_TRUE(runUntilExit());
    EXPECT_EQ(recorder.text(), "ONLY=this\n");
}

TEST_F(LocalProcessTest, ChildSeesTheDelegatesWindowSizeAndTheGivenDirectory)
{
    recorder.size = winsize{31, 97, 0, 0};
    // stty size prints rows then columns, so "31 97" shows the delegate's winsize was set before
    // the shell ran.
    process.startProcess("/bin/sh", {"-c", "stty size; pwd"}, std::nullopt, std::nullopt, "/usr/share");
    ASSERT_TRUE(runUntilExit());
    EXPECT_EQ(recorder.text(), "31 97\n/usr/share\n");
}

TEST_F(LocalProcessTest, ExitReportCarriesTheStatusWordWaitpidGave)
{
    struct Case {
        std::string executable;
        std::vector<std::string> args;
        int32_t status;
    };
    // Raw status words: exit 3 gives 3 << 8 = 768, a program that cannot be run gives 127 << 8 =
    // 32512, and death by SIGKILL leaves the bare signal number 9.
    const Case cases[] = {
        {"/bin/sh", {"-c", "exit 0"}, 0},
        {"/bin/sh", {"-c", "exit 3"}, 3 << 8},
        {"/nonexistent/program", {}, 127 << 8},
        {"/bin/sh", {"-c", "kill -KILL $$"}, SIGKILL},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        LocalProcess process(&recorder, queue);
        process.startProcess(c.executable, c.args);
        ASSERT_TRUE(runUntil(queue, [&] { return !recorder.exits.empty(); })) << c.executable;
        ASSERT_EQ(recorder.exits.size(), 1u);
        EXPECT_EQ(recorder.exits[0], c.status) << c.executable << " " << (c.args.empty() ? "" : c.args[1]);
        // After the report the process is idle: it is not running and its descriptor is back to
        // -1.
        EXPECT_FALSE(process.running());
        EXPECT_EQ(process.childfd(), -1);
    }
}

TEST_F(LocalProcessTest, OutputWrittenBeforeExitIsDeliveredBeforeTheExitReport)
{
    std::string expected;
    // 3000 lines take many reads, so the ordering of output against the exit is exercised, and ten
    // attempts give a race a chance to show.
    for (int i = 1; i <= 3000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        Recorder recorder;
        LocalProcess process(&recorder, queue);
        process.startProcess("/usr/bin/seq", {"1", "3000"});
        ASSERT_TRUE(runUntil(queue, [&] { return !recorder.exits.empty(); }));
        EXPECT_EQ(recorder.receivedAtExit, recorder.received.size());
        ASSERT_EQ(recorder.text(), expected) << "attempt " << attempt;
    }
}

TEST_F(LocalProcessTest, ExitIsReportedWhileADescendantKeepsTheTerminalOpen)
{
    // The descendant ignores the hang-up, so the terminal stays open after the shell has gone.
    process.startProcess("/bin/sh", {"-c", "trap '' HUP; sleep 3 & printf done"});
    // The background sleep holds the terminal open for 3 s, so a report in under 2 s shows the
    // exit does not wait for the terminal to close.
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntilExit());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(recorder.exits[0], 0);
    EXPECT_EQ(recorder.received, "done");
}

TEST_F(LocalProcessTest, SecondStartWhileRunningIsIgnored)
{
    // The child blocks on read, so it is surely still running when the second start comes.
    process.startProcess("/bin/sh", {"-c", "read line; printf first"});
    ASSERT_TRUE(process.running());
    pid_t first = process.shellPid();
    int firstFd = process.childfd();
    process.startProcess("/bin/sh", {"-c", "printf second"});
    EXPECT_EQ(process.shellPid(), first);
    EXPECT_EQ(process.childfd(), firstFd);
    // The newline lets the first child's read return so that it can finish.
    process.send(bytesOf("\n"));
    ASSERT_TRUE(runUntilExit());
    EXPECT_EQ(recorder.exits.size(), 1u);
    EXPECT_NE(recorder.text().find("first"), std::string::npos);
    EXPECT_EQ(recorder.text().find("second"), std::string::npos);
}

TEST_F(LocalProcessTest, StartsAgainAfterTheChildExited)
{
    EXPECT_EQ(shellOutput("printf one"), "one");
    EXPECT_EQ(shellOutput("printf two"), "onetwo");
    EXPECT_EQ(recorder.exits.size(), 2u);
}

TEST_F(LocalProcessTest, ExitReportMayStartTheNextChild)
{
    struct Restarting : Recorder {
        // By the time this runs the process already reports not running, so starting the next
        // child from inside the callback works. Only the first exit restarts, so the chain ends
        // after two.
        void processDidExit(LocalProcess &source, std::optional<int32_t> exitCode) override
        {
            Recorder::processDidExit(source, exitCode);
            EXPECT_FALSE(source.running());
            if (exits.size() == 1) {
                source.startProcess("/bin/sh", {"-c", "printf second"});
            }
        }
    } restarting;
    LocalProcess process(&restarting, queue);
    process.startProcess("/bin/sh", {"-c", "printf first"});
    ASSERT_TRUE(runUntil(queue, [&] { return restarting.exits.size() == 2; }));
    EXPECT_EQ(restarting.received, "firstsecond");
}

// The shell lets go of its terminal and lives on: its output has ended, its exit has not come.
const std::string outputEndsBeforeExit = "printf first; exec </dev/null >/dev/null 2>&1; exec sleep 30";

TEST_F(LocalProcessTest, RunningEndsWithTheOutputAndTheExitIsStillReportedAfterIt)
{
    process.startProcess("/bin/sh", {"-c", outputEndsBeforeExit});
    pid_t child = process.shellPid();
    // running() turns false once the terminal output ends, although the child (now sleep) is still
    // alive and unreaped.
    ASSERT_TRUE(runUntil(queue, [&] { return !process.running(); }));
    EXPECT_EQ(recorder.received, "first");
    EXPECT_EQ(process.childfd(), -1);
    EXPECT_TRUE(isOurChild(child));
    EXPECT_TRUE(recorder.exits.empty());

    ::kill(child, SIGKILL);
    // The kill lets the pending exit arrive. Its status is the bare signal number 9, and all
    // output came before it.
    ASSERT_TRUE(runUntilExit());
    EXPECT_EQ(recorder.exits, (std::vector<std::optional<int32_t>>{SIGKILL}));
    EXPECT_EQ(recorder.receivedAtExit, recorder.received.size());
}

TEST_F(LocalProcessTest, AfterTheOutputEndsTheNextChildStartsAndOnlyItsExitIsReported)
{
    process.startProcess("/bin/sh", {"-c", outputEndsBeforeExit});
    pid_t first = process.shellPid();
    ASSERT_TRUE(runUntil(queue, [&] { return !process.running(); }));
    // A send after the output has ended is dropped and not counted.
    process.send(bytesOf("dropped\n"));
    EXPECT_EQ(process.sendCount(), 0);

    process.startProcess("/bin/sh", {"-c", "printf second"});
    EXPECT_TRUE(process.running());
    EXPECT_NE(process.shellPid(), first);
    ASSERT_TRUE(runUntilExit());
    EXPECT_EQ(recorder.text(), "firstsecond");

    // The first child is still reaped, without a report of its own.
    ::kill(first, SIGKILL);
    // The first child is reaped once killed. The extra 100 ms gives any stray report time to
    // appear, yet only the second child's 0 is recorded.
    EXPECT_TRUE(runUntil(queue, [&] { return !isOurChild(first); }));
    runFor(queue, 100ms);
    EXPECT_EQ(recorder.exits, (std::vector<std::optional<int32_t>>{0}));
}

TEST_F(LocalProcessTest, SendsReachTheChildAndAreNumbered)
{
    // stty -echo keeps the terminal from echoing the input into the output, and each read takes
    // one send.
    process.startProcess("/bin/sh", {"-c", "stty -echo; read a; read b; printf '<%s|%s>' \"$a\" \"$b\""});
    process.send(bytesOf("hello\n"));
    process.send(bytesOf("world\n"));
    ASSERT_TRUE(runUntilExit());
    EXPECT_NE(recorder.received.find("<hello|world>"), std::string::npos) << recorder.received;
    // Each send is numbered once, and total sums their bytes: 6 + 6 = 12.
    EXPECT_EQ(process.sendCount(), 2);
    EXPECT_EQ(process.total(), 12);
}

TEST_F(LocalProcessTest, SendsBeforeStartOrAfterStopAreIgnored)
{
    process.send(bytesOf("early"));
    EXPECT_EQ(process.sendCount(), 0);
    process.startProcess("/bin/cat");
    // After stop the late send is neither counted nor added to total.
    process.stop();
    process.send(bytesOf("late"));
    EXPECT_EQ(process.sendCount(), 0);
    EXPECT_EQ(process.total(), 0);
}

TEST_F(LocalProcessTest, InputForAChildThatNeverReadsIsBounded)
{
    // sleep never reads, so all input stays with the process.
    process.startProcess("/bin/sh", {"-c", "stty -echo; exec sleep 30"});
    std::vector<uint8_t> megabyte(1 << 20, 'x');
    for (int i = 0; i < 40; ++i) {
        process.send(megabyte);
        // Forty 1 MiB sends would reach 40 MiB, yet the pending amount stays at or under the limit
        // while every send is still counted.
        EXPECT_LE(process.pendingWriteBytes(), LocalProcess::pendingWriteLimitBytes);
    }
    EXPECT_EQ(process.sendCount(), 40);
    // The pending amount still comes within one 1 MiB send of the limit, so sends keep being taken
    // until the limit is nearly reached.
    EXPECT_GE(process.pendingWriteBytes(), LocalProcess::pendingWriteLimitBytes - (1 << 20));
    pid_t child = process.shellPid();
    process.stop(); // returns although the writer is blocked on a full terminal
    EXPECT_TRUE(runUntil(queue, [&] { return !isOurChild(child); }));
}

TEST_F(LocalProcessTest, ReadingPausesAtFourMebibytesPendingAndEveryByteArrivesInOrder)
{
    // 10 MiB of seeded random bytes, so every byte value must pass through unchanged. stty raw
    // below keeps the terminal from translating any of them.
    constexpr size_t size = 10 * 1024 * 1024;
    std::string data(size, '\0');
    std::mt19937 random(7);
    for (char &byte : data) {
        byte = static_cast<char>(random());
    }
    auto path = std::filesystem::temp_directory_path() / ("kestrix-flood-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));

    int64_t largestPending = 0;
    bool sawResume = false;
    // Records the largest pending amount seen at any delivery, and whether reading was active
    // again while delivering.
    recorder.onReceive = [&](LocalProcess &source, std::span<const uint8_t>) {
        largestPending = std::max(largestPending, source.pendingBytes());
        sawResume = sawResume || !source.readSuspendedForBackpressure();
    };
    process.startProcess("/bin/sh", {"-c", "stty raw -echo && exec cat " + path.string()});

    // Nothing is delivered while the queue does not run, so reading must stop by itself.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!process.readSuspendedForBackpressure() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(process.readSuspendedForBackpressure());
    int64_t pausedAt = process.pendingBytes();
    // Reading pauses once pending reaches the high-water mark. One read can overshoot by less than
    // readSize, which gives the upper bound.
    EXPECT_GE(pausedAt, LocalProcess::pendingHighWaterBytes);
    EXPECT_LT(pausedAt, LocalProcess::pendingHighWaterBytes + LocalProcess::readSize);
    // After 50 ms with the queue idle the count has not moved, so reading really stopped.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(process.pendingBytes(), pausedAt);

    ASSERT_TRUE(runUntilExit());
    std::filesystem::remove(path);
    EXPECT_TRUE(sawResume);
    // Even after reading resumes, pending never gets one full read past the mark.
    EXPECT_LT(largestPending, LocalProcess::pendingHighWaterBytes + LocalProcess::readSize);
    ASSERT_EQ(recorder.received.size(), size);
    EXPECT_TRUE(recorder.received == data);
    EXPECT_EQ(process.pendingBytes(), 0);
}

TEST_F(LocalProcessTest, DrainYieldsToTheQueueOnceItsSliceIsSpent)
{
    struct Case {
        std::chrono::milliseconds costPerDelivery;
        int bytes;
        bool onePerDrain;
    };
    // A delivery dearer than the slice ends its drain; cheap ones share one.
    for (const Case &c : {Case{10ms, 256, true}, Case{0ms, 65536, false}}) {
        CountingQueue counting;
        Recorder recorder;
        LocalProcess process(&recorder, counting);
        std::vector<int> drainsRunAtDelivery;
        recorder.onReceive = [&](LocalProcess &, std::span<const uint8_t>) {
            // counting.ran at the time a chunk arrives identifies the drain task delivering it, so
            // chunks from one drain share the number.
            drainsRunAtDelivery.push_back(counting.ran);
            std::this_thread::sleep_for(c.costPerDelivery);
        };
        process.startProcess(
            "/bin/sh", {"-c", "stty raw; head -c " + std::to_string(c.bytes) + " /dev/zero; sleep 0.3"});
        // Let everything be read before the first drain runs.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // Waits until every byte has been read, so that all of it is pending when the first drain
        // runs.
        while (process.pendingBytes() < c.bytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(process.pendingBytes(), c.bytes);
        ASSERT_TRUE(runUntil(counting.inner, [&] { return !recorder.exits.empty(); }));
        // At least four deliveries are needed for comparing distinct drain numbers to mean
        // anything.
        ASSERT_GE(drainsRunAtDelivery.size(), 4u);
        std::set<int> drains(drainsRunAtDelivery.begin(), drainsRunAtDelivery.end());
        // At 10 ms per delivery each drain hands over one chunk, so every number is distinct. Free
        // deliveries let one drain hand over several, so some number repeats.
        if (c.onePerDrain) {
            EXPECT_EQ(drains.size(), drainsRunAtDelivery.size());
        } else {
            EXPECT_LT(drains.size(), drainsRunAtDelivery.size()); // some drain delivered several chunks
        }
    }
}

TEST_F(LocalProcessTest, NothingIsDeliveredWhileTheDelegateHoldsAndAllOfItInOrderAfter)
{
    // While holds is true nothing may be handed over, and the exit report must wait behind the
    // output.
    recorder.holds = true;
    process.startProcess("/bin/sh", {"-c", "printf one; sleep 0.1; printf two"});
    runFor(queue, 500ms);
    EXPECT_EQ(recorder.received, "");
    EXPECT_TRUE(recorder.exits.empty()) << "the exit waits behind the output";
    recorder.holds = false;
    // deliveryReleased tells the process the hold is over, and both pieces of output then come in
    // order ahead of the exit.
    process.deliveryReleased();
    ASSERT_TRUE(runUntil(queue, [&] { return !recorder.exits.empty(); }));
    EXPECT_EQ(recorder.text(), "onetwo");
    EXPECT_EQ(recorder.receivedAtExit, recorder.received.size());
}

// A terminal as a view hosts it: it takes what it is given, and holds what follows a large image
// until the image's work has run elsewhere.
class HoldingTerminal : public LocalProcessDelegate, public TerminalDelegate {
public:
    // The terminal hands its background work to the manual executor, so the image's work runs only
    // when the test calls executor.runAll().
    HoldingTerminal() { terminal.setWorkExecutor(&executor); }
    void processDidExit(LocalProcess &, std::optional<int32_t> exitCode) override
    {
        exits.push_back(exitCode);
        // Takes the visible first row at exit, to show the text held behind the image was on
        // screen before the report.
        firstRowAtExit = firstRow();
    }
    void processDidReceive(LocalProcess &, std::span<const uint8_t> bytes) override
    {
        terminal.feedBytes(bytes);
    }
    size_t processDidReceiveUntil(LocalProcess &, std::span<const uint8_t> bytes,
                                  const std::function<bool()> &sliceSpent) override
    {
        // Passes the slice test through so the terminal can stop part way, and returns the
        // terminal's count to the process unchanged.
        return terminal.feedBytesUntil(bytes, sliceSpent);
    }
    // While the terminal holds its input, the process is told to keep further output back.
    bool processHoldsOutput(LocalProcess &) override { return terminal.isHoldingInput(); }
    winsize processWindowSize(LocalProcess &) override { return {5, 20, 0, 0}; }
    void terminalReleasedInput(Terminal &) override { released = true; }

    std::string firstRow() { return terminal.screenLine(0)->translateToString(true); }

    testing::ManualWorkExecutor executor;
    // 20 columns by 5 rows, matching processWindowSize above.
    Terminal terminal{this, [] {
                          TerminalOptions options;
                          options.cols = 20;
                          options.rows = 5;
                          return options;
                      }()};
    std::vector<std::optional<int32_t>> exits;
    std::string firstRowAtExit;
    bool released = false;
};

// Raw pixels of 1,100 x 1,000 sent compressed: more to inflate than the terminal does in place.
std::string largeCompressedImage()
{
    // 4,400,000 bytes of one repeated value, which compress to very little.
    const std::vector<uint8_t> pixels(size_t{1100} * 1000 * 4, 7);
    uLongf size = compressBound(pixels.size());
    std::vector<uint8_t> compressed(size);
    EXPECT_EQ(compress(compressed.data(), &size, pixels.data(), pixels.size()), Z_OK);
    compressed.resize(size);
    // The compressed pixels are Base64-encoded into one escape sequence whose size fields match
    // the 1100 by 1000 pixels.
    return "\x1b_Ga=t,o=z,q=2,i=9,s=1100,v=1000;" + Base64::encode(compressed) + "\x1b\\";
}

TEST_F(LocalProcessTest, ExitIsReportedOnlyAfterTheOutputHeldBehindAnImageIsShown)
{
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / ("kestrix-held-" + std::to_string(::getpid()));
    std::ofstream(image) << largeCompressedImage();
    HoldingTerminal host;
    LocalProcess process(&host, queue);
    process.startProcess("/bin/sh",
                         {"-c", "stty raw; cat '" + image.string() + "'; printf 'last words'; exit 0"});
    // Waits until the terminal has met the image and started holding whatever follows it.
    ASSERT_TRUE(runUntil(queue, [&] { return host.terminal.isHoldingInput(); }));
    runFor(queue, 300ms);
    EXPECT_TRUE(host.exits.empty()) << "the exit waits behind the held output";
    // Nothing after the image is shown yet, and the exit stays queued behind it.
    EXPECT_EQ(host.firstRow(), "");

    // Running the image's work makes the terminal release its input. The process is then told
    // through deliveryReleased, and "last words" is shown before the exit arrives.
    host.executor.runAll();
    ASSERT_TRUE(host.released);
    process.deliveryReleased();
    ASSERT_TRUE(runUntil(queue, [&] { return !host.exits.empty(); }));
    EXPECT_EQ(host.firstRowAtExit, "last words");
    EXPECT_EQ(host.exits, (std::vector<std::optional<int32_t>>{0}));
    std::filesystem::remove(image);
}

TEST_F(LocalProcessTest, OnAnotherQueueEachChunkIsHandedOverBeforeTheNextRead)
{
    CountingQueue counting;
    Recorder recorder;
    // Built with false as its third argument. In this mode the reader waits for each posted chunk
    // to be handed over before it reads again.
    LocalProcess process(&recorder, counting, false);
    process.startProcess("/bin/sh", {"-c", "stty raw; seq 1 100000"});
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (counting.posted == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counting.posted, 1); // the reader waits for the first hand-off
    // pendingBytes stays 0 in this mode even with output still waiting to be delivered.
    EXPECT_EQ(process.pendingBytes(), 0);
    ASSERT_TRUE(runUntil(counting.inner, [&] { return !recorder.exits.empty(); }));
    std::string expected;
    for (int i = 1; i <= 100000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    EXPECT_EQ(recorder.received, expected);
}

TEST_F(LocalProcessTest, LoggingDirectoryGetsOneNumberedFilePerChunk)
{
    auto directory = std::filesystem::temp_directory_path() / ("kestrix-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    process.setLoggingDirectory(directory.string());
    // The child waits for a line before each further chunk, so the three cannot arrive as one read.
    process.startProcess("/bin/sh", {"-c", "stty -echo; printf a; read x; printf b; read x; printf c"});
    // Each newline releases the next printf only after the previous chunk has been seen.
    for (const char *seen : {"a", "ab"}) {
        ASSERT_TRUE(runUntil(queue, [&] { return recorder.received == seen; }));
        process.send(bytesOf("\n"));
    }
    ASSERT_TRUE(runUntilExit());
    ASSERT_EQ(recorder.chunks, 3);
    EXPECT_EQ(process.logFileCounter(), 3);
    // Files are numbered from zero in arrival order, one per chunk, and the counter ends at 3.
    for (const auto &[name, content] : {std::pair{"log-0", "a"}, {"log-1", "b"}, {"log-2", "c"}}) {
        std::ifstream file(directory / name);
        std::stringstream read;
        read << file.rdbuf();
        EXPECT_EQ(read.str(), content) << name;
    }
    std::filesystem::remove_all(directory);
}

TEST_F(LocalProcessTest, DumpNeverWaitsOnAFifoPlantedInTheLoggingDirectory)
{
    auto directory = std::filesystem::temp_directory_path() / ("kestrix-fifo-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    // log-0 is the name the first dump would use. Opening a FIFO for writing blocks while no
    // reader has it open.
    ASSERT_EQ(::mkfifo((directory / "log-0").c_str(), 0600), 0);
    process.setLoggingDirectory(directory.string());
    ::testing::internal::CaptureStdout();
    process.startProcess("/bin/sh", {"-c", "printf data"});
    const bool exited = runUntilExit();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exited);
    EXPECT_EQ(recorder.received, "data");
    // The failed dump does not advance the counter, and the output still reaches the delegate.
    EXPECT_EQ(process.logFileCounter(), 0);
    EXPECT_NE(printed.find("Got error while logging data dump to " + (directory / "log-0").string()),
              std::string::npos)
        << printed;
    std::filesystem::remove_all(directory);
}

TEST_F(LocalProcessTest, FailedDumpIsPrintedAndReadingGoesOn)
{
    process.setLoggingDirectory("/nonexistent/kestrix-logs");
    ::testing::internal::CaptureStdout();
    process.startProcess("/bin/sh", {"-c", "printf data"});
    bool exited = runUntilExit();
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exited);
    EXPECT_EQ(recorder.received, "data");
    EXPECT_EQ(process.logFileCounter(), 0);
    // The message names the full path it tried, then a colon and the reason.
    EXPECT_NE(printed.find("Got error while logging data dump to /nonexistent/kestrix-logs/log-0: "),
              std::string::npos)
        << printed;
}

TEST_F(LocalProcessTest, DebugTracesShowReadsAndNumberedSends)
{
    process.setDebugIO(true);
    ::testing::internal::CaptureStdout();
    process.startProcess("/bin/sh", {"-c", "stty -echo; read line; printf ok"});
    process.send(bytesOf("hi\n"));
    bool exited = runUntilExit();
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exited);
    // 104, 105 and 10 are the bytes of "h", "i" and a newline. Sends are numbered from 0, and
    // completion is traced with the byte count.
    EXPECT_NE(printed.find("[SEND-0] Queuing data to client: [104, 105, 10] \n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[SEND-0] completed bytes=3\n"), std::string::npos) << printed;
    // The terminal may echo the input before the child turns echo off, so the chunks vary.
    EXPECT_NE(printed.find("[READ] count="), std::string::npos) << printed;
    // The last read trace carries the running total, which must equal all the output received.
    std::string lastRead = " received from host total=" + std::to_string(recorder.received.size()) + "\n";
    EXPECT_NE(printed.find(lastRead), std::string::npos) << printed;
}

TEST_F(LocalProcessTest, StopEndsTheChildWithoutAnExitReportAndLeavesNoZombie)
{
    process.startProcess("/bin/sleep", {"30"});
    pid_t child = process.shellPid();
    ASSERT_TRUE(isOurChild(child));
    process.stop();
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.childfd(), -1);
    EXPECT_TRUE(runUntil(queue, [&] { return !isOurChild(child); }));
    runFor(queue, 100ms);
    // stop ends the child without an exit report, yet the child is still reaped, so no zombie
    // stays.
    EXPECT_TRUE(recorder.exits.empty());
    process.stop(); // a second stop has no child to signal
}

TEST_F(LocalProcessTest, StopSendsTerminate)
{
    auto marker = std::filesystem::temp_directory_path() / ("kestrix-term-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    // Hang-ups are ignored, so only the terminate signal can write the marker.
    process.startProcess("/bin/sh", {"-c", "trap '' HUP; trap 'echo term > " + marker.string() +
                                               "; exit 0' TERM; printf ready; while :; do sleep 0.05; done"});
    // Waiting for "ready" makes sure the TERM trap is installed before stop.
    ASSERT_TRUE(runUntil(queue, [&] { return recorder.received == "ready"; }));
    pid_t child = process.shellPid();
    process.stop();
    EXPECT_TRUE(runUntil(queue, [&] { return !isOurChild(child); }));
    // The marker exists only if the TERM trap ran.
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
    EXPECT_TRUE(recorder.exits.empty());
}

TEST_F(LocalProcessTest, ChildThatIgnoresTerminationIsStillReapedWhenItEnds)
{
    process.startProcess("/bin/sh", {"-c", "trap '' TERM HUP; printf ready; sleep 0.3"});
    pid_t child = process.shellPid();
    ASSERT_TRUE(runUntil(queue, [&] { return recorder.received == "ready"; }));
    process.stop();
    // The child ignores both signals, so it is still there right after stop. It ends by itself
    // after 0.3 s and is then reaped, again with no report.
    EXPECT_TRUE(isOurChild(child));
    EXPECT_TRUE(runUntil(queue, [&] { return !isOurChild(child); }));
    EXPECT_TRUE(recorder.exits.empty());
}

TEST_F(LocalProcessTest, ReleasedProcessLeavesNoZombie)
{
    pid_t child;
    {
        LocalProcess released(&recorder, queue);
        released.startProcess("/bin/sleep", {"30"});
        child = released.shellPid();
    }
    // Closing the terminal hangs the child up; the exit watcher reaps it.
    EXPECT_TRUE(runUntil(queue, [&] { return !isOurChild(child); }));
    // Destroying the process reports nothing about the child it left.
    EXPECT_TRUE(recorder.exits.empty());
}

TEST_F(LocalProcessTest, DelegateMayReleaseTheProcessWhileOutputIsDelivered)
{
    auto owned = std::make_unique<LocalProcess>(&recorder, queue);
    // The delegate destroys the process inside its first delivery. received staying "a" shows
    // nothing more was delivered after that.
    recorder.onReceive = [&](LocalProcess &, std::span<const uint8_t>) { owned.reset(); };
    // The child waits for input after "a", so "a" always arrives alone however loaded the machine.
    owned->startProcess("/bin/sh", {"-c", "printf a; read line; printf b"});
    EXPECT_TRUE(runUntil(queue, [&] { return owned == nullptr; }));
    runFor(queue, 300ms);
    EXPECT_EQ(recorder.received, "a");
}

TEST_F(LocalProcessTest, NoDescriptorOutlivesAChild)
{
    // Snapshot of the open descriptors. After a child exits, and after one is stopped, the set
    // must be the same.
    auto before = openDescriptors();
    EXPECT_EQ(shellOutput("printf x"), "x");
    EXPECT_EQ(openDescriptors(), before);
    process.startProcess("/bin/sleep", {"30"});
    process.stop();
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
} // namespace kestrix
