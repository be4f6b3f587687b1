#pragma once

#include "Kestrix/core/WorkExecutor.h"

namespace kestrix {

// Runs the engine's long work on Qt's global thread pool and what ends it on the main thread, in a
// later turn of its event loop.
class ThreadPoolWorkExecutor final : public WorkExecutor {
public:
    void run(std::function<void()> work, std::function<void()> done) override;
};

} // namespace kestrix
