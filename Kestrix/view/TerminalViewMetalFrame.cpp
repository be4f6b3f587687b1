/*
 * Builds the snapshot the GPU renderer draws a frame from. makeMetalFrameSource copies the view's
 * cell size, geometry, fonts, colours, backing scale and buffering mode, and the dirty lines it is
 * handed. It also gives the renderer a callback for each row's attributed segments, a pointer to
 * the cell text painter and the caret's state. metalAppearance folds the colours, glyph flags, the
 * active selection's ends and the highlighted link ranges into one hash, so a change in any of
 * them shows as a different value.
 */
#include "Kestrix/view/TerminalViewMetalFrame.h"

#include "Kestrix/core/UnicodeUtil.h"
#include "Kestrix/rendering/gpu/GpuCacheKeys.h"
#include "Kestrix/view/CaretView.h"
#include "Kestrix/view/TerminalView.h"

#include <algorithm>

namespace kestrix {

namespace {

size_t hashColor(size_t seed, const QColor &color)
{
    // Invalid colours all hash as 0, so any two invalid colours count as equal.
    return hashCombine(seed, color.isValid() ? color.rgba64() : 0);
}

size_t hashPosition(size_t seed, const Position &position)
{
    return hashCombine(hashCombine(seed, static_cast<size_t>(position.col)),
                       static_cast<size_t>(position.row));
}

// Without a caret view, the caret takes the foreground colour for both its block and its text, and
// always counts as focused.
MetalCaretState caretState(TerminalView &view)
{
    MetalCaretState caret;
    const CaretView *caretView = view.caretView();
    caret.color = caretView ? caretView->caretColor() : view.nativeForegroundColor();
    const std::optional<QColor> textColor = caretView ? caretView->caretTextColor() : std::nullopt;
    caret.textColor = textColor.value_or(view.nativeForegroundColor());
    caret.focused = !caretView || !caretView->tracksFocus() || view.hasFocusInActiveWindow();
    // Blinking needs both focus and an active window; an unfocused caret never blinks.
    caret.mayBlink = caret.focused && view.isActiveWindow();
    caret.font = view.fontSet().normal;
    Terminal &terminal = view.getTerminal();
    const Buffer &buffer = *terminal.buffer();
    const int64_t line = buffer.yBase() + buffer.y();
    // A cursor line outside the buffer leaves the caret with the normal font and no text.
    if (line < 0 || line >= buffer.lines().count()) {
        return caret;
    }
    const BufferLine &row = buffer.lines()[line];
    // The column is clamped to the row's last stored cell, so a cursor past the stored data reads
    // that last cell.
    const CharData &cell = row[std::min(buffer.x(), row.dataSize() - 1)];
    // Code 0 marks an empty cell, which is drawn as a space.
    const std::string text = cell.code != 0 ? terminal.stringForCellCode(cell.code) : std::string(" ");
    caret.text = QString::fromStdString(UnicodeUtil::forceEmojiPresentation(text));
    // The caret's colours stand in for the cell's; only the font of the cell's attribute is used.
    caret.font = view.makeAttributes(cell.attribute, caret.color, caret.textColor).font;
    return caret;
}

} // namespace

uint64_t metalAppearance(const TerminalView &view)
{
    size_t seed = 0;
    for (const QColor &color : {view.nativeForegroundColor(), view.nativeBackgroundColor(),
                                view.selectedTextBackgroundColor(), view.selectedTextForegroundColor()}) {
        seed = hashColor(seed, color);
    }
    // The three flags take bits 1, 2 and 4, so each combination hashes to its own value.
    seed = hashCombine(seed, (view.useBrightColors() ? 1u : 0u) | (view.customBlockGlyphs() ? 2u : 0u) |
                                 (view.antiAliasCustomBlockGlyphs() ? 4u : 0u));
    // The ends count only while the selection is active; the extra 1 keeps "active at these ends"
    // apart from "no selection".
    if (const std::optional<SelectionEnds> selection = view.selectionEnds(); selection && selection->active) {
        seed = hashPosition(hashPosition(hashCombine(seed, 1), selection->start), selection->end);
    }
    if (const auto &links = view.linkHighlightRange()) {
        // The count plus one keeps an empty list apart from no list at all.
        seed = hashCombine(seed, links->size() + 1);
        for (const LinkRowRange &range : *links) {
            seed = hashCombine(hashCombine(hashCombine(seed, static_cast<size_t>(range.row)),
                                           static_cast<size_t>(range.start)),
                               static_cast<size_t>(range.end));
        }
    }
    return seed;
}

MetalFrameSource makeMetalFrameSource(TerminalView &view, std::optional<LineIndexRange> dirtyLines)
{
    MetalFrameSource source;
    const std::optional<QSizeF> cell = view.cellDimension();
    if (!cell) {
        // Without a cell size the source keeps its defaults, including no terminal, and no caret
        // state is built.
        return source;
    }
    source.terminal = &view.getTerminal();
    source.cellWidth = cell->width();
    source.cellHeight = cell->height();
    source.viewWidth = view.width();
    source.viewHeight = view.height();
    source.baselineOffset = view.baselineOffset();
    source.normalFont = view.fontSet().normal;
    source.nativeBackground = view.nativeBackgroundColor();
    source.nativeForeground = view.nativeForegroundColor();
    source.antiAliasBlockGlyphs = view.antiAliasCustomBlockGlyphs();
    source.backingScale = view.backingScale();
    source.appearance = metalAppearance(view);
    source.bufferingMode = view.metalBufferingMode();
    source.dirtyLines = dirtyLines;
    // The callback holds the view by reference, so it must not be called after the view is gone.
    source.segmentRow = [&view](int64_t line, const BufferLine &bufferLine, int64_t cols) {
        return view.buildAttributedSegments(line, bufferLine, cols);
    };
    source.text = &view.cellTextPainter();
    source.caret = caretState(view);
    return source;
}

} // namespace kestrix
