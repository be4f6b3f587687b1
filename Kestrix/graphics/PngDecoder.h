#pragma once

#include "Kestrix/graphics/ImageBytes.h"
#include "Kestrix/model/WorkStop.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kestrix {

// What a PNG's header chunk declares.
struct PngHeader {
    int64_t width = 0;
    int64_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;
    bool isInterlaced = false;
};

// The largest image a decode may produce; anything larger is refused before any work.
struct PngLimits {
    int64_t maximumSide = 0;
    int64_t maximumPixelBytes = 0;
};

struct PngPixels {
    // width × height × 4 bytes: red, green, blue, straight alpha; rows top to bottom.
    ImageBytes rgba;
    int64_t width = 0;
    int64_t height = 0;
};

// The header of a PNG, from its signature and first chunk; nothing for data that is no PNG or whose
// header is malformed. Applies no size limit.
std::optional<PngHeader> readPngHeader(std::span<const uint8_t> data);

// The header of a PNG that decodePng goes on to decode: within `limits`, with rows that data of this
// length could inflate to. Reads nothing past the header.
std::optional<PngHeader> readDecodablePngHeader(std::span<const uint8_t> data, PngLimits limits);

// Decodes a PNG to 8-bit RGBA. The header's size is checked against `limits`, and against what
// data of this length could inflate to, before anything is allocated; the image data is inflated no
// further than that size needs: data that would inflate past it, or stops short of it, is refused at
// that point. Time and memory are therefore bounded by the declared size and the length of `data`,
// whatever the data holds. Nothing, too, once `stop` is set: it is read between rows.
std::optional<PngPixels> decodePng(std::span<const uint8_t> data, PngLimits limits,
                                   const WorkStop *stop = nullptr);

} // namespace kestrix
