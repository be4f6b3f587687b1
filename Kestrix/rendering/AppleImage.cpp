/*
 * Keeps the pixels of placed image stripes counted and does image work for them without Qt's
 * global pool. An AppleImage enters a shared ledger once, then leaves and re-enters around every
 * image swap and leaves when destroyed, so the ledger's totals follow the pixels it holds. A
 * line's images are split into Kitty layers below and above text plus the rest, each Kitty layer
 * sorted by z and then id. Conversion and scaled drawing run band by band on the calling thread; a
 * conversion cut short by `stop` lets its partial buffer go through letGoOfGradually.
 */
#include "Kestrix/rendering/AppleImage.h"

#include "Kestrix/model/GradualRelease.h"

#include <QColorSpace>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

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
        // heldBytes here equals what was last entered, since setImage re-enters with every new
        // image.
        ledger_->leave(placement_, heldBytes());
    }
}

void AppleImage::enterLedger(std::shared_ptr<PlacedImageLedger> ledger, uint64_t placement)
{
    // A second call is ignored, so a stripe is counted under one placement only; a null ledger
    // leaves it uncounted.
    if (ledger_ || !ledger) {
        return;
    }
    ledger_ = std::move(ledger);
    placement_ = placement;
    ledger_->enter(placement_, heldBytes());
}

void AppleImage::setImage(QImage image)
{
    // Leaving with the old size before the swap and entering with the new one keeps the ledger
    // balanced.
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
    // For example a 100 × 20 stripe in a 4-byte format holds 8000 pixel bytes plus the object's
    // size.
    return static_cast<int64_t>(image_.sizeInBytes()) + static_cast<int64_t>(sizeof(AppleImage));
}

void sortImagesByZIndex(std::vector<std::shared_ptr<AppleImage>> &images)
{
    std::ranges::stable_sort(images, [](const auto &a, const auto &b) {
        if (a->kittyZIndex != b->kittyZIndex) {
            return a->kittyZIndex < b->kittyZIndex;
        }
        // Equal z falls back to id; equal ids keep the line's order because the sort is stable.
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
        // Images of other kinds are dropped from every layer.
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
    // Written negated so NaN sizes also return `rect`. Example: 200 × 100 into 100 × 100 gives k =
    // 0.5, a 100 × 50 rectangle moved down by 25.
    if (!(size.width() > 0 && size.height() > 0 && rect.width() > 0 && rect.height() > 0)) {
        return rect;
    }
    const double k = std::min(rect.width() / size.width(), rect.height() / size.height());
    const QSizeF fitted(size.width() * k, size.height() * k);
    return {rect.x() + (rect.width() - fitted.width()) / 2, rect.y() + (rect.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

std::optional<QImage> imageFromStraightRgba(std::span<const uint8_t> bytes, int64_t width, int64_t height,
                                            const WorkStop *stop)
{
    // With each side at most 2^15, width × height × 4 is at most 2^32, far inside int64; bytes
    // beyond that count are ignored.
    if (width <= 0 || height <= 0 || width > largestImageSide || height > largestImageSide ||
        static_cast<uint64_t>(bytes.size()) < static_cast<uint64_t>(width * height * 4)) {
        return std::nullopt;
    }
    // Wraps the caller's bytes without copying, with rows packed at width × 4 bytes.
    const QImage straight(bytes.data(), static_cast<int>(width), static_cast<int>(height),
                          static_cast<qsizetype>(width * 4), QImage::Format_RGBA8888);
    // The conversion copies the pixels and multiplies each colour by its alpha.
    QImage converted = convertedOnThisThread(straight, QImage::Format_RGBA8888_Premultiplied, stop);
    if (converted.isNull()) {
        return std::nullopt;
    }
    return converted;
}

QImage convertedOnThisThread(const QImage &image, QImage::Format format, const WorkStop *stop)
{
    // Qt converts fewer than 2^17 pixels at once on the calling thread: the image goes in bands of
    // fewer than 2^16, each wrapping the source's rows without a copy.
    constexpr int64_t bandPixels = int64_t{1} << 16;
    const int width = image.width();
    const int height = image.height();
    // For example 300 × 300 = 90000 pixels is below 2^17 and converts in one call.
    if (image.isNull() || int64_t{width} * height < 2 * bandPixels) {
        return image.convertToFormat(format);
    }
    QImage converted(width, height, format);
    if (converted.isNull()) {
        return {};
    }
    // For width 1000 a band is 65 rows, 65000 pixels; a band always has at least one row.
    const int bandRows = static_cast<int>(std::max<int64_t>(1, bandPixels / width));
    for (int top = 0; top < height; top += bandRows) {
        // Checked before each band, so a stop takes effect within one band's work.
        if (stop != nullptr && stop->requested()) {
            letGoOfGradually(converted);
            return {};
        }
        const int rows = std::min(bandRows, height - top);
        QImage band(image.constScanLine(top), width, rows, image.bytesPerLine(), image.format());
        // An indexed source needs its colour table for the band to convert.
        if (!image.colorTable().isEmpty()) {
            band.setColorTable(image.colorTable());
        }
        const QImage done = band.convertToFormat(format);
        // The shorter row length keeps the copy inside both buffers.
        const auto rowBytes = static_cast<size_t>(std::min(done.bytesPerLine(), converted.bytesPerLine()));
        for (int row = 0; row < rows; ++row) {
            std::memcpy(converted.scanLine(top + row), done.constScanLine(row), rowBytes);
        }
    }
    // `converted` was made fresh, so the source's colour space, ratio and resolution are copied
    // over.
    converted.setColorSpace(image.colorSpace());
    converted.setDevicePixelRatio(image.devicePixelRatio());
    converted.setDotsPerMeterX(image.dotsPerMeterX());
    converted.setDotsPerMeterY(image.dotsPerMeterY());
    return converted;
}

void drawScaledOnThisThread(QImage &target, const QRectF &into, const QImage &source, const QRectF &from)
{
    // Fills of at most this many rows stay on the calling thread.
    constexpr int rowsDrawnAtOnce = 64;
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode replaces the target's pixels, alpha included, instead of blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const double ratio = target.devicePixelRatio();
    // Rows are device pixels: with ratio 2, `into` from y 10.3 to 40 covers rows 20 to 80, drawn
    // as bands of 64 and 16 rows.
    const int first = std::max(0, static_cast<int>(std::floor(into.top() * ratio)));
    const int end = std::min(target.height(), static_cast<int>(std::ceil(into.bottom() * ratio)));
    for (int top = first; top < end; top += rowsDrawnAtOnce) {
        const int rows = std::min(rowsDrawnAtOnce, end - top);
        painter.setClipRect(QRectF(0, top / ratio, target.width() / ratio, rows / ratio));
        painter.drawImage(into, source, from);
    }
}

void letGoOfGradually(QImage &image)
{
    // Only an image that alone owns a large buffer gives its pages back gradually; any other just
    // drops its reference.
    if (image.isDetached() && static_cast<size_t>(image.sizeInBytes()) >= gradualReleaseBytes) {
        givePagesBackGradually(image.constBits(), static_cast<size_t>(image.sizeInBytes()));
    }
    image = QImage();
}

} // namespace kestrix
