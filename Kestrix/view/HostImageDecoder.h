#pragma once

#include "Kestrix/core/Lifeline.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/WorkExecutor.h"
#include "Kestrix/graphics/SharedBytes.h"
#include "Kestrix/model/WorkStop.h"
#include "Kestrix/view/ImageStripes.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrix {

// Decodes the encoded images a host sends (PNG, the other formats a host may send), or makes images
// of the large bitmaps it sends, off the main thread, and cuts them into the stripes they are placed
// as, so a large picture does not hold the window: one at a time per view, each result handed back on the
// main thread. What waits is bounded (count and bytes; the oldest waiting image is given up first), and so
// are the pixels decoded per second: a host sending image after image waits for its turn instead of taking
// every worker. A job given up dies here, on the main thread; what a worker made goes to the view, which
// lets go of it on a worker once placed (TerminalViewImages.cpp).
class HostImageDecoder {
public:
    struct Decoded {
        QImage image;
        // Cut as asked; none when fitting failed.
        std::vector<QImage> stripes;
        // The block that holds the stripes' pixels.
        std::shared_ptr<const void> stripePixels;
    };
    // What a decode ends with, on the main thread: the image, or nothing when it did not decode or
    // was given up.
    using Done = std::function<void(std::optional<Decoded>)>;
    // Runs a decode (the piece's `work`) somewhere other than the main thread, then its `done` on the
    // main thread; `done` may be dropped, off the main thread, when its owner has gone. The piece
    // carries the decode's stop.
    using Executor = std::function<void(WorkPiece piece)>;

    struct Limits {
        size_t waitingImages = 32;
        size_t waitingBytes = size_t{64} << 20;
        // Pixels decoded per second, and as many may be decoded at once after a pause.
        int64_t pixelsPerSecond = int64_t{128} << 20;
    };

    // Give-ups and retries run on `finishQueue` (the view's queue); without one, on the application's
    // main loop. Results come back through the executor.
    HostImageDecoder(Limits limits, Executor executor, TaskQueue *finishQueue = nullptr);
    // A decode under way is told to stop and ends at its next check on its worker; its result is
    // dropped, and nothing waiting runs.
    ~HostImageDecoder();
    HostImageDecoder(const HostImageDecoder &) = delete;
    HostImageDecoder &operator=(const HostImageDecoder &) = delete;

    // Queues `data`, whose header declared `declaredPixels`, for decoding and cutting as `cut`
    // says; `done` runs later on the main thread, never from within this call.
    void decode(SharedBytes data, int64_t declaredPixels, StripeCut cut, Done done);
    // Queues straight RGBA `pixels` of width × height for making into an image and cutting. Shared
    // with the terminal rather than copied, they are taken whatever their size: what waits before
    // them is given up to keep within the bytes.
    void convert(SharedBytes pixels, int64_t width, int64_t height, StripeCut cut, Done done);
    // Queues an image made before for cutting (and fitting) alone.
    void cut(QImage image, StripeCut cut, Done done);

    // Nothing waiting or under way is wanted any more (a reset dropped every image): the decode
    // under way is told to stop, and each image waiting is dropped, its `done` run later with
    // nothing, untold. What comes after is decoded as usual.
    void dropEverything();

    // Runs on the main thread after each image given up for want of room (not for failing to
    // decode), beside its `done`.
    void tellOfGivingUp(std::function<void()> told) { toldOfGivingUp_ = std::move(told); }

    size_t waitingImages() const { return waiting_.size(); }
    bool isIdle() const { return waiting_.empty() && !running_; }

private:
    struct Job {
        // Makes the image, on a worker; nothing once told to stop.
        std::function<std::optional<QImage>(const WorkStop &)> make;
        size_t bytes = 0;
        int64_t pixels = 0;
        StripeCut cut;
        Done done;
    };
    void enqueue(Job job);
    void startNext();
    void finished(std::optional<Decoded> decoded);
    void giveUp(Job &job);
    // Runs `job`'s `done` with nothing in a later turn, and tells of it when `told`.
    void drop(Job &job, bool told);
    // Pixels the rate allows now, refilled by the time since the last refill.
    int64_t refilledAllowance();

    Limits limits_;
    Executor executor_;
    TaskQueue *finishQueue_ = nullptr;
    std::deque<Job> waiting_;
    size_t waitingBytes_ = 0;
    // What the decode under way ends with.
    std::optional<Done> running_;
    // What the decode under way reads between its steps.
    std::shared_ptr<WorkStop> runningStop_;
    int64_t allowance_;
    std::chrono::steady_clock::time_point refilledAt_ = std::chrono::steady_clock::now();
    bool retryQueued_ = false;
    std::function<void()> toldOfGivingUp_;
    // What results, give-ups and retries find on the main thread: the decoder may have gone.
    Lifeline<HostImageDecoder> lifeline_{this};
};

} // namespace kestrix
