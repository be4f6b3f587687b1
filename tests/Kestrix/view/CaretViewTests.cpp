/*
 * Tests the caret widget that a terminal view places over its cursor cell. They cover its geometry
 * and text as host output moves the cursor, how each cursor style draws focused and unfocused, and
 * when the blink runs or stops. CaretFixture builds the view, hands the caret a clock read from
 * nowMs, and offers helpers to draw the caret into an image, count pixels of one colour, focus the
 * view in an active window and count timers. Blink tests move nowMs and then wait on the event
 * loop, so the caret's timer reads the moved clock; paints are caught by a PaintRecorder event
 * filter.
 */
#include "Kestrix/view/CaretView.h"
#include "Kestrix/view/TerminalViewMetalFrame.h"
#include "tests/Kestrix/view/TerminalViewTestSupport.h"
#include "tests/support/PixelComparison.h"

#include <QAbstractEventDispatcher>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <gtest/gtest.h>
#include <string_view>

namespace kestrix {
namespace {

using testing::ViewFixture;

struct CaretFixture : ::testing::Test {
    CaretView &caret() { return *f.view->caretView(); }

    QImage draw(bool focused)
    {
        // The image starts transparent, so any pixel still transparent afterwards was left
        // untouched by drawCaretContents.
        QImage image(caret().size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        caret().drawCaretContents(painter, focused);
        return image;
    }

    int countPixels(const QImage &image, const QColor &color)
    {
        // Compares exact RGBA values, so blended edge pixels of another shade are not counted.
        return kestrix::countPixels(image, [&](QColor pixel) { return pixel.rgba() == color.rgba(); });
    }

    // Where a caret may blink: the view has the keyboard in the active window.
    void focusInActiveWindow()
    {
        f.window.activateWindow();
        // A failed ASSERT here returns only from this helper; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
        f.view->setFocus();
        ASSERT_TRUE(f.view->hasFocus());
    }

    // Timers of the view and everything in it.
    int timersOfTheView()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        int count = int(dispatcher->registeredTimers(f.view).size());
        // findChildren searches recursively, so timers owned by the caret or by any deeper child
        // are counted too.
        for (QObject *object : f.view->findChildren<QObject *>()) {
            count += int(dispatcher->registeredTimers(object).size());
        }
        return count;
    }

    // The tests below expect cells 8 pixels wide and 15 high in this frame.
    ViewFixture f{ViewFixture::gridFrame(10, 3)};
    // The caret's clock, which the blink and its idle limit follow; tests move it on.
    int64_t nowMs = 1'000'000;
    // Members are initialised in order, so the view in f exists when this immediately run lambda
    // installs the clock before any test body; the clock reads nowMs at each call, so moving nowMs
    // moves the caret's time.
    bool clockSet = [this] {
        f.view->caretView()->setClock([this] { return nowMs; });
        return true;
    }();
};

TEST_F(CaretFixture, CaretSitsOnTheCursorCellAndPassesClicksThrough)
{
    f.view->feedHostOutput("ab\r\ncd\u65E5");
    f.advance(20);
    // The cursor is after the wide character, on an empty cell.
    EXPECT_EQ(caret().geometry(), QRect(4 * 8, 15, 8, 15));
    EXPECT_TRUE(caret().testAttribute(Qt::WA_TransparentForMouseEvents));
    // Moving the cursor back two columns lands it on the wide character, so the caret spans 16
    // pixels and two glyph columns.
    f.view->feedHostOutput("\x1b[2D");
    f.advance(20);
    EXPECT_EQ(caret().geometry(), QRect(2 * 8, 15, 16, 15));
    EXPECT_EQ(caret().glyphColumnWidth(), 2);
    EXPECT_EQ(caret().text(), QString::fromUtf8("\u65E5"));

    // What the terminal tells the view when the host hides and shows the cursor.
    f.view->feedHostOutput("\x1b[?25l");
    EXPECT_TRUE(caret().isHidden());
    // Recomputing the caret frame must not show again a caret the host has hidden.
    f.view->updateCaretFrame();
    EXPECT_TRUE(caret().isHidden());
    f.view->feedHostOutput("\x1b[?25h");
    EXPECT_FALSE(caret().isHidden());

    // A cursor row below the viewport takes the caret away.
    f.view->feedHostOutput("\r\n\r\n\r\n\r\n");
    // The newlines scroll the three-row screen; scrolling the viewport two rows into history then
    // leaves the cursor row under the visible rows.
    f.view->scrollUp(2);
    f.view->updateCaretFrame();
    EXPECT_TRUE(caret().isHidden());
}

TEST_F(CaretFixture, ContinuationCellGivesOneColumnAndTextPresentationEmojiAskForThePicture)
{
    // A zero-width continuation cell still gets a one-column caret drawing a space.
    CharData continuation;
    continuation.width = 0;
    caret().setText(continuation);
    EXPECT_EQ(caret().glyphColumnWidth(), 1);
    EXPECT_EQ(caret().text(), QStringLiteral(" "));

    CharData smiley;
    smiley.code = 0x263A;
    caret().setText(smiley);
    // The appended variation selector asks for the emoji picture in place of the text form.
    EXPECT_EQ(caret().text(), QString::fromUtf8("\u263A\uFE0F"));
}

TEST_F(CaretFixture, NothingIsDrawnBeforeTheCaretHasText)
{
    // Built directly and never given text; even a focused steady block paints nothing, so all 8 *
    // 15 pixels stay transparent.
    CaretView fresh(CursorStyle::steadyBlock, f.view, QRect(0, 0, 8, 15));
    QImage image(8, 15, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    fresh.drawCaretContents(painter, true);
    painter.end();
    EXPECT_EQ(countPixels(image, Qt::transparent), 8 * 15);
}

TEST_F(CaretFixture, UnfocusedCaretOfAnyStyleIsAnOutlineWithNoCharacter)
{
    // The cursor is moved back onto the W, so the cell holds a glyph that would show inside the
    // outline if it were drawn.
    f.view->feedHostOutput("W\x1b[D");
    f.advance(20);
    caret().setCaretColor(Qt::red);
    for (CursorStyle style :
         {CursorStyle::steadyBlock, CursorStyle::blinkBar, CursorStyle::steadyUnderline}) {
        caret().setStyle(style);
        const QImage image = draw(false);
        // One pixel on each edge of the 8 by 15 cell (left, right, top, bottom) must be red for
        // every style.
        EXPECT_EQ(image.pixelColor(0, 7), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(7, 7), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(4, 14), QColor(Qt::red));
        // Inside the outline nothing is drawn, not even the character.
        for (int y = 3; y < 12; ++y) {
            for (int x = 3; x < 5; ++x) {
                EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::transparent)) << x << "," << y;
            }
        }
    }
}

TEST_F(CaretFixture, FocusedShapesFillTheirPartOfTheCell)
{
    caret().setCaretColor(Qt::red);
    caret().setStyle(CursorStyle::steadyUnderline);
    QImage image = draw(true);
    // The underline fills the bottom two rows: 8 * 2 = 16 red pixels, row 14 red and row 12 clear.
    EXPECT_EQ(countPixels(image, Qt::red), 8 * 2);
    EXPECT_EQ(image.pixelColor(3, 14), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(3, 12), QColor(Qt::transparent));

    caret().setStyle(CursorStyle::blinkBar);
    image = draw(true);
    // The bar is two pixels wide over the full height: 2 * 15 = 30 red pixels, starting at column
    // 0.
    EXPECT_EQ(countPixels(image, Qt::red), 2 * 15);
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::red));
}

TEST_F(CaretFixture, FocusedBlockShowsItsCharacterInTheCaretTextColour)
{
    caret().setCaretColor(Qt::red);
    caret().setStyle(CursorStyle::steadyBlock);
    const int blank = countPixels(draw(true), Qt::red);
    // With an empty cell, the block fills the whole cell: 8 * 15 = 120 red pixels.
    EXPECT_EQ(blank, 8 * 15);

    f.view->feedHostOutput("\u2588\x1b[D");
    f.advance(20);
    caret().setCaretTextColor(QColor(Qt::green));
    const QImage image = draw(true);
    // The full-block character covers much of the cell, so more than 8 * 6 green pixels shows it
    // was drawn in the caret text colour.
    EXPECT_GT(countPixels(image, Qt::green), 8 * 6);
    // Without a caret text colour the character takes the view's foreground.
    caret().setCaretTextColor(std::nullopt);
    EXPECT_GT(countPixels(draw(true), f.view->nativeForegroundColor()), 8 * 6);
}

TEST_F(CaretFixture, BlinkRunsOnceAndStoppingLeavesAnOpaqueCaret)
{
    focusInActiveWindow();
    // Starting twice must not add a second timer.
    caret().updateCaretAnimation(true);
    caret().updateCaretAnimation(true);
    EXPECT_TRUE(caret().isBlinkRunning());
    EXPECT_EQ(caret().findChildren<QTimer *>().size(), 1);
    caret().updateCaretAnimation(false);
    EXPECT_FALSE(caret().isBlinkRunning());
    // Stopping restores full opacity, whatever phase the fade was in.
    EXPECT_EQ(caret().opacity(), 1.0);
}

// The paint events a widget receives, with their regions.
struct PaintRecorder : QObject {
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted.emplace_back(watched, static_cast<QPaintEvent *>(event)->region());
        }
        // Returning false lets every paint go on as usual; the recorder only watches.
        return false;
    }
    std::vector<std::pair<QObject *, QRegion>> painted;
};

TEST(CaretBlink, FadesOutAndInEvenlyOverTwoHalfPeriods)
{
    // Opacity falls linearly from 1 to 0 over 700 ms and rises back over the next 700, then
    // repeats: 1750 ms is 350 ms into the second cycle, hence 0.5.
    const std::pair<int64_t, double> steps[] = {{0, 1.0},    {350, 0.5},  {700, 0.0},
                                                {1050, 0.5}, {1400, 1.0}, {1750, 0.5}};
    for (const auto &[elapsed, opacity] : steps) {
        EXPECT_DOUBLE_EQ(CaretView::blinkOpacityAt(elapsed), opacity) << elapsed << " ms";
    }
}

TEST_F(CaretFixture, BlinkFadesInStepsRepaintingTheCaretsCellAlone)
{
    focusInActiveWindow();
    f.view->feedHostOutput("ab\r\ncd\x1b[1 q");
    f.advance(20);
    ASSERT_TRUE(caret().isBlinkRunning());
    // Waits out repaints caused by the feed, so the recorder sees only those of the blink.
    QTest::qWait(50); // whatever the feed asked to repaint
    PaintRecorder recorder;
    f.view->installEventFilter(&recorder);
    caret().installEventFilter(&recorder);
    // Restarts the blink, so the steps below count from full opacity at the current clock value.
    caret().updateCaretAnimation(true); // from shown
    // The blink follows the view's clock; each wait lets its timer take a step.
    const auto step = [&](int milliseconds) {
        nowMs += milliseconds;
        // The real wait is longer than one step, so the timer fires at least once; the opacity
        // follows nowMs, not the real time waited.
        QTest::qWait(CaretView::blinkStepMs + 20);
    };
    step(CaretView::blinkHalfPeriodMs / 2);
    EXPECT_DOUBLE_EQ(caret().opacity(), 0.5) << "it fades";
    step(CaretView::blinkHalfPeriodMs / 2);
    EXPECT_DOUBLE_EQ(caret().opacity(), 0.0);
    // Walks back through a whole half period one step at a time, up to full opacity.
    for (int elapsed = 0; elapsed < CaretView::blinkHalfPeriodMs; elapsed += CaretView::blinkStepMs) {
        step(CaretView::blinkStepMs);
    }
    EXPECT_DOUBLE_EQ(caret().opacity(), 1.0) << "and comes back";
    f.view->removeEventFilter(&recorder);
    caret().removeEventFilter(&recorder);
    int caretPaints = 0;
    for (const auto &[widget, region] : recorder.painted) {
        EXPECT_NE(widget, f.view) << "a fade step repainted the terminal beneath the caret";
        if (widget == &caret()) {
            ++caretPaints;
            // Each caret paint must cover exactly the caret's own rectangle.
            EXPECT_EQ(region.boundingRect(), caret().rect());
        }
    }
    EXPECT_GT(caretPaints, 0);
    // A step repaints only when the clock moved the opacity on: a cycle costs its steps, no more.
    const int steps = 2 + CaretView::blinkHalfPeriodMs / CaretView::blinkStepMs + 1;
    EXPECT_LE(caretPaints, steps);
}

// Like a desktop text field's caret, it stops blinking when nothing happens, and blinks again at
// the next key, change of focus or output.
TEST_F(CaretFixture, IdleCaretStopsBlinkingShownAndWakesAtInputFocusOrOutput)
{
    focusInActiveWindow();
    f.view->feedHostOutput("$ \x1b[1 q");
    f.advance(20);
    ASSERT_TRUE(caret().isBlinkRunning());
    const auto idleUntilStopped = [&] {
        // Just under the idle limit the blink must still run after a timer step.
        nowMs += CaretView::blinkIdleLimitMs - 100;
        QTest::qWait(CaretView::blinkStepMs + 20);
        EXPECT_TRUE(caret().isBlinkRunning()) << "stopped before its time";
        // Crossing the limit mid-fade checks that the caret is shown at full opacity when it
        // stops, not frozen half faded.
        nowMs += CaretView::blinkHalfPeriodMs / 2 + 100; // mid-fade
        EXPECT_TRUE(QTest::qWaitFor([&] { return !caret().isBlinkRunning(); }, 2000));
        EXPECT_EQ(caret().opacity(), 1.0) << "an idle caret stands shown";
        EXPECT_EQ(timersOfTheView(), 0) << "an idle caret wakes nothing";
    };
    struct Wake {
        const char *name;
        std::function<void()> act;
    };
    // Each wake is tried after a fresh idle stop, so each one must restart the blink by itself.
    const Wake wakes[] = {
        {"a key the host does not echo", [&] { QTest::keyClick(f.view, Qt::Key_A); }},
        {"output",
         [&] {
             f.view->feedHostOutput("x");
             f.advance(20);
         }},
        {"the focus coming back",
         [&] {
             // Moving focus away to the window and back gives the view a new focus-in.
             f.window.setFocus();
             f.view->setFocus();
         }},
    };
    for (const Wake &wake : wakes) {
        idleUntilStopped();
        wake.act();
        EXPECT_TRUE(caret().isBlinkRunning()) << wake.name;
    }
    // A steady caret stays steady whatever wakes it.
    f.view->feedHostOutput("\x1b[2 q");
    f.advance(20);
    QTest::keyClick(f.view, Qt::Key_A);
    EXPECT_FALSE(caret().isBlinkRunning());
}

// The caret paints the view's drawing of its cell itself: what changes there shows beside a bar.
TEST_F(CaretFixture, WhatChangesBeneathTheCaretShowsBesideIt)
{
    f.view->feedHostOutput("\x1b[6 qab");
    f.advance(20);
    // Five pixels right of a two-pixel bar, inside the caret's cell but outside the bar; emptyCell
    // is the same spot in column 7, which holds nothing.
    const QPoint besideTheBar = caret().geometry().topLeft() + QPoint(5, 7);
    const QPoint emptyCell(7 * 8 + 5, 7);
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a background colour from the host", [&] { f.view->feedHostOutput("\x1b]11;#804020\x07"); }},
        {"a selection", [&] { f.view->selectAll(); }},
        {"a coloured cell under the cursor",
         [&] {
             f.view->selectNone();
             f.view->feedHostOutput("\x1b[42m \x1b[D");
         }},
    };
    for (const Case &c : cases) {
        const QColor before = f.window.grab().toImage().pixelColor(besideTheBar);
        c.change();
        f.advance(20);
        const QImage after = f.window.grab().toImage();
        EXPECT_NE(after.pixelColor(besideTheBar), before) << c.name;
        // Background and selection changes reach the empty cell too, so the pixel beside the bar
        // must match it; the green background reaches only the cursor cell, so there the two must
        // differ.
        const bool likeAnEmptyCell = std::string_view(c.name) != "a coloured cell under the cursor";
        EXPECT_EQ(after.pixelColor(besideTheBar) == after.pixelColor(emptyCell), likeAnEmptyCell) << c.name;
    }
}

TEST_F(CaretFixture, OnlyTheFocusedViewOfTheActiveWindowBlinksAndAStillCaretIsNotRepainted)
{
    focusInActiveWindow();
    f.view->feedHostOutput("\x1b[1 q");
    f.advance(20);
    ASSERT_TRUE(caret().isBlinkRunning());
    // A button and a second window give focus and activation somewhere else to go; focus is then
    // given back to the view before the cases run.
    QPushButton elsewhere(QStringLiteral("elsewhere"), &f.window);
    elsewhere.show();
    QWidget otherWindow;
    otherWindow.resize(100, 100);
    otherWindow.show();
    focusInActiveWindow();

    struct Case {
        const char *name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    const Case cases[] = {
        {"the keyboard in another widget", [&] { elsewhere.setFocus(); }, [&] { f.view->setFocus(); }},
        {"another window active",
         [&] {
             otherWindow.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
         },
         [&] { focusInActiveWindow(); }},
        {"the caret hidden by the host", [&] { f.view->feedHostOutput("\x1b[?25l"); },
         [&] { f.view->feedHostOutput("\x1b[?25h"); }},
    };
    for (const Case &c : cases) {
        c.leave();
        f.advance(20);
        EXPECT_FALSE(caret().isBlinkRunning()) << c.name;
        EXPECT_EQ(timersOfTheView(), 0) << c.name;
        EXPECT_EQ(caret().opacity(), 1.0) << c.name << ": a still caret is shown";
        QTest::qWait(50); // the repaint of the change itself
        PaintRecorder recorder;
        f.view->installEventFilter(&recorder);
        caret().installEventFilter(&recorder);
        // Waits longer than a half period, so a blink still running would have painted at least
        // once.
        QTest::qWait(CaretView::blinkHalfPeriodMs + 100);
        f.view->removeEventFilter(&recorder);
        caret().removeEventFilter(&recorder);
        EXPECT_TRUE(recorder.painted.empty()) << c.name;

        c.comeBack();
        f.advance(20);
        EXPECT_TRUE(caret().isBlinkRunning()) << c.name << ": back, it blinks again";
    }
}

TEST_F(CaretFixture, TheGpuCaretBlinksOnlyInTheFocusedViewOfTheActiveWindow)
{
    // Builds the frame source for the GPU renderer afresh at each call, so each check reads the
    // current focus state.
    const auto gpuCaretMayBlink = [&] { return makeMetalFrameSource(*f.view).caret.mayBlink; };
    focusInActiveWindow();
    EXPECT_TRUE(gpuCaretMayBlink());
    QPushButton elsewhere(QStringLiteral("elsewhere"), &f.window);
    elsewhere.show();
    elsewhere.setFocus();
    EXPECT_FALSE(gpuCaretMayBlink()) << "the keyboard in another widget";
    QWidget otherWindow;
    otherWindow.show();
    // The view is first focused in an active window, so the later false comes only from the other
    // window taking activation.
    focusInActiveWindow();
    otherWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
    EXPECT_FALSE(gpuCaretMayBlink()) << "another window active";
}

TEST_F(CaretFixture, CaretOffScreenRunsNoTimerAndBlinksAgainWhenBack)
{
    focusInActiveWindow();
    f.view->feedHostOutput("\x1b[5 q\x1b]9;4;3\x07"); // blinking bar, a busy progress strip
    f.advance(20);
    ASSERT_TRUE(caret().isBlinkRunning());
    // The count includes timers of both the blink and the busy progress strip, so zero below means
    // both stopped.
    EXPECT_GT(timersOfTheView(), 0);

    // Another page in front of the view, as a tab in the back or another server's workspace.
    f.view->hide();
    EXPECT_FALSE(caret().isBlinkRunning());
    EXPECT_EQ(timersOfTheView(), 0);
    f.view->show();
    EXPECT_TRUE(caret().isBlinkRunning());

    // The whole window hidden.
    f.window.hide();
    EXPECT_FALSE(caret().isBlinkRunning());
    EXPECT_EQ(timersOfTheView(), 0);
    f.window.show();
    // The offscreen platform tells the widgets of a window shown again that it is active only
    // once another window has been.
    QWidget otherWindow;
    otherWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
    focusInActiveWindow();
    EXPECT_TRUE(caret().isBlinkRunning());
}

TEST_F(CaretFixture, HostStyleChangesStartOrStopTheBlink)
{
    focusInActiveWindow();
    // Calls the terminal callback directly, without feeding an escape sequence; a steady style
    // leaves the blink off and a blinking one starts it.
    f.view->terminalCursorStyleDidChange(f.terminal(), CursorStyle::steadyBlock);
    EXPECT_EQ(caret().style(), CursorStyle::steadyBlock);
    EXPECT_FALSE(caret().isBlinkRunning());
    f.view->terminalCursorStyleDidChange(f.terminal(), CursorStyle::blinkBar);
    EXPECT_EQ(caret().style(), CursorStyle::blinkBar);
    EXPECT_TRUE(caret().isBlinkRunning());
    // Even as a bar, the caret widget keeps the size of the whole cell.
    EXPECT_EQ(caret().size(), QSize(8, 15));
}

TEST_F(CaretFixture, CaretWithoutFocusTrackingAlwaysDrawsAsFocused)
{
    caret().setTracksFocus(false);
    caret().setCaretColor(Qt::red);
    caret().setStyle(CursorStyle::steadyUnderline);
    QImage image(caret().size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // render goes through the widget's own paint path, where with focus tracking off the unfocused
    // caret still draws the focused underline.
    caret().render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(3, 14), QColor(Qt::red));
    // Above the underline the caret paints the view's own drawing of the cell, here its background
    // colour.
    EXPECT_EQ(image.pixelColor(3, 7), f.view->nativeBackgroundColor());
}

} // namespace
} // namespace kestrix
