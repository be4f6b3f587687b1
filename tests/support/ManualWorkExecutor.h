#pragma once

#include "Kestrix/core/WorkExecutor.h"

#include <functional>
#include <utility>
#include <vector>

namespace kestrix::testing {

// Runs the engine's long work, and what ends it, when the test says.
struct ManualWorkExecutor final : WorkExecutor {
    void run(std::function<void()> work, std::function<void()> done) override
    {
        jobs.emplace_back(std::move(work), std::move(done));
    }
    // Runs every job given so far, each work then its end.
    void runAll()
    {
        auto taken = std::exchange(jobs, {});
        for (auto &[work, done] : taken) {
            work();
            if (done) {
                done();
            }
        }
    }
    std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs;
};

} // namespace kestrix::testing
