#include "Kestrix/model/CellWriter.h"

#include <algorithm>
#include <cassert>

namespace kestrix {

CellWriter::CellWriter(Buffer &buffer, const Attribute &attribute)
    : buffer_(buffer)
{
    blank_.attribute = attribute;
    tail_ = cellwords::tailOf(cellwords::plain(attribute));
    resume();
}

void CellWriter::widenLast()
{
    const int64_t col = last_ - cells_;
    if (last_->width != 1) {
        return;
    }
    const WritingModes &modes = buffer_.modes();
    if (!modes.marginMode && !modes.insertMode) [[likely]] {
        // The screen's edge, no column to insert: the widening alone.
        assert(buffer_.rightEdgeOfCellAt(col) == buffer_.cols() - 1);
        if (col + 1 < buffer_.cols()) {
            widenLastInPlace();
        }
        return;
    }
    widenLastWithModes(col);
}

void CellWriter::widenLastWithModes(int64_t col)
{
    const int64_t right = buffer_.rightEdgeOfCellAt(col);
    if (col + 1 > right) {
        return;
    }
    if (buffer_.modes().insertMode) {
        // The column it takes is inserted, as a wide character's would have been.
        suspend();
        line_->insertCells(col + 1, 1, right, blank_);
        resume();
        last_ = cells_ + col;
    }
    widenLastInPlace();
}

void CellWriter::widenLastInPlace()
{
    store(last_ + 1, continuationHead, tail_);
    last_->width = 2;
    ++x_;
}

void CellWriter::suspend()
{
    // The cells written are whole characters; one they cut at the end loses its other half, which
    // only a line that held a wide cell there before the run can have.
    // That blanking touches only the line's cells, so it comes last, where it needs no registers kept.
    const bool mayCutWide = x_ < line_->wideEnd();
    line_->noteCellsWritten(x_);
    buffer_.setX(x_);
    if (last_ != nullptr) {
        buffer_.lastBufferStorage = {row_, last_ - cells_, buffer_.cols(), buffer_.rows()};
    }
    if (mayCutWide) [[unlikely]] {
        line_->blankLoneHalvesAt(x_);
    }
}

// Takes up the cursor's line. No cell counts as written yet: a joining scalar goes to the cell the
// buffer recorded through the terminal's general path.
void CellWriter::resume()
{
    Buffer &b = buffer_;
    row_ = b.yBase() + b.y();
    line_ = &b.lines()[row_];
    x_ = b.x();
    line_->splitWideAt(x_);
    cells_ = line_->cellsToWriteFrom(x_);
    const int64_t right = b.printingRightEdge();
    limit_ = b.modes().insertMode || x_ < 0 ? -1 : std::min({right + 1, b.cols(), line_->dataSize()});
    last_ = nullptr;
}

// Wraps, clamps or drops the cell as putCharacter does. The cell it writes is the one to join next;
// when it drops one, nothing is (the buffer records the dropped cluster).
void CellWriter::putThroughBuffer(int32_t code, int width)
{
    suspend();
    CharData cell = blank_;
    cell.setValue(code, static_cast<int8_t>(width));
    buffer_.putCharacter(cell);
    const Buffer::LastBufferStorage written = buffer_.lastBufferStorage;
    resume();
    if (written.y == row_) {
        last_ = cells_ + std::min(written.x, buffer_.cols() - 1);
    }
}

} // namespace kestrix
