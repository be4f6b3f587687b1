#include "Kestrix/model/AtomTable.h"

#include <gtest/gtest.h>
#include <span>
#include <string>

namespace kestrix {
namespace {

TEST(AtomTable, CodesRunOutAfter0xFFFEPayloadsThatAllStay)
{
    AtomTable table;
    for (int i = 1; i <= 0xFFFE; ++i) {
        ASSERT_EQ(table.create(std::to_string(i)), i);
    }
    EXPECT_EQ(table.lastCode(), 0xFFFE);
    EXPECT_EQ(table.lookup(0xFFFE), std::to_string(0xFFFE));
    EXPECT_EQ(table.create("one too many"), std::nullopt);
    EXPECT_EQ(table.create("still too many"), std::nullopt);
    // A payload that is still live keeps its code even when the table is full.
    EXPECT_EQ(table.create("2"), 2);
}

TEST(AtomTable, ACodeNoOneHoldsIsHandedOutAgainOnceTheFreshOnesAreUsedUp)
{
    AtomTable table;
    // Many more payloads than codes over time, each given back after the next one came.
    std::optional<uint16_t> previous;
    for (int i = 0; i < 3 * 0xFFFE; ++i) {
        const std::optional<uint16_t> code = table.create("https://example.invalid/" + std::to_string(i));
        ASSERT_TRUE(code) << i;
        ASSERT_NE(code, previous);
        if (previous) {
            table.dropHolds(std::span(&*previous, 1));
        }
        previous = code;
    }
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.lookup(*previous), "https://example.invalid/" + std::to_string(3 * 0xFFFE - 1));

    // Fresh codes go first; then the code given back first is the first handed out again, and it
    // names only its new payload.
    AtomTable fresh;
    const uint16_t first = *fresh.create("first");
    const uint16_t second = *fresh.create("second");
    fresh.dropHolds(std::span(&second, 1));
    fresh.dropHolds(std::span(&first, 1));
    EXPECT_EQ(fresh.create("third"), 3);
    for (int i = 4; i <= 0xFFFE; ++i) {
        ASSERT_EQ(fresh.create(std::to_string(i)), i);
    }
    EXPECT_EQ(fresh.create("again"), second);
    EXPECT_EQ(fresh.lookup(second), "again");
    EXPECT_EQ(fresh.create("once more"), first);
    EXPECT_EQ(fresh.create("none left"), std::nullopt);
}

TEST(AtomTable, ACodeRemovedWhateverHoldsItIsNeverHandedOutAgain)
{
    AtomTable table;
    const uint16_t released = *table.create("released");
    table.create("kept");
    table.release(released);
    EXPECT_EQ(table.lookup(released), std::nullopt);
    // Its holder gives its hold back later: that must not touch whatever the code could name by then.
    for (int i = 3; i <= 0xFFFE; ++i) {
        ASSERT_EQ(table.create(std::to_string(i)), i);
    }
    EXPECT_EQ(table.create("no code for this"), std::nullopt);
    table.dropHolds(std::span(&released, 1));
    EXPECT_EQ(table.create("no code for this"), std::nullopt);
}

TEST(AtomTable, APayloadGoesWithItsLastHold)
{
    AtomTable table;
    const uint16_t code = *table.create("held twice");
    EXPECT_EQ(table.create("held twice"), code);
    EXPECT_EQ(table.retainedBytes(), AtomTable::retainedSize("held twice"));

    const uint16_t codes[] = {code};
    table.dropHolds(codes);
    EXPECT_EQ(table.lookup(code), "held twice");
    table.dropHolds(codes);
    EXPECT_EQ(table.lookup(code), std::nullopt);
    EXPECT_EQ(table.retainedBytes(), 0u);
    EXPECT_EQ(table.count(), 0u);
    // Dropping what is gone already changes nothing; a fresh code comes before a freed one.
    table.dropHolds(codes);
    EXPECT_EQ(table.create("held twice"), code + 1);
}

TEST(AtomTable, ANewPayloadPastTheByteBoundIsRefusedAndTheOthersStay)
{
    const std::string first(1000, 'a');
    const std::string second(1000, 'b');
    const std::string third(1000, 'c');
    AtomTable table(2 * AtomTable::retainedSize(first));
    const uint16_t firstCode = *table.create(first);
    const uint16_t secondCode = *table.create(second);

    EXPECT_EQ(table.create(third), std::nullopt);
    EXPECT_EQ(table.lookup(firstCode), first);
    EXPECT_EQ(table.lookup(secondCode), second);
    EXPECT_EQ(table.retainedBytes(), 2 * AtomTable::retainedSize(first));
    // A payload the table keeps is still found at the bound.
    EXPECT_EQ(table.create(first), firstCode);

    table.release(secondCode);
    EXPECT_EQ(table.create(third), secondCode + 1);
    EXPECT_EQ(table.lookup(secondCode + 1), third);
}

} // namespace
} // namespace kestrix
