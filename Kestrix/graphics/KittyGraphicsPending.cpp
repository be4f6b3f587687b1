#include "Kestrix/graphics/KittyGraphicsPending.h"

#include <algorithm>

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
    if (!decoder.append(payload, piece) || data.size() > limit || piece.size() > limit - data.size()) {
        isRefused = true;
        data = {};
        return;
    }
    // Reserved once from the size the upload declares, so growing never copies what came before (a
    // raw 3000 x 3000 image copied up to 32 MB at once, doubling). Otherwise grown by hand, never past
    // the limit: doubling alone could reserve twice what an image may hold.
    const size_t needed = data.size() + piece.size();
    if (needed > data.capacity()) {
        const size_t declared = data.capacity() == 0 ? declaredByteCount(control) : 0;
        data.reserve(std::min(std::max({needed, data.capacity() * 2, declared}), limit));
    }
    data.insert(data.end(), piece.begin(), piece.end());
}

std::vector<uint8_t> KittyGraphicsPending::takeData()
{
    if (isRefused || !decoder.finish()) {
        return {};
    }
    return std::move(data);
}

} // namespace kestrix
