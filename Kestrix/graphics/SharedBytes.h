#pragma once

#include "Kestrix/graphics/ImageBytes.h"

#include <cstdint>
#include <memory>
#include <span>

namespace kestrix {

// Bytes a receiver may keep past the call that hands them over without copying them: the bytes and
// what keeps them alive. Never written through, so two views of one owner hold the same bytes.
struct SharedBytes {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const void> owner;

    static SharedBytes of(std::shared_ptr<const ImageBytes> storage)
    {
        const std::span<const uint8_t> bytes(*storage);
        return {bytes, std::move(storage)};
    }
    static SharedBytes copyOf(std::span<const uint8_t> bytes)
    {
        return of(std::make_shared<const ImageBytes>(bytes.begin(), bytes.end()));
    }

    bool sharesStorageWith(const SharedBytes &other) const
    {
        return owner != nullptr && owner == other.owner && bytes.data() == other.bytes.data() &&
               bytes.size() == other.bytes.size();
    }
};

} // namespace kestrix
