#include "Kestrix/rendering/HostImageDecoding.h"

#include "Kestrix/graphics/KittyImageDecoding.h"
#include "Kestrix/graphics/PngDecoder.h"
#include "Kestrix/model/GradualRelease.h"
#include "Kestrix/rendering/AppleImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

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

// At most `pixels` for every `bytes` of a well-formed file.
struct Density {
    int64_t pixels;
    int64_t bytes;
};

struct FormatDensity {
    std::string_view format;
    Density densest;
};

// Qt's readers fill the whole raster a header declares, whatever the data holds, so a raster is
// read only when a file of this length could code it at its format's densest. Formats left out are
// not read: PNG (the engine's decoder reads it), SVG (no size bounds what drawing it costs), ICO
// and CUR (an entry may be a PNG, which Qt's reader inflates without bound, at a size of its own).
constexpr std::array<FormatDensity, 7> densestCodings = {{
    {"bmp", {255, 2}},  // RLE: a run of up to 255 pixels in two bytes
    {"gif", {8192, 3}}, // LZW: a code of w bits (w <= 12) stands for fewer than 2^w pixels
    {"pbm", {8, 1}},
    {"pgm", {1, 1}},
    {"ppm", {1, 1}},
    {"xbm", {8, 3}}, // "0x0" for eight pixels
    {"xpm", {1, 1}},
}};

// Room for a file coded denser than reckoned here; a hostile file's raster stays bounded by its
// length all the same.
constexpr int64_t densityMargin = 2;

bool isFrameMarker(uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// A JPEG's densest coding, from its frame header: each block of a component costs a bit at least
// (its DC difference), and one of a component sampled h × v covers 64·Hmax·Vmax / (h·v) pixels.
// Arithmetic coding can spend less on a block of an image of one colour; so flat an image that is
// larger than this allows is refused. Nothing without a frame header.
std::optional<Density> jpegDensity(std::span<const uint8_t> data)
{
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        return std::nullopt;
    }
    // Segments: 0xFF (and fill bytes 0xFF), a code, a length counting itself. libjpeg steps over
    // stray bytes before a marker, and so does this.
    size_t at = 2;
    while (true) {
        while (at < data.size() && data[at] != 0xFF) {
            ++at;
        }
        while (at < data.size() && data[at] == 0xFF) {
            ++at;
        }
        if (at >= data.size() || data.size() - at < 3) {
            return std::nullopt;
        }
        const uint8_t code = data[at];
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            ++at;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) {
            return std::nullopt;
        }
        const size_t length = size_t{data[at + 1]} << 8 | data[at + 2];
        if (!isFrameMarker(code)) {
            at += 1 + length;
            continue;
        }
        // Precision, height, width, then three bytes a component: its id, h << 4 | v, its table.
        const std::span<const uint8_t> frame = data.subspan(at + 3);
        if (length < 8 || frame.size() < length - 2 || frame[5] == 0 || length < 8 + size_t{3} * frame[5]) {
            return std::nullopt;
        }
        int largestH = 0;
        int largestV = 0;
        int fewestBlocks = 16;
        for (size_t component = 0; component < frame[5]; ++component) {
            const int h = frame[7 + 3 * component] >> 4;
            const int v = frame[7 + 3 * component] & 0xF;
            if (h < 1 || h > 4 || v < 1 || v > 4) {
                return std::nullopt;
            }
            largestH = std::max(largestH, h);
            largestV = std::max(largestV, v);
            fewestBlocks = std::min(fewestBlocks, h * v);
        }
        return Density{int64_t{64} * 8 * largestH * largestV, fewestBlocks};
    }
}

// How densely a file Qt reads as `format` can code its pixels; nothing for a format not read.
std::optional<Density> densestCoding(const QByteArray &format, std::span<const uint8_t> data)
{
    if (format == "jpeg") {
        return jpegDensity(data);
    }
    const auto found = std::ranges::find(densestCodings, std::string_view(format.constData(), format.size()),
                                         &FormatDensity::format);
    if (found == densestCodings.end()) {
        return std::nullopt;
    }
    return found->densest;
}

// The raster Qt's reader fills. A GIF's is its logical screen (a side of 0 taken from the frame),
// where the reader's size is the first frame's.
QSize filledRaster(const QByteArray &format, QSize size, std::span<const uint8_t> data)
{
    if (format == "gif" && size.isValid() && data.size() >= 10) {
        return size.expandedTo(QSize(data[6] | data[7] << 8, data[8] | data[9] << 8));
    }
    return size;
}

std::optional<QImage> decodePngImage(std::span<const uint8_t> data, const WorkStop *stop)
{
    std::optional<PngPixels> pixels = decodePng(data, kittyDecodeLimits, stop);
    if (!pixels || (stop != nullptr && stop->requested())) {
        return std::nullopt;
    }
    std::optional<QImage> image = imageFromStraightRgba(pixels->rgba, pixels->width, pixels->height);
    givePagesBackGradually(pixels->rgba.data(), pixels->rgba.size());
    return image;
}

// Runs `read` with Qt's reader over `data` and the raster it would fill, when it may read it: a
// format it may read, whose header gives a size within bounds and one the data could code.
template <typename Read>
auto withCheckedReader(std::span<const uint8_t> data, Read read)
    -> decltype(read(std::declval<QImageReader &>(), QSize()))
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()),
                                                     static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    const std::optional<Density> densest = densestCoding(format, data);
    const QSize raster = filledRaster(format, reader.size(), data);
    if (!densest || !isWithinDecodeLimits(raster) ||
        int64_t{raster.width()} * raster.height() * densest->bytes >
            static_cast<int64_t>(data.size()) * densest->pixels * densityMargin) {
        return std::nullopt;
    }
    return read(reader, raster);
}

bool isHostImageLength(std::span<const uint8_t> data)
{
    return !data.empty() && data.size() <= static_cast<size_t>(std::numeric_limits<int>::max());
}

} // namespace

std::optional<QImage> decodeHostImage(std::span<const uint8_t> data, const WorkStop *stop)
{
    if (!isHostImageLength(data) || (stop != nullptr && stop->requested())) {
        return std::nullopt;
    }
    if (startsWithPngSignature(data)) {
        return decodePngImage(data, stop);
    }
    return withCheckedReader(data, [](QImageReader &reader, QSize) -> std::optional<QImage> {
        const QImage image = reader.read();
        if (image.isNull()) {
            return std::nullopt;
        }
        return convertedOnThisThread(image, QImage::Format_ARGB32_Premultiplied);
    });
}

std::optional<QSize> hostImageSize(std::span<const uint8_t> data)
{
    if (!isHostImageLength(data)) {
        return std::nullopt;
    }
    if (startsWithPngSignature(data)) {
        const std::optional<PngHeader> header = readDecodablePngHeader(data, kittyDecodeLimits);
        if (!header) {
            return std::nullopt;
        }
        return QSize(static_cast<int>(header->width), static_cast<int>(header->height));
    }
    return withCheckedReader(data,
                             [](QImageReader &, QSize raster) -> std::optional<QSize> { return raster; });
}

} // namespace kestrix
