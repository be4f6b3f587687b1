// Placing font glyphs and the procedural box and block glyphs in the atlases on first use.

#include "Kestrix/rendering/BlockElementRect.h"
#include "Kestrix/rendering/BoxDrawingGlyph.h"
#include "Kestrix/rendering/BoxDrawingPainter.h"
#include "Kestrix/rendering/DecorationStrokePainter.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace kestrix {

namespace {

// The box drawing range (U+2500 to U+257F) and the block element range right after it (U+2580 to
// U+259F) are the only code points drawn procedurally here; both bounds are inclusive.
constexpr uint32_t firstBoxDrawing = 0x2500;
constexpr uint32_t lastBoxDrawing = 0x257F;
constexpr uint32_t firstBlockElement = 0x2580;
constexpr uint32_t lastBlockElement = 0x259F;

// Copies the image into a tightly packed buffer of four bytes per pixel in the image's own byte
// order. The copy goes one scanline at a time because a QImage row may be padded beyond width × 4
// bytes, and a single copy of the whole image would shear the rows.
GlyphBitmap bitmapOf(const QImage &image)
{
    GlyphBitmap bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    bitmap.pixels.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()) * 4);
    for (int row = 0; row < image.height(); ++row) {
        std::memcpy(bitmap.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(image.width()) * 4,
                    image.constScanLine(row), static_cast<size_t>(image.width()) * 4);
    }
    return bitmap;
}

// The block's rectangles in white at their alpha over an area of the bitmap's size in points.
bool paintBlockElement(QPainter &painter, uint32_t codePoint, const QSizeF &area, double scale,
                       bool antiAlias)
{
    // A code point without rectangles yields false, so the caller returns nothing and caches
    // nothing.
    const auto rects = blockElementRects(codePoint);
    if (!rects || rects->empty()) {
        return false;
    }
    // Rectangles are laid out in points. Scaling by device pixels per point lands them on the
    // bitmap's pixels: an area of 8 × 16 points at scale 2 fills 16 × 32 pixels.
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, antiAlias);
    const RectF cell{0, 0, area.width(), area.height()};
    for (const BlockElementRect &rect : *rects) {
        // An empty result skips that rectangle. Whether anti-aliasing is off is passed on, so
        // aliased and smooth fills may get different rectangles.
        if (const std::optional<RectF> fill = blockElementFillRect(rect, cell, scale, !antiAlias)) {
            QColor white(Qt::white);
            // The colour is always white; only the alpha carries the rectangle's shade.
            white.setAlphaF(static_cast<float>(blockElementFillAlpha(rect.alpha, 1.0)));
            painter.fillRect(QRectF(fill->x, fill->y, fill->width, fill->height), white);
        }
    }
    return true;
}

} // namespace

// Family, style name, weight and style, joined with '|', name the font in cache keys. Pixel size
// is not part of the name; each key holds it separately.
QString MetalTerminalRenderer::fontName(const QRawFont &font)
{
    return QStringLiteral("%1|%2|%3|%4")
        .arg(font.familyName(), font.styleName())
        .arg(font.weight())
        .arg(static_cast<int>(font.style()));
}

QRawFont MetalTerminalRenderer::scaledFont(const QRawFont &font, double scale)
{
    // The key's size is the scaled pixel size, for example 13 px at scale 2 gives 26. The glyph is
    // always 0, so a font scaled again to the same size is found in the cache.
    const GlyphKey key{fontName(font), font.pixelSize() * scale, 0};
    if (const auto found = scaledFontCache.find(key); found != scaledFontCache.end()) {
        return found->second;
    }
    QRawFont scaled = font;
    scaled.setPixelSize(key.size);
    scaledFontCache.emplace(key, scaled);
    return scaled;
}

std::optional<AtlasRegion> MetalTerminalRenderer::placeInAtlas(GlyphAtlas &atlas, const GlyphBitmap &bitmap)
{
    // The size before allocating is kept because allocating may grow the atlas. noteAtlasChange
    // compares against it whether or not a region was found.
    const int previousSize = atlas.size();
    const std::optional<AtlasRegion> region = atlas.allocate(bitmap.width, bitmap.height);
    noteAtlasChange(atlas, previousSize);
    if (region) {
        // Pixels are uploaded only into a region that was found. An empty result means the bitmap
        // did not fit, and nothing was uploaded.
        atlas.upload(bitmap, *region);
    }
    return region;
}

std::optional<GlyphEntry> MetalTerminalRenderer::glyphEntry(quint32 glyph, const QRawFont &font,
                                                            double stretchX, double stretchY,
                                                            double originFraction)
{
    // Stretch and origin fraction are part of the key, so one glyph drawn with different stretches
    // gets separate bitmaps.
    const GlyphKey key{fontName(font), font.pixelSize(), glyph, stretchX, stretchY, originFraction};
    if (const auto found = glyphCache.find(key); found != glyphCache.end()) {
        return found->second;
    }
    // Without both atlases nothing is rasterized or cached, so a later call tries again.
    if (!grayscaleAtlas || !colorAtlas) {
        return std::nullopt;
    }
    const std::optional<GlyphBitmap> bitmap =
        rasterizer.rasterize(glyph, font, stretchX, stretchY, originFraction);
    // Failures are not cached: a glyph that does not rasterize, or whose bitmap does not fit, is
    // tried again on every request.
    if (!bitmap) {
        return std::nullopt;
    }
    const std::optional<AtlasRegion> region =
        placeInAtlas(bitmap->isColor ? *colorAtlas : *grayscaleAtlas, *bitmap);
    if (!region) {
        return std::nullopt;
    }
    const GlyphEntry entry{*region,
                           bitmap->width,
                           bitmap->height,
                           bitmap->bearingX,
                           bitmap->bearingY,
                           bitmap->isColor,
                           bitmap->isColor ? GlyphAtlasKind::color : GlyphAtlasKind::grayscale};
    glyphCache.emplace(key, entry);
    return entry;
}

std::optional<CustomGlyphEntry> MetalTerminalRenderer::customGlyphEntry(uint32_t codePoint, int widthPx,
                                                                        int heightPx, int baseThicknessPx,
                                                                        bool antiAlias, double scale,
                                                                        int stretchX, int stretchY)
{
    // The key rounds scale to a whole number of at least 1: a scale of 0.4 gives 1 and 1.5 gives
    // 2.
    const CustomGlyphKey key{
        codePoint, widthPx,  heightPx, baseThicknessPx, std::max<int64_t>(1, std::llround(scale)),
        antiAlias, stretchX, stretchY};
    if (const auto found = customGlyphCache.find(key); found != customGlyphCache.end()) {
        return found->second;
    }
    const bool box = codePoint >= firstBoxDrawing && codePoint <= lastBoxDrawing;
    const bool block = codePoint >= firstBlockElement && codePoint <= lastBlockElement;
    // A cell larger than the atlas could never be placed; it is not drawn at all.
    const int64_t imageWidth = static_cast<int64_t>(widthPx) * stretchX;
    // The products are taken in 64 bits, so a large stretch cannot overflow int before the
    // comparison with the atlas limit.
    const int64_t imageHeight = static_cast<int64_t>(heightPx) * stretchY;
    // Only the two procedural ranges are drawn. The code also needs a positive size and stretch, a
    // grayscale atlas, an image no larger than that atlas allows, and a positive finite scale.
    if (!(box || block) || widthPx < 1 || heightPx < 1 || stretchX < 1 || stretchY < 1 || !grayscaleAtlas ||
        imageWidth > grayscaleAtlas->maxSize() || imageHeight > grayscaleAtlas->maxSize() || !(scale > 0) ||
        !std::isfinite(scale)) {
        return std::nullopt;
    }
    // Both sides fit in int because each is at most the atlas's maximum size.
    QImage image(static_cast<int>(imageWidth), static_cast<int>(imageHeight),
                 QImage::Format_ARGB32_Premultiplied);
    // A null image means the pixels could not be allocated.
    if (image.isNull()) {
        return std::nullopt;
    }
    // Pixels no shape covers must have zero alpha.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // A stretched cell is the cell's glyph drawn through the QPainter path's scaled row transform.
        painter.scale(stretchX, stretchY);
        // The area in points is the pixel size over the scale, for example 20 px at scale 2 gives
        // 10 points. The painters scale back by the same factor.
        const QSizeF area(widthPx / scale, heightPx / scale);
        if (box) {
            const BoxDrawingGlyph geometry =
                drawBoxDrawingCharacter(codePoint, baseThicknessPx, area.width(), area.height(), scale);
            paintBoxDrawingGlyph(painter, geometry, Qt::white);
        } else if (!paintBlockElement(painter, codePoint, area, scale, antiAlias)) {
            // Returning here ends the painter as well, and no entry is cached for that code point.
            return std::nullopt;
        }
    }
    // The painter's scope has closed by now, so painting is finished before the pixels are copied.
    const std::optional<AtlasRegion> region = placeInAtlas(*grayscaleAtlas, bitmapOf(image));
    if (!region) {
        return std::nullopt;
    }
    // The entry has the image's stretched size, not the cell's.
    const CustomGlyphEntry entry{*region, image.width(), image.height()};
    customGlyphCache.emplace(key, entry);
    return entry;
}

std::optional<PlacedStroke> MetalTerminalRenderer::decorationStrokeEntry(const DecorationStroke &stroke,
                                                                         const QTransform &toDevice)
{
    // A stroke needs two points and a positive, finite width.
    if (stroke.points.size() < 2 || !(stroke.width > 0) || !std::isfinite(stroke.width) || !grayscaleAtlas) {
        return std::nullopt;
    }
    std::vector<QPointF> mapped;
    mapped.reserve(stroke.points.size());
    for (PointF point : stroke.points) {
        mapped.push_back(toDevice.map(QPointF(point.x, point.y)));
    }
    double minX = mapped.front().x();
    double maxX = minX;
    double minY = mapped.front().y();
    double maxY = minY;
    for (const QPointF &point : mapped) {
        // The extents start from the first point, but any non-finite point, the first included,
        // rejects the stroke.
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            return std::nullopt;
        }
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    // Room for the pen (and its caps) on every side, and a pixel more for rounding.
    const double pad =
        std::ceil(stroke.width * std::max(std::abs(toDevice.m11()), std::abs(toDevice.m22()))) + 2;
    // Bounds are snapped outward to whole pixels: a minX of 10.3 with a pad of 4 gives a left of
    // floor(6.3) = 6.
    const double left = std::floor(minX - pad);
    const double top = std::floor(minY - pad);
    const double width = std::ceil(maxX + pad) - left;
    const double height = std::ceil(maxY + pad) - top;
    const auto maxSize = static_cast<double>(grayscaleAtlas->maxSize());
    // Besides the atlas limit, the corner is kept within ±1e9 so that the casts to int64_t below
    // stay in range.
    if (!(width >= 1 && height >= 1 && width <= maxSize && height <= maxSize) || std::abs(left) > 1e9 ||
        std::abs(top) > 1e9) {
        return std::nullopt;
    }
    // Moving the bitmap's corner by whole pixels leaves the aliased stroke's pixels as they are, so a
    // stroke of the same shape reuses the bitmap wherever it lies.
    DecorationStrokeKey key{{},
                            stroke.width,
                            stroke.dash,
                            stroke.gap,
                            stroke.cap == StrokeCap::round,
                            toDevice.m11(),
                            toDevice.m22()};
    key.devicePoints.reserve(mapped.size() * 2);
    for (const QPointF &point : mapped) {
        key.devicePoints.push_back(point.x() - left);
        key.devicePoints.push_back(point.y() - top);
    }
    // The cached bitmap is paired with this stroke's own device-pixel corner, which a cache hit
    // does not have.
    const auto placed = [&](const CustomGlyphEntry &entry) {
        return PlacedStroke{entry, static_cast<int64_t>(left), static_cast<int64_t>(top)};
    };
    if (const auto found = decorationStrokeCache.find(key); found != decorationStrokeCache.end()) {
        return placed(found->second);
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The device mapping is applied first, and then the shift, so the bounding box's corner
        // lands on the image's origin.
        painter.setTransform(toDevice * QTransform::fromTranslate(-left, -top));
        paintDecorationStroke(painter, stroke, Qt::white);
    }
    const std::optional<AtlasRegion> region = placeInAtlas(*grayscaleAtlas, bitmapOf(image));
    if (!region) {
        return std::nullopt;
    }
    const CustomGlyphEntry entry{*region, image.width(), image.height()};
    // The entry is cached only once the bitmap has been placed, so a stroke that did not fit is
    // tried again.
    decorationStrokeCache.emplace(std::move(key), entry);
    return placed(entry);
}

} // namespace kestrix
