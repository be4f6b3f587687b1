#pragma once

#include "Kestrix/model/AtomTable.h"
#include "Kestrix/model/TinyAtom.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrix {

// The payload atoms one terminal's cells may refer to, each held once in the shared table. Only the
// terminal reads its own cells (terminals may run on different threads), so it alone tells which of
// its atoms are still in use and gives back the rest; an atom stays while any terminal holds it.
//
// Giving back costs a scan of the terminal's cells, so it waits until the payloads asked for since
// the last scan add up to what was held after it, and to at least `minimumPruneInterval`: scanning
// costs a bounded share of the links a host sends, and a terminal holds at most about twice what its
// cells use.
class HeldAtoms {
public:
    // Indexed by code: true when a cell refers to it.
    using CodesInUse = std::vector<bool>;
    static constexpr size_t minimumPruneInterval = 1024 * 1024;

    explicit HeldAtoms(AtomTable &table = AtomTable::shared());
    ~HeldAtoms();
    HeldAtoms(const HeldAtoms &) = delete;
    HeldAtoms &operator=(const HeldAtoms &) = delete;

    // An atom of `payload` for the cells, held until a prune finds no cell using it. Gives back the
    // unused atoms first when that is due, and once more when the table has no room; nothing when
    // there is still none. `codesInUse` scans the cells.
    std::optional<TinyAtom> hold(std::string_view payload, const std::function<CodesInUse()> &codesInUse);
    // Gives back every atom that no cell uses.
    void prune(const CodesInUse &inUse);

    // What the held payloads count towards the table's bound.
    size_t heldBytes() const { return heldBytes_; }
    size_t heldCount() const { return sizes_.size(); }

private:
    std::optional<TinyAtom> holdOnce(std::string_view payload);

    AtomTable &table_;
    // Each held code with its retained size.
    std::unordered_map<uint16_t, size_t> sizes_;
    size_t heldBytes_ = 0;
    size_t heldBytesAfterPrune_ = 0;
    size_t askedSincePrune_ = 0;
};

} // namespace kestrix
