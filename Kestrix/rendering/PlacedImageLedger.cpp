/*
 * Counts bytes and stripes for each placement and in total, in a map keyed by placement id.
 * beginPlacement makes those ids rise, so the map begins with the oldest placement. enter and
 * leave move both counts together, and newestToDropKeeping walks from the oldest placement.
 */
#include "Kestrix/rendering/PlacedImageLedger.h"

namespace kestrix {

void PlacedImageLedger::enter(uint64_t placement, int64_t bytes)
{
    Totals &entry = placements_[placement];
    entry.bytes += bytes;
    ++entry.stripes;
    totals_.bytes += bytes;
    ++totals_.stripes;
}

void PlacedImageLedger::leave(uint64_t placement, int64_t bytes)
{
    const auto entry = placements_.find(placement);
    // A placement with nothing entered is ignored.
    if (entry == placements_.end()) {
        return;
    }
    entry->second.bytes -= bytes;
    totals_.bytes -= bytes;
    --totals_.stripes;
    // The entry is erased when its last stripe leaves.
    if (--entry->second.stripes == 0) {
        placements_.erase(entry);
    }
}

std::optional<uint64_t> PlacedImageLedger::newestToDropKeeping(Totals kept) const
{
    Totals left = totals_;
    std::optional<uint64_t> newest;
    // With placements 1, 2 and 3 of 10 bytes each and 15 bytes kept: dropping 1 leaves 20,
    // dropping 2 leaves 10, so 2 is returned.
    for (auto entry = placements_.begin();
         entry != placements_.end() && (left.bytes > kept.bytes || left.stripes > kept.stripes); ++entry) {
        left.bytes -= entry->second.bytes;
        left.stripes -= entry->second.stripes;
        newest = entry->first;
    }
    return newest;
}

} // namespace kestrix
