/*
 * Gathers one screen's virtual placements by image, turns stored Kitty payloads into premultiplied
 * images (raw RGBA directly, any other payload through decodeHostImage), and caches decoded images
 * within a byte budget. image() compares the store's revision with the cached one, refuses a
 * decode whose declared size would pass the budget, and sends images of more than
 * largestDecodedAtOnce pixels to the executor. A decode sent there reserves its declared bytes
 * until its completion runs. keep, forget and the completion keep decodedBytes_ equal to the sizes
 * of the images held. letGoOf hands large images back on the executor.
 */
#include "Kestrix/rendering/KittyPlaceholderImages.h"

#include "Kestrix/graphics/KittyImageDecoding.h"
#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kestrix {

VirtualPlacements virtualPlacementsByImage(const KittyGraphicsState &state, bool alternateBuffer)
{
    VirtualPlacements placements;
    // Only virtual placements of the asked-for buffer are gathered, and an image with none gets no
    // entry.
    for (const auto &[key, record] : state.placementsByKey) {
        if (record.isVirtual && record.isAlternateBuffer == alternateBuffer) {
            placements[record.imageId].push_back(record);
        }
    }
    // The table has no order of its own; "any placement" picks the lowest id, the same on every draw.
    for (auto &[id, records] : placements) {
        std::ranges::sort(records, {}, &KittyPlacementRecord::placementId);
    }
    return placements;
}

std::optional<QImage> decodeKittyImage(const KittyGraphicsPayload &payload, const WorkStop *stop)
{
    const std::span<const uint8_t> bytes = payload.bytes();
    // Raw RGBA takes its size from the payload; every other payload goes to decodeHostImage, which
    // picks the format from the bytes.
    if (payload.isRgba()) {
        return imageFromStraightRgba(bytes, payload.width(), payload.height(), stop);
    }
    return decodeHostImage(bytes, stop);
}

std::optional<QSize> kittyImagePixelSize(const KittyGraphicsPayload &payload)
{
    int64_t width = payload.width();
    int64_t height = payload.height();
    // Only a PNG payload takes its size from the encoded header; the others use the width and
    // height the payload carries.
    if (payload.isPng()) {
        const std::optional<KittyImageSize> declared = kittyEncodedImageSize(payload.bytes());
        if (!declared) {
            return std::nullopt;
        }
        width = declared->width;
        height = declared->height;
    }
    constexpr int64_t largest = std::numeric_limits<int>::max();
    // Sizes of zero, negative or past int are refused, so the QSize holds them and width × height
    // × 4 in image() stays in int64_t.
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        return std::nullopt;
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

std::optional<QImage> KittyImageDecodeCache::image(uint32_t imageId, const KittyGraphicsState &state)
{
    const auto stored = state.imagesById.find(imageId);
    const auto cached = images_.find(imageId);
    // An image the store no longer holds loses its cached pixels, and their bytes leave
    // decodedBytes_ through forget.
    if (stored == state.imagesById.end()) {
        if (cached != images_.end()) {
            forget(cached);
        }
        return std::nullopt;
    }
    const uint64_t revision = stored->second.revision;
    // A cached entry of this revision is returned even when it holds a failure, so a broken image
    // is not decoded again on each draw. A stale one is forgotten first, so its bytes leave the
    // budget before the new image is counted.
    if (cached != images_.end()) {
        if (cached->second.revision == revision) {
            return cached->second.image;
        }
        forget(cached);
    }
    // This revision is already being decoded elsewhere; its completion stores it and calls
    // decoded_ so the draws ask again.
    if (const auto decoding = decoding_.find(imageId);
        decoding != decoding_.end() && decoding->second == revision) {
        return std::nullopt;
    }
    const KittyGraphicsPayload &payload = stored->second.payload;
    const std::optional<QSize> size = kittyImagePixelSize(payload);
    // Four bytes a pixel: 1920×1080 declares 8294400. Bytes reserved for decodes under way count
    // against the budget too.
    const int64_t declared = size ? int64_t{size->width()} * size->height() * 4 : 0;
    // Not kept: the budget may have room by the next draw.
    if (!size || decodedBytes_ + reservedBytes_ + declared > byteBudget_) {
        return std::nullopt;
    }
    // declared / 4 is the pixel count: 2048×1024 (2097152) goes to the executor, 1024×1024
    // (exactly 1048576) is decoded here.
    if (executor_ != nullptr && declared / 4 > largestDecodedAtOnce) {
        decodeElsewhere(imageId, revision, payload, declared);
        return std::nullopt;
    }
    // Even a failed decode is kept under this revision, and at() reads back what keep stored,
    // which is nothing when the image did not fit.
    std::optional<QImage> image = decodeKittyImage(payload);
    keep(imageId, revision, image);
    return images_.at(imageId).image;
}

void KittyImageDecodeCache::keep(uint32_t imageId, uint64_t revision, std::optional<QImage> image)
{
    // The decoded size can differ from the declared one. An image that would pass the budget is
    // let go of and kept as a failure, so it is not retried until its revision changes.
    if (image && decodedBytes_ + reservedBytes_ + image->sizeInBytes() > byteBudget_) {
        letGoOf(*std::exchange(image, std::nullopt));
    }
    if (image) {
        decodedBytes_ += image->sizeInBytes();
    }
    images_.insert_or_assign(imageId, Decoded{revision, std::move(image)});
}

void KittyImageDecodeCache::decodeLargeImagesElsewhere(WorkExecutor *executor, std::function<void()> decoded)
{
    executor_ = executor;
    decoded_ = std::move(decoded);
}

// The bytes the image declares are held from the budget until it is decoded, so decodes under way
// cannot together pass it.
void KittyImageDecodeCache::decodeElsewhere(uint32_t imageId, uint64_t revision,
                                            const KittyGraphicsPayload &payload, int64_t declaredBytes)
{
    // decoding_ stops image() from starting this revision twice, and reservedBytes_ holds the
    // declared bytes until the completion gives them back.
    decoding_[imageId] = revision;
    reservedBytes_ += declaredBytes;
    auto result = std::make_shared<std::optional<QImage>>();
    // The work captures the payload by value and shares `result` with the completion. It gets
    // stop_, which the destructor sets.
    executor_->run({[payload, result, stop = stop_] { *result = decodeKittyImage(payload, stop.get()); },
                    [watch = lifeline_.watch(), imageId, revision, result, declaredBytes] {
                        KittyImageDecodeCache *const alive = watch.owner();
                        // The cache has gone: nothing is touched.
                        if (alive == nullptr) {
                            return;
                        }
                        KittyImageDecodeCache &cache = *alive;
                        // The reservation is given back whatever the decode produced.
                        cache.reservedBytes_ -= declaredBytes;
                        const auto decoding = cache.decoding_.find(imageId);
                        // A newer revision started since, so this result is stale and its pixels
                        // are let go of.
                        if (decoding == cache.decoding_.end() || decoding->second != revision) {
                            if (*result) {
                                cache.letGoOf(*std::exchange(*result, std::nullopt));
                            }
                            return;
                        }
                        cache.decoding_.erase(decoding);
                        // Any entry left for this id is forgotten so its bytes leave decodedBytes_
                        // before keep counts the new image.
                        if (const auto old = cache.images_.find(imageId); old != cache.images_.end()) {
                            cache.forget(old);
                        }
                        cache.keep(imageId, revision, std::move(*result));
                        // This runs after keep, so a draw that asks again finds the image cached.
                        if (cache.decoded_) {
                            cache.decoded_();
                        }
                    },
                    {},
                    stop_,
                    {}});
}

void KittyImageDecodeCache::keepOnlyStored(const KittyGraphicsState &state)
{
    for (auto entry = images_.begin(); entry != images_.end();) {
        const auto stored = state.imagesById.find(entry->first);
        // The next iterator is taken first, because forget erases `entry` and leaves it invalid.
        const auto next = std::next(entry);
        if (stored == state.imagesById.end() || stored->second.revision != entry->second.revision) {
            forget(entry);
        }
        entry = next;
    }
}

KittyImageDecodeCache::~KittyImageDecodeCache()
{
    // Decodes under way read stop_ and may end early.
    stop_->request();
    for (auto &[id, decoded] : images_) {
        // Images go through letGoOf so large ones are let go of on the executor. decodedBytes_ is
        // not lowered, because the cache is going.
        if (decoded.image) {
            letGoOf(*std::exchange(decoded.image, std::nullopt));
        }
    }
}

void KittyImageDecodeCache::forget(std::unordered_map<uint32_t, Decoded>::iterator entry)
{
    // A failure holds no image, so it has no bytes to take back.
    if (entry->second.image) {
        decodedBytes_ -= entry->second.image->sizeInBytes();
        letGoOf(*std::exchange(entry->second.image, std::nullopt));
    }
    images_.erase(entry);
}

void KittyImageDecodeCache::letGoOf(QImage image)
{
    // Without an executor, or at 1048576 pixels or fewer, the image is freed here when this
    // parameter goes out of scope.
    if (executor_ == nullptr || int64_t{image.width()} * image.height() <= largestDecodedAtOnce) {
        return;
    }
    executor_->run([image = std::move(image)]() mutable { letGoOfGradually(image); }, {});
}

} // namespace kestrix
