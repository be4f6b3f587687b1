/*
 * Keeps GPU textures for line images, keyed by the image object's address, and for Kitty images,
 * keyed by id and checked against a signature. beginFrame advances a frame counter and drops
 * entries, and every lookup stamps its entry with the current frame. A cache miss goes through
 * upload, which first makes room under the byte budget, then converts and possibly shrinks the
 * pixels, then creates and fills a texture. An entry can be evicted only when this cache holds the
 * sole reference to its texture and the entry is stale by the frame counter.
 */
#include "Kestrix/rendering/gpu/MetalImageTextures.h"

#include "Kestrix/rendering/KittyPlaceholderImages.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

int64_t textureBytes(QSize size)
{
    // Width × height × the format's bytes per pixel, in 64 bits so that large images cannot
    // overflow int.
    return static_cast<int64_t>(size.width()) * size.height() * bytesPerPixel(GpuPixelFormat::bgra8);
}

} // namespace

MetalImageTextures::MetalImageTextures(GpuTextureFactory &factory, int maxTextureSize, int64_t byteBudget)
    : factory_(factory)
    , maxTextureSize_(maxTextureSize)
    , byteBudget_(byteBudget)
{
}

QSize MetalImageTextures::textureSize(QSize imageSize, int maxTextureSize)
{
    // An image of 8000 × 2000 with a limit of 4096 gives k = 0.512 and a texture of 4096 × 1024.
    const int longer = std::max(imageSize.width(), imageSize.height());
    if (longer <= maxTextureSize) {
        return imageSize;
    }
    // A texture the GPU cannot hold would not be drawn at all; a smaller one of the same aspect is.
    const double k = static_cast<double>(maxTextureSize) / longer;
    const auto fit = [&](int side) {
        // The clamp keeps a thin side at least 1 pixel: 10000 × 1 becomes 4096 × 1 rather than
        // 4096 × 0.
        return std::clamp(static_cast<int>(std::lround(side * k)), 1, maxTextureSize);
    };
    return {fit(imageSize.width()), fit(imageSize.height())};
}

std::optional<QImage> MetalImageTextures::texturePixels(const QImage &image, int maxTextureSize)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || maxTextureSize <= 0) {
        return std::nullopt;
    }
    // On the window's thread: neither the conversion nor the shrinking may wait on Qt's global pool.
    QImage pixels = convertedOnThisThread(image, QImage::Format_ARGB32_Premultiplied);
    if (const QSize size = textureSize(pixels.size(), maxTextureSize); size != pixels.size()) {
        QImage shrunk(size, QImage::Format_ARGB32_Premultiplied);
        if (!shrunk.isNull()) {
            drawScaledOnThisThread(shrunk, QRectF(QPointF(0, 0), QSizeF(size)), pixels,
                                   QRectF(pixels.rect()));
        }
        // If the shrunk image could not be allocated it is null, and the check below turns that
        // into nothing.
        pixels = std::move(shrunk);
    }
    if (pixels.isNull()) {
        return std::nullopt;
    }
    // Texture rows start at the bottom, image rows at the top.
    return pixels.mirrored(false, true);
}

int64_t MetalImageTextures::residentBytes() const
{
    int64_t bytes = 0;
    // Entries without a texture, such as remembered decode failures, count for nothing.
    const auto add = [&](const std::shared_ptr<GpuTexture> &texture) {
        if (texture) {
            bytes += textureBytes(QSize(texture->width(), texture->height()));
        }
    };
    for (const auto &[key, entry] : imageTextures_) {
        add(entry.texture);
    }
    for (const auto &[key, entry] : kittyTextures_) {
        add(entry.texture);
    }
    return bytes;
}

bool MetalImageTextures::makeRoom(QSize imageSize)
{
    const int64_t needed = textureBytes(textureSize(imageSize, maxTextureSize_));
    // An image larger than the whole budget can never fit, so nothing is evicted for it.
    if (needed > byteBudget_) {
        return false;
    }
    if (residentBytes() + needed <= byteBudget_) {
        return true;
    }
    // What this frame has not asked for and no cached row holds is not on screen.
    const auto idle = [&](const auto &item) {
        // Unlike beginFrame, this compares with the current frame, so a texture used only by the
        // previous frame may go here.
        return (!item.second.texture || item.second.texture.use_count() == 1) &&
               item.second.lastUsedFrame < frame_;
    };
    std::erase_if(imageTextures_, idle);
    std::erase_if(kittyTextures_, idle);
    // This can still be false when the remaining textures are shared or in use this frame.
    return residentBytes() + needed <= byteBudget_;
}

std::shared_ptr<GpuTexture> MetalImageTextures::upload(const QImage &image)
{
    if (!makeRoom(image.size())) {
        return nullptr;
    }
    const std::optional<QImage> pixels = texturePixels(image, maxTextureSize_);
    if (!pixels) {
        return nullptr;
    }
    std::shared_ptr<GpuTexture> texture =
        factory_.makeTexture(pixels->width(), pixels->height(), GpuPixelFormat::bgra8);
    if (!texture) {
        return nullptr;
    }
    // Rows are passed with their byte stride, so padded rows upload correctly.
    texture->replaceRegion(0, 0, pixels->width(), pixels->height(), pixels->constBits(),
                           pixels->bytesPerLine());
    return texture;
}

std::shared_ptr<GpuTexture> MetalImageTextures::imageTexture(const std::shared_ptr<const AppleImage> &image)
{
    if (!image) {
        return nullptr;
    }
    const auto found = imageTextures_.find(image.get());
    // An entry whose image has gone may share its address with a new image.
    if (found != imageTextures_.end() && found->second.image.lock() == image) {
        found->second.lastUsedFrame = frame_;
        return found->second.texture;
    }
    std::shared_ptr<GpuTexture> texture = upload(image->image());
    if (!texture) {
        return nullptr;
    }
    // This replaces any stale entry at the same address.
    imageTextures_[image.get()] = {image, texture, frame_};
    return texture;
}

std::optional<MetalImageTexture> MetalImageTextures::kittyTexture(uint32_t imageId,
                                                                  const KittyGraphicsState &state)
{
    const auto stored = state.imagesById.find(imageId);
    if (stored == state.imagesById.end()) {
        return std::nullopt;
    }
    const KittyImageSignature signature = kittyImageSignature(stored->second);
    const auto found = kittyTextures_.find(imageId);
    // A changed signature means the stored data changed, so the entry is built again.
    if (found != kittyTextures_.end() && found->second.signature == signature) {
        found->second.lastUsedFrame = frame_;
        // A null texture records data that did not decode under this signature. Stamping it keeps
        // it from being evicted and decoded again.
        if (!found->second.texture) {
            return std::nullopt;
        }
        return MetalImageTexture{found->second.texture, found->second.imageSize};
    }
    // Checked before decoding, so an image that cannot have a texture now is not decoded for nothing.
    const KittyGraphicsPayload &payload = stored->second.payload;
    // When the payload declares no size, decoding goes ahead and the budget is checked in upload.
    if (const std::optional<QSize> declared = kittyImagePixelSize(payload);
        declared && !makeRoom(*declared)) {
        return std::nullopt;
    }
    const std::optional<QImage> image = decodeKittyImage(payload);
    if (!image) {
        kittyTextures_[imageId] = {signature, nullptr, {}, frame_};
        return std::nullopt;
    }
    std::shared_ptr<GpuTexture> texture = upload(*image);
    if (!texture) {
        // A failed upload is not remembered, so the next call tries again.
        kittyTextures_.erase(imageId);
        return std::nullopt;
    }
    // The size before any shrinking, which placements are fitted by.
    const QSizeF size = image->deviceIndependentSize();
    kittyTextures_[imageId] = {signature, texture, size, frame_};
    return MetalImageTexture{texture, size};
}

void MetalImageTextures::beginFrame(const KittyGraphicsState *state)
{
    // frame_ is now one past `previous`, so entries used in the frame just built survive.
    const uint64_t previous = frame_++;
    // Only this cache holds it and the last frame did not ask for it: nothing on screen shows it.
    const auto unused = [&](const std::shared_ptr<GpuTexture> &texture, uint64_t lastUsed) {
        return (!texture || texture.use_count() == 1) && lastUsed < previous;
    };
    std::erase_if(imageTextures_, [&](const auto &item) {
        return item.second.image.expired() || unused(item.second.texture, item.second.lastUsedFrame);
    });
    std::erase_if(kittyTextures_, [&](const auto &item) {
        // Without state every Kitty texture is dropped, as is any whose image is no longer stored.
        return !state || !state->imagesById.contains(item.first) ||
               unused(item.second.texture, item.second.lastUsedFrame);
    });
}

} // namespace kestrix
