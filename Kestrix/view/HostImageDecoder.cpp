/*
 * Queues a view's image jobs and runs them one at a time through the executor, each result coming
 * back to finished on the main thread. decode, convert and cut each wrap their input in a Job
 * whose make builds the image. enqueue bounds the queue by count and bytes and gives up the oldest
 * first. startNext takes the front job only when nothing runs and the pixel allowance covers it,
 * and otherwise schedules a single retry. Given-up and dropped jobs end through finishLater in a
 * later turn, and every callback runs only while watch.owner() still yields the decoder.
 */
#include "Kestrix/view/HostImageDecoder.h"

#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

// Runs `task` on the main thread in a later turn, through `queue` when there is one; safe from any
// thread.
void finishLater(TaskQueue *queue, std::function<void()> task)
{
    if (queue != nullptr) {
        queue->async(std::move(task));
    } else {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
}

} // namespace

// The allowance starts full, so the first images, up to a second's worth of pixels, start without
// waiting.
HostImageDecoder::HostImageDecoder(Limits limits, Executor executor, TaskQueue *finishQueue)
    : limits_(limits)
    , executor_(std::move(executor))
    , finishQueue_(finishQueue)
    , allowance_(limits.pixelsPerSecond)
{
}

// Waiting jobs are destroyed with the deque, and their done never runs.
HostImageDecoder::~HostImageDecoder()
{
    if (runningStop_) {
        runningStop_->request();
    }
}

void HostImageDecoder::decode(SharedBytes data, int64_t declaredPixels, StripeCut cut, Done done)
{
    const size_t bytes = data.bytes.size();
    // Data over the whole byte limit is given up at once instead of queued, because no eviction
    // could make room for it. With the default 64 MiB, a 65 MiB payload ends with nothing and is
    // told of. convert and cut have no such check.
    if (bytes > limits_.waitingBytes) {
        Job job{{}, bytes, declaredPixels, cut, std::move(done)};
        giveUp(job);
        return;
    }
    enqueue({[data](const WorkStop &stop) { return decodeHostImage(data.bytes, &stop); }, bytes,
             declaredPixels, cut, std::move(done)});
}

void HostImageDecoder::convert(SharedBytes pixels, int64_t width, int64_t height, StripeCut cut, Done done)
{
    const size_t bytes = pixels.bytes.size();
    enqueue({[pixels, width, height](const WorkStop &stop) {
                 return imageFromStraightRgba(pixels.bytes, width, height, &stop);
             },
             bytes, width * height, cut, std::move(done)});
}

void HostImageDecoder::cut(QImage image, StripeCut cut, Done done)
{
    const auto bytes = static_cast<size_t>(image.sizeInBytes());
    // Multiplied in 64 bits: 50000 × 50000 is 2.5 billion, which is past int.
    const int64_t pixels = int64_t{image.width()} * image.height();
    enqueue({[image = std::move(image)](const WorkStop &) { return std::optional<QImage>(image); }, bytes,
             pixels, cut, std::move(done)});
}

void HostImageDecoder::enqueue(Job job)
{
    // At least one pixel, so a job declaring zero or a negative count still draws from the
    // allowance in startNext instead of adding to it.
    job.pixels = std::max<int64_t>(job.pixels, 1);
    // The oldest waiting image is given up for the newest: a host that shows frame after frame
    // wants its latest picture shown.
    while (!waiting_.empty() &&
           (waiting_.size() >= limits_.waitingImages || waitingBytes_ + job.bytes > limits_.waitingBytes)) {
        // giveUp moves done out before the front is popped. A lone job larger than the byte limit
        // (from convert or cut) still stays, because the loop stops once the queue is empty.
        giveUp(waiting_.front());
        waitingBytes_ -= waiting_.front().bytes;
        waiting_.pop_front();
    }
    waitingBytes_ += job.bytes;
    waiting_.push_back(std::move(job));
    // Does nothing while a decode runs; finished starts the next one.
    startNext();
}

void HostImageDecoder::dropEverything()
{
    if (runningStop_) {
        runningStop_->request();
    }
    for (Job &job : waiting_) {
        // Untold: a reset is not a give-up for want of room.
        drop(job, false);
    }
    waiting_.clear();
    waitingBytes_ = 0;
}

void HostImageDecoder::giveUp(Job &job)
{
    drop(job, true);
}

void HostImageDecoder::drop(Job &job, bool told)
{
    // done is moved into the task, so it runs at most once, in a later turn, and not at all once
    // the decoder has gone.
    finishLater(finishQueue_, [watch = lifeline_.watch(), done = std::move(job.done), told] {
        if (HostImageDecoder *decoder = watch.owner()) {
            if (told && decoder->toldOfGivingUp_) {
                decoder->toldOfGivingUp_();
            }
            done(std::nullopt);
        }
    });
}

int64_t HostImageDecoder::refilledAllowance()
{
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - refilledAt_).count();
    refilledAt_ = now;
    // Works as a token bucket: with 134,217,728 pixels a second and an empty allowance, the
    // allowance is 33,554,432 a quarter second later. It never exceeds one second's worth.
    const double refilled =
        static_cast<double>(allowance_) + seconds * static_cast<double>(limits_.pixelsPerSecond);
    allowance_ = static_cast<int64_t>(std::min(refilled, static_cast<double>(limits_.pixelsPerSecond)));
    return allowance_;
}

void HostImageDecoder::startNext()
{
    if (running_ || waiting_.empty()) {
        return;
    }
    // An image larger than a second's worth waits for a full second's worth.
    const int64_t needed = std::min(waiting_.front().pixels, limits_.pixelsPerSecond);
    const int64_t allowance = refilledAllowance();
    if (needed > allowance) {
        // Only one retry at a time, however often enqueue calls startNext meanwhile.
        if (!retryQueued_) {
            retryQueued_ = true;
            // Waits just for the shortfall: needing 67,108,864 pixels with 33,554,432 allowed, at
            // 134,217,728 a second, gives 250 ms.
            const double seconds =
                static_cast<double>(needed - allowance) / static_cast<double>(limits_.pixelsPerSecond);
            const int milliseconds = static_cast<int>(std::ceil(seconds * 1000));
            auto retry = [watch = lifeline_.watch()] {
                if (HostImageDecoder *decoder = watch.owner()) {
                    decoder->retryQueued_ = false;
                    decoder->startNext();
                }
            };
            if (finishQueue_ != nullptr) {
                finishQueue_->asyncAfter(std::chrono::milliseconds(milliseconds), std::move(retry));
            } else {
                QTimer::singleShot(milliseconds, QCoreApplication::instance(), std::move(retry));
            }
        }
        return;
    }
    allowance_ -= needed;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= job.bytes;
    // While running_ is set, startNext returns early; finished clears it.
    running_ = std::move(job.done);
    // A fresh stop for each job, so a stop asked of an earlier decode does not reach this one.
    runningStop_ = std::make_shared<WorkStop>();
    // The worker reaches nothing of the view: its result goes back through the executor, which drops
    // it once the view has gone.
    auto decoded = std::make_shared<std::optional<Decoded>>();
    executor_(WorkPiece{[decoded, stop = runningStop_, make = std::move(job.make), cut = job.cut] {
                            std::optional<QImage> image = make(*stop);
                            // An image finished after a stop is let go of on the worker and not
                            // passed on, so done gets nothing.
                            if (image && stop->requested()) {
                                letGoOfGradually(*image);
                                image.reset();
                            }
                            if (image) {
                                Decoded &made = decoded->emplace(Decoded{*image, {}, {}});
                                // Cut on the worker too; the stripes stay empty when cutting
                                // fails.
                                made.stripes = cutImageStripes(*image, cut, &made.stripePixels);
                            }
                        },
                        [watch = lifeline_.watch(), decoded] {
                            // Handed on, not copied: the image's last owner lets go of it, off the main
                            // thread when large.
                            if (HostImageDecoder *decoder = watch.owner()) {
                                decoder->finished(std::move(*decoded));
                            }
                        },
                        {},
                        runningStop_,
                        {}});
}

void HostImageDecoder::finished(std::optional<Decoded> decoded)
{
    // Moved out before startNext, which puts the next job's done in running_; done then runs with
    // the next job already under way or scheduled.
    Done done = std::move(*running_);
    running_.reset();
    runningStop_.reset();
    // The next decode runs while this result is placed.
    startNext();
    done(std::move(decoded));
}

} // namespace kestrix
