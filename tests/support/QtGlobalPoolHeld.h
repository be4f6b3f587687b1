#pragma once

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace calvero::testing {

// Holds Qt's global pool down to one thread, kept busy, while it lives: work that splits itself onto
// that pool and waits for the pieces cannot end meanwhile.
class QtGlobalPoolHeld {
public:
    QtGlobalPoolHeld()
        : pool_(*QThreadPool::globalInstance())
        , threads_(pool_.maxThreadCount())
    {
        pool_.setMaxThreadCount(1);
        pool_.start([this] {
            held_ = true;
            while (holding_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!held_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~QtGlobalPoolHeld()
    {
        holding_ = false;
        pool_.waitForDone();
        pool_.setMaxThreadCount(threads_);
    }
    QtGlobalPoolHeld(const QtGlobalPoolHeld &) = delete;
    QtGlobalPoolHeld &operator=(const QtGlobalPoolHeld &) = delete;

    // Runs `work` on a thread of its own: whether it ended while the pool was held. One that did not
    // end in time is let go on, so the test ends either way.
    bool endsWhileHeld(const std::function<void()> &work,
                       std::chrono::milliseconds patience = std::chrono::seconds(60))
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const bool ended = done;
        if (!ended) {
            holding_ = false;
        }
        worker.join();
        return ended;
    }

private:
    QThreadPool &pool_;
    const int threads_;
    std::atomic<bool> holding_{true};
    std::atomic<bool> held_{false};
};

} // namespace calvero::testing
