#include "Kestrix/process/TimeSlicedFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using Clock = TimeSlicedFeed::Clock;

// A clock that moves only as the bytes fed cost: each byte of the stream has its own price.
struct CostedStream {
    std::vector<uint8_t> bytes;
    std::vector<std::chrono::nanoseconds> cost;
    Clock::time_point now{};
    size_t shown = 0;

    void append(size_t count, std::chrono::nanoseconds each)
    {
        for (size_t i = 0; i < count; ++i) {
            bytes.push_back(static_cast<uint8_t>(bytes.size()));
            cost.push_back(each);
        }
    }

    TimeSlicedFeed feed(std::chrono::nanoseconds slice = 8ms)
    {
        return TimeSlicedFeed(slice, [this] { return now; });
    }

    bool show(std::span<const uint8_t> piece)
    {
        EXPECT_EQ(piece.data(), bytes.data() + shown) << "pieces come in order, each once";
        for (size_t i = 0; i < piece.size(); ++i) {
            now += cost[shown + i];
        }
        shown += piece.size();
        return true;
    }

    // Feeds the rest in turns; the longest turn.
    std::chrono::nanoseconds longestTurn(TimeSlicedFeed &feed, int &turns)
    {
        std::chrono::nanoseconds longest{};
        while (shown < bytes.size()) {
            const Clock::time_point start = now;
            const TimeSlicedFeed::Fed fed =
                feed.feed(std::span(bytes).subspan(shown), start,
                          [this](std::span<const uint8_t> piece) { return show(piece); });
            EXPECT_GT(fed.bytes, 0u);
            longest = std::max(longest, now - start);
            ++turns;
        }
        return longest;
    }
};

TEST(TimeSlicedFeed, NoTurnRunsMuchPastItsSliceWhateverABytesCosts)
{
    // Plain text, a stream a thousand times dearer a byte (resets, rectangles), and cheap text
    // turning dear at once: every byte is shown in order, and a turn runs past its slice by a
    // small piece of uniform bytes, or by one whole piece where the cost jumps.
    struct Case {
        const char *name;
        std::vector<std::pair<size_t, std::chrono::nanoseconds>> parts;
        std::chrono::nanoseconds longest;
    };
    const Case cases[] = {
        {"plain text", {{4'000'000, 3ns}}, 8100us},
        {"dear bytes", {{20'000, 3us}}, 8100us},
        {"cheap then dear", {{1'000'000, 2ns}, {20'000, 1us}}, 8ms + TimeSlicedFeed::largestPiece * 1us},
        {"dear then cheap", {{10'000, 3us}, {2'000'000, 2ns}}, 8100us},
        {"a byte dearer than a slice", {{100, 2ns}, {1, 20ms}, {100, 2ns}}, 20ms + 8ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CostedStream stream;
        for (const auto &[count, each] : c.parts) {
            stream.append(count, each);
        }
        TimeSlicedFeed feed = stream.feed();
        int turns = 0;
        EXPECT_LE(stream.longestTurn(feed, turns), c.longest);
        EXPECT_EQ(stream.shown, stream.bytes.size());
    }
}

TEST(TimeSlicedFeed, CheapOutputIsShownInFewTurns)
{
    // Four megabytes of text at 3 ns a byte is 12 ms of work: two turns of 8 ms, not hundreds.
    CostedStream stream;
    stream.append(4'000'000, 3ns);
    TimeSlicedFeed feed = stream.feed();
    int turns = 0;
    stream.longestTurn(feed, turns);
    EXPECT_LE(turns, 3);
}

TEST(TimeSlicedFeed, AConsumerThatStopsAfterACostlyCommandEndsTheTurnThere)
{
    // Cheap text with a 3 ms command every 200 bytes: a piece holds many such commands. A consumer
    // that looks at the clock after each one keeps every turn within a slice and one command.
    CostedStream stream;
    for (int command = 0; command < 40; ++command) {
        stream.append(199, 2ns);
        stream.append(1, 3ms);
    }
    TimeSlicedFeed feed = stream.feed();
    std::chrono::nanoseconds longest{};
    while (stream.shown < stream.bytes.size()) {
        const Clock::time_point start = stream.now;
        const TimeSlicedFeed::Fed fed = feed.feed(
            std::span(stream.bytes).subspan(stream.shown), start,
            [&](std::span<const uint8_t> piece, const std::function<bool()> &sliceSpent) {
                for (size_t i = 0; i < piece.size(); ++i) {
                    stream.show(piece.subspan(i, 1));
                    if (stream.cost[stream.shown - 1] == 3ms && i + 1 < piece.size() && sliceSpent()) {
                        return TimeSlicedFeed::Taken{i + 1, true};
                    }
                }
                return TimeSlicedFeed::Taken{piece.size(), true};
            });
        EXPECT_GT(fed.bytes, 0u);
        longest = std::max(longest, stream.now - start);
    }
    EXPECT_LE(longest, 8ms + 3ms);
}

TEST(TimeSlicedFeed, AConsumerThatStopsEndsTheFeedAtOnce)
{
    CostedStream stream;
    stream.append(100'000, 1ns);
    TimeSlicedFeed feed = stream.feed();
    int pieces = 0;
    const TimeSlicedFeed::Fed fed = feed.feed(stream.bytes, stream.now, [&](std::span<const uint8_t> piece) {
        stream.show(piece);
        return ++pieces < 2;
    });
    EXPECT_TRUE(fed.stopped);
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(fed.bytes, stream.shown);
}

TEST(TimeSlicedFeed, ASpentSliceFeedsNothing)
{
    CostedStream stream;
    stream.append(10, 1ns);
    TimeSlicedFeed feed = stream.feed(1ms);
    const Clock::time_point start = stream.now;
    stream.now += 2ms;
    EXPECT_TRUE(feed.spent(start));
    EXPECT_EQ(feed.feed(stream.bytes, start, [](std::span<const uint8_t>) { return true; }).bytes, 0u);
}

} // namespace
} // namespace kestrix
