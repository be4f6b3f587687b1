#include "Kestrix/rendering/AppleImage.h"

#include <algorithm>

namespace kestrix {

namespace {

// Far beyond any screen; keeps width × height × 4 well inside the integer range.
constexpr int64_t largestImageSide = 1 << 15;

} // namespace

AppleImage::AppleImage(QImage image, int64_t pixelWidth, int64_t pixelHeight, int64_t col)
    : image_(std::move(image))
    , pixelWidth_(pixelWidth)
    , pixelHeight_(pixelHeight)
    , col_(col)
{
}

AppleImage::~AppleImage()
{
    if (ledger_) {
        ledger_->leave(placement_, heldBytes());
    }
}

void AppleImage::enterLedger(std::shared_ptr<PlacedImageLedger> ledger, uint64_t placement)
{
    if (ledger_ || !ledger) {
        return;
    }
    ledger_ = std::move(ledger);
    placement_ = placement;
    ledger_->enter(placement_, heldBytes());
}

void AppleImage::setImage(QImage image)
{
    if (ledger_) {
        ledger_->leave(placement_, heldBytes());
    }
    image_ = std::move(image);
    if (ledger_) {
        ledger_->enter(placement_, heldBytes());
    }
}

int64_t AppleImage::heldBytes() const
{
    return static_cast<int64_t>(image_.sizeInBytes()) + static_cast<int64_t>(sizeof(AppleImage));
}

void sortImagesByZIndex(std::vector<std::shared_ptr<AppleImage>> &images)
{
    std::ranges::stable_sort(images, [](const auto &a, const auto &b) {
        if (a->kittyZIndex != b->kittyZIndex) {
            return a->kittyZIndex < b->kittyZIndex;
        }
        return a->kittyImageId.value_or(0) < b->kittyImageId.value_or(0);
    });
}

SortedLineImages sortLineImages(const std::optional<BufferLine::ImageList> &images)
{
    SortedLineImages sorted;
    if (!images) {
        return sorted;
    }
    for (const auto &image : *images) {
        auto apple = std::dynamic_pointer_cast<AppleImage>(image);
        if (!apple) {
            continue;
        }
        if (!apple->kittyIsKitty) {
            sorted.others.push_back(std::move(apple));
        } else if (apple->kittyZIndex < 0) {
            sorted.kittyBelowText.push_back(std::move(apple));
        } else {
            sorted.kittyAboveText.push_back(std::move(apple));
        }
    }
    sortImagesByZIndex(sorted.kittyBelowText);
    sortImagesByZIndex(sorted.kittyAboveText);
    return sorted;
}

QRectF aspectFitRect(QSizeF size, const QRectF &rect)
{
    if (!(size.width() > 0 && size.height() > 0 && rect.width() > 0 && rect.height() > 0)) {
        return rect;
    }
    const double k = std::min(rect.width() / size.width(), rect.height() / size.height());
    const QSizeF fitted(size.width() * k, size.height() * k);
    return {rect.x() + (rect.width() - fitted.width()) / 2, rect.y() + (rect.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

std::optional<QImage> imageFromStraightRgba(std::span<const uint8_t> bytes, int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > largestImageSide || height > largestImageSide ||
        static_cast<uint64_t>(bytes.size()) < static_cast<uint64_t>(width * height * 4)) {
        return std::nullopt;
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    // Multiplied here rather than by QImage::convertToFormat, which splits a large image onto Qt's
    // shared pool and waits: the window's thread then waits behind it to paint.
    const auto premultiplied = [](uint32_t colour, uint32_t alpha) {
        const uint32_t product = colour * alpha;
        return static_cast<uint8_t>((product + (product >> 8) + 0x80) >> 8);
    };
    const auto rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t *from = bytes.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t *to = image.scanLine(y);
        for (size_t x = 0; x < rowBytes; x += 4) {
            const uint32_t alpha = from[x + 3];
            to[x] = premultiplied(from[x], alpha);
            to[x + 1] = premultiplied(from[x + 1], alpha);
            to[x + 2] = premultiplied(from[x + 2], alpha);
            to[x + 3] = static_cast<uint8_t>(alpha);
        }
    }
    return image;
}

} // namespace kestrix
