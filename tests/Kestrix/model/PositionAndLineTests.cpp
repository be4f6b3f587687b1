/*
 * Checks that Position::compare orders by row before column, and that Line::append adds up
 * fragment lengths, with a line break counting as one.
 */
#include "Kestrix/model/Line.h"
#include "Kestrix/model/Position.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using Order = Position::compareResult;

TEST(Position, ComparesByRowFirstThenColumn)
{
    // The first field of a Position is its column and the second its row. So {5, 2} comes before
    // {0, 3}, because row 2 is above row 3 whatever the columns are.
    struct Case {
        Position a;
        Position b;
        Order expected;
    };
    const Case cases[] = {
        {{5, 2}, {0, 3}, Order::before}, {{0, 3}, {5, 2}, Order::after}, {{1, 4}, {2, 4}, Order::before},
        {{3, 4}, {2, 4}, Order::after},  {{1, 4}, {1, 4}, Order::equal}, {{-1, -2}, {0, -2}, Order::before},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(Position::compare(each.a, each.b), each.expected)
            << each.a.debugDescription() << " vs " << each.b.debugDescription();
    }
    EXPECT_EQ((Position{7, 12}.debugDescription()), "col=7 row=12");
}

TEST(Line, AppendReturnsTheRunningLengthAndDescribesItsFragments)
{
    Line line;
    EXPECT_EQ(line.debugDescription(), "[]");
    // The last field of a fragment is its length: 3 + 5 gives 8, and the break takes the total to
    // 9.
    EXPECT_EQ(line.append({"abc", 0, 0, 3}), 3);
    EXPECT_EQ(line.append({"defgh", 1, 0, 5}), 8);
    EXPECT_EQ(line.append(LineFragment::lineBreak(1)), 9);
    EXPECT_EQ(line.length(), 9);
    EXPECT_EQ(line.fragments().back().location, -1);

    Line withBreak;
    withBreak.append({"ab", 0, 0, 2});
    withBreak.append(LineFragment::lineBreak(0));
    // Once the line has fragments, the description shows the fragment count over the length. Two
    // fragments of total length 3 give "2/3", and an empty fragment raises only the count.
    EXPECT_EQ(withBreak.debugDescription(), "2/3: [ab][\\n]");
    withBreak.append({std::nullopt, 1, 0, 0});
    EXPECT_EQ(withBreak.debugDescription(), "3/3: [ab][\\n][]");
}

} // namespace
} // namespace kestrix
