#pragma once

#include <functional>

namespace kestrix {

// Where the engine runs work too long for the thread it runs on (inflating a large image). The
// engine starts no thread of its own: its host supplies one. `work` runs elsewhere and must touch
// nothing but what it holds; `done` then runs on the engine's thread, in a later turn.
class WorkExecutor {
public:
    virtual ~WorkExecutor() = default;

    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

} // namespace kestrix
