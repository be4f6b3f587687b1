/*
 * Drives a HeadlessTerminal with real child processes such as /bin/sh and vi. Each test steps a
 * ManualTaskQueue with runUntil until the child's end is reported or the screen shows the expected
 * text, then reads back screen rows, the cursor, buffer state, kept images and the reported
 * directory. Other tests feed bytes straight into the terminal, or call its delegate methods
 * without a child. Reply tests compare what the child received with what a fresh default-options
 * Terminal answers to the same query.
 */
#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/process/HeadlessTerminal.h"
#include "tests/Kestrix/process/ProcessTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kestrix {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;

// What a terminal of the default options answers to `query`, to compare with what the child saw.
std::string replyOfAFreshTerminal(const std::string &query)
{
    // A delegate that gathers every byte the terminal sends toward the host, in the order it is
    // sent.
    struct Recording : TerminalDelegate {
        void terminalSendToHost(Terminal &, std::span<const uint8_t> data) override
        {
            replies.append(data.begin(), data.end());
        }
        std::string replies;
    } recording;
    // Default options, so the replies match those of the terminal inside a HeadlessTerminal built
    // with TerminalOptions{}.
    Terminal terminal(&recording, TerminalOptions{});
    terminal.feedString(query);
    return recording.replies;
}

class HeadlessTerminalTest : public ::testing::Test {
protected:
    // Remembers how many ends were recorded, then steps the queue until one more arrives. It
    // returns runUntil's result, so a failed wait can be asserted on.
    bool runUntilEnd()
    {
        size_t before = ends.size();
        return runUntil(queue, [&] { return ends.size() > before; });
    }

    // ASSERT_TRUE inside a helper returns only from this helper. The calling test keeps running
    // and then checks screen text after a wait that failed.
    void runShell(const std::string &script)
    {
        headless.process()->startProcess("/bin/sh", {"-c", script});
        ASSERT_TRUE(runUntilEnd());
    }

    // The text of a screen row, trailing blanks trimmed.
    std::string row(int64_t row)
    {
        // Cells with width 0 add nothing, and code 0 becomes a blank. Other codes are turned back
        // into text through the terminal's table.
        std::string text;
        for (int64_t col = 0; col < headless.terminal().cols(); ++col) {
            auto cell = headless.terminal().cellAt(col, row);
            if (cell && cell->width != 0) {
                text += cell->code == 0 ? " " : headless.terminal().stringForCellCode(cell->code);
            }
        }
        // For a row that is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the row comes back as "".
        return text.erase(text.find_last_not_of(' ') + 1);
    }

    // queue and ends are declared before headless because members are built in order. headless
    // takes the queue at construction, and its end callback appends to ends.
    ManualTaskQueue queue;
    std::vector<std::optional<int32_t>> ends;
    HeadlessTerminal headless{TerminalOptions{}, queue,
                              [this](std::optional<int32_t> code) { ends.push_back(code); }};
};

TEST_F(HeadlessTerminalTest, RealProgramOutputFillsTheScreenAndScrollback)
{
    // The 31 lines are 30 from seq plus the printf line. On 25 rows, that pushes the first six
    // into the scrollback, so yBase is 6 and row r shows r + 7. The tab moves to column 8, and 'b'
    // goes there. The backspace returns to column 8, where 'c' overwrites 'b', which leaves the
    // cursor at column 9 of row 24.
    runShell("seq 1 30; printf 'a\\tb\\bc'");
    // 31 lines on 25 rows: the first six went into the scrollback.
    for (int64_t r = 0; r < 24; ++r) {
        EXPECT_EQ(row(r), std::to_string(r + 7)) << "row " << r;
    }
    EXPECT_EQ(row(24), "a       c");
    EXPECT_EQ(headless.terminal().buffer()->yBase(), 6);
    EXPECT_EQ(headless.terminal().cursorPosition(), (std::pair<int64_t, int64_t>{9, 24}));
}

TEST_F(HeadlessTerminalTest, ColouredOutputWithCursorMovesReadsBackAsText)
{
    // 2J clears "junk". The 3;5H places "red" at columns 4 to 6 of row 2 and "amber" at columns 8
    // to 12. Then 3;9H followed by 1P deletes the 'a' at column 8, leaving "mber". Finally 5;1H
    // puts the cursor at column 0, row 4, and the pair is read as (column, row).
    runShell("printf 'junk\\033[2J\\033[3;5H\\033[1;31mred\\033[0m \\033[38;5;208mamber\\033[m"
             "\\033[1;1Htop\\033[10G|\\033[3;9H\\033[1P\\033[5;1H'");
    EXPECT_EQ(row(0), "top      |");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "    red mber");
    EXPECT_EQ(headless.terminal().cursorPosition(), (std::pair<int64_t, int64_t>{0, 4}));
    auto red = headless.terminal().cellAt(4, 2);
    auto plain = headless.terminal().cellAt(7, 2);
    ASSERT_TRUE(red && plain);
    // Column 4 holds the bold red 'r', and column 7 holds the blank written after the reset, so
    // their attributes have to differ.
    EXPECT_NE(red->attribute, plain->attribute);
}

TEST_F(HeadlessTerminalTest, ChildSeesTheTerminalsSizeWithSixteenPixelCells)
{
    // The window size the child gets is 25 rows and 80 columns, with 16 in both pixel fields.
    // "stty size" prints rows first, then columns.
    winsize size = headless.processWindowSize(*headless.process());
    EXPECT_EQ(size.ws_row, 25);
    EXPECT_EQ(size.ws_col, 80);
    EXPECT_EQ(size.ws_xpixel, 16);
    EXPECT_EQ(size.ws_ypixel, 16);
    runShell("stty size");
    EXPECT_EQ(row(0), "25 80");
}

TEST_F(HeadlessTerminalTest, ALocalProgramMayHandOverItsImagesAsFiles)
{
    // mkstemp fills in the XXXXXX and creates the file. The four bytes written give the 1x1 image
    // named in the command.
    char name[] = "/tmp/kestrix-headless-image-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\x01\x02\x03\x04", 4), 4);
    ::close(fd);
    const std::string path = name;
    // The file's path goes into the command's payload base64-encoded, and base64 -w0 keeps it on
    // one line. After the child ends, image id 7 has to be known to the terminal's graphics state.
    runShell("printf '\\033_Ga=t,i=7,s=1,v=1,q=2,t=f;%s\\033\\\\' \"$(printf %s '" + path +
             "' | base64 -w0)\"");
    std::filesystem::remove(path);
    EXPECT_TRUE(headless.terminal().kittyGraphics().state.imagesById.contains(7));
}

TEST_F(HeadlessTerminalTest, AKittyImageLeavesTheCursorRightOfItsLastCell)
{
    // c=4 and r=3 make the image span four columns and three rows from the origin. The cursor ends
    // at column 4 of row 2, just right of the image's last cell at column 3.
    headless.terminal().feedString("\x1b_Ga=T,s=1,v=1,c=4,r=3;AAAAAA==\x1b\\");
    EXPECT_EQ(headless.terminal().cursorPosition(), (std::pair<int64_t, int64_t>{4, 2}));
}

TEST_F(HeadlessTerminalTest, TerminalRepliesReachTheChild)
{
    // "stty raw -echo" lets head see the three report bytes at once, and without echo. od then
    // prints them as 033, [ and I. A send count of 1 shows the report went out as one write.
    headless.process()->startProcess("/bin/sh",
                                     {"-c", "stty raw -echo; printf 'ready\\r\\n'; head -c 3 | od -An -c"});
    ASSERT_TRUE(runUntil(queue, [&] { return row(0) == "ready"; }));
    headless.terminal().sendFocusReport();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(row(1), " 033   [   I");
    EXPECT_EQ(headless.process()->sendCount(), 1);
}

TEST_F(HeadlessTerminalTest, DeviceAttributesQueryIsAnsweredToTheChild)
{
    // The child reads the answer byte by byte up to its final "c" and shows it with ESC as "E".
    runShell("stty raw -echo; printf '\\033[c'; reply=''; "
             "while c=$(dd bs=1 count=1 2>/dev/null); do reply=\"$reply$c\"; [ \"$c\" = c ] && break; done; "
             "printf '%s' \"$reply\" | tr '\\033' E");
    // The expected answer comes from a separate fresh terminal, and ESC is swapped for 'E' on this
    // side to match how the child prints it.
    std::string expected = replyOfAFreshTerminal("\x1b[c");
    ASSERT_FALSE(expected.empty());
    std::replace(expected.begin(), expected.end(), '\x1b', 'E');
    EXPECT_EQ(row(0), expected);
}

TEST_F(HeadlessTerminalTest, FullScreenEditorDrawsOnTheAlternateScreen)
{
    auto file = std::filesystem::temp_directory_path() / ("kestrix-vi-" + std::to_string(::getpid()));
    std::ofstream(file) << "first line\nsecond line\n";
    headless.terminal().feedString("kept on the normal screen\r\n");
    headless.process()->startProcess("/usr/bin/vi", {"-u", "NONE", "-N", file.string()});
    // Waiting for the second file line and a "~" below it shows that vi has drawn the file. The
    // failure message shows the top, second and last rows.
    ASSERT_TRUE(runUntil(queue, [&] { return row(1) == "second line" && row(2) == "~"; }))
        << row(0) << "|" << row(1) << "|" << row(24);
    EXPECT_TRUE(headless.terminal().isAlternateBufferActive());
    EXPECT_EQ(row(0), "first line");
    EXPECT_NE(row(24).find(file.filename().string()), std::string::npos) << row(24);
    // "ggdw" deletes the first word of line one, so the saved file starts with "line". Exit status
    // 0 and the return to the normal screen, with its earlier text, follow from ":wq".
    headless.sendString("ggdw:wq\r");
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(ends[0], 0);
    EXPECT_FALSE(headless.terminal().isAlternateBufferActive());
    EXPECT_EQ(row(0), "kept on the normal screen");
    std::ifstream edited(file);
    std::string first;
    std::getline(edited, first);
    EXPECT_EQ(first, "line");
    std::filesystem::remove(file);
}

TEST_F(HeadlessTerminalTest, SendStringBeforeStartWritesNothing)
{
    // With no child started, sendString writes nothing. Only the "late" line, sent after
    // startProcess, reaches the shell's read.
    headless.sendString("early\n");
    EXPECT_EQ(headless.process()->sendCount(), 0);
    headless.process()->startProcess("/bin/sh", {"-c", "read line; printf '<%s>' \"$line\""});
    headless.sendString("late\n");
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(headless.process()->sendCount(), 1);
    EXPECT_NE(row(1).find("<late>"), std::string::npos) << row(0) << "|" << row(1);
}

TEST_F(HeadlessTerminalTest, ExitStatusReachesOnEndAsTheStatusWord)
{
    runShell("exit 3");
    ASSERT_EQ(ends.size(), 1u);
    // The status arrives as a wait status word with the exit code in the high byte: 3 << 8 gives
    // 768.
    EXPECT_EQ(ends[0], 768);
}

TEST_F(HeadlessTerminalTest, SetScrollbackLimitsTheNormalBuffer)
{
    // With a scrollback of 2, seq 1 40 leaves 27 lines in the normal buffer. The screen shows 17
    // to 40 plus the blank line the cursor rests on, so row 0 is "17".
    headless.setScrollback(2);
    EXPECT_EQ(headless.terminal().options().scrollback, 2);
    runShell("seq 1 40");
    EXPECT_EQ(headless.terminal().normalBuffer()->lines().count(), 25 + 2);
    EXPECT_EQ(row(0), "17");

    // nullopt stores a scrollback of 0 and drops the scrollback, but it leaves the visible rows as
    // they were.
    headless.setScrollback(std::nullopt);
    EXPECT_EQ(headless.terminal().options().scrollback, 0);
    EXPECT_FALSE(headless.terminal().normalBuffer()->hasScrollback());
    EXPECT_EQ(row(0), "17"); // the screen stays
}

TEST_F(HeadlessTerminalTest, DirectoryFromOsc7IsKept)
{
    // printf turns "%%" into '%', and the directory is kept exactly as sent, with the "%20" left
    // in place.
    runShell("printf '\\033]7;file://build-host/srv/some%%20dir\\033\\\\'");
    EXPECT_EQ(headless.dir(), "file://build-host/srv/some%20dir");
}

TEST_F(HeadlessTerminalTest, KeepsTheReportedDirectoryAndEveryBitmap)
{
    Terminal &terminal = headless.terminal();
    EXPECT_FALSE(headless.dir());
    // An OSC 7 fed straight into the terminal, with no child running, also sets the directory.
    terminal.feedString("\x1b]7;/srv/www\x1b\\");
    EXPECT_EQ(headless.dir(), "/srv/www");

    const uint8_t red[] = {255, 0, 0, 255};
    headless.terminalBitmapImage(terminal, SharedBytes::copyOf(red), 1, 1);
    // An empty bitmap with zero size is still kept, as a second entry in the list.
    headless.terminalBitmapImage(terminal, SharedBytes{}, 0, 0);
    ASSERT_EQ(headless.images().size(), 2u);
    EXPECT_EQ(headless.images()[0].bytes, std::vector<uint8_t>(red, red + 4));
    EXPECT_EQ(headless.images()[0].width, 1);
    EXPECT_EQ(headless.images()[1].height, 0);
}

TEST_F(HeadlessTerminalTest, SixelOutputIsKeptAsABitmap)
{
    // The result is a bitmap 2 pixels wide and 6 tall, at 4 bytes per pixel, so 2 × 6 × 4 = 48
    // bytes.
    headless.terminal().feedString("\x1bPq#0;2;100;0;0#0~~-\x1b\\");
    ASSERT_EQ(headless.images().size(), 1u);
    EXPECT_EQ(headless.images()[0].width, 2);
    EXPECT_EQ(headless.images()[0].height, 6);
    EXPECT_EQ(headless.images()[0].bytes.size(), 2u * 6 * 4);
}

TEST_F(HeadlessTerminalTest, ImagesKeepTheNewestWithinTheImageBudget)
{
    Terminal &terminal = headless.terminal();
    // The budget is 10 bytes, so three 4-byte images (12 bytes) do not fit, and the oldest one,
    // width 1, is dropped. The widths serve only as tags for telling the images apart.
    terminal.setKittyImageCacheLimitBytes(10);
    const std::vector<uint8_t> four(4, 7);
    for (int i = 1; i <= 3; ++i) {
        headless.terminalBitmapImage(terminal, SharedBytes::copyOf(four), i, 1);
    }
    ASSERT_EQ(headless.images().size(), 2u) << "12 bytes do not fit in 10";
    EXPECT_EQ(headless.images()[0].width, 2);
    EXPECT_EQ(headless.images()[1].width, 3);

    // Empty images cost nothing against the byte budget, so it is the count cap that limits the
    // list to maximumImageCount.
    for (size_t i = 0; i < HeadlessTerminal::maximumImageCount + 5; ++i) {
        headless.terminalBitmapImage(terminal, SharedBytes{}, 0, 0);
    }
    EXPECT_EQ(headless.images().size(), HeadlessTerminal::maximumImageCount);
}

TEST_F(HeadlessTerminalTest, AnswersHostQueriesItself)
{
    Terminal &terminal = headless.terminal();
    // It allows host queries, but it turns down window requests and gives no cell pixel size and
    // no clipboard.
    EXPECT_TRUE(headless.terminalAllowsHostQueries(terminal));
    EXPECT_FALSE(headless.terminalWindowRequest(terminal, WindowManipulationCommand{}));
    EXPECT_FALSE(headless.terminalCellPixelSize(terminal));
    EXPECT_FALSE(headless.terminalReadClipboard(terminal));
}

TEST_F(HeadlessTerminalTest, ReleasingWhileTheChildRunsLeavesNoZombie)
{
    auto owned = std::make_unique<HeadlessTerminal>(TerminalOptions{}, queue, [](std::optional<int32_t>) {});
    owned->process()->startProcess("/bin/sleep", {"30"});
    pid_t child = owned->process()->shellPid();
    // The HeadlessTerminal is destroyed while sleep still has 30 seconds left. The wait succeeds
    // once the pid is no longer a child of this process, meaning it was reaped.
    owned.reset();
    EXPECT_TRUE(runUntil(queue, [&] { return !testing::isOurChild(child); }));
}

} // namespace
} // namespace kestrix
