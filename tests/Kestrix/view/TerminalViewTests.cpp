/*
 * Tests TerminalView through ViewFixture, which fixes cell metrics, owns the clock, the main queue
 * and the work executor, and hands every delegate call to a RecordingHost. Each test builds its
 * own fixture, drives the view with fed output, sent keys, resizes and direct delegate calls, then
 * checks the host's records, the terminal's state and the view's dirtyRects. Time moves only when
 * a test calls advance, which moves nowNs and the queue's clock together, so queued display
 * updates fire at exact millisecond steps. A count of dirtyRects stands for the number of redraws
 * the view asked for.
 */
#include "Kestrix/view/CaretView.h"
#include "Kestrix/view/ColorConversions.h"
#include "Kestrix/view/TerminalProgressBarView.h"
#include "Kestrix/view/TerminalViewMetalFrame.h"
#include "TerminalViewTestSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace kestrix {
namespace {

using testing::RecordingHost;
using testing::ViewFixture;

// Copies the bytes into a string so that replies can be compared with string literals; high bytes
// such as 0x9b stay as single chars.
std::string bytes(const std::vector<uint8_t> &data)
{
    return std::string(data.begin(), data.end());
}

// Fills the normal screen's scrollback: `count` lines, the cursor ending on the last row.
void feedLines(ViewFixture &f, int count)
{
    // Each line ends with a newline, so once the cursor reaches the 25th row every further line
    // pushes one row into scrollback.
    for (int i = 0; i < count; ++i) {
        f.view->feedHostOutput(std::string_view("line\r\n"));
    }
    // Twenty milliseconds is past the 17 ms coalescing wait, so the queued redraw fires and tests
    // start with nothing pending.
    f.advance(20);
}

// MARK: Construction and options

TEST(TerminalViewTest, ZeroFrameGivesDefaultOptionsAndColours)
{
    // An empty frame and an unshown window leave no size to derive a grid from, so the terminal
    // must come up at its default 80 x 25.
    ViewFixture f(QRect(), ViewFixture::defaultMetrics, 1.0, false);
    Terminal &t = f.terminal();
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(t.rows(), 25);
    EXPECT_EQ(t.options(), TerminalOptions{});
    EXPECT_EQ(t.options().scrollback, 500);
    EXPECT_EQ(t.options().termName, "xterm-256color");
    EXPECT_EQ(t.normalBuffer()->scrollback(), 500);
    // The new terminal reported its default colours back to the view.
    EXPECT_EQ(f.view->nativeBackgroundColor(), QColor(Qt::black));
    // Colours here are 16-bit per channel; 35389 of 65535 is the default foreground grey.
    EXPECT_EQ(colorFromNSColor(f.view->nativeForegroundColor()), (Color{35389, 35389, 35389}));
    // The first three metrics sum to the row height, 11 + 3 + 1 = 15, and the fourth gives the
    // 8-point width.
    EXPECT_EQ(f.view->cellDimension(), QSizeF(8, 15));
}

TEST(TerminalViewTest, KnownFrameGivesGridOfWholeCellsBesideTheScroller)
{
    // 100 - 15 = 85 points for the grid: 10 columns; 50 / 15: 3 rows.
    ViewFixture f(QRect(0, 0, 100, 50));
    // 85 / 8 = 10.6 and 50 / 15 = 3.3: both are truncated to whole cells.
    EXPECT_EQ(f.terminal().screenSize(), (std::pair<int64_t, int64_t>{10, 3}));
    // The optimal frame drops the leftover points: 10 x 8 + 15 = 95 wide, 3 x 15 = 45 high.
    EXPECT_EQ(f.view->optimalFrame(), QRectF(0, 0, 10 * 8 + 15, 3 * 15));
}

TEST(TerminalViewTest, PlainPrintableTextTable)
{
    struct Case {
        std::string_view text;
        bool printable;
    };
    // Empty text, a tab, DEL, the C1 controls U+0085 and U+009F, and a lone UTF-8 lead byte are
    // rejected; a space, U+00A0 and a four-byte emoji are accepted.
    const Case cases[] = {
        {"", false},          {"a", true},        {"\xc3\xa9", true},
        {"ab\tc", false},     {"\x7f", false},    {"\xc2\x85", false},
        {"x\xc2\x9f", false}, {"\xc2\xa0", true}, {"\xf0\x9f\x99\x82", true},
        {"\xc3", false},      {" ", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TerminalView::isPlainPrintableText(c.text), c.printable) << c.text;
    }
}

TEST(TerminalViewTest, RestoringTheDefaultFontKeepsTheCellSize)
{
    ViewFixture f;
    // The measurer now answers differently; the view already uses the default font, so the test
    // expects no re-measure, hence no new cell size and no size notice.
    f.measurer->setMetrics({20, 5, 0, 12});
    f.view->restoreDefaultFont();
    EXPECT_EQ(f.view->fontSet().normal, TerminalView::defaultFont());
    EXPECT_EQ(f.view->font(), TerminalView::defaultFont());
    EXPECT_EQ(f.view->cellDimension(), QSizeF(8, 15));
    EXPECT_TRUE(f.host.sizes.empty());
}

TEST(TerminalViewTest, ScrollSensitivityNeverBelowMinimum)
{
    ViewFixture f;
    f.view->setScrollSensitivity(0.01);
    // A sensitivity below the floor is raised to 0.05 rather than stored as given.
    EXPECT_EQ(f.view->scrollSensitivity(), 0.05);
}

// MARK: Redraw scheduling

TEST(TerminalViewTest, OutputSoonAfterInputIsDrawnBeforeTheFeedReturns)
{
    ViewFixture f;
    // Sending marks the time of user input; output within 150 ms of it counts as a reply to the
    // key.
    f.view->send(std::string_view("a"));
    f.nowNs += 100'000'000;
    f.view->feedHostOutput(std::string_view("x"));
    // 100 ms is inside the 150 ms window, so the feed marks the screen itself and leaves no queued
    // update behind.
    ASSERT_EQ(f.view->dirtyRects.size(), 1u);
    EXPECT_FALSE(f.view->pendingDisplay());
    EXPECT_FALSE(f.queue.hasPending());
}

TEST(TerminalViewTest, OutputLongAfterInputIsCoalescedIntoOneUpdatePerFrame)
{
    ViewFixture f;
    f.view->send(std::string_view("a"));
    // 200 ms is past the window, so the ten feeds below only collect into one pending update.
    f.nowNs += 200'000'000;
    for (int i = 0; i < 10; ++i) {
        f.view->feedHostOutput(std::string_view("x"));
    }
    EXPECT_TRUE(f.view->dirtyRects.empty());
    EXPECT_TRUE(f.view->pendingDisplay());
    // The coalescing wait is 17 ms: at 16 ms the update has not fired, at 17 it has, once for all
    // ten feeds.
    f.advance(16);
    EXPECT_TRUE(f.view->dirtyRects.empty());
    f.advance(1);
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
    EXPECT_FALSE(f.view->pendingDisplay());
}

TEST(TerminalViewTest, OutputWhileTypingIsDrawnAtOnceAtMostOncePerFrame)
{
    ViewFixture f;
    f.nowNs += 1'000'000'000;
    f.view->send(std::string_view("a"));
    // One millisecond after the key: the echo is drawn during the feed.
    f.nowNs += 1'000'000;
    f.view->feedHostOutput(std::string_view("a"));
    ASSERT_EQ(f.view->dirtyRects.size(), 1u);
    // A host flooding output right after the key: the rest waits for the next frame.
    for (int chunk = 0; chunk < 50; ++chunk) {
        f.view->feedHostOutput(std::string_view("flood\r\n"));
    }
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
    f.advance(16);
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
    f.advance(1);
    EXPECT_EQ(f.view->dirtyRects.size(), 2u);
    // A frame after that update, output is drawn at once again.
    f.nowNs += 17'000'000;
    f.view->feedHostOutput(std::string_view("b"));
    EXPECT_EQ(f.view->dirtyRects.size(), 3u);
}

TEST(TerminalViewTest, AKeyDuringAStretchedWaitLeavesNoSecondUpdateWithinAFrame)
{
    ViewFixture f;
    f.view->feedHostOutput(std::string_view("x"));
    f.advance(17);
    f.view->dirtyRects.clear();
    // A 5 ms paint stretches the wait to 45 ms, the value the delay table gives for 5000
    // microseconds.
    f.view->notePainting(std::chrono::milliseconds(5));
    f.view->feedHostOutput(std::string_view("flood\r\n")); // due 45 ms from now
    f.advance(20);
    // The key makes the next output urgent, though the 45 ms wait is still queued.
    f.view->send(std::string_view("a"));
    f.view->feedHostOutput(std::string_view("flood\r\n")); // drawn at once
    ASSERT_EQ(f.view->dirtyRects.size(), 1u);
    // Output in the same frame as the immediate draw waits 17 ms instead of drawing a second time.
    f.view->feedHostOutput(std::string_view("flood\r\n")); // a frame later
    f.advance(17);
    ASSERT_EQ(f.view->dirtyRects.size(), 2u);
    f.advance(3);
    f.view->feedHostOutput(std::string_view("flood\r\n")); // a frame after this feed
    // 20 + 17 + 3 + 5 = 45 ms since the stretched wait was queued: it fires now but draws nothing,
    // since the feed before the key was already drawn.
    f.advance(5);
    // The wait queued before the key has nothing left to draw.
    EXPECT_EQ(f.view->dirtyRects.size(), 2u);
    // 5 + 12 = 17 ms after the last feed, its own frame wait fires.
    f.advance(12);
    EXPECT_EQ(f.view->dirtyRects.size(), 3u);
    EXPECT_FALSE(f.view->pendingDisplay());
}

TEST(TerminalViewTest, CoalescingWaitGivesPaintingATenthOfTheTime)
{
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    struct Case {
        microseconds painting;
        milliseconds expected;
    };
    // Each case fits nine times the painting time, rounded up to whole milliseconds, bounded below
    // by 17 and above by 100: 1.8 ms gives 16.2 and so 17, 1.9 ms gives 17.1 and so 18, 5.001 ms
    // gives 45.009 and so 46, and 20 ms gives 180, capped at 100.
    const Case cases[] = {
        {microseconds(0), milliseconds(17)},    {microseconds(1800), milliseconds(17)},
        {microseconds(1900), milliseconds(18)}, {microseconds(5000), milliseconds(45)},
        {microseconds(5001), milliseconds(46)}, {microseconds(20000), milliseconds(100)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TerminalView::displayCoalescingDelayAfter(c.painting), c.expected) << c.painting.count();
    }
}

TEST(TerminalViewTest, FloodIsDrawnOncePerFrameStretchedByItsPaintingTime)
{
    ViewFixture f;
    f.view->feedHostOutput(std::string_view("x"));
    f.advance(17);
    ASSERT_EQ(f.view->dirtyRects.size(), 1u);
    // Drawing that frame took 5 ms: the host keeps writing, and the next update waits 45 ms,
    // however many chunks arrive meanwhile.
    f.view->notePainting(std::chrono::milliseconds(5));
    // Two hundred chunks with 4 ms steps after every twentieth: ten steps, 40 ms in all, still
    // short of the 45 ms wait.
    for (int chunk = 0; chunk < 200; ++chunk) {
        f.view->feedHostOutput(std::string_view("more output\r\n"));
        if (chunk % 20 == 19) {
            f.advance(4);
        }
    }
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
    // 40 + 5 = 45 ms: the single stretched update fires and covers every chunk.
    f.advance(5);
    EXPECT_EQ(f.view->dirtyRects.size(), 2u);
    EXPECT_FALSE(f.view->pendingDisplay());
}

TEST(TerminalViewTest, OutputAfterAPauseIsDrawnAtTheNormalPace)
{
    ViewFixture f;
    f.view->feedHostOutput(std::string_view("x"));
    f.advance(17);
    f.view->notePainting(std::chrono::milliseconds(5));
    // 101 ms of quiet, past the 100 ms longest wait; the next feed below is drawn after the normal
    // 17 ms, not the stretched 45.
    f.advance(101);
    f.view->dirtyRects.clear();
    f.view->feedHostOutput(std::string_view("y"));
    f.advance(17);
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
}

TEST(TerminalViewTest, OneChangedRowMarksOnlyThatRowsBand)
{
    ViewFixture f;
    // Moves the cursor to row 11, column 1 (row 10 counting from zero) so the next feed touches
    // only that row.
    f.view->feedHostOutput(std::string_view("\x1b[11;1H"));
    f.advance(17);
    f.view->dirtyRects.clear();
    // Writes red text on the row, erases to the end of the line and returns the cursor, changing
    // row 10 alone.
    f.view->feedHostOutput(std::string_view("\x1b[31mchanged\x1b[m\x1b[K\x1b[11;1H"));
    f.advance(17);
    // Row 10 (15 points high) and the row below it, which a glyph may reach into.
    ASSERT_EQ(f.view->dirtyRects.size(), 1u);
    // The band starts at 10 x 15 = 150 points and spans two rows, 30 points, over the full width.
    EXPECT_EQ(f.view->dirtyRects[0], QRectF(0, 150, f.view->width(), 30));
}

TEST(TerminalViewTest, InputTimeAheadOfTheClockDoesNotCountAsRecent)
{
    ViewFixture f;
    EXPECT_FALSE(f.view->userInputIsRecent());
    f.view->send(std::string_view("a"));
    EXPECT_TRUE(f.view->userInputIsRecent());
    // The clock one nanosecond before the input time: input from the future is not recent.
    f.nowNs -= 1;
    EXPECT_FALSE(f.view->userInputIsRecent());
    // Exactly 150 ms after the input is still recent; one nanosecond more is not.
    f.nowNs += 1 + 150'000'000;
    EXPECT_TRUE(f.view->userInputIsRecent());
    f.nowNs += 1;
    EXPECT_FALSE(f.view->userInputIsRecent());
}

TEST(TerminalViewTest, SynchronizedOutputQueuesAndDrawsNothing)
{
    ViewFixture f;
    // Begins synchronized output; the screen must not be drawn until it ends.
    f.view->feedHostOutput(std::string_view("\x1b[?2026h"));
    f.advance(20);
    f.view->dirtyRects.clear();
    ASSERT_TRUE(f.terminal().synchronizedOutputActive());
    // Even a recent key does not force a draw while synchronized output is on.
    f.view->send(std::string_view("a"));
    f.view->feedHostOutput(std::string_view("x"));
    f.view->feedHostOutput(std::string_view("y"));
    EXPECT_FALSE(f.view->pendingDisplay());
    f.advance(500);
    EXPECT_TRUE(f.view->dirtyRects.empty());
    // The host never ended it: after a second the terminal does, and the screen is drawn.
    f.advance(500);
    EXPECT_FALSE(f.terminal().synchronizedOutputActive());
    f.advance(17);
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
}

// Views and their terminals live on the main thread: feeding or drawing from another thread stops a
// build with assertions at once.
TEST(TerminalViewDeathTest, FeedingOrDrawingOffTheMainThreadStopsTheBuildWithAssertions)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off";
#else
    // The threadsafe style runs each death check in a fresh child process, since the fixture's
    // widgets and the test's threads must not be copied into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ViewFixture f;
    // Runs the call on a new thread and waits for it, so the assertion fires off the main thread.
    const auto elsewhere = [](const std::function<void()> &call) { std::thread(call).join(); };
    EXPECT_DEATH(elsewhere([&] { f.view->feedHostOutput("text"); }), "");
    EXPECT_DEATH(elsewhere([&] { f.terminal().feedString("text"); }), "");
    EXPECT_DEATH(elsewhere([&] { f.view->updateDisplayNow(); }), "");
    EXPECT_DEATH(elsewhere([&] { f.view->send(std::string_view("x")); }), "");
    // The same calls on the main thread must pass, showing it is the thread, not the call, that
    // stops the build.
    f.view->feedHostOutput("text");
    f.view->updateDisplayNow();
#endif
}

// MARK: Display update

TEST(TerminalViewTest, FullRefreshReportsRowsEndingAtTheLastRow)
{
    ViewFixture f;
    // Turns on rowsUpdated reports to the host; without it the host hears none, as the next test
    // but one checks.
    f.view->setNotifyUpdateChanges(true);
    // A colour change refreshes every row, so the report covers rows 0 through 24 of the 25-row
    // screen.
    f.view->colorsChanged();
    f.advance(17);
    ASSERT_EQ(f.host.updatedRows.size(), 1u);
    EXPECT_EQ(f.host.updatedRows[0], (std::pair<int64_t, int64_t>{0, 24}));
    // Down to the bottom edge: no row is asked for below the screen.
    ASSERT_EQ(f.view->dirtyRects.size(), 1u);
    EXPECT_EQ(f.view->dirtyRects[0], QRectF(0, 0, f.view->width(), f.view->height()));
    // After the update the terminal's dirty row range is cleared.
    EXPECT_EQ(f.terminal().dirtyRowRange(), std::nullopt);
}

TEST(TerminalViewTest, UpdateWithNothingRefreshedReportsTheCursorRow)
{
    ViewFixture f;
    f.view->setNotifyUpdateChanges(true);
    // Nothing is refreshed, so the report falls back to the cursor's row in buffer coordinates,
    // the viewport top plus the cursor row, and no rectangle is marked.
    f.view->updateDisplay(true);
    ASSERT_EQ(f.host.updatedRows.size(), 1u);
    const Buffer &b = *f.terminal().buffer();
    EXPECT_EQ(f.host.updatedRows[0], (std::pair<int64_t, int64_t>{b.yDisp() + b.y(), b.yDisp() + b.y()}));
    EXPECT_TRUE(f.view->dirtyRects.empty());
}

TEST(TerminalViewTest, RowsAreNotReportedUnlessAskedFor)
{
    ViewFixture f;
    f.view->feedHostOutput(std::string_view("x"));
    f.advance(17);
    f.view->updateDisplay(true);
    EXPECT_TRUE(f.host.updatedRows.empty());
}

// MARK: Viewport

TEST(TerminalViewTest, ScrollToClampsAndTracksUserScrolling)
{
    ViewFixture f;
    feedLines(f, 60);
    Terminal &t = f.terminal();
    // The bottom viewport is the line count less one screen of rows; the view follows output
    // there.
    const int64_t bottom = t.buffer()->lines().count() - t.rows();
    ASSERT_GT(bottom, 0);
    EXPECT_EQ(t.buffer()->yDisp(), bottom);

    // Scrolling away from the bottom sets user scrolling in both view and terminal and reports
    // position 0.0 to the host.
    f.view->scrollTo(0);
    EXPECT_EQ(t.buffer()->yDisp(), 0);
    EXPECT_TRUE(f.view->userScrolling());
    EXPECT_TRUE(t.userScrolling());
    ASSERT_FALSE(f.host.positions.empty());
    EXPECT_EQ(f.host.positions.back(), 0.0);

    // A target far past the bottom clamps to the bottom, clears user scrolling and reports 1.0.
    f.view->scrollTo(bottom + 1000);
    EXPECT_EQ(t.buffer()->yDisp(), bottom);
    EXPECT_FALSE(f.view->userScrolling());
    EXPECT_EQ(f.host.positions.back(), 1.0);

    // The current row: nothing moves and nothing is reported.
    const size_t reports = f.host.positions.size();
    // Scrolling to the current row is a no-op: no new position report.
    f.view->scrollTo(bottom);
    EXPECT_EQ(f.host.positions.size(), reports);
}

TEST(TerminalViewTest, PageKeysScrollTheNormalScreenByOnePage)
{
    ViewFixture f;
    feedLines(f, 80);
    Terminal &t = f.terminal();
    const int64_t bottom = t.buffer()->yDisp();
    // Each page is 25 rows, the screen height.
    f.view->pageUp();
    EXPECT_EQ(t.buffer()->yDisp(), bottom - 25);
    f.view->pageUp();
    f.view->pageUp();
    f.view->pageUp();
    // Four pages overshoot the top; the viewport stops at 0 rather than going negative.
    EXPECT_EQ(t.buffer()->yDisp(), 0);
    f.view->pageDown();
    EXPECT_EQ(t.buffer()->yDisp(), 25);
    f.view->scrollDown(1000);
    EXPECT_EQ(t.buffer()->yDisp(), bottom);
    // INT64_MAX counts must clamp at the ends without overflowing the viewport arithmetic.
    f.view->scrollUp(INT64_MAX);
    EXPECT_EQ(t.buffer()->yDisp(), 0);
    f.view->scrollDown(INT64_MAX);
    EXPECT_EQ(t.buffer()->yDisp(), bottom);
    // Paging is local: no key bytes reach the host.
    EXPECT_TRUE(f.host.sent.empty());
}

TEST(TerminalViewTest, PagingTheAlternateScreenMovesNothingAndSendsNothing)
{
    ViewFixture f;
    feedLines(f, 40);
    Terminal &t = f.terminal();
    // Switches to the alternate screen, which has no scrollback to page through.
    f.view->feedHostOutput(std::string_view("\x1b[?1049h"));
    ASSERT_TRUE(t.isAlternateBufferActive());
    const int64_t before = t.buffer()->yDisp();
    f.view->pageUp();
    f.view->pageDown();
    EXPECT_EQ(t.buffer()->yDisp(), before);
    EXPECT_TRUE(f.host.sent.empty());
}

TEST(TerminalViewTest, ScrollerFollowsTheViewport)
{
    ViewFixture f;
    TerminalScroller &scroller = *f.view->scroller();
    // With no scrollback the scroller is disabled at position 0 with a knob filling the track.
    f.view->updateScroller();
    EXPECT_FALSE(scroller.isEnabled());
    EXPECT_EQ(scroller.doubleValue(), 0.0);
    EXPECT_EQ(scroller.knobProportion(), 1.0);

    feedLines(f, 75);
    Terminal &t = f.terminal();
    EXPECT_TRUE(scroller.isEnabled());
    EXPECT_EQ(scroller.doubleValue(), 1.0);
    // The knob's proportion is the visible share: 25 rows over the buffer's line count.
    EXPECT_DOUBLE_EQ(scroller.knobProportion(), 25.0 / static_cast<double>(t.buffer()->lines().count()));

    const int64_t range = t.buffer()->lines().count() - t.rows();
    f.view->scrollToPosition(0.5);
    // Position 0.5 maps to half the scroll range, truncated to a whole row.
    EXPECT_EQ(t.buffer()->yDisp(), range / 2);

    t.activateAlternateScreen(std::nullopt);
    // The view is told of the switch by hand, since activating the alternate screen directly on
    // the terminal is what the test drives.
    f.view->terminalDidSwitchBuffer(t);
    EXPECT_FALSE(scroller.isEnabled());
    EXPECT_EQ(scroller.knobProportion(), 0.0);
}

TEST(TerminalViewTest, ScrollerKnobNeverShrinksBelowOneHundredth)
{
    ViewFixture f(ViewFixture::gridFrame(80, 2));
    feedLines(f, 600);
    // Two rows plus the 500-line default scrollback: 600 lines keep 502.
    EXPECT_EQ(f.terminal().buffer()->lines().count(), 502);
    // 2 / 502 is about 0.004, so the knob is held at 0.01 to stay usable.
    EXPECT_EQ(f.view->scroller()->knobProportion(), 0.01);
}

TEST(TerminalViewTest, HiddenScrollerLeavesTheFullWidthToTheGrid)
{
    ViewFixture f;
    EXPECT_EQ(f.view->widthExcludingScroller(100), 85);
    // 10 - 15 would be negative; the width is floored at 0.
    EXPECT_EQ(f.view->widthExcludingScroller(10), 0);
    f.view->scroller()->hide();
    EXPECT_EQ(f.view->widthExcludingScroller(100), 100);
    // With the scroller hidden all 800 points go to the grid: 800 / 8 = 100 columns.
    EXPECT_TRUE(f.view->resizeTerminalToFrame(QSizeF(800, 375)));
    EXPECT_EQ(f.terminal().cols(), 100);
}

TEST(TerminalViewTest, TypingWhileScrolledBackReturnsToTheLiveScreenFirst)
{
    ViewFixture f;
    feedLines(f, 60);
    Terminal &t = f.terminal();
    const int64_t bottom = t.buffer()->yDisp();
    f.view->scrollTo(0);
    f.view->send(std::string_view("k"));
    ASSERT_EQ(f.host.viewportAtSend.size(), 1u);
    // viewportAtSend is recorded inside sendToHost, so the view must be back at the bottom before
    // the key's bytes leave.
    EXPECT_EQ(f.host.viewportAtSend[0], bottom);
}

TEST(TerminalViewTest, RepliesReachTheHostWithoutMovingTheViewport)
{
    ViewFixture f;
    feedLines(f, 60);
    Terminal &t = f.terminal();
    f.view->scrollTo(0);
    const uint8_t reply[] = {0x1b, '[', '1', ';', '1', 'R'};
    // A cursor position report generated by the terminal, not a key: it passes through as is.
    f.view->terminalSendToHost(t, reply);
    EXPECT_EQ(f.host.sentText(), "\x1b[1;1R");
    EXPECT_EQ(t.buffer()->yDisp(), 0);
    // Replies do not count as user input, so they neither jump the viewport nor change the redraw
    // pace.
    EXPECT_FALSE(f.view->userInputIsRecent());
}

TEST(TerminalViewTest, ChangeScrollbackDropsOldLinesAndReportsThePosition)
{
    ViewFixture f;
    feedLines(f, 100);
    Terminal &t = f.terminal();
    f.view->changeScrollback(10);
    EXPECT_EQ(t.options().scrollback, 10);
    // Ten lines of scrollback plus the 25 screen rows leaves 35.
    EXPECT_EQ(t.buffer()->lines().count(), 35);
    ASSERT_FALSE(f.host.positions.empty());
    // No value means no scrollback at all, so the view has nothing to scroll.
    f.view->changeScrollback(std::nullopt);
    EXPECT_EQ(t.options().scrollback, 0);
    EXPECT_FALSE(f.view->canScroll());
}

// MARK: Resize

TEST(TerminalViewTest, OneSizeNoticePerRealGridChange)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    // More pixels, same grid.
    f.view->resize(ViewFixture::gridFrame(80, 25).size() + QSize(7, 14));
    EXPECT_TRUE(f.host.sizes.empty());

    f.view->resize(ViewFixture::gridFrame(100, 30).size());
    ASSERT_EQ(f.host.sizes.size(), 1u);
    EXPECT_EQ(f.host.sizes[0], (RecordingHost::Size{100, 30}));
    EXPECT_EQ(t.screenSize(), (std::pair<int64_t, int64_t>{100, 30}));

    // Frames of no width or height are both empty: no resize at all.
    EXPECT_FALSE(f.view->resizeTerminalToFrame(QSizeF(0, 0)));
    EXPECT_EQ(f.host.sizes.size(), 1u);
}

TEST(TerminalViewTest, CollapsedFrameResizesOnceToTheSmallestGrid)
{
    ViewFixture f;
    // Zero heights collapse to the minimum grid; the first collapse sends the one notice.
    f.view->resize(5, 0);
    f.view->resize(1, 0);
    // 10 x 3 is still below one cell plus the scroller, so it maps to the same minimum and is not
    // reported again.
    f.view->resize(10, 3);
    ASSERT_EQ(f.host.sizes.size(), 1u);
    EXPECT_EQ(f.host.sizes[0], (RecordingHost::Size{Terminal::MINIMUM_COLS, Terminal::MINIMUM_ROWS}));
    EXPECT_FALSE(f.view->resizeTerminalToFrame(QSizeF(1, 1)));
}

TEST(TerminalViewTest, HiddenViewKeepsItsGridAndFitsTheFrameItIsShownIn)
{
    ViewFixture f;
    // While hidden the view keeps its grid: intermediate frames neither resize the terminal nor
    // reach the host.
    f.view->hide();
    f.view->resize(ViewFixture::gridFrame(40, 10).size());
    f.view->resize(ViewFixture::gridFrame(100, 30).size());
    f.advance(20);
    EXPECT_EQ(f.terminal().screenSize(), (std::pair<int64_t, int64_t>{80, 25}));
    EXPECT_TRUE(f.host.sizes.empty()) << "no passing size reaches the host";

    // Shown: the grid waits for the layouts of the showing, then takes the final frame once.
    f.view->show();
    f.view->resize(ViewFixture::gridFrame(60, 20).size());
    // Advancing zero milliseconds runs the task the showing queued, which fits the grid to the
    // frame then current.
    f.advance(0);
    ASSERT_EQ(f.host.sizes.size(), 1u);
    EXPECT_EQ(f.host.sizes[0], (RecordingHost::Size{60, 20}));
    EXPECT_EQ(f.terminal().screenSize(), (std::pair<int64_t, int64_t>{60, 20}));

    f.view->hide();
    f.view->show();
    f.advance(0);
    // The frame is unchanged from the last fit, so showing again sends no notice.
    EXPECT_EQ(f.host.sizes.size(), 1u) << "shown again at the same frame: nothing to tell";
}

TEST(TerminalViewTest, ProgressStripSpansTheTopEdgeAfterEveryResize)
{
    ViewFixture f;
    for (const QSize size : {QSize(300, 200), QSize(41, 17), QSize(0, 0)}) {
        f.view->resize(size);
        // The strip is 2 points high across the full width even for an empty frame.
        EXPECT_EQ(f.view->progressBarView()->geometry(), QRect(0, 0, size.width(), 2));
    }
}

TEST(TerminalViewTest, FontChangeSizesTheGridFromTheWidthBesideTheScroller)
{
    ViewFixture f;
    // Moves the cursor to row 6, column 11, then saves it, so savedX becomes 10.
    f.view->feedHostOutput(std::string_view("\x1b[6;11H\x1b"
                                            "7"));
    ASSERT_EQ(f.terminal().buffer()->savedX, 10);
    // 14 + 5 + 1 gives 20-point rows and the advance gives 10-point columns.
    f.measurer->setMetrics({14, 5, 1, 10});
    QFont bigger = f.view->font();
    bigger.setPixelSize(bigger.pixelSize() + 4);
    f.view->setFont(bigger);
    EXPECT_EQ(f.view->cellDimension(), QSizeF(10, 20));
    EXPECT_EQ(f.view->fontSet().normal, bigger);
    EXPECT_TRUE(f.view->fontSet().bold.bold());
    EXPECT_TRUE(f.view->fontSet().boldItalic.italic());
    // (640 + 15 - 15) / 10 columns, 375 / 20 rows.
    ASSERT_EQ(f.host.sizes.size(), 1u);
    EXPECT_EQ(f.host.sizes[0], (RecordingHost::Size{64, 18}));
    // A soft reset follows the new grid: the saved cursor is forgotten.
    EXPECT_EQ(f.terminal().buffer()->savedX, 0);
    // Setting the same face again re-measures nothing.
    f.view->setFont(bigger);
    EXPECT_EQ(f.host.sizes.size(), 1u);
}

TEST(TerminalViewTest, ChangingTheFontClearsTheSelection)
{
    ViewFixture f;
    f.view->feedHostOutput(std::string_view("hello"));
    f.view->selectAll();
    ASSERT_TRUE(f.view->selectionActive());
    // Another face whose cells measure the same: the grid stays, the selection goes all the same.
    QFont other = f.view->font();
    // Toggling italic changes the face but not its metrics, since the measurer answers the same
    // for any font.
    other.setItalic(!other.italic());
    f.view->setFont(other);
    ASSERT_EQ(f.view->fontSet().normal, other);
    EXPECT_FALSE(f.view->selectionActive());
    EXPECT_EQ(f.view->getSelection(), std::nullopt);
}

// MARK: Cell metrics

TEST(TerminalViewTest, CellMetricsTable)
{
    struct Case {
        FontMeasurement metrics;
        double scale;
        double lineSpacing;
        QSizeF expected;
    };
    // Widths are rounded up in device pixels and scaled back: 7.8 x 2 = 15.6 becomes 16, so 8
    // points; 7.2 x 2 = 14.4 becomes 15, so 7.5. Spacing 1.5 times 14 gives 21; a 9000-point
    // height is capped at 8192, and zero metrics are floored at 1 x 1.
    const Case cases[] = {
        {{10, 3, 0, 7.8}, 2.0, 1.0, QSizeF(8.0, 13)}, // ceil(15.6) / 2
        {{10, 3, 0, 7.2}, 1.0, 1.0, QSizeF(8, 13)},
        {{10.2, 3, 0, 7.2}, 2.0, 1.0, QSizeF(7.5, 14)}, // ceil(13.2) = 14 before the scale
        {{10, 3, 1, 7}, 1.0, 1.5, QSizeF(7, 21)},
        {{5000, 4000, 0, 7}, 1.0, 1.0, QSizeF(7, 8192)},
        {{0, 0, 0, 0}, 1.0, 1.0, QSizeF(1, 1)},
    };
    for (const Case &c : cases) {
        ViewFixture f(QRect(), c.metrics, c.scale, false);
        if (c.lineSpacing != 1.0) {
            f.view->setLineSpacing(c.lineSpacing);
        }
        EXPECT_EQ(f.view->cellDimension(), c.expected) << c.metrics.advanceOfW << " at " << c.scale;
    }
}

TEST(TerminalViewTest, CellPixelSizeRoundsHalvesAwayFromZero)
{
    // 7.5 x 14 points at scale 1.5: 11.25 and 21 device pixels.
    ViewFixture f(QRect(), {10.2, 3, 0, 7.2}, 2.0, false);
    f.backingScale = 1.5;
    // 11.25 rounds down to 11 and 21 stays 21.
    EXPECT_EQ(f.view->cellSizeInPixels(), (CellPixelSize{11, 21}));
    f.backingScale = 3.0;
    // At scale 3, 7.5 gives 22.5, which rounds away from zero to 23, and 14 gives 42.
    EXPECT_EQ(f.view->cellSizeInPixels(), (CellPixelSize{23, 42}));
}

// MARK: Colours

TEST(TerminalViewTest, PaletteColourMappingTable)
{
    ViewFixture f;
    const std::vector<Color> &palette = f.terminal().ansiColors();
    struct Case {
        uint8_t index;
        bool bold;
        bool bright;
        uint8_t drawn;
    };
    // Bold with bright on lifts 1 to 9 and 6 to 14, though 7 stays 7; with bright off, 8 to 15
    // drop by 8 (9 to 1, 15 to 7); indices from 16 up are never shifted.
    const Case cases[] = {
        {1, true, true, 9},     {1, false, true, 1},     {6, true, true, 14},      {7, true, true, 7},
        {9, false, false, 1},   {15, true, false, 7},    {8, false, false, 0},     {7, true, false, 7},
        {16, false, false, 16}, {200, true, false, 200}, {255, false, false, 255}, {200, true, true, 200},
    };
    for (const Case &c : cases) {
        // The second argument picks foreground (true) or background (false), as the default-colour
        // test below shows.
        const QColor color = f.view->nsColor(Attribute::Color::ansi256(c.index), true, c.bold, c.bright);
        EXPECT_EQ(color, makeNSColor(palette[c.drawn]))
            << int(c.index) << " bold " << c.bold << " bright " << c.bright;
    }
}

TEST(TerminalViewTest, DefaultTrueAndInvertedColours)
{
    ViewFixture f;
    TerminalView &v = *f.view;
    EXPECT_EQ(v.nsColor(Attribute::Color::defaultColor(), true, false, true), v.nativeForegroundColor());
    EXPECT_EQ(v.nsColor(Attribute::Color::defaultColor(), false, false, true), v.nativeBackgroundColor());
    // The inverted default background here resolves to white.
    EXPECT_EQ(v.nsColor(Attribute::Color::defaultInvertedColor(), false, false, true), QColor(Qt::white));
    EXPECT_EQ(v.nsColor(Attribute::Color::trueColor(10, 20, 30), true, false, true), QColor(10, 20, 30));
    // True colours ignore the foreground, bold and bright flags.
    EXPECT_EQ(v.nsColor(Attribute::Color::trueColor(10, 20, 30), false, true, false), QColor(10, 20, 30));
}

TEST(TerminalViewTest, PaletteChangeDropsTheCachedEntryAndRedrawsEveryRow)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    const Attribute::Color red = Attribute::Color::ansi256(1);
    const Attribute::Color green = Attribute::Color::ansi256(2);
    // Both entries are looked up first so that the view holds cached values for them.
    const QColor greenBefore = f.view->nsColor(green, true, false, true);
    (void)f.view->nsColor(red, true, false, true);
    // OSC 4 with the view unhooked, so that it hears of the change only when the test says so.
    t.setDelegate(nullptr);
    t.feedString("\x1b]4;1;rgb:01/02/03\x1b\\\x1b]4;2;rgb:04/05/06\x1b\\");
    t.setDelegate(f.view);
    // The view was not told of the change, so its cached red is still the old one.
    EXPECT_NE(f.view->nsColor(red, true, false, true), QColor(1, 2, 3));
    f.view->terminalPaletteDidChange(t, 1);
    // Only entry 1 is dropped from the cache; green keeps its stale cached value because entry 2
    // was never announced.
    EXPECT_EQ(f.view->nsColor(red, true, false, true), QColor(1, 2, 3));
    EXPECT_EQ(f.view->nsColor(green, true, false, true), greenBefore);
    // The whole screen is marked for refresh: rows 0 up to the row count.
    EXPECT_EQ(t.refreshStart(), 0);
    EXPECT_EQ(t.refreshEnd(), t.rows());
    EXPECT_TRUE(f.view->pendingDisplay());
}

TEST(TerminalViewTest, TextColoursComeFromThePalette)
{
    ViewFixture f;
    QPalette palette = f.view->palette();
    palette.setColor(QPalette::Text, QColor(10, 20, 30));
    palette.setColor(QPalette::Base, QColor(240, 241, 242));
    f.view->setPalette(palette);
    // Takes the widget palette's Text and Base roles as foreground and background and passes the
    // background on to the terminal.
    f.view->useTextColors();
    EXPECT_EQ(f.view->nativeForegroundColor(), QColor(10, 20, 30));
    EXPECT_EQ(f.view->nativeBackgroundColor(), QColor(240, 241, 242));
    EXPECT_EQ(f.terminal().backgroundColor(), Color::fromRgb8(240, 241, 242));
    EXPECT_TRUE(f.view->pendingDisplay());
}

TEST(TerminalViewTest, FontSmoothingAloneRedrawsNothing)
{
    ViewFixture f;
    f.view->setFontSmoothing(false);
    EXPECT_FALSE(f.view->fontSmoothing());
    // Toggling smoothing alone marks nothing for repaint and queues nothing.
    EXPECT_TRUE(f.view->dirtyRects.empty());
    EXPECT_FALSE(f.view->pendingDisplay());
}

TEST(TerminalViewTest, ColourSettersReachTheTerminalWithoutRecursion)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    f.view->setForegroundColor(Color::fromRgb8(200, 100, 50));
    EXPECT_EQ(t.foregroundColor(), Color::fromRgb8(200, 100, 50));
    EXPECT_EQ(f.view->nativeForegroundColor(), QColor(200, 100, 50));
    // A store into the terminal notifies the view, which stores back without notifying again.
    t.setBackgroundColor(Color::fromRgb8(1, 2, 3));
    EXPECT_EQ(f.view->nativeBackgroundColor(), QColor(1, 2, 3));
    EXPECT_EQ(t.backgroundColor(), Color::fromRgb8(1, 2, 3));
}

TEST(TerminalViewTest, CaretColoursReachTheCaretViewAndTheGpuFrame)
{
    ViewFixture f;
    CaretView &caret = *f.view->caretView();
    auto paintedCorner = [&] {
        QImage image(caret.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        caret.drawCaretContents(painter, true);
        return image.pixelColor(0, 0);
    };
    auto expectCaret = [&](const QColor &color, const std::optional<QColor> &textColor) {
        EXPECT_EQ(f.view->caretColor(), color);
        EXPECT_EQ(f.view->caretTextColor(), textColor);
        EXPECT_EQ(caret.caretColor(), color);
        EXPECT_EQ(caret.caretTextColor(), textColor);
        EXPECT_EQ(paintedCorner(), color);
        // The GPU frame source must carry the same caret colour as the widget.
        const MetalCaretState gpu = makeMetalFrameSource(*f.view).caret;
        EXPECT_EQ(gpu.color, color);
        // An absent text colour falls back to the view's foreground in the GPU frame.
        EXPECT_EQ(gpu.textColor, textColor.value_or(f.view->nativeForegroundColor()));
    };

    f.view->setCursorColor(Color::fromRgb8(200, 0, 0), Color::fromRgb8(0, 0, 200));
    expectCaret(QColor(200, 0, 0), QColor(0, 0, 200));
    // Absent colours put the caret's defaults back.
    f.view->setCursorColor(std::nullopt, std::nullopt);
    expectCaret(caret.defaultCaretColor(), caret.defaultCaretTextColor());

    f.view->setCaretColor(QColor(0, 150, 0));
    f.view->setCaretTextColor(QColor(250, 250, 0));
    expectCaret(QColor(0, 150, 0), QColor(250, 250, 0));
    f.view->setCaretTextColor(std::nullopt);
    expectCaret(QColor(0, 150, 0), std::nullopt);
}

TEST(TerminalViewTest, InstallColorsTakesOnlyAFullBaseSet)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    const std::vector<Color> before = t.installedColors();
    const std::vector<Color> eight(8, Color::fromRgb8(9, 9, 9));
    // Eight colours are not a full base set: nothing is installed and no refresh is started.
    f.view->installColors(eight);
    EXPECT_EQ(t.installedColors(), before);
    EXPECT_EQ(t.refreshStart(), 0);

    std::vector<Color> sixteen(16, Color::fromRgb8(9, 9, 9));
    // Sixteen are taken as they are.
    f.view->installColors(sixteen);
    EXPECT_EQ(t.installedColors(), sixteen);
}

TEST(TerminalViewTest, ColourConversionsRoundTrip)
{
    const Color grey{35389, 35389, 35389};
    EXPECT_EQ(colorFromNSColor(makeNSColor(grey)), grey);
    // 16-bit channels survive the trip through QColor, including values next to the extremes.
    EXPECT_EQ(colorFromNSColor(makeNSColor(Color{1, 65534, 32768})), (Color{1, 65534, 32768}));
    // An invalid QColor converts to the terminal's default foreground.
    EXPECT_EQ(colorFromNSColor(QColor()), Color::defaultForeground());
    // Each RGB channel becomes 255 minus itself; alpha is kept.
    EXPECT_EQ(inverseColor(QColor(0, 255, 10, 128)), QColor(255, 0, 245, 128));
    // Channels are averaged, (0 + 100) / 2 = 50 and (200 + 100) / 2 = 150, and alpha comes from
    // the first colour.
    EXPECT_EQ(averaged(QColor(0, 100, 200, 50), QColor(100, 100, 100)), QColor(50, 100, 150, 50));
}

// MARK: Window reports

TEST(TerminalViewTest, WindowReportBytes)
{
    // 7.2 x 14 points at scale 2.5: cells of 18 x 35 device pixels.
    ViewFixture f(QRect(), {10, 3, 1, 7.2}, 2.5, false);
    Terminal &t = f.terminal();
    t.resizeScreen(80, 24);
    // 7.2 x 2.5 = 18 and 14 x 2.5 = 35 device pixels per cell.
    ASSERT_EQ(f.view->cellDimension(), QSizeF(7.2, 14));
    using Command = WindowManipulationCommand;
    struct Case {
        Command command;
        bool eightBit;
        std::optional<std::string> reply;
    };
    // The text area is reported height first: 24 x 35 = 840 and 80 x 18 = 1440; in 8-bit mode the
    // replies start with the single CSI byte 0x9b.
    const Case cases[] = {
        {Command::of(Command::Kind::reportTextAreaPixelDimension), false, "\x1b[4;840;1440t"},
        {Command::of(Command::Kind::reportCellSizeInPixels), false, "\x1b[6;35;18t"},
        {Command::of(Command::Kind::reportTextAreaPixelDimension), true,
         "\x9b"
         "4;840;1440t"},
        {Command::of(Command::Kind::reportCellSizeInPixels), true,
         "\x9b"
         "6;35;18t"},
        {Command::resizeWindowTo(300, 200), false, std::nullopt},
        {Command::resizeTo(10, 10), false, std::nullopt},
        {Command::of(Command::Kind::iconifyWindow), false, std::nullopt},
    };
    for (const Case &c : cases) {
        t.feedString(c.eightBit ? "\x1b G" : "\x1b F"); // S8C1T / S7C1T
        const auto reply = f.view->terminalWindowRequest(t, c.command);
        ASSERT_EQ(reply.has_value(), c.reply.has_value()) << int(c.command.kind);
        if (reply) {
            EXPECT_EQ(bytes(*reply), *c.reply);
        }
    }
    EXPECT_EQ(t.screenSize(), (std::pair<int64_t, int64_t>{80, 24}));

    // The same answers through the terminal, for the host's own requests.
    t.feedString("\x1b F"); // S7C1T
    // A fresh host, so sentText holds only the replies to the host's own requests.
    RecordingHost host;
    f.view->setTerminalDelegate(&host);
    // CSI 14 t and CSI 16 t are the xterm requests for text area and cell size in pixels.
    f.view->feedHostOutput(std::string_view("\x1b[14t\x1b[16t"));
    EXPECT_EQ(host.sentText(), "\x1b[4;840;1440t\x1b[6;35;18t");
    f.view->setTerminalDelegate(nullptr);
}

TEST(TerminalViewTest, TextAreaReportRoundsHalvesAwayFromZero)
{
    // 80 x 24 cells of 7.5 x 14 points at scale 1.5: 2520 x 504 exactly, and 11.25 per cell.
    ViewFixture f(QRect(), {10.2, 3, 0, 7.2}, 2.0, false);
    f.backingScale = 1.5;
    Terminal &t = f.terminal();
    // A 3 x 1 grid keeps the numbers small enough to show the rounding.
    t.resizeScreen(3, 1);
    // 1 x 14 x 1.5 = 21; 3 x 7.5 x 1.5 = 33.75.
    const auto reply = f.view->terminalWindowRequest(
        t, WindowManipulationCommand::of(WindowManipulationCommand::Kind::reportTextAreaPixelDimension));
    ASSERT_TRUE(reply);
    // 33.75 rounds to 34; the height, 21, is exact.
    EXPECT_EQ(bytes(*reply), "\x1b[4;21;34t");
}

// MARK: Focus

TEST(TerminalViewTest, FocusReportsFollowFocusWhenTheHostAskedForThem)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    QFocusEvent in(QEvent::FocusIn);
    QFocusEvent out(QEvent::FocusOut);

    // Before the host turns reports on, focus changes send nothing and the terminal records no
    // reported focus.
    QApplication::sendEvent(f.view, &in);
    QApplication::sendEvent(f.view, &out);
    EXPECT_TRUE(f.host.sent.empty());
    EXPECT_FALSE(t.reportedFocusState());

    // Turns on focus reporting.
    f.view->feedHostOutput(std::string_view("\x1b[?1004h"));
    ASSERT_TRUE(t.sendFocus());
    QApplication::sendEvent(f.view, &in);
    EXPECT_TRUE(t.reportedFocusState());
    QApplication::sendEvent(f.view, &out);
    // Switches to 8-bit controls, so the last report uses 0x9b instead of ESC [.
    t.feedString("\x1b G"); // S8C1T
    QApplication::sendEvent(f.view, &in);
    // Switching reports on tells the host the focus at once: it was lost above.
    EXPECT_EQ(f.host.sentText(), "\x1b[O\x1b[I\x1b[O\x9bI");
}

// MARK: Host notices

TEST(TerminalViewTest, TerminalNoticesReachTheHost)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    f.view->terminalTitleDidChange(t, "build");
    f.view->feedHostOutput(std::string_view("\a"));
    // OSC 7 sets the current directory.
    f.view->feedHostOutput(std::string_view("\x1b]7;/srv\x1b\\"));
    const uint8_t data[] = {'c', 'l', 'i', 'p'};
    f.view->terminalCopyToClipboard(t, data);
    // The same bytes sent as an extended command reach the host as an inline image payload.
    f.view->terminalExtendedCommand(t, data);
    EXPECT_EQ(f.host.titles, std::vector<std::string>{"build"});
    EXPECT_EQ(f.host.bells, 1);
    EXPECT_EQ(f.host.directories, std::vector<std::optional<std::string>>{"/srv"});
    // Reading the clipboard returns what the host stored on copy.
    EXPECT_EQ(bytes(*f.view->terminalReadClipboard(t)), "clip");
    ASSERT_EQ(f.host.payloads.size(), 1u);
    EXPECT_EQ(bytes(f.host.payloads[0]), "clip");
}

TEST(TerminalViewTest, TitlesReachTheHostWithoutControlsOrBidirectionalFormatting)
{
    ViewFixture f;
    // DEL, a C1 control written in UTF-8, a right-to-left override and a first-strong isolate.
    f.view->feedHostOutput(std::string_view("\x1b]2;a\x7f"
                                            "b\xc2\x9b"
                                            "c\xe2\x80\xae"
                                            "d\xe2\x81\xa8"
                                            "e\x1b\\"));
    // A title set directly still loses ESC, CR and LF, while the printable "[31m" stays.
    f.view->terminalTitleDidChange(f.terminal(), "tail\x1b[31m\r\nlog");
    EXPECT_EQ(f.host.titles, (std::vector<std::string>{"abcde", "tail[31mlog"}));
}

TEST(TerminalViewTest, AFloodOfBellsRingsTheHostOnlyAFewTimesASecond)
{
    ViewFixture f;
    const std::string flood(100'000, '\a');
    const int burst = static_cast<int>(TerminalView::bellBurst);
    const int perSecond = static_cast<int>(TerminalView::bellsPerSecond);
    // One huge flood rings only the burst allowance.
    f.view->feedHostOutput(std::string_view(flood));
    EXPECT_EQ(f.host.bells, burst);
    // The flood goes on for a second: the bell rings at the steady rate.
    for (int step = 0; step < perSecond; ++step) {
        // Each step is one steady interval, so each feed rings once more.
        f.advance(1000 / perSecond);
        f.view->feedHostOutput(std::string_view(flood));
    }
    EXPECT_EQ(f.host.bells, burst + perSecond);
    // After a quiet spell a single bell rings at once.
    f.advance(60'000);
    f.host.bells = 0;
    f.view->feedHostOutput(std::string_view("\a"));
    EXPECT_EQ(f.host.bells, 1);
}

TEST(TerminalViewTest, WithoutAHostNoticesAreDroppedAndTheClipboardIsAbsent)
{
    ViewFixture f;
    f.view->setTerminalDelegate(nullptr);
    Terminal &t = f.terminal();
    // With no delegate, notices, sends and resizes are dropped.
    f.view->feedHostOutput(std::string_view("\a"));
    f.view->send(std::string_view("x"));
    f.view->resize(300, 300);
    EXPECT_EQ(f.view->terminalReadClipboard(t), std::nullopt);
    EXPECT_EQ(f.host.bells, 0);
    EXPECT_TRUE(f.host.sent.empty());
    EXPECT_TRUE(f.host.sizes.empty());
}

TEST(TerminalViewTest, EndOfSynchronizedOutputRedrawsAndReportsThePosition)
{
    ViewFixture f;
    Terminal &t = f.terminal();
    // Starts synchronized output and writes inside it.
    f.view->feedHostOutput(std::string_view("\x1b[?2026hx"));
    // Ending the mode queues a redraw and reports the scroll position once.
    t.endSynchronizedOutput();
    EXPECT_TRUE(f.view->pendingDisplay());
    EXPECT_EQ(f.host.positions.size(), 1u);
    f.advance(17);
    EXPECT_EQ(f.view->dirtyRects.size(), 1u);
}

// MARK: Progress

TEST(TerminalViewTest, ProgressShownByStateAndLastValue)
{
    struct Case {
        std::vector<ProgressReport> reports;
        bool visible;
        std::optional<uint8_t> shown;
    };
    using S = ProgressReportState;
    // A set with a value shows it; with none, 0. Error and pause keep an earlier value; alone,
    // error shows none and pause shows 100. Indeterminate ignores its value, and remove hides the
    // strip.
    const Case cases[] = {
        {{{S::set, 50}}, true, 50},
        {{{S::set, std::nullopt}}, true, 0},
        {{{S::set, 40}, {S::error, std::nullopt}}, true, 40},
        {{{S::error, std::nullopt}}, true, std::nullopt},
        {{{S::pause, std::nullopt}}, true, 100},
        {{{S::set, 30}, {S::pause, std::nullopt}}, true, 30},
        {{{S::indeterminate, 70}}, true, std::nullopt},
        {{{S::set, 30}, {S::remove, std::nullopt}}, false, std::nullopt},
    };
    for (const Case &c : cases) {
        ViewFixture f;
        for (const ProgressReport &report : c.reports) {
            f.view->applyProgressReport(report);
        }
        EXPECT_EQ(f.view->progressBarView()->isVisible(), c.visible);
        EXPECT_EQ(f.view->progressBarView()->progress(), c.shown);
    }
}

TEST(TerminalViewTest, ProgressGoesStaleAfterFifteenQuietSeconds)
{
    ViewFixture f;
    // Reports arrive at 0 and 10 s; staleness counts from the latest.
    f.view->applyProgressReport({ProgressReportState::set, 10});
    f.advance(10'000);
    f.view->applyProgressReport({ProgressReportState::set, 20});
    f.advance(10'000);
    // At 20 s only 10 s have passed since the last report: still shown.
    EXPECT_TRUE(f.view->progressBarView()->isVisible());
    f.advance(5'000);
    // At 25 s it has been 15 s: the strip hides and the last value is cleared.
    EXPECT_FALSE(f.view->progressBarView()->isVisible());
    EXPECT_EQ(f.view->lastProgressValue(), std::nullopt);
}

} // namespace
} // namespace kestrix
