#include "Kestrix/model/HeldAtoms.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrix {
namespace {

// The cells of a holder: the codes they refer to, and how often they were scanned.
struct FakeCells {
    HeldAtoms::CodesInUse inUse = HeldAtoms::CodesInUse(0x10000, false);
    int scans = 0;

    void show(TinyAtom atom) { inUse[atom.code] = true; }
    void clear() { inUse.assign(inUse.size(), false); }
    std::function<HeldAtoms::CodesInUse()> scanner()
    {
        return [this] {
            ++scans;
            return inUse;
        };
    }
};

std::string largePayload(int index)
{
    return "https://example.invalid/" + std::to_string(index) + "/" + std::string(4000, 'p');
}

TEST(HeldAtoms, PruningGivesBackEveryAtomNoCellUses)
{
    AtomTable table;
    HeldAtoms held(table);
    FakeCells cells;
    const TinyAtom first = *held.hold("first", cells.scanner());
    const TinyAtom second = *held.hold("second", cells.scanner());
    const TinyAtom third = *held.hold("third", cells.scanner());
    cells.show(second);

    held.prune(cells.inUse);
    EXPECT_EQ(table.lookup(first.code), std::nullopt);
    EXPECT_EQ(table.lookup(second.code), "second");
    // An unused atom newer than one in use goes as well.
    EXPECT_EQ(table.lookup(third.code), std::nullopt);
    EXPECT_EQ(held.heldCount(), 1u);
    EXPECT_EQ(held.heldBytes(), AtomTable::retainedSize("second"));
}

TEST(HeldAtoms, APayloadStaysWhileAnotherHolderUsesIt)
{
    AtomTable table;
    FakeCells cells;
    HeldAtoms mine(table);
    const TinyAtom shared = *mine.hold("shared", cells.scanner());
    {
        HeldAtoms other(table);
        EXPECT_EQ(other.hold("shared", cells.scanner()), shared);
        mine.prune(cells.inUse);
        EXPECT_EQ(table.lookup(shared.code), "shared");
    }
    // The other holder is gone and took its hold with it.
    EXPECT_EQ(table.lookup(shared.code), std::nullopt);
    EXPECT_EQ(table.retainedBytes(), 0u);
}

TEST(HeldAtoms, HoldingAPayloadAgainHoldsItOnce)
{
    AtomTable table;
    HeldAtoms held(table);
    FakeCells cells;
    const TinyAtom atom = *held.hold("again", cells.scanner());
    EXPECT_EQ(held.hold("again", cells.scanner()), atom);
    EXPECT_EQ(held.heldCount(), 1u);
    held.prune(cells.inUse);
    EXPECT_EQ(table.lookup(atom.code), std::nullopt);
}

TEST(HeldAtoms, ManyPayloadsAreScannedForSeldomAndKeepLittle)
{
    AtomTable table;
    HeldAtoms held(table);
    FakeCells cells;
    const int count = 2000;
    size_t asked = 0;
    for (int i = 0; i < count; ++i) {
        const std::string payload = largePayload(i);
        asked += AtomTable::retainedSize(payload);
        // Only the newest link is on the screen.
        cells.clear();
        cells.show(*held.hold(payload, cells.scanner()));
        EXPECT_LE(table.retainedBytes(), 2 * HeldAtoms::minimumPruneInterval) << i;
    }
    EXPECT_GE(cells.scans, 1);
    EXPECT_LE(cells.scans, static_cast<int>(asked / HeldAtoms::minimumPruneInterval));
}

TEST(HeldAtoms, AFullTableMakesRoomByPruningAndNeverDropsAnAtomInUse)
{
    const size_t bound = 4 * AtomTable::retainedSize(largePayload(0));
    AtomTable table(bound);
    HeldAtoms held(table);
    FakeCells cells;
    // Each atom shown with the index of its payload.
    std::vector<std::pair<TinyAtom, int>> shown;
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::optional<TinyAtom> atom = held.hold(largePayload(i), cells.scanner());
        if (!atom) {
            ++refused;
            continue;
        }
        // The first atom stays on the screen throughout; each later one only until the next.
        if (shown.size() > 1) {
            cells.inUse[shown.back().first.code] = false;
        }
        cells.show(*atom);
        shown.emplace_back(*atom, i);
        ASSERT_LE(table.retainedBytes(), bound);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(shown.size(), 4u);
    EXPECT_EQ(table.lookup(shown.front().first.code), largePayload(0));
    EXPECT_EQ(table.lookup(shown.back().first.code), largePayload(shown.back().second));
}

} // namespace
} // namespace kestrix
