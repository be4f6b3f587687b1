#pragma once

#include "Kestrix/model/TerminalImage.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrix {

// An image meant for a cell, with the width and height it is shown at once they are known. Held by
// reference (shared), as the image it wraps is.
class ImageCell {
public:
    explicit ImageCell(std::shared_ptr<const TerminalImage> image)
        : image_(std::move(image))
    {
    }
    ImageCell(const ImageCell &) = delete;
    ImageCell &operator=(const ImageCell &) = delete;

    const std::shared_ptr<const TerminalImage> &image() const { return image_; }

    std::optional<int64_t> width;
    std::optional<int64_t> height;

private:
    const std::shared_ptr<const TerminalImage> image_;
};

} // namespace kestrix
