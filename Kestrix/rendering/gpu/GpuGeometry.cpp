/*
 * Geometry helpers for the GPU renderer. Rectangles are stretched by a line's render mode and cut
 * to a row's clip, with texture coordinates cut in the same proportion. They are then turned into
 * six-vertex image quads. The file also fits an image's aspect into a target, finds the Kitty
 * placement a placeholder cell belongs to, and works out the range of visible buffer lines.
 * makeImageDraw chains the others: it scales points to pixels, then calls applyRenderMode, then
 * clipTexturedRect. No state is shared, and every function reads only its arguments.
 */
#include "Kestrix/rendering/gpu/GpuGeometry.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

// Takes the per-axis minimum and maximum, so the result is well formed whichever corner each point
// holds.
GpuRect ordered(GpuPoint a, GpuPoint b)
{
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

// Both axes must be strictly positive; a zero-width or zero-height rectangle, or one with min past
// max, counts as empty.
bool hasArea(const GpuRect &rect)
{
    return rect.max.x > rect.min.x && rect.max.y > rect.min.y;
}

// Maps the span [from, from + length] linearly onto [texFrom, texTo]. For example, value 15 in a
// rect starting at 10 with length 20, on texture 0..1, gives 0 + 5/20 * 1 = 0.25.
float proportion(float value, float from, float length, float texFrom, float texTo)
{
    return texFrom + (value - from) / length * (texTo - texFrom);
}

} // namespace

GpuRect applyRenderMode(const GpuRect &rect, LineRenderMode mode, float anchorY)
{
    GpuPoint a = rect.min;
    GpuPoint b = rect.max;
    // Every mode other than single doubles x; for example, x 10..20 becomes 20..40.
    if (mode != LineRenderMode::single) {
        a.x *= 2;
        b.x *= 2;
    }
    // Double-height modes map y to 2y - anchorY, which keeps anchorY fixed: with anchorY 100, y
    // 60..80 becomes 20..60.
    if (mode == LineRenderMode::doubledTop || mode == LineRenderMode::doubledDown) {
        a.y = 2 * a.y - anchorY;
        b.y = 2 * b.y - anchorY;
    }
    return ordered(a, b);
}

std::optional<GpuRect> clipRect(const GpuRect &rect, const GpuClip &clip)
{
    // An unclipped clip returns the rect unchanged, even one without area.
    if (clip.unclipped) {
        return rect;
    }
    // This is the intersection: the larger minimum and the smaller maximum on each axis. For
    // example, x 0..10 against a clip of 5..20 gives 5..10.
    const GpuRect cut{{std::max(rect.min.x, clip.rect.min.x), std::max(rect.min.y, clip.rect.min.y)},
                      {std::min(rect.max.x, clip.rect.max.x), std::min(rect.max.y, clip.rect.max.y)}};
    // Disjoint or merely touching rectangles leave min >= max on some axis, and that is reported
    // as nothing rather than as an inverted rectangle.
    if (!hasArea(cut)) {
        return std::nullopt;
    }
    return cut;
}

std::optional<TexturedRect> clipTexturedRect(const TexturedRect &quad, const GpuClip &clip)
{
    if (clip.unclipped) {
        return quad;
    }
    // Rejecting rectangles without area first keeps width() and height() non-zero for the division
    // inside proportion.
    if (!hasArea(quad.rect)) {
        return std::nullopt;
    }
    const std::optional<GpuRect> cut = clipRect(quad.rect, clip);
    if (!cut) {
        return std::nullopt;
    }
    const GpuRect &r = quad.rect;
    const GpuRect &t = quad.texture;
    // Each cut edge is mapped through the original rect onto the texture rect, so the visible part
    // samples the same texels it did before the cut. For example, x 0..40 with texture 0..1, cut
    // to 10..30, gives texture 0.25..0.75.
    return TexturedRect{*cut,
                        {{proportion(cut->min.x, r.min.x, r.width(), t.min.x, t.max.x),
                          proportion(cut->min.y, r.min.y, r.height(), t.min.y, t.max.y)},
                         {proportion(cut->max.x, r.min.x, r.width(), t.min.x, t.max.x),
                          proportion(cut->max.y, r.min.y, r.height(), t.min.y, t.max.y)}}};
}

RectF aspectFitRect(double imageWidth, double imageHeight, const RectF &target)
{
    // The condition is written as a negated conjunction so that NaN sizes, which fail every
    // comparison, also fall back to the target.
    if (!(imageWidth > 0 && imageHeight > 0 && target.width > 0 && target.height > 0)) {
        return target;
    }
    // The smaller ratio makes the image fit on both axes. For example, a 200x100 image in a
    // 100x100 target gives factor min(0.5, 1) = 0.5 and size 100x50, which is shifted down 25 to
    // centre it.
    const double factor = std::min(target.width / imageWidth, target.height / imageHeight);
    const double width = imageWidth * factor;
    const double height = imageHeight * factor;
    return {target.x + (target.width - width) / 2, target.y + (target.height - height) / 2, width, height};
}

std::optional<ImageDraw> makeImageDraw(std::shared_ptr<GpuTexture> texture, LineRenderMode mode,
                                       const GpuClip &clip, const GpuRect &destination,
                                       const GpuRect &textureRect, float anchorY, double scale)
{
    // The destination is in points; multiplying by scale turns it into the pixels that the render
    // mode and the clip work in.
    const auto s = static_cast<float>(scale);
    const GpuRect scaled{{destination.min.x * s, destination.min.y * s},
                         {destination.max.x * s, destination.max.y * s}};
    const std::optional<TexturedRect> quad =
        clipTexturedRect({applyRenderMode(scaled, mode, anchorY), textureRect}, clip);
    if (!quad) {
        return std::nullopt;
    }
    const GpuRect &p = quad->rect;
    const GpuRect &t = quad->texture;
    const GpuColor white{1, 1, 1, 1};
    ImageDraw draw{std::move(texture), {}};
    // Two triangles: (min,min), (max,min), (min,max), then (max,min), (max,max), (min,max). Each
    // texture corner follows its position corner.
    draw.vertices = {
        {{p.min.x, p.min.y}, {t.min.x, t.min.y}, white}, {{p.max.x, p.min.y}, {t.max.x, t.min.y}, white},
        {{p.min.x, p.max.y}, {t.min.x, t.max.y}, white}, {{p.max.x, p.min.y}, {t.max.x, t.min.y}, white},
        {{p.max.x, p.max.y}, {t.max.x, t.max.y}, white}, {{p.min.x, p.max.y}, {t.min.x, t.max.y}, white},
    };
    return draw;
}

std::optional<KittyPlacementRecord> placementForPlaceholder(std::span<const KittyPlacementRecord> placements,
                                                            const KittyPlaceholderCell &cell)
{
    for (const KittyPlacementRecord &placement : placements) {
        // A placementId of 0 in the cell matches any placement.
        const bool named = cell.placementId == 0 || cell.placementId == placement.placementId;
        // The cell's column and row must lie inside the placement's grid, so a placement with no
        // columns or no rows never matches.
        const bool holdsCell = placement.cols > 0 && placement.rows > 0 && cell.placeholderCol >= 0 &&
                               cell.placeholderRow >= 0 && cell.placeholderCol < placement.cols &&
                               cell.placeholderRow < placement.rows;
        if (named && holdsCell) {
            return placement;
        }
    }
    return std::nullopt;
}

std::optional<LineIndexRange> visibleLineRange(int64_t yDisp, int64_t rows, int64_t lineCount)
{
    // With no lines or no rows, nothing is on screen.
    if (lineCount <= 0 || rows <= 0) {
        return std::nullopt;
    }
    // The last line is clamped to the buffer's end. For example, yDisp 95, rows 10 and lineCount
    // 100 give min(104, 99) = 99, so the range is 95..99.
    const int64_t last = std::min(yDisp + rows - 1, lineCount - 1);
    // A yDisp at or past lineCount makes last smaller than yDisp; a negative yDisp is rejected as
    // well.
    if (last < yDisp || yDisp < 0) {
        return std::nullopt;
    }
    return LineIndexRange{yDisp, last};
}

} // namespace kestrix
