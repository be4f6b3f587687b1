#pragma once

#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/core/WorkExecutor.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <utility>

namespace kestrix::fuzzing {

// Takes every notice a terminal sends, so the paths behind them run too.
class RecordingDelegate final : public TerminalDelegate {
public:
    void terminalSendToHost(Terminal &, std::span<const uint8_t> data) override { sentBytes += data.size(); }
    void terminalTitleDidChange(Terminal &, const std::string &title) override { titleBytes += title.size(); }
    void terminalBell(Terminal &) override { ++bells; }
    void terminalDidScroll(Terminal &, int64_t) override { ++scrolls; }

    size_t sentBytes = 0;
    size_t titleBytes = 0;
    size_t bells = 0;
    size_t scrolls = 0;
};

// Runs the terminal's long work when the fuzz input says, so what is fed meanwhile meets a held
// parser (and waits), holds nest, and some are given up or dropped.
class FuzzWorkExecutor final : public WorkExecutor {
public:
    using WorkExecutor::run;
    void run(WorkPiece piece) override { jobs.push_back(std::move(piece)); }
    void runOldest()
    {
        if (jobs.empty()) {
            return;
        }
        WorkPiece job = std::move(jobs.front());
        jobs.pop_front();
        if (job.started) {
            job.started();
        }
        job.work();
        if (job.done) {
            job.done();
        }
    }
    std::deque<WorkPiece> jobs;
};

// Feeds arbitrary bytes to a small terminal: the first byte picks a few options, the rest is host
// output, fed in pieces whose sizes come from the input so read boundaries vary too. The byte that
// sizes a piece also says whether the piece may stop after a string command (the rest fed next)
// and what of the work elsewhere runs after it.
inline void feedFuzzInput(std::span<const uint8_t> input)
{
    if (input.empty()) {
        return;
    }
    const uint8_t selector = input[0];
    input = input.subspan(1);

    TerminalOptions options;
    options.cols = 2 + selector % 40;
    options.rows = 1 + (selector >> 3) % 12;
    options.scrollback = selector & 0x40 ? 20 : 0;
    options.regionalIndicatorWidth =
        selector & 0x80 ? RegionalIndicatorWidth::narrow : RegionalIndicatorWidth::wide;

    RecordingDelegate delegate;
    ManualTaskQueue queue;
    FuzzWorkExecutor executor;
    Terminal terminal(&delegate, options, &queue);
    terminal.setWorkExecutor(&executor);
    const std::function<bool()> stopAfterEach = [] { return true; };
    size_t offset = 0;
    while (offset < input.size()) {
        const uint8_t control = input[offset];
        const size_t piece = std::min<size_t>(input.size() - offset, 1 + control % 97);
        std::span<const uint8_t> bytes = input.subspan(offset, piece);
        // What a held terminal does not take waits, as a session's output does, for the work to end.
        const auto endAHold = [&] {
            if (executor.jobs.empty()) {
                terminal.dropHeldInput();
            } else {
                executor.runOldest();
            }
        };
        if (control & 0x80) {
            while (!bytes.empty()) {
                bytes = bytes.subspan(terminal.feedBytesUntil(bytes, stopAfterEach));
                if (!bytes.empty() && terminal.isHoldingInput()) {
                    endAHold();
                }
            }
        } else {
            while (terminal.isHoldingInput()) {
                endAHold();
            }
            terminal.feedBytes(bytes);
        }
        offset += piece;
        switch (control % 11) {
        case 0:
            executor.runOldest();
            break;
        case 1:
            queue.advance(Terminal::longestHold);
            break;
        default:
            break;
        }
        if (control == 0xFE) {
            terminal.dropHeldInput();
        }
    }
    while (!executor.jobs.empty()) {
        executor.runOldest();
    }
    terminal.resizeScreen(3 + selector % 17, 2 + selector % 5);
    terminal.feedString("after resize \xe2\x9d\xa4\xef\xb8\x8f\r\n");
    queue.advance(std::chrono::seconds(2));
    terminal.pruneUnusedAtoms();
}

} // namespace kestrix::fuzzing
