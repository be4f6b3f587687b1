#pragma once

#include "Kestrix/graphics/ImageBytes.h"
#include "Kestrix/graphics/SharedBytes.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kestrix {

// The image data of one Kitty transmission: an encoded image (PNG or another format the decoder
// reads), kept as it arrived, or raw pixels of 4 bytes each (red, green, blue, alpha), rows top to
// bottom. The bytes are immutable and shared, so copies are cheap; they are taken over, never copied.
class KittyGraphicsPayload {
public:
    enum class Kind : uint8_t { png, rgba };

    static KittyGraphicsPayload png(ImageBytes data);
    // `bytes` holds width × height × 4 bytes.
    static KittyGraphicsPayload rgba(ImageBytes bytes, int64_t width, int64_t height);

    Kind kind() const { return kind_; }
    bool isPng() const { return kind_ == Kind::png; }
    bool isRgba() const { return kind_ == Kind::rgba; }
    // The encoded data of a png, the pixels of an rgba payload.
    std::span<const uint8_t> bytes() const;
    // The same bytes, for a receiver that keeps them past the call.
    SharedBytes sharedBytes() const { return SharedBytes::of(bytes_); }
    // Lets go of the bytes, giving their pages back a few megabytes at a time first when this was
    // their last holder (see givePagesBackGradually). The payload is empty afterwards: only for one
    // about to be freed.
    void letGoGradually();
    // In pixels, for rgba; 0 for png (its size is in the encoded data).
    int64_t width() const { return width_; }
    int64_t height() const { return height_; }

private:
    KittyGraphicsPayload(Kind kind, ImageBytes bytes, int64_t width, int64_t height);

    Kind kind_;
    std::shared_ptr<const ImageBytes> bytes_;
    int64_t width_;
    int64_t height_;
};

} // namespace kestrix
