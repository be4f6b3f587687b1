#pragma once

#include "Kestrix/graphics/ImageBytes.h"

#include <cstdint>
#include <png.h>
#include <span>
#include <string>
#include <vector>
#include <zlib.h>

namespace kestrix::testing {

// A PNG of width × height pixels, all of one RGBA colour.
inline ImageBytes pngImage(uint32_t width, uint32_t height,
                                     std::vector<uint8_t> rgba = {10, 20, 30, 255})
{
    std::vector<uint8_t> pixels;
    for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    ImageBytes encoded(size);
    png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr);
    encoded.resize(size);
    return encoded;
}

inline std::vector<uint8_t> zlibCompressed(std::span<const uint8_t> data)
{
    uLongf size = compressBound(data.size());
    std::vector<uint8_t> compressed(size);
    compress(compressed.data(), &size, data.data(), data.size());
    compressed.resize(size);
    return compressed;
}

inline void appendBigEndian32(std::vector<uint8_t> &out, uint32_t value)
{
    for (const int shift : {24, 16, 8, 0}) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

inline void appendChunk(std::vector<uint8_t> &png, const char *type, std::span<const uint8_t> data)
{
    appendBigEndian32(png, static_cast<uint32_t>(data.size()));
    const size_t typeStart = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    appendBigEndian32(png, static_cast<uint32_t>(crc32(0, png.data() + typeStart, static_cast<uInt>(png.size() - typeStart))));
}

// Writes the CRC of the chunk whose length field starts at `chunk` anew, after a test changed it.
inline void rewriteCrc(std::vector<uint8_t> &png, size_t chunk)
{
    const uint32_t length = uint32_t{png[chunk]} << 24 | uint32_t{png[chunk + 1]} << 16 |
                            uint32_t{png[chunk + 2]} << 8 | png[chunk + 3];
    const size_t crcAt = chunk + 8 + length;
    const auto crc = static_cast<uint32_t>(crc32(0, png.data() + chunk + 4, static_cast<uInt>(4 + length)));
    for (size_t i = 0; i < 4; ++i) {
        png[crcAt + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
}

// An 8-bit RGBA PNG whose header says width × height and whose image data inflates to `filtered`.
inline std::vector<uint8_t> rgbaPngInflatingTo(uint32_t width, uint32_t height, std::span<const uint8_t> filtered)
{
    std::vector<uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlibCompressed(filtered));
    appendChunk(png, "IEND", {});
    return png;
}

// The filtered rows of a width × height 8-bit RGBA image: filter byte 0, then its pixels.
inline std::vector<uint8_t> filteredRows(uint32_t width, uint32_t height, uint8_t value)
{
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), size_t{width} * 4, value);
    }
    return rows;
}

inline std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

} // namespace kestrix::testing
