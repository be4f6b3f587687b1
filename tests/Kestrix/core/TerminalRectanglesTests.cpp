/*
 * Feeds rectangle and column sequences through Terminal::feedString and checks the cells that
 * result: DECFRA fill ($x), DECERA and DECSERA erase ($z, ${), DECCRA copy ($v), and DECIC/DECDC
 * column insert and delete ('} and '~). writeRow seeds rows by setting cells directly, so the
 * cursor stays at home. Each test then feeds sequences and compares screenText, rowText or single
 * cells. Sequence coordinates are 1-based, while cellAt takes a zero-based column and then row.
 */
#include "Kestrix/core/Terminal.h"
#include "ReportingDelegate.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::rowText;
using testing::screenText;
using testing::TerminalWithHost;

// Writes text at a screen row without going through the cursor functions.
void writeRow(Terminal &t, int64_t row, std::string_view text, Attribute attribute = {})
{
    // Screen row 0 is buffer line yBase, so the offset skips any scrollback above the visible
    // screen.
    BufferLine &line = t.buffer()->lines()[t.buffer()->yBase() + row];
    for (size_t i = 0; i < text.size(); ++i) {
        CharData cell;
        cell.code = static_cast<uint8_t>(text[i]);
        cell.attribute = attribute;
        // Each byte becomes one cell, with no width or wrap handling; the shown callers write only
        // ASCII.
        line.setCell(static_cast<int64_t>(i), cell);
    }
}

void writeRows(Terminal &t, std::initializer_list<std::string_view> rows)
{
    int64_t row = 0;
    for (std::string_view text : rows) {
        writeRow(t, row++, text);
    }
}

// A foreground and background that differ from the default, so a test can tell whether erased
// cells kept their colours.
Attribute red()
{
    Attribute attribute;
    attribute.fg = Attribute::Color::ansi256(1);
    attribute.bg = Attribute::Color::ansi256(4);
    return attribute;
}

TEST(TerminalRectangles, FillWritesTheCharacterInTheCurrentAttribute)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // SGR 1;31;44 sets the current attribute first; the fill then writes code 65 ('A') into rows 1
    // to 2, columns 1 to 3.
    t.feedString("\x1b[1;31;44m\x1b[65;1;1;2;3$x");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"AAA", "AAA", "", "", ""}));
    // Column 2 of row 1 lies inside the filled rectangle and column 3 just outside it.
    EXPECT_EQ(t.cellAt(2, 1)->attribute, t.curAttr());
    EXPECT_EQ(t.cellAt(3, 1)->attribute, Attribute());
}

// Only printable characters fill: what would put a control, DEL or a code of another terminal into
// the cells (and from there into a paste) leaves the screen as it was.
TEST(TerminalRectangles, FillTakesOnlyPrintableCharacters)
{
    const std::pair<const char *, int32_t> accepted[] = {
        {"32", ' '}, {"126", '~'}, {"160", 0xA0}, {"233", 0xE9}, {"255", 0xFF},
    };
    for (const auto &[code, cell] : accepted) {
        TerminalWithHost host;
        host.terminal.feedString(std::string("\x1b[") + code + ";1;1;2;2$x");
        EXPECT_EQ(host.terminal.cellAt(1, 1)->code, cell) << code;
    }
    // Covers the empty and zero parameter, C0 controls, DEL, 128 to 159, and values above 255, one
    // of them too large for 32 bits.
    const char *refused[] = {"",    "0",   "7",   "27",   "31",    "127",     "128",
                             "155", "159", "256", "9786", "55296", "1114112", "4294967329"};
    for (const char *code : refused) {
        TerminalWithHost host;
        Terminal &t = host.terminal;
        writeRows(t, {"hello", "world"});
        // Colours are set before the fill, so a fill that went through would also change the
        // attribute of cell (7, 3).
        t.feedString(std::string("\x1b[31;44m\x1b[") + code + ";1;1;5;10$x");
        EXPECT_EQ(screenText(t), (std::vector<std::string>{"hello", "world", "", "", ""})) << code;
        EXPECT_EQ(t.cellAt(7, 3)->attribute, Attribute()) << code;
    }
}

TEST(TerminalRectangles, EraseReplacesColoursAndSelectiveEraseKeepsThem)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRow(t, 0, "abcdef", red());
    writeRow(t, 1, "abcdef", red());
    // DECSERA on row 1, columns 1 to 3 blanks the characters and keeps the red attribute.
    t.feedString("\x1b[1;1;1;3${");
    EXPECT_EQ(rowText(t, 0), "   def");
    EXPECT_EQ(t.cellAt(0, 0)->attribute, red());
    EXPECT_EQ(t.cellAt(0, 0)->code, ' ');

    // DECERA on the same span of row 2 gives the cells the current attribute instead.
    t.feedString("\x1b[2;1;2;3$z");
    EXPECT_EQ(rowText(t, 1), "   def");
    EXPECT_EQ(t.cellAt(0, 1)->attribute, t.curAttr());

    // With no parameters the rectangle defaults to the whole screen, reaching every row's last
    // column.
    t.feedString("\x1b[$z");
    for (int64_t row = 0; row < t.rows(); ++row) {
        EXPECT_EQ(t.cellAt(t.cols() - 1, row)->code, ' ');
    }
}

TEST(TerminalRectangles, EmptyRectanglesAndOtherIntermediatesChangeNothing)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRows(t, {"abc", "def"});
    ::testing::internal::CaptureStdout();
    // The first three are empty because top exceeds bottom or left exceeds right; the last three
    // lack the $ intermediate.
    t.feedString("\x1b[88;3;1;1;1$x\x1b[1;3;1;1$z\x1b[2;2;1;1${\x1b[88;1;1;1;1x\x1b[1;1;1;1'z\x1b[1;1;1;1z");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TODO: Enable Locator Reporting (DECELR)\n");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"abc", "def", "", "", ""}));
}

TEST(TerminalRectangles, RectanglesFollowTheRegionInOriginMode)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Region rows 3 to 4 with origin mode (?6) make rectangle row 1 land on screen row 3.
    t.feedString("\x1b[3;4r\x1b[?6h\x1b[88;1;1;1;2$x");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"", "", "XX", "", ""}));
    // A bottom beyond the screen stops at its last row.
    t.feedString("\x1b[89;2;1;9;1$x");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"", "", "XX", "Y", "Y"}));
}

TEST(TerminalRectangles, CopyReadsTheSourceBeforeWritingAnOverlappingDestination)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRows(t, {"abc", "def", "ghi"});
    // Rows 1 to 2 are copied one row down; had row 2 been overwritten before it was read, row 3
    // would get "abc" again.
    t.feedString("\x1b[1;1;2;3;1;2;1;1$v");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"abc", "abc", "def", "", ""}));
    t.feedString("\x1b[1;1;1;3;1;1;2;1$v");
    EXPECT_EQ(rowText(t, 0), "aabc");
}

TEST(TerminalRectangles, CopyWithDefaultedEdgesReachesTheLastRowAndColumn)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRows(t, {"abcdefghij", "r1", "r2", "r3", "r4"});
    // A bottom and right of 0 default to the last row and column, so rows 2 to 5 move up and row 5
    // keeps "r4".
    t.feedString("\x1b[2;1;0;0;1;1;1;1$v");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"r1", "r2", "r3", "r4", "r4"}));

    writeRow(t, 0, "abcdefghij");
    t.feedString("\x1b[1;2;1;;1;1;1$v");
    EXPECT_EQ(rowText(t, 0), "bcdefghijj");
}

TEST(TerminalRectangles, CopyStopsAtTheScreenEdges)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRows(t, {"abcdefghij", "klmnopqrst"});
    // The destination at row 5, column 8 has room for one row of three cells, so only "abc" is
    // written.
    t.feedString("\x1b[1;1;2;10;1;5;8$v");
    EXPECT_EQ(rowText(t, 4), "       abc");
    // A destination past the screen ends at the last row and column, where one cell fits and takes
    // "a".
    t.feedString("\x1b[1;1;2;10;1;99;99$v");
    EXPECT_EQ(rowText(t, 4), "       aba");
}

TEST(TerminalRectangles, InsertColumnsShiftsEveryRowOfTheRegion)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRows(t, {"abcdef", "abcdef", "abcdef", "abcdef", "abcdef"});
    // The cursor's row 5 lies outside region rows 2 to 4, yet those rows still get two columns
    // inserted at column 2.
    t.feedString("\x1b[2;4r\x1b[5;2H\x1b[2'}");
    EXPECT_EQ(screenText(t),
              (std::vector<std::string>{"abcdef", "a  bcdef", "a  bcdef", "a  bcdef", "abcdef"}));
    // Without the quote this is not an insert.
    t.feedString("\x1b[2}");
    EXPECT_EQ(rowText(t, 1), "a  bcdef");
}

TEST(TerminalRectangles, InsertedColumnsTakeTheEraseCellAndPushedCellsAreLost)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRow(t, 0, "abcdefghij");
    // Three cells pushed past column 10 are dropped.
    t.feedString("\x1b[31;44m\x1b[3'}");
    EXPECT_EQ(rowText(t, 0), "   abcdefg");
    EXPECT_EQ(t.cellAt(0, 0)->attribute, t.eraseAttr());
}

TEST(TerminalRectangles, DeleteColumnsOnlyWithTheCursorInTheRegion)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRows(t, {"abcdef", "abcdef", "abcdef", "abcdef", "abcdef"});
    // The cursor sits on row 5, outside region rows 1 to 3, so this delete does nothing.
    t.feedString("\x1b[1;3r\x1b[5;1H\x1b[2'~");
    EXPECT_EQ(rowText(t, 0), "abcdef");
    t.feedString("\x1b[2;2H\x1b[3'~");
    EXPECT_EQ(screenText(t), (std::vector<std::string>{"aef", "aef", "aef", "abcdef", "abcdef"}));
}

// DECDC takes its intermediate: a key's sequence echoed back (Delete, Page Down, a function key, a
// paste bracket) ends in "~" without one and changes nothing.
TEST(TerminalRectangles, TildeWithoutTheIntermediateDeletesNoColumns)
{
    for (const char *sequence :
         {"\x1b[3~", "\x1b[~", "\x1b[6~", "\x1b[15;2~", "\x1b[200~", "\x1b[?3~", "\x1b[3$~"}) {
        TerminalWithHost host;
        Terminal &t = host.terminal;
        writeRows(t, {"line one", "line two"});
        t.feedString(std::string("\x1b[2;3H") + sequence);
        EXPECT_EQ(screenText(t)[0], "line one") << sequence + 1;
        EXPECT_EQ(screenText(t)[1], "line two") << sequence + 1;
    }
}

TEST(TerminalRectangles, ColumnOperationsKeepInsideTheMargins)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    writeRow(t, 0, "abcdefghij");
    // DECSLRM sets margins 3 to 6; one column inserted at column 3 shifts "cdef" right inside
    // them, so "f" is lost and "ghij" stays.
    t.feedString("\x1b[?69h\x1b[3;6s\x1b[1;3H\x1b[1'}");
    EXPECT_EQ(rowText(t, 0), "ab cdeghij");
    t.feedString("\x1b[2'~");
    EXPECT_EQ(rowText(t, 0), "abde  ghij");
    // Left of the margins nothing moves.
    t.feedString("\x1b[1;2H\x1b[1'}\x1b[1'~");
    EXPECT_EQ(rowText(t, 0), "abde  ghij");
}

} // namespace
} // namespace kestrix
