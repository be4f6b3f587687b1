// A PNG decoder whose work is bounded by the image's header: rows are inflated one at a time into
// buffers of their exact size, so image data that would inflate past the declared rows is refused
// as soon as the rows are complete, however much more it holds.

#include "Kestrix/graphics/PngDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace kestrix {

namespace {

constexpr std::array<uint8_t, 8> pngSignature = {137, 80, 78, 71, 13, 10, 26, 10};
// Length and type before a chunk's data, its CRC after it.
constexpr size_t chunkHeadSize = 8;
constexpr size_t chunkCrcSize = 4;
constexpr size_t headerDataSize = 13;
constexpr uint32_t largestChunkLength = 0x7FFFFFFF;
constexpr int64_t largestSide = 0x7FFFFFFF;

namespace colortype {
constexpr uint8_t gray = 0;
constexpr uint8_t rgb = 2;
constexpr uint8_t palette = 3;
constexpr uint8_t grayAlpha = 4;
constexpr uint8_t rgba = 6;
} // namespace colortype

uint32_t bigEndian32(const uint8_t *bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

struct Chunk {
    std::string_view type;
    std::span<const uint8_t> data;
};

// Walks the chunks after the signature, each checked for its length and CRC when it is reached.
class ChunkReader {
public:
    explicit ChunkReader(std::span<const uint8_t> data)
        : rest_(data.size() >= pngSignature.size() ? data.subspan(pngSignature.size()) : data.last(0))
    {
    }

    bool isAtEnd() const { return rest_.empty(); }

    // The next chunk; nothing when the data ends inside one or its CRC does not match.
    std::optional<Chunk> next()
    {
        if (rest_.size() < chunkHeadSize + chunkCrcSize) {
            return std::nullopt;
        }
        const uint32_t length = bigEndian32(rest_.data());
        if (length > largestChunkLength || rest_.size() - chunkHeadSize - chunkCrcSize < length) {
            return std::nullopt;
        }
        const std::span<const uint8_t> typeAndData = rest_.subspan(4, 4 + size_t{length});
        const uint32_t expectedCrc = bigEndian32(rest_.data() + chunkHeadSize + length);
        if (crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size())) != expectedCrc) {
            return std::nullopt;
        }
        rest_ = rest_.subspan(chunkHeadSize + length + chunkCrcSize);
        return Chunk{{reinterpret_cast<const char *>(typeAndData.data()), 4}, typeAndData.subspan(4)};
    }

private:
    std::span<const uint8_t> rest_;
};

int channelCount(uint8_t colorType)
{
    switch (colorType) {
    case colortype::gray:
    case colortype::palette:
        return 1;
    case colortype::grayAlpha:
        return 2;
    case colortype::rgb:
        return 3;
    default:
        return 4;
    }
}

bool isValidDepth(uint8_t colorType, uint8_t depth)
{
    switch (colorType) {
    case colortype::gray:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case colortype::palette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case colortype::rgb:
    case colortype::grayAlpha:
    case colortype::rgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

int bitsPerPixel(const PngHeader &header)
{
    return channelCount(header.colorType) * header.bitDepth;
}

// The bytes of one row of `width` pixels, without its filter byte.
size_t rowByteCount(const PngHeader &header, int64_t width)
{
    return static_cast<size_t>((width * bitsPerPixel(header) + 7) / 8);
}

// Where a pass's pixels lie in the image: the first column and row, and the steps between them.
struct Pass {
    int64_t column;
    int64_t row;
    int64_t columnStep;
    int64_t rowStep;
};

constexpr std::array<Pass, 7> adam7Passes = {{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};
constexpr std::array<Pass, 1> wholeImagePass = {{{0, 0, 1, 1}}};

std::span<const Pass> passesOf(const PngHeader &header)
{
    if (header.isInterlaced) {
        return adam7Passes;
    }
    return wholeImagePass;
}

// How many of `extent` pixels a pass starting at `start` with `step` covers.
int64_t passExtent(int64_t extent, int64_t start, int64_t step)
{
    return extent > start ? (extent - start + step - 1) / step : 0;
}

// The bytes the image data inflates to: the rows of every pass, each with its filter byte.
int64_t filteredByteCount(const PngHeader &header)
{
    int64_t total = 0;
    for (const Pass &pass : passesOf(header)) {
        const int64_t columns = passExtent(header.width, pass.column, pass.columnStep);
        const int64_t rows = passExtent(header.height, pass.row, pass.rowStep);
        if (columns > 0) {
            total += rows * static_cast<int64_t>(1 + rowByteCount(header, columns));
        }
    }
    return total;
}

// DEFLATE codes at most 258 bytes in two bits, so data inflates at most 1032-fold. Rows that a file
// of this length could not hold even at twice that are refused before the image is allocated.
bool canHoldRows(const PngHeader &header, size_t dataSize)
{
    constexpr int64_t largestInflation = 1032 * 2;
    return static_cast<uint64_t>(filteredByteCount(header) / largestInflation) <= dataSize;
}

// What the chunks around the image data add to the header.
struct ImageParts {
    std::vector<std::array<uint8_t, 4>> palette;
    // The sample values of a gray or RGB image that stand for a transparent pixel.
    std::optional<std::array<uint16_t, 3>> transparentKey;
    // The image data, in order: the data of each non-empty IDAT chunk.
    std::vector<std::span<const uint8_t>> imageData;
};

void applyTransparency(ImageParts &parts, const PngHeader &header, std::span<const uint8_t> data)
{
    if (header.colorType == colortype::palette) {
        for (size_t i = 0; i < std::min(data.size(), parts.palette.size()); ++i) {
            parts.palette[i][3] = data[i];
        }
    } else if (header.colorType == colortype::gray && data.size() >= 2) {
        const auto gray = static_cast<uint16_t>(data[0] << 8 | data[1]);
        parts.transparentKey = std::array<uint16_t, 3>{gray, gray, gray};
    } else if (header.colorType == colortype::rgb && data.size() >= 6) {
        parts.transparentKey = std::array<uint16_t, 3>{static_cast<uint16_t>(data[0] << 8 | data[1]),
                                                       static_cast<uint16_t>(data[2] << 8 | data[3]),
                                                       static_cast<uint16_t>(data[4] << 8 | data[5])};
    }
}

// Reads the chunks after the header up to the end of the image data. Nothing for a damaged or
// truncated chunk, image data in pieces apart, or a palette image without a palette.
std::optional<ImageParts> readImageParts(std::span<const uint8_t> data, const PngHeader &header)
{
    ChunkReader chunks(data);
    chunks.next(); // the header, already read
    ImageParts parts;
    bool isInImageData = false;
    bool hasImageData = false;
    while (!chunks.isAtEnd()) {
        const std::optional<Chunk> chunk = chunks.next();
        if (!chunk) {
            return std::nullopt;
        }
        if (chunk->type == "IDAT") {
            if (hasImageData && !isInImageData) {
                return std::nullopt;
            }
            isInImageData = hasImageData = true;
            if (!chunk->data.empty()) {
                parts.imageData.push_back(chunk->data);
            }
            continue;
        }
        isInImageData = false;
        if (chunk->type == "IEND") {
            break;
        }
        if (chunk->type == "PLTE" && !hasImageData && chunk->data.size() % 3 == 0 &&
            chunk->data.size() <= 256 * 3) {
            parts.palette.clear();
            for (size_t i = 0; i < chunk->data.size(); i += 3) {
                parts.palette.push_back({chunk->data[i], chunk->data[i + 1], chunk->data[i + 2], 255});
            }
        } else if (chunk->type == "tRNS" && !hasImageData) {
            applyTransparency(parts, header, chunk->data);
        }
    }
    if (!hasImageData || (header.colorType == colortype::palette && parts.palette.empty())) {
        return std::nullopt;
    }
    return parts;
}

// The image data of all IDAT chunks as one zlib stream, inflated exactly as far as asked. Rows are
// inflated into a buffer that stays in the cache; inflating the whole image at once (libdeflate) was
// faster only on noisy images, slower on flat ones, and holds the filtered image beside the pixels.
class ImageDataStream {
public:
    explicit ImageDataStream(std::span<const std::span<const uint8_t>> pieces)
        : pieces_(pieces)
    {
        isOpen_ = inflateInit(&stream_) == Z_OK;
    }
    ~ImageDataStream()
    {
        if (isOpen_) {
            inflateEnd(&stream_);
        }
    }
    ImageDataStream(const ImageDataStream &) = delete;
    ImageDataStream &operator=(const ImageDataStream &) = delete;

    bool isOpen() const { return isOpen_; }

    // Fills `out` whole; false when the stream ends, runs out of data or is damaged first.
    bool read(std::span<uint8_t> out)
    {
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        while (stream_.avail_out > 0) {
            if (!step()) {
                return false;
            }
        }
        return true;
    }

    // Whether the stream ends here: false when it would give one more byte, or is damaged.
    bool endsHere()
    {
        uint8_t extra = 0;
        stream_.next_out = &extra;
        stream_.avail_out = 1;
        while (stream_.avail_out > 0) {
            if (hasEnded_ || isExhausted_) {
                return true;
            }
            if (!step()) {
                return hasEnded_ || isExhausted_;
            }
        }
        return false;
    }

private:
    // One round of inflation into the output set up by the caller; false when it can go no further.
    bool step()
    {
        if (hasEnded_) {
            return false;
        }
        while (stream_.avail_in == 0 && next_ < pieces_.size()) {
            stream_.next_in = const_cast<Bytef *>(pieces_[next_].data());
            stream_.avail_in = static_cast<uInt>(pieces_[next_].size());
            ++next_;
        }
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            hasEnded_ = true;
            return stream_.avail_out == 0;
        }
        if (status == Z_BUF_ERROR && stream_.avail_in == 0 && next_ == pieces_.size()) {
            // Image data that stops without its trailer: whether that is enough is the caller's call.
            isExhausted_ = true;
            return false;
        }
        return status == Z_OK || status == Z_BUF_ERROR;
    }

    std::span<const std::span<const uint8_t>> pieces_;
    size_t next_ = 0;
    z_stream stream_{};
    bool isOpen_ = false;
    bool hasEnded_ = false;
    bool isExhausted_ = false;
};

uint8_t paeth(uint8_t left, uint8_t above, uint8_t aboveLeft)
{
    const int estimate = left + above - aboveLeft;
    const int toLeft = std::abs(estimate - left);
    const int toAbove = std::abs(estimate - above);
    const int toAboveLeft = std::abs(estimate - aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft) {
        return left;
    }
    return toAbove <= toAboveLeft ? above : aboveLeft;
}

// Undoes a row's filter in place; `prior` is the row above, unfiltered (zeros above the first row).
bool unfilterRow(uint8_t filter, std::span<uint8_t> row, std::span<const uint8_t> prior, size_t stride)
{
    const size_t size = row.size();
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = stride; i < size; ++i) {
            row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
        }
        return true;
    case 2:
        for (size_t i = 0; i < size; ++i) {
            row[i] = static_cast<uint8_t>(row[i] + prior[i]);
        }
        return true;
    case 3:
        for (size_t i = 0; i < size; ++i) {
            const int left = i >= stride ? row[i - stride] : 0;
            row[i] = static_cast<uint8_t>(row[i] + (left + prior[i]) / 2);
        }
        return true;
    case 4:
        for (size_t i = 0; i < size; ++i) {
            const uint8_t left = i >= stride ? row[i - stride] : 0;
            const uint8_t aboveLeft = i >= stride ? prior[i - stride] : 0;
            row[i] = static_cast<uint8_t>(row[i] + paeth(left, prior[i], aboveLeft));
        }
        return true;
    default:
        return false;
    }
}

uint16_t sampleAt(const uint8_t *row, int64_t index, int depth)
{
    if (depth == 16) {
        return static_cast<uint16_t>(row[2 * index] << 8 | row[2 * index + 1]);
    }
    if (depth == 8) {
        return row[index];
    }
    const int64_t bit = index * depth;
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    return static_cast<uint16_t>((row[bit / 8] >> shift) & ((1 << depth) - 1));
}

uint8_t toEightBits(uint16_t sample, int depth)
{
    switch (depth) {
    case 16:
        return static_cast<uint8_t>(sample >> 8);
    case 8:
        return static_cast<uint8_t>(sample);
    default:
        return static_cast<uint8_t>(sample * 255 / ((1 << depth) - 1));
    }
}

// Writes one unfiltered row of a pass as RGBA pixels into the image, `step` pixels apart.
class RowConverter {
public:
    RowConverter(const PngHeader &header, const ImageParts &parts, PngPixels &image)
        : header_(header)
        , parts_(parts)
        , image_(image)
    {
    }

    void convert(const uint8_t *row, int64_t count, int64_t y, int64_t x, int64_t step)
    {
        uint8_t *out = image_.rgba.data() + (y * image_.width + x) * 4;
        const size_t outStep = static_cast<size_t>(step) * 4;
        // Fast path: 8-bit RGBA in a row of its own is the row's bytes as they are.
        if (header_.colorType == colortype::rgba && header_.bitDepth == 8 && step == 1) {
            std::memcpy(out, row, static_cast<size_t>(count) * 4);
            return;
        }
        const int depth = header_.bitDepth;
        const int channels = channelCount(header_.colorType);
        for (int64_t i = 0; i < count; ++i, out += outStep) {
            std::array<uint16_t, 4> samples{};
            for (int c = 0; c < channels; ++c) {
                samples[static_cast<size_t>(c)] = sampleAt(row, i * channels + c, depth);
            }
            writePixel(samples, out);
        }
    }

private:
    void writePixel(const std::array<uint16_t, 4> &samples, uint8_t *out) const
    {
        const int depth = header_.bitDepth;
        switch (header_.colorType) {
        case colortype::palette: {
            static constexpr std::array<uint8_t, 4> missingEntry = {0, 0, 0, 255};
            const std::array<uint8_t, 4> &entry =
                samples[0] < parts_.palette.size() ? parts_.palette[samples[0]] : missingEntry;
            std::memcpy(out, entry.data(), 4);
            return;
        }
        case colortype::gray:
        case colortype::grayAlpha: {
            const uint8_t gray = toEightBits(samples[0], depth);
            out[0] = out[1] = out[2] = gray;
            if (header_.colorType == colortype::grayAlpha) {
                out[3] = toEightBits(samples[1], depth);
            } else {
                out[3] = parts_.transparentKey && (*parts_.transparentKey)[0] == samples[0] ? 0 : 255;
            }
            return;
        }
        case colortype::rgb: {
            for (size_t c = 0; c < 3; ++c) {
                out[c] = toEightBits(samples[c], depth);
            }
            const bool isTransparent = parts_.transparentKey && (*parts_.transparentKey)[0] == samples[0] &&
                                       (*parts_.transparentKey)[1] == samples[1] &&
                                       (*parts_.transparentKey)[2] == samples[2];
            out[3] = isTransparent ? 0 : 255;
            return;
        }
        default:
            for (size_t c = 0; c < 4; ++c) {
                out[c] = toEightBits(samples[c], depth);
            }
            return;
        }
    }

    const PngHeader &header_;
    const ImageParts &parts_;
    PngPixels &image_;
};

// Inflates, unfilters and converts every row of every pass; false at the first row the data
// cannot give whole.
bool decodeRows(ImageDataStream &stream, const PngHeader &header, RowConverter &converter,
                const WorkStop *stop)
{
    const size_t stride = static_cast<size_t>(std::max(1, bitsPerPixel(header) / 8));
    const size_t widestRow = rowByteCount(header, header.width);
    ImageBytes current(1 + widestRow);
    ImageBytes prior(1 + widestRow);
    for (const Pass &pass : passesOf(header)) {
        const int64_t columns = passExtent(header.width, pass.column, pass.columnStep);
        const int64_t rows = passExtent(header.height, pass.row, pass.rowStep);
        if (columns == 0 || rows == 0) {
            continue;
        }
        const size_t rowBytes = rowByteCount(header, columns);
        std::fill_n(prior.begin(), 1 + rowBytes, uint8_t{0});
        for (int64_t row = 0; row < rows; ++row) {
            if (stop != nullptr && stop->requested()) {
                return false;
            }
            const std::span<uint8_t> filtered(current.data(), 1 + rowBytes);
            if (!stream.read(filtered) || !unfilterRow(filtered[0], filtered.subspan(1),
                                                       std::span(prior).subspan(1, rowBytes), stride)) {
                return false;
            }
            converter.convert(filtered.data() + 1, columns, pass.row + row * pass.rowStep, pass.column,
                              pass.columnStep);
            std::swap(current, prior);
        }
    }
    return true;
}

} // namespace

std::optional<PngHeader> readPngHeader(std::span<const uint8_t> data)
{
    if (data.size() < pngSignature.size() ||
        !std::ranges::equal(data.first(pngSignature.size()), pngSignature)) {
        return std::nullopt;
    }
    const std::optional<Chunk> chunk = ChunkReader(data).next();
    if (!chunk || chunk->type != "IHDR" || chunk->data.size() != headerDataSize) {
        return std::nullopt;
    }
    const uint8_t *fields = chunk->data.data();
    PngHeader header;
    header.width = bigEndian32(fields);
    header.height = bigEndian32(fields + 4);
    header.bitDepth = fields[8];
    header.colorType = fields[9];
    header.isInterlaced = fields[12] == 1;
    const bool isKnownMethod = fields[10] == 0 && fields[11] == 0 && fields[12] <= 1;
    if (header.width < 1 || header.width > largestSide || header.height < 1 || header.height > largestSide ||
        !isValidDepth(header.colorType, header.bitDepth) || !isKnownMethod) {
        return std::nullopt;
    }
    return header;
}

std::optional<PngHeader> readDecodablePngHeader(std::span<const uint8_t> data, PngLimits limits)
{
    const std::optional<PngHeader> header = readPngHeader(data);
    if (!header || header->width > limits.maximumSide || header->height > limits.maximumSide ||
        header->width * header->height > limits.maximumPixelBytes / 4 || !canHoldRows(*header, data.size())) {
        return std::nullopt;
    }
    return header;
}

std::optional<PngPixels> decodePng(std::span<const uint8_t> data, PngLimits limits, const WorkStop *stop)
{
    const std::optional<PngHeader> header = readDecodablePngHeader(data, limits);
    if (!header) {
        return std::nullopt;
    }
    const std::optional<ImageParts> parts = readImageParts(data, *header);
    if (!parts) {
        return std::nullopt;
    }
    ImageDataStream stream(parts->imageData);
    if (!stream.isOpen()) {
        return std::nullopt;
    }
    PngPixels image{ImageBytes(static_cast<size_t>(header->width * header->height * 4)), header->width,
                    header->height};
    RowConverter converter(*header, *parts, image);
    if (!decodeRows(stream, *header, converter, stop) || !stream.endsHere()) {
        return std::nullopt;
    }
    return image;
}

} // namespace kestrix
