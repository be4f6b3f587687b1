/*
 * Gives every TerminalDelegate operation its default, so a host overrides only what it needs:
 * notices do nothing, requests answer with nothing, host queries are allowed, and the colour
 * notices and colour report go back to the terminal itself. A terminal with a plain
 * TerminalDelegate therefore keeps its own colours and sends no replies that depend on the host.
 */
#include "Kestrix/core/TerminalDelegate.h"

#include "Kestrix/core/Terminal.h"

namespace kestrix {

void TerminalDelegate::terminalRevealedCursor(Terminal &) {}

void TerminalDelegate::terminalConcealedCursor(Terminal &) {}

void TerminalDelegate::terminalTitleDidChange(Terminal &, const std::string &) {}

void TerminalDelegate::terminalIconTitleDidChange(Terminal &, const std::string &) {}

std::optional<std::vector<uint8_t>> TerminalDelegate::terminalWindowRequest(Terminal &,
                                                                            const WindowManipulationCommand &)
{
    // No answer means nothing is sent back to the host for a window operation or report.
    return std::nullopt;
}

void TerminalDelegate::terminalDidResize(Terminal &) {}

void TerminalDelegate::terminalSendToHost(Terminal &, std::span<const uint8_t>) {}

void TerminalDelegate::terminalDidScroll(Terminal &, int64_t) {}

void TerminalDelegate::terminalDidLineFeed(Terminal &) {}

void TerminalDelegate::terminalDidSwitchBuffer(Terminal &) {}

void TerminalDelegate::terminalSynchronizedOutput(Terminal &, bool) {}

void TerminalDelegate::terminalBell(Terminal &) {}

void TerminalDelegate::terminalNeedsFullRedraw(Terminal &) {}

bool TerminalDelegate::terminalAllowsHostQueries(Terminal &)
{
    // Allowed unless a host overrides this, so OSC 6, OSC 7 and the rectangle checksum are
    // honoured by default.
    return true;
}

std::optional<CellPixelSize> TerminalDelegate::terminalCellPixelSize(Terminal &)
{
    // No known cell size; the caller has to do without pixel measures.
    return std::nullopt;
}

void TerminalDelegate::terminalMouseModeDidChange(Terminal &) {}

void TerminalDelegate::terminalCursorStyleDidChange(Terminal &, CursorStyle) {}

void TerminalDelegate::terminalCurrentDirectoryDidChange(Terminal &) {}

void TerminalDelegate::terminalCurrentDocumentDidChange(Terminal &) {}

void TerminalDelegate::terminalPaletteDidChange(Terminal &, std::optional<int64_t>) {}

// The colour notices store the value into the terminal; its guard keeps that store from notifying
// a second time.
void TerminalDelegate::terminalForegroundColorDidChange(Terminal &source, Color color)
{
    source.setForegroundColor(color);
}

void TerminalDelegate::terminalBackgroundColorDidChange(Terminal &source, Color color)
{
    source.setBackgroundColor(color);
}

void TerminalDelegate::terminalCursorColorDidChange(Terminal &source, std::optional<Color> color)
{
    source.setCursorColor(color);
}

TerminalColors TerminalDelegate::terminalCurrentColors(Terminal &source)
{
    // Reads the terminal's own colours, which the default colour notices above have just stored,
    // so OSC 10 and 11 report what was last set.
    return {source.foregroundColor(), source.backgroundColor()};
}

void TerminalDelegate::terminalExtendedCommand(Terminal &, std::span<const uint8_t>) {}

void TerminalDelegate::terminalCopyToClipboard(Terminal &, std::span<const uint8_t>) {}

std::optional<std::vector<uint8_t>> TerminalDelegate::terminalReadClipboard(Terminal &)
{
    // A clipboard read gives nothing by default.
    return std::nullopt;
}

void TerminalDelegate::terminalDesktopNotification(Terminal &, const std::string &, const std::string &) {}

void TerminalDelegate::terminalProgressDidChange(Terminal &, const ProgressReport &) {}

void TerminalDelegate::terminalBitmapImage(Terminal &, const SharedBytes &, int64_t, int64_t) {}

void TerminalDelegate::terminalReleasedInput(Terminal &) {}

void TerminalDelegate::terminalGaveUpWork(Terminal &) {}

void TerminalDelegate::terminalDroppedEveryImage(Terminal &) {}

// The image data is not kept here; a host that wants it must override this and hold its own
// SharedBytes.
void TerminalDelegate::terminalInlineImage(Terminal &, const SharedBytes &, ImageSizeRequest,
                                           ImageSizeRequest, bool)
{
}

} // namespace kestrix
