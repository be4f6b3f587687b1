// Dirty rows, the scroll of the scroll region, index and reverse index, and the column shifts of
// back and forward index.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

#include <algorithm>
#include <cstdio>

namespace kestrix {

// MARK: Dirty rows

void Terminal::markRowDirty(int64_t row, bool scrolling)
{
    markRowDirty(row, *buffer_, scrolling);
}

void Terminal::markRowsDirty(int64_t first, int64_t second)
{
    markRowDirty(first);
    markRowDirty(second);
}

void Terminal::markAllRowsDirty()
{
    refreshStart_ = 0;
    refreshEnd_ = rows_;
    scrollInvariantRefreshStart_ = buffer_->yDisp();
    scrollInvariantRefreshEnd_ = rows_ + buffer_->yDisp();
}

std::optional<std::pair<int64_t, int64_t>> Terminal::dirtyRowRange() const
{
    if (refreshStart_ == INT64_MAX && refreshEnd_ == -1) {
        return std::nullopt;
    }
    return std::pair{refreshStart_, refreshEnd_};
}

std::optional<std::pair<int64_t, int64_t>> Terminal::dirtyScrollInvariantRowRange() const
{
    if (scrollInvariantRefreshStart_ == INT64_MAX && scrollInvariantRefreshEnd_ == -1) {
        return std::nullopt;
    }
    return std::pair{scrollInvariantRefreshStart_, scrollInvariantRefreshEnd_};
}

void Terminal::resetDirtyRows()
{
    refreshStart_ = INT64_MAX;
    refreshEnd_ = -1;
    scrollInvariantRefreshStart_ = INT64_MAX;
    scrollInvariantRefreshEnd_ = -1;
}

// MARK: Scrolling

// The cached blank line matches the buffer's width and the erase attribute, or is made anew.
void Terminal::prepareBlankLine(bool wrapped)
{
    const Attribute erase = eraseAttr();
    const int64_t width = buffer_->cols();
    const bool reusable = blankLine_ && blankLine_->dataSize() == width &&
                          (width == 0 || ((*blankLine_)[0].attribute == erase && (*blankLine_)[0].code == 0));
    if (!reusable) {
        blankLine_ = std::make_unique<BufferLine>(width, eraseCell());
    }
    blankLine_->isWrapped = wrapped;
    ++blankLine_->generation;
}

void Terminal::scroll(bool wrapped)
{
    Buffer &b = *buffer_;
    CircularBufferLineList &lines = b.lines();
    const int64_t topRow = b.yBase() + b.scrollTop();
    const int64_t bottomRow = b.yBase() + b.scrollBottom();
    const bool partialWidth = writingModes_.marginMode && (b.marginLeft() > 0 || b.marginRight() < cols_ - 1);

    if (partialWidth) {
        scrollPartialWidth(topRow, bottomRow);
    } else if (b.scrollTop() != 0) {
        prepareBlankLine(wrapped);
        // A region below the top: nothing enters the scrollback.
        if (bottomRow >= lines.count()) {
            if (mayWriteDiagnostic()) {
                std::printf("scroll: bottomRow %lld >= lines.count %lld, state: yBase=%lld scrollTop=%lld "
                            "scrollBottom=%lld isAlternate=%s\n",
                            static_cast<long long>(bottomRow), static_cast<long long>(lines.count()),
                            static_cast<long long>(b.yBase()), static_cast<long long>(b.scrollTop()),
                            static_cast<long long>(b.scrollBottom()),
                            isAlternateBufferActive() ? "true" : "false");
            }
            return;
        }
        // The top line turns round to the bottom and becomes the new blank line there, so the
        // region scrolls without allocating.
        if (bottomRow > topRow) {
            lines.rotate(topRow, bottomRow - topRow + 1, 1);
        }
        lines[bottomRow].becomeCopyOf(*blankLine_);
    } else {
        scrollTopLineIntoScrollback(bottomRow, wrapped);
    }
    finishScroll();
}

// The region starts at the top: its top line leaves into the scrollback (or drops off a full ring).
void Terminal::scrollTopLineIntoScrollback(int64_t bottomRow, bool wrapped)
{
    Buffer &b = *buffer_;
    CircularBufferLineList &lines = b.lines();
    const bool wasFull = lines.isFull();
    const bool bottomIsLast = lines.count() <= bottomRow + 1;
    if (bottomIsLast && wasFull) {
        // Reuse the oldest line as the new last line: the steady state of a long output, which
        // needs no blank line to copy.
        BufferLine &recycled = lines.recycle(eraseAttr());
        recycled.isWrapped = wrapped;
        ++recycled.generation;
        fetchLineRecycledAfterNext(wrapped);
    } else if (bottomIsLast) {
        prepareBlankLine(wrapped);
        lines.push(b.copyLine(*blankLine_));
    } else {
        // The bottom margin is above the last row: the new line goes in below it.
        prepareBlankLine(wrapped);
        std::vector<CircularBufferLineList::LinePtr> items;
        items.push_back(b.copyLine(*blankLine_));
        lines.splice(bottomRow + 1, 0, std::move(items));
    }
    if (wasFull) {
        if (b.hasScrollback()) {
            ++b.linesTop;
        }
        if (userScrolling_) {
            // The view keeps showing the same text.
            b.setYDisp(std::max<int64_t>(b.yDisp() - 1, 0));
        }
    } else {
        b.setYBase(b.yBase() + 1);
        if (!userScrolling_) {
            b.setYDisp(b.yDisp() + 1);
        }
    }
}

// The ring fetches the first cells of the line it recycles after the next one, where text lands
// after a return (a line feed without one, which keeps the column, comes from a file fed to the
// terminal as it is, not from a program's output through a pseudo-terminal). Text that wraps fills
// the lines that follow to their end, and the lines of some output run well past those first cells
// (log lines on a wide screen): the rest of that line is fetched too, as far as such lines reach,
// or most of the cells they write miss the cache; the ring judges how far from the lines it
// recycled of late (recycledCellsWorthFetching). A screen without scrollback keeps its few lines in
// the cache. Here, after the ring's own fetches: issued within them, ahead of the next header's, it
// ran a fifth slower.
void Terminal::fetchLineRecycledAfterNext(bool wrapped)
{
    const CircularBufferLineList &lines = buffer_->lines();
    int64_t end = cols_;
    if (!wrapped) {
        end = buffer_->hasScrollback() ? lines.recycledCellsWorthFetching() : 0;
        if (end == 0) {
            return;
        }
    }
    if (const BufferLine *afterNext = lines.lineIfMade(1)) {
        afterNext->prefetchCellsPastFirst(end);
    }
}

void Terminal::finishScroll()
{
    Buffer &b = *buffer_;
    if (!userScrolling_) {
        b.setYDisp(b.yBase());
    }
    refreshStart_ = std::min(refreshStart_, b.scrollTop());
    refreshEnd_ = std::max(refreshEnd_, b.scrollBottom());
    // A full-screen scroll into the scrollback leaves the scroll-invariant rows as they were.
    const bool intoScrollback = b.scrollTop() == 0 && b.hasScrollback() && b.scrollBottom() == rows_ - 1;
    if (!intoScrollback) {
        markRowDirty(b.scrollTop());
        markRowDirty(b.scrollBottom());
    }
    if (b.hasLinesWithImages()) {
        kittyGraphics_->syncPlacementsAfterScroll();
    }
    if (tdel_ != nullptr) {
        tdel_->terminalDidScroll(*this, b.yDisp());
    }
}

// Left and right margins in force: only the columns between them move up.
void Terminal::scrollPartialWidth(int64_t topRow, int64_t bottomRow)
{
    Buffer &b = *buffer_;
    CircularBufferLineList &lines = b.lines();
    for (int64_t row = topRow; row <= bottomRow && row < lines.count(); ++row) {
        const bool hasSource = row < bottomRow && row + 1 < lines.count();
        shiftMarginColumns(row, hasSource ? std::optional<int64_t>(row + 1) : std::nullopt);
    }
}

// Copies the columns between the margins from `sourceRow` into `row`, or blanks them when there is
// no source; the row loses its wrap flag, images and line rendition either way.
void Terminal::shiftMarginColumns(int64_t row, std::optional<int64_t> sourceRow)
{
    Buffer &b = *buffer_;
    CircularBufferLineList &lines = b.lines();
    const int64_t left = b.marginLeft();
    const int64_t width = b.marginRight() - left + 1;
    BufferLine &line = lines[row];
    if (sourceRow) {
        line.copyColumnsWhole(lines[*sourceRow], left, width);
    } else {
        line.splitWideAround(left, left + width);
        line.fill(eraseCell(), left, width);
    }
    line.isWrapped = false;
    b.clearLineImages(row);
    line.renderMode = BufferLine::RenderLineMode::single;
    ++line.generation;
}

void Terminal::notifyLineFeed()
{
    if (tdel_ != nullptr) {
        tdel_->terminalDidLineFeed(*this);
    }
}

void Terminal::clampCursor(bool limitToLastColumn)
{
    Buffer &b = *buffer_;
    b.setX(std::clamp<int64_t>(b.x(), 0, limitToLastColumn ? cols_ - 1 : cols_));
    if (originMode_) {
        b.setY(std::clamp<int64_t>(b.y(), b.scrollTop(), b.scrollBottom()));
    } else {
        b.setY(std::clamp<int64_t>(b.y(), 0, rows_ - 1));
    }
    markRowDirty(b.y());
}

// MARK: Index

void Terminal::cmdIndex()
{
    clampCursor(true);
    Buffer &b = *buffer_;
    const bool roomBelow = b.y() + 1 <= b.scrollBottom();
    if (b.y() > b.scrollBottom()) {
        // Below the region the cursor only moves down to the last row: the region is not its to
        // scroll.
        if (b.y() < rows_ - 1) {
            b.setY(b.y() + 1);
        }
    } else if (writingModes_.marginMode && (b.x() < b.marginLeft() || roomBelow)) {
        // Left of the margins a cursor on the bottom margin stays put.
        if (roomBelow) {
            b.setY(b.y() + 1);
        }
    } else if (writingModes_.marginMode && b.x() > b.marginRight()) {
        // Right of the margins nothing happens.
    } else if (roomBelow) {
        b.setY(b.y() + 1);
    } else {
        scroll(false);
    }
    if (b.x() > cols_ && b.x() > 0) {
        b.setX(b.x() - 1);
    }
}

void Terminal::reverseIndex()
{
    clampCursor(true);
    Buffer &b = *buffer_;
    const int64_t y = b.y();
    if (y != b.scrollTop()) {
        if (y > 0) {
            b.setY(y - 1);
        }
        return;
    }
    if (writingModes_.marginMode && (b.x() < b.marginLeft() || b.x() > b.marginRight())) {
        return;
    }
    CircularBufferLineList &lines = b.lines();
    const int64_t startRow = b.yBase() + y;
    const int64_t bottomRow = b.yBase() + b.scrollBottom();
    if (startRow >= lines.count()) {
        if (mayWriteDiagnostic()) {
            std::printf("reverseIndex: start index %lld >= lines.count %lld, state: y=%lld yBase=%lld "
                        "scrollTop=%lld scrollBottom=%lld isAlternate=%s\n",
                        static_cast<long long>(startRow), static_cast<long long>(lines.count()),
                        static_cast<long long>(y), static_cast<long long>(b.yBase()),
                        static_cast<long long>(b.scrollTop()), static_cast<long long>(b.scrollBottom()),
                        isAlternateBufferActive() ? "true" : "false");
        }
        return;
    }
    const bool partialWidth = writingModes_.marginMode && (b.marginLeft() > 0 || b.marginRight() < cols_ - 1);
    if (!partialWidth && bottomRow < lines.count() && b.cols() == cols_) {
        // The bottom line turns round to the top and becomes the new blank line there, so the
        // region scrolls without allocating.
        lines.rotate(startRow, bottomRow - startRow + 1, -1);
        prepareBlankLine(false);
        lines[startRow].becomeCopyOf(*blankLine_);
    } else if (!partialWidth) {
        const int64_t moved = b.scrollBottom() - y;
        if (moved > 0 && !lines.moveRange(startRow, moved, 1) && mayWriteDiagnostic()) {
            std::printf(
                "Assertion on reverseIndex, state was: y=%lld scrollTop=%lld  yDisp=%lld linesTop=%lld "
                "isAlternate=%s\n",
                static_cast<long long>(y), static_cast<long long>(b.scrollTop()),
                static_cast<long long>(b.yDisp()), static_cast<long long>(b.linesTop),
                isAlternateBufferActive() ? "true" : "false");
        }
        lines.set(startRow, b.makeLine(cols_, eraseCell()));
    } else {
        for (int64_t row = std::min(bottomRow, lines.count() - 1); row >= startRow; --row) {
            shiftMarginColumns(row, row > startRow ? std::optional<int64_t>(row - 1) : std::nullopt);
        }
    }
    markRowDirty(b.scrollTop());
    markRowDirty(b.scrollBottom());
}

void Terminal::cmdBackIndex()
{
    if (buffer_->x() == buffer_->marginLeft()) {
        shiftColumns(true);
    } else {
        moveCursorLeft(1);
    }
}

void Terminal::cmdForwardIndex()
{
    Buffer &b = *buffer_;
    if (b.x() == b.marginRight()) {
        shiftColumns(false);
    } else if (b.x() != b.cols()) {
        b.setX(b.x() + 1);
    }
}

// Moves the columns of the scroll region one place right (back index) or left (forward index).
void Terminal::shiftColumns(bool right)
{
    Buffer &b = *buffer_;
    const int64_t left = b.marginLeft();
    const int64_t edge = writingModes_.marginMode ? b.marginRight() : cols_ - 1;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || b.x() < left || b.x() > edge || edge <= left) {
        return;
    }
    CharData erase;
    erase.attribute = eraseAttr();
    for (int64_t row = b.scrollTop(); row <= b.scrollBottom(); ++row) {
        const int64_t index = b.yBase() + row;
        if (index >= b.lines().count()) {
            break;
        }
        BufferLine &line = b.lines()[index];
        if (right) {
            line.insertCells(left, 1, edge, CharData::nullCell);
        } else {
            line.deleteCells(left, 1, edge, erase);
        }
        ++line.generation;
    }
    markRowDirty(b.scrollTop());
    markRowDirty(b.scrollBottom());
}

} // namespace kestrix
