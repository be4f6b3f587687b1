#pragma once

#include "Kestrix/graphics/ImageBytes.h"
#include "fixtures/PngWriting.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include <zlib.h>

namespace kestrix::testing {

using fixtures::appendBigEndian32;
using fixtures::appendChunk;
using fixtures::zlibCompressed;

// A PNG of width × height pixels, all of one RGBA colour.
inline ImageBytes pngImage(uint32_t width, uint32_t height, std::vector<uint8_t> rgba = {10, 20, 30, 255})
{
    std::vector<uint8_t> pixels;
    for (uint64_t i = 0; i < uint64_t{width} * height; ++i) {
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    }
    const std::vector<uint8_t> encoded = fixtures::encodedRgbaPng(pixels, width, height);
    return {encoded.begin(), encoded.end()};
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
inline std::vector<uint8_t> rgbaPngInflatingTo(uint32_t width, uint32_t height,
                                               std::span<const uint8_t> filtered)
{
    return fixtures::rgbaPngWithImageData(width, height, zlibCompressed(filtered));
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
