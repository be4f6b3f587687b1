#include "Kestrix/process/TimeSlicedFeed.h"

#include <algorithm>
#include <cassert>

namespace kestrix {

size_t TimeSlicedFeed::nextPieceSize(std::chrono::nanoseconds left) const
{
    // Half of what is left at the learnt rate: the next bytes may cost more than the last.
    const double fits = static_cast<double>(left.count()) / 2 / std::max(nanosecondsPerByte_, 0.01);
    const double grown = static_cast<double>(lastPiece_ * growth);
    const double size = std::min({fits, grown, static_cast<double>(largestPiece)});
    return std::max(smallestPiece, static_cast<size_t>(size));
}

void TimeSlicedFeed::learn(size_t pieceBytes, std::chrono::nanoseconds took)
{
    const double rate = static_cast<double>(took.count()) / static_cast<double>(pieceBytes);
    nanosecondsPerByte_ = rate > nanosecondsPerByte_ ? rate : (nanosecondsPerByte_ + rate) / 2;
    lastPiece_ = pieceBytes;
}

TimeSlicedFeed::Fed TimeSlicedFeed::feed(std::span<const uint8_t> bytes, Clock::time_point sliceStart,
                                         const Consumer &consume)
{
    return feed(bytes, sliceStart, [&](std::span<const uint8_t> piece, const std::function<bool()> &) {
        return Taken{piece.size(), consume(piece)};
    });
}

TimeSlicedFeed::Fed TimeSlicedFeed::feed(std::span<const uint8_t> bytes, Clock::time_point sliceStart,
                                         const PartConsumer &consume)
{
    const std::function<bool()> sliceSpent = [this, sliceStart] { return spent(sliceStart); };
    Fed fed;
    Clock::time_point now = now_();
    while (fed.bytes < bytes.size()) {
        const std::chrono::nanoseconds left = slice_ - (now - sliceStart);
        if (left.count() <= 0) {
            break;
        }
        const size_t piece = std::min(nextPieceSize(left), bytes.size() - fed.bytes);
        assert(piece > 0);
        const Taken taken = consume(bytes.subspan(fed.bytes, piece), sliceSpent);
        assert(taken.bytes <= piece);
        fed.bytes += taken.bytes;
        if (!taken.goOn) {
            // The consumer may have ended this feed's owner: nothing of it is touched again.
            fed.stopped = true;
            return fed;
        }
        const Clock::time_point after = now_();
        learn(std::max<size_t>(taken.bytes, 1), after - now);
        now = after;
        if (taken.bytes < piece) {
            // The consumer stopped after a command that spent the slice.
            break;
        }
    }
    return fed;
}

} // namespace kestrix
