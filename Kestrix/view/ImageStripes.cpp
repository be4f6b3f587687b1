#include "Kestrix/view/ImageStripes.h"

#include "Kestrix/rendering/AppleImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

namespace kestrix {

namespace {

// Qt's smooth scaling leaves its fast path when it stretches a row more than some 256 times: a
// 4-pixel-wide image stretched over 200 columns took 35 ms to cut into stripes, an 8-pixel-wide one
// 1.3. Such a narrow image is first widened to a width it is stretched from fewer times than this,
// which is still a small image.
constexpr double largestStripeStretch = 128;

QImage widenedForStretching(const QImage &source, double drawnWidth)
{
    const auto width = static_cast<int>(std::ceil(drawnWidth / largestStripeStretch));
    if (source.width() >= width) {
        return source;
    }
    QImage widened(width, source.height(), QImage::Format_ARGB32_Premultiplied);
    if (widened.isNull()) {
        return {};
    }
    drawScaledOnThisThread(widened, QRectF(0, 0, width, source.height()), source, QRectF(source.rect()));
    return widened;
}

// The pixels of every stripe of one image, in one block. Hundreds of stripes made one by one are each
// too small for the allocator to map on its own, and freed they would stay with the process as free
// heap (some 100 MB for one 10000 x 10000 image); one block goes back to the system when its last
// stripe goes, on whichever thread that is.
class StripeBlock {
public:
    // Null when the stripes' bytes do not fit in memory.
    static std::optional<StripeBlock> make(QSize stripe, int64_t count)
    {
        size_t stripeBytes = 0;
        size_t bytes = 0;
        if (stripe.isEmpty() || count <= 0 ||
            __builtin_mul_overflow(static_cast<size_t>(stripe.width()) * 4,
                                   static_cast<size_t>(stripe.height()), &stripeBytes) ||
            __builtin_mul_overflow(stripeBytes, static_cast<size_t>(count), &bytes) || bytes > PTRDIFF_MAX) {
            return std::nullopt;
        }
        std::shared_ptr<uchar[]> pixels(new (std::nothrow) uchar[bytes]);
        if (!pixels) {
            return std::nullopt;
        }
        return StripeBlock(std::move(pixels), stripe, stripeBytes);
    }

    std::shared_ptr<const void> pixels() const { return pixels_; }

    // Stripe `index`'s image, which keeps the block while it or a copy of it lives.
    QImage stripe(int64_t index) const
    {
        return QImage(pixels_.get() + static_cast<size_t>(index) * stripeBytes_, size_.width(),
                      size_.height(), static_cast<qsizetype>(size_.width()) * 4,
                      QImage::Format_ARGB32_Premultiplied, release, new std::shared_ptr<uchar[]>(pixels_));
    }

private:
    StripeBlock(std::shared_ptr<uchar[]> pixels, QSize size, size_t stripeBytes)
        : pixels_(std::move(pixels))
        , size_(size)
        , stripeBytes_(stripeBytes)
    {
    }

    static void release(void *owner) { delete static_cast<std::shared_ptr<uchar[]> *>(owner); }

    std::shared_ptr<uchar[]> pixels_;
    QSize size_;
    size_t stripeBytes_;
};

// Each stripe's size in device pixels.
QSize stripePixels(QSizeF size, double scale)
{
    return QSize(std::max(1, static_cast<int>(std::round(size.width() * scale))),
                 std::max(1, static_cast<int>(std::round(size.height() * scale))));
}

// Draws stripe `index` of `source`, `band` source pixels high, into `stripe`, an image of `size`.
void drawImageStripe(QImage &stripe, const QImage &source, int64_t index, double band, QSizeF size,
                     double scale)
{
    stripe.setDevicePixelRatio(scale);
    stripe.fill(Qt::transparent);
    // The last band may run past the image's bottom: only what is there is drawn, at the same scale.
    const double top = static_cast<double>(index) * band;
    const double bottom = std::min(top + band, static_cast<double>(source.height()));
    if (bottom > top) {
        drawScaledOnThisThread(stripe, QRectF(0, 0, size.width(), size.height() * (bottom - top) / band),
                               source, QRectF(0, top, source.width(), bottom - top));
    }
}

} // namespace

QImage fitImage(const QImage &image, QSizeF size, double devicePixelRatio)
{
    const QSizeF imageSize = image.deviceIndependentSize();
    if (image.isNull() || !(size.width() > 0 && size.height() > 0) || imageSize.isEmpty()) {
        return {};
    }
    QImage scaled(std::max(1, static_cast<int>(std::ceil(size.width() * devicePixelRatio))),
                  std::max(1, static_cast<int>(std::ceil(size.height() * devicePixelRatio))),
                  QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(devicePixelRatio);
    scaled.fill(Qt::transparent);
    drawScaledOnThisThread(scaled, aspectFitRect(imageSize, QRectF(QPointF(0, 0), size)), image,
                           QRectF(image.rect()));
    return scaled;
}

std::vector<QImage> cutImageStripes(const QImage &image, const StripeCut &cut,
                                    std::shared_ptr<const void> *pixels)
{
    QImage source = cut.fitted ? fitImage(image, cut.size, cut.scale) : image;
    if (source.isNull() || !(cut.size.height() > 0)) {
        return {};
    }
    source = widenedForStretching(source, cut.size.width() * cut.scale);
    if (source.isNull()) {
        return {};
    }
    // Source pixels per stripe, the first stripe taken from the top of the image.
    const double band = static_cast<double>(source.height()) / cut.size.height() * cut.cellHeight;
    const QSizeF stripeSize(cut.size.width(), cut.cellHeight);
    const std::optional<StripeBlock> block = StripeBlock::make(stripePixels(stripeSize, cut.scale), cut.rows);
    if (!block) {
        return {};
    }
    std::vector<QImage> stripes;
    stripes.reserve(static_cast<size_t>(cut.rows));
    for (int64_t i = 0; i < cut.rows; ++i) {
        QImage stripe = block->stripe(i);
        drawImageStripe(stripe, source, i, band, stripeSize, cut.scale);
        stripes.push_back(std::move(stripe));
    }
    if (pixels != nullptr) {
        *pixels = block->pixels();
    }
    return stripes;
}

} // namespace kestrix
