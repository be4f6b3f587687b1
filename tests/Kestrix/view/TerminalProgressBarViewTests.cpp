/*
 * Checks the easing animation behind the progress strip and how the strip responds to progress
 * reports, all against a nanosecond clock that the tests move by hand. Reports reach the strip
 * through the view's applyProgressReport, or straight through showReport. Each test then reads the
 * strip's target frame, the frame drawn at the current clock, its colour, and whether it slides.
 * Time passes only when a test advances the clock, so every width or position read after an
 * advance is an exact point on the eased curve.
 */
#include "Kestrix/view/StripAnimation.h"
#include "Kestrix/view/TerminalProgressBarView.h"
#include "TerminalViewTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::ViewFixture;
using State = ProgressReportState;

// Nanoseconds per millisecond, because the clocks here count nanoseconds; 200 * ms is a
// 200-millisecond span.
constexpr uint64_t ms = 1'000'000;

TEST(StripAnimationTest, EasesInAndOutAndReversesWhenAsked)
{
    EXPECT_DOUBLE_EQ(StripAnimation::easeInEaseOut(0), 0.0);
    EXPECT_NEAR(StripAnimation::easeInEaseOut(0.5), 0.5, 1e-9);
    EXPECT_NEAR(StripAnimation::easeInEaseOut(1), 1.0, 1e-9);
    // Slow at both ends: a quarter of the time covers less than a quarter of the way.
    EXPECT_LT(StripAnimation::easeInEaseOut(0.25), 0.25);
    EXPECT_GT(StripAnimation::easeInEaseOut(0.75), 0.75);
    // The curve is point-symmetric about its midpoint, so the values a quarter in and a quarter
    // from the end add up to the full distance.
    EXPECT_NEAR(StripAnimation::easeInEaseOut(0.25) + StripAnimation::easeInEaseOut(0.75), 1.0, 1e-9);

    // Runs from 10 to 30, starting at 1000 ms and lasting 200 ms. Before the start it holds 10.
    // Halfway, at 1100 ms, the eased 0.5 gives 20, and from 1200 ms on it holds 30.
    const StripAnimation once{10, 30, 1000 * ms, 200 * ms};
    EXPECT_EQ(once.valueAt(900 * ms), 10.0);
    EXPECT_NEAR(once.valueAt(1100 * ms), 20.0, 1e-6);
    EXPECT_FALSE(once.finishedAt(1199 * ms));
    EXPECT_TRUE(once.finishedAt(1200 * ms));
    EXPECT_EQ(once.valueAt(5000 * ms), 30.0);

    // With both trailing flags set, it goes from 0 to 100 in 1200 ms, back to 0 in the next 1200
    // ms, and repeats. So 100 full rounds plus 1200 ms lands on 100 again, and it never finishes.
    const StripAnimation sliding{0, 100, 0, 1200 * ms, true, true};
    EXPECT_NEAR(sliding.valueAt(600 * ms), 50.0, 1e-6);
    EXPECT_NEAR(sliding.valueAt(1200 * ms), 100.0, 1e-6);
    EXPECT_NEAR(sliding.valueAt(1800 * ms), 50.0, 1e-6);
    EXPECT_NEAR(sliding.valueAt(2400 * ms), 0.0, 1e-6);
    EXPECT_NEAR(sliding.valueAt(100 * 2400 * ms + 1200 * ms), 100.0, 1e-6);
    EXPECT_FALSE(sliding.finishedAt(UINT64_MAX));
}

struct StripFixture : ViewFixture {
    StripFixture()
        : ViewFixture(QRect(0, 0, 400, 375))
    {
    }
    TerminalProgressBarView &strip() { return *view->progressBarView(); }
    // Moves the clock that the strip reads, so animations stand still between calls.
    void advanceMs(uint64_t milliseconds) { nowNs += milliseconds * ms; }
};

TEST(TerminalProgressBarViewTest, NewWidthIsReachedThroughTheAnimationAndResizeLaysOutAtOnce)
{
    StripFixture f;
    f.view->applyProgressReport({State::set, 50});
    TerminalProgressBarView &strip = f.strip();
    // A value of 50 on the 400-wide strip targets a bar 200 wide and 2 high. The drawn bar starts
    // at 0 and eases there over 200 ms, so it is at 100 at the halfway mark.
    EXPECT_EQ(strip.barFrame(), QRectF(0, 0, 200, 2));
    EXPECT_TRUE(strip.animatesWidth());
    EXPECT_EQ(strip.presentedBarFrame().width(), 0.0);
    f.advanceMs(100);
    EXPECT_NEAR(strip.presentedBarFrame().width(), 100.0, 1e-6);
    f.advanceMs(100);
    EXPECT_FALSE(strip.animatesWidth());
    EXPECT_EQ(strip.presentedBarFrame(), QRectF(0, 0, 200, 2));

    // A later value animates from where the bar is drawn, even mid-way.
    f.view->applyProgressReport({State::set, 100});
    f.advanceMs(100);
    // Going from the drawn 200 toward 400, halfway gives 200 + 0.5 × 200 = 300.
    EXPECT_NEAR(strip.presentedBarFrame().width(), 300.0, 1e-6);
    f.view->applyProgressReport({State::set, 0});
    // The new target restarts the animation from the drawn 300, so nothing jumps at the moment of
    // the report.
    EXPECT_NEAR(strip.presentedBarFrame().width(), 300.0, 1e-6);
    f.advanceMs(200);
    EXPECT_EQ(strip.presentedBarFrame().width(), 0.0);

    f.view->applyProgressReport({State::set, 25});
    // A resize does not animate: 25 on the new 600 width is laid out at once as 150.
    f.view->resize(600, 375);
    EXPECT_FALSE(strip.animatesWidth());
    EXPECT_EQ(strip.presentedBarFrame(), QRectF(0, 0, 150, 2));
}

TEST(TerminalProgressBarViewTest, ColoursAndShapesByState)
{
    const QColor red(255, 59, 48);
    const QColor orange(255, 149, 0);
    struct Case {
        const char *name;
        std::vector<ProgressReport> reports;
        bool accent;
        QColor colour;
        bool slides;
        // Drawn width after 200 ms: the value's share of 400, a quarter of 400 for a sliding
        // segment, or the whole strip when paused without a value.
        double width;
    };
    const std::vector<Case> cases = {
        {"error keeps the last value",
         {{State::set, 40}, {State::error, std::nullopt}},
         false,
         red,
         false,
         160},
        {"error without any value", {{State::error, std::nullopt}}, false, red, true, 100},
        {"pause without any value is full", {{State::pause, std::nullopt}}, false, orange, false, 400},
        {"indeterminate ignores its value", {{State::indeterminate, 70}}, true, {}, true, 100},
        {"set without a value is empty", {{State::set, std::nullopt}}, true, {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StripFixture f;
        for (const ProgressReport &report : c.reports) {
            f.view->applyProgressReport(report);
        }
        // Waits out the 200 ms width animation so that the drawn width equals the target.
        f.advanceMs(200);
        TerminalProgressBarView &strip = f.strip();
        EXPECT_TRUE(strip.isVisible());
        // States without a colour of their own use the palette's highlight colour.
        EXPECT_EQ(strip.barColor(), c.accent ? strip.palette().color(QPalette::Highlight) : c.colour);
        EXPECT_EQ(strip.slides(), c.slides);
        // The track shows only behind the sliding segment.
        EXPECT_EQ(strip.trackVisible(), c.slides);
        EXPECT_EQ(strip.presentedBarFrame().width(), c.width);
    }
}

TEST(TerminalProgressBarViewTest, SegmentSlidesToAndFroOverTheTrack)
{
    StripFixture f;
    f.view->applyProgressReport({State::indeterminate, std::nullopt});
    TerminalProgressBarView &strip = f.strip();
    // A sliding segment is a quarter of the strip, 100 of 400, so it travels 300. Half the time,
    // 600 ms, puts its left edge at 150, 1200 ms at the far end, and 2400 ms back at 0.
    EXPECT_EQ(strip.presentedBarFrame(), QRectF(0, 0, 100, 2));
    f.advanceMs(600);
    EXPECT_NEAR(strip.presentedBarFrame().left(), 150.0, 1e-6);
    f.advanceMs(600);
    EXPECT_NEAR(strip.presentedBarFrame().left(), 300.0, 1e-6);
    f.advanceMs(1200);
    EXPECT_NEAR(strip.presentedBarFrame().left(), 0.0, 1e-6);

    // A value stops the sliding; the bar is laid out from the left edge.
    f.view->applyProgressReport({State::set, 10});
    EXPECT_FALSE(strip.slides());
    EXPECT_FALSE(strip.trackVisible());
    EXPECT_EQ(strip.presentedBarFrame().left(), 0.0);

    f.view->applyProgressReport({State::remove, std::nullopt});
    EXPECT_FALSE(strip.isVisible());
    EXPECT_FALSE(strip.slides());
}

TEST(TerminalProgressBarViewTest, StripWithoutRoomShowsTheSegmentStill)
{
    QWidget window;
    window.resize(100, 100);
    window.show();
    uint64_t now = 0;
    // The strip reads time from the local now, which this test never moves, so only layout changes
    // what it shows.
    auto *strip = new TerminalProgressBarView(&window, [&now] { return now; });
    // At zero width, the quarter-width segment is 0 wide and has no distance to travel, so the
    // track shows but the segment does not slide.
    strip->setGeometry(0, 0, 0, 2);
    strip->showReport(State::indeterminate, std::nullopt);
    EXPECT_TRUE(strip->trackVisible());
    EXPECT_FALSE(strip->slides());
    EXPECT_EQ(strip->presentedBarFrame(), QRectF(0, 0, 0, 2));
    // Given room, the next layout slides it.
    strip->setGeometry(0, 0, 40, 2);
    EXPECT_TRUE(strip->slides());
    // At 40 wide the segment is a quarter of it, 10.
    EXPECT_EQ(strip->presentedBarFrame(), QRectF(0, 0, 10, 2));
}

TEST(TerminalProgressBarViewTest, ReportsKeepTheStripUpUntilFifteenQuietSeconds)
{
    StripFixture f;
    for (int i = 0; i < 5; ++i) {
        // Sends values 0 to 40, one every 10,000. Each report restarts the quiet period, so the
        // strip stays up.
        f.view->applyProgressReport({State::set, uint8_t(10 * i)});
        f.advance(10000);
        EXPECT_TRUE(f.strip().isVisible());
    }
    // The last report is now 15,000 behind, which hides the strip and clears the remembered value.
    f.advance(5000);
    EXPECT_FALSE(f.strip().isVisible());
    EXPECT_EQ(f.view->lastProgressValue(), std::nullopt);
}

} // namespace
} // namespace kestrix
