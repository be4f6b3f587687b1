// What goes elsewhere: a handler's costly piece (a Kitty payload to load, check, crop or join, an
// OSC 1337 file to decode, a Sixel raster) goes to the host's executor while the parser holds, so
// replies, images and text keep the host's order. Work small enough runs at once instead: each
// threshold sits beside its code (KittyGraphics' largestCopyAtOnce and largestInflationAtOnce,
// SixelDcsHandler's, largestBase64DecodedAtOnce), weighed against the 12-16 us and the turn of the
// event loop a move costs.
//
// The piece owns its captures and touches nothing of the terminal; they die on the worker, the
// result in `finish` here. `started` and `done` come back to this thread through the executor,
// holding a watch of this keeper; the id drops a late result of a hold given up or dropped, and the
// WorkStop tells the work to end at its next step. Given up, `giveUp` refuses (ETIMEDOUT for Kitty)
// and the owner hears it; every end of a hold is told, so a feeder goes on without polling.

#include "Kestrix/core/HeldWork.h"

#include "Kestrix/core/WorkExecutor.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kestrix {

HeldWork::HeldWork(Hooks hooks, TaskQueue *taskQueue)
    : hooks_(std::move(hooks))
    , taskQueue_(taskQueue)
{
}

HeldWork::~HeldWork()
{
    letGo();
}

void HeldWork::run(std::function<void(const WorkStop &)> work, std::function<void()> finish,
                   std::function<void()> giveUp)
{
    if (executor_ == nullptr) {
        work(WorkStop());
        finish();
        return;
    }
    const uint64_t id = ++lastId_;
    auto stop = std::make_shared<WorkStop>();
    auto runningTime = std::make_shared<WorkRunningTime>();
    held_.push_back({id, std::move(giveUp), stop, runningTime, std::nullopt, {}});
    hooks_.hold();
    const Lifeline<HeldWork>::Watch watch = lifeline_.watch();
    WorkPiece piece;
    piece.work = [work = std::move(work), stop] { work(*stop); };
    // The bound counts from here: a pool kept busy by other work or starved by the machine's load
    // delays the start, which is no fault of this work.
    piece.started = [watch, id] {
        if (HeldWork *self = watch.owner()) {
            self->startBound(id);
        }
    };
    piece.done = [watch, id, finish = std::move(finish)] {
        HeldWork *self = watch.owner();
        if (self == nullptr || !self->end(id)) {
            return;
        }
        finish();
        // What `finish` answered may have closed the owner, and this with it.
        if (watch.owner() != nullptr) {
            self->hooks_.release();
        }
    };
    piece.stop = std::move(stop);
    piece.runningTime = std::move(runningTime);
    executor_->run(std::move(piece));
}

void HeldWork::setTaskQueue(TaskQueue *taskQueue)
{
    if (taskQueue == taskQueue_) {
        return;
    }
    for (Held &held : held_) {
        if (held.bound && taskQueue_ != nullptr) {
            taskQueue_->cancel(*std::exchange(held.bound, std::nullopt));
        }
    }
    taskQueue_ = taskQueue;
}

std::vector<HeldWork::Held>::iterator HeldWork::find(uint64_t id)
{
    return std::ranges::find(held_, id, &Held::id);
}

void HeldWork::startBound(uint64_t id)
{
    const auto held = find(id);
    if (held == held_.end() || held->bound || taskQueue_ == nullptr) {
        return;
    }
    armBound(*held, longestHold);
}

void HeldWork::armBound(Held &held, std::chrono::milliseconds after)
{
    held.bound = taskQueue_->asyncAfterCancelable(after, [watch = lifeline_.watch(), id = held.id, after] {
        if (HeldWork *self = watch.owner()) {
            self->checkBound(id, after);
        }
    });
}

void HeldWork::checkBound(uint64_t id, std::chrono::milliseconds waitedSinceLastLook)
{
    const auto held = find(id);
    if (held == held_.end()) {
        return;
    }
    held->bound.reset();
    held->waited += waitedSinceLastLook;
    const std::optional<std::chrono::nanoseconds> ran = held->runningTime->elapsed();
    if (ran && *ran < longestHold && held->waited < longestHoldWaiting) {
        // Starved of a CPU, not slow: asked again once it could have run the rest.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(longestHold - *ran);
        armBound(*held, std::min(std::max(rest, std::chrono::milliseconds(1'000)),
                                 longestHoldWaiting - held->waited));
        return;
    }
    giveUpWork(id);
}

bool HeldWork::end(uint64_t id)
{
    const auto held = find(id);
    if (held == held_.end()) {
        return false;
    }
    if (held->bound && taskQueue_ != nullptr) {
        taskQueue_->cancel(*held->bound);
    }
    held_.erase(held);
    return true;
}

void HeldWork::giveUpWork(uint64_t id)
{
    const auto held = find(id);
    if (held == held_.end()) {
        return;
    }
    held->stop->request();
    const std::function<void()> refuse = std::move(held->giveUp);
    held_.erase(held);
    if (hooks_.mayWriteDiagnostic && hooks_.mayWriteDiagnostic()) {
        std::printf(
            "Work held the terminal's input for %lld s and was given up\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(longestHold).count()));
        std::fflush(stdout);
    }
    if (refuse) {
        refuse();
    }
    if (hooks_.gaveUp) {
        hooks_.gaveUp();
    }
    hooks_.release();
}

void HeldWork::letGo()
{
    for (Held &held : held_) {
        held.stop->request();
        if (held.bound && taskQueue_ != nullptr) {
            taskQueue_->cancel(*held.bound);
        }
    }
    held_.clear();
}

} // namespace kestrix
