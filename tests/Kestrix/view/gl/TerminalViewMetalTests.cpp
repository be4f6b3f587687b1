// The terminal view's switch to the GPU renderer, its GL widget across windows, the fallbacks to the
// QPainter path, and the GPU side of display updates. Runs on a real X server with OpenGL 3.3.
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"
#include "Kestrix/view/CaretView.h"
#include "Kestrix/view/MetalView.h"
#include "Kestrix/view/TerminalProgressBarView.h"
#include "support/WaitUntil.h"
#include "tests/Kestrix/rendering/gpu/LogCapture.h"
#include "tests/Kestrix/view/TerminalViewTestSupport.h"

#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrix {
namespace {

using calvero::testing::spinFor;
using calvero::testing::waitUntil;
using testing::FixedFontMeasurer;
using testing::RecordingTerminalView;
using testing::ViewFixture;

using RendererFactory = std::function<std::unique_ptr<MetalTerminalRenderer>(QObject *, MetalSurface *)>;

// The factory GpuViewFixture uses unless a test passes its own, so by default the view's renderers
// are built from only the view and the surface it draws into.
std::unique_ptr<MetalTerminalRenderer> realRenderer(QObject *view, MetalSurface *surface)
{
    return std::make_unique<MetalTerminalRenderer>(view, surface);
}

// A renderer on a machine without a usable GPU.
std::unique_ptr<MetalTerminalRenderer> rendererWithoutDevice(QObject *view, MetalSurface *surface)
{
    // An environment whose probe hands back an empty pointer, which the renderer takes as no
    // usable device; the switch then throws MetalError with kind deviceUnavailable, as
    // WithoutAGpuTheSwitchThrowsAndNothingChanges expects.
    MetalRendererEnvironment environment;
    environment.probe = [] { return std::unique_ptr<GlDeviceProbe>(); };
    return std::make_unique<MetalTerminalRenderer>(view, surface, environment);
}

// The exact critical message counted through LogCapture, both for a failed rebind and for a failed
// set-up inside the widget; it must match the renderer's text character for character or the
// counts become zero.
const QString noDeviceLog = QStringLiteral(
    "Kestrix: Metal renderer rebind failed; falling back to CoreGraphics: No Metal device is available.");

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    // The counter filters the widget's events, so it sees each paint before the widget does.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false lets every event, paints included, go on to the widget, so counting
        // never stops the widget drawing.
        return false;
    }
    int count = 0;
};

// A shown window holding an 80 x 25 view, with time and deferred work under the test's control and
// the renderers the view makes counted.
struct GpuViewFixture {
    // The fixture's clock and queue replace the view's own: time moves only through advance or a
    // direct change of nowNs, and deferred work runs only when the queue is advanced or run.
    explicit GpuViewFixture(RendererFactory factory = &realRenderer)
    {
        TerminalViewEnvironment environment;
        environment.uptimeNs = [this] { return nowNs; };
        environment.fontMeasurer = std::make_shared<FixedFontMeasurer>(ViewFixture::defaultMetrics);
        environment.mainQueue = &queue;
        // Wrapping the factory counts every renderer the view asks for, so tests can tell whether
        // a switch or a move built a new one.
        environment.makeMetalRenderer = [this, factory](QObject *view, MetalSurface *surface) {
            ++renderersMade;
            return factory(view, surface);
        };
        window.resize(800, 500);
        // The window owns the view and deletes it. Because queue, nowNs and renderersMade are
        // declared before window, they are destroyed after it, so the view never outlives what its
        // environment points at.
        view = new RecordingTerminalView(&window, ViewFixture::gridFrame(80, 25), std::nullopt, environment);
        window.show();
        // The 20 ms step runs the work queued by the first show, and dirtyRects is cleared after
        // it so each test sees only its own repaints.
        advance(20);
        view->dirtyRects.clear();
    }

    void advance(uint64_t milliseconds)
    {
        // Both clocks move together, 20 ms becoming 20,000,000 ns of uptime, so throttles that
        // read uptime and timers on the queue agree.
        nowNs += milliseconds * 1'000'000;
        queue.advance(std::chrono::milliseconds(milliseconds));
    }
    Terminal &terminal() { return view->getTerminal(); }
    // Qt keeps children in stacking order from bottom to top, so a higher index lies above a lower
    // one.
    int stackIndex(const QWidget *child) const { return static_cast<int>(view->children().indexOf(child)); }
    qsizetype glWidgets() const { return view->findChildren<MetalView *>().size(); }
    // True only when one recorded dirty rectangle is the view's whole rect, the sign of a full
    // repaint through the QPainter path.
    bool repaintedWhole() const
    {
        return std::find(view->dirtyRects.begin(), view->dirtyRects.end(), QRectF(view->rect())) !=
               view->dirtyRects.end();
    }

    ManualTaskQueue queue;
    uint64_t nowNs = 5'000'000'000;
    int renderersMade = 0;
    QWidget window;
    RecordingTerminalView *view = nullptr;
};

// MARK: Switch

TEST(TerminalViewMetal, SwitchingToTheCurrentStateDoesNothing)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    EXPECT_FALSE(view.isUsingMetalRenderer());
    // Asking for the state already in place must build no renderer and add no GL widget.
    view.switchMetalRenderer(false);
    EXPECT_EQ(fixture.renderersMade, 0);
    EXPECT_EQ(fixture.glWidgets(), 0);

    view.switchMetalRenderer(true);
    ASSERT_TRUE(view.isUsingMetalRenderer());
    MetalView *surface = view.metalView();
    MetalTerminalRenderer *renderer = view.metalRenderer();
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(surface->delegate(), renderer);
    // The renderer is bound to the top-level window that holds the view.
    EXPECT_EQ(view.metalBoundWindow(), &fixture.window);

    // A second switch on keeps the same widget and renderer, so renderersMade stays at one.
    view.switchMetalRenderer(true);
    EXPECT_EQ(fixture.renderersMade, 1);
    EXPECT_EQ(view.metalView(), surface);
    EXPECT_EQ(view.metalRenderer(), renderer);
    EXPECT_EQ(fixture.glWidgets(), 1);
    // The widget's own context gets the renderer's GL objects once it is shown.
    EXPECT_TRUE(waitUntil([&] { return renderer->isReady(); }));
}

TEST(TerminalViewMetal, WithoutAGpuTheSwitchThrowsAndNothingChanges)
{
    // Every renderer this fixture makes reports no device, so the first switch fails.
    GpuViewFixture fixture(&rendererWithoutDevice);
    TerminalView &view = *fixture.view;
    ASSERT_TRUE(view.caretView()->isVisible());
    // Only a MetalError is caught here; if the switch returns, FAIL marks the test, and any other
    // exception escapes the test.
    try {
        view.switchMetalRenderer(true);
        FAIL() << "the switch did not throw";
    } catch (const MetalError &error) {
        EXPECT_EQ(error.kind(), MetalError::Kind::deviceUnavailable);
    }
    EXPECT_FALSE(view.isUsingMetalRenderer());
    EXPECT_EQ(view.metalView(), nullptr);
    EXPECT_EQ(view.metalRenderer(), nullptr);
    EXPECT_EQ(view.metalBoundWindow(), nullptr);
    EXPECT_EQ(fixture.glWidgets(), 0);
    EXPECT_TRUE(view.caretView()->isVisible());
    // The QPainter path still draws what arrives.
    fixture.view->dirtyRects.clear();
    // Output fed and a 20 ms step taken runs the queued display update, and a non-empty dirtyRects
    // shows the painter path still draws.
    view.feedHostOutput(std::string_view("hello"));
    fixture.advance(20);
    EXPECT_FALSE(fixture.view->dirtyRects.empty());
}

TEST(TerminalViewMetal, EnablingHidesTheCaretUnderTheScrollerAndDisablingBringsItBack)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    MetalView *surface = view.metalView();
    ASSERT_NE(surface, nullptr);
    // The GL widget covers the view exactly, and the caret widget is hidden while it is up.
    EXPECT_EQ(surface->geometry(), view.rect());
    EXPECT_TRUE(surface->isVisible());
    EXPECT_FALSE(view.caretView()->isVisible());
    // Stacking runs from the bottom: the caret, progress strip and scroller all lie above the GL widget,
    // the scroller at the top.
    const int gl = fixture.stackIndex(surface);
    EXPECT_LT(gl, fixture.stackIndex(view.caretView()));
    EXPECT_LT(gl, fixture.stackIndex(view.progressBarView()));
    // The scroller is the last child, so it is the topmost.
    EXPECT_EQ(fixture.stackIndex(view.scroller()), view.children().size() - 1);
    // Pointer events pass through the GL widget to the view.
    EXPECT_EQ(view.childAt(QPoint(40, 40)), nullptr);

    // The cursor is the renderer's now: showing it, moving it or changing its style leaves the caret hidden.
    view.feedHostOutput(std::string_view("\x1b[?25l\x1b[5;5H\x1b[?25h\x1b[3 q"));
    fixture.advance(20);
    EXPECT_FALSE(view.caretView()->isVisible());

    fixture.view->dirtyRects.clear();
    view.switchMetalRenderer(false);
    EXPECT_FALSE(view.isUsingMetalRenderer());
    EXPECT_EQ(view.metalView(), nullptr);
    EXPECT_EQ(fixture.glWidgets(), 0);
    EXPECT_TRUE(view.caretView()->isVisible());
    // After the switch off, the caret returns to where the host put the cursor: row 5, column 5,
    // zero-based 4 and 4, times an 8 by 15 cell gives (32, 60).
    EXPECT_EQ(view.caretView()->geometry().topLeft(), QPoint(4 * 8, 4 * 15));
    // Leaving the GPU path repaints the whole view through QPainter, since nothing the GL widget
    // drew remains.
    EXPECT_TRUE(fixture.repaintedWhole());
}

TEST(TerminalViewMetal, TheGlWidgetFollowsTheViewsSize)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    // A 60 by 20 grid frame resizes both the terminal and the GL widget, which keeps the view's
    // rect.
    view.resize(ViewFixture::gridFrame(60, 20).size());
    EXPECT_EQ(view.metalView()->geometry(), view.rect());
    EXPECT_EQ(fixture.terminal().cols(), 60);
    EXPECT_EQ(fixture.terminal().rows(), 20);
}

// MARK: Windows

TEST(TerminalViewMetal, MovingToAnotherWindowRebindsOnce)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    // Waiting until the first renderer is ready means the move below rebinds a fully set-up
    // renderer; the QPointer goes null once its widget is deleted.
    ASSERT_TRUE(waitUntil([&] { return view.metalRenderer()->isReady(); }));
    QPointer<MetalView> first = view.metalView();

    QWidget other;
    other.resize(800, 500);
    QWidget *holder = new QWidget(&other);
    holder->resize(800, 500);
    other.show();
    // Reparenting into another shown window; advance, a 50 ms spin and advance again let Qt's
    // events and the queued rebind both run.
    view.setParent(&other);
    view.show();
    fixture.advance(1);
    spinFor(50);
    fixture.advance(1);
    // Two renderers in all: the one made by the switch and one for the new window, the old widget
    // gone.
    EXPECT_EQ(fixture.renderersMade, 2);
    EXPECT_EQ(view.metalBoundWindow(), &other);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(view.metalView(), nullptr);
    EXPECT_EQ(view.metalView()->delegate(), view.metalRenderer());
    EXPECT_EQ(fixture.glWidgets(), 1);
    EXPECT_FALSE(view.caretView()->isVisible());
    EXPECT_EQ(fixture.stackIndex(view.scroller()), view.children().size() - 1);
    EXPECT_TRUE(waitUntil([&] { return view.metalRenderer()->isReady(); }));

    // Within the window it is bound to, a move keeps the widget.
    MetalView *second = view.metalView();
    // The holder is inside the window already bound, so moving under it builds nothing and keeps
    // the widget.
    view.setParent(holder);
    view.show();
    fixture.advance(1);
    spinFor(50);
    fixture.advance(1);
    EXPECT_EQ(fixture.renderersMade, 2);
    EXPECT_EQ(view.metalView(), second);

    // An ancestor that moves takes the view into another window as well.
    holder->setParent(&fixture.window);
    holder->show();
    fixture.advance(1);
    spinFor(50);
    fixture.advance(1);
    EXPECT_EQ(fixture.renderersMade, 3);
    EXPECT_EQ(view.metalBoundWindow(), &fixture.window);
    EXPECT_EQ(fixture.glWidgets(), 1);
    EXPECT_TRUE(waitUntil([&] { return view.metalRenderer()->isReady(); }));
}

TEST(TerminalViewMetal, AFailedRebindLogsAndFallsBackToThePainter)
{
    int calls = 0;
    // The first renderer is real, so the switch succeeds; the second has no device, so the rebind
    // on the move fails.
    GpuViewFixture fixture([&calls](QObject *view, MetalSurface *surface) {
        return ++calls == 1 ? realRenderer(view, surface) : rendererWithoutDevice(view, surface);
    });
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    ASSERT_TRUE(waitUntil([&] { return view.metalRenderer()->isReady(); }));

    QWidget other;
    other.resize(800, 500);
    other.show();
    fixture.view->dirtyRects.clear();
    // The capture starts before the move so it catches the message the failed rebind logs.
    LogCapture log("default");
    view.setParent(&other);
    view.show();
    // One queue step is enough for the failed rebind to log and fall back.
    fixture.advance(1);

    // Exactly one message, at critical level.
    ASSERT_EQ(log.count(noDeviceLog), 1);
    EXPECT_EQ(log.messages.front().type, QtCriticalMsg);
    EXPECT_FALSE(view.isUsingMetalRenderer());
    EXPECT_EQ(view.metalView(), nullptr);
    EXPECT_EQ(view.metalRenderer(), nullptr);
    EXPECT_EQ(fixture.glWidgets(), 0);
    EXPECT_TRUE(view.caretView()->isVisible());
    EXPECT_TRUE(fixture.repaintedWhole());
    // No further attempt follows, and the host may switch it on again.
    spinFor(50);
    fixture.advance(1);
    // Still two calls after more time: a failed rebind tries no third renderer.
    EXPECT_EQ(calls, 2);
}

TEST(TerminalViewMetal, AFailureInTheWidgetsGlSetUpFallsBackFromTheQueue)
{
    // The device probe is left as it is, so the switch succeeds; only the widget's GL 3.3 core
    // functions come back null, which makes set-up fail later inside the widget.
    GpuViewFixture fixture([](QObject *view, MetalSurface *surface) {
        MetalRendererEnvironment environment;
        environment.contextFunctions = [](QOpenGLContext *) -> QOpenGLFunctions_3_3_Core * {
            return nullptr;
        };
        return std::make_unique<MetalTerminalRenderer>(view, surface, environment);
    });
    TerminalView &view = *fixture.view;
    LogCapture log("default");
    view.switchMetalRenderer(true);
    MetalTerminalRenderer *renderer = view.metalRenderer();
    ASSERT_NE(renderer, nullptr);
    // Set-up happens when the widget brings up its GL context, so the test spins the event loop
    // until the error is recorded.
    ASSERT_TRUE(waitUntil([&] { return renderer->setupError().has_value(); }));
    // The widget is in its own set-up when it fails; it goes only when the queue runs.
    EXPECT_TRUE(view.isUsingMetalRenderer());
    EXPECT_NE(view.metalView(), nullptr);

    fixture.view->dirtyRects.clear();
    // One queue step runs the fallback that the failed set-up queued.
    fixture.advance(1);
    EXPECT_EQ(log.count(noDeviceLog), 1);
    EXPECT_FALSE(view.isUsingMetalRenderer());
    EXPECT_EQ(fixture.glWidgets(), 0);
    EXPECT_TRUE(view.caretView()->isVisible());
    EXPECT_TRUE(fixture.repaintedWhole());
}

TEST(TerminalViewMetal, ASetUpFailureOfAReplacedRendererIsIgnored)
{
    int calls = 0;
    GpuViewFixture fixture([&calls](QObject *view, MetalSurface *surface) {
        MetalRendererEnvironment environment;
        // Only the first renderer gets null GL functions; the one made by the off-and-on switch
        // sets up normally.
        if (++calls == 1) {
            environment.contextFunctions = [](QOpenGLContext *) -> QOpenGLFunctions_3_3_Core * {
                return nullptr;
            };
        }
        return std::make_unique<MetalTerminalRenderer>(view, surface, environment);
    });
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    ASSERT_TRUE(waitUntil([&] { return view.metalRenderer()->setupError().has_value(); }));
    // Off and on again before the queued fallback runs: the new renderer is not abandoned for the old one.
    view.switchMetalRenderer(false);
    view.switchMetalRenderer(true);
    MetalTerminalRenderer *current = view.metalRenderer();
    // The fallback queued by the first renderer runs now; the view must keep the current renderer,
    // which did not fail.
    fixture.queue.runPending();
    EXPECT_TRUE(view.isUsingMetalRenderer());
    EXPECT_EQ(view.metalRenderer(), current);
}

// MARK: Display updates

TEST(TerminalViewMetal, DisplayUpdatesHandTheRendererTheChangedLines)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    Terminal &terminal = fixture.terminal();
    // Some scrollback, so that lines and screen rows differ.
    for (int line = 0; line < 40; ++line) {
        view.feedHostOutput(std::string_view("line\r\n"));
    }
    fixture.advance(20);
    view.switchMetalRenderer(true);
    const int64_t yDisp = terminal.buffer()->yDisp();
    ASSERT_GT(yDisp, 0);
    // Switching on owes the renderer the whole screen.
    EXPECT_EQ(view.takeMetalDirtyRange(), std::make_optional(LineRange{yDisp, yDisp + 24}));

    // The cursor move is taken first, so only what "x" changes is owed after it.
    view.feedHostOutput(std::string_view("\x1b[3;1H"));
    fixture.advance(20);
    view.takeMetalDirtyRange();
    view.feedHostOutput(std::string_view("x"));
    fixture.advance(20);
    // Writing "x" on the third row dirties that one line and leaves the cursor at column 1 of it,
    // shown.
    EXPECT_EQ(view.metalDirtyRange(), std::make_optional(LineRange{yDisp + 2, yDisp + 2}));
    EXPECT_EQ(view.lastRenderedCursor(),
              std::make_optional(TerminalView::RenderedCursor{1, yDisp + 2, false}));
    // A second update before the renderer took the first adds to it instead of replacing it.
    view.feedHostOutput(std::string_view("\x1b[7;1Hy"));
    fixture.advance(20);
    EXPECT_EQ(view.takeMetalDirtyRange(), std::make_optional(LineRange{yDisp + 2, yDisp + 6}));
    EXPECT_EQ(view.metalDirtyRange(), std::nullopt);

    // A full redraw request owes every visible line, one display interval later.
    view.terminalNeedsFullRedraw(terminal);
    EXPECT_EQ(view.metalDirtyRange(), std::make_optional(LineRange{yDisp, yDisp + 24}));
    EXPECT_TRUE(view.pendingMetalDisplay());
    fixture.advance(20);
    EXPECT_FALSE(view.pendingMetalDisplay());
}

TEST(TerminalViewMetal, TheRendererKeepsRowsOnTheGpuUntilTheViewAsksForFrames)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    // Rows keep their own GPU buffers by default.
    EXPECT_EQ(view.metalBufferingMode(), MetalBufferingMode::perRowPersistent);
    view.feedHostOutput(std::string_view("text"));
    view.switchMetalRenderer(true);
    MetalTerminalRenderer &renderer = *view.metalRenderer();
    // Grabbing the framebuffer makes the renderer draw a frame now, which fills rowCache.
    view.metalView()->grabFramebuffer();
    EXPECT_EQ(renderer.cacheBufferingMode, MetalBufferingMode::perRowPersistent);
    ASSERT_FALSE(renderer.rowCache.empty());
    EXPECT_TRUE(renderer.rowCache.begin()->second.buffers);
    // After the switch to per-frame buffers and another frame, cached rows no longer hold buffers
    // of their own.
    view.setMetalBufferingMode(MetalBufferingMode::perFrameAggregated);
    view.metalView()->grabFramebuffer();
    EXPECT_EQ(renderer.cacheBufferingMode, MetalBufferingMode::perFrameAggregated);
    ASSERT_FALSE(renderer.rowCache.empty());
    EXPECT_FALSE(renderer.rowCache.begin()->second.buffers);
}

TEST(TerminalViewMetal, ACursorChangeAloneIsRemembered)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    Terminal &terminal = fixture.terminal();
    view.switchMetalRenderer(true);
    view.feedHostOutput(std::string_view("ab"));
    fixture.advance(20);
    // After "ab" the cursor sits at column 2 of row 0, shown.
    ASSERT_EQ(view.lastRenderedCursor(), std::make_optional(TerminalView::RenderedCursor{2, 0, false}));
    view.takeMetalDirtyRange();

    // Nothing to refresh, but the cursor is now hidden.
    terminal.feedString("\x1b[?25l");
    // Clearing the dirty rows leaves the hidden cursor as the only change this update sees.
    terminal.resetDirtyRows();
    view.updateDisplay(true);
    EXPECT_EQ(view.lastRenderedCursor(), std::make_optional(TerminalView::RenderedCursor{2, 0, true}));
    EXPECT_EQ(view.metalDirtyRange(), std::nullopt);
}

TEST(TerminalViewMetal, CursorHooksQueueOneGpuRedraw)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    Terminal &terminal = fixture.terminal();
    // Before the switch, cursor hooks queue no GPU redraw.
    view.terminalRevealedCursor(terminal);
    EXPECT_FALSE(view.pendingMetalDisplay());

    view.switchMetalRenderer(true);
    view.terminalConcealedCursor(terminal);
    EXPECT_TRUE(view.pendingMetalDisplay());
    view.terminalRevealedCursor(terminal);
    view.terminalCursorStyleDidChange(terminal, CursorStyle::steadyBar);
    // One task runs for the three hook calls, so they share one redraw.
    EXPECT_EQ(fixture.queue.advance(std::chrono::milliseconds(20)), 1);
    EXPECT_FALSE(view.pendingMetalDisplay());
    EXPECT_FALSE(view.caretView()->isVisible());
}

TEST(TerminalViewMetal, CaretColourChangesQueueAGpuRedraw)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    fixture.advance(20);
    ASSERT_FALSE(view.pendingMetalDisplay());

    // Each change in turn must queue a GPU redraw that one 20 ms interval clears; OSC 12 sets the
    // host's cursor colour and OSC 112 resets it.
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"both colours",
         [&] { view.setCursorColor(Color::fromRgb8(200, 0, 0), Color::fromRgb8(0, 0, 200)); }},
        {"caret colour", [&] { view.setCaretColor(QColor(0, 150, 0)); }},
        {"caret text colour", [&] { view.setCaretTextColor(QColor(250, 250, 0)); }},
        {"the host's cursor colour", [&] { view.feedHostOutput(std::string_view("\x1b]12;#102030\x1b\\")); }},
        {"the host's reset of the cursor colour",
         [&] { view.feedHostOutput(std::string_view("\x1b]112\x1b\\")); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        EXPECT_TRUE(view.pendingMetalDisplay());
        fixture.advance(20);
        EXPECT_FALSE(view.pendingMetalDisplay());
    }
}

// MARK: Options

TEST(TerminalViewMetal, TheLiveResizeThrottleIsOffOnlyForThreeValues)
{
    // Only "0", "false" and "FALSE" switch the throttle off; values are compared whole, so "00",
    // "False" and "false " with a trailing space, like an unset or empty value, keep it on.
    const std::vector<std::pair<const char *, bool>> cases = {
        {nullptr, true}, {"", true},       {"1", true},      {"yes", true}, {"False", true},
        {"0", false},    {"false", false}, {"FALSE", false}, {"00", true},  {"false ", true},
    };
    for (const auto &[value, throttle] : cases) {
        EXPECT_EQ(TerminalView::parseMetalLiveResizeThrottle(value), throttle) << (value ? value : "(unset)");
    }
    // Read once: a later change of the environment changes nothing.
    const bool first = TerminalView::metalLiveResizeThrottle();
    qputenv("KESTRIX_METAL_LIVE_RESIZE_THROTTLE", first ? "0" : "1");
    EXPECT_EQ(TerminalView::metalLiveResizeThrottle(), first);
    qunsetenv("KESTRIX_METAL_LIVE_RESIZE_THROTTLE");
}

TEST(TerminalViewMetal, ResizesInQuickSuccessionOnlyQueueAGpuRedraw)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    view.switchMetalRenderer(true);
    // A resize after a quiet second redraws at once, leaving nothing pending.
    fixture.advance(1000);
    view.resize(ViewFixture::gridFrame(70, 20).size());
    EXPECT_FALSE(view.pendingMetalDisplay());
    // Only uptime moves here, not the queue, so the next resize falls 10 ms after the last and is
    // queued when the throttle is on.
    fixture.nowNs += 10'000'000;
    view.resize(ViewFixture::gridFrame(60, 20).size());
    EXPECT_EQ(view.pendingMetalDisplay(), TerminalView::metalLiveResizeThrottle());
    // After another quiet second the next resize redraws at once again.
    fixture.advance(1000);
    view.resize(ViewFixture::gridFrame(50, 20).size());
    EXPECT_FALSE(view.pendingMetalDisplay());
}

TEST(TerminalViewMetal, TheScaleOverrideReachesTheRendererAndRedrawsOnlyWhenItChanges)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    // A steady cursor: no blink redraws while the test watches for paints.
    view.feedHostOutput(std::string_view("\x1b[2 q"));
    fixture.advance(20);
    // The override is set before the switch, so the renderer has it from creation.
    view.setMetalScaleFactorOverride(2.0);
    view.switchMetalRenderer(true);
    MetalTerminalRenderer &renderer = *view.metalRenderer();
    EXPECT_EQ(renderer.scaleFactorOverride, std::make_optional(2.0));
    EXPECT_DOUBLE_EQ(renderer.frameScale(*view.metalView()), 2.0);
    // Waiting until no frame is in flight means the paints counted below come from the override
    // alone.
    ASSERT_TRUE(waitUntil([&] { return renderer.isReady() && !renderer.frameInFlight(); }));

    PaintCounter paints(view.metalView());
    spinFor(300);
    paints.count = 0;
    // Setting the same scale again must cause no paint.
    view.setMetalScaleFactorOverride(2.0);
    spinFor(300);
    EXPECT_EQ(paints.count, 0);
    // Clearing the override changes the scale, which must redraw within 3 s.
    view.setMetalScaleFactorOverride(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return paints.count > 0; }, 3000));
    EXPECT_EQ(renderer.scaleFactorOverride, std::nullopt);

    // A scale that is no number, or below one, is not drawn at.
    const double screen = std::max(1.0, view.metalView()->backingScale());
    for (const double unusable : {std::nan(""), 0.0, -2.0}) {
        view.setMetalScaleFactorOverride(unusable);
        EXPECT_DOUBLE_EQ(renderer.frameScale(*view.metalView()), screen) << unusable;
    }
    // A number between zero and one is raised to 1.0 rather than replaced by the screen's scale:
    // 0.5 draws at 1.0.
    view.setMetalScaleFactorOverride(0.5);
    EXPECT_DOUBLE_EQ(renderer.frameScale(*view.metalView()), 1.0);
}

TEST(TerminalViewMetal, AHiddenViewDoesNotHoldBackLaterFrames)
{
    GpuViewFixture fixture;
    TerminalView &view = *fixture.view;
    view.feedHostOutput(std::string_view("\x1b[2 q"));
    fixture.advance(20);
    view.switchMetalRenderer(true);
    MetalTerminalRenderer &renderer = *view.metalRenderer();
    ASSERT_TRUE(waitUntil([&] { return renderer.isReady() && !renderer.frameInFlight(); }));

    // Asked for frames while the window is hidden: the widget shows none of them, so none may stay
    // on its way.
    fixture.window.hide();
    view.feedHostOutput(std::string_view("hidden"));
    fixture.advance(20);
    view.metalView()->grabFramebuffer();
    EXPECT_TRUE(waitUntil([&] { return !renderer.frameInFlight(); }, 2000));

    PaintCounter paints(view.metalView());
    // Once shown again, new output must reach a paint and the frame must finish, proving the
    // hidden frames held nothing back.
    fixture.window.show();
    view.feedHostOutput(std::string_view(" shown"));
    fixture.advance(20);
    EXPECT_TRUE(waitUntil([&] { return paints.count > 0; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return !renderer.frameInFlight(); }, 2000));
}

} // namespace
} // namespace kestrix
