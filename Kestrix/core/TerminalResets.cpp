// Clearing the screen, resize, scrollback size, full resets, cursor visibility, synchronized output
// and the pruning of payload atoms.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace kestrix {

void Terminal::clearScreen()
{
    // Erase-in-display with 2 clears the whole screen but leaves the cursor where it is, so the
    // cursor is then moved home separately.
    const std::array<int64_t, 1> wholeScreen{2};
    cmdEraseInDisplay(wholeScreen);
    moveCursorTo(0, 0);
}

void Terminal::resizeScreen(int64_t newCols, int64_t newRows)
{
    // Sizes below the minimum are raised first. A request that equals the current size after this
    // does nothing: it neither ends synchronized output nor marks rows.
    newCols = std::max(newCols, MINIMUM_COLS);
    newRows = std::max(newRows, MINIMUM_ROWS);
    if (newCols == cols_ && newRows == rows_) {
        return;
    }
    endSynchronizedOutput();
    const int64_t oldCols = cols_;
    // The buffers are resized while cols_ still holds the old width, and that old width is passed
    // on to setupTabStops.
    resizeBuffers(newCols, newRows);
    cols_ = newCols;
    rows_ = newRows;
    options_.cols = newCols;
    options_.rows = newRows;
    normalBuffer_->setupTabStops(oldCols, tabStopWidth_);
    altBuffer_->setupTabStops(oldCols, tabStopWidth_);
    markRowDirty(0);
    markRowDirty(rows_ - 1);
}

void Terminal::setScrollbackLines(std::optional<int64_t> lines)
{
    // A negative count becomes 0. No value is passed through to changeScrollback and recorded as 0
    // in the options.
    if (lines) {
        lines = std::max<int64_t>(*lines, 0);
    }
    normalBuffer_->changeScrollback(lines);
    options_.scrollback = lines.value_or(0);
    markRowDirty(0);
    markRowDirty(rows_ - 1);
}

void Terminal::hardReset()
{
    // What waited behind held work was meant for the screen the reset ends: it goes, the work's
    // result is ignored, and a host waiting for the release feeds again.
    const bool held = endEveryHold();
    // Whether work was held is read before the reset, since the reset itself would lose that
    // state.
    resetKeepingSize();
    if (held && tdel_ != nullptr) {
        tdel_->terminalReleasedInput(*this);
    }
}

void Terminal::cmdFullReset()
{
    // Unlike hardReset, this also resets the parser and neither ends holds nor tells the delegate
    // that input was released.
    parser_->reset();
    resetKeepingSize();
}

void Terminal::resetKeepingSize()
{
    endSynchronizedOutput();
    options_.rows = rows_;
    options_.cols = cols_;
    // Cursor visibility survives the reset.
    const bool wasHidden = cursorHidden_;
    resetState(true);
    // Every stored image goes, and the delegate is told so it can drop its copies.
    kittyGraphics_->clear();
    if (tdel_ != nullptr) {
        tdel_->terminalDroppedEveryImage(*this);
    }
    cursorHidden_ = wasHidden;
    // A fresh screen starts at the home position.
    buffer_->setX(0);
    buffer_->setY(0);
    markRowDirty(0);
    markRowDirty(rows_ - 1);
}

void Terminal::makeCursorVisible()
{
    if (!cursorHidden_) {
        return;
    }
    cursorHidden_ = false;
    if (tdel_ != nullptr) {
        tdel_->terminalRevealedCursor(*this);
    }
}

void Terminal::makeCursorHidden()
{
    if (cursorHidden_) {
        return;
    }
    cursorHidden_ = true;
    if (tdel_ != nullptr) {
        tdel_->terminalConcealedCursor(*this);
    }
}

// MARK: Synchronized output

void Terminal::beginSynchronizedOutput()
{
    // Each call bumps the generation, and the timer captures that value. The lifeline watch skips
    // the callback once the terminal is gone. Without a task queue no time-out is armed.
    const uint64_t generation = ++synchronizedOutputGeneration_;
    if (taskQueue_ == nullptr) {
        return;
    }
    // Example: a timeout of 1.5 seconds arms a 1500 ms delay.
    const auto timeout =
        std::chrono::milliseconds(static_cast<int64_t>(synchronizedOutputTimeoutSeconds * 1000));
    taskQueue_->asyncAfter(timeout, [watch = lifeline_.watch(), generation] {
        if (Terminal *terminal = watch.owner()) {
            terminal->endSynchronizedOutputFromTimeout(generation);
        }
    });
}

void Terminal::endSynchronizedOutputFromTimeout(uint64_t generation)
{
    // A later set re-armed the time-out; this one was cancelled.
    if (generation == synchronizedOutputGeneration_ && synchronizedOutputActive_) {
        endSynchronizedOutput();
    }
}

void Terminal::endSynchronizedOutput()
{
    if (!synchronizedOutputActive_) {
        return;
    }
    synchronizedOutputActive_ = false;
    // Bumping the generation makes any pending time-out find a mismatch and do nothing.
    ++synchronizedOutputGeneration_;
    markRowDirty(0);
    markRowDirty(rows_ - 1);
    if (tdel_ != nullptr) {
        tdel_->terminalSynchronizedOutput(*this, false);
    }
}

// MARK: Payload atoms

void Terminal::pruneUnusedAtoms()
{
    heldAtoms_.prune(atomCodesInUse());
}

HeldAtoms::CodesInUse Terminal::atomCodesInUse()
{
    // One flag per 16-bit payload code, indexed directly by the code. Every line of both buffers
    // is scanned, scrollback included. Code 0 is cleared afterwards, so it is never reported as in
    // use.
    HeldAtoms::CodesInUse inUse(0x10000, false);
    for (Buffer *each : {normalBuffer_.get(), altBuffer_.get()}) {
        CircularBufferLineList &lines = each->lines();
        for (int64_t row = 0; row < lines.count(); ++row) {
            const BufferLine &line = lines[row];
            for (const CharData &cell : line.liveCells()) {
                inUse[cell.payload.code] = true;
            }
        }
    }
    inUse[0] = false;
    return inUse;
}

} // namespace kestrix
