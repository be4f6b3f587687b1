#pragma once

#include "Kestrix/graphics/KittyPlacementImage.h"
#include "Kestrix/model/BufferLine.h"
#include "Kestrix/model/WorkStop.h"
#include "Kestrix/rendering/PlacedImageLedger.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrix {

// One cell-high stripe of an image placed in the terminal, attached to a buffer line. Sizes are in
// device-independent pixels; the Kitty fields say where a Kitty placement put it.
class AppleImage final : public KittyPlacementImage {
public:
    AppleImage(QImage image, int64_t pixelWidth, int64_t pixelHeight, int64_t col);
    ~AppleImage() override;
    AppleImage(const AppleImage &) = delete;
    AppleImage &operator=(const AppleImage &) = delete;

    // Counts the stripe in `ledger` under `placement` (once) until it goes.
    void enterLedger(std::shared_ptr<PlacedImageLedger> ledger, uint64_t placement);
    // The placement the ledger counts the stripe under; 0 when none does.
    uint64_t placement() const { return placement_; }

    const QImage &image() const { return image_; }
    // The pixels of a stripe attached before its image was decoded; the ledger counts them.
    void setImage(QImage image);
    int64_t pixelWidth() const override { return pixelWidth_; }
    int64_t pixelHeight() const override { return pixelHeight_; }
    int64_t col() const override { return col_; }
    void setCol(int64_t col) override { col_ = col; }

private:
    // What the stripe holds: its pixels and the object.
    int64_t heldBytes() const;

    QImage image_;
    int64_t pixelWidth_;
    int64_t pixelHeight_;
    int64_t col_;
    std::shared_ptr<PlacedImageLedger> ledger_;
    uint64_t placement_ = 0;
};

// Stable: by z-index, then by image id (none counts as 0).
void sortImagesByZIndex(std::vector<std::shared_ptr<AppleImage>> &images);

// A line's images in the layers they are drawn in, each Kitty layer in z order.
struct SortedLineImages {
    std::vector<std::shared_ptr<AppleImage>> kittyBelowText;
    std::vector<std::shared_ptr<AppleImage>> kittyAboveText;
    // Not from the Kitty protocol, drawn last in their own order.
    std::vector<std::shared_ptr<AppleImage>> others;
};
SortedLineImages sortLineImages(const std::optional<BufferLine::ImageList> &images);

// A rectangle of `size` scaled to fit `rect`, centred; `rect` itself when either has no area.
QRectF aspectFitRect(QSizeF size, const QRectF &rect);

// Raw pixels of 4 bytes each (red, green, blue, straight alpha), rows top to bottom, as an image the
// painter composites correctly: the colours are premultiplied. None when the sizes are unusable or
// the bytes too few, or once `stop` is set (read between bands of rows).
std::optional<QImage> imageFromStraightRgba(std::span<const uint8_t> bytes, int64_t width, int64_t height,
                                            const WorkStop *stop = nullptr);

// `image` converted to `format` wholly on the calling thread. Qt splits a large conversion onto its
// global pool and waits for it; the window's painting splits its large fills onto that pool too, so a
// worker's conversion there holds the window's paint until every piece is done. A null image once
// `stop` is set.
QImage convertedOnThisThread(const QImage &image, QImage::Format format, const WorkStop *stop = nullptr);

// Draws `from` (source pixels) of `source` smoothly scaled over `into` (device-independent pixels) of
// `target`, replacing what was there, wholly on the calling thread. Qt's raster engine hands a fill of
// more than some hundred rows to its global pool in pieces and waits for them, as QImage::scaled does
// with a large source: here each draw fills a band of a few rows, clipped from one whole draw, so the
// pixels are those one draw of the whole makes.
void drawScaledOnThisThread(QImage &target, const QRectF &into, const QImage &source, const QRectF &from);

// Lets go of `image` (one that owns its pixels, as every image made here does): when this was its
// last reference, its pages go back to the kernel gradually (givePagesBackGradually).
void letGoOfGradually(QImage &image);

} // namespace kestrix
