#pragma once

#include "Kestrix/graphics/ImageBytes.h"
#include "Kestrix/graphics/KittyGraphicsControl.h"
#include "Kestrix/graphics/KittyGraphicsPayload.h"
#include "Kestrix/graphics/PngDecoder.h"
#include "Kestrix/model/WorkStop.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrix {

// The largest payload at any stage: decoded base64, a file or shared-memory object, inflated data.
inline constexpr int64_t kittyPayloadLimit = 419430400;
// Widths and heights lie in 1...kittyMaximumImageSide.
inline constexpr int64_t kittyMaximumImageSide = 10000;

constexpr bool isKittyImageSide(int64_t side)
{
    return side >= 1 && side <= kittyMaximumImageSide;
}

// The largest image any decode of a host's encoded image may produce.
inline constexpr PngLimits kittyDecodeLimits{kittyMaximumImageSide, kittyPayloadLimit};

// How much inflating a payload may produce.
struct KittyInflationLimit {
    int64_t bytes = kittyPayloadLimit;
    // An encoded image is also held to what an image of the size its header declares can need, from
    // the moment that header has been inflated.
    bool isEncodedImage = false;
    // Raw pixels are exactly `bytes` long, so they inflate into one buffer of that size.
    bool isExactSize = false;
};

// What a payload of `control` may inflate to: exactly the s × v pixels of a raw format (nothing for
// sides out of range or an unknown format), for an encoded image the payload limit. "S" plays no
// part: it bounds what a medium reads, not what it inflates to.
KittyInflationLimit kittyInflationLimit(const KittyGraphicsControl &control);

// The most bytes a PNG of width × height can sensibly take: its pixels at 16 bits a channel with
// filter bytes, twice over for the encoding's overhead, plus room for ancillary chunks.
int64_t kittyEncodedImageByteBound(int64_t width, int64_t height);

// Inflates a zlib stream; nothing for a corrupt or truncated stream or one that inflates past the
// limit, which is refused as soon as it passes it. Raw pixels inflate into one buffer of the limit's
// size; an encoded image's buffer grows, never past the limit, and holds no spare room at the end.
// Nothing, too, once `stop` is set: the streaming inflation reads it between steps of a few
// megabytes (raw pixels inflate in one step).
std::optional<ImageBytes> kittyInflateZlib(std::span<const uint8_t> data, KittyInflationLimit limit = {},
                                           const WorkStop *stop = nullptr);

// kittyInflateZlib through zlib's streaming inflate alone: the plain path that its whole-buffer
// inflation of raw pixels must agree with.
std::optional<ImageBytes> kittyInflateZlibStreaming(std::span<const uint8_t> data,
                                                    KittyInflationLimit limit = {},
                                                    const WorkStop *stop = nullptr);

// Checks fetched (and inflated) bytes against the control's format and size: f=24 and f=32 raw
// pixels of s × v, f=100 an encoded image the decoder can size. Nothing when they do not fit.
std::optional<KittyGraphicsPayload> makeKittyGraphicsPayload(const KittyGraphicsControl &control,
                                                             ImageBytes data);

struct KittyImageSize {
    int64_t width = 0;
    int64_t height = 0;

    bool operator==(const KittyImageSize &) const = default;
};

// The pixel size an encoded image declares, without a range test; nothing when it cannot be read.
std::optional<KittyImageSize> kittyEncodedImageSize(std::span<const uint8_t> data);

// An encoded image decoded to an rgba payload (straight alpha, as every rgba payload); nothing when
// it cannot be decoded or its header declares more than kittyDecodeLimits, which is refused before
// any work, or once `stop` is set.
std::optional<KittyGraphicsPayload> decodeKittyImageToRgba(std::span<const uint8_t> data,
                                                           const WorkStop *stop = nullptr);

} // namespace kestrix
