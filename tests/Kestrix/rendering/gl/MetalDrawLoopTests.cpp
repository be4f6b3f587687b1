/*
 * These tests cover the draw loop of MetalTerminalRenderer as driven by a MetalView. They check
 * rebuild passes when glyph atlases change mid-build, one frame for several redraw requests made
 * while a frame is in flight, recovery from a frame that never reaches the screen, the cursor
 * blink timer, and per-interval profiling. ShownRenderer joins a view to a renderer and counts
 * frame builds. The profiling test starts this test binary again with profiling switched on.
 */
#include "Kestrix/core/Profiling.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"
#include "Kestrix/view/MetalView.h"

#include "../gpu/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrix {
namespace {

using calvero::testing::spinFor;
using calvero::testing::waitUntil;

// The destructor body clears the delegate before the renderer member is destroyed, so the view
// never points at a destroyed renderer.
struct ShownRenderer {
    ShownRenderer()
    {
        view.resize(80, 40);
        view.setDelegate(&renderer);
        renderer.setFrameBuilder([this](double) {
            ++builds;
            return DrawData{};
        });
    }
    ~ShownRenderer() { view.setDelegate(nullptr); }

    MetalView view;
    // Declared after view, so the view already exists when its address is passed here.
    MetalTerminalRenderer renderer{nullptr, &view};
    int builds = 0;
};

TEST(MetalDrawLoop, AtlasChangesRebuildTheFrameAtMostFiveTimesThenFreeze)
{
    ShownRenderer shown;
    shown.view.grabFramebuffer();
    MetalTerminalRenderer &renderer = shown.renderer;
    std::vector<bool> frozenDuringBuild;
    renderer.setFrameBuilder([&](double) {
        frozenDuringBuild.push_back(renderer.grayscaleAtlas->frozen() && renderer.colorAtlas->frozen());
        // Flagging an invalidated atlas on every build asks for a pass after each one.
        renderer.atlasInvalidatedDuringBuild = true;
        return DrawData{};
    });
    LogCapture log("MetalAtlas");
    renderer.buildDrawData(1);
    // Five passes with the atlases unfrozen, then a sixth with both frozen.
    EXPECT_EQ(frozenDuringBuild, (std::vector<bool>{false, false, false, false, false, true}));
    // Freezing lasts only for the final pass; both atlases are unfrozen after the build.
    EXPECT_FALSE(renderer.grayscaleAtlas->frozen());
    EXPECT_FALSE(renderer.colorAtlas->frozen());
    // Five info messages, one per rebuild pass, then one critical message when the atlases freeze.
    ASSERT_EQ(log.messages.size(), 6u);
    for (int pass = 1; pass <= 5; ++pass) {
        EXPECT_EQ(log.messages[static_cast<size_t>(pass - 1)].text,
                  QStringLiteral("glyph atlas changed during frame build; rebuild pass %1/5").arg(pass));
        EXPECT_EQ(log.messages[static_cast<size_t>(pass - 1)].type, QtInfoMsg);
    }
    EXPECT_EQ(log.messages[5].text,
              "glyph working set exceeds max atlas capacity; some glyphs will be skipped this frame");
    EXPECT_EQ(log.messages[5].type, QtCriticalMsg);

    int builds = 0;
    renderer.setFrameBuilder([&](double) {
        // Invalidated only on the first build, so one rebuild follows and builds ends at 2.
        renderer.atlasInvalidatedDuringBuild = ++builds == 1;
        return DrawData{};
    });
    renderer.buildDrawData(1);
    EXPECT_EQ(builds, 2);
}

TEST(MetalDrawLoop, RequestsWhileAFrameIsOnItsWayBecomeOneFrame)
{
    ShownRenderer shown;
    shown.view.show();
    ASSERT_TRUE(waitUntil([&] { return shown.builds > 0 && !shown.renderer.frameInFlight(); }));
    const int before = shown.builds;
    shown.renderer.requestRedraw();
    ASSERT_TRUE(waitUntil([&] { return shown.builds == before + 1; }));
    // Coalescing can be seen only if the frame is still in flight, which depends on timing.
    if (shown.renderer.frameInFlight()) {
        for (int i = 0; i < 5; ++i) {
            shown.renderer.requestRedraw();
        }
        EXPECT_EQ(shown.builds, before + 1);
    }
    ASSERT_TRUE(waitUntil([&] { return !shown.renderer.frameInFlight(); }));
    spinFor(300);
    // Five requests made during the flight add at most one more build.
    EXPECT_LE(shown.builds, before + 2);
}

TEST(MetalDrawLoop, AFrameThatNeverArrivesDoesNotBlockRedraws)
{
    ShownRenderer shown;
    shown.view.show();
    ASSERT_TRUE(waitUntil([&] { return shown.builds > 0 && !shown.renderer.frameInFlight(); }));
    // Drawn outside the widget's own paint, the frame is never swapped onto the screen.
    shown.view.makeCurrent();
    shown.renderer.drawInMetalView(shown.view);
    shown.view.doneCurrent();
    ASSERT_TRUE(shown.renderer.frameInFlight());
    const int before = shown.builds;
    shown.renderer.requestRedraw();
    // A redraw request still builds a frame while the never-presented one counts as in flight;
    // waits up to 2000 ms.
    ASSERT_TRUE(waitUntil([&] { return shown.builds > before; }, 2000));
    EXPECT_TRUE(waitUntil([&] { return !shown.renderer.frameInFlight(); }, 2000));

    // A hidden view never has a frame on its way.
    shown.view.hide();
    shown.view.grabFramebuffer();
    EXPECT_FALSE(shown.renderer.frameInFlight());
}

// The blink timer exists only while blinking is enabled, and disabling it leaves the cursor on.
TEST(MetalDrawLoop, CursorBlinkRunsOnlyWhileEnabledAndRestsOn)
{
    ShownRenderer shown;
    MetalTerminalRenderer &renderer = shown.renderer;
    EXPECT_FALSE(renderer.hasCursorBlinkTimer());
    EXPECT_TRUE(renderer.cursorBlinkOn);
    renderer.updateCursorBlink(true);
    EXPECT_TRUE(renderer.hasCursorBlinkTimer());
    EXPECT_TRUE(renderer.cursorBlinkOn);
    renderer.cursorBlinkTick();
    EXPECT_FALSE(renderer.cursorBlinkOn);
    renderer.updateCursorBlink(true);
    // Enabling again while already enabled keeps the current phase.
    EXPECT_FALSE(renderer.cursorBlinkOn);
    renderer.updateCursorBlink(false);
    EXPECT_FALSE(renderer.hasCursorBlinkTimer());
    EXPECT_TRUE(renderer.cursorBlinkOn);
}

// Names of the "MetalProfile" intervals timed at least once in this process.
std::vector<std::string> metalProfileIntervals()
{
    std::vector<std::string> names;
    for (const Profiling::Totals &totals : Profiling::totals()) {
        if (totals.category == "MetalProfile" && totals.count > 0) {
            names.push_back(totals.name);
        }
    }
    return names;
}

// Profiling is read once per process, so with it off this test runs itself again with it on.
TEST(MetalDrawLoop, ProfilingTimesEachIntervalOfAFrameOnlyWhenAskedFor)
{
    ShownRenderer shown;
    shown.view.grabFramebuffer();
    // In the child run, with profiling on, each of the six intervals of a frame must have been
    // timed.
    if (Profiling::isEnabled()) {
        EXPECT_THAT(metalProfileIntervals(),
                    ::testing::UnorderedElementsAre("Metal.Draw", "Metal.CurrentDrawable", "Metal.RenderPass",
                                                    "Metal.BuildDrawData", "Metal.Encode", "Metal.Commit"));
        return;
    }
    EXPECT_TRUE(metalProfileIntervals().empty());
    QProcess profiled;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Switches profiling on for the child process only.
    environment.insert(QStringLiteral("KESTRIX_PROFILE"), QStringLiteral("1"));
    profiled.setProcessEnvironment(environment);
    profiled.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same binary filtered to this one test.
    profiled.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MetalDrawLoop.ProfilingTimesEachIntervalOfAFrameOnlyWhenAskedFor")});
    ASSERT_TRUE(profiled.waitForFinished(120'000));
    const QByteArray output = profiled.readAll();
    EXPECT_EQ(profiled.exitCode(), 0) << output.toStdString();
    // Checks gtest's summary line for this single test, beyond the exit code alone.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace kestrix
