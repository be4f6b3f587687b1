/*
 * Exercises how the Terminal moves lines when the cursor runs off a scroll region: line feed,
 * index and reverse index with and without left and right margins, scrollback growth and ring
 * recycling. It also covers dirty-row tracking, resizing, full reset, cursor visibility notices,
 * synchronized-output timeouts and changing the scrollback size. Each test builds a Terminal from
 * optionsOfSize, giving columns, rows and, where a third value is given, the scrollback lines the
 * ring keeps above the screen. It feeds the terminal byte strings through feedString and then
 * inspects the buffer, the cursor or a RecordingDelegate. Timed behaviour runs on a
 * ManualTaskQueue, so tests advance time by hand instead of sleeping.
 */
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/Terminal.h"
#include "TerminalTestSupport.h"
#include "tests/support/PrintedState.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace kestrix;
using namespace kestrix::testing;
using namespace std::chrono_literals;

namespace {

using Cell = std::pair<int64_t, int64_t>;
using Range = std::optional<std::pair<int64_t, int64_t>>;

// Writes one capital letter per row, A on row 0, B on row 1 and so on, leaving the cursor on the
// last row just after its letter; the first letter has no CRLF before it, so with 3 rows the
// screen reads A, B, C and nothing has scrolled yet.
void fillRows(Terminal &terminal)
{
    for (int64_t row = 0; row < terminal.rows(); ++row) {
        terminal.feedString((row == 0 ? "" : "\r\n") + std::string(1, static_cast<char>('A' + row)));
    }
}

} // namespace

// With 3 rows holding A, B, C, the CRLF before D runs off the bottom of the full-screen region, so
// A moves into scrollback: yBase and yDisp both become 1 and the delegate hears one scroll, to
// position 1.
TEST(TerminalScrolling, LineFeedAtRegionBottomScrollsIntoScrollback)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 3));
    fillRows(terminal);
    terminal.feedString("\r\nD");
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(terminal.buffer()->yBase(), 1);
    EXPECT_EQ(terminal.buffer()->yDisp(), 1);
    EXPECT_EQ(terminal.scrollInvariantLine(0)->translateToString(true), "A");
    EXPECT_EQ(delegate.scrollPositions, std::vector<int64_t>{1});
}

TEST(TerminalScrolling, LineFeedWithAFullRingRecyclesTheOldestLine)
{
    // Three rows plus two scrollback lines give a ring of five; after A to E it is full with yBase
    // 2, so F must overwrite the oldest line, A, instead of growing the ring, which shows as
    // linesTop advancing to 1 while yBase stays 2.
    Terminal terminal(nullptr, optionsOfSize(10, 3, 2));
    fillRows(terminal);
    terminal.feedString("\r\nD\r\nE");
    ASSERT_TRUE(terminal.buffer()->lines().isFull());
    EXPECT_EQ(terminal.buffer()->yBase(), 2);
    terminal.feedString("\r\nF");
    EXPECT_EQ(terminal.buffer()->yBase(), 2);
    EXPECT_EQ(terminal.buffer()->linesTop, 1);
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"D", "E", "F"}));
    EXPECT_EQ(terminal.scrollInvariantLine(0)->translateToString(true), "B");

    // A user who scrolled back keeps seeing the same text.
    // The view sets this while the user reads the scrollback; no sequence does.
    terminal.setUserScrolling(true);
    // With the view one line into the scrollback, each recycled line shifts the same text up one
    // ring slot, so yDisp drops from 1 to 0; at 0 it cannot drop further and stays there after H.
    terminal.buffer()->setYDisp(1);
    terminal.feedString("\nG");
    EXPECT_EQ(terminal.buffer()->yDisp(), 0);
    terminal.feedString("\nH");
    EXPECT_EQ(terminal.buffer()->yDisp(), 0);
}

TEST(TerminalScrolling, RegionBelowTheTopScrollsWithoutScrollback)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    fillRows(terminal);
    // Region rows 2 to 4 (0-based 1 to 3) with the cursor on its bottom row: the line feed scrolls
    // B out and blanks row 3, while A and E outside the region stay; the region does not start at
    // row 0, so nothing goes to scrollback and yBase stays 0.
    terminal.feedString("\x1b[2;4r\x1b[4;2H\n");
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"A", "C", "D", "", "E"}));
    EXPECT_EQ(terminal.buffer()->yBase(), 0);
}

TEST(TerminalScrolling, MarginsScrollOnlyTheirColumns)
{
    Terminal terminal(nullptr, optionsOfSize(16, 3));
    terminal.feedString("0123456789abcdef\r\nGHIJKLMNOPQRSTUV\r\nghijklmnopqrstuv");
    // ?69h enables left and right margins, 6;11s sets them to 0-based columns 5 to 10, and the
    // cursor at row 3 column 8 sits on the bottom margin inside them, so the line feed scrolls
    // only columns 5 to 10 up: row 0 takes LMNOPQ from row 1 while 01234 and bcdef keep their
    // place, and row 2's middle turns blank.
    terminal.feedString("\x1b[?69h\x1b[6;11s\x1b[3;8H\n");
    EXPECT_EQ(screenText(terminal),
              (std::vector<std::string>{"01234LMNOPQbcdef", "GHIJKlmnopqRSTUV", "ghijk      rstuv"}));
    // A scroll narrower than the full width does not feed the scrollback.
    EXPECT_EQ(terminal.buffer()->yBase(), 0);

    // Right of the margins on the bottom margin, a line feed leaves the cursor where it is.
    terminal.feedString("\x1b[3;13H\n");
    EXPECT_EQ(terminal.cursorPosition(), Cell(12, 2));
    EXPECT_EQ(screenText(terminal)[0], "01234LMNOPQbcdef");
}

TEST(TerminalScrolling, IndexLeftOfTheMarginOnTheBottomStays)
{
    Terminal terminal(nullptr, optionsOfSize(16, 3));
    // Margins at columns 5 to 10 and the cursor at 0-based column 2, left of them, on the bottom
    // row: index neither scrolls nor moves.
    terminal.feedString("\x1b[?69h\x1b[6;11s\x1b[3;3H\x1b"
                        "D");
    EXPECT_EQ(terminal.cursorPosition(), Cell(2, 2));
    // Away from the bottom row, the same index still moves down, from row 0 to row 1.
    terminal.feedString("\x1b[1;3H\x1b"
                        "D");
    EXPECT_EQ(terminal.cursorPosition(), Cell(2, 1));
}

TEST(TerminalScrolling, IndexBelowTheRegionOnlyMovesDown)
{
    // Rows r1..r7 on an eight-row screen, a region of rows 4-5, the cursor on row 7 below it.
    struct Case {
        const char *name;
        std::string sequence;
        int64_t expectedRow;
    };
    const std::string setup = "\x1b[4;5r\x1b[7;1H";
    // The margin cases put the cursor outside the left and right margins, at column 1 with margins
    // 3 to 6, or five columns right with margins 1 to 2; the last-row cases first move to row 8,
    // where index has nowhere to go and must stay put.
    const Case cases[] = {
        {"ESC D",
         setup + "\x1b"
                 "D",
         7},
        {"ESC E",
         setup + "\x1b"
                 "E",
         7},
        {"C1 IND", setup + "\x1b[\x84", 7},
        {"C1 NEL", setup + "\x1b[\x85", 7},
        {"ESC D left of the margins",
         "\x1b[?69h\x1b[3;6s" + setup +
             "\x1b"
             "D",
         7},
        {"ESC D right of the margins",
         "\x1b[?69h\x1b[1;2s" + setup +
             "\x1b[5C\x1b"
             "D",
         7},
        {"ESC D on the last row",
         setup + "\x1b[8H\x1b"
                 "D",
         7},
        {"ESC E on the last row",
         setup + "\x1b[8H\x1b"
                 "E",
         7},
    };
    // Every case must leave the text as written: moving down below the region never scrolls it.
    const std::vector<std::string> rows = {"r1", "r2", "r3", "r4", "r5", "r6", "r7", ""};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(nullptr, optionsOfSize(10, 8));
        terminal.feedString("r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\r\nr7");
        terminal.feedString(c.sequence);
        EXPECT_EQ(screenText(terminal), rows);
        EXPECT_EQ(terminal.cursorPosition().second, c.expectedRow);
        // Nothing went into scrollback either.
        EXPECT_EQ(terminal.buffer()->yBase(), 0);
    }
}

TEST(TerminalScrolling, ReverseIndexAtTheTopMarginInsertsABlankLine)
{
    // The cursor starts on row 1, so the first reverse index only moves up to row 0; the second,
    // at the top margin, scrolls the region down, inserting a blank row 0 and dropping D off the
    // bottom, while the cursor stays on row 0.
    Terminal terminal(nullptr, optionsOfSize(10, 4));
    fillRows(terminal);
    terminal.buffer()->setY(1);
    terminal.feedString("\x1bM");
    EXPECT_EQ(terminal.cursorPosition().second, 0);
    terminal.feedString("\x1bM");
    EXPECT_EQ(screenText(terminal), (std::vector<std::string>{"", "A", "B", "C"}));
    EXPECT_EQ(terminal.cursorPosition().second, 0);
}

TEST(TerminalScrolling, ReverseIndexTurnsTheBottomLineIntoAFreshBlankTopLine)
{
    // The region's bottom line is reused as the new top line: it must be what a new blank line is,
    // whatever it held (colour, a wrap, double width), and the rows outside the region stay.
    const struct {
        const char *setup;
        int64_t top;
        int64_t bottom;
        std::vector<std::string> rows;
    } cases[] = {
        {"", 0, 3, {"", "A", "B", "C"}},
        {"\x1b[2;3r", 1, 2, {"A", "", "B", "D"}},
        {"\x1b[44m\x1b[1;3r", 0, 2, {"", "A", "B", "D"}},
        {"\x1b[4;1H\x1b#6\x1b[41m\x1b[2;4r", 1, 3, {"A", "", "B", "C"}},
    };
    for (const auto &c : cases) {
        Terminal terminal(nullptr, optionsOfSize(10, 4));
        fillRows(terminal);
        terminal.feedString(c.setup);
        // Marking the bottom line wrapped lets the test see the flag cleared on reuse, and its
        // serial is kept to show the reused line is given a new one.
        terminal.buffer()->lines()[c.bottom].isWrapped = true;
        const uint64_t bottomSerial = terminal.buffer()->lines()[c.bottom].serial();
        // Taken after setup, so the erase attribute includes any background colour the setup
        // chose.
        const Attribute erase = terminal.eraseAttr();
        terminal.buffer()->setY(c.top);
        terminal.feedString("\x1bM");
        EXPECT_EQ(screenText(terminal), c.rows) << c.setup;
        const BufferLine &line = terminal.buffer()->lines()[c.top];
        // A newly built line filled with the erase cell is the reference that each cell and the
        // fill character are compared against.
        const BufferLine fresh(10, terminal.eraseCell());
        EXPECT_FALSE(line.isWrapped) << c.setup;
        EXPECT_EQ(line.renderMode, BufferLine::RenderLineMode::single) << c.setup;
        EXPECT_FALSE(line.images.has_value()) << c.setup;
        EXPECT_NE(line.serial(), bottomSerial) << c.setup;
        EXPECT_EQ(line.fillCharacter(), fresh.fillCharacter()) << c.setup;
        for (int64_t col = 0; col < 10; ++col) {
            EXPECT_EQ(line[col], fresh[col]) << c.setup << col;
            EXPECT_EQ(line[col].attribute, erase) << c.setup << col;
        }
    }
}

TEST(TerminalScrolling, DirtyRowRanges)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    // Starting from no dirty rows makes each step below show only what it adds.
    terminal.resetDirtyRows();
    EXPECT_EQ(terminal.dirtyRowRange(), Range());
    // Only row 2, where ab lands, is dirty afterwards; the line feeds over rows 0 and 1 left those
    // rows out of the range.
    terminal.feedString("\r\n\nab");
    EXPECT_EQ(terminal.dirtyRowRange(), Range({2, 2}));
    // After marking row -3 and row 0 with true, the screen range is 0 to 2, yet the
    // scroll-invariant range is still 2 to 2, so neither call widened it.
    terminal.markRowDirty(-3);
    terminal.markRowDirty(0, true);
    EXPECT_EQ(terminal.dirtyRowRange(), Range({0, 2}));
    EXPECT_EQ(terminal.dirtyScrollInvariantRowRange(), Range({2, 2}));
    // Marking all rows yields an end of 5, the row count, where a scroll below gives 4.
    terminal.markAllRowsDirty();
    EXPECT_EQ(terminal.dirtyRowRange(), Range({0, 5}));
    terminal.resetDirtyRows();
    EXPECT_EQ(terminal.dirtyScrollInvariantRowRange(), Range());

    // A full-screen scroll into the scrollback marks the screen but not the invariant range.
    terminal.feedString("\n\n\n");
    EXPECT_EQ(terminal.dirtyRowRange(), Range({0, 4}));
    EXPECT_EQ(terminal.dirtyScrollInvariantRowRange(), Range());
}

TEST(TerminalScrolling, ResizeRaisesTheMinimumAndIgnoresTheSameSize)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    terminal.resetDirtyRows();
    // Resizing to the current size is a no-op that marks nothing dirty.
    terminal.resizeScreen(10, 5);
    EXPECT_EQ(terminal.dirtyRowRange(), Range());
    // Growing to 30 by 8 also resizes the alternate buffer, extends tab stops into the new
    // columns, column 24 among them, and marks rows 0 to 7 dirty.
    terminal.resizeScreen(30, 8);
    EXPECT_EQ(terminal.options().cols, 30);
    EXPECT_EQ(terminal.altBuffer()->cols(), 30);
    EXPECT_TRUE(terminal.buffer()->tabStops[24]);
    EXPECT_EQ(terminal.dirtyRowRange(), Range({0, 7}));
}

TEST(TerminalScrolling, FullResetKeepsSizeAndCursorVisibilityAndGoesHome)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    terminal.resizeScreen(12, 6);
    terminal.feedString("hello\r\nworld");
    terminal.makeCursorHidden();
    // RIS after hiding the cursor: the size set by resizeScreen survives, the cursor stays hidden
    // but goes home, and the text is cleared.
    terminal.feedString("\x1b"
                        "c");
    EXPECT_EQ(terminal.screenSize(), Cell(12, 6));
    EXPECT_TRUE(terminal.cursorHidden());
    EXPECT_EQ(terminal.cursorPosition(), Cell(0, 0));
    EXPECT_EQ(rowText(terminal, 0), "");
    // Calling hardReset directly keeps the size too.
    terminal.hardReset();
    EXPECT_EQ(terminal.screenSize(), Cell(12, 6));
}

// A host may send full resets as fast as it likes: each makes the screen anew in the memory of the
// one it replaces, and leaves what a new terminal has.
TEST(TerminalScrolling, FullResetMakesTheScreenAnewInTheSameMemory)
{
    // The cell pool pointer is taken once and must be the same after every reset.
    Terminal terminal(nullptr, optionsOfSize(10, 5, 100));
    const CellPool *const pool = terminal.normalBuffer()->cellAllocator().pool();
    for (int round = 0; round < 3; ++round) {
        // Forty red bold lines, each longer than 10 columns so it wraps, fill the scrollback with
        // styled, wrapped lines before each reset.
        for (int line = 0; line < 40; ++line) {
            terminal.feedString("\x1b[1;31mline " + std::to_string(line) + " wraps past the edge\x1b[m\r\n");
        }
        // Leaves as much state as possible for the reset to undo: scroll region 3 to 4, a tab stop
        // set at column 5 by ESC H, a saved cursor, origin mode, and the alternate screen with
        // text on it.
        terminal.feedString("\x1b[3;4r\x1b[5G\x1bH\x1b"
                            "7\x1b[?6h\x1b[?1049hon the other screen");
        terminal.feedString("\x1b"
                            "c");
        // After RIS the normal buffer still uses the same cell pool and is the active buffer
        // again, so the alternate screen was left.
        EXPECT_EQ(terminal.normalBuffer()->cellAllocator().pool(), pool);
        EXPECT_EQ(terminal.buffer(), terminal.normalBuffer());
    }
    // A newly constructed terminal with the same options is the reference; beyond the printed
    // state, tab stops, saved cursor, scroll region and yBase are compared field by field.
    Terminal fresh(nullptr, optionsOfSize(10, 5, 100));
    EXPECT_EQ(calvero::testing::printedState(terminal), calvero::testing::printedState(fresh));
    const Buffer &reset = *terminal.normalBuffer();
    const Buffer &made = *fresh.normalBuffer();
    EXPECT_EQ(reset.tabStops, made.tabStops);
    EXPECT_EQ(std::tuple(reset.savedX, reset.savedY, reset.scrollTop(), reset.scrollBottom(), reset.yBase()),
              std::tuple(made.savedX, made.savedY, made.scrollTop(), made.scrollBottom(), made.yBase()));
}

TEST(TerminalScrolling, CursorVisibilityNoticesOnlyOnChange)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 5));
    // The cursor starts visible, so this first call sends no notice; the second hide is also a
    // no-op, leaving exactly one conceal and one reveal.
    terminal.makeCursorVisible();
    terminal.makeCursorHidden();
    terminal.makeCursorHidden();
    terminal.makeCursorVisible();
    EXPECT_EQ(delegate.concealed, 1);
    EXPECT_EQ(delegate.revealed, 1);
}

TEST(TerminalScrolling, SynchronizedOutputTimesOutAfterOneSecondFromTheLastSet)
{
    RecordingDelegate delegate;
    ManualTaskQueue queue;
    Terminal terminal(&delegate, optionsOfSize(10, 5), &queue);
    // Set at 0 ms and again at 600 ms; the second set restarts the timeout without a second
    // notice, so at 1200 ms it is still active and it ends at 1600 ms, one second after the last
    // set.
    terminal.feedString("\x1b[?2026h");
    queue.advance(600ms);
    terminal.feedString("\x1b[?2026h");
    queue.advance(600ms);
    EXPECT_TRUE(terminal.synchronizedOutputActive());
    EXPECT_EQ(delegate.synchronizedOutput, std::vector<bool>{true});
    queue.advance(400ms);
    EXPECT_FALSE(terminal.synchronizedOutputActive());
    EXPECT_EQ(delegate.synchronizedOutput, (std::vector<bool>{true, false}));
}

TEST(TerminalScrolling, SynchronizedOutputEndsOnResizeAndTimeoutOutlivesNoTerminal)
{
    RecordingDelegate delegate;
    ManualTaskQueue queue;
    {
        Terminal terminal(&delegate, optionsOfSize(10, 5), &queue);
        // Resizing ends synchronized output at once with a false notice; the second set then
        // starts a new timeout that is still pending when the terminal is destroyed.
        terminal.feedString("\x1b[?2026h");
        terminal.resizeScreen(20, 5);
        EXPECT_FALSE(terminal.synchronizedOutputActive());
        terminal.feedString("\x1b[?2026h");
    }
    // Running the queue past that timeout after the terminal is gone sends no further notice, so
    // the delegate's list ends at the second true.
    queue.advance(2s);
    EXPECT_EQ(delegate.synchronizedOutput, (std::vector<bool>{true, false, true}));
}

TEST(TerminalScrolling, ScrollbackSizeChange)
{
    Terminal terminal(nullptr, optionsOfSize(10, 3, 100));
    // Twenty lines on 3 rows push more than 5 lines into scrollback, so shrinking to 5 drops
    // lines: the ring keeps 8, the 3 screen rows plus 5.
    for (int i = 0; i < 20; ++i) {
        terminal.feedString("line\r\n");
    }
    terminal.setScrollbackLines(5);
    EXPECT_EQ(terminal.options().scrollback, 5);
    EXPECT_EQ(terminal.buffer()->lines().count(), 8);
    // No value means no scrollback at all, recorded as 0 in the options.
    terminal.setScrollbackLines(std::nullopt);
    EXPECT_FALSE(terminal.buffer()->hasScrollback());
    EXPECT_EQ(terminal.options().scrollback, 0);
}

namespace {

// Lines of many kinds, each followed in turn by every other kind, so that each kind is written onto
// a recycled line that held each other kind. The number of kinds is prime, so every step runs
// through all of them.
std::string lineKindsStream()
{
    // The kinds mix styled text, erasures under a background, non-ASCII text, tabs, inserted
    // characters, a coloured curly underline, a double-width line, a wrapping line and cursor
    // moves, each leaving per-line state that a recycled line must shed.
    const std::vector<std::string> kinds = {
        "plain text of some length that fills most of the row",
        "ab",
        "",
        "\x1b[1;31mred bold\x1b[0m then plain",
        "\x1b[44mblue background erased to the end\x1b[K\x1b[0m",
        "\x1b[42m\x1b[2K\x1b[0mline erased in green",
        "wide \xe4\xb8\xad\xe6\x96\x87 and e\xcc\x81 marks",
        "tab\there\tand\tthere",
        "abcdef\x1b[3D\x1b[2@XY inserted",
        "\x1b[4:3;58;5;99mcurly underline\x1b[0m",
        "\x1b#6double width",
        "a line long enough to wrap past the right margin of a forty column terminal screen",
        "\x1b[7mreverse\x1b[27m\x1b[10Gx",
        "\tafter a leading tab",
        "near\x1b[30Gfar after a cursor move",
        "plain text\x1b[6Dwritten back over",
        "0123456789012345678901234567890123456789",
        "\x1b[32mname\x1b[0m  \x1b[1;34mdir\x1b[0m\x1b[25G\x1b[36mfar in colour\x1b[0m",
        "\x1b[31m\tred after a tab\x1b[0m then plain",
    };
    std::string stream;
    // Each round writes kind (i * step) mod the kind count for i from 0 up; with step 2 and 19
    // kinds the order is 0, 2, 4, ..., 18, 1, 3, ..., 17, so rounds put different kinds next to
    // each other.
    for (size_t step = 1; step <= kinds.size(); ++step) {
        for (size_t i = 0; i < kinds.size(); ++i) {
            stream += kinds[(i * step) % kinds.size()] + "\r\n";
        }
    }
    // The final line has no CRLF after it, so the cursor stays on it.
    return stream + "last";
}

// Every byte of every cell, the wrap flag and the line rendition of one line.
std::string lineImage(const BufferLine &line)
{
    // Copying the raw cell bytes makes any leftover in a reused cell differ from a fresh one even
    // where the text compares equal.
    std::string image(reinterpret_cast<const char *>(line.getData().data()),
                      static_cast<size_t>(line.dataSize()) * sizeof(CharData));
    // The wrap flag, the render mode as a digit, the trimmed length and a content flag are
    // appended, so two images match only if all of these agree too.
    image += line.isWrapped ? 'w' : '-';
    image += static_cast<char>('0' + static_cast<int>(line.renderMode));
    return image + std::to_string(line.trimmedLength()) + (line.hasAnyContent() ? "c" : "e");
}

} // namespace

// A line that drops off a full ring is reused for the new bottom line: whatever it held before, it
// reads exactly as a line that was never used, fed whole or a byte at a time.
TEST(TerminalScrolling, RecycledLinesReadAsFreshLines)
{
    const std::string stream = lineKindsStream();
    // With 1000 lines of scrollback the reference never fills, since the stream is 19 times 19
    // lines plus one, so none of its lines is reused.
    Terminal fresh(nullptr, optionsOfSize(40, 5, 1000));
    fresh.feedString(stream);
    // Three scrollback lines on 5 rows give a ring of 8 that reuses a line on almost every line
    // feed.
    Terminal recycling(nullptr, optionsOfSize(40, 5, 3));
    recycling.feedString(stream);
    Terminal byteByByte(nullptr, optionsOfSize(40, 5, 3));
    // Feeding one byte at a time splits escape sequences and multibyte characters across calls,
    // and must still give the same lines.
    for (char byte : stream) {
        byteByByte.feedString(std::string_view(&byte, 1));
    }
    CircularBufferLineList &all = fresh.buffer()->lines();
    for (Terminal *terminal : {&recycling, &byteByByte}) {
        CircularBufferLineList &kept = terminal->buffer()->lines();
        ASSERT_TRUE(kept.isFull());
        ASSERT_LT(kept.count(), all.count());
        for (int64_t i = 0; i < kept.count(); ++i) {
            const BufferLine &line = kept[i];
            // Kept line i is compared with the reference line at the same distance from the
            // bottom: with 8 kept and N in the reference, index N - 8 + i.
            const BufferLine &expected = all[all.count() - kept.count() + i];
            EXPECT_EQ(lineImage(line), lineImage(expected)) << "line " << i;
            EXPECT_EQ(line.translateToString(true), expected.translateToString(true)) << "line " << i;
        }
        EXPECT_EQ(screenText(*terminal), screenText(fresh));
    }
}
