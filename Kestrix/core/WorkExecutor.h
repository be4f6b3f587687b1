#pragma once

#include "Kestrix/model/WorkRunningTime.h"
#include "Kestrix/model/WorkStop.h"

#include <functional>
#include <memory>

namespace kestrix {

// One piece of work for a WorkExecutor.
struct WorkPiece {
    // Runs elsewhere and must touch nothing but what it holds.
    std::function<void()> work;
    // Runs on the engine's thread in a later turn, after `work`; may be empty.
    std::function<void()> done;
    // Runs on the engine's thread, before `done`, once a worker has begun `work`; may be empty.
    std::function<void()> started;
    // What `work` reads between its steps; the executor sets it when it goes away with the piece
    // unfinished. May be empty.
    std::shared_ptr<WorkStop> stop;
    // Where a worker marks when it began `work` and when it ended it. May be empty.
    std::shared_ptr<WorkRunningTime> runningTime;
};

// Where the engine runs work too long for the thread it runs on (inflating a large image). The
// engine starts no thread of its own: its host supplies one.
class WorkExecutor {
public:
    virtual ~WorkExecutor() = default;

    virtual void run(WorkPiece piece) = 0;
    void run(std::function<void()> work, std::function<void()> done)
    {
        run(WorkPiece{std::move(work), std::move(done), {}, {}, {}});
    }
};

} // namespace kestrix
