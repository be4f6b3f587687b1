/*
 * Tests how a terminal answers host queries and window requests. Replies are assembled by
 * TerminalInternals::sendReply from mixed pieces and reach the delegate in one call. Their
 * introducers switch from escape pairs to single C1 bytes once the host feeds ESC space G.
 * TerminalWithHost pairs a terminal with a recording delegate, so each test feeds a request and
 * compares the bytes sent back: device attributes, status and cursor reports, rectangle checksums,
 * size reports, window commands and the title stacks. A null delegate turns replies and window
 * operations into no-ops.
 */
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalInternals.h"
#include "ReportingDelegate.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::RecordingDelegate;
using testing::TerminalWithHost;
using Kind = WindowManipulationCommand::Kind;

// The five pieces are an introducer string, a byte vector, a std::string, a C string and a single
// byte; sendReply appends them in order, so ESC [ + "1;" + "2" + "x" + 'R' arrives as one string
// through a single delegate call.
TEST(TerminalReplies, ItemsOfEveryKindGoOutConcatenatedInOneCall)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, TerminalOptions{});
    const std::vector<uint8_t> bytes = {'1', ';'};
    const std::string text = "2";
    TerminalInternals::sendReply(terminal,
                                 {TerminalInternals::csi(terminal), bytes, text, "x", uint8_t{'R'}});
    EXPECT_EQ(delegate.sent, "\x1b[1;2xR");
    EXPECT_EQ(delegate.sendCalls, 1);

    // An empty list still makes a call and the count goes from 1 to 2, so empty replies are not
    // filtered out before sending.
    TerminalInternals::sendReply(terminal, {});
    EXPECT_EQ(delegate.sendCalls, 2);
}

TEST(TerminalReplies, IntroducersFollowEightBitControls)
{
    Terminal terminal(nullptr, TerminalOptions{});
    EXPECT_EQ(TerminalInternals::csi(terminal), "\x1b[");
    EXPECT_EQ(TerminalInternals::dcs(terminal), "\x1bP");
    EXPECT_EQ(TerminalInternals::osc(terminal), "\x1b]");
    EXPECT_EQ(TerminalInternals::st(terminal), "\x1b\\");
    terminal.feedString("\x1b G"); // S8C1T
    // After the switch each introducer collapses to one C1 byte, so every reply that uses one is a
    // byte shorter per introducer.
    EXPECT_EQ(TerminalInternals::csi(terminal), "\x9b");
    EXPECT_EQ(TerminalInternals::dcs(terminal), "\x90");
    EXPECT_EQ(TerminalInternals::osc(terminal), "\x9d");
    EXPECT_EQ(TerminalInternals::st(terminal), "\x9c");
}

TEST(TerminalReplies, WithoutADelegateNothingIsSent)
{
    Terminal terminal(nullptr, TerminalOptions{});
    // Both overloads, the list and the single string, return quietly without a delegate.
    TerminalInternals::sendReply(terminal, {"a"});
    TerminalInternals::sendReply(terminal, "b");
    RecordingDelegate delegate;
    // Only "c" is recorded: replies made before a delegate exists are dropped, not queued.
    terminal.setDelegate(&delegate);
    TerminalInternals::sendReply(terminal, "c");
    EXPECT_EQ(delegate.sent, "c");
}

// A request with the reply expected in each form; an empty string means the terminal stays silent.
struct ReplyCase {
    const char *request;
    const char *sevenBit;
    const char *eightBit;
};

// Every report in both forms, on a 10 x 5 terminal with the cursor at home and a host that knows no
// cell size.
const ReplyCase replyCases[] = {
    {"\x1b[c", "\x1b[?65;4;1;2;6;21;22;17;28c", "\x9b?65;4;1;2;6;21;22;17;28c"},
    {"\x1b[0c", "\x1b[?65;4;1;2;6;21;22;17;28c", "\x9b?65;4;1;2;6;21;22;17;28c"},
    {"\x1b[>c", "\x1b[>65;20;1c", "\x9b>65;20;1c"},
    {"\x1b[>0c", "\x1b[>65;20;1c", "\x9b>65;20;1c"},
    {"\x1b[1c", "", ""},
    {"\x1b[=c", "", ""},
    {"\x1b[5n", "\x1b[0n",
     "\x9b"
     "0n"},
    {"\x1b[6n", "\x1b[1;1R",
     "\x9b"
     "1;1R"},
    {"\x1b[7n", "", ""},
    {"\x1b[?6n", "\x1b[?1;1;1R", "\x9b?1;1;1R"},
    {"\x1b[?15n", "\x1b[?10n", "\x9b?10n"},
    {"\x1b[?25n", "\x1b[?21n", "\x9b?21n"},
    {"\x1b[?26n", "\x1b[?27;1;0;0n", "\x9b?27;1;0;0n"},
    {"\x1b[?55n", "\x1b[?53n", "\x9b?53n"},
    {"\x1b[?56n", "\x1b[?57;1n", "\x9b?57;1n"},
    {"\x1b[?62n", "\x1b[0*{",
     "\x9b"
     "0*{"},
    {"\x1b[?63;7n", "\x1bP7!~0000\x1b\\",
     "\x90"
     "7!~0000\x9c"},
    {"\x1b[?63n", "\x1bP0!~0000\x1b\\",
     "\x90"
     "0!~0000\x9c"},
    {"\x1b[?75n", "\x1b[?70n", "\x9b?70n"},
    {"\x1b[?85n", "\x1b[?83n", "\x9b?83n"},
    {"\x1b[?99n", "", ""},
    {"\x1b[>6n", "", ""},
    {"\x1b[14t", "\x1b[4;80;100t",
     "\x9b"
     "4;80;100t"},
    {"\x1b[14;2t", "\x1b[4;80;100t",
     "\x9b"
     "4;80;100t"},
    {"\x1b[15t", "\x1b[5;80;100t",
     "\x9b"
     "5;80;100t"},
    {"\x1b[16t", "\x1b[6;16;10t",
     "\x9b"
     "6;16;10t"},
    {"\x1b[18t", "\x1b[8;5;10t",
     "\x9b"
     "8;5;10t"},
    {"\x1b[19t", "\x1b[9;5;10t",
     "\x9b"
     "9;5;10t"},
    {"\x1b[20t", "\x1b]L\x1b\\", "\x9dL\x9c"},
    {"\x1b[21t", "\x1b]l\x1b\\", "\x9dl\x9c"},
    {"\x1b[11t", "", ""},
    {"\x1b[1;1;1;1;1;1*y", "\x1bP1!~0020\x1b\\",
     "\x90"
     "1!~0020\x9c"},
    {"\x1b[*y", "\x1bP0!~0000\x1b\\",
     "\x90"
     "0!~0000\x9c"},
    {"\x1b[9;1*y", "\x1bP9!~0000\x1b\\",
     "\x90"
     "9!~0000\x9c"},
    {"\x1b[1;1;1;1;1;1y", "", ""},
};

// The size reports follow from the 10 x 5 grid with a 10 x 16 pixel cell when the host gives none:
// 14t reports 5 x 16 = 80 pixels high and 10 x 10 = 100 wide, and 16t reports the cell as 16;10.
TEST(TerminalReports, RepliesInSevenAndEightBitForms)
{
    for (const ReplyCase &each : replyCases) {
        // A new host per request keeps cursor moves or a switched form from leaking into the next
        // case; within a case the same terminal answers first in seven-bit form, then in eight-bit
        // form.
        TerminalWithHost host;
        EXPECT_EQ(host.reply(each.request), each.sevenBit) << each.request;
        host.terminal.feedString("\x1b G"); // S8C1T
        EXPECT_EQ(host.reply(each.request), each.eightBit) << each.request;
    }
}

// The primary attributes depend on termName, and a name with no entry ("vt100") gets no answer;
// the secondary attributes are the same for every name.
TEST(TerminalReports, PrimaryAttributesFollowTheTerminalName)
{
    const std::pair<const char *, const char *> cases[] = {
        {"xterm", "\x1b[?65;4;1;2;6;21;22;17;28c"},
        {"screen-256color", "\x1b[?1;2c"},
        {"rxvt-unicode-256color", "\x1b[?1;2c"},
        {"linux", "\x1b[?6c"},
        {"vt100", ""},
    };
    for (const auto &[name, expected] : cases) {
        TerminalOptions options;
        options.termName = name;
        TerminalWithHost host(options);
        EXPECT_EQ(host.reply("\x1b[c"), expected) << name;
        EXPECT_EQ(host.reply("\x1b[>c"), "\x1b[>65;20;1c") << name;
    }
    TerminalOptions withoutSixel;
    // Leaving sixel out of the report removes only the 4 from the parameter list.
    withoutSixel.enableSixelReported = false;
    TerminalWithHost host(withoutSixel);
    EXPECT_EQ(host.reply("\x1b[c"), "\x1b[?65;1;2;6;21;22;17;28c");
}

TEST(TerminalReports, CursorPositionIsRelativeToTheRegionInOriginModeAndNeverBelowOne)
{
    TerminalWithHost host(testing::optionsOfSize(10, 10));
    // A left margin kept after margin mode goes off, a region from row 5, then origin mode, which
    // leaves the cursor where it is.
    host.terminal.feedString("\x1b[?69h\x1b[3s\x1b[?69l\x1b[5r\x1b[5;3H\x1b[?6h");
    // The cursor sits on absolute row 5, column 3; with the region starting at row 5 and the kept
    // left margin at 3, the reply is 5 - 5 + 1 = 1 and 3 - 3 + 1 = 1.
    EXPECT_EQ(host.reply("\x1b[6n"), "\x1b[1;1R");
    // Without margin mode the private report counts columns from the screen's edge.
    EXPECT_EQ(host.reply("\x1b[?6n"), "\x1b[?1;3;1R");

    // The cursor above the region (origin mode set after the cursor moved there).
    host.terminal.feedString("\x1b[?6l\x1b[2;3H\x1b[?6h");
    // Row 2 lies above the region's top row 5, so 2 - 5 + 1 would give -2; the reported row is
    // clamped to 1 instead.
    EXPECT_EQ(host.reply("\x1b[6n"), "\x1b[1;1R");
    EXPECT_EQ(host.reply("\x1b[?6n"), "\x1b[?1;3;1R");
}

// A cursor waiting to wrap after the last column reports that column, with autowrap on or off.
TEST(TerminalReports, CursorPositionWaitingToWrapIsTheLastColumn)
{
    // On the 10-column screen, ten letters leave the cursor pending after column 10, and eight
    // letters plus a two-column character end on the same column. With autowrap off, twelve
    // letters keep overwriting column 10. In origin mode with region 2-4, region row 3 is reported
    // as 3, not as its absolute row 4.
    const std::pair<const char *, const char *> cases[] = {
        {"AAAAAAAAAA\x1b[6n", "\x1b[1;10R"},
        {"AAAAAAAAAA\x1b[?6n", "\x1b[?1;10;1R"},
        {"AAAAAAAA\xe4\xb8\x80\x1b[6n", "\x1b[1;10R"},
        {"\x1b[?7lAAAAAAAAAAAA\x1b[6n", "\x1b[1;10R"},
        {"\x1b[?7lAAAAAAAAAAAA\x1b[?6n", "\x1b[?1;10;1R"},
        {"\x1b[?6h\x1b[2;4r\x1b[3;1HAAAAAAAAAA\x1b[6n", "\x1b[3;10R"},
    };
    for (const auto &[request, expected] : cases) {
        TerminalWithHost host;
        EXPECT_EQ(host.reply(request), expected) << request;
    }
}

TEST(TerminalReports, ChecksumSumsTheScalarsOfTheRectangle)
{
    TerminalWithHost host;
    host.terminal.feedString("A\xc3\xa9");
    // Parameters are id, page, top, left, bottom, right, so this one-cell rectangle sums to 'A',
    // 0x41. The next request leaves right at its default, the last column, and sums 0x41 + 0xe9 +
    // 8 x 0x20 = 0x22a.
    EXPECT_EQ(host.reply("\x1b[1;1;1;1;1;1*y"), "\x1bP1!~0041\x1b\\");
    // A, é and eight blanks counted as spaces.
    EXPECT_EQ(host.reply("\x1b[2;1;1;1;1*y"), "\x1bP2!~022a\x1b\\");
    // Top 2 and left 2 against bottom 1 and right 1 give an inverted rectangle, which sums to zero
    // but is still answered with its id.
    EXPECT_EQ(host.reply("\x1b[3;1;2;2;1;1*y"), "\x1bP3!~0000\x1b\\");

    // With host queries refused, the reply keeps its id and format but carries 0000.
    host.delegate.allowsHostQueries = false;
    EXPECT_EQ(host.reply("\x1b[1;1;1;1;1;1*y"), "\x1bP1!~0000\x1b\\");
}

TEST(TerminalReports, ChecksumOfAClusterCountsEveryScalar)
{
    TerminalWithHost host;
    host.terminal.feedString("e\xcc\x81");
    // A base letter and a combining mark share one cell, and both scalars are added: 0x65 + 0x301
    // = 0x366.
    EXPECT_EQ(host.reply("\x1b[1;1;1;1;1;1*y"), "\x1bP1!~0366\x1b\\");
}

// The checksum is 16 bits wide, whatever the sum of the scalars (blanks and the second halves of
// wide characters count as spaces): four hexadecimal digits.
TEST(TerminalReports, ChecksumIsSixteenBitsWide)
{
    // Row 1, columns 1 to 6. One wide scalar 0x1F600 plus its second half 0x20 plus four blanks
    // 0x80 gives 0x1F6A0, kept as f6a0. Two U+FFFD give 0x1FFFA + 0x80 = 0x2007A, kept as 007a.
    // Three wide scalars with their halves give 0x5E260, kept as e260.
    const std::pair<const char *, const char *> cases[] = {
        {"\xf0\x9f\x98\x80", "\x1bP1!~f6a0\x1b\\"},
        {"\xef\xbf\xbd\xef\xbf\xbd", "\x1bP1!~007a\x1b\\"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\x1bP1!~e260\x1b\\"},
    };
    for (const auto &[text, expected] : cases) {
        TerminalWithHost host;
        host.terminal.feedString(text);
        EXPECT_EQ(host.reply("\x1b[1;1;1;1;1;6*y"), expected) << text;
    }
}

TEST(TerminalReports, WindowRequestsReachTheDelegateAsCommands)
{
    TerminalWithHost host;
    // Parameters map to arguments in different orders: 3;x;y moves to (x, y), but 4;height;width
    // and 8;rows;cols pass the width or columns first.
    const std::pair<const char *, WindowManipulationCommand> cases[] = {
        {"\x1b[1t", WindowManipulationCommand::of(Kind::deiconifyWindow)},
        {"\x1b[2t", WindowManipulationCommand::of(Kind::iconifyWindow)},
        {"\x1b[3;10;20t", WindowManipulationCommand::moveWindowTo(10, 20)},
        {"\x1b[4;300;400t", WindowManipulationCommand::resizeWindowTo(400, 300)},
        {"\x1b[5t", WindowManipulationCommand::of(Kind::bringToFront)},
        {"\x1b[6t", WindowManipulationCommand::of(Kind::sendToBack)},
        {"\x1b[7t", WindowManipulationCommand::of(Kind::refreshWindow)},
        {"\x1b[8;24;80t", WindowManipulationCommand::resizeTerminal(80, 24)},
        {"\x1b[9;0t", WindowManipulationCommand::of(Kind::restoreMaximizedWindow)},
        {"\x1b[9;1t", WindowManipulationCommand::of(Kind::maximizeWindow)},
        {"\x1b[9;2t", WindowManipulationCommand::of(Kind::maximizeWindowVertically)},
        {"\x1b[9;3t", WindowManipulationCommand::of(Kind::maximizeWindowHorizontally)},
        {"\x1b[10;0t", WindowManipulationCommand::of(Kind::undoFullScreen)},
        {"\x1b[10;1t", WindowManipulationCommand::of(Kind::switchToFullScreen)},
        {"\x1b[10;2t", WindowManipulationCommand::of(Kind::toggleFullScreen)},
    };
    for (const auto &[request, command] : cases) {
        // Clearing before each request makes the comparison demand exactly one command per
        // request.
        host.delegate.windowCommands.clear();
        EXPECT_EQ(host.reply(request), "") << request;
        EXPECT_EQ(host.delegate.windowCommands, std::vector{command}) << request;
    }
    host.delegate.windowCommands.clear();
    // None of these five requests, whether missing an argument, carrying an unlisted code or
    // carrying an extra parameter, reaches the delegate as a command.
    host.terminal.feedString("\x1b[3;10t\x1b[9t\x1b[11t\x1b[13t\x1b[1;1t");
    EXPECT_TRUE(host.delegate.windowCommands.empty());
}

TEST(TerminalReports, WindowReportsSendTheDelegatesAnswerOrTheCellSize)
{
    TerminalWithHost host;
    host.delegate.cellSize = CellPixelSize{7, 15};
    // With a 7 x 15 cell the cell report is height;width = 15;7, and 14t multiplies by the 5 x 10
    // grid to give 75;70.
    EXPECT_EQ(host.reply("\x1b[16t"), "\x1b[6;15;7t");
    EXPECT_EQ(host.reply("\x1b[14t"), "\x1b[4;75;70t");
    // Computing the answer still passes the request to the delegate as a command.
    EXPECT_EQ(host.delegate.windowCommands.back(),
              WindowManipulationCommand::of(Kind::reportTextAreaPixelDimension));

    host.delegate.windowAnswer = std::vector<uint8_t>{'x', 'y'};
    // A delegate answer is sent verbatim in place of the computed report.
    EXPECT_EQ(host.reply("\x1b[18t"), "xy");
    EXPECT_EQ(host.delegate.windowCommands.back(),
              WindowManipulationCommand::of(Kind::reportTextAreaCharacters));

    // A huge cell size saturates instead of overflowing.
    host.delegate.windowAnswer.reset();
    host.delegate.cellSize = CellPixelSize{INT64_MAX, INT64_MAX};
    // 5 x INT64_MAX and 10 x INT64_MAX both clamp to INT64_MAX rather than wrapping.
    EXPECT_EQ(host.reply("\x1b[14t"), "\x1b[4;9223372036854775807;9223372036854775807t");
}

TEST(TerminalReports, TitleStacksPushAndPopEachTitle)
{
    TerminalWithHost host;
    // OSC 2 sets the title and OSC 1 the icon title; 22;0 pushes both, so two pushes and one 23;0
    // pop leave one entry on each stack.
    host.terminal.feedString("\x1b]2;first\x07\x1b]1;icon\x07\x1b[22;0t\x1b[22;0t\x1b[23;0t");
    EXPECT_EQ(host.terminal.terminalTitleStack(), std::vector<std::string>{"first"});
    EXPECT_EQ(host.terminal.terminalIconStack(), std::vector<std::string>{"icon"});

    // 22;2 pushes only the title, so only the title stack grows to two.
    host.terminal.feedString("\x1b]2;second\x07\x1b[22;2t\x1b]2;third\x07");
    EXPECT_EQ(host.terminal.terminalTitleStack().size(), 2u);
    EXPECT_EQ(host.terminal.terminalIconStack().size(), 1u);
    // 23;2 pops "second" over "third" and tells the delegate of the new title.
    host.terminal.feedString("\x1b[23;2t");
    // The popped title is the current one again: a push now saves it, not the one it replaced.
    EXPECT_EQ(host.terminal.terminalTitle(), "second");
    EXPECT_EQ(host.delegate.titles.back(), "second");
    host.terminal.feedString("\x1b[23;1t");
    EXPECT_EQ(host.terminal.iconTitle(), "icon");
    EXPECT_EQ(host.delegate.iconTitles.back(), "icon");
    EXPECT_TRUE(host.terminal.terminalIconStack().empty());

    // Popping an empty stack changes nothing.
    const size_t notices = host.delegate.iconTitles.size();
    // Popping an empty icon stack sends the delegate no notice.
    host.terminal.feedString("\x1b[23;1t");
    EXPECT_EQ(host.delegate.iconTitles.size(), notices);
}

TEST(TerminalReports, TitleStacksKeepTheNewestHundredEntries)
{
    TerminalWithHost host;
    // OSC 0 sets both titles, so each push adds to both stacks; 101 pushes against the depth limit
    // drop the oldest, t0, leaving t1 at the front and t100 at the back.
    for (int i = 0; i < 101; ++i) {
        host.terminal.feedString("\x1b]0;t" + std::to_string(i) + "\x07\x1b[22;0t");
    }
    ASSERT_EQ(host.terminal.terminalTitleStack().size(), Terminal::maximumTitleStackDepth);
    EXPECT_EQ(host.terminal.terminalTitleStack().front(), "t1");
    EXPECT_EQ(host.terminal.terminalTitleStack().back(), "t100");
    EXPECT_EQ(host.terminal.terminalIconStack().size(), Terminal::maximumTitleStackDepth);
}

TEST(TerminalReports, WithoutADelegateWindowOperationsDoNothing)
{
    Terminal terminal(nullptr, testing::optionsOfSize(10, 5));
    // Without a delegate the push is skipped along with the replies, so the title stack stays
    // empty and the queries send nothing.
    terminal.feedString("\x1b[22;0t\x1b[18t\x1b[c\x1b[6n");
    EXPECT_TRUE(terminal.terminalTitleStack().empty());
}

} // namespace
} // namespace kestrix
