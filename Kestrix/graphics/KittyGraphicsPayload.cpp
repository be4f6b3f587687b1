/*
 * Builds both payload kinds through one private constructor that moves the bytes into a shared
 * immutable buffer, so copies share one allocation; letGoGradually drops this copy's share.
 */
#include "Kestrix/graphics/KittyGraphicsPayload.h"

#include "Kestrix/model/GradualRelease.h"

namespace kestrix {

KittyGraphicsPayload::KittyGraphicsPayload(Kind kind, ImageBytes bytes, int64_t width, int64_t height)
    : kind_(kind)
    , bytes_(std::make_shared<const ImageBytes>(std::move(bytes)))
    , width_(width)
    , height_(height)
{
}

KittyGraphicsPayload KittyGraphicsPayload::png(ImageBytes data)
{
    return KittyGraphicsPayload(Kind::png, std::move(data), 0, 0);
}

KittyGraphicsPayload KittyGraphicsPayload::rgba(ImageBytes bytes, int64_t width, int64_t height)
{
    return KittyGraphicsPayload(Kind::rgba, std::move(bytes), width, height);
}

std::span<const uint8_t> KittyGraphicsPayload::bytes() const
{
    return *bytes_;
}

void KittyGraphicsPayload::letGoGradually()
{
    // Pages go back only when this is the last holder; otherwise other copies still read them, so
    // only the share is dropped.
    if (bytes_ && bytes_.use_count() == 1) {
        givePagesBackGradually(bytes_->data(), bytes_->size());
    }
    bytes_.reset();
}

} // namespace kestrix
