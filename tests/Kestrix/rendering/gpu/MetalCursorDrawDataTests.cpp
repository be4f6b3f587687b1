#include "Kestrix/rendering/gpu/MetalCursorDrawData.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// A cursor at column 2 of the first of 5 visible lines, 10 × 20 point cells, a 100-point-high view.
MetalCursorState cursorAt(CursorStyle style)
{
    MetalCursorState state;
    state.style = style;
    state.line = 0;
    state.column = 2;
    state.cols = 10;
    state.lineCount = 5;
    // With lineCount 5 and lastVisible 4, every line is visible.
    state.lastVisible = 4;
    state.cellWidth = 10;
    state.cellHeight = 20;
    state.viewHeight = 100;
    state.color = {1, 1, 1, 1};
    return state;
}

// The quads of the vertex list as (x0, y0, x1, y1).
std::vector<std::array<float, 4>> quads(const MetalCursorDrawData &data)
{
    std::vector<std::array<float, 4>> result;
    // i + 5 < size keeps each group of six whole; vertex i and vertex i + 4 are opposite corners,
    // and a partial trailing group is ignored.
    for (size_t i = 0; i + 5 < data.colorVertices.size(); i += 6) {
        result.push_back({data.colorVertices[i].position.x, data.colorVertices[i].position.y,
                          data.colorVertices[i + 4].position.x, data.colorVertices[i + 4].position.y});
    }
    return result;
}

TEST(MetalCursorDrawData, EachStyleFocusedHasItsShape)
{
    using Quads = std::vector<std::array<float, 4>>;
    for (const CursorStyle style : {CursorStyle::blinkBlock, CursorStyle::steadyBlock}) {
        const MetalCursorDrawData block = buildCursorDrawData(cursorAt(style));
        // Column 2 of 10-point cells is x 20..30, and the top line of the y-up view is y 80..100.
        EXPECT_EQ(quads(block), (Quads{{20, 80, 30, 100}}));
        EXPECT_TRUE(block.blockRect);
    }
    for (const CursorStyle style : {CursorStyle::blinkUnderline, CursorStyle::steadyUnderline}) {
        // An underline is 2 points tall at the cell's bottom edge, y 80..82.
        EXPECT_EQ(quads(buildCursorDrawData(cursorAt(style))), (Quads{{20, 80, 30, 82}}));
    }
    for (const CursorStyle style : {CursorStyle::blinkBar, CursorStyle::steadyBar}) {
        const MetalCursorDrawData bar = buildCursorDrawData(cursorAt(style));
        // A bar is 2 points wide at the cell's left edge.
        EXPECT_EQ(quads(bar), (Quads{{20, 80, 22, 100}}));
        EXPECT_FALSE(bar.blockRect);
    }
}

TEST(MetalCursorDrawData, UnfocusedIsAHollowBoxWhateverTheStyle)
{
    for (const CursorStyle style :
         {CursorStyle::steadyBlock, CursorStyle::steadyUnderline, CursorStyle::blinkBar}) {
        MetalCursorState state = cursorAt(style);
        state.focused = false;
        state.scale = 2;
        const MetalCursorDrawData data = buildCursorDrawData(state);
        // At scale 2 the cell becomes 40..60 × 160..200; the bottom, top, left and right edges are
        // each 6 units thick, and the sides fill the 166..194 gap between them.
        EXPECT_EQ(quads(data),
                  (std::vector<std::array<float, 4>>{
                      {40, 160, 60, 166}, {40, 194, 60, 200}, {40, 166, 46, 194}, {54, 166, 60, 194}}));
        EXPECT_FALSE(data.blockRect);
    }
}

TEST(MetalCursorDrawData, NothingWhenHiddenOffScreenOrInTheOffPhase)
{
    MetalCursorState off = cursorAt(CursorStyle::blinkBar);
    off.blinkOn = false;
    MetalCursorState steady = cursorAt(CursorStyle::steadyBar);
    steady.blinkOn = false;
    EXPECT_TRUE(buildCursorDrawData(off).colorVertices.empty());
    // blinkOn false removes only blinking styles; a steady cursor still draws.
    EXPECT_FALSE(buildCursorDrawData(steady).colorVertices.empty());

    MetalCursorState hidden = cursorAt(CursorStyle::steadyBlock);
    hidden.hidden = true;
    MetalCursorState scrolledBack = cursorAt(CursorStyle::steadyBlock);
    scrolledBack.line = 20;
    scrolledBack.lineCount = 30;
    scrolledBack.firstVisible = 3;
    scrolledBack.lastVisible = 7;
    MetalCursorState pastTheLine = cursorAt(CursorStyle::steadyBlock);
    // Column 10 equals cols, one past the last column.
    pastTheLine.column = 10;
    for (const MetalCursorState &state : {hidden, scrolledBack, pastTheLine}) {
        EXPECT_TRUE(buildCursorDrawData(state).colorVertices.empty());
    }
}

TEST(MetalCursorDrawData, WideCharactersAndDoubleWidthLinesWidenIt)
{
    MetalCursorState wide = cursorAt(CursorStyle::steadyBlock);
    wide.cellColumns = 2;
    // Two cell columns give x1 = 20 + 2 × 10 = 40.
    EXPECT_EQ(buildCursorDrawData(wide).blockRect->x1, 40);
    MetalCursorState doubled = cursorAt(CursorStyle::steadyBlock);
    doubled.renderMode = BufferLine::RenderLineMode::doubleWidth;
    const MetalCursorRect rect = *buildCursorDrawData(doubled).blockRect;
    EXPECT_EQ(rect.x0, 40);
    EXPECT_EQ(rect.x1, 60);
    // Lower on screen: line 3 with one line scrolled off.
    MetalCursorState lower = cursorAt(CursorStyle::steadyBlock);
    lower.line = 3;
    lower.yDisp = 1;
    lower.firstVisible = 1;
    EXPECT_EQ(buildCursorDrawData(lower).blockRect->y0, 40);
}

} // namespace
} // namespace kestrix
