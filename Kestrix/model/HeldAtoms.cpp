/*
 * Tracks which shared-table atoms one terminal holds, with their sizes. Each atom is held at most
 * once. A prune drops every held code that the terminal's cell scan does not mark as used. Prunes
 * are paced by the bytes asked for since the last one.
 */
#include "Kestrix/model/HeldAtoms.h"

#include <algorithm>

namespace kestrix {

HeldAtoms::HeldAtoms(AtomTable &table)
    : table_(table)
{
}

HeldAtoms::~HeldAtoms()
{
    // An empty vector marks no code as in use, so every hold goes back to the table.
    prune({});
}

std::optional<TinyAtom> HeldAtoms::hold(std::string_view payload,
                                        const std::function<CodesInUse()> &codesInUse)
{
    // Refused payloads count as well, so a host kept at the bound still brings on the scan that
    // makes room again.
    askedSincePrune_ += AtomTable::retainedSize(payload);
    // With 3 MiB held after the last prune, the next scan comes after 3 MiB asked; with little
    // held, it comes after 1 MiB.
    if (askedSincePrune_ >= std::max(minimumPruneInterval, heldBytesAfterPrune_)) {
        prune(codesInUse());
    }
    if (std::optional<TinyAtom> atom = holdOnce(payload)) {
        return atom;
    }
    // No second scan when one has just run: it would free nothing new.
    if (askedSincePrune_ < minimumPruneInterval) {
        return std::nullopt;
    }
    prune(codesInUse());
    return holdOnce(payload);
}

std::optional<TinyAtom> HeldAtoms::holdOnce(std::string_view payload)
{
    const std::optional<uint16_t> code = table_.create(payload);
    if (!code) {
        return std::nullopt;
    }
    // create gave a hold on each call, so a code this terminal already holds drops the extra one.
    if (const auto [held, isNew] = sizes_.try_emplace(*code, AtomTable::retainedSize(payload)); isNew) {
        heldBytes_ += held->second;
    } else {
        // This terminal holds the payload already: one hold per terminal.
        const uint16_t again[] = {*code};
        table_.dropHolds(again);
    }
    return TinyAtom{*code};
}

void HeldAtoms::prune(const CodesInUse &inUse)
{
    std::vector<uint16_t> unused;
    for (auto held = sizes_.begin(); held != sizes_.end();) {
        // Codes past the end of the scan's vector count as unused.
        if (held->first < inUse.size() && inUse[held->first]) {
            ++held;
            continue;
        }
        unused.push_back(held->first);
        heldBytes_ -= held->second;
        held = sizes_.erase(held);
    }
    table_.dropHolds(unused);
    heldBytesAfterPrune_ = heldBytes_;
    askedSincePrune_ = 0;
}

} // namespace kestrix
