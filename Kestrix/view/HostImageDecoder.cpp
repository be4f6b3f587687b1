#include "Kestrix/view/HostImageDecoder.h"

#include "Kestrix/rendering/HostImageDecoding.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

void runOnAWorker(std::function<void()> work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

// Runs `work` on the main thread in a later turn of its event loop; safe from any thread.
void runOnTheMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace

HostImageDecoder::HostImageDecoder()
    : HostImageDecoder(Limits{}, {})
{
}

HostImageDecoder::HostImageDecoder(Limits limits, Executor executor)
    : limits_(limits)
    , executor_(executor ? std::move(executor) : Executor(runOnAWorker))
    , allowance_(limits.pixelsPerSecond)
{
    channel_->decoder = this;
}

HostImageDecoder::~HostImageDecoder()
{
    channel_->decoder = nullptr;
}

void HostImageDecoder::decode(std::vector<uint8_t> data, int64_t declaredPixels, StripeCut cut, Done done)
{
    Job job{std::move(data), std::max<int64_t>(declaredPixels, 1), cut, std::move(done)};
    if (job.data.size() > limits_.waitingBytes) {
        giveUp(job);
        return;
    }
    // The oldest waiting image is given up for the newest: a host that shows frame after frame
    // wants its latest picture shown.
    while (!waiting_.empty() && (waiting_.size() >= limits_.waitingImages ||
                                 waitingBytes_ + job.data.size() > limits_.waitingBytes)) {
        giveUp(waiting_.front());
        waitingBytes_ -= waiting_.front().data.size();
        waiting_.pop_front();
    }
    waitingBytes_ += job.data.size();
    waiting_.push_back(std::move(job));
    startNext();
}

void HostImageDecoder::giveUp(Job &job)
{
    runOnTheMainThread([channel = channel_, done = std::move(job.done)] {
        if (channel->decoder != nullptr) {
            done(std::nullopt);
        }
    });
}

int64_t HostImageDecoder::refilledAllowance()
{
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - refilledAt_).count();
    refilledAt_ = now;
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
        if (!retryQueued_) {
            retryQueued_ = true;
            const double seconds =
                static_cast<double>(needed - allowance) / static_cast<double>(limits_.pixelsPerSecond);
            const int milliseconds = static_cast<int>(std::ceil(seconds * 1000));
            QTimer::singleShot(milliseconds, QCoreApplication::instance(), [channel = channel_] {
                if (HostImageDecoder *decoder = channel->decoder) {
                    decoder->retryQueued_ = false;
                    decoder->startNext();
                }
            });
        }
        return;
    }
    allowance_ -= needed;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= job.data.size();
    running_ = std::move(job.done);
    executor_([channel = channel_, data = std::move(job.data), cut = job.cut] {
        std::optional<Decoded> decoded;
        if (std::optional<QImage> image = decodeHostImage(data)) {
            decoded = Decoded{*image, cutImageStripes(*image, cut)};
        }
        runOnTheMainThread([channel, decoded = std::move(decoded)] {
            if (HostImageDecoder *decoder = channel->decoder) {
                decoder->finished(decoded);
            }
        });
    });
}

void HostImageDecoder::finished(std::optional<Decoded> decoded)
{
    Done done = std::move(*running_);
    running_.reset();
    // The next decode runs while this result is placed.
    startNext();
    done(std::move(decoded));
}

} // namespace kestrix
