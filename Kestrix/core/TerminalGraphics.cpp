// The inline graphics the parser hands over: Sixel strings to their DCS handler, Kitty graphics
// commands to the terminal's KittyGraphics.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/graphics/SixelDcsHandler.h"

namespace kestrix {

std::unique_ptr<DcsHandler> Terminal::makeSixelDcsHandler()
{
    return std::make_unique<SixelDcsHandler>(
        defaultAnsiColors_, [this](std::span<const uint8_t> pixels, int64_t width, int64_t height) {
            if (tdel_ != nullptr) {
                tdel_->terminalBitmapImage(*this, SharedBytes::copyOf(pixels), width, height);
            }
        });
}

void Terminal::handleKittyGraphicsCommand(ByteSpan data)
{
    kittyGraphics_->handleCommand(data);
}

} // namespace kestrix
