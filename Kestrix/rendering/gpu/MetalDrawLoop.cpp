// Frame pacing, the rebuild passes of a frame build, and the cursor blink.

#include "Kestrix/rendering/gpu/MetalLog.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"

#include <utility>

namespace kestrix {

void MetalTerminalRenderer::setFrameBuilder(FrameBuilder builder)
{
    frameBuilder_ = std::move(builder);
}

DrawData MetalTerminalRenderer::buildDrawData(double scale)
{
    // With no frame builder installed, the stored frame_ is returned as it is.
    const auto build = [&] { return frameBuilder_ ? frameBuilder_(scale) : frame_; };
    DrawData built;
    // A build that changed an atlas is run again. On the pass numbered rebuildPasses, both atlases
    // are frozen first so that build cannot invalidate them, and the loop stops after it.
    for (int pass = 0;; ++pass) {
        if (pass == rebuildPasses) {
            qCCritical(metalAtlasLog).noquote()
                << "glyph working set exceeds max atlas capacity; some glyphs will be skipped this frame";
            for (GlyphAtlas *atlas : {grayscaleAtlas.get(), colorAtlas.get()}) {
                if (atlas) {
                    atlas->setFrozen(true);
                }
            }
        }
        // The flag is reset before each build because the build itself sets it.
        atlasInvalidatedDuringBuild = false;
        built = build();
        if (!atlasInvalidatedDuringBuild || pass >= rebuildPasses) {
            break;
        }
        // Cached rows hold texture coordinates of the atlas as it was.
        rowCache.clear();
        qCInfo(metalAtlasLog).noquote()
            << QStringLiteral("glyph atlas changed during frame build; rebuild pass %1/%2")
                   .arg(pass + 1)
                   .arg(rebuildPasses);
    }
    // The atlases are unfrozen on every exit, so the next frame may grow them again.
    for (GlyphAtlas *atlas : {grayscaleAtlas.get(), colorAtlas.get()}) {
        if (atlas) {
            atlas->setFrozen(false);
        }
    }
    return built;
}

void MetalTerminalRenderer::requestRedraw()
{
    // While a frame is in flight, the request is only recorded; frameCompleted issues it later, so
    // at most one redraw waits.
    if (frameInFlight_) {
        pendingRedraw_ = true;
        return;
    }
    if (MetalSurface *surface = view()) {
        surface->setNeedsDisplay();
    }
}

void MetalTerminalRenderer::frameCompleted()
{
    frameArrivalTimer_->stop();
    frameInFlight_ = false;
    // Reads the pending flag and clears it in one step.
    const bool owed = std::exchange(pendingRedraw_, false);
    if (MetalSurface *surface = view(); owed && surface) {
        surface->setNeedsDisplay();
    }
}

void MetalTerminalRenderer::updateCursorBlink(bool enabled)
{
    // Starting the blink shows the cursor first, and stopping it leaves the cursor shown, so a
    // steady cursor never stays in the off phase.
    if (enabled && !cursorBlinkTimer_) {
        cursorBlinkOn = true;
        cursorBlinkTimer_ = std::make_unique<QTimer>();
        cursorBlinkTimer_->setInterval(cursorBlinkIntervalMs);
        QObject::connect(cursorBlinkTimer_.get(), &QTimer::timeout, [this] { cursorBlinkTick(); });
        cursorBlinkTimer_->start();
    } else if (!enabled && cursorBlinkTimer_) {
        cursorBlinkTimer_.reset();
        cursorBlinkOn = true;
    }
}

void MetalTerminalRenderer::cursorBlinkTick()
{
    MetalSurface *surface = view();
    if (!surface) {
        return;
    }
    // Each tick flips the phase and asks the surface for a redraw; without a surface the phase is
    // left as it is.
    cursorBlinkOn = !cursorBlinkOn;
    surface->setNeedsDisplay();
}

} // namespace kestrix
