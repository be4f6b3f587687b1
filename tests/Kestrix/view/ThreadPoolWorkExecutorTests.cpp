#include "Kestrix/view/ThreadPoolWorkExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace kestrix {
namespace {

bool waitFor(const std::function<bool()> &condition)
{
    for (int wait = 0; wait < 2000 && !condition(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Work runs off the calling thread at a lower priority than the window's, and what starts and ends
// it runs only when the finishing queue is stepped.
TEST(ThreadPoolWorkExecutor, WorkRunsBelowTheCallersPriorityAndEndsOnlyThroughTheQueue)
{
    ManualTaskQueue queue;
    const int callersNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    std::atomic<bool> ran = false;
    std::optional<std::thread::id> worker;
    int workersNiceness = 0;
    std::vector<std::string> heard;
    ThreadPoolWorkExecutor executor(queue);
    auto runningTime = std::make_shared<WorkRunningTime>();
    executor.run({[&] {
                      worker = std::this_thread::get_id();
                      workersNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                      ran = true;
                  },
                  [&] { heard.emplace_back("done"); }, [&] { heard.emplace_back("started"); }, nullptr,
                  runningTime});
    ASSERT_TRUE(waitFor([&] { return ran.load(); }));
    EXPECT_NE(*worker, std::this_thread::get_id());
    if (callersNiceness < 19) {
        EXPECT_GT(workersNiceness, callersNiceness);
    }
    // Not so much lower that a busy program of the caller's priority starves it: five nicer keeps
    // a quarter of a CPU beside one.
    EXPECT_LE(workersNiceness, callersNiceness + 5);
    ASSERT_TRUE(waitFor([&] { return queue.hasPending(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(heard.empty());
    queue.runPending();
    EXPECT_EQ(heard, (std::vector<std::string>{"started", "done"}));
    // The worker told how long the work ran, so a bound can count that and not its waits.
    EXPECT_TRUE(runningTime->elapsed().has_value());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), callersNiceness);
}

// Closing never waits for a piece under way: the executor goes at once, the pieces running are told
// to stop and end on their own later, holding only what they own, and nothing of them reaches the
// queue; the pieces not started still run on a worker, told to stop, so a free among them frees
// what it holds gradually rather than being dropped whole.
TEST(ThreadPoolWorkExecutor, GoingAwayWaitsForNoRunningPieceAndTellsItToStop)
{
    ManualTaskQueue queue;
    struct Seen {
        std::atomic<int> began = 0;
        std::atomic<bool> release = false;
        std::atomic<int> toldToStop = 0;
        std::atomic<int> ended = 0;
    };
    auto seen = std::make_shared<Seen>();
    bool done = false;
    auto executor = std::make_unique<ThreadPoolWorkExecutor>(queue);
    for (int piece = 0; piece < ThreadPoolWorkExecutor::maximumThreads; ++piece) {
        auto stop = std::make_shared<WorkStop>();
        // What it captured is its own, a large buffer among it: let go of on the worker.
        executor->run({[seen, stop, owned = std::vector<uint8_t>(size_t{1} << 20, 1)] {
                           ++seen->began;
                           for (int wait = 0; wait < 3000 && !seen->release; ++wait) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           }
                           seen->toldToStop += stop->requested() ? 1 : 0;
                           seen->ended += owned.size() == size_t{1} << 20 ? 1 : 0;
                       },
                       [&] { done = true; },
                       {},
                       stop,
                       {}});
    }
    auto laterToldToStop = std::make_shared<std::atomic<int>>(0);
    for (int piece = 0; piece < 3; ++piece) {
        auto stop = std::make_shared<WorkStop>();
        executor->run({[laterToldToStop, stop] { *laterToldToStop += stop->requested() ? 1 : 0; },
                       [&] { done = true; },
                       {},
                       stop,
                       {}});
    }
    auto freed = std::make_shared<std::atomic<bool>>(false);
    executor->run([freed] { *freed = true; }, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return seen->began == ThreadPoolWorkExecutor::maximumThreads; }));

    executor.reset();
    EXPECT_EQ(seen->ended, 0);
    seen->release = true;
    EXPECT_TRUE(waitFor([&] { return seen->ended == ThreadPoolWorkExecutor::maximumThreads; }));
    EXPECT_EQ(seen->toldToStop, ThreadPoolWorkExecutor::maximumThreads);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.runPending();
    EXPECT_FALSE(done);
    EXPECT_TRUE(waitFor([&] { return freed->load(); }));
    EXPECT_EQ(*laterToldToStop, 3);
}

// What a finished piece queued while the executor lived is dropped once it has gone, and the queue
// may go right after the executor: a worker that ends later never touches it.
TEST(ThreadPoolWorkExecutor, EndsQueuedBeforeItWentAreDroppedAndTheQueueMayGoWithIt)
{
    auto queue = std::make_unique<ManualTaskQueue>();
    auto executor = std::make_unique<ThreadPoolWorkExecutor>(*queue);
    std::vector<std::string> heard;
    executor->run([] {}, [&] { heard.emplace_back("first done"); });
    ASSERT_TRUE(waitFor([&] { return queue->hasPending(); }));
    auto began = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    executor->run(
        [began, release, ended] {
            *began = true;
            waitFor([&] { return release->load(); });
            *ended = true;
        },
        [&] { heard.emplace_back("second done"); });
    ASSERT_TRUE(waitFor([&] { return began->load(); }));

    executor.reset();
    queue->runPending();
    EXPECT_TRUE(heard.empty());
    queue.reset();
    *release = true;
    EXPECT_TRUE(waitFor([&] { return ended->load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(heard.empty());
}

} // namespace
} // namespace kestrix
