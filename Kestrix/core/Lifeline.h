#pragma once

#include "Kestrix/core/TaskQueue.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrix {

// The one answer to "is my owner still there?" for work that crosses threads or waits on a queue.
//
// The owner holds a Lifeline made from `this` on its own thread (the thread its queue runs) and ends
// it there: with end(), or at the latest when the lifeline is destroyed. A Watch is a weak, cheap
// copy of the lifeline that outlives the owner harmlessly. The owner's thread is the one that made
// the lifeline; owner() and end() elsewhere stop a build with assertions at once.
//
// Who may do what:
// - the owner's thread makes and ends the lifeline, takes watches, and asks a watch for owner();
// - any thread copies or drops a watch, posts through it (post) and asks whether it ended (ended).
// The owner pointer is written only by the owner's thread and only under the mutex; so the owner's
// thread reads it without the lock, and every other thread reads it under the lock. Since a post is
// queued under the same lock, nothing is queued once end() has returned: the queue may go with the
// owner.
template <typename Owner> class Lifeline {
    struct Cell {
        explicit Cell(Owner *owner)
            : owner(owner)
        {
        }
        bool onOwnersThread() const { return std::this_thread::get_id() == ownersThread; }
        std::mutex mutex;
        Owner *owner;
        const std::thread::id ownersThread = std::this_thread::get_id();
    };

public:
    class Watch {
    public:
        Watch() = default;

        // The owner, or null once it has ended. On the owner's thread only.
        Owner *owner() const
        {
            if (!cell_) {
                return nullptr;
            }
            assert(cell_->onOwnersThread());
            return cell_->owner;
        }

        // Whether the owner has ended; from any thread. Once true it stays true.
        bool ended() const
        {
            if (!cell_) {
                return true;
            }
            const std::lock_guard lock(cell_->mutex);
            return cell_->owner == nullptr;
        }

        // From any thread: queues `f(owner)` on `queue` while the owner lives, and the task calls it
        // only if the owner still lives when it runs on the owner's thread. Whether it was queued;
        // when not, `queue` is not touched and `f` is let go of here, without the lock.
        // `f` is never called under the lock: an owner may end itself inside it.
        template <typename F> bool post(TaskQueue &queue, F f) const
        {
            if (!cell_) {
                return false;
            }
            {
                const std::lock_guard lock(cell_->mutex);
                if (cell_->owner != nullptr) {
                    queue.async([cell = cell_, f = std::move(f)]() mutable {
                        if (Owner *owner = cell->owner) {
                            f(*owner);
                        }
                    });
                    return true;
                }
            }
            return false;
        }

    private:
        friend class Lifeline;
        explicit Watch(std::shared_ptr<Cell> cell)
            : cell_(std::move(cell))
        {
        }

        std::shared_ptr<Cell> cell_;
    };

    explicit Lifeline(Owner *owner)
        : cell_(std::make_shared<Cell>(owner))
    {
    }
    ~Lifeline() { end(); }
    Lifeline(const Lifeline &) = delete;
    Lifeline &operator=(const Lifeline &) = delete;

    // On the owner's thread. Waits for a post under way on another thread; afterwards no watch
    // gives the owner or queues anything.
    void end()
    {
        assert(cell_->onOwnersThread());
        const std::lock_guard lock(cell_->mutex);
        cell_->owner = nullptr;
    }

    Watch watch() const { return Watch(cell_); }
    // Whether the caller runs on the owner's thread; for the owner's own assertions.
    bool onOwnersThread() const { return cell_->onOwnersThread(); }

private:
    const std::shared_ptr<Cell> cell_;
};

} // namespace kestrix
