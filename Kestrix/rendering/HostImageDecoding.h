#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

namespace kestrix {

// An encoded image a host sent (a Kitty payload, an OSC 1337 file) as pixels with premultiplied
// colours; nothing when it does not decode or declares more pixels than a host's image may have.
// PNG goes through the engine's bounded decoder; other formats are read only after their header
// has given a size within bounds. The work is bounded by the declared size, whatever the data holds.
std::optional<QImage> decodeHostImage(std::span<const uint8_t> data);

// The size an encoded image's header declares, read without decoding any pixel; nothing when the
// header is not one decodeHostImage reads or declares more pixels than a host's image may have.
std::optional<QSize> hostImageSize(std::span<const uint8_t> data);

} // namespace kestrix
