#include "Kestrix/view/ThreadPoolWorkExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace kestrix {
namespace {

void waitFor(const std::atomic<bool> &flag)
{
    for (int wait = 0; wait < 2000 && !flag; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Work runs off the calling thread at a lower priority than the window's, and what ends it runs only
// when the finishing queue is stepped, never once the executor has gone.
TEST(ThreadPoolWorkExecutor, WorkRunsBelowTheCallersPriorityAndEndsOnlyThroughTheQueue)
{
    ManualTaskQueue queue;
    const int callersNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    std::atomic<bool> ran = false;
    std::optional<std::thread::id> worker;
    int workersNiceness = 0;
    bool ended = false;
    std::thread releaser;
    std::atomic<bool> release = false; // outlives the executor, which waits for the work reading it
    {
        ThreadPoolWorkExecutor executor(queue);
        executor.run(
            [&] {
                worker = std::this_thread::get_id();
                workersNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
                ran = true;
            },
            [&] { ended = true; });
        waitFor(ran);
        ASSERT_TRUE(ran);
        EXPECT_NE(*worker, std::this_thread::get_id());
        if (callersNiceness < 19) {
            EXPECT_GT(workersNiceness, callersNiceness);
        }
        for (int wait = 0; wait < 2000 && !queue.hasPending(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(ended);
        queue.runPending();
        EXPECT_TRUE(ended);

        // Still running when the executor goes: it is waited for, and its end dropped.
        ended = false;
        executor.run([&] { waitFor(release); }, [&] { ended = true; });
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            release = true;
        });
    }
    releaser.join();
    queue.runPending();
    EXPECT_FALSE(ended);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), callersNiceness);
}

} // namespace
} // namespace kestrix
