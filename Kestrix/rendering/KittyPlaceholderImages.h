#pragma once

#include "Kestrix/core/Lifeline.h"
#include "Kestrix/core/WorkExecutor.h"
#include "Kestrix/graphics/KittyGraphicsPayload.h"
#include "Kestrix/graphics/KittyGraphicsState.h"
#include "Kestrix/graphics/KittyPlacementRecord.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What both renderers draw Kitty Unicode placeholder cells from, so they pick the same placement and
// the same pixels.

namespace kestrix {

// The virtual placements of one screen by image id, each list in placement id order.
using VirtualPlacements = std::unordered_map<uint32_t, std::vector<KittyPlacementRecord>>;

VirtualPlacements virtualPlacementsByImage(const KittyGraphicsState &state, bool alternateBuffer);

// A stored image's pixels with premultiplied colours, rows top to bottom; nothing when the data does
// not decode, its size is unusable, or once `stop` is set.
std::optional<QImage> decodeKittyImage(const KittyGraphicsPayload &payload, const WorkStop *stop = nullptr);

// The pixel size a stored image decodes to, read without decoding it (the raw size, or an encoded
// image's header); nothing when it cannot be read.
std::optional<QSize> kittyImagePixelSize(const KittyGraphicsPayload &payload);

// The Kitty images the draws show, each decoded once for as long as the store holds it as sent, within
// a budget of decoded bytes: a host that shows many large images at once gets some of them undrawn
// rather than memory without bound, and a draw (a caret's blink step among them) decodes nothing it
// decoded before. A decode elsewhere reserves its declared bytes from the budget before it starts and
// comes back holding a watch of the cache; a result for an image since replaced (another revision) is
// dropped. The GPU renderer does not use this cache: it decodes its textures itself
// (MetalImageTextures::kittyTexture), on the main thread.
class KittyImageDecodeCache {
public:
    // Several full-screen images of a large display.
    static constexpr int64_t defaultByteBudget = int64_t{512} << 20;

    explicit KittyImageDecodeCache(int64_t byteBudget = defaultByteBudget)
        : byteBudget_(byteBudget)
    {
    }
    // Large images go to the executor to be let go of, as they were made there.
    ~KittyImageDecodeCache();
    // Decodes under way find it by its address.
    KittyImageDecodeCache(const KittyImageDecodeCache &) = delete;
    KittyImageDecodeCache &operator=(const KittyImageDecodeCache &) = delete;

    // The stored image `imageId`; nothing when it is not stored, does not decode or does not fit the
    // budget (an image is not decoded when its declared size already does not fit), and while it is
    // being decoded elsewhere.
    std::optional<QImage> image(uint32_t imageId, const KittyGraphicsState &state);
    // Images of more pixels than largestDecodedAtOnce are decoded on `executor`; `decoded` runs when
    // one is ready, for the draws to ask again. Without an executor every image is decoded in the call.
    void decodeLargeImagesElsewhere(WorkExecutor *executor, std::function<void()> decoded);
    static constexpr int64_t largestDecodedAtOnce = int64_t{1} << 20;
    // Lets go of the images the store no longer holds as they were decoded.
    void keepOnlyStored(const KittyGraphicsState &state);
    int64_t decodedBytes() const { return decodedBytes_; }

private:
    struct Decoded {
        uint64_t revision = 0;
        // Failures too, so cells of an image that cannot be shown do not try again.
        std::optional<QImage> image;
    };
    void forget(std::unordered_map<uint32_t, Decoded>::iterator entry);
    // An image of more than largestDecodedAtOnce pixels is let go of on the executor, when there is one:
    // tens or hundreds of megabytes are not handed back on the window's thread.
    void letGoOf(QImage image);
    void keep(uint32_t imageId, uint64_t revision, std::optional<QImage> image);
    void decodeElsewhere(uint32_t imageId, uint64_t revision, const KittyGraphicsPayload &payload,
                         int64_t declaredBytes);

    int64_t byteBudget_;
    int64_t decodedBytes_ = 0;
    std::unordered_map<uint32_t, Decoded> images_;
    WorkExecutor *executor_ = nullptr;
    std::function<void()> decoded_;
    // The revisions being decoded elsewhere, and the bytes held for them meanwhile.
    std::unordered_map<uint32_t, uint64_t> decoding_;
    int64_t reservedBytes_ = 0;
    // What a decode done elsewhere finds when it ends: whether the cache still lives.
    Lifeline<KittyImageDecodeCache> lifeline_{this};
    // Read by the decodes under way; set when the cache goes.
    const std::shared_ptr<WorkStop> stop_ = std::make_shared<WorkStop>();
};

} // namespace kestrix
