#include "Kestrix/model/AtomTable.h"

#include <gtest/gtest.h>
#include <string>

namespace kestrix {
namespace {

TEST(AtomTable, CodesAreNeverReusedAndRunOutAfter0xFFFE)
{
    AtomTable table;
    EXPECT_EQ(table.create("first"), 1);
    table.release(1);
    EXPECT_EQ(table.lookup(1), std::nullopt);
    EXPECT_EQ(table.create("first"), 2);

    for (int i = 3; i <= 0xFFFE; ++i) {
        ASSERT_EQ(table.create(std::to_string(i)), i);
    }
    EXPECT_EQ(table.lastCode(), 0xFFFE);
    EXPECT_EQ(table.lookup(0xFFFE), std::to_string(0xFFFE));
    EXPECT_EQ(table.create("one too many"), std::nullopt);
    EXPECT_EQ(table.create("still too many"), std::nullopt);
    EXPECT_EQ(table.lastCode(), 0xFFFE);
    // A payload that is still live keeps its code even when the table is full.
    EXPECT_EQ(table.create("first"), 2);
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
    // Dropping what is gone already changes nothing, and the code is not handed out again.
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
