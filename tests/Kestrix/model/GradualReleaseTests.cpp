#include "Kestrix/model/GradualRelease.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unistd.h>

namespace kestrix {
namespace {

// The pages given back read as zeros; the allocator's first and last partial pages, and buffers
// too small to be worth it, keep what they held, and the buffer is freed as usual afterwards.
TEST(GradualRelease, GivesBackOnlyWholePagesInsideALargeBufferAndLeavesSmallOnesAlone)
{
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct Case {
        size_t bytes;
        bool released;
    };
    for (const Case c : {Case{gradualReleaseBytes - 1, false}, Case{gradualReleaseBytes + 12345, true},
                         Case{size_t{3} * gradualReleaseBytes, true}}) {
        auto buffer = std::make_unique<uint8_t[]>(c.bytes);
        std::fill_n(buffer.get(), c.bytes, uint8_t{0xA5});
        givePagesBackGradually(buffer.get(), c.bytes);

        const auto start = reinterpret_cast<uintptr_t>(buffer.get());
        const size_t firstWhole = (start + page) / page * page - start;
        const size_t lastWholeEnd = (start + c.bytes) / page * page - start;
        EXPECT_EQ(buffer[0], 0xA5) << c.bytes;
        EXPECT_EQ(buffer[firstWhole - 1], 0xA5) << c.bytes;
        EXPECT_EQ(buffer[c.bytes - 1], 0xA5) << c.bytes;
        if (lastWholeEnd < c.bytes) {
            EXPECT_EQ(buffer[lastWholeEnd], 0xA5) << c.bytes;
        }
        const uint8_t inside = c.released ? 0 : 0xA5;
        EXPECT_EQ(buffer[firstWhole], inside) << c.bytes;
        EXPECT_EQ(buffer[c.bytes / 2], inside) << c.bytes;
        EXPECT_EQ(buffer[lastWholeEnd - 1], inside) << c.bytes;
    }
    givePagesBackGradually(nullptr, gradualReleaseBytes * 2);
}

} // namespace
} // namespace kestrix
