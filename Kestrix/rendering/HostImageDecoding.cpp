#include "Kestrix/rendering/HostImageDecoding.h"

#include "Kestrix/graphics/KittyImageDecoding.h"
#include "Kestrix/graphics/PngDecoder.h"
#include "Kestrix/rendering/AppleImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <limits>

namespace kestrix {

namespace {

constexpr std::array<uint8_t, 8> pngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

bool startsWithPngSignature(std::span<const uint8_t> data)
{
    return data.size() >= pngSignature.size() &&
           std::ranges::equal(data.first(pngSignature.size()), pngSignature);
}

bool isWithinDecodeLimits(QSize size)
{
    const PngLimits limits = kittyDecodeLimits;
    return size.isValid() && size.width() >= 1 && size.height() >= 1 && size.width() <= limits.maximumSide &&
           size.height() <= limits.maximumSide &&
           int64_t{size.width()} * size.height() <= limits.maximumPixelBytes / 4;
}

std::optional<QImage> decodePngImage(std::span<const uint8_t> data)
{
    const std::optional<PngPixels> pixels = decodePng(data, kittyDecodeLimits);
    if (!pixels) {
        return std::nullopt;
    }
    return imageFromStraightRgba(pixels->rgba, pixels->width, pixels->height);
}

// Another format Qt reads: its header must give a size within bounds before any pixel is decoded.
std::optional<QImage> decodeOtherImage(std::span<const uint8_t> data)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    // PNG is never left to Qt's reader, which inflates all of the image data however long it runs.
    if (reader.format() == "png" || !isWithinDecodeLimits(reader.size())) {
        return std::nullopt;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

std::optional<QImage> decodeHostImage(std::span<const uint8_t> data)
{
    if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    if (startsWithPngSignature(data)) {
        return decodePngImage(data);
    }
    return decodeOtherImage(data);
}

std::optional<QSize> hostImageSize(std::span<const uint8_t> data)
{
    if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    if (startsWithPngSignature(data)) {
        const std::optional<PngHeader> header = readPngHeader(data);
        if (!header || header->width > kittyDecodeLimits.maximumSide ||
            header->height > kittyDecodeLimits.maximumSide) {
            return std::nullopt;
        }
        const QSize size(static_cast<int>(header->width), static_cast<int>(header->height));
        return isWithinDecodeLimits(size) ? std::optional(size) : std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (reader.format() == "png" || !isWithinDecodeLimits(size)) {
        return std::nullopt;
    }
    return size;
}

} // namespace kestrix
