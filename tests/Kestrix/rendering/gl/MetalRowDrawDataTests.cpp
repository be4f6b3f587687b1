/*
 * Draws three rows of segments on the GPU through buildRowDrawData and again through QPainter,
 * then compares the two images pixel by pixel. The rows hold text runs, a selection colour, a wide
 * emoji, a box line, a block element and underline and strikethrough decorations.
 * paintedByQPainter and paintDecorations redraw the QPainter path from the same RowSegments and
 * cell metrics. Any difference in background extents, glyph placement, box or block geometry or
 * decoration strokes therefore shows up as a pixel difference. The frame builder merges each row's
 * cell lists into one FrameDrawData. A second test checks that an oversized cluster's glyphs are
 * clipped to their own cell in every row mode, at scales 1 and 2.
 */
#include "Kestrix/rendering/BlockElementRect.h"
#include "Kestrix/rendering/BoxDrawingPainter.h"
#include "Kestrix/rendering/StrikethroughGeometry.h"
#include "Kestrix/rendering/UnderlineGeometry.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"
#include "Kestrix/view/MetalView.h"
#include "tests/support/PixelComparison.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

constexpr int cols = 16;
// Cells are 9 by 18 pixels with the baseline 4 above the cell bottom, so a row's baseline is its
// top plus 14.
constexpr double cellWidth = 9;
constexpr double cellHeight = 18;
constexpr double baselineOffset = 4;
const QColor background(16, 20, 28);
const QColor foreground(220, 220, 210);

// A fresh style with a 15-pixel DejaVu Sans Mono font; the fixture copies it to vary one field at
// a time.
std::shared_ptr<const TextAttributes> attributes(QColor fg, QColor bg)
{
    auto made = std::make_shared<TextAttributes>();
    made->font = QFont(QStringLiteral("DejaVu Sans Mono"));
    made->font.setPixelSize(15);
    made->foreground = fg;
    made->background = bg;
    return made;
}

// One cell per Unicode scalar, with columns stepping by columnWidth: the emoji at first column 11
// with width 2 takes column 11, and a following scalar would go to 13.
SegmentRun run(std::shared_ptr<const TextAttributes> style, int64_t firstColumn, const QString &text,
               int64_t columnWidth = 1)
{
    SegmentRun made{std::move(style), {}};
    int64_t column = firstColumn;
    for (const uint scalar : text.toUcs4()) {
        // Each scalar becomes its own string, so a character outside the basic plane stays whole
        // rather than splitting into two UTF-16 units.
        made.cells.push_back({column, QString::fromUcs4(reinterpret_cast<const char32_t *>(&scalar), 1)});
        column += columnWidth;
    }
    return made;
}

// Three rows: plain and coloured text, a selection colour, a wide colour emoji, a box line and a lower
// half block; a background that runs to the last column; a single and a dashed underline and a
// strikethrough.
std::vector<RowSegments> fixture()
{
    const auto plain = attributes(foreground, background);
    const auto red = attributes(QColor(240, 80, 60), QColor(40, 60, 90));
    auto selected = std::make_shared<TextAttributes>(*plain);
    selected->selectionBackgroundColor = QColor(80, 80, 160);
    auto underlined = std::make_shared<TextAttributes>(*plain);
    underlined->underlineStyleValue = underlineStyleValue(UnderlineStyle::single);
    underlined->underlineColor = QColor(90, 200, 250);
    auto dashed = std::make_shared<TextAttributes>(*plain);
    dashed->underlineStyleValue = underlineStyleValue(UnderlineStyle::dashed);
    dashed->kestrixUnderlineStyle = static_cast<int64_t>(UnderlineStyle::dashed);
    auto struck = std::make_shared<TextAttributes>(*red);
    struck->strikethroughStyleValue = decorationStyleBits::single;
    std::vector<RowSegments> rows(3);
    rows[0].segments.push_back(
        {0, 1, 3, {run(plain, 0, "Hello,"), run(red, 6, "gpq"), run(selected, 9, "Wy")}});
    rows[0].segments.push_back({11, 2, 1, {run(plain, 11, QStringLiteral("😀"), 2)}});
    rows[0].boxDrawings.push_back({13, 1, 0x2500, QColor(120, 200, 120)});
    rows[0].blockElements.push_back({14, 1, 0x2584, QColor(200, 200, 90), *blockElementRects(0x2584)});
    // Eleven spaces from column 5 end at column 16, the grid's last edge; their non-default
    // background must stop there rather than fill the margin.
    rows[1].segments.push_back({0, 1, 2, {run(plain, 0, "{[|]}"), run(red, 5, "           ")}});
    rows[2].segments.push_back(
        {0, 1, 3, {run(underlined, 0, "under"), run(dashed, 5, "dashes"), run(struck, 11, "gone")}});
    return rows;
}

QFont normalFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(15);
    return font;
}

// The QPainter path's decoration strokes: aliased pens, dashes counted in pen widths.
void paintDecorations(QPainter &painter, const RowSegments &row, double baseline)
{
    const QFontMetricsF normal(normalFont());
    std::vector<DecorationStroke> strokes;
    for (const ViewLineSegment &segment : row.segments) {
        for (const SegmentRun &run : segment.runs) {
            const TextAttributes &attributes = *run.attributes;
            std::vector<std::pair<DecorationStroke, QColor>> coloured;
            strokes.clear();
            if (attributes.underlineStyleValue) {
                // Underlines use the normal font's line width and position whatever the run's font
                // is, while strikethrough below uses the run's own font.
                const UnderlineGeometry geometry(normal.lineWidth(), normal.underlinePos(), cellWidth, 1);
                for (const SegmentCell &cell : run.cells) {
                    // Strokes are appended per cell, starting at the cell's left edge on the
                    // baseline and spanning the segment's column width.
                    geometry.appendStrokes(underlineStyle(attributes), {cell.column * cellWidth, baseline},
                                           segment.columnWidth, strokes);
                }
                for (const DecorationStroke &stroke : strokes) {
                    coloured.emplace_back(stroke, attributes.underlineColor.value_or(foreground));
                }
            }
            if (attributes.strikethroughStyleValue) {
                strokes.clear();
                const QFontMetricsF runFont(attributes.font);
                const StrikethroughGeometry geometry(runFont.lineWidth(), runFont.xHeight(), cellWidth, 1);
                for (const SegmentCell &cell : run.cells) {
                    geometry.appendStrokes(*attributes.strikethroughStyleValue,
                                           {cell.column * cellWidth, baseline}, segment.columnWidth, strokes);
                }
                for (const DecorationStroke &stroke : strokes) {
                    coloured.emplace_back(stroke, attributes.strikethroughColor.value_or(foreground));
                }
            }
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            for (const auto &[stroke, color] : coloured) {
                QPen pen(color, stroke.width);
                pen.setCapStyle(stroke.cap == StrokeCap::round ? Qt::RoundCap : Qt::FlatCap);
                if (stroke.isDashed()) {
                    // QPen dash patterns count in pen widths, so lengths are divided by the stroke
                    // width: a 4-pixel dash with a 2-pixel pen gives 2.
                    pen.setDashPattern({stroke.dash / stroke.width, stroke.gap / stroke.width});
                }
                painter.setPen(pen);
                QPolygonF line;
                for (const PointF point : stroke.points) {
                    line << QPointF(point.x, point.y);
                }
                painter.drawPolyline(line);
            }
            painter.restore();
        }
    }
}

// What the QPainter path draws for these rows.
QImage paintedByQPainter(const std::vector<RowSegments> &rows, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    CellTextPainter text({cellWidth, cellHeight, baselineOffset});
    for (size_t r = 0; r < rows.size(); ++r) {
        const double rowTop = static_cast<double>(r) * cellHeight;
        for (const ViewLineSegment &segment : rows[r].segments) {
            for (const SegmentRun &run : segment.runs) {
                const int64_t start = run.cells.front().column;
                // End is one past the last cell: "Wy" at columns 9 and 10 with width 1 gives 11.
                const int64_t end = run.cells.back().column + segment.columnWidth;
                const QColor color =
                    run.attributes->selectionBackgroundColor.value_or(run.attributes->background);
                QRectF rect(start * cellWidth, rowTop, (end - start) * cellWidth, cellHeight);
                // A run reaching the last column with the default background is stretched to the
                // image edge (149 instead of 144); any other colour stops at the grid.
                if (end >= cols && color == background) {
                    rect.setRight(size.width());
                }
                painter.fillRect(rect, color);
            }
        }
        for (const BoxDrawingRenderItem &item : rows[r].boxDrawings) {
            // Box strokes take their base thickness from the normal font's line width at scale 1,
            // as the GPU geometry receives the same width.
            const BoxDrawingGlyph glyph = drawBoxDrawingCharacter(
                item.code, boxDrawingBaseThickness(QFontMetricsF(normalFont()).lineWidth(), 1), cellWidth,
                cellHeight, 1);
            painter.save();
            painter.translate(item.column * cellWidth, rowTop);
            paintBoxDrawingGlyph(painter, glyph, item.color);
            painter.restore();
        }
        for (const BlockElementRenderItem &item : rows[r].blockElements) {
            const RectF cell{item.column * cellWidth, rowTop, cellWidth, cellHeight};
            for (const BlockElementRect &rect : item.rects) {
                // Scale 1 without anti-aliasing, matching antiAliasBlockGlyphs being false on the
                // GPU side.
                const std::optional<RectF> fill = blockElementFillRect(rect, cell, 1, false);
                painter.fillRect(QRectF(fill->x, fill->y, fill->width, fill->height), item.color);
            }
        }
        // Antialiasing is turned on only for text, after all fills and box and block shapes are
        // drawn.
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (const ViewLineSegment &segment : rows[r].segments) {
            for (const SegmentRun &run : segment.runs) {
                painter.setPen(run.attributes->foreground);
                text.drawRun(painter, run.attributes->font, run.cells, segment.columnWidth,
                             rowTop + cellHeight - baselineOffset);
            }
        }
        // Decorations go last so they sit over the glyphs, on the same baseline.
        paintDecorations(painter, rows[r], rowTop + cellHeight - baselineOffset);
    }
    return image;
}

TEST(MetalRowDrawData, RowsDrawnOnTheGpuMatchTheQPainterPath)
{
    // 16 columns of 9 pixels plus a 5-pixel right margin; 58 is three 18-pixel rows plus 4.
    const QSize size(cols * 9 + 5, 58);
    MetalView view;
    view.resize(size);
    MetalTerminalRenderer renderer(nullptr, &view);
    view.setDelegate(&renderer);
    view.grabFramebuffer();
    ASSERT_TRUE(renderer.isReady());
    renderer.setClearColor(background);
    const std::vector<RowSegments> rows = fixture();
    // Called with the frame's scale; each row is built on its own and its cell lists are appended
    // to one frame.
    renderer.setFrameBuilder([&](double scale) {
        CellTextPainter text({cellWidth, cellHeight, baselineOffset});
        FrameDrawData frame;
        for (size_t r = 0; r < rows.size(); ++r) {
            MetalRowGeometry geometry;
            geometry.screenRow = static_cast<int64_t>(r);
            geometry.cellWidth = cellWidth;
            geometry.cellHeight = cellHeight;
            geometry.baselineOffset = baselineOffset;
            geometry.viewWidth = size.width();
            geometry.viewHeight = size.height();
            geometry.scale = scale;
            geometry.cols = cols;
            geometry.nativeBackground = background;
            geometry.nativeForeground = foreground;
            // Underline metrics come from the same normal font that paintDecorations uses, so both
            // paths compute the same strokes.
            geometry.underlineThickness = QFontMetricsF(normalFont()).lineWidth();
            geometry.underlinePosition = QFontMetricsF(normalFont()).underlinePos();
            geometry.antiAliasBlockGlyphs = false;
            RowDrawData row = renderer.buildRowDrawData(rows[r], geometry, text);
            for (auto [to, from] : {std::pair{&frame.backgroundCells, &row.backgroundCells},
                                    std::pair{&frame.decorationCells, &row.decorationCells}}) {
                to->insert(to->end(), from->begin(), from->end());
            }
            frame.glyphCellsGray.insert(frame.glyphCellsGray.end(), row.glyphCellsGray.begin(),
                                        row.glyphCellsGray.end());
            frame.glyphCellsColor.insert(frame.glyphCellsColor.end(), row.glyphCellsColor.begin(),
                                         row.glyphCellsColor.end());
            frame.decorationStrokeCells.insert(frame.decorationStrokeCells.end(),
                                               row.decorationStrokeCells.begin(),
                                               row.decorationStrokeCells.end());
        }
        // Only the aggregated frame is filled; the other parts of DrawData are left empty.
        return DrawData{{}, std::move(frame), {}, {}, {}};
    });
    const QImage drawn = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage expected = paintedByQPainter(rows, size);

    const PixelDifference difference = comparePixels(drawn, expected, QRect(QPoint(0, 0), size));
    // Both place the same glyph bitmaps on the same whole pixels: no pixel is more than a rounding
    // step apart, and on average they agree to within a tenth of a step.
    EXPECT_LE(difference.worst, 2);
    EXPECT_LT(difference.mean(), 0.1);
    // Right margin of the first row (its last cell's background is not the default): the frame colour.
    EXPECT_EQ(drawn.pixel(size.width() - 2, 2), background.rgb());
    // Second row: the red run's background stops at column 16, then the margin.
    EXPECT_EQ(drawn.pixel(15 * 9 + 4, 30), QColor(40, 60, 90).rgb());
    EXPECT_EQ(drawn.pixel(size.width() - 2, 30), background.rgb());
    // The selection colour replaces the background; the block fills its lower half.
    EXPECT_EQ(drawn.pixel(9 * 9 + 1, 1), QColor(80, 80, 160).rgb());
    // x 130 is in column 14 and y 16 in the lower half of the first row, where the block fills.
    EXPECT_EQ(drawn.pixel(14 * 9 + 4, 16), QColor(200, 200, 90).rgb());
    EXPECT_EQ(drawn.pixel(14 * 9 + 4, 16), expected.pixel(14 * 9 + 4, 16));
    // No atlas growth happened during the build, so the frame was drawn from a single build.
    EXPECT_FALSE(renderer.atlasInvalidatedDuringBuild);
}

TEST(MetalRowDrawData, AClustersGlyphsAreCutToItsOwnCellsInEveryRowMode)
{
    // A font far larger than the cell: the shaped cluster in column 3 of row 1 overflows on every side.
    MetalView view;
    view.resize(cols * 9, 54);
    MetalTerminalRenderer renderer(nullptr, &view);
    view.setDelegate(&renderer);
    view.grabFramebuffer();
    ASSERT_TRUE(renderer.isReady());
    auto huge = attributes(foreground, background);
    // The attributes were made non-const by make_shared, so casting away const to enlarge the font
    // is allowed.
    std::const_pointer_cast<TextAttributes>(huge)->font.setPixelSize(60);
    RowSegments row;
    // W with two combining marks forms a single cluster in column 3.
    row.segments.push_back({3, 1, 1, {SegmentRun{huge, {{3, QStringLiteral("W\u0301\u0323")}}}}});
    for (const double scale : {1.0, 2.0}) {
        for (const LineRenderMode mode : {LineRenderMode::single, LineRenderMode::doubleWidth,
                                          LineRenderMode::doubledTop, LineRenderMode::doubledDown}) {
            MetalRowGeometry geometry;
            geometry.screenRow = 1;
            geometry.cellWidth = cellWidth;
            geometry.cellHeight = cellHeight;
            geometry.baselineOffset = baselineOffset;
            geometry.viewWidth = cols * 9;
            geometry.viewHeight = 54;
            geometry.scale = scale;
            geometry.cols = cols;
            geometry.renderMode = mode;
            CellTextPainter text({cellWidth, cellHeight, baselineOffset});
            const RowDrawData data = renderer.buildRowDrawData(row, geometry, text);
            ASSERT_FALSE(data.glyphCellsGray.empty());
            // The cell in y-up pixels, twice as wide in a doubled row; doubled height shows the
            // row's own band only.
            const double stretch = mode == LineRenderMode::single ? 1 : 2;
            // Column 3's left edge is 3 × 9 × scale × stretch, e.g. 54 at scale 2 in a doubled
            // row.
            const double left = 3 * cellWidth * scale * stretch;
            const double right = left + cellWidth * scale * stretch;
            // Rows count from the top, so row 1's bottom in y-up pixels is the height minus two
            // rows: (54 − 36) × scale, 18 at scale 1.
            const double bottom = (54 - 2 * cellHeight) * scale;
            const double top = bottom + cellHeight * scale;
            for (const TextCell &cell : data.glyphCellsGray) {
                // The 0.01 margin absorbs floating-point rounding in the clipped positions.
                EXPECT_GE(cell.position.x, left - 0.01);
                EXPECT_LE(cell.position.x + cell.size.x, right + 0.01);
                EXPECT_GE(cell.position.y, bottom - 0.01);
                EXPECT_LE(cell.position.y + cell.size.y, top + 0.01);
            }
        }
    }
}

} // namespace
} // namespace kestrix
