#pragma once

#include "Kestrix/graphics/KittyGraphicsControl.h"
#include "Kestrix/graphics/KittyImageDecoding.h"
#include "Kestrix/model/Base64.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrix {

// The payload of one command as it arrives, possibly in several chunks: each chunk's base64 text is
// decoded as it comes (clients encode every chunk on its own, padding included), so only the image
// bytes are kept, and never more of them than any image may have.
struct KittyGraphicsPending {
    // The decoded payload in pieces, each written once and never moved: an upload whose size is not
    // declared grows without copying what came before.
    using Pieces = std::vector<std::vector<uint8_t>>;

    explicit KittyGraphicsPending(KittyGraphicsControl first = {})
        : control(first)
    {
    }

    // Decodes one chunk's payload text onto what came before; past `limit` bytes in all, the upload is
    // refused for good (what it held stays until dropData or takeData).
    void appendChunk(std::span<const uint8_t> payload, size_t limit = kittyPayloadLimit);
    // The bytes of the whole payload once the last chunk is in, its pieces joined: empty when the text
    // was malformed or grew past the limit, which every medium refuses as a bad payload.
    std::vector<uint8_t> takeData();
    // Hands over what the upload holds, leaving it empty, for its owner to free where it likes.
    Pieces dropData();
    // Decoded bytes held so far, and the room reserved for them.
    size_t size() const { return size_; }
    size_t capacity() const;

    // The first chunk's keys; later chunks only add payload.
    KittyGraphicsControl control;
    Base64Decoder decoder;
    // Set once the text was malformed or grew past what any acceptable image can need: later chunks
    // are ignored and the final chunk is answered as a bad payload.
    bool isRefused = false;

private:
    Pieces pieces_;
    size_t size_ = 0;
};

} // namespace kestrix
