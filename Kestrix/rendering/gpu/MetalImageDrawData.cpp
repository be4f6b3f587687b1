/*
 * Turns a row's images into GPU image draws: the images a buffer line holds, and the cells that
 * show a slice of a Kitty virtual placement. Positions are worked out in y-down points as the
 * QPainter path lays them out, and then flipped to y-up. rowImageFrame gives every draw of the row
 * the same clip and vertical anchor, chosen by the row's render mode. Textures come from
 * MetalImageTextures, and an image without a texture is skipped. Draws are sorted into the row's
 * lists: below text, above text, other images, and placeholders.
 */
#include "Kestrix/rendering/gpu/MetalImageDrawData.h"

#include "Kestrix/rendering/AppleImage.h"

#include <QRectF>

namespace kestrix {

namespace {

// The QPainter path lays images out in y-down points; the GPU's quads are y-up.
GpuRect upward(const QRectF &rect, double viewHeight)
{
    // With a view height of 600, a rect from y 100 to 120 becomes y 480 to 500.
    return {{static_cast<float>(rect.left()), static_cast<float>(viewHeight - rect.bottom())},
            {static_cast<float>(rect.right()), static_cast<float>(viewHeight - rect.top())}};
}

double rowTop(const MetalRowGeometry &g)
{
    // The top of the row in y-down points: screen row 3 with 20-point cells gives 60.
    return static_cast<double>(g.screenRow) * g.cellHeight;
}

void appendImages(std::vector<ImageDraw> &draws, const std::vector<std::shared_ptr<AppleImage>> &images,
                  bool withPixelOffsets, const MetalRowGeometry &g, MetalImageTextures &textures)
{
    const MetalRowImageFrame frame = rowImageFrame(g);
    for (const std::shared_ptr<AppleImage> &image : images) {
        std::shared_ptr<GpuTexture> texture = textures.imageTexture(image);
        // An image whose texture could not be made (over budget, or refused by the GPU) is left
        // out of this frame.
        if (!texture) {
            continue;
        }
        QPointF origin(static_cast<double>(image->col()) * g.cellWidth, rowTop(g));
        if (withPixelOffsets) {
            // Offsets are device pixels into the first cell, rightwards and downwards.
            origin += QPointF(static_cast<double>(image->kittyPixelOffsetX) / g.backingScale,
                              static_cast<double>(image->kittyPixelOffsetY) / g.backingScale);
        }
        // The stripe's own extent, as the QPainter path draws it, so stripes meet at any cell height.
        const QRectF placed(origin, image->image().deviceIndependentSize());
        if (std::optional<ImageDraw> draw =
                makeImageDraw(std::move(texture), g.renderMode, frame.clip, upward(placed, g.viewHeight),
                              {{0, 0}, {1, 1}}, frame.anchorY, g.scale)) {
            // The QPainter path draws line images unfiltered: scaled (double size, another scale than
            // the stripe was made at) each pixel shows one source pixel.
            draw->smooth = false;
            draws.push_back(std::move(*draw));
        }
    }
}

} // namespace

// Works in device pixels, y-up. Doubled rows clip to their own band and anchor at its top
// (doubledTop) or its bottom (doubledDown). Other rows clip to the whole view with anchor 0. For a
// view height of 600, cell height 20, row 2 and scale 2, the band runs from 1080 to 1120.
MetalRowImageFrame rowImageFrame(const MetalRowGeometry &g)
{
    const double s = g.scale;
    const auto rowTopPx = static_cast<float>((g.viewHeight - rowTop(g)) * s);
    const auto rowBottomPx = static_cast<float>((g.viewHeight - rowTop(g) - g.cellHeight) * s);
    const auto viewWidthPx = static_cast<float>(g.viewWidth * s);
    switch (g.renderMode) {
    case LineRenderMode::doubledTop:
        return {{{{0, rowBottomPx}, {viewWidthPx, rowTopPx}}, false}, rowTopPx};
    case LineRenderMode::doubledDown:
        return {{{{0, rowBottomPx}, {viewWidthPx, rowTopPx}}, false}, rowBottomPx};
    case LineRenderMode::single:
    case LineRenderMode::doubleWidth:
        break;
    }
    return {{{{0, 0}, {viewWidthPx, static_cast<float>(g.viewHeight * s)}}, false}, 0};
}

void appendLineImageDraws(RowDrawData &data, const std::optional<BufferLine::ImageList> &images,
                          const MetalRowGeometry &geometry, MetalImageTextures &textures)
{
    const SortedLineImages sorted = sortLineImages(images);
    // Only Kitty images take their pixel offsets; the other line images sit at their cell's
    // corner.
    appendImages(data.underImageDraws, sorted.kittyBelowText, true, geometry, textures);
    appendImages(data.overImageDraws, sorted.kittyAboveText, true, geometry, textures);
    appendImages(data.otherImageDraws, sorted.others, false, geometry, textures);
}

void appendPlaceholderImageDraws(RowDrawData &data, std::span<const KittyPlaceholderCell> cells,
                                 const MetalRowGeometry &g, MetalImageTextures &textures)
{
    // Without Kitty state or virtual placements no cell can be resolved, so nothing is drawn.
    if (cells.empty() || !g.kittyState || !g.virtualPlacements) {
        return;
    }
    const MetalRowImageFrame frame = rowImageFrame(g);
    const double cw = g.cellWidth;
    const double ch = g.cellHeight;
    const double top = rowTop(g);
    for (const KittyPlaceholderCell &cell : cells) {
        const auto placements = g.virtualPlacements->find(cell.imageId);
        if (placements == g.virtualPlacements->end()) {
            continue;
        }
        const std::optional<KittyPlacementRecord> record = placementForPlaceholder(placements->second, cell);
        if (!record) {
            continue;
        }
        const std::optional<MetalImageTexture> texture = textures.kittyTexture(cell.imageId, *g.kittyState);
        if (!texture) {
            continue;
        }
        // The whole placement, placed so that this cell shows its own slice of it.
        const QRectF placement(static_cast<double>(cell.col - cell.placeholderCol) * cw +
                                   static_cast<double>(record->pixelOffsetX) / g.backingScale,
                               top - static_cast<double>(cell.placeholderRow) * ch +
                                   static_cast<double>(record->pixelOffsetY) / g.backingScale,
                               static_cast<double>(record->cols) * cw,
                               static_cast<double>(record->rows) * ch);
        if (!(placement.width() > 0 && placement.height() > 0)) {
            continue;
        }
        // The image is fitted into the whole placement keeping its aspect, and then cut down to
        // this cell. A cell that the fitted image misses draws nothing.
        const QRectF fitted = aspectFitRect(texture->imageSize, placement);
        const QRectF visible = fitted.intersected(QRectF(static_cast<double>(cell.col) * cw, top, cw, ch));
        if (visible.isEmpty()) {
            continue;
        }
        // The texture's rows run bottom to top, as y-up positions do.
        const auto fraction = [](double offset, double length) {
            return static_cast<float>(offset / length);
        };
        // The slice's v is measured up from the fitted bottom. With fitted y 0 to 40 and visible y
        // 10 to 20, v runs from 20/40 = 0.5 to 30/40 = 0.75.
        const GpuRect slice{{fraction(visible.left() - fitted.left(), fitted.width()),
                             fraction(fitted.bottom() - visible.bottom(), fitted.height())},
                            {fraction(visible.right() - fitted.left(), fitted.width()),
                             fraction(fitted.bottom() - visible.top(), fitted.height())}};
        if (std::optional<ImageDraw> draw =
                makeImageDraw(texture->texture, g.renderMode, frame.clip, upward(visible, g.viewHeight),
                              slice, frame.anchorY, g.scale)) {
            data.placeholderImageDraws.push_back(std::move(*draw));
        }
    }
}

} // namespace kestrix
