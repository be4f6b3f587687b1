#include "Kestrix/core/HeldWork.h"
#include "Kestrix/core/TaskQueue.h"
#include "tests/support/ManualWorkExecutor.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using testing::ManualWorkExecutor;

// An owner that counts what the held work tells it.
struct Owner {
    int holds = 0;
    int releases = 0;
    int gaveUp = 0;
    int finished = 0;
    int refused = 0;
    ManualTaskQueue queue;
    ManualWorkExecutor executor;
    std::unique_ptr<HeldWork> held =
        std::make_unique<HeldWork>(HeldWork::Hooks{.hold = [this] { ++holds; },
                                                   .release = [this] { ++releases; },
                                                   .gaveUp = [this] { ++gaveUp; },
                                                   .mayWriteDiagnostic = [] { return false; }},
                                   &queue);

    Owner() { held->setExecutor(&executor); }
    void run()
    {
        held->run([](const WorkStop &) {}, [this] { ++finished; }, [this] { ++refused; });
    }
};

TEST(HeldWork, WithoutAnExecutorWorkAndFinishRunAtOnceHoldingNothing)
{
    Owner owner;
    owner.held->setExecutor(nullptr);
    bool worked = false;
    owner.held->run([&](const WorkStop &stop) { worked = !stop.requested(); }, [&] { ++owner.finished; }, {});
    EXPECT_TRUE(worked);
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(owner.holds, 0);
    EXPECT_EQ(owner.releases, 0);
    EXPECT_TRUE(owner.held->empty());
}

// Each run holds once and ends its hold once, after its finish; a finish may start more.
TEST(HeldWork, EachHoldEndsOnceAfterItsFinishAndLeavesNoTimer)
{
    Owner owner;
    bool startedMore = false;
    owner.held->run([](const WorkStop &) {},
                    [&] {
                        EXPECT_EQ(owner.releases, 0);
                        startedMore = true;
                        owner.run();
                    },
                    {});
    EXPECT_EQ(owner.holds, 1);
    owner.executor.runOldest();
    EXPECT_TRUE(startedMore);
    EXPECT_EQ(owner.holds, 2);
    EXPECT_EQ(owner.releases, 1);
    EXPECT_FALSE(owner.held->empty());
    owner.executor.runAll();
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(owner.releases, 2);
    EXPECT_TRUE(owner.held->empty());
    EXPECT_FALSE(owner.queue.hasPending());
    EXPECT_EQ(owner.refused + owner.gaveUp, 0);
}

// The bound counts from a worker's start: work that ran for it is refused, told to stop, its hold
// ends, and its late result is ignored.
TEST(HeldWork, WorkRunningForTheBoundIsGivenUpOnceAndItsLateResultIgnored)
{
    Owner owner;
    owner.run();
    owner.queue.advance(3 * HeldWork::longestHold);
    EXPECT_EQ(owner.gaveUp, 0) << "waiting for a worker is never counted";

    owner.executor.startAll();
    owner.queue.advance(HeldWork::longestHold - 1ms);
    EXPECT_EQ(owner.gaveUp, 0);
    EXPECT_FALSE(owner.executor.jobs[0].stop->requested());
    owner.queue.advance(1ms);
    EXPECT_EQ(owner.refused, 1);
    EXPECT_EQ(owner.gaveUp, 1);
    EXPECT_EQ(owner.releases, 1);
    EXPECT_TRUE(owner.executor.jobs[0].stop->requested());
    EXPECT_TRUE(owner.held->empty());

    owner.executor.runAll();
    EXPECT_EQ(owner.finished, 0);
    EXPECT_EQ(owner.releases, 1);
    EXPECT_FALSE(owner.queue.hasPending());
}

// Work starved of a CPU is looked at again until it has run the bound, or waited past any decode.
TEST(HeldWork, StarvedWorkIsGivenUpOnlyForTheTimeItRanOrAWaitPastAnyDecode)
{
    for (const bool ranOut : {true, false}) {
        SCOPED_TRACE(ranOut ? "ran out" : "waited out");
        Owner owner;
        std::chrono::nanoseconds ran{0};
        owner.executor.runningClock = [&] { return ran; };
        owner.run();
        owner.executor.startAll();
        for (int second = 1; second <= 30; ++second) {
            ran = std::chrono::milliseconds(second * 300);
            owner.queue.advance(1s);
        }
        EXPECT_EQ(owner.gaveUp, 0) << "9 s run in 30 s";
        if (ranOut) {
            ran = HeldWork::longestHold;
            owner.queue.advance(1s);
        } else {
            for (auto waited = 30s; waited <= HeldWork::longestHoldWaiting + 10s; waited += 1s) {
                owner.queue.advance(1s);
            }
        }
        EXPECT_EQ(owner.gaveUp, 1);
        EXPECT_EQ(owner.releases, 1);
    }
}

// Let go of, or gone with its keeper: no bound fires, no hold ends, no result lands.
TEST(HeldWork, WorkLetGoOfOrOutlivingItsKeeperEndsNothing)
{
    struct Case {
        const char *name;
        std::function<void(Owner &)> leave;
    };
    const std::vector<Case> cases = {
        {"let go of", [](Owner &owner) { owner.held->letGo(); }},
        {"gone", [](Owner &owner) { owner.held.reset(); }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        Owner owner;
        owner.run();
        owner.executor.startAll();
        each.leave(owner);
        EXPECT_TRUE(owner.executor.jobs[0].stop->requested());
        EXPECT_FALSE(owner.queue.hasPending());
        owner.executor.runAll();
        EXPECT_EQ(owner.finished, 0);
        EXPECT_EQ(owner.releases + owner.gaveUp + owner.refused, 0);
    }
}

// A finish may close the owner, and its held work with it: that hold's end reaches nobody.
TEST(HeldWork, AFinishThatClosesTheKeeperEndsNoHoldAfterIt)
{
    Owner owner;
    owner.held->run([](const WorkStop &) {},
                    [&] {
                        ++owner.finished;
                        owner.held.reset();
                    },
                    {});
    owner.executor.runAll();
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(owner.releases, 0);
}

// The bound armed on one queue is cancelled there when the keeper moves to another.
TEST(HeldWork, AMoveToAnotherQueueCancelsTheBoundsArmedOnTheOld)
{
    Owner owner;
    owner.run();
    owner.executor.startAll();
    ManualTaskQueue other;
    owner.held->setTaskQueue(&other);
    EXPECT_FALSE(owner.queue.hasPending());
    owner.executor.runAll();
    EXPECT_EQ(owner.finished, 1);
    EXPECT_EQ(owner.releases, 1);
}

} // namespace
} // namespace kestrix
