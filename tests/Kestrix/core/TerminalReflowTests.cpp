/*
 * Checks what a resize does to both screens. Wrapped lines reflow to a new width and rejoin when
 * it comes back, and the cursor, the saved cursor and kitty image placements follow their text. No
 * wide character is left half on screen. Left and right margins clamp to a narrower screen and
 * return when it widens. Tests feed text, call resizeScreen one or more times, and compare screen
 * rows, cells or DECRQSS replies.
 */
#include "Kestrix/core/KittyGraphics.h"
#include "KittyPlacementTestSupport.h"
#include "ReportingDelegate.h"

#include <gtest/gtest.h>
#include <random>

namespace kestrix {
namespace {

using testing::KittyTerminal;
using testing::optionsOfSize;
using testing::rgbaImage;
using testing::screenText;
using testing::stripesOf;

// The text of every logical line of the normal screen, scrollback included: the cells of each
// wrapped group that belong to its text, in order. Blank lines at the end are not text.
std::vector<std::vector<CharData>> logicalLines(Terminal &terminal)
{
    Buffer &buffer = *terminal.normalBuffer();
    std::vector<std::vector<CharData>> lines;
    for (int64_t row = 0; row < buffer.lines().count(); ++row) {
        // A row not marked isWrapped starts a new logical line; wrapped rows continue the previous
        // one.
        if (row == 0 || !buffer.lines()[row].isWrapped) {
            lines.emplace_back();
        }
        const BufferLine &line = buffer.lines()[row];
        const int64_t length = buffer.wrappedLineTrimmedLength(row, buffer.cols());
        const std::vector<CharData> cells = line.getData();
        lines.back().insert(lines.back().end(), cells.begin(), cells.begin() + length);
    }
    // Blank rows below the text give empty groups; dropping them lets buffers with different row
    // counts compare equal.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Printable text of about `cells` columns: ASCII, wide characters and letters with combining marks.
std::string randomText(std::mt19937 &random, int cells)
{
    static const char *const wide[] = {"中", "文", "字", "😀", "한"};
    static const char *const marked[] = {"e\xcc\x81", "a\xcc\x88\xcc\x81", "n\xcc\x83"};
    std::string text;
    for (int used = 0; used < cells;) {
        // One draw in six adds a wide character, one a marked letter, and four an ASCII byte from
        // 32 to 126.
        switch (random() % 6) {
        case 0:
            text += wide[random() % std::size(wide)];
            // Wide characters count two columns, so the total can pass cells by one.
            used += 2;
            break;
        case 1:
            text += marked[random() % std::size(marked)];
            used += 1;
            break;
        default:
            text += static_cast<char>(' ' + random() % 95);
            used += 1;
        }
    }
    return text;
}

TEST(TerminalReflow, ResizingThereAndBackGivesBackEveryLogicalLine)
{
    const std::pair<int64_t, int64_t> widths[] = {{10, 2},  {2, 10}, {10, 3}, {7, 13}, {13, 4},
                                                  {20, 2},  {5, 2},  {3, 2},  {2, 3},  {80, 33},
                                                  {33, 80}, {9, 8},  {8, 9},  {4, 40}, {40, 7}};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        for (const auto &[cols, otherCols] : widths) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(cols) + " -> " +
                         std::to_string(otherCols));
            std::mt19937 random(seed);
            Terminal terminal(nullptr, optionsOfSize(cols, 6, 5000));
            for (int group = 0; group < 8; ++group) {
                // Each group is 1 to about 3*cols columns, so it wraps over several rows before
                // its CRLF ends the logical line.
                terminal.feedString(randomText(random, 1 + static_cast<int>(random() % (3 * cols))) + "\r\n");
            }
            const std::vector<std::vector<CharData>> before = logicalLines(terminal);
            // Eight groups must already give eight logical lines, before any resize.
            ASSERT_EQ(before.size(), 8u);
            terminal.resizeScreen(otherCols, 6);
            terminal.resizeScreen(cols, 6);
            EXPECT_EQ(logicalLines(terminal), before);
            EXPECT_EQ(terminal.buffer()->x(), 0);
            // After the round trip the buffer ends at the screen's last row, with yBase lines of
            // scrollback above it.
            EXPECT_EQ(terminal.buffer()->lines().count(), terminal.buffer()->yBase() + 6);
        }
    }
}

TEST(TerminalReflow, AProgramsTextBelowTheCursorSurvivesBothWays)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    // At 10 columns "0123456789ab" wraps onto two rows; the cursor then returns to row 3, the "x"
    // row, leaving "y" and "z" below it.
    terminal.feedString("0123456789ab\r\nx\r\ny\r\nz\x1b[3;1H");
    terminal.resizeScreen(5, 5);
    // At 5 columns the wrapped line needs three rows, so "01234" scrolls off the top and the
    // cursor stays on "x" at (0, 2).
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"56789", "ab", "x", "y", "z"}));
    EXPECT_EQ(terminal.cursorPosition(), std::make_pair(int64_t{0}, int64_t{2}));
    terminal.resizeScreen(10, 5);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"0123456789", "ab", "x", "y", "z"}));
    // The "X" overwrites the "x" row, showing the cursor came back there.
    terminal.feedString("X");
    EXPECT_EQ(screenText(terminal)[2], "X");
}

TEST(TerminalReflow, TheSavedCursorComesBackOnTheScreen)
{
    Terminal terminal(nullptr, optionsOfSize(10, 4));
    // The escape and its final byte are split because "\x1b7" would parse as a single hex escape;
    // ESC 7 saves the cursor just after "$".
    terminal.feedString("0123456789ab\r\n$\x1b"
                        "7");
    terminal.resizeScreen(3, 4);
    terminal.resizeScreen(10, 4);
    // ESC 8 restores it after both resizes, so "!" must land right after "$".
    terminal.feedString("\x1b"
                        "8!");
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"0123456789", "ab", "$!", ""}));
}

TEST(TerminalReflow, APlacementsRecordFollowsItsStripesThroughAReflow)
{
    KittyTerminal host(20, 10, 50);
    host.terminal.kittyGraphics().insertImage(rgbaImage(20, 40), 1, std::nullopt);
    // The 50 "a"s take three rows at 20 columns, so after the CRLF the cursor is on row 3, where
    // the placement is made.
    host.feed(std::string(50, 'a') + "\r\n");
    // Kitty put command for image 1, placement 1; C=1 keeps the cursor from moving.
    host.send("a=p,i=1,p=1,C=1");
    ASSERT_EQ(host.record(1, 1)->row, 3);
    // At 10 columns the same text needs five rows, so the first stripe and the record both move to
    // row 5; at 50 it fits one row, leaving the record at row 1.
    host.terminal.resizeScreen(10, 10);
    EXPECT_EQ(stripesOf(*host.terminal.buffer())[1].front().line, 5);
    EXPECT_EQ(host.record(1, 1)->row, 5);
    host.terminal.resizeScreen(50, 10);
    EXPECT_EQ(host.record(1, 1)->row, 1);
}

} // namespace
} // namespace kestrix

// A resize that cuts a line at the new edge without reflowing it (the alternate screen, the
// cursor's wrapped group, a line a narrower screen left wider) cuts no wide character in half: the
// half left alone becomes a blank, and what prints there later shows whole.
TEST(TerminalReflow, AResizeLeavesNoHalfOfAWideCharacterAlone)
{
    const struct {
        const char *name;
        int64_t cols;
        const char *text;
        std::vector<std::pair<int64_t, int64_t>> sizes;
        const char *after;
        std::vector<std::string> rows;
    } cases[] = {
        {"the alternate screen narrowed",
         10,
         "\x1b[?1049h\u4e2d\u6587\u5b57\u7b26\u53f7",
         {{9, 3}},
         "",
         {"\u4e2d~\u6587~\u5b57~\u7b26~"}},
        {"the alternate screen narrowed and widened back",
         10,
         "\x1b[?1049h\u4e2d\u6587\u5b57\u7b26\u53f7",
         {{9, 3}, {10, 3}},
         "\x1b[1;10HZ",
         {"\u4e2d~\u6587~\u5b57~\u7b26~ Z"}},
        {"the alternate screen narrowed, then widened to a cut",
         12,
         "\x1b[?1049habcdefghi\u4e2d",
         {{9, 3}, {10, 3}},
         "",
         {"abcdefghi"}},
        {"the cursor's wrapped group",
         10,
         "a\u4e2d\u6587\u5b57\u7b26\u53f7\u4e2d\u6587\u5b57\u7b26\u53f7\u4e2d",
         {{9, 3}},
         "",
         {"a\u4e2d~\u6587~\u5b57~\u7b26~", "\u53f7~\u4e2d~\u6587~\u5b57~", "\u53f7~\u4e2d~"}},
        {"a line reflowed",
         10,
         "\u4e2d\u6587\u5b57\u7b26\u53f7\r\n",
         {{9, 3}},
         "",
         {"\u4e2d~\u6587~\u5b57~\u7b26~", "\u53f7~"}},
    };
    // Example: five wide characters fill 10 columns; at 9 the fifth would straddle the edge and is
    // cut. Widened back, its cell at column 9 stays blank and Z lands at column 10.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kestrix::Terminal terminal(nullptr, kestrix::testing::optionsOfSize(c.cols, 3));
        terminal.feedString(c.text);
        for (const auto &[cols, rows] : c.sizes) {
            // The sizes are applied in order; only the width changes.
            terminal.resizeScreen(cols, rows);
        }
        terminal.feedString(c.after);
        for (size_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(kestrix::testing::rowCells(terminal, static_cast<int64_t>(row)), c.rows[row])
                << "row " << row;
        }
    }
}

TEST(TerminalReflow, ARightMarginAtTheEdgeFollowsAWideningScreenAndOneInsideItStays)
{
    using kestrix::testing::optionsOfSize;
    using kestrix::testing::screenText;
    // With left and right margins on, text wraps at the right margin: after widening from 10 to 20
    // columns, the one never set runs to the new edge, on both screens; 3 to 6 stays 3 to 6.
    for (const char *screen : {"", "\x1b[?1049h"}) {
        kestrix::Terminal edge(nullptr, optionsOfSize(10, 3));
        // DECLRMM alone leaves the margins at the edges, with none set by DECSLRM.
        edge.feedString(std::string(screen) + "\x1b[?69h");
        edge.resizeScreen(20, 3);
        // Twenty characters from home fill the widened row without wrapping, so the right margin
        // moved out to column 20.
        edge.feedString("\x1b[H0123456789abcdefghij");
        EXPECT_EQ(screenText(edge), (std::vector<std::string>{"0123456789abcdefghij", "", ""})) << screen;

        kestrix::Terminal inside(nullptr, optionsOfSize(10, 3));
        inside.feedString(std::string(screen) + "\x1b[?69h\x1b[3;6s");
        inside.resizeScreen(20, 3);
        // Margins 3 to 6 survive the widening: "abcdef" from column 3 wraps after "abcd" and goes
        // on at column 3 of row 2.
        inside.feedString("\x1b[1;3Habcdef");
        EXPECT_EQ(screenText(inside), (std::vector<std::string>{"  abcd", "  ef", ""})) << screen;
    }
}

TEST(TerminalReflow, MarginsAClippedScreenNarrowedReturnToWhereTheyWereSet)
{
    using kestrix::testing::optionsOfSize;
    using kestrix::testing::TerminalWithHost;
    struct Case {
        int64_t cols;
        std::string margins;
        std::vector<int64_t> widths;
        std::string reported;
    };
    // Trace: 11;150 narrowed to 120 reports 11;120, widened to 140 reports 11;140, and back to 200
    // reports 11;150 again; 101;151 at 50 columns becomes 50;50.
    const Case cases[] = {
        {200, "\x1b[11;150s", {120, 200}, "11;150s"},
        {200, "\x1b[11;150s", {120}, "11;120s"},
        {200, "\x1b[11;150s", {120, 140}, "11;140s"},
        {200, "\x1b[11;150s", {120, 250}, "11;150s"},
        {200, "\x1b[101;151s", {50, 200}, "101;151s"},
        {200, "\x1b[101;151s", {50}, "50;50s"},
        {200, "\x1b[101;151s", {50, 120}, "101;120s"},
        // Set at the edge, or past it: the edge, wherever it goes.
        {200, "", {120, 250}, "1;250s"},
        {200, "\x1b[11;200s", {120, 250}, "11;250s"},
        {200, "\x1b[11;300s", {250}, "11;250s"},
        {200, "\x1b[11s", {120, 250}, "11;250s"},
        // A soft reset puts the margins back at the edges.
        {200, "\x1b[11;150s\x1b[!p\x1b[?69h", {120, 200}, "1;200s"},
    };
    for (const char *screen : {"", "\x1b[?1049h"}) {
        for (const Case &each : cases) {
            TerminalWithHost host(optionsOfSize(each.cols, 3));
            host.reply(std::string(screen) + "\x1b[?69h" + each.margins);
            for (const int64_t width : each.widths) {
                host.terminal.resizeScreen(width, 3);
            }
            // DECRQSS for the margins: the reply puts the current left;right values between DCS
            // 1$r and the final s.
            EXPECT_EQ(host.reply("\x1bP$qs\x1b\\"), "\x1bP1$r" + each.reported + "\x1b\\")
                << screen << each.margins << " through " << each.widths.size() << " widths";
        }
    }
}
