/*
 * Drives Kitty graphics put commands through a terminal whose fake view cuts each image into one
 * stripe per covered row, then checks the replies, the placement records, the stripes on the
 * buffer lines and the cursor. The fixture stores two 20 × 40 images, so with 10 × 20 cells each
 * placement covers 2 × 2 cells unless the command sizes it otherwise. The tests cover lookup by id
 * and by number, virtual placements, crops, cursor movement, placements relative to a parent, and
 * how records follow their lines when the screen scrolls.
 */
#include "Kestrix/core/KittyGraphics.h"
#include "KittyPlacementTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::KittyTerminal;
using testing::reply;
using testing::rgbaImage;
using testing::StripeLocation;
using testing::stripesOf;

// Cells are 10 × 20 pixels, so a 20 × 40 image covers 2 × 2 cells.
struct KittyPlacements : ::testing::Test {
    KittyPlacements()
    {
        // Image 1 has no number, so only i= finds it; image 9 is also reachable as number 3, which
        // the lookup cases rely on.
        terminal.kittyGraphics().insertImage(rgbaImage(20, 40), 1, std::nullopt);
        terminal.kittyGraphics().insertImage(rgbaImage(20, 40), 9, 3);
    }
    KittyTerminal host;
    Terminal &terminal = host.terminal;
    KittyGraphicsState &state = host.terminal.kittyGraphics().state;
};

TEST_F(KittyPlacements, PutFindsTheImageByNumberThenByIdAndAnswers)
{
    struct Case {
        std::string command;
        std::string answer;
    };
    // Of the six commands, the last four find an image and reach the view, hence four entries in
    // placedAt; q=1 places the image but suppresses the OK reply.
    const std::vector<Case> cases{
        {"a=p,i=7", reply("i=7;ENOENT: image not found")},
        {"a=p,I=5", reply("I=5;ENOENT: image not found")},
        {"a=p,I=3", reply("i=9,I=3;OK")},
        {"a=p,I=4,i=1", reply("i=1;OK")}, // an unknown number falls back to the id
        {"a=p,i=1,p=5", reply("i=1,p=5;OK")},
        {"a=p,i=1,q=1", ""},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(host.send(each.command), each.answer) << each.command;
    }
    EXPECT_EQ(host.view.placedAt.size(), 4u);
}

TEST_F(KittyPlacements, APlacementWithAnIdIsRecordedAndItsStripesCarryIt)
{
    host.moveCursor(3, 2);
    ASSERT_EQ(host.send("a=p,i=1,p=5,z=-2"), reply("i=1,p=5;OK"));
    const KittyPlacementRecord *record = host.record(1, 5);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->col, 3);
    EXPECT_EQ(record->row, 2);
    EXPECT_EQ(record->zIndex, -2);
    EXPECT_FALSE(record->isVirtual);
    EXPECT_EQ(stripesOf(*terminal.buffer())[1], (std::vector<StripeLocation>{{2, 3, 2}, {3, 3, 2}}));
    EXPECT_FALSE(terminal.kittyGraphics().placementContext);
}

TEST_F(KittyPlacements, PuttingTheSameKeyAgainReplacesTheOldPlacement)
{
    host.send("a=p,i=1,p=5");
    host.moveCursor(10, 6);
    host.send("a=p,i=1,p=5");
    EXPECT_EQ(stripesOf(*terminal.buffer())[1], (std::vector<StripeLocation>{{6, 10, 6}, {7, 10, 6}}));
    EXPECT_EQ(host.record(1, 5)->row, 6);
}

TEST_F(KittyPlacements, AnImageWithoutAnIdIsShownButNotRecorded)
{
    KittyGraphicsControl control;
    control.action = 'T';
    control.placementId = 4;
    // With no image id the fake view labels the stripes but writes no record, so stripesOf files
    // them under key 0 through value_or(0).
    EXPECT_TRUE(terminal.kittyGraphics().placeImage(rgbaImage(20, 40), control, std::nullopt, std::nullopt));
    EXPECT_EQ(host.view.placedAt.size(), 1u);
    EXPECT_TRUE(state.placementsByKey.empty());
    EXPECT_EQ(stripesOf(*terminal.buffer())[0].size(), 2u);
    // From (0,0) the 2 × 2 image leaves the cursor on its last row, 1, one column past its last
    // column, 2.
    EXPECT_EQ(host.cursor(), (std::pair<int64_t, int64_t>{2, 1}));
}

TEST_F(KittyPlacements, VirtualPlacementsTakeCountedIdsAndTouchNoCells)
{
    host.moveCursor(4, 3);
    // U=1 makes a virtual placement; with no p= given, the counter supplies ids 1 and then 2, and
    // the negative r= is stored as 0 rows.
    EXPECT_EQ(host.send("a=p,i=1,U=1,c=5,r=-2,X=3"), reply("i=1;OK"));
    EXPECT_EQ(host.send("a=p,i=1,U=1"), reply("i=1;OK"));
    const KittyPlacementRecord *first = host.record(1, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVirtual);
    EXPECT_EQ(first->col, 4);
    EXPECT_EQ(first->row, 3);
    EXPECT_EQ(first->cols, 5);
    EXPECT_EQ(first->rows, 0);
    EXPECT_EQ(first->pixelOffsetX, 3);
    EXPECT_NE(host.record(1, 2), nullptr);
    EXPECT_EQ(state.nextPlacementId, 3u);
    // Nothing reaches the view and the cursor stays where the put began.
    EXPECT_TRUE(host.view.placedAt.empty());
    EXPECT_EQ(host.cursor(), (std::pair<int64_t, int64_t>{4, 3}));
}

TEST_F(KittyPlacements, TheVirtualPlacementCounterSkipsZeroWhenItWraps)
{
    // Setting the counter to 0 stands for a wrap; the put must skip 0 and take 1, leaving 2 as the
    // next id.
    state.nextPlacementId = 0;
    host.send("a=p,i=1,U=1");
    EXPECT_NE(host.record(1, 1), nullptr);
    EXPECT_EQ(state.nextPlacementId, 2u);
}

TEST_F(KittyPlacements, AVirtualPlacementCannotHaveAParent)
{
    EXPECT_EQ(host.send("a=p,i=1,U=1,P=1,Q=1"),
              reply("i=1;EINVAL: virtual placement cannot refer to parent"));
    EXPECT_EQ(host.send("a=p,i=1,U=1,Q=1"), reply("i=1;EINVAL: virtual placement cannot refer to parent"));
    EXPECT_TRUE(state.placementsByKey.empty());
}

TEST_F(KittyPlacements, CropErrorsAreAnsweredAndPlaceNothing)
{
    terminal.kittyGraphics().insertImage(rgbaImage(4, 4), 2, std::nullopt);
    terminal.kittyGraphics().insertImage(KittyGraphicsPayload::png({1, 2, 3}), 3, std::nullopt);
    // A crop starting at x=5 lies outside the 4 × 4 image; a png payload is refused for any crop
    // rectangle.
    EXPECT_EQ(host.send("a=p,i=2,x=5,w=0"), reply("i=2;EINVAL: bad crop"));
    EXPECT_EQ(host.send("a=p,i=3,w=2"), reply("i=3;ENOTSUP: cannot crop png"));
    EXPECT_TRUE(host.view.placedAt.empty());
    // A 2 × 2 crop inside the image is accepted, so the refusals above came from the rectangle and
    // the format.
    EXPECT_EQ(host.send("a=p,i=2,x=1,y=1,w=2,h=2"), reply("i=2;OK"));
}

TEST_F(KittyPlacements, TheCursorMovesPastTheImageUnlessAskedToStay)
{
    struct Case {
        std::string keys;
        std::pair<int64_t, int64_t> cursor;
    };
    // From column 2, row 1; the image is 20 × 40 pixels, cells 10 × 20. The cursor goes to the cell
    // right after the image's last cell: its last row, the column after its last column.
    const std::vector<Case> cases{
        {"", {4, 2}},
        {",C=1", {2, 1}},
        {",c=3,r=2", {5, 2}},
        {",c=3", {5, 3}},          // 30 pixels wide keeps the ratio: 60 high, 3 rows
        {",r=1", {3, 1}},          // 20 high: 10 wide, 1 column
        {",X=5", {5, 2}},          // 5 + 20 pixels need 3 columns
        {",X=50", {5, 2}},         // an offset stays inside the first cell
        {",c=100,r=100", {19, 9}}, // clamped to the screen
    };
    // Each case gets a fresh terminal so earlier placements and cursor moves do not carry over;
    // with no keys the 2 × 2 image from (2,1) ends on row 2, at column 2 + 2 = 4.
    for (const Case &each : cases) {
        KittyTerminal fresh;
        fresh.terminal.kittyGraphics().insertImage(rgbaImage(20, 40), 1, std::nullopt);
        fresh.moveCursor(2, 1);
        fresh.send("a=p,i=1" + each.keys);
        EXPECT_EQ(fresh.cursor(), each.cursor) << each.keys;
    }
}

TEST_F(KittyPlacements, WithoutACellSizeTheCursorTakesLineFeedsToTheLastRowAsked)
{
    host.view.cellSize.reset();
    host.moveCursor(2, 8);
    // c=3 gives column 2 + 3 = 5; r=4 spans rows 8 to 11, so line feeds scroll the screen and the
    // cursor stops on the bottom row, 9.
    host.send("a=p,i=1,c=3,r=4,C=0");
    // From row 8 the image itself scrolled the screen; the cursor goes down to the image's last
    // line, scrolling at the bottom.
    EXPECT_EQ(host.cursor(), (std::pair<int64_t, int64_t>{5, 9}));
}

TEST_F(KittyPlacements, AHugeRowCountNeitherHangsNorLeavesTheScreen)
{
    host.view.cellSize.reset();
    // The fake view would cut this many stripes, so hand over nothing.
    terminal.setDelegate(nullptr);
    // Both counts are the largest int64_t; the cursor must clamp to the last cell of the 20 × 10
    // screen, (19,9), and the test must finish.
    host.send("a=p,i=1,c=9223372036854775807,r=9223372036854775807");
    EXPECT_EQ(host.cursor(), (std::pair<int64_t, int64_t>{19, 9}));
}

// MARK: Relative placements

TEST_F(KittyPlacements, AChildIsPlacedAtAnOffsetFromItsParentAndTheCursorReturns)
{
    host.moveCursor(4, 3);
    host.send("a=p,i=1,p=1");
    host.moveCursor(0, 0);
    // The parent sits at (4,3); H=2 and V=1 put the child at (6,4), and the cursor returns to
    // (0,0), where the put began.
    EXPECT_EQ(host.send("a=p,i=9,p=2,P=1,Q=1,H=2,V=1"), reply("i=9,p=2;OK"));
    EXPECT_EQ(host.view.placedAt.back(), (std::pair<int64_t, int64_t>{6, 4}));
    EXPECT_EQ(host.cursor(), (std::pair<int64_t, int64_t>{0, 0}));
    // A grandchild adds the offsets of the whole chain.
    host.send("a=p,i=1,p=3,P=9,Q=2,H=-3,V=2");
    // The grandchild's offsets apply to the child's (6,4): 6 − 3 = 3 and 4 + 2 = 6.
    EXPECT_EQ(host.view.placedAt.back(), (std::pair<int64_t, int64_t>{3, 6}));
    EXPECT_EQ(host.record(1, 3)->parentImageId, 9u);
}

TEST_F(KittyPlacements, ParentErrorsAreAnswered)
{
    // Placement 1/1 goes on the normal screen at (0,0), moving the cursor to (2,1); 1/2 goes on
    // the alternate screen from there and leaves the cursor at (4,2).
    host.send("a=p,i=1,p=1");
    host.feed("\x1b[?47h");
    host.send("a=p,i=1,p=2");
    host.feed("\x1b[?47l");
    // Switching screens freed the unused image 9.
    terminal.kittyGraphics().insertImage(rgbaImage(20, 40), 9, std::nullopt);
    struct Case {
        std::string command;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"a=p,i=9,P=1,Q=7", reply("i=9;ENOPARENT: parent placement not found")},
        {"a=p,i=9,P=1,Q=2", reply("i=9;ENOPARENT: parent placement not in current buffer")},
        {"a=p,i=9,P=1,Q=1,V=-1", reply("i=9;EINVAL: placement out of range")},
        // Rows below the screen are refused too: the cursor cannot go there.
        {"a=p,i=9,P=1,Q=1,V=10", reply("i=9;EINVAL: placement out of range")},
        {"a=p,i=9,P=1,Q=1,V=9223372036854775807", reply("i=9;EINVAL: placement out of range")},
    };
    // Q=7 names no placement and Q=2 exists only on the alternate screen; the range cases offset
    // from the parent's row 0, reaching above row 0 or past row 9, one of them near the int64_t
    // limit.
    for (const Case &each : cases) {
        EXPECT_EQ(host.send(each.command), each.answer) << each.command;
    }
    // Only the two setup puts reached the view, and none of the refused puts moved the cursor.
    EXPECT_EQ(host.view.placedAt.size(), 2u);
    EXPECT_EQ(host.cursor(), (std::pair<int64_t, int64_t>{4, 2}));
}

TEST_F(KittyPlacements, ARefusedRelativePlacementKeepsThePlacementItWouldReplace)
{
    host.send("a=p,i=1,p=1");
    host.send("a=p,i=9,p=2");
    // The refusal leaves the earlier 9/2 in place: its record and both of its stripes remain.
    EXPECT_EQ(host.send("a=p,i=9,p=2,P=1,Q=1,V=-5"), reply("i=9;EINVAL: placement out of range"));
    EXPECT_NE(host.record(9, 2), nullptr);
    EXPECT_EQ(stripesOf(*terminal.buffer())[9].size(), 2u);
}

TEST_F(KittyPlacements, ParentChainsThatLoopFailAndLongChainsResolve)
{
    auto &table = state.placementsByKey;
    // Writes a record straight into the table: each link sits at (1,5), and a link with a parent
    // is offset from it by H=-1 and V=1.
    const auto link = [&table](uint32_t id, std::optional<uint32_t> parent) {
        KittyPlacementRecord record;
        record.imageId = id;
        record.placementId = 1;
        record.row = 5;
        record.col = 1;
        if (parent) {
            record.parentImageId = *parent;
            record.parentPlacementId = 1;
            record.parentOffsetV = 1;
            record.parentOffsetH = -1;
        }
        table.insert_or_assign(KittyPlacementKey{id, 1}, record);
    };
    link(100, 101);
    link(101, 102);
    link(102, 100);
    KittyGraphics::PlacementMemo memo;
    // The chain 100 → 101 → 102 → 100 never reaches a root, so resolution returns nothing.
    EXPECT_FALSE(terminal.kittyGraphics().resolvePlacementPosition({100, 1}, {}, memo));
    // A put whose parent lies on the loop gets the not-found answer.
    EXPECT_EQ(host.send("a=p,i=1,P=101,Q=1"), reply("i=1;ENOPARENT: parent placement not found"));

    // A chain far deeper than any stack would hold.
    constexpr uint32_t depth = 50000;
    link(1000, std::nullopt);
    for (uint32_t id = 1001; id <= 1000 + depth; ++id) {
        link(id, id - 1);
    }
    // Cleared so the deep chain is resolved without results left from the loop.
    memo.clear();
    const std::optional<Position> deepest =
        terminal.kittyGraphics().resolvePlacementPosition({1000 + depth, 1}, {}, memo);
    ASSERT_TRUE(deepest);
    // The root is at (1,5) and each of the 50000 links adds (-1,+1): column 1 − 50000, row 5 +
    // 50000.
    EXPECT_EQ(*deepest, (Position{1 - int64_t{depth}, 5 + int64_t{depth}}));
}

// MARK: Scrolling

TEST_F(KittyPlacements, ARecordFollowsItsStripesWhenAFullRingScrolls)
{
    // No scrollback: every scroll moves each line up one index.
    KittyTerminal small(20, 10, 0);
    placeImageOnAFullRingAndScrollTwice(small);
    // After being placed at row 4 and scrolled twice with no scrollback, the record and the first
    // stripe are both at row 2.
    EXPECT_EQ(small.record(1, 1)->row, 2);
    EXPECT_EQ(stripesOf(*small.terminal.buffer())[1].front().line, 2);
    // Scrolled off the top: the record keeps its last known place.
    small.feed("\n\n\n\n");
    EXPECT_TRUE(stripesOf(*small.terminal.buffer())[1].empty());
    // Four more feeds carry both stripes past the top; the record's row ends at 0, not at a
    // negative row.
    EXPECT_EQ(small.record(1, 1)->row, 0);
}

TEST_F(KittyPlacements, WithScrollbackRoomARecordKeepsItsLine)
{
    host.moveCursor(0, 4);
    host.send("a=p,i=1,p=1,C=1");
    host.moveCursor(0, 9);
    host.feed("\n\n\n");
    // With 50 lines of scrollback the lines keep their indexes: yBase grows to 3, and the record's
    // row, counted from the ring's start, stays 4.
    EXPECT_EQ(host.record(1, 1)->row, 4);
    EXPECT_EQ(terminal.buffer()->yBase(), 3);
}

TEST_F(KittyPlacements, AChildFollowsItsParentWhenOnlyTheParentScrolls)
{
    // Parent on rows 3-4 inside a region of rows 1-5; child four rows below it, outside the region.
    host.feed("\x1b[2;6r");
    host.moveCursor(3, 3);
    host.send("a=p,i=1,p=1,C=1");
    // The child goes at the parent's (3,3) plus H=1 and V=4, which is (4,7), below the region.
    host.send("a=p,i=9,p=2,P=1,Q=1,H=1,V=4");
    ASSERT_EQ(host.record(9, 2)->row, 7);
    host.moveCursor(0, 5);
    // From row 5, the region's bottom, the feed scrolls only rows 1 to 5: the parent moves from
    // row 3 to 2, and the child, though outside the region, moves with it to (4,6), in both its
    // record and its stripes.
    host.feed("\n");
    EXPECT_EQ(host.record(1, 1)->row, 2);
    EXPECT_EQ(host.record(9, 2)->row, 6);
    EXPECT_EQ(host.record(9, 2)->col, 4);
    EXPECT_EQ(stripesOf(*terminal.buffer())[9], (std::vector<StripeLocation>{{6, 4, 6}, {7, 4, 6}}));
}

} // namespace
} // namespace kestrix
