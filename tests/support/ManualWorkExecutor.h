#pragma once

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/WorkExecutor.h"

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrix::testing {

// Runs the engine's long work, and what ends it, when the test says.
struct ManualWorkExecutor final : WorkExecutor {
    using WorkExecutor::run;
    void run(WorkPiece piece) override { jobs.push_back(std::move(piece)); }
    // Tells each job given so far, not told before, that a worker has begun it, as a worker that
    // then takes its time would.
    void startAll()
    {
        for (WorkPiece &job : jobs) {
            if (job.started) {
                std::exchange(job.started, {})();
                begin(job);
            }
        }
    }
    // Runs the oldest job: its start, its work, then its end.
    void runOldest()
    {
        WorkPiece job = std::move(jobs.front());
        jobs.erase(jobs.begin());
        if (job.started) {
            job.started();
            begin(job);
        }
        job.work();
        if (job.runningTime) {
            job.runningTime->end();
        }
        if (job.done) {
            job.done();
        }
    }
    // Runs every job given so far.
    void runAll()
    {
        for (size_t count = jobs.size(); count > 0; --count) {
            runOldest();
        }
    }
    std::vector<WorkPiece> jobs;
    // When set, what each job has run is read from this clock, as a worker's CPU time would be;
    // otherwise no job tells how long it has run.
    WorkRunningTime::Clock runningClock;

private:
    void begin(WorkPiece &job) const
    {
        if (runningClock && job.runningTime) {
            job.runningTime->beginWith(runningClock);
        }
    }
};

// Feeds `text` as a session's feeder does: how much the terminal took, nothing while it holds.
inline size_t feedUntilHeld(Terminal &terminal, std::string_view text)
{
    const std::function<bool()> never;
    return terminal.feedBytesUntil(ByteSpan(reinterpret_cast<const uint8_t *>(text.data()), text.size()),
                                   never);
}

// Feeds all of `text`, running the oldest work each time the terminal holds what is left.
inline void feedRunningHeldWork(Terminal &terminal, ManualWorkExecutor &executor, std::string_view text)
{
    while (true) {
        text.remove_prefix(feedUntilHeld(terminal, text));
        if (text.empty() || executor.jobs.empty()) {
            return;
        }
        executor.runOldest();
    }
}

} // namespace kestrix::testing
