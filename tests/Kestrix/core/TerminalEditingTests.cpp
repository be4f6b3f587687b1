/*
 * Table-driven tests feed escape sequences to a Terminal and check the screen it leaves, covering
 * erase, insert/delete of characters and lines, scrolling, column shifting and repeat. Most cases
 * share one starting state: `fill` writes three scrollback lines and then a five-row screen of
 * distinct letters. `applyFrame` may then add a scroll region or left/right margins before the
 * sequence under test. Other tests check wide-character halves, erase attributes, wrap flags,
 * clearing saved lines, dirty rows and line reuse. The last test checks REP against writing the
 * same cell once per repeat.
 */
#include "Kestrix/core/Terminal.h"
#include "TerminalTestSupport.h"
#include "tests/support/PrintedState.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace kestrix;
using namespace kestrix::testing;

namespace {

using Screen = std::vector<std::string>;

// Every cell holds a different character, so any shift, copy or blank shows up in a row's text.
const Screen fullScreen = {"abcdefghij", "klmnopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"};

// A 10 x 5 terminal showing `fullScreen` below three lines of scrollback, so screen rows are not
// ring indices.
void fill(Terminal &terminal)
{
    // After these three lines `fullScreen` needs five more, so three lines scroll off and yBase
    // becomes 3, which the parameterized test asserts. The cursor ends on row 4 at the last column
    // with a wrap pending, which is where cases that move no cursor begin.
    terminal.feedString("old 1\r\nold 2\r\nold 3\r\n");
    for (size_t row = 0; row < fullScreen.size(); ++row) {
        terminal.feedString((row == 0 ? "" : "\r\n") + fullScreen[row]);
    }
}

// Scroll region rows 1-3 and margin columns 2-5 for the cases that ask for them.
enum class Frame { screen, region, margins };

// One row of the table: the frame sets the state before the sequence, and `expected` lists the
// five screen rows as trimmed text.
struct EditCase {
    const char *name;
    Frame frame;
    const char *sequence;
    Screen expected;
};

// Each case is named by what it shows, in test names as in failures.
void PrintTo(const EditCase &c, std::ostream *os)
{
    *os << c.name;
}

// In 1-based terms, DECSTBM 2;4 maps to rows 1-3. DECLRMM (?69h) must be on before DECSLRM 3;6
// takes effect, and that maps to columns 2-5.
void applyFrame(Terminal &terminal, Frame frame)
{
    if (frame == Frame::region) {
        terminal.feedString("\x1b[2;4r");
    } else if (frame == Frame::margins) {
        terminal.feedString("\x1b[?69h\x1b[3;6s");
    }
}

// Worked example for "IL within margins": CUP 2;4 puts the cursor on row 1, column 3, which is
// inside columns 2-5. Columns 2-5 of rows 1-4 move down one row, so row 1 gets "kl    qrst" and
// row 2 gets "uvmnopABCD". The columns outside the margins do not move.
const EditCase editCases[] = {
    {"ED 0 erases from the cursor to the end",
     Frame::screen,
     "\x1b[2;4H\x1b[J",
     {"abcdefghij", "klm", "", "", ""}},
    {"ED 1 erases from the start to the cursor",
     Frame::screen,
     "\x1b[2;4H\x1b[1J",
     {"", "    opqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ED 2 erases the screen", Frame::screen, "\x1b[2;4H\x1b[2J", {"", "", "", "", ""}},
    {"CSI ? 2 J erases like ED 2", Frame::screen, "\x1b[2;4H\x1b[?2J", {"", "", "", "", ""}},
    {"ED with another selector does nothing", Frame::screen, "\x1b[2;4H\x1b[4J", fullScreen},
    {"EL 0",
     Frame::screen,
     "\x1b[2;4H\x1b[K",
     {"abcdefghij", "klm", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"EL 1",
     Frame::screen,
     "\x1b[2;4H\x1b[1K",
     {"abcdefghij", "    opqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"EL 2", Frame::screen, "\x1b[2;4H\x1b[2K", {"abcdefghij", "", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"CSI ? K erases like EL",
     Frame::screen,
     "\x1b[2;4H\x1b[?K",
     {"abcdefghij", "klm", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"EL at the pending wrap erases nothing",
     Frame::screen,
     "\x1b[2;10Hx\x1b[K",
     {"abcdefghij", "klmnopqrsx", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ECH",
     Frame::screen,
     "\x1b[2;4H\x1b[2X",
     {"abcdefghij", "klm  pqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ECH past the line stops at its end",
     Frame::screen,
     "\x1b[2;4H\x1b[999999999X",
     {"abcdefghij", "klm", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},

    {"ICH",
     Frame::screen,
     "\x1b[2;4H\x1b[2@",
     {"abcdefghij", "klm  nopqr", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ICH with a huge count",
     Frame::screen,
     "\x1b[2;4H\x1b[999999999@",
     {"abcdefghij", "klm", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ICH at the pending wrap does nothing",
     Frame::screen,
     "\x1b[2;10Hx\x1b[@",
     {"abcdefghij", "klmnopqrsx", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ICH within margins",
     Frame::margins,
     "\x1b[2;4H\x1b[@",
     {"abcdefghij", "klm noqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"ICH outside margins does nothing", Frame::margins, "\x1b[2;8H\x1b[@", fullScreen},
    {"DCH",
     Frame::screen,
     "\x1b[2;4H\x1b[2P",
     {"abcdefghij", "klmpqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"DCH with a huge count",
     Frame::screen,
     "\x1b[2;4H\x1b[999999999P",
     {"abcdefghij", "klm", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"DCH at the pending wrap does nothing",
     Frame::screen,
     "\x1b[2;10Hx\x1b[P",
     {"abcdefghij", "klmnopqrsx", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"DCH within margins",
     Frame::margins,
     "\x1b[2;4H\x1b[9P",
     {"abcdefghij", "klm   qrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},

    {"IL", Frame::screen, "\x1b[2;1H\x1b[2L", {"abcdefghij", "", "", "klmnopqrst", "uvwxyzABCD"}},
    {"IL with a huge count", Frame::screen, "\x1b[2;1H\x1b[999999999L", {"abcdefghij", "", "", "", ""}},
    {"IL inside a region",
     Frame::region,
     "\x1b[3;1H\x1b[L",
     {"abcdefghij", "klmnopqrst", "", "uvwxyzABCD", "OPQRSTUVWX"}},
    {"IL below the region does nothing", Frame::region, "\x1b[5;1H\x1b[L", fullScreen},
    {"IL within margins",
     Frame::margins,
     "\x1b[2;4H\x1b[L",
     {"abcdefghij", "kl    qrst", "uvmnopABCD", "EFwxyzKLMN", "OPGHIJUVWX"}},
    {"IL outside margins does nothing", Frame::margins, "\x1b[2;1H\x1b[L", fullScreen},
    {"DL", Frame::screen, "\x1b[2;1H\x1b[2M", {"abcdefghij", "EFGHIJKLMN", "OPQRSTUVWX", "", ""}},
    {"DL with a huge count", Frame::screen, "\x1b[2;1H\x1b[999999999M", {"abcdefghij", "", "", "", ""}},
    {"DL inside a region",
     Frame::region,
     "\x1b[2;1H\x1b[M",
     {"abcdefghij", "uvwxyzABCD", "EFGHIJKLMN", "", "OPQRSTUVWX"}},
    {"DL below the region does nothing", Frame::region, "\x1b[5;1H\x1b[M", fullScreen},
    {"DL within margins",
     Frame::margins,
     "\x1b[2;4H\x1b[2M",
     {"abcdefghij", "klGHIJqrst", "uvQRSTABCD", "EF    KLMN", "OP    UVWX"}},

    {"SU", Frame::screen, "\x1b[2S", {"uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX", "", ""}},
    {"SU with a huge count", Frame::screen, "\x1b[999999999S", {"", "", "", "", ""}},
    {"SU inside a region",
     Frame::region,
     "\x1b[S",
     {"abcdefghij", "uvwxyzABCD", "EFGHIJKLMN", "", "OPQRSTUVWX"}},
    {"SU within margins whatever the cursor column",
     Frame::margins,
     "\x1b[1;1H\x1b[S",
     {"abmnopghij", "klwxyzqrst", "uvGHIJABCD", "EFQRSTKLMN", "OP    UVWX"}},
    {"SD", Frame::screen, "\x1b[2T", {"", "", "abcdefghij", "klmnopqrst", "uvwxyzABCD"}},
    {"SD inside a region",
     Frame::region,
     "\x1b[T",
     {"abcdefghij", "", "klmnopqrst", "uvwxyzABCD", "OPQRSTUVWX"}},
    {"SD within margins",
     Frame::margins,
     "\x1b[T",
     {"ab    ghij", "klcdefqrst", "uvmnopABCD", "EFwxyzKLMN", "OPGHIJUVWX"}},

    {"SL shifts the columns left wherever the cursor is",
     Frame::screen,
     "\x1b[2;4H\x1b[2 @",
     {"cdefghij", "mnopqrst", "wxyzABCD", "GHIJKLMN", "QRSTUVWX"}},
    {"SL inside a region",
     Frame::region,
     "\x1b[ @",
     {"abcdefghij", "lmnopqrst", "vwxyzABCD", "FGHIJKLMN", "OPQRSTUVWX"}},
    {"SL within margins",
     Frame::margins,
     "\x1b[2 @",
     {"abef  ghij", "klop  qrst", "uvyz  ABCD", "EFIJ  KLMN", "OPST  UVWX"}},
    {"SR shifts the columns right",
     Frame::screen,
     "\x1b[3 A",
     {"   abcdefg", "   klmnopq", "   uvwxyzA", "   EFGHIJK", "   OPQRSTU"}},
    {"SR within margins",
     Frame::margins,
     "\x1b[ A",
     {"ab cdeghij", "kl mnoqrst", "uv wxyABCD", "EF GHIKLMN", "OP QRSUVWX"}},
    {"SR by more than the margins hold",
     Frame::margins,
     "\x1b[99 A",
     {"ab    ghij", "kl    qrst", "uv    ABCD", "EF    KLMN", "OP    UVWX"}},
    // A sequence with an intermediate or leader no row names is dropped, never taken for the plain
    // function of its final.
    {"ED with an intermediate", Frame::screen, "\x1b[2;4H\x1b[5$J", fullScreen},
    {"EL with an intermediate", Frame::screen, "\x1b[2;4H\x1b[2$K", fullScreen},
    {"DCH with an intermediate", Frame::screen, "\x1b[2;4H\x1b[2#P", fullScreen},
    {"ICH with an intermediate", Frame::screen, "\x1b[2;4H\x1b[3!@", fullScreen},
    {"IL with a leader", Frame::screen, "\x1b[2;4H\x1b[>2L", fullScreen},
    {"SU with a leader", Frame::screen, "\x1b[?1;1;0S", fullScreen},
    {"SD with an intermediate", Frame::screen, "\x1b[2 T", fullScreen},
    {"ECH with an intermediate", Frame::screen, "\x1b[2;4H\x1b[3%X", fullScreen},
    {"CUF with an intermediate",
     Frame::screen,
     "\x1b[2;4H\x1b[3 Cz",
     {"abcdefghij", "klmzopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"CUP with an intermediate",
     Frame::screen,
     "\x1b[2;4H\x1b[4;1$Hz",
     {"abcdefghij", "klmzopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"REP with an intermediate",
     Frame::screen,
     "\x1b[2;4Hz\x1b[3$b",
     {"abcdefghij", "klmzopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},

    {"REP repeats the character left of the cursor",
     Frame::screen,
     "\x1b[2;4Hz\x1b[3b",
     {"abcdefghij", "klmzzzzrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"REP at column 0 writes blanks",
     Frame::screen,
     "\x1b[2;1H\x1b[3b",
     {"abcdefghij", "   nopqrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"REP wraps at the right edge",
     Frame::screen,
     "\x1b[2;9Hz\x1b[3b",
     {"abcdefghij", "klmnopqrzz", "zzwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
    {"REP with a huge count is bounded",
     Frame::screen,
     "\x1b[5;1Hz\x1b[999999999b",
     {"zzzzzzzzzz", "zzzzzzzzzz", "zzzzzzzzzz", "zzzzzzzzzz", "z"}},
    {"REP repeats a whole wide character",
     Frame::screen,
     "\x1b[2;1H\xe4\xb8\x80\x1b[2b",
     {"abcdefghij", "\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80qrst", "uvwxyzABCD", "EFGHIJKLMN", "OPQRSTUVWX"}},
};

// An empty fixture. `GetParam` supplies each EditCase, and `PrintTo` names it.
class Editing : public ::testing::TestWithParam<EditCase> {};

} // namespace

// A fresh 10 x 5 terminal for each case means no state carries over from one row of the table to
// the next.
TEST_P(Editing, LeavesTheExpectedScreen)
{
    const EditCase &c = GetParam();
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    fill(terminal);
    // Checked first so that a broken fill stops the case before its expected rows can mislead.
    ASSERT_EQ(terminal.buffer()->yBase(), 3);
    // The frame goes in before the sequence under test. Cases with no CUP keep whatever cursor the
    // frame sequences leave.
    applyFrame(terminal, c.frame);
    terminal.feedString(c.sequence);
    // `c.name` is streamed on failure because the array holds many rows that share this one test
    // body.
    EXPECT_EQ(screenText(terminal), c.expected) << c.name;
    // The scrollback stays as it was (a full-screen REP scrolls more lines into it).
    EXPECT_EQ(terminal.scrollInvariantLine(0)->translateToString(true), "old 1") << c.name;
}

// Each element of `editCases` becomes one instance of LeavesTheExpectedScreen.
INSTANTIATE_TEST_SUITE_P(Table, Editing, ::testing::ValuesIn(editCases));

// An edit whose edge cuts a wide character blanks the half it does not take, and cells it moves or
// copies bring no half without the other.
TEST(TerminalEditing, LeavesNoHalfOfAWideCharacterWithoutTheOther)
{
    // `rows` lists expected cells from row 0 downward. Judging by the expected strings, a wide
    // character is followed by "~" in the cell its second half fills.
    struct Case {
        const char *name;
        const char *sequence;
        Screen rows;
    };
    // Worked example for "ICH on a right half": "a中b" puts 中 in columns 1-2 and the cursor lands
    // on column 2, its right half. The insert blanks 中 entirely, and "b" shifts right to column 4,
    // which gives "a   b".
    const Case cases[] = {
        {"ICH on a right half", "a\u4e2db\x1b[1;3H\x1b[@", {"a   b"}},
        {"ICH pushing a wide character off the edge", "abcdefgh\u4e2d\x1b[1;1H\x1b[@", {" abcdefgh"}},
        {"ICH against a margin cutting a wide character",
         "abcd\u4e2d\x1b[?69h\x1b[1;5s\x1b[1;1H\x1b[@",
         {" abcd"}},
        {"DCH on a right half", "a\u4e2dbc\x1b[1;3H\x1b[P", {"a bc"}},
        {"DCH on a left half", "a\u4e2dbc\x1b[1;2H\x1b[P", {"a bc"}},
        {"DCH ending on a left half", "a\u4e2d\u6587b\x1b[1;3H\x1b[2P", {"a  b"}},
        {"ECH on a right half", "a\u4e2db\x1b[1;3H\x1b[X", {"a  b"}},
        {"ECH ending on a left half", "ab\u4e2dc\x1b[1;1H\x1b[3X", {"    c"}},
        {"EL 0 from a right half", "a\u4e2db\x1b[1;3H\x1b[K", {"a"}},
        {"EL 1 ending on a left half", "a\u4e2db\x1b[1;2H\x1b[1K", {"   b"}},
        {"ED 0 from a right half", "a\u4e2db\x1b[1;3H\x1b[J", {"a"}},
        {"ED 1 ending on a left half", "a\u4e2db\x1b[1;2H\x1b[1J", {"   b"}},
        {"DECFRA across wide characters",
         "\u4e2d\u6587\u5b57\u7b26\u53f7\x1b[88;1;2;1;3$x",
         {" XX \u5b57~\u7b26~\u53f7~"}},
        {"DECERA across wide characters", "\u4e2d\u6587\u5b57\x1b[1;2;1;3$z", {"    \u5b57~"}},
        {"DECSERA across wide characters", "\u4e2d\u6587\u5b57\x1b[1;2;1;3${", {"    \u5b57~"}},
        {"DECCRA from a rectangle cutting wide characters",
         "\u4e2d\u6587\x1b[1;2;1;3;1;2;1$v",
         {"\u4e2d~\u6587~", ""}},
        {"DECCRA onto a right half", "a\r\n\u4e2d\u6587\x1b[1;1;1;1;1;2;2$v", {"a", " a\u6587~"}},
        {"DECIC on a right half", "a\u4e2db\x1b[1;3H\x1b['}", {"a   b"}},
        {"DECDC on a right half", "a\u4e2dbc\x1b[1;3H\x1b['~", {"a bc"}},
        {"SL cutting a wide character", "\u4e2d\u6587\x1b[ @", {" \u6587~"}},
        {"SR pushing a wide character off the edge", "abcdefgh\u4e2d\x1b[ A", {" abcdefgh"}},
        {"DECFI shifting out a left half",
         "\u4e2d\u6587\x1b[1;10H\x1b"
         "9",
         {" \u6587~"}},
        {"DECBI pushing a wide character off the edge",
         "abcdefgh\u4e2d\x1b[1;1H\x1b"
         "6",
         {" abcdefgh"}},
        {"DL under margins cutting wide characters",
         "\u4e2d\u6587\u5b57\r\nabcdefgh\x1b[?69h\x1b[2;5s\x1b[1;2H\x1b[M",
         {" bcde", "a    fgh", ""}},
        {"SU under margins cutting wide characters", "\u4e2d\u6587\u5b57\x1b[?69h\x1b[2;5s\x1b[S", {""}},
        {"IL under margins cutting wide characters",
         "abcdefgh\r\n\u4e2d\u6587\u5b57\x1b[?69h\x1b[2;5s\x1b[1;2H\x1b[L",
         {"a    fgh", " bcde"}},
    };
    // Each case gets its own 10 x 3 terminal. Only the rows listed are compared, so rows left out
    // are not checked.
    for (const Case &c : cases) {
        Terminal terminal(nullptr, optionsOfSize(10, 3));
        terminal.feedString(c.sequence);
        for (size_t row = 0; row < c.rows.size(); ++row) {
            // `rowCells` reads cells rather than trimmed text, so a leftover half of a wide
            // character would show up here.
            EXPECT_EQ(rowCells(terminal, static_cast<int64_t>(row)), c.rows[row]) << c.name;
        }
    }
}

// Erasing edits take the current background but not bold, while SU and SD bring in null cells
// whatever the SGR state.
TEST(TerminalEditing, ErasingUsesTheCurrentBackgroundAndScrollingUsesDefaultBlanks)
{
    // Names one cell that the sequence must blank: its column, then its row.
    struct Blanked {
        const char *sequence;
        int64_t col;
        int64_t row;
    };
    // The cell chosen is where each edit creates blanks. ICH and EL blank at the cursor, column 3.
    // DCH and SL blank at the right edge, column 9. SR and IL blank at column 0 or row 0. DL
    // blanks at the bottom row, 4.
    const Blanked erasing[] = {{"\x1b[1;4H\x1b[K", 3, 0},  {"\x1b[1;4H\x1b[J", 3, 0},
                               {"\x1b[1;4H\x1b[1J", 0, 0}, {"\x1b[1;4H\x1b[X", 3, 0},
                               {"\x1b[1;4H\x1b[@", 3, 0},  {"\x1b[1;4H\x1b[P", 9, 0},
                               {"\x1b[1;4H\x1b[L", 0, 0},  {"\x1b[1;4H\x1b[M", 0, 4},
                               {"\x1b[1;4H\x1b[ @", 9, 0}, {"\x1b[1;4H\x1b[ A", 0, 0}};
    // The expected attribute is a default Attribute with only the background set to palette index
    // 1. The bold from SGR 1 must not carry into the blank.
    Attribute erased;
    erased.bg = Attribute::Color::ansi256(1);
    for (const Blanked &each : erasing) {
        Terminal terminal(nullptr, optionsOfSize(10, 5));
        fill(terminal);
        // SGR 1;41 sets bold and background 1 together, so the test can tell which of the two an
        // erase keeps.
        terminal.feedString("\x1b[1;41m");
        terminal.feedString(each.sequence);
        const CharData cell = *terminal.cellAt(each.col, each.row);
        EXPECT_EQ(cell.code, 0) << each.sequence;
        EXPECT_EQ(cell.attribute, erased) << each.sequence;
    }

    // SU blanks the bottom row and SD blanks the top row, so those are the rows checked.
    const Blanked scrolling[] = {{"\x1b[S", 0, 4}, {"\x1b[T", 0, 0}};
    for (const Blanked &each : scrolling) {
        Terminal terminal(nullptr, optionsOfSize(10, 5));
        fill(terminal);
        terminal.feedString("\x1b[1;41m");
        terminal.feedString(each.sequence);
        // This compares against the null cell, so the red background set just before must not
        // appear.
        EXPECT_EQ(*terminal.cellAt(each.col, each.row), CharData::nullCell) << each.sequence;
    }
}

// ED 0 that starts mid-row keeps that row's flag, because its head still continues the row above.
// Every row below is wiped, and their flags go with them.
TEST(TerminalEditing, EraseInDisplayBelowClearsTheWrapFlagOnlyFromColumnZero)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    // 26 characters across 10 columns fill rows 0 and 1 and put "uvwxyz" on row 2. Rows 1 and 2
    // therefore start out wrapped.
    terminal.feedString("abcdefghijklmnopqrstuvwxyz");
    ASSERT_TRUE(terminal.screenLine(1)->isWrapped);
    // CUP 2;3 is row 1, column 2. "kl" survives there, so row 1 stays joined to row 0.
    terminal.feedString("\x1b[2;3H\x1b[J");
    EXPECT_TRUE(terminal.screenLine(1)->isWrapped);
    EXPECT_FALSE(terminal.screenLine(2)->isWrapped);
    // This time the erase starts at column 0 and takes all of row 1, so its flag clears too.
    terminal.feedString("\x1b[2;1H\x1b[J");
    EXPECT_FALSE(terminal.screenLine(1)->isWrapped);
}

// EL 2 empties every cell of row 1 but leaves its link to row 0 in place.
TEST(TerminalEditing, EraseInLineKeepsTheWrapFlag)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    terminal.feedString("abcdefghijklmnopqrstuvwxyz");
    terminal.feedString("\x1b[2;1H\x1b[2K");
    EXPECT_TRUE(terminal.screenLine(1)->isWrapped);
    EXPECT_EQ(rowText(terminal, 1), "");
}

// ED 1 at row 0, column 9 erases the whole of row 0. Row 1 keeps its text, but it no longer
// continues anything, so its flag clears.
TEST(TerminalEditing, EraseInDisplayAboveThroughTheLastColumnEndsTheWrap)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    terminal.feedString("abcdefghijklmnopqrstuvwxyz");
    terminal.feedString("\x1b[1;10H\x1b[1J");
    EXPECT_FALSE(terminal.screenLine(1)->isWrapped);
    EXPECT_EQ(rowText(terminal, 1), "klmnopqrst");
}

// ED 1 from the last row's last column covers the whole screen, and the erase must stop there
// rather than walk one slot past it.
TEST(TerminalEditing, EraseInDisplayAboveOnTheLastRowTouchesNoLineBelowTheScreen)
{
    // A full ring: the slot after the last screen row is the oldest scrollback line.
    Terminal terminal(nullptr, optionsOfSize(10, 5, 2));
    // Eight lines on a 5-row screen with 2 lines of scrollback fill the ring exactly, and the
    // ASSERT checks this.
    terminal.feedString("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
    CircularBufferLineList &lines = terminal.buffer()->lines();
    ASSERT_TRUE(lines.isFull());
    // A marker on the oldest line: any write to the slot after the screen would clear this flag.
    lines[0].isWrapped = true;
    const int64_t count = lines.count();
    terminal.feedString("\x1b[5;10H\x1b[1J");
    EXPECT_TRUE(lines[0].isWrapped);
    // An unchanged count shows that the erase neither added nor dropped ring lines.
    EXPECT_EQ(lines.count(), count);
    EXPECT_EQ(screenText(terminal), (Screen{"", "", "", "", ""}));
}

// ED 3 drops every scrollback line, resets the offsets to zero and reports one scroll to 0. It
// changes nothing when no scrollback exists, and it leaves the alternate screen's buffer alone.
TEST(TerminalEditing, EraseSavedLinesKeepsOnlyTheScreen)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 5, 100));
    for (int line = 0; line < 105; ++line) {
        terminal.feedString((line == 0 ? "" : "\r\n") + std::to_string(line));
    }
    Buffer &b = *terminal.buffer();
    ASSERT_EQ(b.yBase(), 100);
    // The view sets this while the user reads the scrollback; no sequence does.
    terminal.setUserScrolling(true);
    // The view is parked mid-scrollback so the test can show that ED 3 resets it to 0.
    b.setYDisp(40);
    terminal.resetDirtyRows();
    // Scroll notifications from filling the buffer are discarded, so only those caused by ED 3 get
    // counted.
    delegate.scrollPositions.clear();

    terminal.feedString("\x1b[3J");
    EXPECT_EQ(b.lines().count(), 5);
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(b.yDisp(), 0);
    EXPECT_EQ(b.linesTop, 0);
    EXPECT_EQ(screenText(terminal), (Screen{"100", "101", "102", "103", "104"}));
    // The screen rows themselves did not change, yet they must still be marked for redraw.
    EXPECT_TRUE(terminal.dirtyRowRange().has_value());
    EXPECT_EQ(delegate.scrollPositions, std::vector<int64_t>{0});

    // Nothing above the screen: nothing changes.
    terminal.feedString("\x1b[3J");
    // A second ED 3 finds nothing above the screen, so the delegate gets no further scroll
    // position.
    EXPECT_EQ(b.lines().count(), 5);
    EXPECT_EQ(delegate.scrollPositions.size(), 1u);
    // The alternate screen has no scrollback, so ED 3 there must leave the line count at 5.
    terminal.activateAlternateScreen(std::nullopt);
    terminal.feedString("\x1b[3J");
    EXPECT_EQ(terminal.buffer()->lines().count(), 5);
}

// IL with the cursor on row 2 reports the whole region, rows 1 through 3, as dirty. ECH reports
// only the cursor row.
TEST(TerminalEditing, LineEditsMarkTheRegionDirty)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    fill(terminal);
    // The region is rows 1-3, and CUP 3;1 sets the cursor to row 2, which lies inside it.
    terminal.feedString("\x1b[2;4r\x1b[3;1H");
    terminal.resetDirtyRows();
    terminal.feedString("\x1b[L");
    EXPECT_EQ(terminal.dirtyRowRange(), std::make_optional(std::pair<int64_t, int64_t>{1, 3}));
    terminal.feedString("\x1b[2;4H");
    terminal.resetDirtyRows();
    terminal.feedString("\x1b[X");
    EXPECT_EQ(terminal.dirtyRowRange(), std::make_optional(std::pair<int64_t, int64_t>{1, 1}));
}

TEST(TerminalEditing, InsertedLinesReuseTheRingsLines)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    fill(terminal);
    std::vector<uint64_t> serials;
    for (int64_t row = 0; row < 5; ++row) {
        // Serials identify BufferLine objects, so comparing them shows whether IL moved existing
        // lines or made new ones.
        serials.push_back(terminal.screenLine(row)->serial());
    }
    terminal.feedString("\x1b[2;1H\x1b[L");
    // The bottom line went round to the cursor row, cleared: no line was made.
    EXPECT_EQ(terminal.screenLine(1)->serial(), serials[4]);
    // The old row 1 moved down one row, keeping its serial.
    EXPECT_EQ(terminal.screenLine(2)->serial(), serials[1]);
    // The reused line must also lose any wrap flag it carried from the bottom row.
    EXPECT_FALSE(terminal.screenLine(1)->isWrapped);
}

// REP writes a single-width cell a line's run at a time; cell by cell must leave the same buffer,
// whatever the modes, the frame and where the cursor stands.
TEST(TerminalEditing, RepeatLeavesWhatWritingTheCellOneAtATimeLeaves)
{
    // `setUp` places the cursor and usually writes the cell to repeat. `count` becomes REP's
    // parameter.
    struct RepeatCase {
        const char *setUp;
        int64_t count;
    };
    // The cases cover counts that wrap and scroll, a scroll region, margins entered from inside
    // and outside, autowrap off (?7l), insert mode (4h), a space with a background, no prior cell,
    // and a wide character.
    const RepeatCase cases[] = {
        {"\x1b[2;4Hz", 3},
        {"\x1b[2;4Hz", 7},
        {"\x1b[5;1Hz", 100},
        {"\x1b[2;1H", 12},
        {"\x1b[2;4H\x1b[41mz", 30},
        {"\x1b[2;4H\x1b[41m \x1b[m", 30},
        {"\x1b[2;4r\x1b[3;9Hz", 45},
        {"\x1b[?69h\x1b[3;6s\x1b[2;4Hz", 17},
        {"\x1b[?69h\x1b[3;6s\x1b[2;9Hz", 6},
        {"\x1b[?69h\x1b[3;6s\x1b[2;1Hz", 9},
        {"\x1b[?7l\x1b[2;4Hz", 20},
        {"\x1b[?7l\x1b[2;10Hz", 3},
        {"\x1b[4h\x1b[2;4Hz", 8},
        {"\x1b[2;4H\xe4\xb8\x80", 9},
    };
    for (const RepeatCase &c : cases) {
        Terminal repeated(nullptr, optionsOfSize(10, 5));
        Terminal oneByOne(nullptr, optionsOfSize(10, 5));
        // Both terminals get an identical fill and setup, so any difference can only come from REP
        // against the loop.
        for (Terminal *terminal : {&repeated, &oneByOne}) {
            fill(*terminal);
            terminal->feedString(c.setUp);
        }
        repeated.feedString("\x1b[" + std::to_string(c.count) + "b");
        // The cell left of the cursor, a wide character whole.
        Buffer &b = *oneByOne.buffer();
        // The cursor row in the ring is yBase plus y, because three scrollback lines sit above the
        // screen.
        const BufferLine &line = b.lines()[b.yBase() + b.y()];
        // At column 0 nothing lies to the left, so a default CharData is used. This matches the
        // table case where REP at column 0 writes blanks.
        CharData cell = b.x() == 0 ? CharData() : line[b.x() - 1];
        // A width of 0 marks the second cell of a wide character, so the loop steps back one more
        // cell to repeat the character whole.
        if (cell.width == 0) {
            cell = line[b.x() - 2];
        }
        for (int64_t i = 0; i < c.count; ++i) {
            // `putCharacter` writes one cell at a time and follows the same wrap, margin and
            // insert rules that REP must follow.
            b.putCharacter(cell);
        }
        // `printedState` covers the whole terminal state rather than just the text, so attributes,
        // wrap flags and the cursor must all match.
        EXPECT_EQ(calvero::testing::printedState(repeated), calvero::testing::printedState(oneByOne))
            << c.setUp << " x" << c.count;
    }
}
