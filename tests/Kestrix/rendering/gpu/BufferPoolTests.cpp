/*
 * Tests BufferPool against the memory-only buffer factory. Requested lengths round up to a
 * power-of-two bucket of at least 4096 bytes, and idle buffers are handed out again by bucket. At
 * most four idle buffers are kept per length; any beyond that are released.
 */
#include "Kestrix/rendering/gpu/BufferPool.h"

#include "FakeGpu.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(BufferPool, LengthsComeInBuckets)
{
    FakeBufferFactory device;
    const BufferPool pool(device);
    // Each length rounds up to the next power of two, with 4096 as the floor. For example, 20000
    // lies between 16384 and 32768, so it gets 32768. Exact powers keep their own size.
    const std::pair<int64_t, int64_t> cases[] = {
        {0, 4096},     {100, 4096},    {4096, 4096},   {4097, 8192},       {8192, 8192},
        {8193, 16384}, {20000, 32768}, {32768, 32768}, {1 << 20, 1 << 20}, {(1 << 20) + 1, 1 << 21},
    };
    for (const auto &[length, bucket] : cases) {
        EXPECT_EQ(pool.bucketLength(length), bucket) << length;
    }
    // No power of two at or above INT64_MAX fits in int64_t, so the bucket is 0.
    EXPECT_EQ(pool.bucketLength(INT64_MAX), 0);
}

TEST(BufferPool, IdleBuffersAreReusedByLength)
{
    FakeBufferFactory device;
    BufferPool pool(device);
    std::shared_ptr<GpuBuffer> first = pool.acquire(4096);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length(), 4096);
    GpuBuffer *const address = first.get();
    pool.recycle({first});
    first.reset();
    EXPECT_EQ(pool.acquire(8192)->length(), 8192);
    // The recycled 4096 buffer comes back as the same object. The factory made only two buffers:
    // the first 4096 and the 8192.
    EXPECT_EQ(pool.acquire(4096).get(), address);
    EXPECT_EQ(device.made, 2);
    // A zero-length request yields no buffer, even though bucketLength(0) is 4096.
    EXPECT_FALSE(pool.acquire(0));
}

TEST(BufferPool, KeepsAtMostFourIdleBuffersPerLength)
{
    FakeBufferFactory device;
    BufferPool pool(device);
    std::vector<std::shared_ptr<GpuBuffer>> buffers;
    for (int i = 0; i < 6; ++i) {
        buffers.push_back(pool.acquire(4096));
    }
    buffers.push_back(pool.acquire(8192));
    std::weak_ptr<GpuBuffer> sixth = buffers[5];
    pool.recycle(std::move(buffers));
    EXPECT_EQ(pool.idleCount(4096), 4u);
    EXPECT_EQ(pool.idleCount(8192), 1u);
    // The pool released the fifth and sixth 4096 buffers. With the vector moved in, nothing else
    // owned the sixth, so it is gone.
    EXPECT_TRUE(sixth.expired());
}

} // namespace
} // namespace kestrix
