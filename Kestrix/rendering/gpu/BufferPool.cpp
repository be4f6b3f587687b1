/*
 * Hands out GPU buffers by length. An idle buffer of exactly the asked length is reused from a
 * per-length list under a lock; otherwise the device makes a new one. recycle returns buffers,
 * keeping at most maxBuffersPerSize_ idle for each length. bucketLength rounds a length up to a
 * power of two from 4096, and acquire matches only exact lengths.
 */
#include "Kestrix/rendering/gpu/BufferPool.h"

#include <limits>

namespace kestrix {

namespace {

constexpr int64_t smallestBucket = 4096;

} // namespace

// An alignment of zero or less falls back to defaultAlignment, which keeps bucketLength from
// dividing by zero.
BufferPool::BufferPool(GpuBufferFactory &device, int64_t alignment, size_t maxBuffersPerSize)
    : device_(device)
    , alignment_(alignment > 0 ? alignment : defaultAlignment)
    , maxBuffersPerSize_(maxBuffersPerSize)
{
}

int64_t BufferPool::bucketLength(int64_t byteLength) const
{
    if (byteLength <= smallestBucket) {
        return smallestBucket;
    }
    constexpr int64_t largest = std::numeric_limits<int64_t>::max() / 4;
    // Above max / 4 the result is 0, so the rounding and doubling below cannot overflow.
    if (byteLength > largest) {
        return 0;
    }
    // With an alignment of 256, a length of 5000 rounds to 5120, and the bucket doubles from 8192,
    // which already holds it.
    const int64_t rounded = (byteLength + alignment_ - 1) / alignment_ * alignment_;
    int64_t bucket = smallestBucket * 2;
    while (bucket < rounded) {
        bucket *= 2;
    }
    return bucket;
}

std::shared_ptr<GpuBuffer> BufferPool::acquire(int64_t length)
{
    if (length <= 0) {
        return nullptr;
    }
    {
        const std::lock_guard guard(lock_);
        // Only an exact length matches, so a 5000-byte request never takes an idle 8192-byte
        // buffer.
        if (const auto found = available_.find(length); found != available_.end() && !found->second.empty()) {
            std::shared_ptr<GpuBuffer> buffer = std::move(found->second.back());
            found->second.pop_back();
            return buffer;
        }
    }
    // The device is called after the lock is released.
    return device_.makeBuffer(length);
}

void BufferPool::recycle(std::vector<std::shared_ptr<GpuBuffer>> buffers)
{
    // Dropped buffers are released after the lock, since releasing one may call into the GPU.
    std::vector<std::shared_ptr<GpuBuffer>> dropped;
    {
        const std::lock_guard guard(lock_);
        for (std::shared_ptr<GpuBuffer> &buffer : buffers) {
            if (!buffer) {
                continue;
            }
            std::vector<std::shared_ptr<GpuBuffer>> &idle = available_[buffer->length()];
            if (idle.size() >= maxBuffersPerSize_) {
                // Extra buffers go to `dropped`, which is destroyed at return, after the guard has
                // let go of the lock.
                dropped.push_back(std::move(buffer));
            } else {
                idle.push_back(std::move(buffer));
            }
        }
    }
}

size_t BufferPool::idleCount(int64_t length) const
{
    const std::lock_guard guard(lock_);
    const auto found = available_.find(length);
    return found == available_.end() ? 0 : found->second.size();
}

} // namespace kestrix
