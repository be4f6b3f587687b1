/*
 * Tests mode handling through the byte stream. DECRQM replies are checked for DEC private and ANSI
 * modes, and DECSET and DECRST are checked against the shared private-mode table. Writing modes
 * are shared by both buffers, and the tests cover the 47, 1047 and 1049 screen switches and how
 * the alternate screen is used again. They also cover the 80/132 column switch, character sets,
 * mouse and focus reporting, conformance level, cursor style, synchronized output and logging of
 * unhandled requests. screenImage gives comparable snapshots of the screen, and modeReport builds
 * the expected replies.
 */
#include "Kestrix/core/DecPrivateModes.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/Terminal.h"
#include "ReportingDelegate.h"
#include "TerminalTestSupport.h"
#include "tests/support/PrintedState.h"
#include "tests/support/StoredLineState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using testing::rowText;
using testing::TerminalWithHost;

// The active screen as a renderer and the print path see it: the buffer's positions, and every
// line's size, flags, images, fill and cells byte for byte, payloads included. Where printing last
// wrote is left out: a screen switch makes the next character start a cell of its own either way.
std::vector<std::string> screenImage(Terminal &terminal)
{
    // Starts from the printed-state lines, whose final entry is dropped just below.
    std::vector<std::string> image = calvero::testing::printedState(terminal);
    image.pop_back();
    Buffer &screen = *terminal.buffer();
    // A single summary line adds cursor, yBase, yDisp, scroll region, margins and the count of
    // lines with images, so a difference in any of them fails the comparison.
    image.push_back("cursor " + std::to_string(screen.x()) + "," + std::to_string(screen.y()) + " yBase " +
                    std::to_string(screen.yBase()) + " yDisp " + std::to_string(screen.yDisp()) + " region " +
                    std::to_string(screen.scrollTop()) + "-" + std::to_string(screen.scrollBottom()) +
                    " margins " + std::to_string(screen.marginLeft()) + "-" +
                    std::to_string(screen.marginRight()) + " images " +
                    std::to_string(screen.linesWithImagesCount()));
    // lines() holds the whole ring, scrollback rows included, so rows that have scrolled out of
    // view are compared too.
    for (int64_t row = 0; row < screen.lines().count(); ++row) {
        image.push_back(calvero::testing::storedLineState(screen.lines()[row]));
    }
    return image;
}

std::string modeReport(const std::string &mode, int state, bool decPrivate, bool eightBit = false)
{
    // Builds "CSI [?]mode;state$y", using the byte 0x9b for CSI when eightBit is set. For example,
    // modeReport("25", 1, true) is "\x1b[?25;1$y". The states follow DECRQM: 0 unknown, 1 set, 2
    // reset, 3 permanently set, 4 permanently reset.
    return std::string(eightBit ? "\x9b" : "\x1b[") + (decPrivate ? "?" : "") + mode + ";" +
           std::to_string(state) + "$y";
}

TEST(TerminalModes, ModeRequestsAnswerTheStateAfterConstruction)
{
    // These are the states right after construction. 9999 is not in the table, so it reports 0.
    const std::pair<const char *, int> privateModes[] = {
        {"1", 2},    {"2", 3},    {"3", 2},    {"5", 2},    {"6", 2},    {"7", 1},    {"8", 3},
        {"10", 4},   {"13", 4},   {"25", 1},   {"40", 1},   {"47", 2},   {"95", 4},   {"1001", 4},
        {"1034", 4}, {"1047", 2}, {"1048", 2}, {"1049", 2}, {"2026", 2}, {"9999", 0},
    };
    for (const auto &[mode, state] : privateModes) {
        // Each mode gets a fresh host, because the S8C1T fed below would otherwise carry over to
        // the next mode's 7-bit request.
        TerminalWithHost host;
        EXPECT_EQ(host.reply(std::string("\x1b[?") + mode + "$p"), modeReport(mode, state, true)) << mode;
        host.terminal.feedString("\x1b G"); // S8C1T
        EXPECT_EQ(host.reply(std::string("\x1b[?") + mode + "$p"), modeReport(mode, state, true, true))
            << mode;
    }
    const std::pair<const char *, int> ansiModes[] = {
        {"0", 0}, {"1", 4},  {"2", 4},  {"3", 4},  {"4", 2},
        {"6", 0}, {"12", 3}, {"19", 4}, {"20", 2}, {"21", 0},
    };
    for (const auto &[mode, state] : ansiModes) {
        TerminalWithHost host;
        EXPECT_EQ(host.reply(std::string("\x1b[") + mode + "$p"), modeReport(mode, state, false)) << mode;
    }
    TerminalWithHost host;
    // A request with no mode number answers mode 0 as unknown, with the '?' kept for the private
    // form.
    EXPECT_EQ(host.reply("\x1b[$p"), "\x1b[0;0$y");
    EXPECT_EQ(host.reply("\x1b[?$p"), "\x1b[?0;0$y");
}

TEST(TerminalModes, PrivateModesSetAndResetWhatTheRequestReports)
{
    const char *modes[] = {"1",    "4",    "6",    "7",    "9",    "12",   "40",   "45",
                           "47",   "66",   "69",   "1000", "1002", "1003", "1004", "1005",
                           "1006", "1015", "1016", "1047", "1048", "1049", "2004", "2026"};
    for (const char *mode : modes) {
        // A fresh host for each mode means no mode starts out already set by the one tested before
        // it.
        TerminalWithHost host;
        host.terminal.feedString(std::string("\x1b[?") + mode + "h");
        EXPECT_EQ(host.reply(std::string("\x1b[?") + mode + "$p"), modeReport(mode, 1, true)) << mode;
        host.terminal.feedString(std::string("\x1b[?") + mode + "l");
        EXPECT_EQ(host.reply(std::string("\x1b[?") + mode + "$p"), modeReport(mode, 2, true)) << mode;
    }
}

// The table set, reset and the request share: every row found by its number, no number between
// them found.
TEST(TerminalModes, EveryPrivateModeRowIsFoundByItsNumberAndNoOtherNumberIs)
{
    // Walks the rows in table order and checks every number in the gap below each row. The gaps
    // are covered fully only when the numbers rise, and each row must be the one found for its own
    // number.
    int64_t next = 0;
    for (const DecPrivateMode &row : decPrivateModeTable()) {
        for (; next < row.number; ++next) {
            EXPECT_EQ(findDecPrivateMode(next), nullptr) << next;
        }
        EXPECT_EQ(findDecPrivateMode(row.number), &row) << row.name;
        next = row.number + 1;
    }
    // After the loop, next is one past the highest number in the table.
    EXPECT_EQ(findDecPrivateMode(next), nullptr);
    EXPECT_EQ(findDecPrivateMode(-1), nullptr);
}

// Every DEC private mode the terminal knows, seen from the host: what DECRQM answers after DECSET and
// then after DECRST, and which of the two is logged as unhandled. Set and reset take their modes
// from the table the request reads, so a mode they change is never reported unknown.
TEST(TerminalModes, EveryPrivateModeReportsWhatSettingAndResettingItLeave)
{
    // afterSet and afterReset are the DECRQM states expected after DECSET and after DECRST. The
    // two flags say whether each of those requests prints an unhandled-mode line.
    struct Case {
        int mode;
        int afterSet;
        int afterReset;
        bool setLogged;
        bool resetLogged;
    };
    // Worked rows: 2 reports 3 both times and only its reset is logged; 63 reports 0 both times
    // yet only its reset is logged; 41 and 95 log only the set. The last three numbers are not in
    // the table and log both requests.
    const Case cases[] = {
        {1, 1, 2, false, false},    {2, 3, 3, false, true},     {3, 1, 2, false, false},
        {4, 1, 2, false, false},    {5, 1, 2, false, false},    {6, 1, 2, false, false},
        {7, 1, 2, false, false},    {8, 3, 3, true, true},      {9, 1, 2, false, false},
        {10, 4, 4, true, true},     {12, 1, 2, false, false},   {13, 4, 4, true, true},
        {14, 4, 4, true, true},     {18, 4, 4, true, true},     {19, 4, 4, true, true},
        {25, 1, 2, false, false},   {30, 3, 3, true, true},     {40, 1, 2, false, false},
        {41, 4, 4, true, false},    {42, 4, 4, true, true},     {44, 4, 4, true, true},
        {45, 1, 2, false, false},   {46, 4, 4, true, true},     {47, 1, 2, false, false},
        {63, 0, 0, false, true},    {66, 1, 2, false, false},   {67, 4, 4, true, true},
        {69, 1, 2, false, false},   {80, 4, 4, true, true},     {95, 4, 4, true, false},
        {1000, 1, 2, false, false}, {1001, 4, 4, true, true},   {1002, 1, 2, false, false},
        {1003, 1, 2, false, false}, {1004, 1, 2, false, false}, {1005, 1, 2, false, false},
        {1006, 1, 2, false, false}, {1015, 1, 2, false, false}, {1016, 1, 2, false, false},
        {1034, 4, 4, false, false}, {1047, 1, 2, false, false}, {1048, 1, 2, false, false},
        {1049, 1, 2, false, false}, {2004, 1, 2, false, false}, {2026, 1, 2, false, false},
        {0, 0, 0, true, true},      {11, 0, 0, true, true},     {2027, 0, 0, true, true},
    };
    for (const Case &c : cases) {
        const std::string mode = std::to_string(c.mode);
        TerminalWithHost host;
        // Logging is turned on so that an unhandled request prints to stdout. Each capture wraps a
        // single feed, which shows whether that feed alone printed anything.
        host.terminal.setSilentLog(false);
        ::testing::internal::CaptureStdout();
        host.terminal.feedString("\x1b[?" + mode + "h");
        const bool setLogged = !::testing::internal::GetCapturedStdout().empty();
        EXPECT_EQ(host.reply("\x1b[?" + mode + "$p"), modeReport(mode, c.afterSet, true)) << mode;
        ::testing::internal::CaptureStdout();
        host.terminal.feedString("\x1b[?" + mode + "l");
        const bool resetLogged = !::testing::internal::GetCapturedStdout().empty();
        EXPECT_EQ(host.reply("\x1b[?" + mode + "$p"), modeReport(mode, c.afterReset, true)) << mode;
        EXPECT_EQ(setLogged, c.setLogged) << mode;
        EXPECT_EQ(resetLogged, c.resetLogged) << mode;
    }
}

// A mode is one the host can change, and then DECSET reports it set and DECRST reset, or one the
// terminal holds whatever the host asks, and then the report says it is permanent (or unknown).
TEST(TerminalModes, AModeTheHostCannotChangeReportsItselfPermanent)
{
    for (const DecPrivateMode &row : decPrivateModeTable()) {
        const std::string mode = std::to_string(row.number);
        TerminalWithHost host;
        const std::string request = "\x1b[?" + mode + "$p";
        const std::string atStart = host.reply(request);
        host.terminal.feedString("\x1b[?" + mode + "h");
        const std::string afterSet = host.reply(request);
        host.terminal.feedString("\x1b[?" + mode + "l");
        const std::string afterReset = host.reply(request);
        // Equal replies after set and reset mean the host cannot change the mode, so the reply
        // must also match the start and be 3, 4 or 0. Otherwise the mode must move between 1 and
        // 2.
        if (afterSet == afterReset) {
            EXPECT_EQ(atStart, afterSet) << row.name;
            EXPECT_TRUE(afterSet == modeReport(mode, 3, true) || afterSet == modeReport(mode, 4, true) ||
                        afterSet == modeReport(mode, 0, true))
                << row.name << ": " << afterSet;
        } else {
            EXPECT_EQ(afterSet, modeReport(mode, 1, true)) << row.name;
            EXPECT_EQ(afterReset, modeReport(mode, 2, true)) << row.name;
        }
    }
}

TEST(TerminalModes, WritingModesChangeInTheTerminalAndBothBuffers)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Turns on insert mode (ANSI mode 4) and margin mode (69) and turns wraparound (7) off. All
    // three must reach the terminal's own copy and both buffers.
    t.feedString("\x1b[4h\x1b[?69h\x1b[?7l");
    for (const Buffer *each : {t.normalBuffer(), t.altBuffer()}) {
        EXPECT_TRUE(each->modes().insertMode);
        EXPECT_TRUE(each->modes().marginMode);
        EXPECT_FALSE(each->modes().wraparound);
    }
    EXPECT_TRUE(t.writingModes().insertMode && t.writingModes().marginMode && !t.writingModes().wraparound);
    // The ANSI request for mode 4 reads the same state that DECSET-style changes write.
    EXPECT_EQ(host.reply("\x1b[4$p"), "\x1b[4;1$y");
    t.feedString("\x1b[4l\x1b[?69l\x1b[?7h");
    for (const Buffer *each : {t.normalBuffer(), t.altBuffer()}) {
        EXPECT_FALSE(each->modes().insertMode || each->modes().marginMode || !each->modes().wraparound);
    }
}

TEST(TerminalModes, WritingModesSetOnOneScreenGovernTheOtherAndSurviveANewScreen)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Wraparound turned off on the normal screen: the alternate screen overwrites its last column.
    t.feedString("\x1b[?7l\x1b[?1049h0123456789AB");
    EXPECT_EQ(rowText(t, 0), "012345678B");
    EXPECT_EQ(rowText(t, 1), "");
    // Insert mode turned on on the alternate screen: the normal screen shifts its text.
    t.feedString("\x1b[4h\x1b[?1049l\x1b[Hxy\x1b[Hab");
    EXPECT_EQ(rowText(t, 0), "abxy");
    // A full reset builds a new normal screen, which reads the reset modes and later changes.
    t.feedString("\x1b"
                 "c0123456789AB");
    EXPECT_EQ(rowText(t, 0), "0123456789");
    EXPECT_EQ(rowText(t, 1), "AB");
    // After the reset, turning wraparound off again still governs the new normal screen: row 3
    // (CUP 3) ends in "D".
    t.feedString("\x1b[?7l\x1b[3H0123456789CD");
    EXPECT_EQ(rowText(t, 2), "012345678D");
}

TEST(TerminalModes, UnknownModesDoNotStopTheRestOfTheList)
{
    TerminalWithHost host;
    // 9999 and 63 are unknown and 41 is not acted on, yet 1 still takes effect in the same list;
    // unknown ANSI 30 likewise does not stop 20.
    host.terminal.feedString("\x1b[?9999;1;41;63h\x1b[30;20h");
    EXPECT_TRUE(host.terminal.applicationCursor());
    EXPECT_TRUE(host.terminal.lineFeedMode());
    // Other intermediates do nothing.
    host.terminal.feedString("\x1b[>1l\x1b[>20l");
    EXPECT_TRUE(host.terminal.applicationCursor());
    EXPECT_TRUE(host.terminal.lineFeedMode());
    host.terminal.feedString("\x1b[20l");
    EXPECT_FALSE(host.terminal.lineFeedMode());
}

TEST(TerminalModes, SoftResetTurnsInsertModeOffEverywhere)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // This sets insert, no wrap, origin, application cursor, mode 66 and a hidden cursor, selects
    // VT100 level with DECSCL and makes the text red. The next lines change palette entry 1 and
    // designate line drawing into every set.
    t.feedString("\x1b[4h\x1b[?7l\x1b[?6h\x1b[?1h\x1b[?66h\x1b[?25l\x1b[61\"p\x1b[31m");
    t.feedString("\x1b]4;1;rgb:01/02/03\x1b\\");
    // Line drawing in every set, G1 shifted in.
    t.feedString("\x1b(0\x1b)0\x1b*0\x1b+0\x0e");
    const int revealed = host.delegate.revealed;
    // This is DECSTR, the soft reset.
    t.feedString("\x1b[!p");
    for (const Buffer *each : {t.normalBuffer(), t.altBuffer()}) {
        EXPECT_FALSE(each->modes().insertMode);
        EXPECT_TRUE(each->modes().wraparound);
    }
    EXPECT_FALSE(t.writingModes().insertMode);
    EXPECT_TRUE(t.writingModes().wraparound);
    EXPECT_FALSE(t.originMode() || t.applicationCursor() || t.applicationKeypad() || t.cursorHidden());
    EXPECT_EQ(t.curAttr(), Attribute());
    // The reset brings the conformance back to VT500, even though DECSCL had set VT100.
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt500);
    EXPECT_EQ(t.ansiColors(), t.defaultAnsiColors());
    // Showing the hidden cursor again is told to the delegate once.
    EXPECT_EQ(host.delegate.revealed, revealed + 1);
    // Every set is ASCII again, G0 in use, and whichever set a shift brings in.
    t.feedString("\x1b[Hq\x0eq\x1bnq\x1boq\x1b~q\x0f");
    EXPECT_EQ(rowText(t, 0), "qqqqq");
    // Before the soft reset the three q's print as line-drawing glyphs; the same line after it
    // prints plain q's.
    t.feedString("\x1b[2;1HA\x1b(0qqq\x1b[!pqqq\r\n");
    EXPECT_EQ(rowText(t, 1), "A\u2500\u2500\u2500qqq");
}

TEST(TerminalModes, AlternateScreenModesKeepOrClearItsContents)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // 47 keeps the alternate screen's contents, so the X written there is still shown when the
    // screen is entered again.
    t.feedString("\x1b[?47hX\x1b[?47l");
    EXPECT_FALSE(t.isAlternateBufferActive());
    t.feedString("\x1b[?47h");
    EXPECT_TRUE(t.isAlternateBufferActive());
    EXPECT_EQ(rowText(t, 0), "X");
    EXPECT_EQ(host.reply("\x1b[?47$p"), "\x1b[?47;1$y");
    // Leaving by 1047 and entering again gives an empty screen.
    t.feedString("\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(rowText(t, 0), "");
    // Five switches were made in all: 47h, 47l, 47h, 1047l and 1047h.
    EXPECT_EQ(host.delegate.bufferSwitches, 5);
}

TEST(TerminalModes, ScreenSwitchShowsAHiddenCursorAndMarksTheScreenDirty)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    t.feedString("\x1b[?25l");
    EXPECT_EQ(host.delegate.concealed, 1);
    t.resetDirtyRows();
    t.feedString("\x1b[?1049h");
    EXPECT_FALSE(t.cursorHidden());
    EXPECT_EQ(host.delegate.revealed, 1);
    // The switch marks the screen's rows dirty, so a renderer redraws the newly shown screen.
    EXPECT_EQ(t.dirtyRowRange(), (std::pair<int64_t, int64_t>{0, 4}));
    // Showing a visible cursor tells nobody.
    t.feedString("\x1b[?25h");
    EXPECT_EQ(host.delegate.revealed, 1);
}

TEST(TerminalModes, Mode1049RestoresTheCursorOfTheNormalScreen)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // CUP 3;4 is column 3, row 2 counted from zero. "abc" moves the cursor on to column 6, and
    // 1049 saves that position when it switches.
    t.feedString("\x1b[3;4Habc\x1b[?1049h");
    EXPECT_TRUE(t.isAlternateBufferActive());
    t.feedString("\x1b[5;9Hxyz\x1b[?1049l");
    EXPECT_FALSE(t.isAlternateBufferActive());
    // The cursor saved on entry comes back, not the alternate screen's cursor after "xyz".
    EXPECT_EQ(t.cursorPosition(), (std::pair<int64_t, int64_t>{6, 2}));
    EXPECT_EQ(rowText(t, 2), "   abc");
    // The alternate screen was cleared on the way out.
    t.feedString("\x1b[?47h");
    // Entering with 47, which does not clear, still shows an empty row 4, so "xyz" was erased when
    // 1049 left.
    EXPECT_EQ(rowText(t, 4), "");
}

// A program's start and exit each switch screens: the alternate screen keeps its lines across them.
TEST(TerminalModes, TheAlternateScreenUsesTheSameLinesOnEverySwitch)
{
    Terminal t(nullptr, testing::optionsOfSize(10, 5));
    const auto serials = [&t] {
        std::vector<uint64_t> each;
        for (int64_t row = 0; row < t.rows(); ++row) {
            each.push_back(t.screenLine(row)->serial());
        }
        // Sorted because the line feeds at the bottom rotate the rows, which changes their order
        // but not which lines are used.
        std::sort(each.begin(), each.end());
        return each;
    };
    t.feedString("\x1b[?1049htext\x1b[5;1H\n\n");
    const std::vector<uint64_t> first = serials();
    t.feedString("\x1b[?1049l\x1b[?1049h");
    EXPECT_EQ(serials(), first);
    t.feedString("\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(serials(), first);
}

// The alternate screen entered again, whatever it showed before, however it was left and whatever the
// size became meanwhile, reads and behaves exactly as in a terminal that never showed it, and holds
// on to no hyperlink of what it showed.
TEST(TerminalModes, AnAlternateScreenEnteredAgainActsAsAFreshOne)
{
    // There are 7 visits, 3 ways out and 3 sizes, so 63 combinations. Each one compares a terminal
    // that visited the alternate screen with one that never did.
    const std::pair<const char *, const char *> visits[] = {
        {"nothing", ""},
        {"colours and erases in colour",
         "\x1b[41mred\x1b[2K\x1b[3;1H\x1b[44mblue\x1b[J\x1b[5;8H\x1b[42m\x1b[1K"},
        {"a hyperlink", "\x1b[2;2H\x1b]8;;http://example.com/a\x1b\\linked\x1b]8;;\x1b\\ text"},
        {"wrapped and wide text", "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\xe5\x85\xad"
                                  "abcdefghijkle\xcc\x81"},
        {"a double-width line", "\x1b[3;1H\x1b#6wide\x1b[4;1H\x1b#3top"},
        {"scrolls of the screen and of a region",
         "one\x1b[5;1H\ntwo\n\nthree\x1b[2;4r\x1b[4;1Hfour\n\n\x1b[2;1H\x1bM\x1bM\x1b[r"},
        {"inserted and deleted lines", "a\r\nb\r\nc\x1b[2;1H\x1b[2L\x1b[1;1H\x1b[3M"},
    };
    const std::pair<const char *, const char *> leaves[] = {
        {"1049", "\x1b[?1049l"},
        {"1047", "\x1b[?1047l"},
        {"47 then 1047", "\x1b[?47l\x1b[?1047l"},
    };
    const std::pair<int64_t, int64_t> sizesMeanwhile[] = {{10, 5}, {7, 3}, {14, 7}};
    // Writes two rows on the normal screen and homes the cursor, so both terminals have the same
    // normal screen.
    const std::string setUp = "normal\r\nscreen\x1b[H";
    // Printing, erasing and scrolling on the screen entered again.
    const std::string after = "\x1b[2;3Hxy\x1b[41m\x1b[K\x1b[m\x1b[3;1H\xe4\xb8\x80z\x1b[45m\x1b[2@\x1b[m"
                              "\x1b[1;1H\x1b[2P\x1b[9;1H\nlast line that wraps\n\n";
    for (const auto &[visitName, visit] : visits) {
        for (const auto &[leaveName, leave] : leaves) {
            for (const auto &[cols, rows] : sizesMeanwhile) {
                SCOPED_TRACE(std::string(visitName) + ", left by " + leaveName + ", then " +
                             std::to_string(cols) + "x" + std::to_string(rows));
                Terminal reused(nullptr, testing::optionsOfSize(10, 5));
                Terminal fresh(nullptr, testing::optionsOfSize(10, 5));
                // The visit ends where it started, so the normal screen's cursor is the same either way.
                reused.feedString(setUp + "\x1b[?1049h" + visit + "\x1b[m\x1b[H" + leave);
                fresh.feedString(setUp);
                for (Terminal *each : {&reused, &fresh}) {
                    each->resizeScreen(cols, rows);
                    each->feedString("\x1b[?1049h");
                }
                EXPECT_EQ(screenImage(reused), screenImage(fresh));
                reused.feedString(after);
                fresh.feedString(after);
                EXPECT_EQ(screenImage(reused), screenImage(fresh));
                // Atoms still held by no cell are pruned first, so any hyperlink left over from
                // the visit shows up as a difference in held bytes.
                reused.pruneUnusedAtoms();
                fresh.pruneUnusedAtoms();
                EXPECT_EQ(reused.heldAtomBytes(), fresh.heldAtomBytes());
            }
        }
    }
}

TEST(TerminalModes, ReverseWraparoundNeedsWraparound)
{
    TerminalWithHost host;
    // Mode 45 is asked for while wraparound is off, and the request does not take effect.
    host.terminal.feedString("\x1b[?7l\x1b[?45h");
    EXPECT_FALSE(host.terminal.reverseWraparound());
    host.terminal.feedString("\x1b[?7h\x1b[?45h");
    EXPECT_TRUE(host.terminal.reverseWraparound());
}

TEST(TerminalModes, ReverseVideoAttributeIsReportedUntilTheAttributeChanges)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Mode 5 sets the current attribute's foreground and background to the default inverted
    // colour.
    t.feedString("\x1b[?5h");
    EXPECT_EQ(t.curAttr().fg, Attribute::Color::defaultInvertedColor());
    EXPECT_EQ(t.curAttr().bg, Attribute::Color::defaultInvertedColor());
    EXPECT_EQ(host.reply("\x1b[?5$p"), "\x1b[?5;1$y");
    // Any SGR change makes the request report 2, even though mode 5 was never reset.
    t.feedString("\x1b[1m");
    EXPECT_EQ(host.reply("\x1b[?5$p"), "\x1b[?5;2$y");
    t.feedString("\x1b[?5l");
    // Resetting mode 5 leaves the default attribute, with the bold set in between cleared as well.
    EXPECT_EQ(t.curAttr(), Attribute());
}

TEST(TerminalModes, FocusReportingSendsTheCurrentStateAtOnce)
{
    TerminalWithHost host;
    // The terminal starts focused, so turning reporting on replies with focus-in at once. Turning
    // it off sends nothing.
    EXPECT_EQ(host.reply("\x1b[?1004h"), "\x1b[I");
    EXPECT_EQ(host.reply("\x1b[?1004l"), "");
    // With reporting off, losing focus sends nothing.
    host.terminal.setFocused(false);
    EXPECT_EQ(host.delegate.sent, "");
    host.terminal.feedString("\x1b G"); // S8C1T
    // After S8C1T, turning reporting on again reports focus-out, the current state, with the 0x9b
    // introducer.
    EXPECT_EQ(host.reply("\x1b[?1004h"), "\x9bO");
    host.delegate.sent.clear();
    host.terminal.setFocused(true);
    EXPECT_EQ(host.delegate.sent, "\x9bI");
}

TEST(TerminalModes, SynchronizedOutputTellsTheStartOnceAndReArmsItsTimeOut)
{
    // ManualTaskQueue moves time only when advance is called, so the time-out can be checked to
    // the millisecond.
    ManualTaskQueue queue;
    TerminalWithHost host(testing::optionsOfSize(10, 5), &queue);
    host.terminal.feedString("\x1b[?2026h");
    queue.advance(600ms);
    // The second 2026h is not told again, but it restarts the time-out. Still active at 1200 ms
    // and expired by 1600 ms, the time-out lies between 600 and 1000 ms after the restart.
    host.terminal.feedString("\x1b[?2026h");
    EXPECT_EQ(host.delegate.synchronizedOutput, std::vector<bool>{true});
    queue.advance(600ms);
    EXPECT_TRUE(host.terminal.synchronizedOutputActive());
    queue.advance(400ms);
    EXPECT_FALSE(host.terminal.synchronizedOutputActive());
    EXPECT_EQ(host.delegate.synchronizedOutput, (std::vector<bool>{true, false}));

    // Set then reset, with no waiting, tells the delegate both the start and the end.
    host.terminal.feedString("\x1b[?2026h\x1b[?2026l");
    EXPECT_EQ(host.delegate.synchronizedOutput, (std::vector<bool>{true, false, true, false}));
}

TEST(TerminalModes, ColumnSwitchNeedsPermissionAndStartsAFreshScreen)
{
    TerminalWithHost host(testing::optionsOfSize(80, 5));
    Terminal &t = host.terminal;
    // With 40 reset, the 132-column request is ignored: no resize and no delegate call.
    t.feedString("text\x1b[?40l\x1b[?3h");
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(host.delegate.resizes, 0);

    // Once 40 allows it, the switch resizes the terminal, its buffer and its options to 132
    // columns and clears the screen. The hidden cursor stays hidden.
    t.feedString("\x1b[?40h\x1b[?25l\x1b[?3h");
    EXPECT_EQ(t.cols(), 132);
    EXPECT_EQ(t.buffer()->cols(), 132);
    EXPECT_EQ(t.options().cols, 132);
    EXPECT_EQ(rowText(t, 0), "");
    EXPECT_TRUE(t.cursorHidden());
    EXPECT_EQ(host.delegate.resizes, 1);
    EXPECT_EQ(host.reply("\x1b[?3$p"), "\x1b[?3;1$y");

    // Going back to 80 columns is a second resize and is told to the delegate as well.
    t.feedString("\x1b[?3l");
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(host.delegate.resizes, 2);
    EXPECT_EQ(host.reply("\x1b[?3$p"), "\x1b[?3;2$y");
}

// A host switching back and forth makes the screen anew at each switch: the memory of each width
// serves again, rather than fresh memory mapped and the old given back every time.
TEST(TerminalModes, ColumnSwitchesBackAndForthReuseEachWidthsMemory)
{
    Terminal t(nullptr, testing::optionsOfSize(80, 5, 1000));
    const auto pool = [&t] { return t.normalBuffer()->cellAllocator().pool(); };
    t.feedString("\x1b[?3h");
    // The pool is read straight after each switch, so these two pointers are the memory of the
    // 132- and 80-column screens.
    const CellPool *const wide = pool();
    t.feedString("\x1b[?3l");
    const CellPool *const narrow = pool();
    for (int i = 0; i < 20; ++i) {
        // Each round writes a line before switching, so every switch really rebuilds a screen that
        // has content, and the checks show it still uses the memory kept for that width.
        t.feedString("line\r\n\x1b[?3h");
        EXPECT_EQ(pool(), wide);
        EXPECT_EQ(t.buffer()->cols(), 132);
        t.feedString("line\r\n\x1b[?3l");
        EXPECT_EQ(pool(), narrow);
        EXPECT_EQ(t.altBuffer()->cols(), 80);
    }
    EXPECT_EQ(rowText(t, 0), "");
}

TEST(TerminalModes, ModeTwoDesignatesAsciiIntoEverySet)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Line drawing goes into all four sets.
    t.feedString("\x1b(0\x1b)0\x1b*0\x1b+0");
    ASSERT_TRUE(t.charset().has_value());
    // Resetting mode 2 leaves the designated sets as they were.
    t.feedString("\x1b[?2l");
    EXPECT_TRUE(t.charset().has_value());
    // Setting mode 2 designates ASCII into every set, and ASCII is held as no set.
    t.feedString("\x1b[?2h");
    EXPECT_FALSE(t.charset().has_value());
    for (const auto &each : t.gCharsets()) {
        EXPECT_FALSE(each.has_value());
    }
}

TEST(TerminalModes, MouseModesTellTheDelegate)
{
    TerminalWithHost host;
    const int before = host.delegate.mouseModeChanges;
    host.terminal.feedString("\x1b[?1002h");
    EXPECT_EQ(host.terminal.mouseMode(), Terminal::MouseMode::buttonEventTracking);
    // Resetting 1000 after 1002 turns mouse reporting off.
    host.terminal.feedString("\x1b[?1000l");
    EXPECT_EQ(host.terminal.mouseMode(), Terminal::MouseMode::off);
    // Each of the two requests tells the delegate once.
    EXPECT_EQ(host.delegate.mouseModeChanges, before + 2);
}

TEST(TerminalModes, ConformanceLevelChoosesSevenOrEightBitReplies)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // DECSCL 64;2 gives level VT400 with 8-bit replies. Later, 62;1 chooses 7-bit replies, 63;0
    // chooses 8-bit, and 61 forces 7-bit.
    t.feedString("\x1b[64;2\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt400);
    EXPECT_TRUE(t.cc().send8bit);
    EXPECT_EQ(host.reply("\x1b[5n"), "\x9b"
                                     "0n");
    // With no second number, 65 keeps the 8-bit replies already chosen.
    t.feedString("\x1b[65\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt500);
    EXPECT_TRUE(t.cc().send8bit);
    t.feedString("\x1b[61\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt100);
    EXPECT_FALSE(t.cc().send8bit);
    t.feedString("\x1b[63;0\"p");
    EXPECT_TRUE(t.cc().send8bit);
    t.feedString("\x1b[62;1\"p");
    EXPECT_EQ(t.conformance(), Terminal::TerminalConformance::vt200);
    EXPECT_FALSE(t.cc().send8bit);
}

TEST(TerminalModes, CursorStyleChangesAreToldOnce)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // The same style twice is told to the delegate once.
    t.feedString("\x1b[4 q\x1b[4 q");
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::steadyUnderline);
    EXPECT_EQ(host.delegate.cursorStyles, std::vector{CursorStyle::steadyUnderline});
    // Style 7 is rejected, and "2q" without the space is not a cursor-style request, so the style
    // stays as it was.
    t.feedString("\x1b[7 q\x1b[2q");
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::steadyUnderline);
    // An empty parameter and 1 both give the blinking block.
    const std::pair<const char *, CursorStyle> cases[] = {
        {"\x1b[ q", CursorStyle::blinkBlock},      {"\x1b[2 q", CursorStyle::steadyBlock},
        {"\x1b[3 q", CursorStyle::blinkUnderline}, {"\x1b[5 q", CursorStyle::blinkBar},
        {"\x1b[6 q", CursorStyle::steadyBar},      {"\x1b[1 q", CursorStyle::blinkBlock},
    };
    for (const auto &[request, style] : cases) {
        t.feedString(request);
        EXPECT_EQ(t.options().cursorStyle, style) << request;
    }
}

TEST(TerminalModes, ShiftEscapeOptionTakesZeroAndOne)
{
    TerminalWithHost host;
    host.terminal.feedString("\x1b[>1s");
    EXPECT_TRUE(host.terminal.mouseShiftCapture());
    // 2 leaves the capture on.
    host.terminal.feedString("\x1b[>2s");
    EXPECT_TRUE(host.terminal.mouseShiftCapture());
    // An empty parameter turns the capture off.
    host.terminal.feedString("\x1b[>s");
    EXPECT_FALSE(host.terminal.mouseShiftCapture());
}

TEST(TerminalModes, UnhandledRequestsAreLoggedOnlyWhenLoggingIsOn)
{
    const std::pair<const char *, const char *> cases[] = {
        {"\x1b[?2l", "Info: Unhandled DEC Private Mode Reset (DECRST) with 2\n"},
        {"\x1b[?41h", "Info: Unhandled DEC Private Mode Set (DECSET) with 41\n"},
        {"\x1b[?63l", "Info: Unhandled DEC Private Mode Reset (DECRST) with 63\n"},
        {"\x1b[30h", "Info: Unhandled verbatim setMode with 30 and []\n"},
        {"\x1b[>4h", "Info: Unhandled setMode (SM) with 4 and [62]\n"},
        {"\x1b[1;2%!p", "Info: Unhandled CSI 3733 with pars=[1, 2]\n"},
        {"\x1b[1c", "Info: SendDeviceAttributes got [1] and \n"},
        {"\x1b[11t", "Info: Unhandled Window command: [11]\n"},
        {"\x1b[x", "Info: Not implemented CSI x with collect: collect=[] and pars=[0]\n"},
        {"\x1b[2{", "Info: CSI # { not implemented - XTPUSHSGR with [2]\n"},
        {"\x1b[}", "Info: CSI # } not implemented- XTPOPSGR with [0]\n"},
        {"\x1b[30l\x1b[?95l\x1b[?41l", ""},
    };
    for (const auto &[request, line] : cases) {
        TerminalWithHost host;
        ::testing::internal::CaptureStdout();
        // The first feed runs with logging still silent, so anything captured must come from the
        // second feed. The last case checks that those three requests print nothing even with
        // logging on.
        host.terminal.feedString(request);
        host.terminal.setSilentLog(false);
        host.terminal.feedString(request);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), line) << request + 1;
    }
}

} // namespace
} // namespace kestrix
