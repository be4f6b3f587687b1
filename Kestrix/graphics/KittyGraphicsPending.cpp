#include "Kestrix/graphics/KittyGraphicsPending.h"

#include <algorithm>
#include <utility>

namespace kestrix {

namespace {

// Raw pixels sent in the payload itself declare their byte count (s × v × 3 or 4); nothing for
// other uploads, whose size is known only once they are in.
size_t declaredByteCount(const KittyGraphicsControl &control)
{
    if (control.transmission != 'd' || control.compression) {
        return 0;
    }
    const KittyInflationLimit limit = kittyInflationLimit(control);
    return limit.isExactSize && limit.bytes > 0 ? static_cast<size_t>(limit.bytes) : 0;
}

} // namespace

void KittyGraphicsPending::appendChunk(std::span<const uint8_t> payload, size_t limit)
{
    if (isRefused) {
        return;
    }
    std::vector<uint8_t> piece;
    piece.reserve(payload.size() / 4 * 3 + 3);
    if (!decoder.append(payload, piece) || size_ > limit || piece.size() > limit - size_) {
        isRefused = true;
        return;
    }
    if (piece.empty()) {
        return;
    }
    const size_t room = pieces_.empty() ? 0 : pieces_.back().capacity() - pieces_.back().size();
    if (piece.size() > room) {
        // A piece as large as all before it (or the size the upload declares, reserved with its first
        // chunk), so the pieces stay few; never past the limit. A chunk that large is kept as decoded.
        const size_t declared = pieces_.empty() ? declaredByteCount(control) : 0;
        const size_t capacity = std::min(std::max({piece.size(), size_, declared}), limit - size_);
        if (capacity == piece.size() && piece.capacity() <= limit - size_) {
            size_ += piece.size();
            pieces_.push_back(std::move(piece));
            return;
        }
        pieces_.emplace_back().reserve(capacity);
    }
    size_ += piece.size();
    pieces_.back().insert(pieces_.back().end(), piece.begin(), piece.end());
}

std::vector<uint8_t> KittyGraphicsPending::takeData()
{
    if (isRefused || !decoder.finish()) {
        return {};
    }
    const size_t size = size_;
    Pieces pieces = dropData();
    if (pieces.size() == 1) {
        return std::move(pieces.front());
    }
    std::vector<uint8_t> data;
    data.reserve(size);
    for (const std::vector<uint8_t> &piece : pieces) {
        data.insert(data.end(), piece.begin(), piece.end());
    }
    return data;
}

size_t KittyGraphicsPending::capacity() const
{
    size_t reserved = 0;
    for (const std::vector<uint8_t> &piece : pieces_) {
        reserved += piece.capacity();
    }
    return reserved;
}

KittyGraphicsPending::Pieces KittyGraphicsPending::dropData()
{
    size_ = 0;
    return std::exchange(pieces_, {});
}

} // namespace kestrix
