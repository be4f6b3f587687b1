// Images the host shows in the terminal (OSC 1337 files, Sixel bitmaps, Kitty placements): sized,
// cut into stripes one cell high and attached to the lines from the cursor down.
//
// An encoded image is laid out at once from the size its header declares (hostImageSize), its stripes
// attached empty so the cursor and the text after it move as they would; the HostImageDecoder decodes
// it on the view's pool and the stripes get their pixels wherever their lines have moved, or go if it
// does not decode. A bitmap over largestBitmapMadeAtOnce (Kitty raw pixels, Sixel), shared with the
// terminal rather than copied, takes the same way (placeImageWhenMade), as does the kept image placed
// again at a size whose stripes are not kept (placeKeptImage). The last image and its stripes are
// kept two seconds (keepPlacementCachesAWhile), so the same image placed again costs no fitting.
//
// An image's stripes are views into one block of pixels (cutImageStripes), so it goes back to the
// system with the last of them. What a large image leaves (the kept image, its source, one that
// failed) dies on a worker (letGoOnAWorker), never on this thread; a block of 32 MiB or more the view
// holds too and lets a worker free once no stripe holds it (letGoOfUnusedStripeBlocks). The
// PlacedImageLedger counts what stripes hold; the oldest placements go past the image budget.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/model/GradualRelease.h"
#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"
#include "Kestrix/view/ImageStripes.h"
#include "Kestrix/view/TerminalView.h"
#include "Kestrix/view/TerminalViewDelegate.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrix {

namespace {

// A host asks for any size it likes; an image is never placed larger than this on either side, so
// one placement holds a bounded number of stripes and pixels.
constexpr double largestPlacedExtent = 4096;

double requestedExtent(ImageSizeRequest request, double cell, double frame, double natural, double scale)
{
    const auto value = static_cast<double>(request.value);
    switch (request.kind) {
    case ImageSizeRequest::Kind::cells:
        return value * cell;
    case ImageSizeRequest::Kind::pixels:
        return value;
    case ImageSizeRequest::Kind::percent:
        return value * 0.01 * frame;
    case ImageSizeRequest::Kind::automatic:
        break;
    }
    return natural / scale;
}

bool isAutomatic(ImageSizeRequest request)
{
    return request.kind == ImageSizeRequest::Kind::automatic;
}

bool isUsableExtent(double extent)
{
    return std::isfinite(extent) && extent > 0;
}

// Handing hundreds of megabytes back to the system takes the thread tens of milliseconds. Not on
// Qt's global pool: the raster engine's large fills wait for that one. Gradually: all at once, it
// holds up the window's thread too on some machines.
void letGoOnAWorker(WorkExecutor &executor, SharedBytes bytes, QImage image, QImage other = {})
{
    executor.run(
        [bytes = std::move(bytes), image = std::move(image), other = std::move(other)]() mutable {
            letGoOfGradually(image);
            letGoOfGradually(other);
            if (bytes.owner.use_count() == 1) {
                givePagesBackGradually(bytes.bytes.data(), bytes.bytes.size());
            }
            bytes = {};
        },
        {});
}

size_t stripeBytes(const std::vector<QImage> &stripes)
{
    size_t bytes = 0;
    for (const QImage &stripe : stripes) {
        bytes += static_cast<size_t>(stripe.sizeInBytes());
    }
    return bytes;
}

// Small stripes hold little memory each, but every one costs a place in its line and in each pass
// over the lines.
constexpr int64_t maximumPlacedStripes = 1 << 16;

} // namespace

std::optional<std::pair<double, double>> TerminalView::imagePixelSize(const QImage &image)
{
    if (image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<double>(image.width()), static_cast<double>(image.height())};
}

QImage TerminalView::scale(const QImage &image, QSizeF size, double devicePixelRatio)
{
    return fitImage(image, size, devicePixelRatio);
}

void TerminalView::placeImage(std::span<const uint8_t> data, ImageSizeRequest width, ImageSizeRequest height,
                              bool preserveAspectRatio)
{
    placeImage(SharedBytes{data, nullptr}, width, height, preserveAspectRatio);
}

void TerminalView::placeImage(const SharedBytes &data, ImageSizeRequest width, ImageSizeRequest height,
                              bool preserveAspectRatio)
{
    const ImageRequests requests{width, height, preserveAspectRatio};
    if (keptImageOf(data, 0, 0) != nullptr) {
        placeKeptImage(requests);
        return;
    }
    const std::optional<QSize> declared = hostImageSize(data.bytes);
    if (!declared) {
        return;
    }
    // Bytes only borrowed are copied, once they are known to be an image.
    const SharedBytes bytes = data.owner ? data : SharedBytes::copyOf(data.bytes);
    const int64_t pixels = int64_t{declared->width()} * declared->height();
    placeImageWhenMade(*declared, requests, {bytes, 0, 0, {}},
                       [this, bytes, pixels](const StripeCut &cut, HostImageDecoder::Done done) {
                           imageDecoder_->decode(bytes, pixels, cut, std::move(done));
                       });
}

// Lays an image of `pixels` out at once (decoded images have a device pixel ratio of 1: their size in
// points is their size in pixels) and attaches its stripes empty; `make` has the decoder make the
// image and its stripes, which fill the stripes once made, wherever their lines are by then. The
// image is then kept with `source`, what it was made of, as an image made at once is.
void TerminalView::placeImageWhenMade(
    QSize pixels, const ImageRequests &requests, KeptImage source,
    const std::function<void(const StripeCut &, HostImageDecoder::Done)> &make)
{
    if (!cellDimension_) {
        return;
    }
    const std::optional<ImageLayout> layout = layOutImage(QSizeF(pixels), QSizeF(pixels), requests.width,
                                                          requests.height, requests.preserveAspectRatio);
    if (!layout) {
        return;
    }
    const AttachedStripes attached = attachImageStripes(*layout, nullptr);
    const StripeCut cut{layout->fitted, layout->size, cellDimension_->height(), backingScale(), layout->rows};
    // Neither a large image nor the pixels it was made of is let go of on the main thread.
    make(cut, [this, attached, cut,
               source = std::move(source)](std::optional<HostImageDecoder::Decoded> decoded) mutable {
        if (!decoded || decoded->stripes.empty()) {
            dropImageStripes(attached.placement);
            letGoOnAWorker(*workExecutor_, std::move(source.bytes), std::move(source.image));
            return;
        }
        // Kept as if placed here, for the same image placed again.
        letGoOfKeptImage();
        const PlacedStripes::Key key{decoded->image.cacheKey(), cut.fitted, cut.size, cut.cellHeight,
                                     cut.scale};
        if (source.bytes.bytes.size() <= largestKeptBitmap || source.width == 0) {
            lastImage_ =
                KeptImage{std::move(source.bytes), source.width, source.height, std::move(decoded->image)};
        } else {
            letGoOnAWorker(*workExecutor_, std::move(source.bytes), std::move(source.image),
                           std::move(decoded->image));
        }
        keepLargeStripeBlock(std::move(decoded->stripePixels), stripeBytes(decoded->stripes));
        lastStripes_ = PlacedStripes{key, std::move(decoded->stripes)};
        keepPlacementCachesAWhile();
        fillImageStripes(attached, lastStripes_->stripes);
    });
}

// A host may show one image again and again: a stored Kitty image placed anew is some 40 bytes, and
// decoding a 4,000 x 4,000 PNG took 380 ms each time, converting raw pixels of that size some 30. The
// last image made is kept with what it was made of (the same storage, or bytes compared whole) and
// reused for the same, until it has gone unused for a while. Null when it was made of other bytes.
const QImage *TerminalView::keptImageOf(const SharedBytes &bytes, int64_t width, int64_t height) const
{
    if (!lastImage_ || lastImage_->width != width || lastImage_->height != height) {
        return nullptr;
    }
    const SharedBytes &kept = lastImage_->bytes;
    const bool same = kept.sharesStorageWith(bytes) || (bytes.bytes.size() <= largestBytesComparedAtOnce &&
                                                        std::ranges::equal(kept.bytes, bytes.bytes));
    return same ? &lastImage_->image : nullptr;
}

void TerminalView::placeKeptImage(const ImageRequests &requests)
{
    keepPlacementCachesAWhile();
    const QImage image = lastImage_->image;
    const QSizeF size = image.deviceIndependentSize();
    const std::optional<ImageLayout> layout = cellDimension_
                                                  ? layOutImage(size, QSizeF(image.size()), requests.width,
                                                                requests.height, requests.preserveAspectRatio)
                                                  : std::nullopt;
    const bool stripesKept =
        layout && lastStripes_ &&
        lastStripes_->key == PlacedStripes::Key{image.cacheKey(), layout->fitted, layout->size,
                                                cellDimension_->height(), backingScale()};
    if (stripesKept || int64_t{image.width()} * image.height() <= largestBitmapMadeAtOnce ||
        image.devicePixelRatio() != 1) {
        placeImage(image, requests.width, requests.height, requests.preserveAspectRatio);
        return;
    }
    placeImageWhenMade(image.size(), requests, *lastImage_,
                       [this, image](const StripeCut &cut, HostImageDecoder::Done done) {
                           imageDecoder_->cut(image, cut, std::move(done));
                       });
}

// The stripes of the last image placed, kept by what made them: the same image placed again at the
// same size takes them (sharing their pixels) instead of being fitted and cut again.
const std::vector<QImage> *TerminalView::imageStripes(const QImage &image, bool fitted, QSizeF size,
                                                      int64_t rows)
{
    const PlacedStripes::Key key{image.cacheKey(), fitted, size, cellDimension_->height(), backingScale()};
    if (!lastStripes_ || !(lastStripes_->key == key)) {
        lastStripes_.reset();
        std::shared_ptr<const void> pixels;
        std::vector<QImage> stripes =
            cutImageStripes(image, {fitted, size, key.cellHeight, key.scale, rows}, &pixels);
        if (stripes.empty()) {
            return nullptr;
        }
        keepLargeStripeBlock(std::move(pixels), stripeBytes(stripes));
        lastStripes_ = PlacedStripes{key, std::move(stripes)};
    }
    keepPlacementCachesAWhile();
    return &lastStripes_->stripes;
}

void TerminalView::keepLargeStripeBlock(std::shared_ptr<const void> pixels, size_t bytes)
{
    if (pixels && bytes >= gradualReleaseBytes) {
        largeStripeBlocks_.push_back(std::move(pixels));
    }
}

// Blocks that only this view still holds go to a worker. Nothing else can take one up again once no
// stripe holds it, so the count read here stays true.
void TerminalView::letGoOfUnusedStripeBlocks()
{
    std::erase_if(largeStripeBlocks_, [this](std::shared_ptr<const void> &block) {
        if (block.use_count() > 1) {
            return false;
        }
        workExecutor_->run([block = std::move(block)]() mutable { block.reset(); }, {});
        return true;
    });
}

// A decoded image may hold hundreds of megabytes, and handing them back to the system took the main
// thread tens of milliseconds: a worker lets go of it.
void TerminalView::letGoOfKeptImage()
{
    if (lastImage_) {
        KeptImage kept = *std::exchange(lastImage_, std::nullopt);
        letGoOnAWorker(*workExecutor_, std::move(kept.bytes), std::move(kept.image));
    }
}

void TerminalView::tellOfImagesGivenUp()
{
    imageDecoder_->tellOfGivingUp([this] {
        if (terminalDelegate_ != nullptr) {
            terminalDelegate_->workGivenUp(*this, TerminalViewDelegate::GivenUpWork::tooManyWaiting);
        }
    });
}

// What the caches hold can be large (an image, a screenful of stripes); they go once no
// placement has used them for two seconds.
void TerminalView::keepPlacementCachesAWhile()
{
    constexpr int keptMilliseconds = 2000;
    if (!placementCacheRelease_) {
        placementCacheRelease_ = new QTimer(this);
        placementCacheRelease_->setSingleShot(true);
        connect(placementCacheRelease_, &QTimer::timeout, this, [this] {
            letGoOfKeptImage();
            lastStripes_.reset();
            letGoOfUnusedStripeBlocks();
        });
    }
    placementCacheRelease_->start(keptMilliseconds);
}

void TerminalView::placeImage(const QImage &image, ImageSizeRequest width, ImageSizeRequest height,
                              bool preserveAspectRatio)
{
    if (image.isNull() || !cellDimension_) {
        return;
    }
    const auto pixels = imagePixelSize(image);
    const QSizeF imageSize = image.deviceIndependentSize();
    const std::optional<ImageLayout> layout =
        layOutImage(imageSize, pixels ? QSizeF(pixels->first, pixels->second) : imageSize, width, height,
                    preserveAspectRatio);
    if (!layout) {
        return;
    }
    const std::vector<QImage> *stripes = imageStripes(image, layout->fitted, layout->size, layout->rows);
    if (stripes == nullptr) {
        return;
    }
    attachImageStripes(*layout, stripes);
}

std::optional<TerminalView::ImageLayout> TerminalView::layOutImage(QSizeF imageSize, QSizeF pixelSize,
                                                                   ImageSizeRequest width,
                                                                   ImageSizeRequest height,
                                                                   bool preserveAspectRatio) const
{
    const Terminal &t = *terminal_;
    const double s = backingScale();
    const double cw = cellDimension_->width();
    const double ch = cellDimension_->height();

    // A Kitty placement's automatic size is the image's own in pixels.
    const bool kitty = t.kittyGraphics().placementContext.has_value();
    const QSizeF natural = kitty && !pixelSize.isEmpty() ? pixelSize : imageSize;
    double w = requestedExtent(width, cw, this->width(), natural.width(), s);
    double h = requestedExtent(height, ch, this->height(), natural.height(), s);

    // Both sizes asked for with the aspect kept: the image is fitted inside them.
    bool fitted = false;
    if (preserveAspectRatio) {
        if (isAutomatic(height) && !isAutomatic(width)) {
            h = imageSize.height() * w / imageSize.width();
        } else if (isAutomatic(width) && !isAutomatic(height)) {
            w = imageSize.width() * h / imageSize.height();
        } else if (!isAutomatic(width) && !isAutomatic(height)) {
            fitted = true;
        }
    }
    if (!isUsableExtent(w) || !isUsableExtent(h)) {
        return std::nullopt;
    }
    w = std::min(w, largestPlacedExtent);
    h = std::min(h, largestPlacedExtent);
    return ImageLayout{QSizeF(w, h), fitted, static_cast<int64_t>(std::ceil(w / cw)),
                       static_cast<int64_t>(std::ceil(h / ch))};
}

TerminalView::AttachedStripes TerminalView::attachImageStripes(const ImageLayout &layout,
                                                               const std::vector<QImage> *stripes)
{
    Terminal &t = *terminal_;
    const double ch = cellDimension_->height();
    // A Kitty placement hands its image over with this context set; its stripes carry the placement.
    const std::optional<KittyPlacementContext> context = t.kittyGraphics().placementContext;
    const int64_t rows = layout.rows;
    const int64_t cols = layout.cols;

    // The cursor anchors the image's top-left cell.
    const int64_t column = t.buffer()->x();
    const int64_t anchorRow = t.buffer()->yBase() + t.buffer()->y();
    if (context) {
        t.kittyGraphics().recordPlacement(*context, column, anchorRow, cols, rows);
    }
    const auto stripeWidth = static_cast<int64_t>(layout.size.width());
    const auto stripeHeight = static_cast<int64_t>(ch);
    AttachedStripes attached;
    attached.placement = placedImages_->beginPlacement();
    bool scrolled = false;
    for (int64_t i = 0; i < rows; ++i) {
        if (stripeWidth > 0 && stripeHeight > 0) {
            auto stripe = std::make_shared<AppleImage>(stripes != nullptr ? (*stripes)[static_cast<size_t>(i)]
                                                                          : QImage(),
                                                       stripeWidth, stripeHeight, column);
            if (context) {
                labelKittyStripe(*stripe, *context, column, anchorRow, cols, rows);
            }
            stripe->enterLedger(placedImages_, attached.placement);
            attached.stripes.push_back(stripe);
            t.attachImageAtCursor(std::move(stripe));
        }
        // A Kitty image leaves the cursor on its last row, so no line feed follows that row: it would
        // scroll an image that ends on the bottom row.
        if (context && i + 1 == rows) {
            break;
        }
        // Every stripe starts at the image's left edge; a scroll moved every row.
        scrolled = t.moveToNextImageRow(column) || scrolled;
    }
    if (scrolled) {
        t.markAllRowsDirty();
    }
    keepPlacedImagesWithinBudget(attached.placement);
    if (context && context->cursorPolicy == 0) {
        // The cell right after the image's last cell: on its last row, right of its last column.
        const int64_t cursorCol = column + std::max<int64_t>(cols, 1);
        const int64_t cursorRow = anchorRow + std::max<int64_t>(rows, 1) - 1 - t.buffer()->yBase();
        t.placeCursorAfterImage(cursorCol, cursorRow);
    }
    return attached;
}

// An image that did not decode (or was given up) leaves no empty stripes behind.
void TerminalView::dropImageStripes(uint64_t placement)
{
    const auto ofPlacement = [placement](const TerminalImage &image) {
        const auto *stripe = dynamic_cast<const AppleImage *>(&image);
        return stripe != nullptr && stripe->placement() == placement;
    };
    Terminal &t = *terminal_;
    t.dropLineImages(ofPlacement);
    t.markAllRowsDirty();
    queueDisplayUpdate();
}

void TerminalView::fillImageStripes(const AttachedStripes &attached, const std::vector<QImage> &stripes)
{
    bool shown = false;
    for (size_t i = 0; i < attached.stripes.size() && i < stripes.size(); ++i) {
        // A stripe whose line went (scrolled out of the scrollback, cleared, dropped for the budget)
        // is no longer shown anywhere.
        if (const std::shared_ptr<AppleImage> stripe = attached.stripes[i].lock()) {
            stripe->setImage(stripes[i]);
            shown = true;
        }
    }
    if (!shown) {
        return;
    }
    // The lines may have moved anywhere since.
    terminal_->markAllRowsDirty();
    keepPlacedImagesWithinBudget(attached.placement);
    queueDisplayUpdate();
}

// A host that draws frame after frame in one place, or image after image into the scrollback, would
// otherwise have the lines keep every stripe it ever sent. The budget is the one the terminal gives
// its stored images. Dropping goes down to three quarters of it, so that a host placing image after
// image pays for a pass over the lines once in a while rather than on every placement.
void TerminalView::keepPlacedImagesWithinBudget(uint64_t newestPlacement)
{
    const int64_t byteBudget = std::max<int64_t>(terminal_->options().kittyImageCacheLimitBytes, 0);
    const PlacedImageLedger::Totals totals = placedImages_->totals();
    if (totals.bytes <= byteBudget && totals.stripes <= maximumPlacedStripes) {
        return;
    }
    const std::optional<uint64_t> found =
        placedImages_->newestToDropKeeping({byteBudget / 4 * 3, maximumPlacedStripes / 4 * 3});
    if (!found || newestPlacement <= 1) {
        return;
    }
    const uint64_t newestDropped = std::min(*found, newestPlacement - 1);
    const auto drops = [newestDropped](const TerminalImage &image) {
        const auto *stripe = dynamic_cast<const AppleImage *>(&image);
        return stripe != nullptr && stripe->placement() != 0 && stripe->placement() <= newestDropped;
    };
    Terminal &t = *terminal_;
    t.dropLineImages(drops);
    t.markAllRowsDirty();
}

void TerminalView::labelKittyStripe(AppleImage &stripe, const KittyPlacementContext &context, int64_t col,
                                    int64_t row, int64_t cols, int64_t rows)
{
    stripe.kittyIsKitty = true;
    stripe.kittyImageId = context.imageId;
    stripe.kittyImageNumber = context.imageNumber;
    stripe.kittyPlacementId = context.placementId;
    stripe.kittyZIndex = context.zIndex;
    stripe.kittyPixelOffsetX = context.pixelOffsetX;
    stripe.kittyPixelOffsetY = context.pixelOffsetY;
    stripe.kittyCol = col;
    stripe.kittyRow = row;
    stripe.kittyCols = cols;
    stripe.kittyRows = rows;
}

void TerminalView::terminalBitmapImage(Terminal &, const SharedBytes &pixels, int64_t width, int64_t height)
{
    ImageRequests requests;
    if (const std::optional<KittyPlacementContext> &context = terminal_->kittyGraphics().placementContext) {
        requests = {context->widthRequest, context->heightRequest, context->preserveAspectRatio};
    } else {
        // A bitmap wider than the view is shrunk to the view's width.
        requests.width = this->width() < static_cast<double>(width) ? ImageSizeRequest::percent(100)
                                                                    : ImageSizeRequest::automatic();
    }
    if (keptImageOf(pixels, width, height) != nullptr) {
        placeKeptImage(requests);
        return;
    }
    const bool usableSize = width > 0 && height > 0 && width <= std::numeric_limits<int>::max() &&
                            height <= std::numeric_limits<int>::max();
    if (usableSize && width * height > largestBitmapMadeAtOnce) {
        placeImageWhenMade(QSize(static_cast<int>(width), static_cast<int>(height)), requests,
                           {pixels, width, height, {}},
                           [this, pixels, width, height](const StripeCut &cut, HostImageDecoder::Done done) {
                               imageDecoder_->convert(pixels, width, height, cut, std::move(done));
                           });
        return;
    }
    std::optional<QImage> image = imageFromStraightRgba(pixels.bytes, width, height);
    if (!image) {
        return;
    }
    letGoOfKeptImage();
    if (pixels.bytes.size() <= largestKeptBitmap) {
        lastImage_ = KeptImage{pixels, width, height, *image};
        keepPlacementCachesAWhile();
    }
    placeImage(*image, requests.width, requests.height, requests.preserveAspectRatio);
}

void TerminalView::terminalInlineImage(Terminal &, const SharedBytes &data, ImageSizeRequest width,
                                       ImageSizeRequest height, bool preserveAspectRatio)
{
    placeImage(data, width, height, preserveAspectRatio);
}

} // namespace kestrix
