#include "Kestrix/graphics/PngDecoder.h"

#include "KittyTestImages.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using testing::filteredRows;
using testing::rewriteCrc;
using testing::rgbaPngInflatingTo;

constexpr PngLimits roomyLimits{10000, 400 * 1024 * 1024};

// MARK: Writing PNGs

struct PngShape {
    uint32_t width;
    uint32_t height;
    int colorType;
    int bitDepth;
    bool interlaced = false;
};

std::string describe(const PngShape &shape)
{
    return std::to_string(shape.width) + "x" + std::to_string(shape.height) + " type " +
           std::to_string(shape.colorType) + " depth " + std::to_string(shape.bitDepth) +
           (shape.interlaced ? " interlaced" : "");
}

void appendTo(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

enum class Samples { varied, zeros };

// A PNG of `shape` with varied samples, every filter allowed so the encoder uses them all; palette
// images get a palette with transparent entries, gray and RGB images a transparent colour. With
// samples all zero, it is compressed as hard as zlib can.
std::vector<uint8_t> writePng(const PngShape &shape, Samples samples = Samples::varied)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendTo, nullptr);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth, shape.colorType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (samples == Samples::zeros) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, Z_BEST_COMPRESSION);
    } else {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    }
    const int entries = 1 << std::min(shape.bitDepth, 8);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (shape.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < entries; ++i) {
            palette.push_back(
                {static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)});
            alphas.push_back(static_cast<png_byte>(i % 3 == 0 ? 0 : 255 - i));
        }
        png_set_PLTE(png, info, palette.data(), entries);
        png_set_tRNS(png, info, alphas.data(), entries / 2, nullptr);
    } else if (shape.colorType == PNG_COLOR_TYPE_GRAY || shape.colorType == PNG_COLOR_TYPE_RGB) {
        png_color_16 key{};
        key.gray = key.red = key.green = key.blue = 1;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(shape.height, std::vector<png_byte>(rowBytes));
    for (uint32_t y = 0; y < shape.height && samples == Samples::varied; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) {
            // Smooth runs and jumps, so each filter wins somewhere; 16-bit samples of 0 and 1 occur.
            rows[y][i] =
                static_cast<png_byte>((i * 3 + y * 5) % 7 == 0 ? 0 : (i * 13 + y * 31 + (i * y) % 11) & 0xFF);
        }
    }
    std::vector<png_bytep> pointers;
    for (auto &row : rows) {
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// MARK: The reference

struct MemoryReader {
    const std::vector<uint8_t> *data;
    size_t offset = 0;
};

void readFrom(png_structp png, png_bytep out, png_size_t length)
{
    auto *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (reader->offset + length > reader->data->size()) {
        png_error(png, "short");
    }
    std::memcpy(out, reader->data->data() + reader->offset, length);
    reader->offset += length;
}

// The same image through libpng's transformations: expanded to 8-bit RGBA, 16-bit samples cut to
// their high byte, transparent colours to alpha 0.
std::vector<uint8_t> referenceRgba(const std::vector<uint8_t> &encoded)
{
    MemoryReader reader{&encoded};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &reader, readFrom);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    pixels.resize(size_t{width} * height * 4);
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(pixels.data() + size_t{y} * width * 4);
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

// MARK: Tests

TEST(PngDecoder, DecodesEveryColourTypeDepthAndInterlaceAsLibpngDoes)
{
    std::vector<PngShape> shapes;
    const std::pair<int, std::vector<int>> depthsByType[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},           {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    for (const auto &[type, depths] : depthsByType) {
        for (const int depth : depths) {
            for (const bool interlaced : {false, true}) {
                // Odd sizes leave partial bytes at row ends and empty interlace passes.
                shapes.push_back({13, 7, type, depth, interlaced});
                shapes.push_back({1, 1, type, depth, interlaced});
                shapes.push_back({3, 10, type, depth, interlaced});
            }
        }
    }
    for (const PngShape &shape : shapes) {
        const std::vector<uint8_t> encoded = writePng(shape);
        ASSERT_FALSE(encoded.empty()) << describe(shape);
        const std::optional<PngPixels> decoded = decodePng(encoded, roomyLimits);
        ASSERT_TRUE(decoded) << describe(shape);
        EXPECT_EQ(decoded->width, shape.width);
        EXPECT_EQ(decoded->height, shape.height);
        const std::vector<uint8_t> pixels(decoded->rgba.begin(), decoded->rgba.end());
        EXPECT_EQ(pixels, referenceRgba(encoded)) << describe(shape);
    }
}

TEST(PngDecoder, ImageDataThatInflatesPastTheHeaderIsRefused)
{
    const std::vector<uint8_t> rows = filteredRows(64, 64, 0x55);
    ASSERT_TRUE(decodePng(rgbaPngInflatingTo(64, 64, rows), roomyLimits));

    std::vector<uint8_t> oneByteMore = rows;
    oneByteMore.push_back(0);
    std::vector<uint8_t> bomb = rows;
    // 64 MiB of zeros past the last row: refused without being inflated, so the test stays quick.
    bomb.resize(bomb.size() + 64 * 1024 * 1024, 0);
    const std::vector<uint8_t> oneRowShort(rows.begin(), rows.end() - 257);
    for (const auto &[name, data] :
         {std::pair<std::string, std::span<const uint8_t>>{"one byte more", oneByteMore},
          {"64 MiB more", bomb},
          {"one row short", oneRowShort}}) {
        EXPECT_FALSE(decodePng(rgbaPngInflatingTo(64, 64, data), roomyLimits)) << name;
    }
}

TEST(PngDecoder, ImagesAsSmallAsDeflateMakesThemDecode)
{
    // Image data near the most DEFLATE inflates (1032-fold), the bound a file's length is held to:
    // rows of zeros, counted with their filter bytes and, interlaced, by their passes.
    for (const PngShape &shape :
         {PngShape{1000, 1000, PNG_COLOR_TYPE_RGB_ALPHA, 8}, PngShape{2000, 2000, PNG_COLOR_TYPE_GRAY, 1},
          PngShape{2000, 2000, PNG_COLOR_TYPE_GRAY, 1, true}}) {
        const std::vector<uint8_t> encoded = writePng(shape, Samples::zeros);
        const std::optional<PngPixels> decoded = decodePng(encoded, roomyLimits);
        ASSERT_TRUE(decoded) << describe(shape) << " in " << encoded.size() << " bytes";
        const std::vector<uint8_t> pixels(decoded->rgba.begin(), decoded->rgba.end());
        EXPECT_EQ(pixels, referenceRgba(encoded)) << describe(shape);
    }
}

// A decode whose result nobody wants any more (given up, its view gone) stops at the next row.
TEST(PngDecoder, ADecodeToldToStopIsRefused)
{
    for (const PngShape &shape :
         {PngShape{300, 200, PNG_COLOR_TYPE_RGB_ALPHA, 8}, PngShape{300, 200, PNG_COLOR_TYPE_RGB, 8, true}}) {
        const std::vector<uint8_t> encoded = writePng(shape, Samples::zeros);
        WorkStop stop;
        EXPECT_TRUE(decodePng(encoded, roomyLimits, &stop)) << describe(shape);
        stop.request();
        EXPECT_FALSE(decodePng(encoded, roomyLimits, &stop)) << describe(shape);
    }
}

TEST(PngDecoder, InterlacedImageDataIsBoundedByItsPasses)
{
    // An interlaced 3 × 3 image holds five non-empty passes: 42 filtered bytes, where the same image
    // without interlacing holds 39. Each stream must match its own count.
    const std::vector<uint8_t> plainRows = filteredRows(3, 3, 7);
    std::vector<uint8_t> passRows;
    // The rows of passes 1, 4, 5, 6 (two rows) and 7, by their pixels; passes 2 and 3 are empty.
    for (const size_t pixels : {1, 1, 2, 1, 1, 3}) {
        passRows.push_back(0);
        passRows.insert(passRows.end(), pixels * 4, 7);
    }
    ASSERT_EQ(passRows.size(), 42u);
    const auto interlaced = [](std::span<const uint8_t> rows) {
        std::vector<uint8_t> png = rgbaPngInflatingTo(3, 3, rows);
        png[8 + 8 + 12] = 1;
        rewriteCrc(png, 8);
        return png;
    };
    const std::optional<PngPixels> decoded = decodePng(interlaced(passRows), roomyLimits);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(std::ranges::all_of(decoded->rgba, [](uint8_t byte) { return byte == 7; }));
    EXPECT_FALSE(decodePng(interlaced(plainRows), roomyLimits));
    passRows.push_back(0);
    EXPECT_FALSE(decodePng(interlaced(passRows), roomyLimits));
}

TEST(PngDecoder, SizesBeyondTheLimitsAreRefusedWhateverTheImageData)
{
    // Whole, valid images: only their declared size can refuse them.
    struct Case {
        uint32_t width;
        uint32_t height;
        PngLimits limits;
        bool accepted;
    };
    const Case cases[] = {
        {100, 100, {100, 40000}, true},  {101, 100, {100, 40000}, false}, {100, 101, {100, 40000}, false},
        {100, 100, {100, 39999}, false}, {20000, 1, roomyLimits, false},  {10000, 1, roomyLimits, true},
    };
    for (const Case &each : cases) {
        const std::vector<uint8_t> png =
            rgbaPngInflatingTo(each.width, each.height, filteredRows(each.width, each.height, 1));
        EXPECT_EQ(decodePng(png, each.limits).has_value(), each.accepted) << each.width << "x" << each.height;
        // The header itself is read whatever its size.
        const std::optional<PngHeader> header = readPngHeader(png);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, each.width);
        EXPECT_EQ(header->height, each.height);
    }
}

TEST(PngDecoder, TruncatedOrDamagedDataIsRefused)
{
    const std::vector<uint8_t> good = writePng({13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8, false});
    ASSERT_TRUE(decodePng(good, roomyLimits));
    // Every cut inside the signature, the header or the image data.
    const size_t imageDataEnd = good.size() - 12;
    for (size_t length = 0; length < imageDataEnd; ++length) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(decodePng(cut, roomyLimits)) << "cut at " << length;
    }
    std::vector<uint8_t> damagedCrc = good;
    damagedCrc[imageDataEnd - 1] ^= 1;
    EXPECT_FALSE(decodePng(damagedCrc, roomyLimits));

    std::vector<uint8_t> unknownFilter = filteredRows(4, 4, 9);
    unknownFilter[0] = 5;
    EXPECT_FALSE(decodePng(rgbaPngInflatingTo(4, 4, unknownFilter), roomyLimits));

    std::vector<uint8_t> noPalette = writePng({4, 4, PNG_COLOR_TYPE_PALETTE, 8, false});
    const size_t palette =
        std::string_view(reinterpret_cast<const char *>(noPalette.data()), noPalette.size()).find("PLTE");
    ASSERT_NE(palette, std::string_view::npos);
    noPalette[palette] = 'x'; // now an ancillary chunk of no meaning
    rewriteCrc(noPalette, palette - 4);
    EXPECT_FALSE(decodePng(noPalette, roomyLimits));
}

} // namespace
} // namespace kestrix
