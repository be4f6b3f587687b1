// The inline graphics the parser hands over (Sixel strings to their DCS handler, Kitty graphics
// commands to the terminal's KittyGraphics), and what a host changes when it places an image's
// stripes on the lines.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/graphics/SixelDcsHandler.h"

namespace kestrix {

std::unique_ptr<DcsHandler> Terminal::makeSixelDcsHandler()
{
    // The pixels are handed over as they were painted, never copied.
    const auto show = [this](SixelImage image) {
        if (tdel_ != nullptr) {
            const SharedBytes pixels =
                SharedBytes::of(std::make_shared<const ImageBytes>(std::move(image.pixels)));
            tdel_->terminalBitmapImage(*this, pixels, image.width, image.height);
        }
    };
    SixelDcsHandler::Elsewhere elsewhere;
    if (workExecutor() != nullptr) {
        // What follows the image waits unparsed meanwhile, so it lands below the image as it would.
        elsewhere = [this, show](std::function<SixelImage()> decode) {
            auto image = std::make_shared<SixelImage>();
            // A Sixel image has no reply: one given up is simply not shown.
            runElsewhere([image, decode = std::move(decode)](const WorkStop &) { *image = decode(); },
                         [image, show] { show(std::move(*image)); });
        };
    }
    return std::make_unique<SixelDcsHandler>(defaultAnsiColors_, show, std::move(elsewhere));
}

void Terminal::handleKittyGraphicsCommand(ByteSpan data)
{
    kittyGraphics_->handleCommand(data);
}

void Terminal::attachImageAtCursor(std::shared_ptr<TerminalImage> stripe)
{
    Buffer &b = *buffer_;
    b.appendLineImage(std::move(stripe), b.yBase() + b.y());
    markRowDirty(b.y());
}

bool Terminal::moveToNextImageRow(int64_t column)
{
    const int64_t yBase = buffer_->yBase();
    const int64_t origin = buffer_->lines().startIndex();
    cmdLineFeed();
    buffer_->setX(column);
    return buffer_->yBase() != yBase || buffer_->lines().startIndex() != origin;
}

void Terminal::placeCursorAfterImage(int64_t col, int64_t row)
{
    if (col >= 0) {
        buffer_->setX(col);
    }
    if (row >= 0) {
        buffer_->setY(row);
    }
    clampCursor(true);
}

void Terminal::dropLineImages(const std::function<bool(const TerminalImage &)> &drops)
{
    normalBuffer_->dropLineImages(drops);
    altBuffer_->dropLineImages(drops);
}

} // namespace kestrix
