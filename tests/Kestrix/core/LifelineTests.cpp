#include "Kestrix/core/Lifeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrix {
namespace {

struct Owner {
    Lifeline<Owner> lifeline{this};
    int calls = 0;
};

// A task queued while the owner lived finds it ended when it runs and does nothing; once ended,
// nothing more is queued and what was posted goes at once with the call.
TEST(Lifeline, PostsAfterTheEndAreNeitherQueuedNorRun)
{
    ManualTaskQueue queue;
    auto owner = std::make_unique<Owner>();
    const Lifeline<Owner>::Watch watch = owner->lifeline.watch();
    EXPECT_EQ(watch.owner(), owner.get());
    EXPECT_FALSE(watch.ended());

    EXPECT_TRUE(watch.post(queue, [](Owner &self) { ++self.calls; }));
    EXPECT_EQ(queue.runPending(), 1);
    EXPECT_EQ(owner->calls, 1);

    auto calledAfterEnd = std::make_shared<bool>(false);
    EXPECT_TRUE(watch.post(queue, [calledAfterEnd](Owner &) { *calledAfterEnd = true; }));
    owner.reset();
    EXPECT_EQ(watch.owner(), nullptr);
    EXPECT_TRUE(watch.ended());
    EXPECT_EQ(queue.runPending(), 1);
    EXPECT_FALSE(*calledAfterEnd);

    auto captured = std::make_shared<int>(0);
    EXPECT_FALSE(watch.post(queue, [captured](Owner &) {}));
    EXPECT_FALSE(queue.hasPending());
    EXPECT_EQ(captured.use_count(), 1);

    const Lifeline<Owner>::Watch none;
    EXPECT_EQ(none.owner(), nullptr);
    EXPECT_FALSE(none.post(queue, [](Owner &) {}));
}

// The owner's thread is the one that made its lifeline: asking for the owner or ending it anywhere
// else stops a build with assertions at once.
TEST(LifelineDeathTest, OwnerAndEndOffTheOwnersThreadStopTheBuildWithAssertions)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Owner owner;
    const Lifeline<Owner>::Watch watch = owner.lifeline.watch();
    EXPECT_DEATH(std::thread([&] { (void)watch.owner(); }).join(), "");
    EXPECT_DEATH(std::thread([&] { owner.lifeline.end(); }).join(), "");
    EXPECT_TRUE(owner.lifeline.onOwnersThread());
    EXPECT_EQ(watch.owner(), &owner);
    std::thread([&] { EXPECT_FALSE(owner.lifeline.onOwnersThread()); }).join();
#endif
}

// The owner may go inside the call it was posted: nothing holds the lifeline's lock meanwhile and
// nothing of the owner is touched after it.
TEST(Lifeline, AnOwnerMayEndItselfInsideThePostedCall)
{
    ManualTaskQueue queue;
    auto owner = std::make_unique<Owner>();
    const Lifeline<Owner>::Watch watch = owner->lifeline.watch();
    watch.post(queue, [&owner](Owner &self) {
        ASSERT_EQ(&self, owner.get());
        owner.reset();
    });
    watch.post(queue, [](Owner &self) { ++self.calls; });
    EXPECT_EQ(queue.runPending(), 2);
    EXPECT_EQ(owner, nullptr);
}

// Another thread posts as fast as it can while the owner ends and its queue goes at once after: every
// post that said it was queued was, none reached the queue once the owner had ended (the sanitizer
// build catches a touch of the freed queue), and none of them called the ended owner. The queue is
// not run while the other thread posts: a drain that what it drains keeps refilling need not end.
TEST(Lifeline, APostRacingTheEndNeverReachesTheQueueAfterIt)
{
    auto queue = std::make_unique<ManualTaskQueue>();
    auto owner = std::make_unique<Owner>();
    std::atomic<int> queued = 0;
    std::thread poster([watch = owner->lifeline.watch(), &target = *queue, &queued] {
        while (watch.post(target, [](Owner &self) { ++self.calls; })) {
            ++queued;
        }
    });
    while (queued < 1000) {
        std::this_thread::yield();
    }
    owner->lifeline.end();
    // Posting has stopped: what was queued is all there is, and it finds the owner ended.
    const int ran = queue->runPending();
    queue.reset();
    poster.join();
    EXPECT_EQ(ran, queued.load());
    EXPECT_EQ(owner->calls, 0);
}

} // namespace
} // namespace kestrix
