#include "Kestrix/process/PseudoTerminalHelpers.h"
#include "Kestrix/process/PseudoTerminalReader.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using Took = PseudoTerminalReader::Took;

constexpr size_t chunkSize = 4096;
constexpr size_t bound = 16 * chunkSize;

// A raw pseudo-terminal, so what is written to the slave reaches the master as it is.
struct RawTerminal {
    RawTerminal()
    {
        const PseudoTerminalHelpers::Pair pair = PseudoTerminalHelpers::openPair(true);
        master = pair.master;
        slave = pair.slave;
        termios attributes{};
        ::tcgetattr(slave, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(slave, TCSANOW, &attributes);
    }
    ~RawTerminal()
    {
        PseudoTerminalHelpers::closeIfOpen(master);
        PseudoTerminalHelpers::closeIfOpen(slave);
    }
    // The master, for a reader, which closes it once stopped.
    int takeMaster() { return std::exchange(master, -1); }
    void write(const std::string &text) const
    {
        size_t offset = 0;
        while (offset < text.size()) {
            const ssize_t count = ::write(slave, text.data() + offset, text.size() - offset);
            ASSERT_GT(count, 0);
            offset += size_t(count);
        }
    }
    int master = -1;
    int slave = -1;
};

// The owner's side: counts the wakes and notes the thread they came on.
struct Owner {
    void wake()
    {
        wakes++;
        wokeOnOwnersThread = wokeOnOwnersThread || std::this_thread::get_id() == ownersThread;
    }
    // Takes until nothing is left for now, or the end.
    Took takeAll(PseudoTerminalReader &reader, std::string &into) const
    {
        std::vector<uint8_t> chunk;
        for (;;) {
            const Took took = reader.take(chunk);
            if (took != Took::chunk) {
                return took;
            }
            EXPECT_LE(chunk.size(), chunkSize);
            into.append(chunk.begin(), chunk.end());
        }
    }
    // Takes until the end, waiting for wakes as an event loop would.
    std::string takeToTheEnd(PseudoTerminalReader &reader, std::chrono::milliseconds limit = 10s) const
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (takeAll(reader, text) != Took::ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return text;
    }

    std::thread::id ownersThread = std::this_thread::get_id();
    std::atomic<int> wakes{0};
    std::atomic<bool> wokeOnOwnersThread{false};
};

std::string numberedLines(int count)
{
    std::string text;
    for (int line = 0; line < count; ++line) {
        text += "line " + std::to_string(line) + " of the host's output\r\n";
    }
    return text;
}

TEST(PseudoTerminalReader, ReadsOnItsOwnThreadInOrderAndEndsAfterTheLastChunkWhenTheSlaveCloses)
{
    RawTerminal terminal;
    Owner owner;
    PseudoTerminalReader reader(terminal.takeMaster(), chunkSize, bound, [&] { owner.wake(); });
    ASSERT_EQ(reader.start(), 0);
    std::vector<uint8_t> chunk;
    EXPECT_EQ(reader.take(chunk), Took::nothingYet);

    const std::string sent = numberedLines(20000);
    std::thread host([&] {
        terminal.write(sent);
        PseudoTerminalHelpers::closeIfOpen(terminal.slave); // the master then reads EIO
    });
    const std::string received = owner.takeToTheEnd(reader);
    host.join();
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size();
    EXPECT_GE(owner.wakes, 1);
    EXPECT_FALSE(owner.wokeOnOwnersThread);
    EXPECT_EQ(reader.take(chunk), Took::ended);
}

TEST(PseudoTerminalReader, ReadsNoFurtherThanItsBoundWhileTheOwnerTakesNothing)
{
    RawTerminal terminal;
    Owner owner;
    PseudoTerminalReader reader(terminal.takeMaster(), chunkSize, bound, [&] { owner.wake(); });
    ASSERT_EQ(reader.start(), 0);
    std::vector<uint8_t> chunk;
    ASSERT_EQ(reader.take(chunk), Took::nothingYet);
    const std::string sent = numberedLines(40000); // over a megabyte: far more than the terminal holds
    std::atomic<bool> written{false};
    std::thread host([&] {
        terminal.write(sent);
        written = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_GE(reader.waitingBytes(), bound);
    EXPECT_LT(reader.waitingBytes(), bound + chunkSize);
    EXPECT_FALSE(written) << "the host waits on its own full terminal";
    EXPECT_EQ(owner.wakes, 1) << "one wake for what waits, however much it is";

    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        owner.takeAll(reader, received);
        std::this_thread::sleep_for(1ms);
    }
    host.join();
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size();
}

// The master is the reader's once it started: the owner's stop returns as soon as reading has
// stopped, and the reader's own thread closes the master after, so the owner never waits in close.
TEST(PseudoTerminalReader, ClosesTheMasterOnItsOwnThreadAfterStopping)
{
    RawTerminal terminal;
    const int master = terminal.takeMaster();
    auto reader = std::make_unique<PseudoTerminalReader>(master, chunkSize, bound, [] {});
    ASSERT_EQ(reader->start(), 0);
    terminal.write("some");
    std::this_thread::sleep_for(20ms);
    EXPECT_NE(::fcntl(master, F_GETFD), -1);
    reader.reset();
    bool closed = false;
    for (int wait = 0; wait < 2000 && !closed; ++wait) {
        closed = ::fcntl(master, F_GETFD) == -1 && errno == EBADF;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(closed);
}

TEST(PseudoTerminalReader, StopsPromptlyWhileItsReadWouldWaitForever)
{
    // The slave stays open and silent: only the wake descriptor can end the reader's wait.
    for (bool blockingMaster : {false, true}) {
        RawTerminal terminal;
        if (blockingMaster) {
            ::fcntl(terminal.master, F_SETFL, ::fcntl(terminal.master, F_GETFL) & ~O_NONBLOCK);
        }
        auto reader = std::make_unique<PseudoTerminalReader>(terminal.takeMaster(), chunkSize, bound, [] {});
        ASSERT_EQ(reader->start(), 0);
        terminal.write("some");
        std::this_thread::sleep_for(50ms);
        auto stopped = std::async(std::launch::async, [&] { reader.reset(); });
        EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready) << "blocking master: " << blockingMaster;
    }
}

TEST(PseudoTerminalReader, AfterTheProgramEndsTheOutputEndsOnceQuietOrPastItsLimit)
{
    // A process left behind keeps the slave open: silent, or writing without end.
    for (bool writesOn : {false, true}) {
        SCOPED_TRACE(writesOn ? "writing on" : "silent");
        RawTerminal terminal;
        Owner owner;
        PseudoTerminalReader reader(terminal.takeMaster(), chunkSize, bound, [&] { owner.wake(); });
        ASSERT_EQ(reader.start(), 0);
        terminal.write("last words");
        std::atomic<bool> leftBehindStops{false};
        std::thread leftBehind([&] {
            while (writesOn && !leftBehindStops) {
                if (::write(terminal.slave, "more ", 5) < 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
        std::this_thread::sleep_for(50ms);
        constexpr size_t limit = 64 * 1024;
        reader.endWhenQuiet(20ms, limit);
        const std::string received = owner.takeToTheEnd(reader);
        std::vector<uint8_t> chunk;
        EXPECT_EQ(reader.take(chunk), Took::ended);
        EXPECT_EQ(received.substr(0, 10), "last words");
        if (!writesOn) {
            EXPECT_EQ(received, "last words");
        } else {
            EXPECT_LE(received.size(), bound + limit + 2 * chunkSize);
        }
        leftBehindStops = true;
        reader.stop(); // it closes the master: a writer blocked on a full terminal ends
        leftBehind.join();
    }
}

} // namespace
} // namespace kestrix
