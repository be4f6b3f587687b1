/*
 * Checks how the view turns one buffer line into RowSegments, the drawing plan for a row, and how
 * selectedColumns maps a selection onto one row. Each test feeds text or builds a BufferLine,
 * calls buildAttributedSegments with a row index and column count, then inspects the segments
 * (split at wide characters), their runs (split at attribute changes) and per-cell text and
 * columns. Box-drawing, block-element and Kitty placeholder cells also appear in separate lists
 * and leave blanks in the text. View settings such as custom glyphs, selection and link
 * highlighting change the result between calls, so a test may rebuild the same row after each
 * change.
 */
#include "Kestrix/rendering/RowSegments.h"
#include "Kestrix/rendering/SelectedColumns.h"
#include "tests/Kestrix/view/TerminalViewTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::ViewFixture;

struct SegmentsFixture : ::testing::Test {
    // Builds the segments for buffer line `index` at the terminal's current width.
    RowSegments row(int64_t index = 0)
    {
        Terminal &t = f.terminal();
        return f.view->buildAttributedSegments(index, t.buffer()->lines()[index], t.cols());
    }
    void feed(std::string_view text) { f.view->feedHostOutput(text); }

    // Ten columns by three rows, so every row yields ten cells.
    ViewFixture f{ViewFixture::gridFrame(10, 3)};
};

// Collects the grid column of each cell in a run, for comparing runs against column lists.
std::vector<int64_t> columnsOf(const SegmentRun &run)
{
    std::vector<int64_t> columns;
    for (const SegmentCell &cell : run.cells) {
        columns.push_back(cell.column);
    }
    return columns;
}

TEST_F(SegmentsFixture, PlainRowIsOneNarrowSegmentWithOneRun)
{
    feed("hello");
    const RowSegments segments = row();
    ASSERT_EQ(segments.segments.size(), 1u);
    const ViewLineSegment &segment = segments.segments[0];
    EXPECT_EQ(segment.column, 0);
    EXPECT_EQ(segment.columnWidth, 1);
    EXPECT_EQ(segment.characterCount, 1);
    // Empty cells are blanks, so the background reaches every column.
    EXPECT_EQ(segment.text(), QStringLiteral("hello     "));
    // Column numbers run 0 to 9 with no gaps, including the five trailing blank cells.
    EXPECT_EQ(columnsOf(segment.runs[0]), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(SegmentsFixture, WideCharacterSplitsTheRowAndItsRightHalfGivesNoText)
{
    // The wide character occupies columns 1 and 2, so the row breaks into width-1, width-2 and
    // width-1 segments; column 2 adds no text, and the last segment starts at column 3.
    feed("a\u65E5b");
    const RowSegments segments = row();
    ASSERT_EQ(segments.segments.size(), 3u);
    EXPECT_EQ(segments.segments[0].columnWidth, 1);
    EXPECT_EQ(segments.segments[0].text(), QStringLiteral("a"));
    EXPECT_EQ(segments.segments[1].column, 1);
    EXPECT_EQ(segments.segments[1].columnWidth, 2);
    EXPECT_EQ(segments.segments[1].text(), QString::fromUtf8("\u65E5"));
    EXPECT_EQ(segments.segments[2].column, 3);
    EXPECT_EQ(segments.segments[2].text(), QStringLiteral("b      "));
}

// A first half whose next cell is not its continuation covers only its own column: the cell after
// it is drawn, whatever left the half alone.
TEST_F(SegmentsFixture, CellAfterALoneFirstHalfIsDrawn)
{
    // A four-column line: a width-2 character at column 0 followed by a plain 'x' rather than its
    // continuation, an unset column 2, and a width-2 character in the last column with no room for
    // a second half.
    BufferLine line(4);
    CharData wide;
    wide.code = 0x65E5;
    wide.width = 2;
    CharData x;
    x.code = 'x';
    line.setCell(0, wide);
    line.setCell(1, x);
    line.setCell(3, wide);
    const RowSegments segments = f.view->buildAttributedSegments(0, line, 4);
    std::vector<std::pair<int64_t, QString>> cells;
    for (const ViewLineSegment &segment : segments.segments) {
        for (const SegmentRun &run : segment.runs) {
            for (const SegmentCell &cell : run.cells) {
                cells.emplace_back(cell.column, cell.text);
            }
        }
    }
    const std::vector<std::pair<int64_t, QString>> expected = {
        {0, QString::fromUtf8("\u65E5")}, {1, "x"}, {2, " "}, {3, QString::fromUtf8("\u65E5")}};
    EXPECT_EQ(cells, expected);
}

TEST_F(SegmentsFixture, AttributeChangesStartNewRunsWithinASegment)
{
    // Red starts at column 2 and the reset at column 4, giving runs for columns 0 to 1, 2 to 3,
    // and 4 onward.
    feed("ab\x1b[31mcd\x1b[0me");
    const ViewLineSegment segment = row().segments.at(0);
    ASSERT_EQ(segment.runs.size(), 3u);
    EXPECT_EQ(segment.characterCount, 3);
    EXPECT_EQ(columnsOf(segment.runs[1]), (std::vector<int64_t>{2, 3}));
    EXPECT_NE(segment.runs[1].attributes->foreground, segment.runs[0].attributes->foreground);
}

TEST_F(SegmentsFixture, CombiningMarksStayInTheirCell)
{
    // The acute accent joins the e in cell 0, so the x is still at column 1.
    feed("e\u0301x");
    const ViewLineSegment segment = row().segments.at(0);
    ASSERT_GE(segment.runs[0].cells.size(), 2u);
    EXPECT_EQ(segment.runs[0].cells[0].text, QString::fromUtf8("e\u0301"));
    EXPECT_EQ(segment.runs[0].cells[1].column, 1);
    EXPECT_EQ(segment.runs[0].cells[1].text, QStringLiteral("x"));
}

TEST_F(SegmentsFixture, BoxAndBlockCellsAreDrawnFromGeometryOnlyWhileCustomGlyphsAreOn)
{
    // One box-drawing character, two block elements, then plain text; blockElements[1] is the
    // right-half block in column 2.
    feed("\u2500\u2584\u2590x");
    RowSegments segments = row();
    ASSERT_EQ(segments.boxDrawings.size(), 1u);
    EXPECT_EQ(segments.boxDrawings[0].code, 0x2500u);
    EXPECT_EQ(segments.boxDrawings[0].color, f.view->nativeForegroundColor());
    ASSERT_EQ(segments.blockElements.size(), 2u);
    EXPECT_EQ(segments.blockElements[1].column, 2);
    EXPECT_FALSE(segments.blockElements[0].rects.empty());
    // Each custom cell is a blank piece of its own.
    EXPECT_EQ(segments.segments.at(0).text(), QStringLiteral("   x      "));
    EXPECT_EQ(segments.segments.at(0).characterCount, 4);

    // With custom glyphs off the same row is rebuilt and all three characters go back into the
    // text to be drawn by the font.
    f.view->setCustomBlockGlyphs(false);
    segments = row();
    EXPECT_TRUE(segments.boxDrawings.empty());
    EXPECT_TRUE(segments.blockElements.empty());
    EXPECT_EQ(segments.segments.at(0).text(), QString::fromUtf8("\u2500\u2584\u2590x      "));
}

TEST_F(SegmentsFixture, KittyPlaceholdersAreBlankPiecesThatContinueAlongTheRow)
{
    // Image 7, placement 3: row 1 from column 2 on, then a plain cell that ends the run, then a new run.
    feed("a\x1b[38;5;7;58;5;3m\U0010EEEE\u030D\u0310\U0010EEEE\U0010EEEE\x1b[0mb\x1b[38;5;7m\U0010EEEE");
    const RowSegments segments = row();
    ASSERT_EQ(segments.placeholders.size(), 4u);
    const auto place = [&](size_t i) {
        const KittyPlaceholderCell &cell = segments.placeholders[i];
        return std::tuple(cell.col, cell.imageId, cell.placementId, cell.placeholderRow, cell.placeholderCol);
    };
    EXPECT_EQ(place(0), std::tuple(1, 7u, 3u, 1, 3));
    EXPECT_EQ(place(1), std::tuple(2, 7u, 3u, 1, 4));
    EXPECT_EQ(place(2), std::tuple(3, 7u, 3u, 1, 5));
    EXPECT_EQ(place(3), std::tuple(5, 7u, 0u, 0, 0));
    // Each placeholder is a blank of its own that keeps the cell's background; text stays in place.
    ASSERT_EQ(segments.segments.size(), 1u);
    EXPECT_EQ(segments.segments[0].text(), QStringLiteral("a   b     "));
    EXPECT_EQ(segments.segments[0].characterCount, 7);
}

TEST_F(SegmentsFixture, TextStyleEmojiGetTheTextSelectorOnlyWhenTheyHaveNoSelector)
{
    struct Case {
        const char *printed;
        const char *drawn;
    };
    // U+FE0E is appended only to the default-text emoji that had no selector; the other cases keep
    // their text as printed.
    const Case cases[] = {
        {"\u263A", "\u263A\uFE0E"},       // emoji with text presentation by default
        {"\u263A\uFE0F", "\u263A\uFE0F"}, // asked for the picture
        {"\u263A\uFE0E", "\u263A\uFE0E"}, // already text: no second selector
        {"\U0001F600", "\U0001F600"},     // picture by default
        {"\u00A9", "\u00A9"},             // below U+0100
    };
    for (const Case &c : cases) {
        feed("\x1b[H\x1b[2K");
        feed(c.printed);
        const RowSegments segments = row();
        ASSERT_FALSE(segments.segments.empty());
        EXPECT_EQ(segments.segments[0].runs.at(0).cells.at(0).text, QString::fromUtf8(c.drawn)) << c.printed;
    }
}

TEST_F(SegmentsFixture, LineWithoutCellsReadsAsBlankCells)
{
    // A line with zero cells still yields one segment of four blanks for a four-column request.
    BufferLine empty(0);
    const RowSegments segments = f.view->buildAttributedSegments(0, empty, 4);
    ASSERT_EQ(segments.segments.size(), 1u);
    EXPECT_EQ(segments.segments[0].text(), QStringLiteral("    "));
}

TEST_F(SegmentsFixture, LinesShorterThanTheGridRepeatTheirLastCell)
{
    CharData z;
    z.code = 'z';
    // The two-cell line is read at four columns; columns 2 and 3 reuse the last cell, giving
    // "zzzz".
    BufferLine shortLine(2, z);
    const RowSegments segments = f.view->buildAttributedSegments(0, shortLine, 4);
    EXPECT_EQ(segments.segments.at(0).text(), QStringLiteral("zzzz"));
}

TEST_F(SegmentsFixture, SelectedCellsCarryTheSelectionColoursInARunOfTheirOwn)
{
    feed("\x1b[4mabcdef");
    // Columns 1 and 2 are selected, splitting the underlined row into a run before, a selected
    // run, and a run after.
    f.view->selection()->setSelection({1, 0}, {3, 0});
    const ViewLineSegment segment = row().segments.at(0);
    ASSERT_GE(segment.runs.size(), 3u);
    EXPECT_EQ(columnsOf(segment.runs[1]), (std::vector<int64_t>{1, 2}));
    const TextAttributes &selected = *segment.runs[1].attributes;
    EXPECT_EQ(selected.selectionBackgroundColor, f.view->selectedTextBackgroundColor());
    EXPECT_EQ(selected.foreground, f.view->selectedTextForegroundColor());
    EXPECT_EQ(selected.underlineColor, f.view->selectedTextForegroundColor());
    // The background stays the cell's; the selection colour is painted instead of it.
    EXPECT_EQ(selected.background, f.view->nativeBackgroundColor());
    EXPECT_FALSE(segment.runs[0].attributes->selectionBackgroundColor);
}

TEST_F(SegmentsFixture, LinksAreHighlightedByModeModifierAndPointer)
{
    // An OSC 8 hyperlink covers "ab"; "cd" follows with no link.
    feed("\x1b]8;;http://example.com\x1b\\ab\x1b]8;;\x1b\\cd");
    const auto linkFlags = [&] {
        std::vector<bool> flags;
        const RowSegments segments = row();
        for (const SegmentRun &run : segments.segments.at(0).runs) {
            flags.push_back(run.attributes->kestrixUnderlineStyle == 5);
        }
        return flags;
    };
    // By default nothing is highlighted and the row stays one run.
    EXPECT_EQ(linkFlags(), (std::vector<bool>{false}));
    f.view->setLinkHighlightMode(LinkHighlightMode::always);
    EXPECT_EQ(linkFlags(), (std::vector<bool>{true, false}));
    f.view->setLinkHighlightMode(LinkHighlightMode::alwaysWithModifier);
    EXPECT_EQ(linkFlags(), (std::vector<bool>{false}));
    // In alwaysWithModifier mode the link is marked only once setCommandActive(true) is called.
    f.view->setCommandActive(true);
    EXPECT_EQ(linkFlags(), (std::vector<bool>{true, false}));
    f.view->setLinkHighlightMode(LinkHighlightMode::hover);
    // In hover mode the marked run follows the range set on the view, not the link's own cells,
    // giving three runs with only the middle one marked.
    f.view->setLinkHighlightRange(std::vector<LinkRowRange>{{0, 2, 4}});
    EXPECT_EQ(linkFlags(), (std::vector<bool>{false, true, false}));
}

TEST(SelectedColumns, RangesPerRowForEveryShapeOfSelection)
{
    struct Case {
        Position start;
        Position end;
        int64_t row;
        std::optional<std::pair<int64_t, int64_t>> expected;
    };
    using Range = std::pair<int64_t, int64_t>;
    // Ranges are half-open, [first, end); an end at the last column (9) extends to 10, and
    // positions are given as column, row.
    const Case cases[] = {
        {{3, 2}, {5, 2}, 2, Range{3, 5}},  // the end cell is excluded ...
        {{3, 2}, {9, 2}, 2, Range{3, 10}}, // ... unless it is the last column
        {{5, 2}, {3, 2}, 2, Range{3, 5}},  // reversed on one row
        {{3, 2}, {3, 2}, 2, std::nullopt}, // empty
        {{3, 2}, {5, 2}, 1, std::nullopt}, // other row
        {{6, 1}, {2, 3}, 1, Range{6, 10}}, // first row to the end
        {{6, 1}, {2, 3}, 2, Range{0, 10}}, // middle rows whole
        {{6, 1}, {2, 3}, 3, Range{0, 2}},  // last row to its end column
        {{6, 1}, {9, 3}, 3, Range{0, 10}},   {{2, 3}, {6, 1}, 1, Range{6, 10}}, // reversed across rows
        {{2, 3}, {6, 1}, 3, Range{0, 2}},    {{6, 1}, {2, 3}, 4, std::nullopt},
        {{-4, 2}, {40, 2}, 2, Range{0, 10}}, // clamped to the grid
    };
    for (const Case &c : cases) {
        EXPECT_EQ(selectedColumns(SelectionEnds{c.start, c.end, true}, c.row, 10), c.expected)
            << c.start.col << "," << c.start.row << " - " << c.end.col << "," << c.end.row << " row "
            << c.row;
    }
    // With the third field false, no row gets columns, and a missing selection gives none either.
    EXPECT_EQ(selectedColumns(SelectionEnds{{0, 0}, {5, 0}, false}, 0, 10), std::nullopt);
    EXPECT_EQ(selectedColumns(std::nullopt, 0, 10), std::nullopt);
}

} // namespace
} // namespace kestrix
