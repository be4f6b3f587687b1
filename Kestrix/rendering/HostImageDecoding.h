#pragma once

#include "Kestrix/model/WorkStop.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

namespace kestrix {

// An encoded image a host sent (a Kitty payload, an OSC 1337 file) as pixels with premultiplied
// colours; nothing when it does not decode, declares more pixels than a host's image may have, or
// more than its data could code at its format's densest. PNG goes through the engine's bounded
// decoder; GIF, JPEG, BMP, PBM, PGM, PPM, XBM and XPM are read by Qt only after their header has
// given such a size; other formats are refused. The work is bounded by the declared size and by
// the length of the data, whatever the data holds. Nothing, too, once `stop` is set: a PNG's
// decoding reads it between its steps.
std::optional<QImage> decodeHostImage(std::span<const uint8_t> data, const WorkStop *stop = nullptr);

// The size an encoded image's header declares, read without decoding any pixel; nothing when the
// header is not one decodeHostImage reads or declares more pixels than a host's image may have.
std::optional<QSize> hostImageSize(std::span<const uint8_t> data);

} // namespace kestrix
