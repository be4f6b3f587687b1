/*
 * Turns a cursor state into coloured triangles in y-up pixels. Nothing is drawn when the cursor is
 * hidden, off screen, outside its line, or in the off phase of a blinking style. An unfocused
 * cursor becomes an outline of four bars; a focused one becomes a filled block, an underline or a
 * bar according to its style. Only a focused block also reports its rectangle, so that the
 * character under it can be drawn on top.
 */
#include "Kestrix/rendering/gpu/MetalCursorDrawData.h"

#include <algorithm>

namespace kestrix {

namespace {

bool blinks(CursorStyle style)
{
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline ||
           style == CursorStyle::blinkBar;
}

void appendQuad(std::vector<ColorVertex> &vertices, float x0, float y0, float x1, float y1,
                const GpuColor &color)
{
    // Texture coordinates stay at zero because only the colour is used.
    const auto corner = [&](float x, float y) { return ColorVertex{{x, y}, {0, 0}, color}; };
    vertices.insert(vertices.end(), {corner(x0, y0), corner(x1, y0), corner(x0, y1), corner(x1, y0),
                                     corner(x1, y1), corner(x0, y1)});
}

bool visible(const MetalCursorState &s)
{
    // Blinking styles show only while blinkOn is set; steady styles ignore it.
    return !s.hidden && s.line >= 0 && s.line >= s.firstVisible && s.line <= s.lastVisible &&
           s.line < s.lineCount && s.column >= 0 && s.column < s.cols && (!blinks(s.style) || s.blinkOn);
}

} // namespace

MetalCursorDrawData buildCursorDrawData(const MetalCursorState &s)
{
    MetalCursorDrawData data;
    if (!visible(s)) {
        return data;
    }
    // Double-width and double-height lines double the cursor's x position and width.
    const double factor = s.renderMode == BufferLine::RenderLineMode::single ? 1 : 2;
    // Y counts up from the bottom, and the screen row is line - yDisp. For example, viewHeight
    // 480, cellHeight 20 and screen row 0 give rowBottom 460.
    const double rowBottom = s.viewHeight - static_cast<double>(s.line - s.yDisp + 1) * s.cellHeight;
    // A wide character spreads the cursor over its cell count, never fewer than one cell.
    const double columns = static_cast<double>(std::max<int64_t>(1, s.cellColumns));
    const auto x0 = static_cast<float>(static_cast<double>(s.column) * s.cellWidth * s.scale * factor);
    const auto x1 = static_cast<float>(x0 + s.cellWidth * s.scale * factor * columns);
    const auto y0 = static_cast<float>(rowBottom * s.scale);
    const auto y1 = static_cast<float>(y0 + s.cellHeight * s.scale);
    if (!s.focused) {
        // The outline is 3 points thick, scaled, but never under one pixel. The side bars are
        // inset by t so the corners are not drawn twice.
        const auto t = static_cast<float>(std::max(1.0, 3 * s.scale));
        appendQuad(data.colorVertices, x0, y0, x1, y0 + t, s.color);
        appendQuad(data.colorVertices, x0, y1 - t, x1, y1, s.color);
        appendQuad(data.colorVertices, x0, y0 + t, x0 + t, y1 - t, s.color);
        appendQuad(data.colorVertices, x1 - t, y0 + t, x1, y1 - t, s.color);
        return data;
    }
    // Underline and bar thickness is 2 points, scaled, but at least one pixel.
    const auto t = static_cast<float>(std::max(1.0, 2 * s.scale));
    switch (s.style) {
    case CursorStyle::blinkBlock:
    case CursorStyle::steadyBlock:
        appendQuad(data.colorVertices, x0, y0, x1, y1, s.color);
        data.blockRect = MetalCursorRect{x0, y0, x1, y1};
        break;
    case CursorStyle::blinkUnderline:
    case CursorStyle::steadyUnderline:
        appendQuad(data.colorVertices, x0, y0, x1, y0 + t, s.color);
        break;
    case CursorStyle::blinkBar:
    case CursorStyle::steadyBar:
        appendQuad(data.colorVertices, x0, y0, x0 + t, y1, s.color);
        break;
    }
    return data;
}

} // namespace kestrix
