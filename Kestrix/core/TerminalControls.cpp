// The controls that move the cursor or ring, with logic of their own: BEL, BS, HT, LF (VT and FF
// too), CR, and HTS and NEL, which ESC and the C1 set reach as well.

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

namespace kestrix {

void Terminal::bell()
{
    if (tdel_ != nullptr) {
        tdel_->terminalBell(*this);
    }
}

void Terminal::cmdLineFeed()
{
    Buffer &b = *buffer_;
    if (b.y() == b.scrollBottom()) {
        // With left and right margins, only a cursor inside them scrolls the region.
        if (!writingModes_.marginMode || (b.x() >= b.marginLeft() && b.x() <= b.marginRight())) {
            scroll(false);
        }
    } else if (b.y() < rows_ - 1) {
        b.setY(b.y() + 1);
    }
    if (b.x() >= cols_) {
        b.setX(cols_ - 1);
    }
    notifyLineFeed();
    if (lineFeedMode_) {
        b.setX(originMode_ && writingModes_.marginMode ? b.marginLeft() : 0);
    }
}

void Terminal::endWaitsToWrapAtMargin()
{
    normalBuffer_->endWaitToWrapAtMargin();
    altBuffer_->endWaitToWrapAtMargin();
}

void Terminal::cmdBackspace()
{
    // With reverse wraparound, ending a wait to wrap is the step back, at the right margin as at the
    // screen's edge.
    const bool stepIsTheWait =
        reverseWraparound_ && writingModes_.marginMode && buffer_->waitsToWrapAtMargin();
    forgetLastPrintedCell();
    clampCursor(!reverseWraparound_);
    if (stepIsTheWait) {
        return;
    }
    Buffer &b = *buffer_;
    const int64_t left = writingModes_.marginMode ? b.marginLeft() : 0;
    const int64_t right = writingModes_.marginMode ? b.marginRight() : b.cols() - 1;
    const int64_t x = b.x();
    const int64_t y = b.y();
    if (x > left) {
        b.setX(x - 1);
        return;
    }
    if (!reverseWraparound_) {
        if (x > 0 && x < left) {
            b.setX(x - 1);
        }
        return;
    }
    // Reverse wraparound: from the left edge to the right edge of the row above.
    if (y > b.scrollTop() && y <= b.scrollBottom()) {
        BufferLine &line = b.lines()[b.yBase() + y];
        if (line.isWrapped && !writingModes_.marginMode) {
            line.isWrapped = false;
            ++line.generation;
        }
        b.setY(y - 1);
        b.setX(right);
    } else if (y == b.scrollTop()) {
        b.setY(b.scrollBottom());
        b.setX(right);
    } else if (y > 0) {
        b.setY(y - 1);
        b.setX(right);
    }
}

void Terminal::cmdCarriageReturn()
{
    Buffer &b = *buffer_;
    if (writingModes_.marginMode) {
        b.setX(b.x() < b.marginLeft() ? 0 : b.marginLeft());
    } else {
        b.setX(0);
    }
}

void Terminal::cmdHorizontalTab()
{
    const int64_t stop = buffer_->nextTabStop();
    if (stop >= 0) {
        buffer_->setX(stop);
    }
}

void Terminal::cmdSetTabStop()
{
    buffer_->setTabStop(buffer_->x());
}

void Terminal::cmdNextLine()
{
    buffer_->setX(originMode_ && writingModes_.marginMode ? buffer_->marginLeft() : 0);
    cmdIndex();
}

} // namespace kestrix
