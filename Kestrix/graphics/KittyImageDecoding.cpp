// Inflation, the format check of fetched image bytes and decoding of encoded images (PNG, through
// the bounded decoder).

#include "Kestrix/graphics/KittyImageDecoding.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>

namespace kestrix {

namespace {

// A buffer for data of a size not known before starts at this size, or the limit when that is
// smaller, and doubles.
constexpr size_t growingBufferStart = 65536;
// Signature and the whole header chunk: enough to learn the size an encoded image declares.
constexpr size_t pngHeaderEnd = 33;
// Room for the chunks around the pixels: palettes, colour profiles, text.
constexpr int64_t pngAncillaryRoom = 1024 * 1024;

// Raw pixels of `bytesPerPixel` each: s × v of them, as the control declares.
std::optional<int64_t> rawByteCount(const KittyGraphicsControl &control, int64_t bytesPerPixel)
{
    if (!isKittyImageSide(control.width) || !isKittyImageSide(control.height)) {
        return std::nullopt;
    }
    return control.width * control.height * bytesPerPixel;
}

ImageBytes rgbToRgba(std::span<const uint8_t> rgb)
{
    ImageBytes rgba(rgb.size() / 3 * 4);
    uint8_t *out = rgba.data();
    for (size_t i = 0; i + 3 <= rgb.size(); i += 3, out += 4) {
        out[0] = rgb[i];
        out[1] = rgb[i + 1];
        out[2] = rgb[i + 2];
        out[3] = 255;
    }
    return rgba;
}

enum class InflateStep : uint8_t { full, ended, failed };

// One zlib stream over `input`, inflated into whatever output the caller hands it next.
class ZlibInflation {
public:
    ZlibInflation(std::span<const uint8_t> input, const WorkStop *stop)
        : rest_(input)
        , stop_(stop)
    {
        isOpen_ = inflateInit(&stream_) == Z_OK;
    }
    ~ZlibInflation()
    {
        if (isOpen_) {
            inflateEnd(&stream_);
        }
    }
    ZlibInflation(const ZlibInflation &) = delete;
    ZlibInflation &operator=(const ZlibInflation &) = delete;

    bool isOpen() const { return isOpen_; }

    // Inflates into `out` until it is full, the stream ends or fails; `written` is how far it got.
    // Work told to stop fails between steps of a few megabytes.
    InflateStep inflateInto(std::span<uint8_t> out, size_t &written)
    {
        static constexpr size_t bytesPerStep = size_t{4} << 20;
        written = 0;
        while (true) {
            if (stop_ != nullptr && stop_->requested()) {
                return InflateStep::failed;
            }
            const size_t step = std::min(out.size() - written, bytesPerStep);
            stream_.next_out = out.data() + written;
            stream_.avail_out = static_cast<uInt>(step);
            const InflateStep result = run();
            written += step - stream_.avail_out;
            if (result != InflateStep::full || written == out.size()) {
                return result;
            }
        }
    }

    // Whether the stream ends where it stands: false when it holds one byte more, or is damaged.
    bool endsHere()
    {
        uint8_t extra = 0;
        size_t written = 0;
        return inflateInto({&extra, 1}, written) == InflateStep::ended && written == 0;
    }

private:
    InflateStep run()
    {
        while (true) {
            // zlib counts input in 32-bit units: hand over at most that much at a time.
            if (stream_.avail_in == 0 && !rest_.empty()) {
                const size_t piece = std::min<size_t>(rest_.size(), UINT_MAX);
                stream_.next_in = const_cast<Bytef *>(rest_.data());
                stream_.avail_in = static_cast<uInt>(piece);
                rest_ = rest_.subspan(piece);
            }
            const int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                return InflateStep::ended;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                return InflateStep::failed;
            }
            if (stream_.avail_out == 0) {
                return InflateStep::full;
            }
            // Input used up before the stream ended: a truncated stream, never a loop.
            if (stream_.avail_in == 0 && rest_.empty()) {
                return InflateStep::failed;
            }
        }
    }

    std::span<const uint8_t> rest_;
    const WorkStop *stop_ = nullptr;
    z_stream stream_{};
    bool isOpen_ = false;
};

// Grows `bytes` by `count` unset bytes and inflates into them; the bytes not written are dropped.
InflateStep inflateMore(ZlibInflation &inflation, ImageBytes &bytes, size_t count)
{
    const size_t before = bytes.size();
    bytes.resize(before + count);
    size_t written = 0;
    const InflateStep step = inflation.inflateInto(std::span(bytes).subspan(before), written);
    bytes.resize(before + written);
    return step;
}

// Raw pixels: exactly `size` bytes, inflated into one buffer of that size.
std::optional<ImageBytes> inflateExactly(ZlibInflation &inflation, size_t size)
{
    ImageBytes bytes;
    bytes.reserve(size);
    const InflateStep step = inflateMore(inflation, bytes, size);
    if (step == InflateStep::failed || (step == InflateStep::full && !inflation.endsHere())) {
        return std::nullopt;
    }
    return bytes;
}

// Raw pixels whole, through libdeflate, which inflates into a buffer of known size two to three
// times as fast as zlib's streaming inflate and refuses a stream the moment it would write past it.
std::optional<ImageBytes> inflateWholeExactly(std::span<const uint8_t> data, size_t size)
{
    assert(size > 0 && size <= static_cast<size_t>(kittyPayloadLimit));
    const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor) {
        return std::nullopt;
    }
    ImageBytes bytes(size);
    size_t written = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), data.data(), data.size(), bytes.data(), size,
                                   &written) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    // A stream that ends short is left to the format check, as the streaming path leaves it.
    bytes.resize(written);
    return bytes;
}

// At most `bound` bytes of a size not known before; an encoded image no more than the size its
// header declares needs.
std::optional<ImageBytes> inflateUpTo(ZlibInflation &inflation, size_t bound, bool isEncodedImage)
{
    ImageBytes bytes;
    bytes.reserve(std::min(bound, growingBufferStart));
    InflateStep step = InflateStep::full;
    if (isEncodedImage) {
        step = inflateMore(inflation, bytes, std::min(bound, pngHeaderEnd));
        if (step == InflateStep::full && bytes.size() == pngHeaderEnd) {
            const std::optional<PngHeader> header = readPngHeader(bytes);
            if (!header || !isKittyImageSide(header->width) || !isKittyImageSide(header->height)) {
                return std::nullopt;
            }
            bound = std::min(bound,
                             static_cast<size_t>(kittyEncodedImageByteBound(header->width, header->height)));
        }
    }
    while (step == InflateStep::full && bytes.size() < bound) {
        // Reserved by hand, so the buffer never grows past the bound.
        const size_t target = std::min(bound, std::max(bytes.size() * 2, growingBufferStart));
        bytes.reserve(target);
        step = inflateMore(inflation, bytes, target - bytes.size());
    }
    if (step == InflateStep::failed || (step == InflateStep::full && !inflation.endsHere())) {
        return std::nullopt;
    }
    // The store counts an image by its length: it keeps no room beyond it.
    bytes.shrink_to_fit();
    return bytes;
}

} // namespace

KittyInflationLimit kittyInflationLimit(const KittyGraphicsControl &control)
{
    switch (control.format) {
    case 24:
    case 32:
        return {rawByteCount(control, control.format == 24 ? 3 : 4).value_or(0), false, true};
    case 100:
        return {kittyPayloadLimit, true, false};
    default:
        return {0, false, true};
    }
}

int64_t kittyEncodedImageByteBound(int64_t width, int64_t height)
{
    const int64_t pixels = height * (1 + width * 8);
    return 2 * pixels + pngAncillaryRoom;
}

std::optional<ImageBytes> kittyInflateZlib(std::span<const uint8_t> data, KittyInflationLimit limit,
                                           const WorkStop *stop)
{
    if (stop != nullptr && stop->requested()) {
        return std::nullopt;
    }
    const auto bound = static_cast<size_t>(std::clamp<int64_t>(limit.bytes, 0, kittyPayloadLimit));
    // Fast path: raw pixels have one size, known before a byte is inflated.
    if (limit.isExactSize && bound > 0) {
        return inflateWholeExactly(data, bound);
    }
    return kittyInflateZlibStreaming(data, limit, stop);
}

std::optional<ImageBytes> kittyInflateZlibStreaming(std::span<const uint8_t> data, KittyInflationLimit limit,
                                                    const WorkStop *stop)
{
    ZlibInflation inflation(data, stop);
    if (!inflation.isOpen()) {
        return std::nullopt;
    }
    const auto bound = static_cast<size_t>(std::clamp<int64_t>(limit.bytes, 0, kittyPayloadLimit));
    if (limit.isExactSize) {
        return inflateExactly(inflation, bound);
    }
    return inflateUpTo(inflation, bound, limit.isEncodedImage);
}

std::optional<KittyGraphicsPayload> makeKittyGraphicsPayload(const KittyGraphicsControl &control,
                                                             ImageBytes data)
{
    if (data.empty() || data.size() > static_cast<size_t>(kittyPayloadLimit)) {
        return std::nullopt;
    }
    switch (control.format) {
    case 24: {
        const std::optional<int64_t> expected = rawByteCount(control, 3);
        if (!expected || data.size() != static_cast<size_t>(*expected)) {
            return std::nullopt;
        }
        return KittyGraphicsPayload::rgba(rgbToRgba(data), control.width, control.height);
    }
    case 32: {
        const std::optional<int64_t> expected = rawByteCount(control, 4);
        if (!expected || data.size() != static_cast<size_t>(*expected)) {
            return std::nullopt;
        }
        return KittyGraphicsPayload::rgba(std::move(data), control.width, control.height);
    }
    case 100: {
        const std::optional<KittyImageSize> size = kittyEncodedImageSize(data);
        if (!size || !isKittyImageSide(size->width) || !isKittyImageSide(size->height)) {
            return std::nullopt;
        }
        return KittyGraphicsPayload::png(std::move(data));
    }
    default:
        return std::nullopt;
    }
}

std::optional<KittyImageSize> kittyEncodedImageSize(std::span<const uint8_t> data)
{
    const std::optional<PngHeader> header = readPngHeader(data);
    if (!header) {
        return std::nullopt;
    }
    return KittyImageSize{header->width, header->height};
}

std::optional<KittyGraphicsPayload> decodeKittyImageToRgba(std::span<const uint8_t> data,
                                                           const WorkStop *stop)
{
    std::optional<PngPixels> pixels = decodePng(data, kittyDecodeLimits, stop);
    if (!pixels) {
        return std::nullopt;
    }
    return KittyGraphicsPayload::rgba(std::move(pixels->rgba), pixels->width, pixels->height);
}

} // namespace kestrix
