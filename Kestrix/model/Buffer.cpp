#include "Kestrix/model/Buffer.h"

#include "Kestrix/model/Diagnostics.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace kestrix {

int64_t Buffer::ringCapacity(int64_t rows, std::optional<int64_t> scrollback)
{
    rows = std::clamp<int64_t>(rows, 1, maximumCapacity);
    int64_t extra = std::clamp<int64_t>(scrollback.value_or(0), 0, maximumCapacity);
    return std::min(rows + extra, maximumCapacity);
}

Buffer::Buffer(int64_t cols, int64_t rows, int64_t tabStopWidth, std::optional<int64_t> scrollback)
    : Buffer(cols, rows, tabStopWidth, scrollback, ownModes_)
{
}

namespace {

Buffer::LineMemory newLineMemory(int64_t cols, int64_t capacity)
{
    return {
        CellAllocator(std::make_unique<CellPool>(static_cast<size_t>(std::max<int64_t>(cols, 1)), capacity)),
        LinePool::make(sizeof(BufferLine), capacity)};
}

} // namespace

Buffer::Buffer(int64_t cols, int64_t rows, int64_t tabStopWidth, std::optional<int64_t> scrollback,
               WritingModes &modes)
    : Buffer(cols, rows, tabStopWidth, scrollback, modes, newLineMemory(cols, ringCapacity(rows, scrollback)))
{
}

Buffer::Buffer(int64_t cols, int64_t rows, int64_t tabStopWidth, std::optional<int64_t> scrollback,
               WritingModes &modes, LineMemory memory)
    : scroll([this](bool wrapped) { scrollRegionUp(wrapped); })
    , cellAllocator_(std::move(memory.cells))
    , linePool_(std::move(memory.lines))
    , lines_(ringCapacity(rows, scrollback))
    , scrollBottom_(std::max<int64_t>(rows, 1) - 1)
    , marginRight_(std::max<int64_t>(cols, 1) - 1)
    , hasScrollback_(scrollback.has_value())
    , cols_(std::max<int64_t>(cols, 1))
    , rows_(std::max<int64_t>(rows, 1))
    , scrollback_(scrollback)
    , modes_(&modes)
{
    assert(cellAllocator_.pool() != nullptr &&
           cellAllocator_.pool()->slotCells() == static_cast<size_t>(cols_));
    // Memory a replaced buffer gave up follows this buffer's line count from now on.
    const int64_t capacity = ringCapacity(rows_, scrollback_);
    cellAllocator_.pool()->setLines(capacity);
    linePool_->setLines(capacity);
    installLineCallbacks();
    setupTabStops(-1, tabStopWidth);
}

void Buffer::setScrollTop(int64_t row)
{
    if (row >= 0) {
        scrollTop_ = row;
    }
}

void Buffer::setScrollBottom(int64_t row)
{
    if (row >= 0) {
        scrollBottom_ = row;
    }
}

void Buffer::installLineCallbacks()
{
    // The ring belongs to this buffer, so the callbacks never outlive it.
    lines_.makeEmpty = [this](int64_t) { return makeEmptyLine(); };
    lines_.onLineRecycled = [this](bool hadImages) {
        if (hadImages) {
            --linesWithImagesCount_;
        }
    };
    lines_.onLinePushed = [this](bool hasImages) {
        if (hasImages) {
            ++linesWithImagesCount_;
        }
    };
}

std::unique_ptr<BufferLine> Buffer::makeEmptyLine() const
{
    return makeLine(cols_, CharData::nullCell);
}

std::unique_ptr<BufferLine> Buffer::makeLine(int64_t cols, const CharData &fill, bool isWrapped) const
{
    return BufferLine::makeIn(*linePool_, cols, fill, isWrapped, cellAllocator_);
}

std::unique_ptr<BufferLine> Buffer::copyLine(const BufferLine &line) const
{
    return BufferLine::makeIn(*linePool_, line, cellAllocator_);
}

std::unique_ptr<BufferLine> Buffer::getBlankLine(const Attribute &attribute, bool isWrapped) const
{
    CharData blank;
    blank.attribute = attribute;
    return makeLine(cols_, blank, isWrapped);
}

std::unique_ptr<BufferLine> Buffer::takeBlankLine(const Attribute &attribute)
{
    if (spareLines_.empty()) {
        return getBlankLine(attribute);
    }
    std::unique_ptr<BufferLine> line = std::move(spareLines_.back());
    spareLines_.pop_back();
    // The width may have changed since the clear: a resize leaves an empty ring's lines alone.
    line->becomeBlank(cols_, attribute);
    return line;
}

void Buffer::fillViewportRows(std::optional<Attribute> attribute)
{
    if (lines_.count() != 0) {
        return;
    }
    for (int64_t row = 0; row < rows_; ++row) {
        lines_.push(takeBlankLine(attribute.value_or(Attribute())));
    }
    // Lines beyond a screen that got shorter are of no further use.
    spareLines_.clear();
}

void Buffer::clear()
{
    for (std::unique_ptr<BufferLine> &line : lines_.takeLines()) {
        // Slots never read hold no line; a buffer with scrollback keeps only a screen's worth.
        if (line && static_cast<int64_t>(spareLines_.size()) < rows_) {
            // Images are released now, not when the line is used again.
            line->images.reset();
            spareLines_.push_back(std::move(line));
        }
    }
    lines_.reset(ringCapacity(rows_, scrollback_));
    linesWithImagesCount_ = 0;
    placeAtTheTop();
}

void Buffer::placeAtTheTop()
{
    yDisp_ = 0;
    linesTop = 0;
    xBase = 0;
    x_ = 0;
    y_ = 0;
    yBase_ = 0;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    setMarginLeft(0);
    setMarginRight(cols_ - 1);
}

void Buffer::startAfresh(int64_t tabStopWidth, std::optional<int64_t> scrollback)
{
    // The memory kept is what the constructor requires of the memory it is given.
    assert(cellAllocator_.pool() != nullptr &&
           cellAllocator_.pool()->slotCells() == static_cast<size_t>(cols_) && linePool_);
    scrollback_ = scrollback;
    hasScrollback_ = scrollback.has_value();
    const int64_t capacity = ringCapacity(rows_, scrollback_);
    cellAllocator_.pool()->setLines(capacity);
    linePool_->setLines(capacity);
    // Fast path: the ring holds the screen's lines and nothing else, as a reset leaves it and output
    // that never scrolled keeps it: each line is blanked where it stands instead of being taken out
    // of the ring and put back.
    if (lines_.restartWithItsLines(rows_, capacity)) {
        assert(spareLines_.empty() && lines_.count() == rows_);
        for (int64_t row = 0; row < rows_; ++row) {
            lines_[row].becomeBlank(cols_, Attribute());
        }
        linesWithImagesCount_ = 0;
        placeAtTheTop();
    } else {
        clear();
        fillViewportRows();
    }
    softReset();
    lastBufferStorage = {};
    setupTabStops(-1, tabStopWidth);
}

std::optional<Buffer::LineMemory> Buffer::releaseLineMemory()
{
    lines_.reset(1);
    spareLines_.clear();
    CellPool *const pool = cellAllocator_.pool();
    if (pool == nullptr || !pool->pools(pool->slotCells()) || !linePool_) {
        return std::nullopt;
    }
    return LineMemory{std::move(cellAllocator_), std::move(linePool_)};
}

void Buffer::softReset()
{
    savedAttr = Attribute();
    savedX = 0;
    savedY = 0;
    savedCharset.reset();
    savedOriginMode = false;
    savedMarginMode = false;
    savedWraparound = false;
    savedReverseWraparound = false;
    setMarginLeft(0);
    setMarginRight(cols_ - 1);
}

const CharData &Buffer::charAt(int64_t col, int64_t row)
{
    if (row < 0 || row >= lines_.count()) {
        return CharData::nullCell;
    }
    BufferLine &line = lines_[row];
    if (col < 0 || col >= line.dataSize()) {
        return CharData::nullCell;
    }
    return line[col];
}

// MARK: Tab stops

void Buffer::setupTabStops(int64_t index, int64_t tabWidth)
{
    int64_t start = 0;
    if (index == -1) {
        tabStops.assign(static_cast<size_t>(cols_), 0);
    } else {
        tabStops.resize(static_cast<size_t>(cols_), 0);
        index = std::clamp<int64_t>(index, 0, cols_ - 1);
        start = tabStops[static_cast<size_t>(index)] ? index : previousTabStop(index);
    }
    if (tabWidth <= 0) {
        return;
    }
    for (int64_t column = start; column < cols_; column += tabWidth) {
        tabStops[static_cast<size_t>(column)] = 1;
    }
}

void Buffer::setTabStop(int64_t at)
{
    if (at >= 0 && at < static_cast<int64_t>(tabStops.size())) {
        tabStops[static_cast<size_t>(at)] = 1;
    }
}

void Buffer::clearTabStop(int64_t at)
{
    if (at >= 0 && at < static_cast<int64_t>(tabStops.size())) {
        tabStops[static_cast<size_t>(at)] = 0;
    }
}

int64_t Buffer::nextTabStop(int64_t from, bool withinMargins) const
{
    if (from == -1) {
        from = x_;
    }
    // With margins no stop lies past the right margin, not even for a cursor right of it already,
    // which a tab then takes back to the margin.
    int64_t limit = withinMargins ? marginRight_ : cols_ - 1;
    int64_t last = std::min(limit, static_cast<int64_t>(tabStops.size()) - 1);
    int64_t column = std::max<int64_t>(from + 1, 0);
    if (column > last) {
        return limit;
    }
    const uint8_t *stops = tabStops.data();
    if constexpr (std::endian::native == std::endian::little) {
        // Eight stops a step: a tab crosses up to eight columns, and source text is full of them.
        for (; column + 8 <= last + 1; column += 8) {
            uint64_t word = 0;
            std::memcpy(&word, stops + column, sizeof word);
            if (const uint64_t set = nonZeroBytes(word)) {
                return column + std::countr_zero(set) / 8;
            }
        }
    }
    for (; column <= last; ++column) {
        if (stops[column] != 0) {
            return column;
        }
    }
    return limit;
}

int64_t Buffer::previousTabStop(int64_t from) const
{
    if (from == -1) {
        from = x_;
    }
    int64_t column = std::min(from, static_cast<int64_t>(tabStops.size())) - 1;
    while (column > 0 && !tabStops[static_cast<size_t>(column)]) {
        --column;
    }
    return std::clamp<int64_t>(column, 0, cols_ - 1);
}

// MARK: Inline images

void Buffer::clearLineImages(int64_t row)
{
    if (row < 0 || row >= lines_.count()) {
        return;
    }
    BufferLine &line = lines_[row];
    if (line.images) {
        line.images.reset();
        --linesWithImagesCount_;
        ++line.generation;
    }
}

void Buffer::appendLineImage(std::shared_ptr<TerminalImage> image, int64_t row)
{
    if (!image || row < 0 || row >= lines_.count()) {
        return;
    }
    BufferLine &line = lines_[row];
    if (!line.images) {
        line.images.emplace();
        ++linesWithImagesCount_;
    }
    line.images->push_back(std::move(image));
    ++line.generation;
}

void Buffer::dropLineImages(const std::function<bool(const TerminalImage &)> &drops)
{
    // Done once it has met as many lines with images as there are.
    int64_t remaining = linesWithImagesCount_;
    for (int64_t row = 0; row < lines_.count() && remaining > 0; ++row) {
        BufferLine &line = lines_[row];
        if (!line.images) {
            continue;
        }
        --remaining;
        if (std::erase_if(*line.images,
                          [&](const std::shared_ptr<TerminalImage> &image) { return drops(*image); }) == 0) {
            continue;
        }
        ++line.generation;
        if (line.images->empty()) {
            line.images.reset();
            --linesWithImagesCount_;
        }
    }
}

void Buffer::recountLinesWithImages()
{
    int64_t counted = 0;
    for (int64_t row = 0; row < lines_.count(); ++row) {
        if (lines_[row].images) {
            ++counted;
        }
    }
    linesWithImagesCount_ = counted;
}

// MARK: Scrolling

void Buffer::scrollRegionUp(bool wrapped)
{
    const int64_t topRow = yBase_ + scrollTop_;
    const int64_t bottomRow = yBase_ + scrollBottom_;
    if (scrollTop_ == 0) {
        scrollTopLineIntoScrollback(bottomRow, wrapped);
    } else if (bottomRow < lines_.count()) {
        // A region below the top: its top line turns round to the bottom and is blanked there.
        lines_.rotate(topRow, bottomRow - topRow + 1, 1);
        clearLineImages(bottomRow);
        lines_.set(bottomRow, getBlankLine(Attribute(), wrapped));
    }
    yDisp_ = yBase_;
}

void Buffer::scrollTopLineIntoScrollback(int64_t bottomRow, bool wrapped)
{
    const bool wasFull = lines_.isFull();
    if (bottomRow + 1 < lines_.count()) {
        // The region ends above the last row: the new line goes in below it, the rows under the
        // region stay where they are on the screen.
        std::vector<CircularBufferLineList::LinePtr> items;
        items.push_back(getBlankLine(Attribute(), wrapped));
        lines_.splice(bottomRow + 1, 0, std::move(items));
    } else if (wasFull) {
        BufferLine &recycled = lines_.recycle(Attribute());
        recycled.isWrapped = wrapped;
        ++recycled.generation;
    } else {
        lines_.push(getBlankLine(Attribute(), wrapped));
    }
    if (!wasFull) {
        ++yBase_;
    } else if (hasScrollback_) {
        ++linesTop;
    }
}

// MARK: Printing

void Buffer::wrapCursor()
{
    x_ = modes_->marginMode ? marginLeft_ : 0;
    // The line-feed rule: only the region's bottom row scrolls it; below the region the cursor moves
    // down, and on the last row it stays.
    if (y_ == scrollBottom_) {
        scroll(true);
    } else if (y_ < rows_ - 1) {
        ++y_;
        BufferLine &line = lines_[yBase_ + y_];
        line.isWrapped = true;
        ++line.generation;
    }
}

void Buffer::putCharacter(const CharData &cell)
{
    int64_t width = cell.width;
    int64_t right = rightEdge();
    if (x_ + width - 1 > right) {
        if (modes_->wraparound) {
            wrapCursor();
            right = rightEdgeInsideMargins();
        } else if (width >= 2) {
            // Nothing of it shows, so nothing that continues its cluster may join the cell before.
            lastBufferStorage = {droppedRow, cell.code, cols_, rows_};
            return;
        } else {
            x_ = right;
        }
    }

    BufferLine &line = lines_[yBase_ + y_];
    CharData blank;
    blank.attribute = cell.attribute;
    if (modes_->insertMode) {
        line.insertCells(x_, width, right, blank);
    }
    lastBufferStorage = {yBase_ + y_, x_, cols_, rows_};
    if (x_ >= cols_) {
        x_ = cols_ - 1;
    }
    line.splitWideAround(x_, std::min(x_ + width, cols_));
    line.setCell(x_, cell);
    ++x_;

    CharData continuation = blank;
    continuation.width = 0;
    for (int64_t i = 1; i < width && x_ < cols_; ++i) {
        line.setCell(x_, continuation);
        ++x_;
    }
}

void Buffer::putCharacterRepeated(const CharData &cell, int64_t count)
{
    // Wide characters and insert mode move other cells: those go one at a time.
    const bool inRuns = cell.width == 1 && !modes_->insertMode;
    while (count > 0) {
        const int64_t right = rightEdge();
        if (!inRuns || x_ > right) {
            putCharacter(cell);
            --count;
            if (inRuns && !modes_->wraparound) {
                // Held at the edge, every cell left would overwrite the one just written there.
                return;
            }
            continue;
        }
        const int64_t run = std::min(count, right - x_ + 1);
        lastBufferStorage = {yBase_ + y_, x_ + run - 1, cols_, rows_};
        BufferLine &line = lines_[yBase_ + y_];
        line.splitWideAround(x_, x_ + run);
        line.replaceCells(x_, x_ + run, cell);
        x_ += run;
        count -= run;
    }
}

// MARK: Size

void Buffer::shrinkRing(int64_t capacity)
{
    int64_t excess = lines_.count() - capacity;
    if (excess > 0) {
        lines_.dropOldest(excess);
        // Dropped lines were scrollback: the screen and the saved cursor row stay where they are.
        yBase_ = std::max<int64_t>(yBase_ - excess, 0);
        yDisp_ = std::max<int64_t>(yDisp_ - excess, 0);
        if (hasLinesWithImages()) {
            recountLinesWithImages();
        }
    }
    lines_.setMaxLength(capacity);
}

void Buffer::changeScrollback(std::optional<int64_t> lines)
{
    if (lines) {
        lines = std::max<int64_t>(*lines, 0);
    }
    scrollback_ = lines;
    hasScrollback_ = lines.has_value();
    int64_t capacity = ringCapacity(rows_, scrollback_);
    cellAllocator_.pool()->setLines(capacity);
    linePool_->setLines(capacity);
    if (capacity == lines_.maxLength()) {
        return;
    }
    if (capacity > lines_.maxLength()) {
        lines_.setMaxLength(capacity);
    } else {
        shrinkRing(capacity);
    }
}

void Buffer::growRows(int64_t newCols, int64_t newRows, int64_t &addToY)
{
    for (int64_t row = rows_; row < newRows && lines_.count() < newRows + yBase_; ++row) {
        if (yBase_ > 0 && lines_.count() <= yBase_ + row + addToY + 1) {
            // Pull a scrollback line into view.
            --yBase_;
            ++addToY;
            if (yDisp_ > 0) {
                --yDisp_;
            }
        } else {
            lines_.push(makeLine(newCols, CharData::nullCell));
        }
    }
}

void Buffer::shrinkRows(int64_t newRows)
{
    for (int64_t row = rows_; row > newRows && lines_.count() > newRows + yBase_; --row) {
        if (yBase_ + y_ + 1 < lines_.count()) {
            // A line below the cursor goes first. Its slot is released so it never comes back stale.
            if (lines_[lines_.count() - 1].images) {
                --linesWithImagesCount_;
            }
            lines_.set(lines_.count() - 1, nullptr);
            lines_.setCount(lines_.count() - 1);
        } else {
            ++yBase_;
            ++yDisp_;
        }
    }
}

void Buffer::resize(int64_t newCols, int64_t newRows)
{
    newCols = std::max<int64_t>(newCols, 1);
    newRows = std::max<int64_t>(newRows, 1);
    // Margins a narrower screen clipped return to where they were set as it widens again; a right
    // margin set at the edge stays at the edge.
    marginRight_ = std::min(requestedMarginRight_.value_or(newCols - 1), newCols - 1);
    marginLeft_ = std::min(requestedMarginLeft_, marginRight_);
    if (newCols != cols_) {
        // Lines move into the new width's pool as they change width (one allocation from the heap
        // each would fault in fresh pages for every line of a full scrollback), and the old pool's
        // blocks go back as they empty.
        cellAllocator_.pool()->retire();
        cellAllocator_ = CellAllocator(std::make_unique<CellPool>(static_cast<size_t>(newCols), 0));
    }

    int64_t capacity = ringCapacity(newRows, scrollback_);
    cellAllocator_.pool()->setLines(capacity);
    linePool_->setLines(capacity);
    if (lines_.maxLength() < capacity) {
        lines_.setMaxLength(capacity);
    }

    if (lines_.count() > 0) {
        if (cols_ < newCols) {
            for (int64_t row = 0; row < lines_.count(); ++row) {
                // A line a narrower screen left wider than this one is cut here.
                lines_[row].splitWideAt(newCols);
                lines_[row].resize(newCols, CharData::nullCell, cellAllocator_);
            }
        }
        int64_t addToY = 0;
        if (rows_ < newRows) {
            growRows(newCols, newRows, addToY);
        } else if (rows_ > newRows) {
            shrinkRows(newRows);
        }
        x_ = std::min(x_, newCols - 1);
        y_ = std::min(y_, newRows - 1) + addToY;
        savedX = std::min(savedX, newCols - 1);
        scrollTop_ = 0;
    }
    // An empty ring as well: the alternate screen is empty between its uses, and a capacity left from
    // a taller screen would keep the lines it scrolls off as scrollback.
    if (capacity < lines_.maxLength()) {
        shrinkRing(capacity);
    }
    scrollBottom_ = newRows - 1;
    tabStops.resize(static_cast<size_t>(newCols), 0);

    if (hasScrollback_ && cols_ != newCols) {
        reflow(cols_, newCols, newRows);
        recountLinesWithImages();
        if (newCols < cols_) {
            for (int64_t row = 0; row < lines_.count(); ++row) {
                lines_[row].splitWideAt(newCols);
                lines_[row].resize(newCols, CharData::nullCell, cellAllocator_);
            }
        }
    } else if (newCols < cols_) {
        // The lines keep their width, but what shows ends at the new edge: a wide character across it
        // would show one half alone.
        for (int64_t row = 0; row < lines_.count(); ++row) {
            lines_[row].splitWideAt(newCols);
        }
    }

    for (int64_t row = 0; row < lines_.count(); ++row) {
        if (int64_t width = lines_[row].dataSize(); width < newCols) {
            fatalError("stop here newCols=" + std::to_string(newCols) +
                       " but the element has: " + std::to_string(width));
        }
    }
    rows_ = newRows;
    cols_ = newCols;
}

} // namespace kestrix
