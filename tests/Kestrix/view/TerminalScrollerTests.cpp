/*
 * Exercises the view's scroller against a real terminal buffer. Output fed to the view fills the
 * scrollback, and the scroller's value, knob size and enabled state must follow it. Left-button
 * mouse events sent to the scroller drag the knob or page along the track. The tests then read
 * back the buffer's display row (yDisp) and the positions that the fixture's host recorded. The
 * last tests cover a part that only prints, and how each style's width feeds into the column count
 * at the next resize.
 */
#include "Kestrix/view/TerminalScroller.h"
#include "TerminalViewTestSupport.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::ViewFixture;
using Style = TerminalScroller::Style;

// `count` line feeds from the top of a fresh screen leave `count` + 1 lines once the screen is full.
void feedLineFeeds(ViewFixture &f, int count)
{
    for (int i = 0; i < count; ++i) {
        f.view->feedHostOutput(std::string_view("line\r\n"));
    }
    f.advance(20);
}

void sendMouse(QWidget *widget, QEvent::Type type, QPointF position)
{
    // Every event names the left button as its cause, and only a release reports no buttons held,
    // so presses and moves look like a drag in progress.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(TerminalScrollerTest, ValueAndKnobFollowTheBuffer)
{
    ViewFixture f(ViewFixture::gridFrame(80, 24));
    TerminalScroller &scroller = *f.view->scroller();
    // With nothing beyond one screen there is nothing to scroll: the scroller is disabled, its
    // value is 0, and the knob fills the track.
    f.view->updateScroller();
    EXPECT_FALSE(scroller.isEnabled());
    EXPECT_EQ(scroller.doubleValue(), 0.0);
    EXPECT_EQ(scroller.knobProportion(), 1.0);

    // 1,000 lines: 24 on the screen and 976 of scrollback, at the bottom.
    f.view->changeScrollback(976);
    // 1100 feeds would give 1101 lines, but the 976-line scrollback caps the buffer at 1000. The
    // knob then covers 24 of the 1000 lines, 0.024.
    feedLineFeeds(f, 1100);
    ASSERT_EQ(f.terminal().buffer()->lines().count(), 1000);
    EXPECT_TRUE(scroller.isEnabled());
    EXPECT_EQ(scroller.doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(scroller.knobProportion(), 0.024);

    // The alternate screen has no scrollback, so the scroller is disabled and the knob proportion
    // drops to 0, not 1. Leaving it brings back the main buffer, still at the bottom.
    f.view->feedHostOutput(std::string_view("\x1b[?1049h"));
    EXPECT_FALSE(scroller.isEnabled());
    EXPECT_EQ(scroller.doubleValue(), 0.0);
    EXPECT_EQ(scroller.knobProportion(), 0.0);
    f.view->feedHostOutput(std::string_view("\x1b[?1049l"));
    EXPECT_TRUE(scroller.isEnabled());
    EXPECT_EQ(scroller.doubleValue(), 1.0);
}

TEST(TerminalScrollerTest, DraggingTheKnobMovesTheViewport)
{
    ViewFixture f(ViewFixture::gridFrame(80, 24));
    // 124 lines on a 24-row screen allow display rows 0 to 100, and the feed leaves the view at
    // row 100.
    feedLineFeeds(f, 123);
    ASSERT_EQ(f.terminal().buffer()->lines().count(), 124);
    TerminalScroller *scroller = f.view->scroller();
    const QRectF knob = scroller->knobRect();
    // The knob's travel is the track height less the knob's own height.
    const double travel = scroller->height() - knob.height();
    ASSERT_GT(travel, 0);

    const QPointF grab = knob.center();
    sendMouse(scroller, QEvent::MouseButtonPress, grab);
    EXPECT_EQ(scroller->hitPart(), TerminalScroller::Part::knob);
    // Pressing on the knob alone does not move the viewport.
    EXPECT_EQ(f.terminal().buffer()->yDisp(), 100);
    // Halfway along the track, and a little past it so that whole pixels land on row 50.
    sendMouse(scroller, QEvent::MouseMove, grab - QPointF(0, travel / 2 - 0.25));
    sendMouse(scroller, QEvent::MouseButtonRelease, grab - QPointF(0, travel / 2 - 0.25));
    // Half the travel upward maps to row 50 of 100, and the host is told the position as 50 / 100
    // = 0.5.
    EXPECT_EQ(f.terminal().buffer()->yDisp(), 50);
    ASSERT_FALSE(f.host.positions.empty());
    EXPECT_DOUBLE_EQ(f.host.positions.back(), 0.5);

    // Dragged past either end, the viewport stops at the end.
    const QPointF top = scroller->knobRect().center();
    sendMouse(scroller, QEvent::MouseButtonPress, top);
    sendMouse(scroller, QEvent::MouseMove, top - QPointF(0, 10 * travel));
    // Dragging far above the track clamps at row 0, and dragging far below it clamps at row 100.
    EXPECT_EQ(f.terminal().buffer()->yDisp(), 0);
    sendMouse(scroller, QEvent::MouseMove, top + QPointF(0, 10 * travel));
    EXPECT_EQ(f.terminal().buffer()->yDisp(), 100);
    sendMouse(scroller, QEvent::MouseButtonRelease, top);
    // Moving after the release drags nothing.
    sendMouse(scroller, QEvent::MouseMove, QPointF(5, 5));
    EXPECT_EQ(f.terminal().buffer()->yDisp(), 100);
}

TEST(TerminalScrollerTest, PressesOnTheTrackPageUpAndDown)
{
    ViewFixture f(ViewFixture::gridFrame(80, 24));
    feedLineFeeds(f, 123);
    TerminalScroller *scroller = f.view->scroller();
    Terminal &t = f.terminal();

    // The view is at row 100 with the knob at the bottom, so a press near the top lands above the
    // knob. That pages up one screen: 100 − 24 = 76, a value of 76 / 100.
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(5, 2));
    EXPECT_EQ(scroller->hitPart(), TerminalScroller::Part::decrementPage);
    EXPECT_EQ(t.buffer()->yDisp(), 76);
    EXPECT_DOUBLE_EQ(scroller->doubleValue(), 0.76);
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(5, 2));
    EXPECT_EQ(t.buffer()->yDisp(), 52);

    // Near the bottom is now below the knob, so the press pages down by 24. Of the next two
    // presses, the second would reach 124 and stops at 100.
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(5, scroller->height() - 2));
    EXPECT_EQ(scroller->hitPart(), TerminalScroller::Part::incrementPage);
    EXPECT_EQ(t.buffer()->yDisp(), 76);
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(5, scroller->height() - 2));
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(5, scroller->height() - 2));
    EXPECT_EQ(t.buffer()->yDisp(), 100);
    EXPECT_EQ(scroller->doubleValue(), 1.0);
    // Typed input is not what moved the viewport: the host heard no page keys.
    EXPECT_TRUE(f.host.sent.empty());
}

TEST(TerminalScrollerTest, PartsThatDoNotScrollOnlyPrintTheirLine)
{
    ViewFixture f(ViewFixture::gridFrame(80, 24));
    TerminalScroller *scroller = f.view->scroller();
    // A knob over the whole track leaves only the slot to press.
    scroller->setEnabled(true);
    scroller->setKnobProportion(1.0);
    ::testing::internal::CaptureStdout();
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(5, 100));
    // The press only prints the part's name, and the viewport stays at row 0.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(scroller->hitPart(), TerminalScroller::Part::knobSlot);
    EXPECT_EQ(printed, "Scroller .knobSlot clicked\n");
    EXPECT_EQ(f.terminal().buffer()->yDisp(), 0);
}

TEST(TerminalScrollerTest, StylesHaveTheirOwnWidthsAndTheGridFollowsAtTheNextResize)
{
    EXPECT_NE(TerminalScroller::scrollerWidth(Style::legacy),
              TerminalScroller::scrollerWidth(Style::overlay));
    ViewFixture f;
    TerminalScroller *scroller = f.view->scroller();
    EXPECT_EQ(f.view->scrollerStyle(), Style::overlay);
    EXPECT_EQ(scroller->width(), TerminalScroller::scrollerWidth(Style::overlay));
    const int64_t cols = f.terminal().cols();

    // Switching style moves and resizes the scroller at once, but the grid keeps its column count
    // until the next layout.
    f.view->setScrollerStyle(Style::legacy);
    const int legacyWidth = TerminalScroller::scrollerWidth(Style::legacy);
    EXPECT_EQ(scroller->scrollerStyle(), Style::legacy);
    EXPECT_EQ(scroller->geometry(), QRect(f.view->width() - legacyWidth, 0, legacyWidth, f.view->height()));
    EXPECT_EQ(f.terminal().cols(), cols);

    // A frame exactly 80 columns wide beside the overlay scroller holds 79 beside the legacy one.
    f.view->resize(f.view->width(), f.view->height() + 15);
    // With 8-pixel cells, the frame was 80 × 8 plus the overlay width. Taking away the legacy
    // width leaves (80 × 8 + overlay − legacy) / 8 whole columns.
    EXPECT_EQ(f.terminal().cols(), (80 * 8 + ViewFixture::scrollerWidth - legacyWidth) / 8);
    // Subtracts the current style's scroller width from the width it is given.
    EXPECT_EQ(f.view->widthExcludingScroller(100), 100 - legacyWidth);
}

} // namespace
} // namespace kestrix
