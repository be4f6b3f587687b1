#include "Kestrix/view/ImageStripes.h"

#include "Kestrix/rendering/AppleImage.h"

#include <algorithm>
#include <cmath>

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

// Stripe `index` of `source`, `band` source pixels high, drawn into an image of `size`.
QImage makeImageStripe(const QImage &source, int64_t index, double band, QSizeF size, double scale)
{
    QImage stripe(std::max(1, static_cast<int>(std::round(size.width() * scale))),
                  std::max(1, static_cast<int>(std::round(size.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    stripe.setDevicePixelRatio(scale);
    stripe.fill(Qt::transparent);
    // The last band may run past the image's bottom: only what is there is drawn, at the same scale.
    const double top = static_cast<double>(index) * band;
    const double bottom = std::min(top + band, static_cast<double>(source.height()));
    if (bottom > top) {
        drawScaledOnThisThread(stripe, QRectF(0, 0, size.width(), size.height() * (bottom - top) / band),
                               source, QRectF(0, top, source.width(), bottom - top));
    }
    return stripe;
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

std::vector<QImage> cutImageStripes(const QImage &image, const StripeCut &cut)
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
    std::vector<QImage> stripes;
    stripes.reserve(static_cast<size_t>(std::max<int64_t>(cut.rows, 0)));
    for (int64_t i = 0; i < cut.rows; ++i) {
        stripes.push_back(
            makeImageStripe(source, i, band, QSizeF(cut.size.width(), cut.cellHeight), cut.scale));
    }
    return stripes;
}

} // namespace kestrix
