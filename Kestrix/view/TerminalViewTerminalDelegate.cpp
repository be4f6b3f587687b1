// What the terminal tells the view, and the replies the view gives it.

#include "Kestrix/view/ColorConversions.h"
#include "Kestrix/view/DisplayableText.h"
#include "Kestrix/view/TerminalView.h"
#include "Kestrix/view/TerminalViewDelegate.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kestrix {

namespace {

// CSI in the form the terminal currently sends, the parameters, then the final byte.
std::vector<uint8_t> controlSequence(const CC &cc, const std::string &parameters, char finalByte)
{
    // In 8-bit mode CSI is the single byte 0x9B; otherwise it is ESC followed by '['. Parameters
    // "6;32;16" with final byte 't' become ESC [ 6 ; 3 2 ; 1 6 t.
    std::vector<uint8_t> reply;
    if (cc.send8bit) {
        reply.push_back(0x9B);
    } else {
        reply.push_back(0x1B);
        reply.push_back('[');
    }
    reply.insert(reply.end(), parameters.begin(), parameters.end());
    reply.push_back(static_cast<uint8_t>(finalByte));
    return reply;
}

} // namespace

void TerminalView::terminalTitleDidChange(Terminal &, const std::string &title)
{
    // The host leaves it for tab labels and window titles.
    if (terminalDelegate_ != nullptr) {
        // The title is passed through displayableHostText before the delegate sees it.
        terminalDelegate_->titleChanged(*this, displayableHostText(title));
    }
}

std::optional<std::vector<uint8_t>>
TerminalView::terminalWindowRequest(Terminal &source, const WindowManipulationCommand &command)
{
    using Kind = WindowManipulationCommand::Kind;
    switch (command.kind) {
    case Kind::reportTextAreaPixelDimension: {
        // Without a measured cell there is no reply at all.
        if (!cellDimension_) {
            return std::nullopt;
        }
        const double scale = backingScale();
        // The area is rounded to device pixels, height first: 24 rows of 17.5 at scale 2 gives
        // 840, sent as "4;840;<width>".
        const auto height = static_cast<int64_t>(
            std::round(static_cast<double>(source.rows()) * cellDimension_->height() * scale));
        const auto width = static_cast<int64_t>(
            std::round(static_cast<double>(source.cols()) * cellDimension_->width() * scale));
        return controlSequence(source.cc(), "4;" + std::to_string(height) + ";" + std::to_string(width), 't');
    }
    case Kind::reportCellSizeInPixels: {
        if (!cellDimension_) {
            return std::nullopt;
        }
        const double scale = backingScale();
        // This is truncated, not rounded: a width of 8.4 at scale 2 gives 16.8, which becomes 16.
        const auto height = static_cast<int64_t>(cellDimension_->height() * scale);
        const auto width = static_cast<int64_t>(cellDimension_->width() * scale);
        return controlSequence(source.cc(), "6;" + std::to_string(height) + ";" + std::to_string(width), 't');
    }
    case Kind::resizeWindowTo:
        // A resize request is only logged, and only when the terminal allows diagnostics.
        if (source.mayWriteDiagnostic()) {
            std::printf("Request to resize to %lldx%lld\n", static_cast<long long>(command.width),
                        static_cast<long long>(command.height));
            std::fflush(stdout);
        }
        return std::nullopt;
    default:
        // The window belongs to the application; a host does not move or resize it.
        return std::nullopt;
    }
}

void TerminalView::terminalDidResize(Terminal &)
{
    // Listeners hear of the new size before the scroller is updated.
    notifySizeChanged();
    updateScroller();
}

void TerminalView::terminalSendToHost(Terminal &, std::span<const uint8_t> data)
{
    // Replies are not user input: no time stamp, and the viewport stays where it is.
    if (terminalDelegate_ != nullptr) {
        terminalDelegate_->sendToHost(*this, data, HostInput::reply);
    }
}

void TerminalView::terminalDidScroll(Terminal &, int64_t)
{
    viewportScrolled();
}

void TerminalView::terminalDidSwitchBuffer(Terminal &)
{
    bufferSwitched();
}

void TerminalView::terminalSynchronizedOutput(Terminal &, bool active)
{
    // While synchronized output is active, nothing is redrawn. When it ends, the scroller, display
    // and scroll position are updated once.
    if (active) {
        return;
    }
    updateScroller();
    queueDisplayUpdate();
    notifyScrollPosition();
}

void TerminalView::terminalBell(Terminal &)
{
    // Without a delegate the bell is dropped and the limiter is not consulted.
    if (terminalDelegate_ == nullptr) {
        return;
    }
    const RateLimiter::Clock::time_point now{std::chrono::nanoseconds(uptimeNs())};
    // The limiter is fed the system uptime, so bells that come too quickly in a row are not rung.
    if (bellLimiter_.allows(now)) {
        terminalDelegate_->ringBell(*this);
    }
}

void TerminalView::terminalNeedsFullRedraw(Terminal &source)
{
    // Without the Metal view the whole widget is invalidated. Otherwise only the visible lines are
    // marked dirty, counted from yDisp.
    if (metalView_ == nullptr) {
        setNeedsDisplay(rect());
        return;
    }
    markMetalLinesDirty(
        DirtyRegion::visibleLines(source.buffer()->yDisp(), source.buffer()->lines().count(), source.rows()));
    queueMetalDisplay();
}

bool TerminalView::terminalAllowsHostQueries(Terminal &)
{
    return true;
}

std::optional<CellPixelSize> TerminalView::terminalCellPixelSize(Terminal &)
{
    if (!cellDimension_) {
        return std::nullopt;
    }
    return cellSizeInPixels();
}

void TerminalView::terminalMouseModeDidChange(Terminal &source)
{
    // Pointer motion without a button reaches the view while the host asks for all of it, or while
    // links need it.
    if (source.mouseMode() == Terminal::MouseMode::anyEvent) {
        installTrackingArea();
    } else {
        releaseLinkTracking();
    }
}

void TerminalView::terminalCurrentDirectoryDidChange(Terminal &source)
{
    if (terminalDelegate_ != nullptr) {
        terminalDelegate_->currentDirectoryChanged(*this, source.hostCurrentDirectory());
    }
}

void TerminalView::terminalPaletteDidChange(Terminal &, std::optional<int64_t> index)
{
    // No index means the whole palette changed, so every cached colour is cleared. An index
    // outside the cache clears nothing, but colorsChanged still runs.
    if (!index) {
        colors_.fill(std::nullopt);
    } else if (*index >= 0 && *index < static_cast<int64_t>(colors_.size())) {
        colors_[static_cast<size_t>(*index)].reset();
    }
    colorsChanged();
}

void TerminalView::terminalForegroundColorDidChange(Terminal &, Color color)
{
    // The terminal's colour is converted for the view before the colours are refreshed.
    setNativeForegroundColor(makeNSColor(color));
    colorsChanged();
}

void TerminalView::terminalBackgroundColorDidChange(Terminal &, Color color)
{
    setNativeBackgroundColor(makeNSColor(color));
    colorsChanged();
}

void TerminalView::terminalExtendedCommand(Terminal &, std::span<const uint8_t> payload)
{
    if (terminalDelegate_ != nullptr) {
        // The extended command's payload goes to the delegate unparsed, as inline image data.
        terminalDelegate_->inlineImagePayload(*this, payload);
    }
}

void TerminalView::terminalCopyToClipboard(Terminal &, std::span<const uint8_t> data)
{
    if (terminalDelegate_ != nullptr) {
        terminalDelegate_->copyToClipboard(*this, data);
    }
}

std::optional<std::vector<uint8_t>> TerminalView::terminalReadClipboard(Terminal &)
{
    // Without a delegate the clipboard reads as unavailable and the call returns no value.
    if (terminalDelegate_ == nullptr) {
        return std::nullopt;
    }
    return terminalDelegate_->readClipboard(*this);
}

void TerminalView::terminalProgressDidChange(Terminal &, const ProgressReport &report)
{
    applyProgressReport(report);
}

} // namespace kestrix
