// A frame from the terminal's visible lines: rows reused from the row cache while their line and
// everything else they depend on stay the same, rebuilt otherwise, then the cursor.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"

#include <QFontMetricsF>

#include <algorithm>

namespace kestrix {

namespace {

// Appends a copy of every item, keeping their order.
template <typename Item> void appendAll(std::vector<Item> &to, const std::vector<Item> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

bool blinks(CursorStyle style)
{
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline ||
           style == CursorStyle::blinkBar;
}

// Equal for equal placements whatever order the table yields them in.
uint64_t placementsSummary(const MetalVirtualPlacements &placements)
{
    // Starting from the image count and adding one seed per image makes the sum independent of the
    // table's iteration order. Within an image, the records are hashed in list order.
    uint64_t summary = placements.size();
    for (const auto &[id, records] : placements) {
        size_t seed = id;
        for (const KittyPlacementRecord &record : records) {
            for (const int64_t value : {static_cast<int64_t>(record.placementId), record.pixelOffsetX,
                                        record.pixelOffsetY, record.cols, record.rows}) {
                seed = hashCombine(seed, std::hash<int64_t>{}(value));
            }
        }
        summary += seed;
    }
    return summary;
}

CacheSignature signatureOf(const MetalFrameSource &source, double scale,
                           const MetalVirtualPlacements &placements)
{
    const Terminal &terminal = *source.terminal;
    const QFont &font = source.normalFont;
    // Everything a built row depends on apart from its own line goes into this signature, and any
    // change to it clears the whole row cache. The font size is its pixel size when set, otherwise
    // its point size.
    return {scale,
            source.cellWidth,
            source.cellHeight,
            source.viewWidth,
            source.viewHeight,
            terminal.buffer()->yDisp(),
            terminal.rows(),
            terminal.cols(),
            font.key(),
            font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(),
            terminal.isAlternateBufferActive(),
            kittyCacheStamp(terminal.kittyGraphics().state),
            source.appearance,
            placementsSummary(placements)};
}

// The visible part of the lines the view saw change; nothing when none of them is visible.
std::optional<LineIndexRange> visibleDirtyLines(const std::optional<LineIndexRange> &dirty,
                                                LineIndexRange visible)
{
    if (!dirty) {
        return std::nullopt;
    }
    // For example, dirty 3..50 against visible 40..63 gives 40..50, while dirty 0..10 gives
    // 40..10, which is dropped.
    const LineIndexRange clamped{std::max(dirty->first, visible.first), std::min(dirty->last, visible.last)};
    if (clamped.last < clamped.first) {
        return std::nullopt;
    }
    return clamped;
}

// Fills the fields shared by every row of the frame. The caller fills in screenRow, renderMode and
// the placement pointers.
MetalRowGeometry frameGeometry(const MetalFrameSource &source, double scale)
{
    const QFontMetricsF normal(source.normalFont);
    MetalRowGeometry geometry;
    geometry.cellWidth = source.cellWidth;
    geometry.cellHeight = source.cellHeight;
    geometry.baselineOffset = source.baselineOffset;
    geometry.viewWidth = source.viewWidth;
    geometry.viewHeight = source.viewHeight;
    geometry.scale = scale;
    geometry.cols = source.terminal->cols();
    geometry.nativeBackground = source.nativeBackground;
    geometry.nativeForeground = source.nativeForeground;
    // Underline metrics come from the normal font.
    geometry.underlineThickness = normal.lineWidth();
    geometry.underlinePosition = normal.underlinePos();
    geometry.antiAliasBlockGlyphs = source.antiAliasBlockGlyphs;
    // A non-positive backing scale falls back to 1.
    geometry.backingScale = source.backingScale > 0 ? source.backingScale : 1;
    return geometry;
}

} // namespace

void appendRowToFrame(FrameDrawData &frame, const RowDrawData &row)
{
    appendAll(frame.backgroundCells, row.backgroundCells);
    appendAll(frame.glyphCellsGray, row.glyphCellsGray);
    appendAll(frame.glyphCellsColor, row.glyphCellsColor);
    appendAll(frame.decorationCells, row.decorationCells);
    appendAll(frame.decorationStrokeCells, row.decorationStrokeCells);
    appendAll(frame.underImageDraws, row.underImageDraws);
    appendAll(frame.placeholderImageDraws, row.placeholderImageDraws);
    appendAll(frame.overImageDraws, row.overImageDraws);
    appendAll(frame.otherImageDraws, row.otherImageDraws);
}

DrawData MetalTerminalRenderer::buildFrameDrawData(double scale, const MetalFrameSource &source)
{
    // The stats are reset first, so an early return reports zero rows.
    lastFrameStats = {};
    DrawData draw;
    // A missing terminal, buffer, row segmenter or text painter, or a cell size that is not
    // positive (NaN included), yields an empty frame.
    if (!source.terminal || !source.terminal->buffer() || !source.segmentRow || !source.text ||
        !(source.cellWidth > 0) || !(source.cellHeight > 0)) {
        return draw;
    }
    // Rows leave cells of the default background to the cleared frame.
    clearColor_ = metalRgba(source.nativeBackground);
    Terminal &terminal = *source.terminal;
    pruneKittyTextureCache(&terminal);
    const Buffer &buffer = *terminal.buffer();
    const CircularBufferLineList &lines = buffer.lines();
    const int64_t yDisp = buffer.yDisp();
    const std::optional<LineIndexRange> visible = visibleLineRange(yDisp, terminal.rows(), lines.count());
    if (!visible) {
        return draw;
    }

    const MetalBufferingMode mode = source.bufferingMode;
    const bool perRow = mode == MetalBufferingMode::perRowPersistent;
    // Switching to per-frame mode drops every row's GPU buffers, which only per-row mode uses.
    // Switching to per-row mode leaves entries without buffers, and those are made on demand
    // below.
    if (cacheBufferingMode != mode) {
        if (!perRow) {
            for (auto &[index, entry] : rowCache) {
                entry.buffers.reset();
            }
        }
        cacheBufferingMode = mode;
    }
    const MetalVirtualPlacements placements =
        virtualPlacementsByImage(terminal.kittyGraphics().state, terminal.isAlternateBufferActive());
    const CacheSignature signature = signatureOf(source, scale, placements);
    // The first frame has no stored signature, so it never matches.
    const bool signatureMatched = cacheSignature && *cacheSignature == signature;
    if (!signatureMatched) {
        rowCache.clear();
        cacheSignature = signature;
    }
    // Entries for lines outside the visible range are dropped. The keys are buffer line indices,
    // so the serial check below decides whether an index still holds the same line.
    std::erase_if(rowCache, [&](const auto &entry) {
        return entry.first < visible->first || entry.first > visible->last;
    });
    // After a signature change, or with an empty cache, every visible row is rebuilt.
    const bool forceAll = !signatureMatched || rowCache.empty();
    const std::optional<LineIndexRange> dirty = visibleDirtyLines(source.dirtyLines, *visible);

    if (perRow) {
        draw.rows.reserve(static_cast<size_t>(visible->last - visible->first + 1));
    } else {
        draw.frame.emplace();
    }
    MetalRowGeometry geometry = frameGeometry(source, scale);
    geometry.virtualPlacements = &placements;
    geometry.kittyState = &terminal.kittyGraphics().state;
    for (int64_t index = visible->first; index <= visible->last; ++index) {
        const BufferLine &line = lines[index];
        auto cached = rowCache.find(index);
        // A cached row counts as a hit only if the line at this index has the same serial and the
        // same generation.
        const bool hit = cached != rowCache.end() && cached->second.lineSerial == line.serial() &&
                         cached->second.generation == line.generation;
        // Lines the view marked dirty are rebuilt even on a hit.
        const bool dirtyLine = dirty && index >= dirty->first && index <= dirty->last;
        if (forceAll || !hit || dirtyLine) {
            // screenRow counts from the top of the screen; for example, index 42 with yDisp 40 is
            // row 2.
            geometry.screenRow = index - yDisp;
            geometry.renderMode = line.renderMode;
            const RowSegments segments = source.segmentRow(index, line, terminal.cols());
            RowCacheEntry entry{
                line.serial(), line.generation, buildRowDrawData(segments, geometry, *source.text), {}};
            // Replacing the entry also drops the old entry's GPU buffers, so a rebuilt row gets
            // new ones.
            cached = rowCache.insert_or_assign(index, std::move(entry)).first;
            ++lastFrameStats.rowsBuilt;
        } else {
            ++lastFrameStats.rowsReused;
        }
        RowCacheEntry &entry = cached->second;
        // In per-frame mode, the row's lists are copied onto the end of the frame's lists, in row
        // order.
        if (!perRow) {
            appendRowToFrame(*draw.frame, entry.data);
            continue;
        }
        // Buffers are made once per cache entry and are reused for as long as the row is.
        if (!entry.buffers) {
            entry.buffers = makeRowDrawBuffers(entry.data);
        }
        draw.rows.push_back(*entry.buffers);
    }
    // The cursor goes after all rows; appendCursor sets its own screenRow and renderMode on its
    // copy of geometry.
    appendCursor(draw, source, *visible, geometry);
    return draw;
}

void MetalTerminalRenderer::appendCursor(DrawData &draw, const MetalFrameSource &source,
                                         LineIndexRange visible, MetalRowGeometry geometry)
{
    Terminal &terminal = *source.terminal;
    const Buffer &buffer = *terminal.buffer();
    // The blink runs only for a blinking style, a visible cursor and a caret that may blink.
    // Otherwise the timer stops and blinkOn returns to true.
    updateCursorBlink(blinks(terminal.options().cursorStyle) && !terminal.cursorHidden() &&
                      source.caret.mayBlink);
    MetalCursorState cursor;
    cursor.hidden = terminal.cursorHidden();
    cursor.style = terminal.options().cursorStyle;
    // yBase + y turns the cursor's screen row into a buffer line index, which can be compared with
    // the visible range.
    cursor.line = buffer.yBase() + buffer.y();
    cursor.column = buffer.x();
    cursor.cols = terminal.cols();
    cursor.lineCount = buffer.lines().count();
    cursor.firstVisible = visible.first;
    cursor.lastVisible = visible.last;
    cursor.yDisp = buffer.yDisp();
    cursor.focused = source.caret.focused;
    cursor.blinkOn = cursorBlinkOn;
    cursor.cellWidth = source.cellWidth;
    cursor.cellHeight = source.cellHeight;
    cursor.viewHeight = source.viewHeight;
    cursor.scale = geometry.scale;
    cursor.color = metalRgba(source.caret.color);
    // A cursor line outside the buffer keeps the default cellColumns and renderMode, and
    // buildCursorDrawData then draws nothing because of lineCount.
    if (cursor.line >= 0 && cursor.line < cursor.lineCount) {
        const BufferLine &line = buffer.lines()[cursor.line];
        // The column is clamped to the line's last cell, and a wide cell widens the cursor to at
        // least one column.
        cursor.cellColumns = std::max<int64_t>(1, line[std::min(cursor.column, line.dataSize() - 1)].width);
        cursor.renderMode = line.renderMode;
    }
    MetalCursorDrawData shape = buildCursorDrawData(cursor);
    draw.cursorColorVertices = std::move(shape.colorVertices);
    // Only a focused block cursor has blockRect. Its character is laid out at the cursor's screen
    // row in single render mode.
    if (shape.blockRect) {
        geometry.screenRow = cursor.line - cursor.yDisp;
        geometry.renderMode = LineRenderMode::single;
        appendCursorText(draw, *shape.blockRect, source.caret, cursor.cellColumns, geometry, *source.text);
    }
}

} // namespace kestrix
