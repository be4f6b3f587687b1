// The rows of the terminal drawn with QPainter: backgrounds and selection, images below the text,
// box and block cells, the text on the grid with its decorations, images above the text, and the
// strip below the last whole row.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/CellTextPainter.h"
#include "Kestrix/rendering/KittyPlaceholderImages.h"
#include "Kestrix/rendering/gpu/GpuGeometry.h"
#include "Kestrix/view/TerminalView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

// The first and last buffer rows a dirty rectangle touches; the last comes from its bottom edge,
// which may lie on a row boundary.
std::pair<int64_t, int64_t> dirtyRows(const QRectF &dirtyRect, double cellHeight, int64_t yDisp, int64_t rows)
{
    // Each edge becomes a buffer row: y is clamped at zero, truncated to whole rows and capped at
    // rows + 1, then shifted by yDisp. With cell height 20 and yDisp 100, y = 45 gives 100 +
    // trunc(2.25) = 102. A bottom edge lying exactly on a boundary, such as 60, gives 103, so the
    // row below is included as well.
    const auto rowAt = [&](double y) {
        const double row = std::trunc(std::max(y, 0.0) / cellHeight);
        return yDisp + static_cast<int64_t>(std::min(row, static_cast<double>(rows + 1)));
    };
    return {rowAt(dirtyRect.top()), rowAt(dirtyRect.bottom())};
}

// The columns [first, end) a run covers.
std::pair<int64_t, int64_t> runColumns(const SegmentRun &run, int64_t columnWidth)
{
    // Requires a run with at least one cell. The end is the last cell's column plus the segment's
    // width: cells at 4, 6 and 8 in a segment of width 2 cover [4, 10).
    return {run.cells.front().column, run.cells.back().column + columnWidth};
}

} // namespace

double TerminalView::baselineOffset() const
{
    const FontMeasurement metrics = environment_.fontMeasurer->measure(fontSet_.normal);
    // Rounded up to whole units: a descent of 3.2 plus leading of 0.5 gives 4.
    return std::ceil(metrics.descent + metrics.leading);
}

void TerminalView::drawTerminalContents(QPainter &painter, const QRectF &dirtyRect, int64_t yDisp)
{
    Terminal &t = *terminal_;
    const double ch = cellDimension_->height();
    // The whole dirty area is cleared first, so gaps between runs and rows beyond the buffer's
    // last line show the default background.
    painter.fillRect(dirtyRect, *nativeBg_);
    const CircularBufferLineList &lines = t.buffer()->lines();
    const auto [first, last] = dirtyRows(dirtyRect, ch, yDisp, t.rows());
    // Built once per paint and shared by every row, so the image cache is pruned against the
    // stored images only once.
    KittyPlaceholderDrawing placeholders = makeKittyPlaceholderDrawing();
    // The range is clamped to existing lines: a negative first row starts at 0, and the loop stops
    // at the buffer's line count even when `last` lies past it.
    for (int64_t row = std::max<int64_t>(first, 0); row <= last && row < lines.count(); ++row) {
        drawRow(painter, row, lines[row], yDisp, placeholders);
    }
    // The leftover height below the last whole row: a height of 405 with cells 20 high leaves a
    // 5-unit strip at y = 400. It is refilled after the rows, so any part of a row drawn there is
    // covered by the default background.
    const double strip = std::fmod(static_cast<double>(height()), ch);
    const QRectF bottomStrip(0, height() - strip, width(), strip);
    if (strip > 0 && bottomStrip.intersects(dirtyRect)) {
        painter.fillRect(bottomStrip, *nativeBg_);
    }
}

void TerminalView::drawRow(QPainter &painter, int64_t row, const BufferLine &line, int64_t yDisp,
                           KittyPlaceholderDrawing &placeholders)
{
    const double ch = cellDimension_->height();
    const double rowTop = static_cast<double>(row - yDisp) * ch;
    // The save and restore around the row keep its scaling and clip from reaching the next row.
    painter.save();
    // Double-height halves are clipped to their own band across the whole width.
    const QRectF band(0, rowTop, width(), ch);
    switch (line.renderMode) {
    case BufferLine::RenderLineMode::single:
        break;
    case BufferLine::RenderLineMode::doubleWidth:
        // The horizontal scale is taken about x = 0, so column c lands at 2·c·cw and only the left
        // half of the row's columns fits in the view.
        painter.scale(2, 1);
        break;
    // The scale is taken about the row's top edge, so the upper half of the doubled content fills
    // the band and the clip cuts off the rest. With rowTop 40 and ch 20, y = 45 maps to 50.
    case BufferLine::RenderLineMode::doubledTop:
        painter.setClipRect(band, Qt::IntersectClip);
        painter.translate(0, rowTop);
        painter.scale(2, 2);
        painter.translate(0, -rowTop);
        break;
    // The scale is taken about the row's bottom edge (rowTop + ch). With rowTop 40 and ch 20, y =
    // 50 maps to 40 and y = 60 stays at 60, so the lower half of the cell fills the band.
    case BufferLine::RenderLineMode::doubledDown:
        painter.setClipRect(band, Qt::IntersectClip);
        painter.translate(0, rowTop + ch);
        painter.scale(2, 2);
        painter.translate(0, -(rowTop + ch));
        break;
    }

    const RowSegments segments = buildAttributedSegments(row, line, terminal_->cols());
    const SortedLineImages images = sortLineImages(segments.images);
    // The call order is the stacking order. Backgrounds come first, then Kitty images meant for
    // below the text, then geometric cells, then text and placeholders, then Kitty images above
    // the text, and finally other images on top.
    drawRowBackgrounds(painter, segments, rowTop);
    drawRowImages(painter, images.kittyBelowText, rowTop, true);
    drawBoxCharacters(painter, segments.boxDrawings, rowTop);
    drawBlockElements(painter, segments.blockElements, rowTop);
    drawRowText(painter, segments, rowTop);
    drawKittyPlaceholders(painter, segments.placeholders, rowTop, placeholders);
    drawRowImages(painter, images.kittyAboveText, rowTop, true);
    drawRowImages(painter, images.others, rowTop, false);
    painter.restore();
}

void TerminalView::drawRowBackgrounds(QPainter &painter, const RowSegments &row, double rowTop)
{
    const double cw = cellDimension_->width();
    const double ch = cellDimension_->height();
    const int64_t cols = terminal_->cols();
    const double frameRight = width();
    painter.save();
    // With antialiasing off, edges are not blended, so neighbouring runs meet without a
    // half-covered seam.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ViewLineSegment &segment : row.segments) {
        for (const SegmentRun &run : segment.runs) {
            if (run.cells.empty()) {
                continue;
            }
            const auto [start, end] = runColumns(run, segment.columnWidth);
            // Selected runs carry the selection colour that selectedAttributes set on them. Every
            // other run uses its own background.
            const QColor &color =
                run.attributes->selectionBackgroundColor.value_or(run.attributes->background);
            // With start 4, end 10 and cw 8, the rectangle spans x 32 to 80.
            QRectF rect(static_cast<double>(start) * cw, rowTop, static_cast<double>(end - start) * cw, ch);
            // Only a run that reaches the last grid column touches the right margin.
            if (end >= cols) {
                // The margin right of the grid shows the default background, unless the last cell's
                // own background is that colour anyway and simply runs on to the edge.
                if (color == *nativeBg_) {
                    rect.setRight(std::max(rect.right(), frameRight));
                } else if (frameRight > rect.right()) {
                    painter.fillRect(QRectF(rect.right(), rowTop, frameRight - rect.right(), ch), *nativeBg_);
                }
            }
            painter.fillRect(rect, color);
        }
    }
    painter.restore();
}

void TerminalView::drawRowText(QPainter &painter, const RowSegments &row, double rowTop)
{
    const double cw = cellDimension_->width();
    CellTextPainter &text = cellTextPainter();
    const double baseline = rowTop + cellDimension_->height() - text.grid().baselineOffset;
    std::vector<PointF> glyphOrigins;
    // These hints are not restored here. They last until drawRow's restore, so every layer drawn
    // after the text keeps them.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, fontSmoothing_);
    for (const ViewLineSegment &segment : row.segments) {
        for (const SegmentRun &run : segment.runs) {
            const TextAttributes &attributes = *run.attributes;
            // An invalid foreground colour means the default colour, so the pen falls back to the
            // native foreground.
            painter.setPen(attributes.foreground.isValid() ? attributes.foreground : *nativeFg_);
            text.drawRun(painter, attributes.font, run.cells, segment.columnWidth, baseline);
            if (attributes.underlineStyleValue || attributes.strikethroughStyleValue) {
                // The vector is reused across runs. It holds one origin per cell, at the cell's
                // left edge on the baseline.
                glyphOrigins.clear();
                for (const SegmentCell &cell : run.cells) {
                    glyphOrigins.push_back({static_cast<double>(cell.column) * cw, baseline});
                }
                drawUnderlines(painter, attributes, glyphOrigins, segment.columnWidth);
            }
        }
    }
}

void TerminalView::drawRowImages(QPainter &painter, const std::vector<std::shared_ptr<AppleImage>> &images,
                                 double rowTop, bool withPixelOffsets)
{
    const double cw = cellDimension_->width();
    const double s = backingScale();
    for (const auto &apple : images) {
        // An image with no pixels is skipped rather than drawn as an empty rectangle.
        if (apple->image().isNull()) {
            continue;
        }
        QPointF origin(static_cast<double>(apple->col()) * cw, rowTop);
        if (withPixelOffsets) {
            // Offsets are device pixels into the first cell, rightwards and downwards.
            origin += QPointF(static_cast<double>(apple->kittyPixelOffsetX) / s,
                              static_cast<double>(apple->kittyPixelOffsetY) / s);
        }
        // The stripe's own extent, not its whole-pixel size: at a fractional cell height stripes meet.
        painter.drawImage(QRectF(origin, apple->image().deviceIndependentSize()), apple->image());
    }
}

TerminalView::KittyPlaceholderDrawing TerminalView::makeKittyPlaceholderDrawing() const
{
    const KittyGraphicsState &state = terminal_->kittyGraphics().state;
    // Cached images whose ids are no longer stored are dropped before this paint uses the cache.
    placeholderImages_.keepOnlyStored(state);
    return {virtualPlacementsByImage(state, terminal_->isAlternateBufferActive()), placeholderImages_};
}

void TerminalView::drawKittyPlaceholders(QPainter &painter, std::span<const KittyPlaceholderCell> cells,
                                         double rowTop, KittyPlaceholderDrawing &drawing) const
{
    // With no placeholder cells or no virtual placements there is nothing to place, so no lookups
    // are done.
    if (cells.empty() || drawing.virtualPlacements.empty()) {
        return;
    }
    const double cw = cellDimension_->width();
    const double ch = cellDimension_->height();
    const double s = backingScale();
    for (const KittyPlaceholderCell &cell : cells) {
        const auto placements = drawing.virtualPlacements.find(cell.imageId);
        if (placements == drawing.virtualPlacements.end()) {
            continue;
        }
        // A cell whose image has no matching placement, or whose placement or image cannot be
        // found, is skipped and keeps only its background.
        const std::optional<KittyPlacementRecord> record = placementForPlaceholder(placements->second, cell);
        if (!record) {
            continue;
        }
        const std::optional<QImage> image =
            drawing.images.image(cell.imageId, terminal_->kittyGraphics().state);
        if (!image) {
            continue;
        }
        // The whole placement, placed so that this cell shows its own slice of it.
        const QRectF placement(static_cast<double>(cell.col - cell.placeholderCol) * cw +
                                   static_cast<double>(record->pixelOffsetX) / s,
                               rowTop - static_cast<double>(cell.placeholderRow) * ch +
                                   static_cast<double>(record->pixelOffsetY) / s,
                               static_cast<double>(record->cols) * cw,
                               static_cast<double>(record->rows) * ch);
        // This rejects placements with zero columns or rows, and also a NaN size.
        if (!(placement.width() > 0 && placement.height() > 0)) {
            continue;
        }
        painter.save();
        painter.setClipRect(QRectF(static_cast<double>(cell.col) * cw, rowTop, cw, ch), Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is fitted inside the placement with its aspect ratio kept, and smooth scaling
        // is used because the image is resampled.
        painter.drawImage(aspectFitRect(image->deviceIndependentSize(), placement), *image);
        painter.restore();
    }
}

} // namespace kestrix
