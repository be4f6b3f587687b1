#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/core/WorkExecutor.h"

#include <algorithm>
#include <cstdio>

namespace kestrix {

void Terminal::runElsewhere(std::function<void()> work, std::function<void()> finish,
                            std::function<void()> giveUp)
{
    if (workExecutor_ == nullptr) {
        work();
        finish();
        return;
    }
    const uint64_t id = ++lastHeldWorkId_;
    heldWork_.push_back({id, std::move(giveUp)});
    parser_->hold();
    const std::weak_ptr<const bool> alive = alive_;
    if (taskQueue_ != nullptr) {
        taskQueue_->asyncAfter(longestHold, [this, alive, id] {
            if (!alive.expired()) {
                giveUpHeldWork(id);
            }
        });
    }
    workExecutor_->run(std::move(work), [this, alive, id, finish = std::move(finish)] {
        if (alive.expired() || !endHeldWork(id)) {
            return;
        }
        finish();
        releaseInput();
    });
}

bool Terminal::endHeldWork(uint64_t id)
{
    const auto held = std::ranges::find(heldWork_, id, &HeldWork::id);
    if (held == heldWork_.end()) {
        return false;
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
    releaseInput();
}

void Terminal::releaseInput()
{
    parser_->release();
    if (tdel_ != nullptr) {
        tdel_->terminalReleasedInput(*this);
    }
}

void Terminal::dropHeldInput()
{
    heldWork_.clear();
    parser_->dropHeldInput();
}

} // namespace kestrix
