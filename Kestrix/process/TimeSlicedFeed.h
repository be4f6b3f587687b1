#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace kestrix {

// Hands a host's bytes to a terminal in pieces for at most a slice of time per turn of the event
// loop, so a host whose output is costly to show (images, resets, floods) cannot hold the thread
// that also takes keys and paints. What a byte costs is learnt as it goes: each piece is sized to
// fit what is left of the slice at the rate the last pieces ran, and a consumer that looks at the
// clock after each string command (PartConsumer) stops inside a piece once the slice is spent, so
// a turn overruns the slice by about what one costly command takes, however many a piece carries.
class TimeSlicedFeed {
public:
    using Clock = std::chrono::steady_clock;
    // Whether to go on: false when what was shown ended the connection (or its owner).
    using Consumer = std::function<bool(std::span<const uint8_t>)>;
    // What a consumer that may stop inside a piece took of it, and whether to go on (false when
    // what was shown ended the connection or its owner, or the terminal holds its input).
    struct Taken {
        size_t bytes = 0;
        bool goOn = true;
    };
    // Shows a piece, asking `sliceSpent` after each costly command (a string command of a
    // terminal) and stopping there when it says so.
    using PartConsumer =
        std::function<Taken(std::span<const uint8_t> piece, const std::function<bool()> &sliceSpent)>;

    static constexpr std::chrono::nanoseconds defaultSlice = std::chrono::milliseconds(8);
    // A piece is never smaller, so the clock is read rarely next to the work, and never larger
    // than what a session reads at a time, so a stream that turns costly right after cheap text
    // overruns its slice by at most one such piece (4 ms at a microsecond a byte). Pieces grow at
    // most fourfold from one to the next.
    static constexpr size_t smallestPiece = 16;
    static constexpr size_t largestPiece = 4096;
    static constexpr size_t growth = 4;

    using Now = std::function<Clock::time_point()>;

    explicit TimeSlicedFeed(std::chrono::nanoseconds slice = defaultSlice, Now now = Clock::now)
        : slice_(slice)
        , now_(std::move(now))
    {
    }

    std::chrono::nanoseconds slice() const { return slice_; }

    struct Fed {
        size_t bytes = 0;
        // The consumer asked to stop.
        bool stopped = false;
    };

    // Feeds `bytes` from the front until all are fed, the slice that began at `sliceStart` is
    // spent, or the consumer stops.
    Fed feed(std::span<const uint8_t> bytes, Clock::time_point sliceStart, const Consumer &consume);
    // The same, for a consumer that may stop inside a piece once the slice is spent: one piece
    // then overruns the slice by at most one costly command, however many it carries.
    Fed feed(std::span<const uint8_t> bytes, Clock::time_point sliceStart, const PartConsumer &consume);

    // Whether the slice that began at `sliceStart` is spent.
    bool spent(Clock::time_point sliceStart) const { return now_() - sliceStart >= slice_; }
    Clock::time_point now() const { return now_(); }

private:
    size_t nextPieceSize(std::chrono::nanoseconds left) const;
    void learn(size_t pieceBytes, std::chrono::nanoseconds took);

    std::chrono::nanoseconds slice_;
    Now now_;
    // Nanoseconds a byte took over the last pieces: a dearer piece counts at once, a cheaper one
    // half, so the estimate errs toward the costly side.
    double nanosecondsPerByte_ = 3;
    size_t lastPiece_ = smallestPiece;
};

} // namespace kestrix
