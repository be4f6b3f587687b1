// The terminal's side of work run elsewhere: its parser holds while HeldWork keeps the work, and
// the hold's end, or its drop, reaches the parser and the delegate.

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

namespace kestrix {

void Terminal::runElsewhere(std::function<void(const WorkStop &)> work, std::function<void()> finish,
                            std::function<void()> giveUp)
{
    heldWork_.run(std::move(work), std::move(finish), std::move(giveUp));
}

void Terminal::setTaskQueue(TaskQueue *taskQueue)
{
    heldWork_.setTaskQueue(taskQueue);
    taskQueue_ = taskQueue;
}

void Terminal::releaseInput()
{
    parser_->release();
    if (tdel_ != nullptr) {
        tdel_->terminalReleasedInput(*this);
    }
}

bool Terminal::endEveryHold()
{
    const bool held = isHoldingInput();
    heldWork_.letGo();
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
