// Cursor movement, tab stops, the scroll region and left/right margins, and saving and restoring
// the cursor.
//
// A cursor one past the last column is the pending-wrap state left by printing into the last
// column: the next character wraps first. Moves along the row start from the last column, and
// vertical moves drop the pending wrap, so the next character lands on the row the cursor reached.

#include "Kestrix/core/ControlParameters.h"
#include "Kestrix/core/Terminal.h"

#include <algorithm>

namespace kestrix {

using controlParameters::count;
using controlParameters::position;
using controlParameters::valueOr;

// MARK: Shared moves

void Terminal::moveCursorTo(int64_t col, int64_t row)
{
    Buffer &b = *buffer_;
    markRowDirty(b.y());
    if (originMode_) {
        b.setX(col + (writingModes_.marginMode ? b.marginLeft() : 0));
        b.setY(row + b.scrollTop());
    } else {
        b.setX(col);
        b.setY(row);
    }
    clampCursor(true);
}

void Terminal::moveCursorLeft(int64_t n)
{
    Buffer &b = *buffer_;
    const int64_t x = std::min(b.x(), cols_ - 1);
    int64_t limit = writingModes_.marginMode ? b.marginLeft() : 0;
    if (x < limit) {
        limit = 0;
    }
    b.setX(std::max(x - std::max<int64_t>(n, 1), limit));
}

void Terminal::moveCursorRight(int64_t n)
{
    Buffer &b = *buffer_;
    int64_t limit = writingModes_.marginMode ? b.marginRight() : cols_ - 1;
    if (b.x() > limit) {
        limit = cols_ - 1;
    }
    b.setX(std::min(b.x() + std::max<int64_t>(n, 0), limit));
}

namespace {

// Leaves the pending-wrap column for the last one.
void dropPendingWrap(Buffer &b, int64_t cols)
{
    if (b.x() >= cols) {
        b.setX(cols - 1);
    }
}

} // namespace

// MARK: Relative moves

void Terminal::cmdCursorUp(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t limit = b.y() < b.scrollTop() ? 0 : b.scrollTop();
    b.setY(std::max(b.y() - count(pars), limit));
    dropPendingWrap(b, cols_);
}

void Terminal::cmdCursorDown(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t limit = b.y() > b.scrollBottom() ? b.rows() - 1 : b.scrollBottom();
    b.setY(std::min(b.y() + count(pars), limit));
    dropPendingWrap(b, cols_);
}

void Terminal::cmdCursorForward(ParameterSpan pars)
{
    moveCursorRight(count(pars));
}

void Terminal::cmdCursorBackward(ParameterSpan pars)
{
    moveCursorLeft(count(pars));
}

void Terminal::cmdCursorNextLine(ParameterSpan pars)
{
    cmdCursorDown(pars);
    buffer_->setX(buffer_->marginLeft());
}

void Terminal::cmdCursorPrecedingLine(ParameterSpan pars)
{
    cmdCursorUp(pars);
    buffer_->setX(buffer_->marginLeft());
}

void Terminal::cmdHPositionRelative(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    b.setX(std::min(b.x() + count(pars), cols_ - 1));
}

void Terminal::cmdVPositionRelative(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    b.setY(std::min(b.y() + count(pars), rows_ - 1));
    dropPendingWrap(b, cols_);
}

// MARK: Absolute moves

void Terminal::cmdCursorCharAbsolute(ParameterSpan pars)
{
    const int64_t left = usingMargins() ? buffer_->marginLeft() : 0;
    buffer_->setX(std::min(left + std::min(position(pars), cols_ - 1), cols_ - 1));
}

void Terminal::cmdCursorPosition(ParameterSpan pars)
{
    moveCursorTo(position(pars, 1), position(pars, 0));
}

// The same function as CUP under another name.
void Terminal::cmdHVPosition(ParameterSpan pars)
{
    cmdCursorPosition(pars);
}

void Terminal::cmdCharPosAbsolute(ParameterSpan pars)
{
    buffer_->setX(std::min(count(pars) - 1, cols_ - 1));
}

void Terminal::cmdLinePosAbsolute(ParameterSpan pars)
{
    buffer_->setY(std::min(count(pars) - 1, rows_ - 1));
    dropPendingWrap(*buffer_, cols_);
}

// MARK: Tab stops

void Terminal::cmdCursorForwardTab(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t p0 = valueOr(pars, 0, 0);
    const int64_t steps = cols_ <= 1 ? 0 : p0 > 1 ? std::min(p0, cols_ - 1) : 1;
    for (int64_t step = 0; step < steps; ++step) {
        const int64_t stop = b.nextTabStop(b.x(), writingModes_.marginMode);
        if (stop >= 0) {
            b.setX(stop);
        }
    }
}

void Terminal::cmdCursorBackwardTab(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    if (b.x() > cols_) {
        return;
    }
    const int64_t p0 = valueOr(pars, 0, 0);
    const int64_t steps = p0 > 1 ? std::min(p0, b.cols()) : 1;
    for (int64_t step = 0; step < steps; ++step) {
        b.setX(b.previousTabStop(b.x()));
    }
}

void Terminal::cmdTabClear(ParameterSpan pars)
{
    switch (valueOr(pars, 0, 0)) {
    case 0:
        buffer_->clearTabStop(buffer_->x());
        break;
    case 3:
        std::fill(buffer_->tabStops.begin(), buffer_->tabStops.end(), false);
        break;
    default:
        break;
    }
}

// MARK: Scroll region and margins

void Terminal::cmdSetTopBottomMargins(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t top = position(pars, 0);
    const int64_t p1 = valueOr(pars, 1, 0);
    const int64_t bottom = p1 > 0 && p1 <= rows_ ? p1 : rows_;
    if (top < bottom - 1) {
        b.setScrollTop(top);
        b.setScrollBottom(bottom - 1);
    }
    moveCursorTo(0, 0);
}

void Terminal::cmdSetLeftRightMargins(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t left = position(pars, 0);
    // 0 is the default, as for every position: the last column.
    const int64_t p1 = valueOr(pars, 1, 0);
    const int64_t right = std::clamp<int64_t>(p1 > 0 ? p1 - 1 : cols_ - 1, 0, cols_ - 1);
    // As with the scroll region, margins that leave fewer than two columns are refused.
    if (left < right) {
        b.setMarginLeft(left);
        b.setMarginRight(right);
    }
    moveCursorTo(0, 0);
}

// MARK: Saved cursor

void Terminal::cmdSaveCursor()
{
    Buffer &b = *buffer_;
    b.savedX = b.x();
    b.savedY = b.y();
    b.savedAttr = curAttr_;
    b.savedCharset = charset_;
    b.savedOriginMode = originMode_;
    b.savedMarginMode = writingModes_.marginMode;
    b.savedWraparound = writingModes_.wraparound;
    b.savedReverseWraparound = reverseWraparound_;
}

void Terminal::cmdRestoreCursor()
{
    Buffer &b = *buffer_;
    b.setX(std::clamp<int64_t>(b.savedX, 0, cols_ - 1));
    b.setY(std::clamp<int64_t>(b.savedY, 0, rows_ - 1));
    curAttr_ = b.savedAttr;
    charset_ = b.savedCharset;
    originMode_ = b.savedOriginMode;
    writingModes_.marginMode = b.savedMarginMode;
    writingModes_.wraparound = b.savedWraparound;
    reverseWraparound_ = b.savedReverseWraparound;
}

} // namespace kestrix
