#include "Kestrix/view/ThreadPoolWorkExecutor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrix {
namespace {

// The window's thread comes first: on one or two CPUs a worker at the same weight takes half the
// time from painting and keys. On Linux the nice value of a thread is its own.
void yieldToTheWindowsThread()
{
    static constexpr int lowestPriority = 19;
    const auto thread = static_cast<id_t>(::gettid());
    const int inherited = ::getpriority(PRIO_PROCESS, thread);
    ::setpriority(PRIO_PROCESS, thread,
                  std::min(inherited + ThreadPoolWorkExecutor::workerNiceness, lowestPriority));
}

} // namespace

// What the executor and its threads share; each thread holds it while it lives, so it outlives the
// executor as long as a piece runs. The queue and the watch are set once; every other member is
// guarded by `lock`.
struct ThreadPoolWorkExecutor::Crew {
    Crew(TaskQueue &finishQueue, Lifeline<ThreadPoolWorkExecutor>::Watch executor)
        : finishQueue(finishQueue)
        , executor(std::move(executor))
    {
    }

    // Where starts and ends go, while the executor lives.
    TaskQueue &finishQueue;
    const Lifeline<ThreadPoolWorkExecutor>::Watch executor;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<WorkPiece> waiting;
    // The stops of the pieces running, told when the executor goes.
    std::vector<std::shared_ptr<WorkStop>> running;
    int threads = 0;
    int idle = 0;

    static void serve(const std::shared_ptr<Crew> &crew);
    // Runs one piece with the lock let go meanwhile; what it captured goes here, off the main thread.
    void runPiece(std::unique_lock<std::mutex> &held, WorkPiece piece);
    // Queues `task` on the finishing queue while the executor lives; else lets go of it here.
    void finish(std::function<void()> task) const
    {
        executor.post(finishQueue, [task = std::move(task)](ThreadPoolWorkExecutor &) { task(); });
    }
};

void ThreadPoolWorkExecutor::Crew::serve(const std::shared_ptr<Crew> &crew)
{
    yieldToTheWindowsThread();
    std::unique_lock held(crew->lock);
    while (true) {
        if (crew->executor.ended()) {
            // The executor has gone: what waits was never started. It still runs here, told to stop,
            // so work ends at its first check and frees (a closing view's images) free gradually
            // what they hold, as they would have: dropped whole, a large buffer is unmapped in one go.
            std::deque<WorkPiece> dropped = std::exchange(crew->waiting, {});
            --crew->threads;
            held.unlock();
            for (WorkPiece &piece : dropped) {
                if (piece.stop) {
                    piece.stop->request();
                }
                piece.work();
            }
            return;
        }
        if (crew->waiting.empty()) {
            ++crew->idle;
            const bool woken = crew->wake.wait_for(
                held, idleThreadExpiry, [&] { return !crew->waiting.empty() || crew->executor.ended(); });
            --crew->idle;
            if (!woken) {
                --crew->threads;
                return;
            }
            continue;
        }
        WorkPiece piece = std::move(crew->waiting.front());
        crew->waiting.pop_front();
        crew->runPiece(held, std::move(piece));
    }
}

void ThreadPoolWorkExecutor::Crew::runPiece(std::unique_lock<std::mutex> &held, WorkPiece piece)
{
    if (piece.stop) {
        running.push_back(piece.stop);
    }
    held.unlock();
    if (piece.started) {
        finish(std::move(piece.started));
    }
    if (piece.runningTime) {
        piece.runningTime->begin();
    }
    piece.work();
    if (piece.runningTime) {
        piece.runningTime->end();
    }
    piece.work = nullptr;
    if (piece.done) {
        finish(std::move(piece.done));
    }
    held.lock();
    if (piece.stop) {
        running.erase(std::ranges::find(running, piece.stop));
    }
    // The piece's stop is let go of without the lock.
    held.unlock();
    piece.stop.reset();
    held.lock();
}

ThreadPoolWorkExecutor::ThreadPoolWorkExecutor(TaskQueue &finishQueue)
    : crew_(std::make_shared<Crew>(finishQueue, lifeline_.watch()))
{
}

ThreadPoolWorkExecutor::~ThreadPoolWorkExecutor()
{
    // Ended before the crew is told, so a worker that sees the crew dismissed finds nothing to post.
    lifeline_.end();
    const std::lock_guard lock(crew_->lock);
    for (const std::shared_ptr<WorkStop> &stop : crew_->running) {
        stop->request();
    }
    for (const WorkPiece &piece : crew_->waiting) {
        if (piece.stop) {
            piece.stop->request();
        }
    }
    crew_->wake.notify_all();
}

void ThreadPoolWorkExecutor::run(WorkPiece piece)
{
    std::unique_lock held(crew_->lock);
    crew_->waiting.push_back(std::move(piece));
    if (std::cmp_less_equal(crew_->waiting.size(), crew_->idle)) {
        crew_->wake.notify_one();
        return;
    }
    if (crew_->threads >= maximumThreads) {
        return;
    }
    ++crew_->threads;
    try {
        std::thread([crew = crew_] { Crew::serve(crew); }).detach();
    } catch (const std::system_error &) {
        --crew_->threads;
        if (crew_->threads > 0) {
            return;
        }
        // No thread to run it on: it runs in the call, as work without an executor does.
        WorkPiece now = std::move(crew_->waiting.back());
        crew_->waiting.pop_back();
        held.unlock();
        if (now.started) {
            now.started();
        }
        now.work();
        if (now.done) {
            now.done();
        }
    }
}

int ThreadPoolWorkExecutor::threadCount() const
{
    const std::lock_guard lock(crew_->lock);
    return crew_->threads;
}

} // namespace kestrix
