#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace kestrix {

// What the stripes of the images placed in one terminal hold, counted by placement while the stripes
// live: a stripe enters when it is made and leaves when nothing holds it any more (its line scrolled
// off or was cleared, or the stripe was dropped), so the totals say what the lines keep.
class PlacedImageLedger {
public:
    struct Totals {
        int64_t bytes = 0;
        int64_t stripes = 0;
    };

    // A placement newer than every one before it.
    uint64_t beginPlacement() { return ++lastPlacement_; }
    void enter(uint64_t placement, int64_t bytes);
    void leave(uint64_t placement, int64_t bytes);
    Totals totals() const { return totals_; }
    // The newest placement that has to go, with every one older, for the rest to hold no more than
    // `kept` on either count; nothing when they already do.
    std::optional<uint64_t> newestToDropKeeping(Totals kept) const;

private:
    std::map<uint64_t, Totals> placements_;
    Totals totals_;
    uint64_t lastPlacement_ = 0;
};

} // namespace kestrix
