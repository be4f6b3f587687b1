// Work held elsewhere: a handler's costly piece (a Kitty payload to load, check, crop or join, an
// OSC 1337 file to decode, a Sixel raster) goes to the host's executor while the parser holds, so
// replies, images and text keep the host's order; what follows waits unparsed in the parser. Work
// small enough runs at once instead: each threshold sits beside its code (KittyGraphics'
// largestCopyAtOnce and largestInflationAtOnce, SixelDcsHandler's, largestBase64DecodedAtOnce),
// weighed against the 12-16 us and the turn of the event loop a move costs.
//
// The piece owns its captures and touches nothing of the terminal; they die on the worker, the
// result in `finish` here. `started` and `done` come back to this thread through the executor,
// holding a watch of the terminal; the id drops a late result of a hold given up or dropped, and the
// WorkStop tells the work to end at its next step. The bound is a cancellable timer on the task
// queue, armed at `started`: the worker's CPU time for longestHold, or longestHoldWaiting whatever
// it ran. Given up, `giveUp` refuses (ETIMEDOUT for Kitty) and the delegate hears
// terminalGaveUpWork; every end of a hold tells terminalReleasedInput, so a feeder goes on without
// polling.

#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/core/WorkExecutor.h"

#include <algorithm>
#include <cstdio>

namespace kestrix {

void Terminal::runElsewhere(std::function<void(const WorkStop &)> work, std::function<void()> finish,
                            std::function<void()> giveUp)
{
    if (workExecutor_ == nullptr) {
        work(WorkStop());
        finish();
        return;
    }
    const uint64_t id = ++lastHeldWorkId_;
    auto stop = std::make_shared<WorkStop>();
    auto runningTime = std::make_shared<WorkRunningTime>();
    heldWork_.push_back({id, std::move(giveUp), stop, runningTime, std::nullopt, {}});
    parser_->hold();
    const Lifeline<Terminal>::Watch watch = lifeline_.watch();
    WorkPiece piece;
    piece.work = [work = std::move(work), stop] { work(*stop); };
    // The bound counts from here: a pool kept busy by other work or starved by the machine's load
    // delays the start, which is no fault of this work.
    piece.started = [watch, id] {
        if (Terminal *terminal = watch.owner()) {
            terminal->startHoldBound(id);
        }
    };
    piece.done = [watch, id, finish = std::move(finish)] {
        Terminal *terminal = watch.owner();
        if (terminal == nullptr || !terminal->endHeldWork(id)) {
            return;
        }
        finish();
        // What `finish` answered may have closed the terminal.
        if (watch.owner() != nullptr) {
            terminal->releaseInput();
        }
    };
    piece.stop = std::move(stop);
    piece.runningTime = std::move(runningTime);
    workExecutor_->run(std::move(piece));
}

void Terminal::setTaskQueue(TaskQueue *taskQueue)
{
    if (taskQueue == taskQueue_) {
        return;
    }
    for (HeldWork &held : heldWork_) {
        if (held.bound && taskQueue_ != nullptr) {
            taskQueue_->cancel(*std::exchange(held.bound, std::nullopt));
        }
    }
    taskQueue_ = taskQueue;
}

void Terminal::startHoldBound(uint64_t id)
{
    const auto held = std::ranges::find(heldWork_, id, &HeldWork::id);
    if (held == heldWork_.end() || held->bound || taskQueue_ == nullptr) {
        return;
    }
    armHoldBound(*held, longestHold);
}

void Terminal::armHoldBound(HeldWork &held, std::chrono::milliseconds after)
{
    held.bound = taskQueue_->asyncAfterCancelable(after, [watch = lifeline_.watch(), id = held.id, after] {
        if (Terminal *terminal = watch.owner()) {
            terminal->checkHoldBound(id, after);
        }
    });
}

void Terminal::checkHoldBound(uint64_t id, std::chrono::milliseconds waitedSinceLastLook)
{
    const auto held = std::ranges::find(heldWork_, id, &HeldWork::id);
    if (held == heldWork_.end()) {
        return;
    }
    held->bound.reset();
    held->waited += waitedSinceLastLook;
    const std::optional<std::chrono::nanoseconds> ran = held->runningTime->elapsed();
    if (ran && *ran < longestHold && held->waited < longestHoldWaiting) {
        // Starved of a CPU, not slow: asked again once it could have run the rest.
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(longestHold - *ran);
        armHoldBound(*held, std::min(std::max(rest, std::chrono::milliseconds(1'000)),
                                     longestHoldWaiting - held->waited));
        return;
    }
    giveUpHeldWork(id);
}

bool Terminal::endHeldWork(uint64_t id)
{
    const auto held = std::ranges::find(heldWork_, id, &HeldWork::id);
    if (held == heldWork_.end()) {
        return false;
    }
    if (held->bound && taskQueue_ != nullptr) {
        taskQueue_->cancel(*held->bound);
    }
    heldWork_.erase(held);
    return true;
}

void Terminal::giveUpHeldWork(uint64_t id)
{
    const auto held = std::ranges::find(heldWork_, id, &HeldWork::id);
    if (held == heldWork_.end()) {
        return;
    }
    held->stop->request();
    const std::function<void()> giveUp = std::move(held->giveUp);
    heldWork_.erase(held);
    if (mayWriteDiagnostic()) {
        std::printf(
            "Work held the terminal's input for %lld s and was given up\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(longestHold).count()));
        std::fflush(stdout);
    }
    if (giveUp) {
        giveUp();
    }
    if (tdel_ != nullptr) {
        tdel_->terminalGaveUpWork(*this);
    }
    releaseInput();
}

void Terminal::releaseInput()
{
    parser_->release();
    if (tdel_ != nullptr) {
        tdel_->terminalReleasedInput(*this);
    }
}

void Terminal::letGoOfHeldWork()
{
    for (HeldWork &held : heldWork_) {
        held.stop->request();
        if (held.bound && taskQueue_ != nullptr) {
            taskQueue_->cancel(*held.bound);
        }
    }
    heldWork_.clear();
}

bool Terminal::endEveryHold()
{
    const bool held = isHoldingInput();
    letGoOfHeldWork();
    if (held) {
        parser_->dropHeldInput();
    }
    return held;
}

void Terminal::dropHeldInput()
{
    const bool held = endEveryHold();
    // Not dispatched half-made by whatever is fed next.
    parser_->reset();
    // A host waiting for the release goes on, whichever way the hold ended.
    if (held && tdel_ != nullptr) {
        tdel_->terminalReleasedInput(*this);
    }
}

} // namespace kestrix
