// The caret on the cursor cell, and the view state that changes how rows are drawn.

#include "Kestrix/rendering/CellTextPainter.h"
#include "Kestrix/view/CaretView.h"
#include "Kestrix/view/ColorConversions.h"
#include "Kestrix/view/TerminalView.h"

namespace kestrix {

// Keeps a caret overlay view sized to one character cell and placed over the buffer cursor when
// drawing in software; when the GPU renderer is in use, the overlay is hidden and a redraw is
// queued instead. setupCaret creates the overlay or resizes it to the current cell size, then
// restarts its blink animation to match its style. updateCaretFrame then moves it onto the cursor
// cell. The cursor show, hide, style and color callbacks route to either path, and the color
// setters fall back to the overlay's defaults when no color is given. setupCaret must run before
// the callbacks that use caretView_ without checking it.
void TerminalView::setupCaret()
{
    const QSize cell = cellDimension_->toSize();
    if (caretView_ == nullptr) {
        caretView_ = new CaretView(terminal_->options().cursorStyle, this, QRect(QPoint(0, 0), cell));
    } else {
        caretView_->resize(cell);
        caretView_->update();
    }
    caretView_->updateCaretAnimation(CaretView::isBlinking(caretView_->style()));
}

bool TerminalView::hasFocusInActiveWindow() const
{
    return hasFocus() && isActiveWindow();
}

void TerminalView::updateCaretFrame()
{
    if (caretView_ == nullptr || !cellDimension_) {
        return;
    }
    // The GPU renderer draws the cursor itself.
    if (metalView_ != nullptr) {
        caretView_->hide();
        return;
    }
    Terminal &t = *terminal_;
    const Buffer &buffer = *t.buffer();
    // The row is an absolute index into the scrollback, and it is visible only when yDisp <= row <
    // yDisp + rows. For example, with yDisp 100, 24 rows and a row of 110, it is drawn on screen
    // row 10.
    const int64_t row = buffer.yBase() + buffer.y();
    if (row >= buffer.yDisp() + t.rows() || row < buffer.yDisp() || t.cursorHidden()) {
        caretView_->hide();
        return;
    }
    caretView_->show();
    const BufferLine &line = buffer.lines()[row];
    // Lines in a double-width mode draw each cell twice as wide, so the caret's width and x offset
    // double too.
    const double factor = line.renderMode == BufferLine::RenderLineMode::single ? 1.0 : 2.0;
    // An x at or past the line's end is clamped so that the last cell is read.
    const CharData &cell = line[std::min(buffer.x(), line.dataSize() - 1)];
    // A wide character spans its full width, and a width of 0 still gets one column.
    const int64_t columns = std::max<int64_t>(1, cell.width);
    const double cw = cellDimension_->width() * factor;
    const double ch = cellDimension_->height();
    // For example, with x 5, a cell width of 8 and a double-width line, cw is 16, so the caret
    // starts at 80 and is 16 wide for a one-column cell.
    caretView_->setGeometry(QRectF(static_cast<double>(buffer.x()) * cw,
                                   static_cast<double>(row - buffer.yDisp()) * ch,
                                   static_cast<double>(columns) * cw, ch)
                                .toAlignedRect());
    caretView_->setText(cell);
}

void TerminalView::terminalRevealedCursor(Terminal &)
{
    if (useMetalRenderer_) {
        queueMetalDisplay();
        return;
    }
    updateCaretFrame();
}

void TerminalView::terminalConcealedCursor(Terminal &)
{
    if (useMetalRenderer_) {
        queueMetalDisplay();
        return;
    }
    caretView_->hide();
}

void TerminalView::terminalCursorStyleDidChange(Terminal &, CursorStyle style)
{
    caretView_->setStyle(style);
    caretView_->updateCaretAnimation(CaretView::isBlinking(style));
    caretView_->resize(cellDimension_->toSize());
    caretView_->update();
    if (useMetalRenderer_) {
        queueMetalDisplay();
    }
}

const QColor &TerminalView::caretColor() const
{
    return caretView_->caretColor();
}

void TerminalView::setCaretColor(const QColor &color)
{
    caretView_->setCaretColor(color);
    // The GPU renderer draws the caret itself; nothing else would make it draw a new frame.
    queueMetalDisplay();
}

const std::optional<QColor> &TerminalView::caretTextColor() const
{
    return caretView_->caretTextColor();
}

void TerminalView::setCaretTextColor(std::optional<QColor> color)
{
    caretView_->setCaretTextColor(std::move(color));
    queueMetalDisplay();
}

void TerminalView::setCursorColor(std::optional<Color> color, std::optional<Color> textColor)
{
    // A missing color restores the overlay's default, and both setters queue a GPU redraw.
    setCaretColor(color ? makeNSColor(*color) : caretView_->defaultCaretColor());
    setCaretTextColor(textColor ? std::optional<QColor>(makeNSColor(*textColor))
                                : caretView_->defaultCaretTextColor());
}

void TerminalView::terminalCursorColorDidChange(Terminal &source, std::optional<Color> color)
{
    // The base delegate handles the change first, then the caret picks up the new color.
    TerminalDelegate::terminalCursorColorDidChange(source, color);
    setCaretColor(color ? makeNSColor(*color) : caretView_->defaultCaretColor());
}

CellTextPainter &TerminalView::cellTextPainter()
{
    // The painter is built on first use, and it keeps the cell metrics and baseline from that
    // moment.
    if (!cellTextPainter_) {
        cellTextPainter_ = std::make_unique<CellTextPainter>(
            CellTextPainter::Grid{cellDimension_->width(), cellDimension_->height(), baselineOffset()});
    }
    return *cellTextPainter_;
}

void TerminalView::setLinkHighlightMode(LinkHighlightMode mode)
{
    linkHighlightMode_ = mode;
    updateLinkHighlightTracking();
}

void TerminalView::setLinkHighlightRange(std::optional<std::vector<LinkRowRange>> range)
{
    linkHighlightRange_ = std::move(range);
    // A range may span many rows, so the whole view is redrawn.
    fullRefresh();
}

void TerminalView::setCommandActive(bool active)
{
    // A repeated state is ignored, so the press and release handlers run only on a real change.
    if (commandActive_ == active) {
        return;
    }
    if (active) {
        commandKeyPressed();
    } else {
        commandKeyReleased();
    }
}

} // namespace kestrix
