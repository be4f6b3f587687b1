#include "Kestrix/core/Terminal.h"
#include "TerminalTestSupport.h"
#include "tests/support/PrintedState.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>

using namespace kestrix;
using namespace kestrix::testing;

namespace {

using Cell = std::pair<int64_t, int64_t>;

struct PrintingTest : ::testing::Test {
    Terminal terminal{nullptr, optionsOfSize(80, 5)};

    CharData cell(int64_t col, int64_t row = 0) { return *terminal.cellAt(col, row); }
};

} // namespace

TEST_F(PrintingTest, Utf8SplitAcrossTwoFeedsPrintsOneCell)
{
    terminal.feedString("\xc3");
    terminal.feedString("\xa9x");
    EXPECT_EQ(rowText(terminal, 0), "\u00e9x");
    EXPECT_EQ(terminal.cursorPosition(), Cell(2, 0));
}

TEST_F(PrintingTest, EscapeSequenceBetweenHalvesDiscardsTheStart)
{
    terminal.feedString("\xc3");
    terminal.feedString("\x1b[m\xa9");
    EXPECT_EQ(rowText(terminal, 0), "\u00a9");
}

TEST_F(PrintingTest, MalformedBytesPrintAsLatin1OrAreDropped)
{
    const struct {
        const char *input;
        const char *screen;
    } cases[] = {
        // An invalid lead prints as Latin-1; the byte that ended it is read again.
        {"\xc3"
         "A",
         "\u00c3A"},
        {"\x80", ""},
        {"\xa9", "\u00a9"},
        // An overlong form and a surrogate: the lead prints, its continuation bytes go.
        {"\xe0\x80\xaf!", "\u00e0!"},
        {"\xed\xa0\x80!", "\u00ed!"},
        {"\xf5\xff", "\u00f5\u00ff"},
        // Controls and DEL never become cells, on the plain-text path or the other.
        {"a\x7f"
         "b",
         "ab"},
        {"a\x19"
         "b\xc3\xa9\x7f",
         "ab\u00e9"},
    };
    for (const auto &c : cases) {
        Terminal fresh(nullptr, optionsOfSize(20, 2));
        fresh.feedString(c.input);
        EXPECT_EQ(rowText(fresh, 0), c.screen) << c.input;
    }
}

TEST_F(PrintingTest, InvalidSequenceSplitAcrossReadsDropsItsContinuationBytesAsOneRead)
{
    terminal.feedString("\xe0\x80");
    terminal.feedString("\xaf!\xed");
    terminal.feedString("\xa0");
    terminal.feedString("\n\xaf?");
    EXPECT_EQ(rowText(terminal, 0), "\u00e0!\u00ed");
    EXPECT_EQ(rowText(terminal, 1), "   ?");
}

TEST_F(PrintingTest, CombiningMarkJoinsThePreviousCell)
{
    terminal.feedString("e\xcc\x81z");
    EXPECT_EQ(terminal.stringForCellCode(cell(0).code), "e\u0301");
    EXPECT_EQ(cell(0).width, 1);
    EXPECT_EQ(rowText(terminal, 0), "e\u0301z");
    EXPECT_EQ(terminal.cursorPosition(), Cell(2, 0));
}

TEST_F(PrintingTest, ClusterKeepsAtMostThirtyTwoScalars)
{
    std::string flood = "a";
    for (int i = 0; i < 5000; ++i) {
        flood += "\xcc\x81";
    }
    terminal.feedString(flood + "b");
    const std::string text = terminal.stringForCellCode(cell(0).code);
    EXPECT_EQ(text.size(), 1 + 31 * 2u);
    EXPECT_EQ(rowText(terminal, 0).back(), 'b');
    EXPECT_EQ(terminal.cursorPosition(), Cell(2, 0));
}

TEST_F(PrintingTest, EmojiPresentationSelectorWidensTheCell)
{
    terminal.feedString("\x1b[11G");
    terminal.buffer()->setX(10);
    terminal.feedString("\u2764\ufe0f");
    EXPECT_EQ(cell(10).width, 2);
    EXPECT_EQ(terminal.stringForCellCode(cell(10).code), "\u2764\ufe0f");
    EXPECT_EQ(cell(11).width, 0);
    EXPECT_EQ(cell(11).code, 0);
    EXPECT_EQ(terminal.cursorPosition(), Cell(12, 0));

    Terminal edge(nullptr, optionsOfSize(80, 5));
    edge.buffer()->setX(79);
    edge.feedString("\u2764\ufe0f");
    EXPECT_EQ(edge.cellAt(79, 0)->width, 1);
    EXPECT_EQ(edge.stringForCellCode(edge.cellAt(79, 0)->code), "\u2764\ufe0f");
}

TEST_F(PrintingTest, TextPresentationSelectorNarrowsAndUnknownBaseDropsIt)
{
    terminal.feedString("\u231a\ufe0e|a\ufe0f|");
    EXPECT_EQ(cell(0).width, 1);
    EXPECT_EQ(rowText(terminal, 0), "\u231a\ufe0e|a|");
}

TEST_F(PrintingTest, RegionalIndicatorPairs)
{
    terminal.feedString("\U0001F1E9\U0001F1EA!");
    EXPECT_EQ(terminal.stringForCellCode(cell(0).code), "\U0001F1E9\U0001F1EA");
    EXPECT_EQ(cell(0).width, 2);
    EXPECT_EQ(rowText(terminal, 0), "\U0001F1E9\U0001F1EA!");

    TerminalOptions narrowOptions = optionsOfSize(80, 5);
    narrowOptions.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
    Terminal narrow(nullptr, narrowOptions);
    narrow.feedString("\U0001F1E9");
    EXPECT_EQ(narrow.cursorPosition(), Cell(1, 0));
    narrow.feedString("\U0001F1EA");
    EXPECT_EQ(narrow.cellAt(0, 0)->width, 2);
    EXPECT_EQ(narrow.stringForCellCode(narrow.cellAt(0, 0)->code), "\U0001F1E9\U0001F1EA");
    EXPECT_EQ(narrow.cursorPosition(), Cell(2, 0));
}

TEST_F(PrintingTest, ZeroWidthJoinerSequenceAndEmojiModifierStayInOneCell)
{
    terminal.feedString("\U0001F469\u200d\U0001F4BBx\U0001F44D\U0001F3FDy");
    EXPECT_EQ(terminal.stringForCellCode(cell(0).code), "\U0001F469\u200d\U0001F4BB");
    EXPECT_EQ(cell(0).width, 2);
    EXPECT_EQ(terminal.stringForCellCode(cell(3).code), "\U0001F44D\U0001F3FD");
    EXPECT_EQ(rowText(terminal, 0), "\U0001F469\u200d\U0001F4BBx\U0001F44D\U0001F3FDy");
    EXPECT_EQ(terminal.cursorPosition(), Cell(6, 0));
}

namespace {

// The cells of a row that hold text, each as its column and text: "3:x 5:y".
std::string filledCells(Terminal &terminal, int64_t row)
{
    std::string text;
    for (int64_t col = 0; col < terminal.cols(); ++col) {
        const CharData cell = *terminal.cellAt(col, row);
        if (cell.code != 0) {
            text +=
                (text.empty() ? "" : " ") + std::to_string(col) + ":" + terminal.stringForCellCode(cell.code);
        }
    }
    return text;
}

} // namespace

// A joining character joins only the cell just printed, while nothing has moved the cursor or
// changed the screen since; otherwise it takes a cell of its own at the cursor (a zero-width one,
// having nothing to join, is dropped).
TEST(JoiningCharacters, JoinOnlyTheCellJustPrinted)
{
    struct Case {
        const char *name;
        std::string setUp;
        std::string text;
        std::vector<std::string> rows;
        Cell cursor;
    };
    const std::string thumb = "\U0001F44D";
    const std::string tone = "\U0001F3FD";
    const Case cases[] = {
        {"modifier after a cursor move", "Z\x1b[2;1H", tone, {"0:Z", "0:" + tone}, {2, 1}},
        {"modifier after an editor's move on the row",
         "\x1b[1;27H" + thumb + "\x1b[1;29H",
         tone,
         {"26:" + thumb + " 28:" + tone},
         {30, 0}},
        {"modifier after a return", "Z\r", tone, {"0:" + tone}, {2, 0}},
        {"modifier after an erase", "Z\x1b[1K", tone, {"1:" + tone}, {3, 0}},
        {"modifier after a scroll",
         "\x1b[3;1HZ\x1b"
         "D",
         tone,
         {"", "0:Z", "1:" + tone},
         {3, 2}},
        {"regional indicator after a move",
         "\U0001F1E9\x1b[2;1H",
         "\U0001F1EA",
         {"0:\U0001F1E9", "0:\U0001F1EA"},
         {2, 1}},
        {"joiner continuation after a move",
         "\U0001F469\u200d\x1b[2;1H",
         "\U0001F4BB",
         {"0:\U0001F469\u200d", "0:\U0001F4BB"},
         {2, 1}},
        {"combining mark after a move", "e\x1b[2;1H", "\u0301", {"0:e", ""}, {0, 1}},
        {"presentation selector after a move", "\u2764\x1b[2;1H", "\uFE0F", {"0:\u2764", ""}, {0, 1}},
        // Each of these moves ends the cluster, in the read that printed it or in the next.
        {"modifier after a backspace", "Z\b", tone, {"0:" + tone}, {2, 0}},
        {"modifier after a backspace in the same read", "", "Z\b" + tone, {"0:" + tone}, {2, 0}},
        {"modifier after a backspace the long way", "\x1b[?69hZ\b", tone, {"0:" + tone}, {2, 0}},
        {"modifier after overstruck text and a backspace", "", "ZZ\bZ\b" + tone, {"0:Z 1:" + tone}, {3, 0}},
        {"modifier after a tab", "Z\t", tone, {"0:Z 8:" + tone}, {10, 0}},
        {"modifier after a tab in the same read", "", "Z\t" + tone, {"0:Z 8:" + tone}, {10, 0}},
        {"modifier after a cursor back", "Z\x1b[D", tone, {"0:" + tone}, {2, 0}},
        {"modifier after a cursor back in the same read", "", "Z\x1b[D" + tone, {"0:" + tone}, {2, 0}},
        {"modifier after a colour change", "Z\x1b[31m", tone, {"0:Z" + tone}, {1, 0}},
        {"mark in the next read", "e", "\u0301", {"0:e\u0301"}, {1, 0}},
        // A cluster dropped at the edge (no wraparound) gives nothing to the cell before it: what
        // continues it goes too, and what starts a new one prints.
        {"joiners of an emoji dropped at the edge",
         "\x1b[?7l\x1b[1;39H",
         "9\U0001F468\u200d\U0001F469\u200d\U0001F467",
         {"38:9"},
         {39, 0}},
        {"a narrow pictograph joined to an emoji dropped at the edge",
         "\x1b[?7l\x1b[1;39H",
         "9\U0001F468\u200d\u2640x",
         {"38:9 39:x"},
         {40, 0}},
        {"joiners in the read after an emoji dropped at the edge",
         "\x1b[?7l\x1b[1;39H9\U0001F468",
         "\u200d\U0001F469\u200d\U0001F467",
         {"38:9"},
         {39, 0}},
        {"a mark after a wide character dropped at the edge",
         "\x1b[?7l\x1b[1;39H",
         "9\u4e2d\u0301\u0302x",
         {"38:9 39:x"},
         {40, 0}},
        {"a tone after an emoji dropped at the edge",
         "\x1b[?7l\x1b[1;39H",
         "9" + thumb + tone,
         {"38:9"},
         {39, 0}},
        // In insert mode a presentation selector that widens its cell inserts the column it takes.
        {"a widening selector in insert mode",
         "abc\r\x1b[4h",
         "\u2764\ufe0f",
         {"0:\u2764\ufe0f 2:a 3:b 4:c"},
         {2, 0}},
        {"a widening selector in insert mode in the next read",
         "abc\r\x1b[4h\u2764",
         "\ufe0f",
         {"0:\u2764\ufe0f 2:a 3:b 4:c"},
         {2, 0}},
        {"a keycap widened in insert mode", "abc\r\x1b[4h", "1\ufe0f", {"0:1\ufe0f 2:a 3:b 4:c"}, {2, 0}},
        {"a widening selector in insert mode against the right margin",
         "abcd\x1b[?69h\x1b[1;5s\r\x1b[4h",
         "\u2764\ufe0f",
         {"0:\u2764\ufe0f 2:a 3:b 4:c"},
         {2, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(nullptr, optionsOfSize(40, 3));
        terminal.feedString(c.setUp);
        terminal.feedString(c.text);
        std::vector<std::string> rows;
        for (size_t row = 0; row < c.rows.size(); ++row) {
            rows.push_back(filledCells(terminal, static_cast<int64_t>(row)));
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(terminal.cursorPosition(), c.cursor);
    }
}

TEST_F(PrintingTest, WideCharactersTakeTwoColumns)
{
    terminal.feedString("\u4e00a");
    EXPECT_EQ(cell(0).width, 2);
    EXPECT_EQ(cell(1).width, 0);
    EXPECT_EQ(terminal.cursorPosition(), Cell(3, 0));
}

// Whatever prints over one half of a wide character blanks the other half, on every tier of the
// print path: nothing is left showing half of a character.
TEST(PrintingOverWideCharacters, LeavesNoHalfWithoutTheOther)
{
    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"ASCII on a right half", "\u4e2d\x1b[1;2HX", {" X"}},
        {"ASCII on a left half", "\u4e2d\x1b[1;1HX", {"X"}},
        {"an ASCII run over halves", "\u4e2d\u6587\u5b57\x1b[1;2Habc", {" abc\u5b57~"}},
        {"an ASCII run from the line's last right half", "ab\u4e2d\x1b[1;4Hxy", {"ab xy"}},
        {"an ASCII run ending on the line's last left half", "\u4e2d\u6587\x1b[1;1Habc", {"abc"}},
        {"an ASCII run right after the line's last wide character", "\u4e2d\x1b[1;3Hxy", {"\u4e2d~xy"}},
        {"a wide character on a right half", "\u4e2d\u6587\x1b[1;2H\u5b57", {" \u5b57~"}},
        {"a wide character on a left half", "a\u4e2db\x1b[1;1H\u5b57", {"\u5b57~ b"}},
        {"a wide character ending on a left half", "\u4e2d\u6587\u5b57\x1b[1;2H\ud55c", {" \ud55c~ \u5b57~"}},
        {"a narrow scalar on a right half", "\u4e2d\u6587\x1b[1;2H\u00e9", {" \u00e9\u6587~"}},
        {"a narrow scalar on a left half", "\u4e2d\u6587\x1b[1;1H\u00e9", {"\u00e9 \u6587~"}},
        {"a selector widening a cell over a left half", "a\u4e2d\x1b[1;1H\u2764\ufe0f", {"\u2764\ufe0f~"}},
        {"REP over halves", "\u4e2d\u6587\x1b[1;2Hx\x1b[2b", {" xxx"}},
        {"insert mode on a right half", "a\u4e2db\x1b[1;3H\x1b[4hX", {"a X b"}},
        {"insert mode pushing a wide character off the edge",
         "abcdefgh\u4e2d\x1b[1;1H\x1b[4hX",
         {"Xabcdefgh"}},
        {"insert mode against a margin cutting a wide character",
         "abcd\u4e2d\x1b[?69h\x1b[1;5s\x1b[1;1H\x1b[4hX",
         {"Xabcd"}},
        {"a write at a margin cutting a wide character", "abcd\u4e2d\x1b[?69h\x1b[1;5s\x1b[1;5HX", {"abcdX"}},
        {"wide characters wrapping onto halves",
         "a\x1b[2;1Hb\u4e2d\u6587\x1b[1;10H\u5b57\u7b26",
         {"a", "\u5b57~\u7b26~"}},
    };
    for (const Case &c : cases) {
        Terminal terminal(nullptr, optionsOfSize(10, 3));
        terminal.feedString(c.text);
        for (size_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(rowCells(terminal, static_cast<int64_t>(row)), c.rows[row]) << c.name;
        }
    }
}

TEST_F(PrintingTest, CharacterSetTranslatesAsciiBytes)
{
    terminal.feedString("\x1b(0qx\x1b(Bq");
    EXPECT_EQ(rowText(terminal, 0), "\u2500\u2502q");
}

TEST_F(PrintingTest, TextWrapsAndScrollsAtTheBottom)
{
    Terminal small(nullptr, optionsOfSize(4, 2));
    small.feedString("abcdefghij");
    EXPECT_EQ(screenText(small), (std::vector<std::string>{"efgh", "ij"}));
    EXPECT_TRUE(small.screenLine(1)->isWrapped);
}

TEST_F(PrintingTest, TextWrappingWithoutAScrollMarksOnlyTheRowsItContinues)
{
    // On a 4 x 4 screen nothing here scrolls: the cursor wraps down onto rows already there.
    const struct {
        const char *input;
        std::vector<bool> wrapped;
    } cases[] = {
        {"abcdef", {false, true, false, false}},
        {"abcdefghij", {false, true, true, false}},
        // Filling a row leaves the wrap pending; a CR LF then starts a row of its own.
        {"abcd\r\nef", {false, false, false, false}},
        {"ab\r\ncdefgh", {false, false, true, false}},
        // Below a scroll region the cursor wraps down without scrolling it.
        {"\x1b[1;2r\x1b[3;1Habcdef", {false, false, false, true}},
    };
    for (const auto &c : cases) {
        Terminal terminal(nullptr, optionsOfSize(4, 4));
        terminal.feedString(c.input);
        std::vector<bool> wrapped;
        for (int64_t row = 0; row < 4; ++row) {
            wrapped.push_back(terminal.screenLine(row)->isWrapped);
        }
        EXPECT_EQ(wrapped, c.wrapped) << c.input;
        EXPECT_EQ(terminal.buffer()->yBase(), 0) << c.input;
    }
}

namespace {

// Text fed at once and a byte at a time must leave the same cells.
void expectSameAsByteByByte(const TerminalOptions &options, const std::string &setUp, const std::string &text)
{
    const auto states = calvero::testing::printedWholeAndBytewise(options, setUp, text);
    EXPECT_EQ(states.whole, states.bytewise) << "set-up " << setUp << ", text " << text;
}

// A screen to print on: its size and what is fed before the text.
struct ScreenSetting {
    TerminalOptions options;
    const char *setUp;
};

void expectSameAsByteByByteOnEach(std::span<const ScreenSetting> settings, const std::string &text)
{
    for (const ScreenSetting &setting : settings) {
        expectSameAsByteByByte(setting.options, setting.setUp, text);
    }
}

const char *const graphemeSamples[] = {
    "caf\u00e9 na\u00efve e\u0301t\u00e9 \u00c5ngstr\u00f6m",
    "\u4e2d\u6587\u5b57\u65e5\u672c\u8a9e\ud55c\uad6d\uc5b4\u2500\u2502\u250c\u03b1\u03b2\u03b3",
    "\U0001F600\U0001F44D\U0001F3FD\U0001F469\u200d\U0001F4BB\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d"
    "\U0001F466\U0001F1E9\U0001F1EA",
    // Joiners before a wide character, before ASCII, at the start and doubled; a pictograph after a
    // joiner that follows a mark.
    "\u200d\u4e2d\u200da\u200d\u200d\U0001F600x\u0301\u200d\U0001F600",
    // Presentation selectors: widening, narrowing, on a base without variations and alone.
    "\u2764\ufe0f\u231a\ufe0e\u2764\ufe0e\ufe0f\u00e9\ufe0f\ufe0e a\ufe0f",
    // Flags, odd indicators, and a flag after a joiner.
    "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1EC\U0001F1ED \U0001F1E9\u200d\U0001F1EA",
    // Hangul jamo, marks that join nothing, format characters and controls from UTF-8.
    "\u1100\u1161\u11a8\u1100 \u0301\u0302\u200b\ufeff\u00ad\u0085\u0080x\u2028y",
    // Runs of marks after a letter, a wide character and an emoji; with a joiner, a selector and a
    // control among them; and past the most a cluster holds, ending with a spacing mark.
    "a\u0301\u0302\u0303b \u4e2d\u0301\u0308 \U0001F600\U0001F3FD\u0301 x\u0301\u200d\U0001F600 "
    "y\u0301\ufe0f\u0302 z\u0301\u0085\u0302 e\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308"
    "\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308"
    "\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308"
    "\u0903q",
    // Marks right after a Latin-1 letter and an astral one, and after a control or an invalid byte
    // that follows a letter.
    "\u00e9\u0301\u0302 \U0001D400\u0301\u0302 q\u0085\u0301\u0302 r\xc3\u0301\u0302 s\u0301",
    // Marks of three bytes after letters, alone, before and after marks of two, and after an
    // ideograph.
    "a\u20d7\u0301 b\u0301\u20d7 c\u1dc0 d\ufe20\ufe21 \u4e2d\u20d7 e\u0951\u0301",
    // A letter with one accent, seen again (found by its bytes from then on) and then followed by
    // what continues or ends its cluster: a second mark, a mark of three bytes, a letter of two
    // bytes, an invalid byte, a letter, and the end of the run.
    "e\u0301 e\u0301e\u0301 e\u0301\u0302 e\u0301\u20d7 e\u0301\u00e9 e\u0301\xc3 e\u0301x E\u0341 e\u0301",
    // Letters (and a space and a tilde) with one or two marks of the first block of marks, at its
    // ends and past it, followed by what ends their cluster (a space, the end of a line, an
    // ideograph, a letter of two bytes, a stray continuation byte) or continues it (a third mark of
    // the block, a mark outside it, a joiner, a selector).
    "a\u0300 b\u036f\u0300 c\u0370 \u0301~\u0308\u0323\r\nd\u0301\u4e2d e\u0301\u0302\u4e2d f\u0301\u00e9 "
    "g\u0301\u0302\x80 h\u0301\u0302\u0303 i\u0301\u0483 j\u0301\u0302\u0483 k\u0301\u200d\U0001F600 "
    "l\u0301\ufe0f m\u0301\u0302",
    // A spacing mark that takes a column of its own, right after a mark and among marks.
    "\u0e01\u0301\u0e33 a\u0301\u0e33\u0302 b\u0e33\u0301",
    // Runs of ideographs and syllables broken by invalid three-byte forms (overlong, surrogate, cut
    // short), a joiner, a mark, a selector and an emoji, and one right after a joiner.
    "\u4e2d\u6587\xe0\x80\xaf\ud55c\uad6d\xed\xa0\x80\u4e2d\xe4\xb8\u6587\u200d\u4e2d\u6587\u0301\u8a9e\u2764"
    "\ufe0f\u65e5\U0001F600\uc5b4 \U0001F469\u200d\u4e2d\u6587\u2500\u00e9\u4e2d",
    // Words of ideographs and syllables between single and double spaces; a space before a joiner,
    // an overlong form, a mark, an emoji and a sequence cut off at the end.
    "\u4e2d \u6587 \ud55c  \uad6d \u200d\u4e2d \xe0\x80\xaf\u6587 \u0301\u8a9e \U0001F600\u65e5 \xe4\xb8",
    // Astral letters, a private-use scalar and invalid bytes between scalars.
    "\U0001D400\U0001D401\U000F0000\xc3("
    "\xe4\xb8\xad\xf0\x9f\x98\xc3\xa9\xed\xa0\x80\xe0\x80\xaf\xf0\x80\xbf\xe2\x82",
};

} // namespace

TEST(PrintRuns, LeaveTheSameCellsAsPrintingScalarByScalar)
{
    TerminalOptions narrowFlags = optionsOfSize(7, 3, 4);
    narrowFlags.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
    const ScreenSetting settings[] = {
        {optionsOfSize(80, 3), ""},
        // Wide characters and clusters wrap at odd columns and scroll into the scrollback.
        {optionsOfSize(7, 3, 4), ""},
        {optionsOfSize(7, 3, 4), "\x1b[?7l"},
        {optionsOfSize(9, 3, 4), "\x1b[4h\x1b[31;1m"},
        {optionsOfSize(12, 4, 4), "\x1b[?69h\x1b[3;8s\x1b[2;5r\x1b[4;4H"},
        {optionsOfSize(12, 4, 4), "\x1b[?69h\x1b[3;8s\x1b[2;5r\x1b[4;10H"},
        {narrowFlags, ""},
        {optionsOfSize(10, 3, 4), "\x1b(0"},
        // Over wide characters, from the right half of one.
        {optionsOfSize(9, 3, 4), "\u4e2d\u6587\u5b57\u7b26\r\n\u53f7\u4e2d\u6587\u5b57\x1b[1;2H"},
    };
    for (const char *sample : graphemeSamples) {
        expectSameAsByteByByteOnEach(settings, sample);
    }
}

TEST(PrintRuns, RandomGraphemeSoupLeavesTheSameCells)
{
    // Scalars of every kind the print path tells apart, strung together at random.
    const char *const pieces[] = {
        "a",          " ",          "abcdefghij", "\u00e9", "\u0301", "\u4e2d", "\u200d", "\U0001F600",
        "\U0001F3FD", "\U0001F1E9", "\ufe0f",     "\ufe0e", "\u2764", "\u231a", "\u1100", "\u1161",
        "\u200b",     "\U0001D400", "\xc3",       "\x85",   "\u0085", "\u2028",
    };
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245 + 12345;
        return state >> 16;
    };
    for (int round = 0; round < 40; ++round) {
        std::string text;
        for (int i = 0; i < 60; ++i) {
            text += pieces[next() % std::size(pieces)];
        }
        expectSameAsByteByByte(optionsOfSize(5 + static_cast<int64_t>(round % 7), 3, 3), "", text);
        expectSameAsByteByByte(optionsOfSize(6, 3, 3), "\x1b[?7l", text);
    }
}

TEST(PrintRuns, MixedScriptLinesLeaveTheSameCells)
{
    // Lines as a program writes them: words of wide ideographs and syllables, emoji sequences, letters
    // with marks and long ASCII words ending in a mark, on screens where they wrap, overwrite the last
    // column, insert, and stay within margins.
    const char *const emoji[] = {
        "\U0001F600",
        "\u2705",
        "\U0001F44D\U0001F3FD",
        "\U0001F469\u200d\U0001F4BB",
        "\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466",
        "\U0001F1E9\U0001F1EA",
        "\u2764\ufe0f",
    };
    const char *const marks[] = {"", "\u0301", "\u0308\u0323", "\u0300\u0301\u0302"};
    uint32_t state = 2024;
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245 + 12345;
        return (state >> 16) % bound;
    };
    auto appendScalar = [](std::string &text, uint32_t scalar) {
        char bytes[4];
        text.append(bytes, utf8::encode(scalar, bytes));
    };
    std::string text;
    for (int word = 0; word < 160; ++word) {
        const uint32_t kind = next(5);
        for (uint32_t i = 0, length = 1 + next(5); i < length; ++i) {
            switch (kind) {
            case 0:
                appendScalar(text, 0x4E00 + next(0x5200));
                break;
            case 1:
                appendScalar(text, 0xAC00 + next(11172));
                break;
            case 2:
                text += emoji[next(std::size(emoji))];
                break;
            case 3:
                text += static_cast<char>('a' + next(26));
                text += marks[next(std::size(marks))];
                break;
            default:
                text += std::string(16 + next(8), static_cast<char>('A' + next(26)));
                text += marks[next(std::size(marks))];
                break;
            }
        }
        text += next(6) == 0 ? "\r\n" : " ";
    }
    const ScreenSetting settings[] = {
        {optionsOfSize(80, 5, 10), ""},
        {optionsOfSize(13, 4, 5), ""},
        {optionsOfSize(13, 4, 5), "\x1b[?7l"},
        {optionsOfSize(13, 4, 5), "\x1b[4h"},
        {optionsOfSize(16, 5, 5), "\x1b[?69h\x1b[4;12s\x1b[2;4r\x1b[3;5H"},
        {optionsOfSize(16, 5, 5), "\x1b[?69h\x1b[4;12s\x1b[2;4r\x1b[3;14H"},
    };
    expectSameAsByteByByteOnEach(settings, text);
}

TEST(PrintRuns, EmojiSequencesSeenAgainLeaveTheSameCells)
{
    // Each sequence three times, so that the later ones are found by their bytes: skin tones,
    // joiners, a joiner before something that is no pictograph or before an invalid sequence, a
    // selector among them, a joiner at the end and a chain past the most a cluster holds.
    std::string chain;
    for (int i = 0; i < 20; ++i) {
        chain += "\U0001F600\u200d";
    }
    chain += "\U0001F525";
    const std::string sequences[] = {
        "\U0001F44D\U0001F3FD",
        "\U0001F469\u200d\U0001F4BB",
        "\U0001F468\u200d\U0001F469\u200d\U0001F467\u200d\U0001F466",
        "\U0001F44D\U0001F3FD\U0001F3FB",
        "\U0001F469\U0001F3FD\u200d\U0001F4BB",
        "\U0001F600\u200d\u4e2d",
        "\U0001F600\u200d\xe4\x41\x41",
        "\u2764\ufe0f\u200d\U0001F525",
        "\u2764\u200d\U0001F525\u0301",
        "\U0001F600\u200d",
        chain,
    };
    std::string text;
    for (int round = 0; round < 3; ++round) {
        for (const std::string &sequence : sequences) {
            text += sequence + "x";
        }
    }
    const ScreenSetting settings[] = {
        {optionsOfSize(80, 3, 4), ""},
        {optionsOfSize(7, 3, 4), ""},
        {optionsOfSize(7, 3, 4), "\x1b[?7l"},
        {optionsOfSize(9, 3, 4), "\x1b[4h"},
    };
    expectSameAsByteByByteOnEach(settings, text);
}

TEST(PrintRuns, WordsOfEmojiSeenAgainLeaveTheSameCells)
{
    // Emoji of three and four bytes, alone and in sequences, each seen again after every kind of
    // neighbour: another emoji, one space or two, marks that join it, a joiner or selector that
    // changes it, a letter and an ideograph; the second time at the end of a run. Some share their
    // first scalar (tones of one base, sequences of one person, flags of one letter), and symbols
    // of the same lead as the emoji of three bytes are no emoji at all.
    const char *const emoji[] = {
        "\U0001F600",
        "\u2705",
        "\u2764\ufe0f",
        "\u2764",
        "\u231a",
        "\U0001F44D\U0001F3FD",
        "\U0001F44D\U0001F3FB",
        "\U0001F469\u200d\U0001F4BB",
        "\U0001F468\u200d\U0001F373",
        "\U0001F468\u200d\U0001F469\u200d\U0001F467",
        "\U0001F1E9\U0001F1EA",
        "\U0001F1EE\U0001F1F3",
        "\U0001F1EE\U0001F1F9",
        "\u263a\ufe0f",
        "\u2500\u2502",
        "\u201c",
        "\U0001D400",
    };
    const char *const after[] = {
        "",       " ",      "  ",         "\u0301", "\u0301\u0302", "\u200d\U0001F525",
        "\ufe0f", "\ufe0e", "\U0001F3FB", "x",      "\u4e2d",
    };
    std::string text;
    for (int round = 0; round < 2; ++round) {
        for (const char *next : after) {
            for (const char *item : emoji) {
                text += std::string(item) + next + " " + item + item + next + (round == 0 ? "" : "\r\n");
            }
        }
    }
    const ScreenSetting settings[] = {
        {optionsOfSize(80, 3, 4), ""},
        {optionsOfSize(7, 3, 4), ""},
        {optionsOfSize(7, 3, 4), "\x1b[?7l"},
        {optionsOfSize(9, 3, 4), "\x1b[4h"},
        {optionsOfSize(12, 4, 4), "\x1b[?69h\x1b[3;8s\x1b[2;5r\x1b[4;4H"},
        {optionsOfSize(12, 4, 4), "\x1b[?69h\x1b[3;8s\x1b[2;5r\x1b[4;10H"},
        {optionsOfSize(10, 3, 4), "\x1b(0"},
    };
    expectSameAsByteByByteOnEach(settings, text);
}

TEST(PrintRuns, WordsOfEmojiStoppedByTheRightEdgeLeaveTheSameCells)
{
    // Emoji seen before, narrow and wide, up to a cluster that does not fit before the edge; then
    // marks and a selector, which must join the cell written last, at every column the word starts;
    // and more emoji after the line's end, which belong to the next run.
    const char *const words[] = {
        "\U0001F600\u2714\U0001F600\u0301x",
        "\U0001F600\u2714 \U0001F600\u0301\u0302",
        "\U0001F600\U0001F600\u2714\U0001F44D\U0001F3FD\ufe0f",
        "\U0001F600\u2705\u2714\U0001F1E9\U0001F1EA\u0301",
    };
    const std::string seen = "\U0001F600\U0001F600 \U0001F600\u2714\u2714\u2705\u2705\U0001F44D\U0001F3FD"
                             "\U0001F44D\U0001F3FD\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\r\n";
    for (const char *wrap : {"", "\x1b[?7l"}) {
        for (const char *word : words) {
            for (int column = 1; column <= 8; ++column) {
                const std::string text = "\x1b[" + std::to_string(column) + "G" + word + "\r" + seen;
                expectSameAsByteByByte(optionsOfSize(8, 3, 4), seen + wrap, text);
            }
        }
    }
}

TEST(PrintRuns, WideCellsDroppedAtTheRightEdgeLeaveTheSameCells)
{
    // Without wraparound a wide cell that does not fit before the edge is dropped, and what
    // continues its cluster goes with it, whatever the cell before it ends with (a joiner, a lone
    // indicator or a plain letter): then a scalar that prints alone, joins or may join.
    const char *const words[] = {
        "\U0001F600\u200d\u1100\u2714",  "\U0001F600\u200d\u1100\u4e2d", "\U0001F600\u200d\u4e2d\U0001F600",
        "a\u200d\u1100\u2714x",          "\U0001F1E9\u4e2d\U0001F1EA",   "\U0001F1E9\u1100\U0001F1EA\u0301",
        "e\u4e2d\u0301\u0302\U0001F3FD", "\u4e2d\u1100\ufe0f\u2714",
    };
    for (const char *wrap : {"\x1b[?7l", ""}) {
        for (const char *word : words) {
            for (int column = 4; column <= 8; ++column) {
                const std::string text = "\x1b[" + std::to_string(column) + "G" + word;
                expectSameAsByteByByte(optionsOfSize(8, 3, 4), wrap, text);
            }
        }
    }
}

TEST(PrintRuns, WordsOfWideScalarsLeaveTheSameCellsWholeInPiecesAndScalarByScalar)
{
    // Words of ideographs, syllables and emoji as the word loops write them, against the same bytes
    // fed one at a time (scalar by scalar through printScalar) and in reads of two to seven bytes
    // (sequences cut between reads).
    const struct {
        const char *setUp;
        const char *text;
    } cases[] = {
        // A wide scalar at the last column wraps; without wraparound it is dropped.
        {"\x1b[8G", "\u4e2d\u6587\ud55c \uad6d\uc5b4"},
        {"\x1b[7G", "\u4e2d\u6587 \ud55c\uad6d"},
        {"\x1b[?7l\x1b[7G", "\u4e2d\u6587 \ud55c\uad6d x"},
        {"\x1b[?7l\x1b[6G", "\u4e2d \u6587\ud55c\u0301"},
        // Over half of a wide character already there, and over its continuation.
        {"\u4e2d\u6587\u5b57\u65e5\x1b[2G", "\ud55c\uad6d"},
        {"\u4e2d\u6587\u5b57\u65e5\x1b[4G", "\u2500\ud55c \uc5b4"},
        {"\u4e2d\u6587\u5b57\u65e5\x1b[1G", "a\ud55c\uad6d\u2500"},
        // Invalid and cut-off sequences within a word: overlong, a surrogate, a lead without its
        // continuations, a continuation alone.
        {"", "\u4e2d\xe0\x80\xaf\u6587\xed\xa0\x80\ud55c\xe4\xb8 \uad6d\x80\u4e2d \xe4"},
        // Insert mode pushes what is there; margins end the line early.
        {"abcdefgh\x1b[4h\x1b[3G", "\u4e2d\u6587 \ud55c"},
        {"\x1b[?69h\x1b[2;6s\x1b[3G", "\u4e2d\u6587 \ud55c\uad6d\uc5b4 \u4e2d"},
        // Narrow scalars of three bytes among wide ones, spaces doubled and at the edge.
        {"", "\u2500\u4e2d\u2502 \u201c\ud55c\u201d  \u4e2d       \u6587\u6587"},
        // Emoji seen before (in the set-up) between ideographs and syllables, with and without a
        // space, wrapping at the edge and dropped there without wraparound; a red heart with its
        // selector, a flag, a toned and a joined one.
        {"\U0001F600\u2705\u2764\ufe0f\U0001F44D\U0001F3FD\U0001F469\u200d\U0001F4BB\U0001F1E9\U0001F1EA\r\n",
         "\u4e2d \U0001F600\u2705 \ud55c\u2764\ufe0f \U0001F44D\U0001F3FD\u4e2d \U0001F1E9\U0001F1EA "
         "\U0001F469\u200d"
         "\U0001F4BB\uad6d \u2764\ufe0f\u2764\ufe0f"},
        {"\U0001F600\u2705\U0001F1E9\U0001F1EA\r\n\x1b[?7l\x1b[6G",
         "\u4e2d \U0001F600 \U0001F1E9\U0001F1EA\u2705"},
        // The same emoji first seen within a word, then seen again; one continued past what was kept
        // (a tone, a joiner, a selector), and one cut off at the end of the run.
        {"", "\u4e2d\U0001F600 \U0001F600\U0001F3FD\ud55c \U0001F600\u200d\U0001F4BB \u2705\ufe0f\u2705 "
             "\U0001F600\xf0\x9f"},
        // Right after a lone regional indicator, and after a joiner, which a pictograph of three
        // bytes joins.
        {"\U0001F600\u2705\r\n",
         "\U0001F1E9\u4e2d\U0001F600 \U0001F600\u200d\u2705\u4e2d \U0001F1E9\U0001F600\u2705"},
    };
    const TerminalOptions options = optionsOfSize(8, 3, 4);
    for (const auto &c : cases) {
        const std::string text = c.text;
        const auto states = calvero::testing::printedWholeAndBytewise(options, c.setUp, text);
        EXPECT_EQ(states.whole, states.bytewise) << "set-up " << c.setUp << ", text " << text;
        for (size_t piece = 2; piece <= 7; ++piece) {
            Terminal inPieces(nullptr, options);
            inPieces.feedString(c.setUp);
            for (size_t at = 0; at < text.size(); at += piece) {
                inPieces.feedString(std::string_view(text).substr(at, piece));
            }
            EXPECT_EQ(calvero::testing::printedState(inPieces), states.bytewise)
                << "set-up " << c.setUp << ", text " << text << ", reads of " << piece;
        }
    }
}

TEST(PrintRuns, FlagsRightAfterAControlLeaveTheSameCells)
{
    // A run that starts with a regional indicator after a control or a sequence, with nothing to
    // join before it: a whole flag, a lone indicator before a letter, a mark or another lone one, a
    // flag at the last column and one after a joiner the control cut off; narrow flags too.
    const char *const texts[] = {
        "x\r\n\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 \U0001F1EF",
        "\x1b[31m\U0001F1E9x\r\n\U0001F1E9\u0301\x1b[m\U0001F1EA",
        "\U0001F1E9\x1b[1m\U0001F1EA\x1b[7G\U0001F1EF\U0001F1F5\U0001F1FA",
        "\U0001F600\u200d\r\U0001F1E9\U0001F1EA\x1b[8G\U0001F1E9\U0001F1EA",
    };
    TerminalOptions narrowFlags = optionsOfSize(8, 3, 4);
    narrowFlags.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
    const ScreenSetting settings[] = {
        {optionsOfSize(8, 3, 4), ""},
        {optionsOfSize(8, 3, 4), "\x1b[?7l"},
        {optionsOfSize(8, 3, 4), "\x1b[4h"},
        {narrowFlags, ""},
    };
    for (const char *text : texts) {
        expectSameAsByteByByteOnEach(settings, text);
    }
}

TEST(PrintRuns, PlainTextFillsUpToTheRightEdgeAndWrapsPastIt)
{
    const struct {
        const char *setUp;
        const char *text;
        std::vector<std::string> rows;
        Cell cursor;
    } cases[] = {
        // Ending on the last column leaves the wrap pending for the next character.
        {"\x1b[1;7H", "abcd", {"      abcd", ""}, {10, 0}},
        {"\x1b[1;7Habcd", "ef", {"      abcd", "ef"}, {2, 1}},
        {"\x1b[1;7H", "abcde", {"      abcd", "e"}, {1, 1}},
        // Without wraparound the last column takes the rest, one over the other.
        {"\x1b[?7l\x1b[1;7H", "abcdef", {"      abcf", ""}, {10, 0}},
        {"xyz\x1b[4h\x1b[1;1H", "ab", {"abxyz", ""}, {2, 0}},
        // Columns 3 to 6 as margins: the run ends at the right one and goes on at the left one.
        {"\x1b[?69h\x1b[3;6s\x1b[1;3H", "abcd", {"  abcd", ""}, {6, 0}},
        {"\x1b[?69h\x1b[3;6s\x1b[1;3H", "abcdef", {"  abcd", "  ef"}, {4, 1}},
        // Right of the right margin a run prints in place up to the screen's edge, then goes on at
        // the left margin.
        {"\x1b[?69h\x1b[3;6s\x1b[1;8H", "ab", {"       ab", ""}, {9, 0}},
        {"\x1b[?69h\x1b[3;6s\x1b[1;8H", "abcd", {"       abc", "  d"}, {3, 1}},
        {"\x1b[?69h\x1b[3;6s\x1b[1;7H", "ab", {"      ab", ""}, {8, 0}},
    };
    for (const auto &c : cases) {
        Terminal terminal(nullptr, optionsOfSize(10, 2));
        terminal.feedString(c.setUp);
        terminal.feedString(c.text);
        EXPECT_EQ(screenText(terminal), c.rows) << c.setUp << " then " << c.text;
        EXPECT_EQ(terminal.cursorPosition(), c.cursor) << c.setUp << " then " << c.text;
    }
}

// With left and right margins (columns 10 to 30 of 50), text printed right of the right margin
// prints in place up to the screen's edge and goes on at the left margin of the next row, on every
// tier; text printed up to the right margin waits there to wrap at it. A tab right of the margin
// takes the cursor back to the margin, where text then prints.
TEST(PrintRuns, TextRightOfTheRightMarginGoesOnToTheScreensEdge)
{
    const struct {
        const char *name;
        const char *setUp;
        const char *text;
        std::vector<std::string> rows;
        Cell cursor;
    } cases[] = {
        {"a letter", "\x1b[1;35H", "Z", {std::string(34, ' ') + "Z"}, {35, 0}},
        {"plain text",
         "\x1b[2;45H",
         "ABCDEFGHIJ",
         {"", std::string(44, ' ') + "ABCDEF", "         GHIJ"},
         {13, 2}},
        {"plain text in two reads",
         "\x1b[2;45HABC",
         "DEFGHIJ",
         {"", std::string(44, ' ') + "ABCDEF", "         GHIJ"},
         {13, 2}},
        {"text with UTF-8",
         "\x1b[2;45H",
         "ABCDE\u00e9GHIJ",
         {"", std::string(44, ' ') + "ABCDE\u00e9", "         GHIJ"},
         {13, 2}},
        {"wide characters",
         "\x1b[2;48H",
         "\u4e2d\u6587\u5b57",
         {"", std::string(47, ' ') + "\u4e2d~", "         \u6587~\u5b57~"},
         {13, 2}},
        {"REP", "\x1b[2;48Hx", "\x1b[4b", {"", std::string(47, ' ') + "xxx", "         xx"}, {11, 2}},
        {"a character set",
         "\x1b(0\x1b[2;49H",
         "qqqq",
         {"", std::string(48, ' ') + "\u2500\u2500", "         \u2500\u2500"},
         {11, 2}},
        {"insert mode",
         "\x1b[4h\x1b[2;49H",
         "abcd",
         {"", std::string(48, ' ') + "ab", "         cd"},
         {11, 2}},
        {"just right of the margin", "\x1b[1;31H", "ab", {std::string(30, ' ') + "ab"}, {32, 0}},
        {"a selector widening right of the margin",
         "\x1b[1;40H",
         "\u2764\ufe0fx",
         {std::string(39, ' ') + "\u2764\ufe0f~x"},
         {42, 0}},
        {"up to the margin", "\x1b[1;28H", "abcde", {std::string(27, ' ') + "abc", "         de"}, {11, 1}},
        {"up to the margin, a colour between",
         "\x1b[1;28Habc\x1b[1m",
         "de",
         {std::string(27, ' ') + "abc", "         de"},
         {11, 1}},
        {"up to the margin, REP after it",
         "\x1b[1;28Habc",
         "\x1b[2b",
         {std::string(27, ' ') + "abc", "         cc"},
         {11, 1}},
        {"a selector widening at the margin",
         "\x1b[1;30H",
         "\u2764\ufe0fx",
         {std::string(29, ' ') + "\u2764\ufe0f", "         x"},
         {10, 1}},
        {"without wraparound", "\x1b[?7l\x1b[1;47H", "abcdef", {std::string(46, ' ') + "abcf"}, {50, 0}},
        {"up to the margin without wraparound",
         "\x1b[?7l\x1b[1;28H",
         "abcde",
         {std::string(27, ' ') + "abe"},
         {30, 0}},
        {"a tab right of the margin",
         "\x1b[1;35H\t",
         "ZY",
         {std::string(29, ' ') + "Z", "         Y"},
         {10, 1}},
        {"CHT right of the margin",
         "\x1b[1;35H\x1b[I",
         "ZY",
         {std::string(29, ' ') + "Z", "         Y"},
         {10, 1}},
        {"a tab from the screen's edge",
         "\x1b[1;45HABCDEF\t",
         "Z",
         {std::string(29, ' ') + "Z" + std::string(14, ' ') + "ABCDEF"},
         {30, 0}},
        // Anything but printing ends a wait to wrap at the margin with the cursor on it, where the
        // control acts and text then prints; only a cursor placed right of the margin prints there.
        {"up to the margin, then a line feed",
         "\x1b[1;28Habc\n",
         "ZY",
         {std::string(27, ' ') + "abc", std::string(29, ' ') + "Z", "         Y"},
         {10, 2}},
        {"up to the margin, then a line feed at the bottom",
         "\x1b[4;28Habc\n",
         "Z",
         {"", "", std::string(27, ' ') + "abc", std::string(29, ' ') + "Z"},
         {30, 3}},
        {"up to the margin, then CUU", "\x1b[2;28Habc\x1b[A", "Z", {std::string(29, ' ') + "Z"}, {30, 0}},
        {"up to the margin, then BS", "\x1b[1;28Habc\b", "Z", {std::string(27, ' ') + "aZc"}, {29, 0}},
        {"up to the margin, then CUF", "\x1b[1;28Habc\x1b[C", "Z", {std::string(27, ' ') + "abZ"}, {30, 0}},
        {"up to the margin, then a saved and restored cursor",
         "\x1b[1;28Habc\x1b"
         "7\x1b[3;1H\x1b"
         "8",
         "ZY",
         {std::string(27, ' ') + "abZ", "         Y"},
         {10, 1}},
        {"up to the margin, then CUP right of it",
         "\x1b[1;28Habc\x1b[1;35H",
         "Z",
         {std::string(27, ' ') + "abc    Z"},
         {35, 0}},
        {"up to the margin, then CUP just right of it",
         "\x1b[1;28Habc\x1b[2;31H",
         "Z",
         {std::string(27, ' ') + "abc", std::string(30, ' ') + "Z"},
         {31, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Terminal terminal(nullptr, optionsOfSize(50, 4));
        terminal.feedString("\x1b[?69h\x1b[10;30s");
        terminal.feedString(c.setUp);
        terminal.feedString(c.text);
        for (size_t row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(rowCells(terminal, static_cast<int64_t>(row)), c.rows[row]) << "row " << row;
        }
        EXPECT_EQ(terminal.cursorPosition(), c.cursor);
    }
}

TEST(PrintRuns, TextWrappingAcrossLinesLeavesWhatPrintingByteByByteLeaves)
{
    // Runs that wrap once or more on their way: scrolling at the bottom of the screen and of a region
    // (a scrollback of two, so the ring is soon full and recycles its lines), moving down above it,
    // overwriting the last row below it, and, for comparison, with margins, origin mode and without
    // wraparound. Line feeds without a return start each line where the last one ended.
    const char *const setUps[] = {
        "",
        "\x1b[3;4H",
        "\x1b[31;1m\x1b[2;6H",
        "\x1b[1;2r\x1b[2;3H",
        "\x1b[1;2r\x1b[3;3H",
        "\x1b[2;3r\x1b[2;1H",
        "\x1b[?6h\x1b[2;3r\x1b[1;9H",
        "\x1b[?69h\x1b[3;8s\x1b[1;5H",
        "\x1b[?69h\x1b[3;8s\x1b[1;9H",
        "\x1b[?69h\x1b[3;8s\x1b[?7l\x1b[1;9H",
        "\x1b[?7l\x1b[2;5H",
    };
    const char *const texts[] = {
        "0123456789",
        "the quick brown fox jumps over the lazy dog\nand on past the edge\nonce more",
        "abcdefghij\nklmnopqrst\x1b[1;10Huvw",
    };
    for (const char *setUp : setUps) {
        for (const char *text : texts) {
            Terminal whole(nullptr, optionsOfSize(10, 3, 2));
            Terminal bytewise(nullptr, optionsOfSize(10, 3, 2));
            whole.feedString(setUp);
            bytewise.feedString(setUp);
            whole.resetDirtyRows();
            bytewise.resetDirtyRows();
            whole.feedString(text);
            for (const char byte : std::string_view(text)) {
                bytewise.feedString(std::string_view(&byte, 1));
            }
            const std::string where = std::string("set-up ") + setUp + ", text " + text;
            EXPECT_EQ(calvero::testing::printedState(whole), calvero::testing::printedState(bytewise))
                << where;
            EXPECT_EQ(whole.buffer()->linesTop, bytewise.buffer()->linesTop) << where;
            EXPECT_EQ(whole.dirtyRowRange(), bytewise.dirtyRowRange()) << where;
            EXPECT_EQ(whole.dirtyScrollInvariantRowRange(), bytewise.dirtyScrollInvariantRowRange()) << where;
        }
    }
}

TEST(TerminalControls, LineFeedCarriageReturnAndBackspace)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 5));
    terminal.feedString("ab\bc\r\nd");
    EXPECT_EQ(screenText(terminal)[0], "ac");
    EXPECT_EQ(screenText(terminal)[1], "d");
    EXPECT_EQ(delegate.lineFeeds, 1);

    terminal.feedString("\x1b[20h\n");
    EXPECT_EQ(terminal.cursorPosition(), Cell(0, 2));
}

TEST(TerminalControls, BackspaceAndCarriageReturnAgainstTheMargins)
{
    Terminal terminal(nullptr, optionsOfSize(20, 10));
    terminal.feedString("\x1b[?69h\x1b[6;11s");

    terminal.feedString("\x1b[1;4H\r");
    EXPECT_EQ(terminal.cursorPosition(), Cell(0, 0));
    terminal.feedString("\x1b[1;9H\r");
    EXPECT_EQ(terminal.cursorPosition(), Cell(5, 0));
    terminal.feedString("\b");
    EXPECT_EQ(terminal.cursorPosition(), Cell(5, 0));
    terminal.feedString("\x1b[1;4H\b");
    EXPECT_EQ(terminal.cursorPosition(), Cell(2, 0));

    // Reverse wraparound at the top margin goes to the bottom margin's right edge.
    terminal.feedString("\x1b[?69l\x1b[?45h\x1b[3;7r");
    terminal.feedString("\x1b[3;1H\b");
    EXPECT_EQ(terminal.cursorPosition(), Cell(19, 6));
    terminal.feedString("\b");
    EXPECT_EQ(terminal.cursorPosition(), Cell(18, 6));
    terminal.feedString("\x1b[1;1H\b");
    EXPECT_EQ(terminal.cursorPosition(), Cell(0, 0));
}

TEST(TerminalControls, TabBellAndNextLine)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(20, 5));
    terminal.feedString("a\tb\x07\x1b"
                        "E\x1b[3G");
    EXPECT_EQ(rowText(terminal, 0), "a       b");
    EXPECT_EQ(delegate.bells, 1);
    EXPECT_EQ(terminal.cursorPosition().second, 1);
}

// Random redraws of CJK text with every edit that moves, copies or blanks cells (cursor moves,
// ICH, DCH, ECH, EL, REP, IL and DL in a region with side margins, DECCRA, DECFRA, resizes that
// reflow): a line's edge checks skip every column from its wideEnd on, so no cell there may be a
// half of a wide character, and the lines never show half of one.
TEST(PrintingOverWideCharacters, RandomEditsKeepEveryWideCellBeforeItsLinesWideEnd)
{
    const char *const pieces[] = {
        "\u4e2d\u6587",
        "\u5b57",
        "ab",
        "xyz ",
        "\x1b[2@",
        "\x1b[P",
        "\x1b[3P",
        "\x1b[2X",
        "\x1b[K",
        "\x1b[1K",
        "\x1b[2K",
        "\x1b[3b",
        "\x1b[L",
        "\x1b[M",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?69h\x1b[3;9s",
        "\x1b[?69l",
        "\x1b[2;4r",
        "\x1b[r",
        "\x1b[1;1;2;6;1;2;3;1$v",
        "\x1b[90;1;2;3;6$x",
        "\r\n",
        "\x1b[S",
        "\x1b[T",
        "\u00e9",
        "\u2764\ufe0f",
    };
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto below = [&state](uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    TerminalOptions options = optionsOfSize(12, 5);
    options.scrollback = 20;
    Terminal terminal(nullptr, options);
    for (int step = 0; step < 4000; ++step) {
        if (below(200) == 0) {
            terminal.resizeScreen(6 + static_cast<int64_t>(below(10)), 5);
        }
        std::string text = "\x1b[" + std::to_string(1 + below(5)) + ";" + std::to_string(1 + below(12)) + "H";
        for (uint64_t i = 0, count = 1 + below(4); i < count; ++i) {
            text += pieces[below(std::size(pieces))];
        }
        terminal.feedString(text);
        CircularBufferLineList &lines = terminal.currentBufferLines();
        for (int64_t index = 0; index < lines.count(); ++index) {
            const BufferLine &line = lines[index];
            for (int64_t col = 0; col < line.dataSize(); ++col) {
                const int width = line[col].width;
                ASSERT_TRUE(col < line.wideEnd() || width == 1) << "step " << step << " line " << index;
                const bool loneFirst = width == 2 && (col + 1 == line.dataSize() || line[col + 1].width != 0);
                const bool loneSecond = width == 0 && (col == 0 || line[col - 1].width != 2);
                ASSERT_FALSE(loneFirst || loneSecond)
                    << "step " << step << " line " << index << " col " << col;
            }
        }
    }
}
