#include "Kestrix/model/BufferLine.h"

#include "Kestrix/model/CellWords.h"
#include "Kestrix/model/Diagnostics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kestrix {
namespace {

uint64_t nextSerial()
{
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void warnIndexOutOfRange()
{
    printDiagnostic(
        "BufferLine: You passed an index out of range, adjusting to prevent crash, but you should debug");
}

using cellwords::Words;

// Four cells of one value as five 16-byte lanes, put together in registers from the cell's words.
class CellQuad {
public:
    static constexpr size_t cells = 4;

    explicit CellQuad(const Words &w)
    {
        lanes_[0] = Lane{w[0], w[1], w[2], w[3]};
        lanes_[1] = Lane{w[4], w[0], w[1], w[2]};
        lanes_[2] = Lane{w[3], w[4], w[0], w[1]};
        lanes_[3] = Lane{w[2], w[3], w[4], w[0]};
        lanes_[4] = Lane{w[1], w[2], w[3], w[4]};
    }

    void store(unsigned char *out) const
    {
        for (size_t k = 0; k < 5; ++k) {
            std::memcpy(out + k * sizeof(Lane), &lanes_[k], sizeof(Lane));
        }
    }

    // The first cell's bytes, for a tail shorter than four cells.
    void storeOne(unsigned char *out) const
    {
        std::memcpy(out, &lanes_[0], sizeof(Lane));
        std::memcpy(out + sizeof(Lane), &lanes_[1], sizeof(CharData) - sizeof(Lane));
    }

private:
    using Lane = uint32_t __attribute__((vector_size(16)));
    Lane lanes_[5];
};

// Fills cells with one value. Fills up to a wide line's width (the usual clear of a recycled line or
// an erase) store four cells at a time from lanes kept in registers; longer ones copy the filled
// part onto the rest in doubling blocks, at memory-copy speed.
void fillCells(CharData *first, CharData *last, const CellQuad quad)
{
    constexpr size_t shortFill = 512;
    const size_t count = static_cast<size_t>(last - first);
    auto *out = reinterpret_cast<unsigned char *>(first);
    if (count <= shortFill) {
        size_t i = 0;
        for (; i + CellQuad::cells <= count; i += CellQuad::cells) {
            quad.store(out + i * sizeof(CharData));
        }
        for (; i < count; ++i) {
            quad.storeOne(out + i * sizeof(CharData));
        }
        return;
    }
    quad.storeOne(out);
    size_t filled = 1;
    while (filled < count) {
        const size_t block = std::min(filled, count - filled);
        std::memcpy(static_cast<void *>(first + filled), first, block * sizeof(CharData));
        filled += block;
    }
}

void fillCells(CharData *first, CharData *last, const Words &value)
{
    fillCells(first, last, CellQuad(value));
}

// The lanes of the plain blank cell, which every clear of a recycled line writes: built once.
const CellQuad &plainBlankQuad()
{
    static const CellQuad quad(cellwords::plain(Attribute()));
    return quad;
}

void fillCells(CharData *first, CharData *last, const CharData &value)
{
    fillCells(first, last, cellwords::of(value));
}

// Gives each cell the first two words of `blank`, the rest of every cell being the blank's already.
void clearHeads(CharData *first, CharData *last, const Words &blank)
{
    uint64_t head;
    std::memcpy(&head, blank.data(), sizeof head);
    auto *out = reinterpret_cast<unsigned char *>(first);
    auto *const end = reinterpret_cast<unsigned char *>(last);
    constexpr size_t step = sizeof(CharData);
    for (; out + 4 * step <= end; out += 4 * step) {
        std::memcpy(out, &head, sizeof head);
        std::memcpy(out + step, &head, sizeof head);
        std::memcpy(out + 2 * step, &head, sizeof head);
        std::memcpy(out + 3 * step, &head, sizeof head);
    }
    for (; out < end; out += step) {
        std::memcpy(out, &head, sizeof head);
    }
}

CharData asciiCell(uint8_t code, const Attribute &attribute)
{
    CharData cell;
    cell.code = code;
    cell.attribute = attribute;
    return cell;
}

// Equal bytes mean equal cells and the other way round, as every byte of a cell belongs to a field
// compared by value: one block comparison instead of field by field.
static_assert(std::has_unique_object_representations_v<CharData>);

bool isBlank(const CharData &cell)
{
    return std::memcmp(&cell, &CharData::nullCell, sizeof(CharData)) == 0;
}

// Whether every cell holds the null cell's bytes.
[[maybe_unused]] bool holdsNullBytes(const CharData *first, const CharData *last)
{
    return std::all_of(first, last, [](const CharData &cell) { return isBlank(cell); });
}

// Whether every cell differs from the null cell in its first two words at most.
[[maybe_unused]] bool onlyHeadsDiffer(const CharData *first, const CharData *last)
{
    constexpr size_t head = 2 * sizeof(uint32_t);
    const auto *blank = reinterpret_cast<const unsigned char *>(&CharData::nullCell);
    return std::all_of(first, last, [&](const CharData &cell) {
        return std::memcmp(reinterpret_cast<const unsigned char *>(&cell) + head, blank + head,
                           sizeof(CharData) - head) == 0;
    });
}

} // namespace

BufferLine::BufferLine(int64_t cols, std::optional<CharData> fillData, bool isWrapped, CellAllocator cells)
    : isWrapped(isWrapped)
    , data_(static_cast<size_t>(std::max<int64_t>(cols, 0)), fillData.value_or(CharData::nullCell),
            std::move(cells))
    , fillCharacter_(fillData.value_or(CharData::nullCell))
    , serial_(nextSerial())
{
    if (!isBlank(fillCharacter_)) {
        extent_ = dataSize();
        writtenEnd_ = static_cast<uint32_t>(extent_);
        difference_ = Difference::anywhere;
        noteWidth(fillCharacter_, extent_);
    }
    [[maybe_unused]] const CheckedChange check(*this);
}

BufferLine::BufferLine(const BufferLine &copyFrom, CellAllocator cells)
    : isWrapped(copyFrom.isWrapped)
    , renderMode(copyFrom.renderMode)
    , images(copyFrom.images)
    , data_(std::move(cells))
    , fillCharacter_(copyFrom.fillCharacter_)
    , serial_(nextSerial())
{
    copyCellsOf(copyFrom);
    [[maybe_unused]] const CheckedChange check(*this);
}

void BufferLine::operator delete(BufferLine *line, std::destroying_delete_t)
{
    const bool inPool = line->inPool_;
    line->~BufferLine();
    if (inPool) {
        LinePool::deallocate(line);
    } else {
        ::operator delete(line);
    }
}

std::vector<CharData> BufferLine::getData() const
{
    std::vector<CharData> cells(data_.size());
    const std::span<const CharData> live = liveCells();
    std::copy(live.begin(), live.end(), cells.begin() + start_);
    return cells;
}

namespace {

constexpr int64_t cacheLine = 64;
// A clear writes no cell; the next text overwrites the first cells, seldom more than a kilobyte of
// them. Fetching more for every recycled line would crowd the memory bus.
constexpr int64_t firstCellBytesFetched = 16 * cacheLine;
constexpr int64_t bytesPerCell = sizeof(CharData);
static_assert(BufferLine::firstCellsFetched == firstCellBytesFetched / bytesPerCell);

// A function that only prefetches looks free of effects to the optimizer, which then drops calls to
// it that it does not inline; this empty statement keeps them.
inline void keepPrefetches()
{
    asm volatile("");
}

} // namespace

void BufferLine::prefetchCells() const
{
    // The first kilobyte, however much the line held: its next text has nothing to do with its
    // last. A line never written (one of a run of empty lines) is left out, as its next is likely
    // empty too.
    if (writtenEnd_ == 0) {
        return;
    }
    const int64_t bytes = std::min(dataSize() * bytesPerCell, firstCellBytesFetched);
    const char *at = reinterpret_cast<const char *>(data_.data());
    // Two fetches a step: they leave sooner, and every recycled line waits on them. (Written out
    // as pairs, the loop became a straight run of sixteen fetches, which ran man pages slower.)
#pragma GCC unroll 2
    for (const char *const end = at + bytes; at < end; at += cacheLine) {
        __builtin_prefetch(at, 1);
    }
    keepPrefetches();
}

void BufferLine::prefetchCellsPastFirst(int64_t end) const
{
    const int64_t bytes = std::min(end, dataSize()) * bytesPerCell;
    const char *const first = reinterpret_cast<const char *>(data_.data());
    // One a step: two gained nothing here, where the fetches run the width of the line.
    for (int64_t offset = firstCellBytesFetched; offset < bytes; offset += cacheLine) {
        __builtin_prefetch(first + offset, 1);
    }
    keepPrefetches();
}

int64_t BufferLine::trimmedLength() const
{
    for (int64_t i = extent_ - 1; i >= start_; --i) {
        const CharData &cell = data_[static_cast<size_t>(i)];
        if (cell.code != 0) {
            return std::min(i + cell.width, dataSize());
        }
    }
    return 0;
}

int64_t BufferLine::wrappedTrimmedLength(const BufferLine *next, int64_t cols) const
{
    if (next == nullptr) {
        return trimmedLength();
    }
    cols = std::clamp<int64_t>(cols, 0, dataSize());
    if (cols == 0) {
        return 0;
    }
    const CharData &last = (*this)[cols - 1];
    const bool plainNull = last.code == 0 && last.width == 1 && last.attribute.isPlainDefault();
    return plainNull && next->getWidth(0) == 2 ? cols - 1 : cols;
}

bool BufferLine::hasContent(int64_t index) const
{
    if (index < 0 || index >= dataSize()) {
        return false;
    }
    const CharData &cell = (*this)[index];
    return cell.code != 0 || !cell.attribute.isPlainDefault();
}

bool BufferLine::hasAnyContent() const
{
    return std::ranges::any_of(
        liveCells(), [](const CharData &cell) { return cell.code != 0 || !cell.attribute.isPlainDefault(); });
}

std::string BufferLine::translateToString(bool trimRight, int64_t startCol, int64_t endCol,
                                          bool skipNullCellsFollowingWide,
                                          const CharacterProvider &characterProvider) const
{
    if (endCol == -1) {
        endCol = dataSize();
    }
    startCol = std::max<int64_t>(startCol, 0);
    endCol = std::min(endCol, dataSize());
    if (trimRight) {
        endCol = std::max(startCol, std::min(trimmedLength(), endCol));
    }
    const BufferLine &line = *this;
    std::string text;
    auto append = [&](const CharData &cell) {
        text += characterProvider ? characterProvider(cell) : CharData::stringFromScalar(cell.code);
    };
    for (int64_t i = startCol; i < endCol; ++i) {
        const CharData &cell = line[i];
        if (skipNullCellsFollowingWide) {
            if (i >= 1 && cell.code == 0 && line[i - 1].width == 2) {
                continue;
            }
            append(cell);
            if (cell.width == 2 && i + 1 < endCol && line[i + 1].code == 0) {
                ++i;
            }
        } else {
            append(cell);
        }
    }
    return text;
}

std::string BufferLine::debugDescription() const
{
    std::string text;
    for (int64_t i = 0; i < dataSize(); ++i) {
        text += CharData::stringFromScalar((*this)[i].code);
    }
    return text;
}

// A column left of the line changes nothing; one past its end warns and writes the last cell.
void BufferLine::setCellOutOfRange(int64_t col, const CharData &cell)
{
    if (col < 0) {
        return;
    }
    settle();
    ++generation;
    if (col >= dataSize()) {
        warnIndexOutOfRange();
        if (data_.empty()) {
            return;
        }
        col = dataSize() - 1;
    }
    data_[static_cast<size_t>(col)] = cell;
    extent_ = std::max(extent_, col + 1);
    noteWrittenUpTo(extent_);
    noteWidth(cell, col + 1);
    difference_ = Difference::anywhere;
}

// Here rather than in every caller's inline code: text on a line without wide cells past `col` pays
// one test, which also parts off a column before the line (wideEnd_ is never negative) and lets the
// plain run go straight on, the rare ones taken out of line.
void BufferLine::writeAscii(int64_t col, const uint8_t *bytes, int64_t count, const Attribute &attribute)
{
    if (col < wideEnd_ || count <= 0) [[unlikely]] {
        writeAsciiOverWideCells(col, bytes, count, attribute);
        return;
    }
    writeAsciiCells(col, bytes, count, attribute);
}

void BufferLine::writeAsciiOverWideCells(int64_t col, const uint8_t *bytes, int64_t count,
                                         const Attribute &attribute)
{
    if (col < 0 || count <= 0) {
        return;
    }
    splitWideAtEdges(col, col + count);
    writeAsciiCells(col, bytes, count, attribute);
}

void BufferLine::writeAsciiCells(int64_t col, const uint8_t *bytes, int64_t count, const Attribute &attribute)
{
    [[maybe_unused]] const CheckedChange check(*this);
    assert(col >= 0 && count > 0);
    ++generation;
    int64_t inRange = std::clamp<int64_t>(dataSize() - col, 0, count);
    int64_t i = 0;
    if constexpr (cellwords::codeFillsLowBits()) {
        auto forEachByte = [&](auto put) {
            for (; i + 4 <= inRange; i += 4) {
                put(i);
                put(i + 1);
                put(i + 2);
                put(i + 3);
            }
            for (; i < inRange; ++i) {
                put(i);
            }
        };
        const Words words = cellwords::plain(attribute);
        const bool plain = cellwords::equal(words, cellwords::plain(Attribute()));
        if (inRange < count) [[unlikely]] {
            // The last cell takes what does not fit, which beginLiveCellsAt does not foresee.
            settle();
        } else {
            beginLiveCellsAt(col, col + inRange);
        }
        // Cells left stale before the text are blanked by settle only up to writtenEnd_: those from
        // there on must hold the null cell already.
        assert(holdsNullBytes(data_.data() + std::min<int64_t>(writtenEnd_, start_), data_.data() + start_));
        auto *const out = reinterpret_cast<unsigned char *>(data_.data() + col);
        auto cellAt = [&](int64_t k) { return out + k * static_cast<int64_t>(sizeof(CharData)); };
        if (col >= extent_ && plain && difference_ == Difference::heads) {
            // Plain text on the blank part of a line: each cell already is the byte's cell but for
            // its code, so a cell takes one store of its first two words (the second as it stands).
            // Storing only the code's byte would do as well, but the compiler makes slow vector
            // code of such a loop.
            assert(onlyHeadsDiffer(data_.data() + col, data_.data() + col + inRange));
            const uint64_t firstWords = words[0] | uint64_t{words[1]} << 32;
            forEachByte([&](int64_t k) {
                const uint64_t value = firstWords | bytes[k];
                std::memcpy(cellAt(k), &value, sizeof value);
            });
        } else {
            // Whole cells are written, so stale cells under the text need no blanking first. Plain
            // text over every cell that may differ anywhere leaves only heads that differ.
            if (!plain) {
                difference_ = Difference::anywhere;
            } else if (extent_ == 0 && col == 0 && inRange >= writtenEnd_) {
                // The first text, from the first cell, covers every cell written.
                difference_ = Difference::heads;
            }
            // Each cell as two stores: its first word, the blank code's word with the byte as the
            // code, and the sixteen bytes after it, which are the same in every cell and sit in one
            // register.
            const cellwords::Tail rest = cellwords::tailOf(words);
            forEachByte([&](int64_t k) {
                cellwords::store(reinterpret_cast<CharData *>(cellAt(k)), words[0] | bytes[k], rest);
            });
        }
    } else {
        settle();
        difference_ = Difference::anywhere;
        for (; i < inRange; ++i) {
            data_[static_cast<size_t>(col + i)] = asciiCell(bytes[i], attribute);
        }
    }
    extent_ = std::max(extent_, col + inRange);
    noteWrittenUpTo(extent_);
    assert(start_ < extent_ || (start_ == 0 && extent_ == 0));
    if (inRange < count) {
        // Bytes past the end all land on the last cell; the last of them stays.
        warnIndexOutOfRange();
        if (!data_.empty()) {
            data_.back() = asciiCell(bytes[count - 1], attribute);
            extent_ = dataSize();
            noteWrittenUpTo(extent_);
            difference_ = Difference::anywhere;
        }
    }
}

namespace {

// What is left of one half of a wide character when the other goes: an empty cell of its attribute.
CharData blankOfHalf(const CharData &half)
{
    CharData blank;
    blank.attribute = half.attribute;
    return blank;
}

} // namespace

void BufferLine::splitWideAtEdge(int64_t col)
{
    // splitWideAt found a continuation at `col`, inside the live cells.
    assert(col > start_ && col < extent_ && data_[static_cast<size_t>(col)].width == 0);
    CharData *const cells = data_.data();
    if (cells[col - 1].width != 2) {
        return;
    }
    blankLiveHalf(col - 1);
    blankLiveHalf(col);
}

void BufferLine::blankLoneHalvesAtEdge(int64_t col)
{
    // A cell outside the live ones reads as the null cell, one column wide.
    auto widthAt = [this](int64_t at) {
        return at >= start_ && at < extent_ ? data_[static_cast<size_t>(at)].width : 1;
    };
    const int8_t before = widthAt(col - 1);
    const int8_t after = widthAt(col);
    if (before == 2 && after != 0) {
        blankLiveHalf(col - 1);
    }
    if (after == 0 && before != 2) {
        blankLiveHalf(col);
    }
}

// The half at `col`, a live cell, becomes an empty cell of its attribute: it is written in place,
// as no lazy state but the difference changes.
void BufferLine::blankLiveHalf(int64_t col)
{
    [[maybe_unused]] const CheckedChange check(*this);
    assert(col >= start_ && col < extent_);
    CharData &half = data_[static_cast<size_t>(col)];
    half = blankOfHalf(half);
    ++generation;
    difference_ = Difference::anywhere;
}

void BufferLine::insertCells(int64_t pos, int64_t n, int64_t rightMargin, const CharData &fillData)
{
    [[maybe_unused]] const CheckedChange check(*this);
    settle();
    ++generation;
    int64_t margin = std::min(rightMargin, dataSize() - 1);
    if (margin < 0) {
        return;
    }
    pos = std::clamp<int64_t>(pos, 0, margin);
    n = std::max<int64_t>(n, 0);
    splitWideAround(pos, margin + 1);
    extent_ = std::max(extent_, margin + 1);
    noteWrittenUpTo(extent_);
    difference_ = Difference::anywhere;
    CharData *first = data_.data() + pos;
    CharData *end = data_.data() + margin + 1;
    if (n < margin + 1 - pos) {
        std::copy_backward(first, end - n, end);
        fillCells(first, first + n, fillData);
        // A wide character pushed against the margin lost its second half: it becomes a fill cell.
        if (end[-1].width == 2) {
            end[-1] = fillData;
        }
        // Wide cells moved right with the rest, by n at most.
        if (wideEnd_ > pos) {
            wideEnd_ = std::max(wideEnd_, std::min(margin + 1, wideEnd_ + n));
        }
    } else {
        fillCells(first, end, fillData);
    }
    noteWidth(fillData, margin + 1);
}

void BufferLine::deleteCells(int64_t pos, int64_t n, int64_t rightMargin, const CharData &fillData)
{
    [[maybe_unused]] const CheckedChange check(*this);
    settle();
    ++generation;
    int64_t margin = std::min(rightMargin, dataSize() - 1);
    pos = std::max<int64_t>(pos, 0);
    if (pos > margin) {
        return;
    }
    n = std::max<int64_t>(n, 0);
    splitWideAround(pos, margin + 1);
    if (n < margin + 1 - pos) {
        splitWideAt(pos + n);
    }
    extent_ = std::max(extent_, margin + 1);
    noteWrittenUpTo(extent_);
    difference_ = Difference::anywhere;
    CharData *first = data_.data() + pos;
    CharData *end = data_.data() + margin + 1;
    if (n < margin + 1 - pos) {
        std::copy(first + n, end, first);
        fillCells(end - n, end, fillData);
    } else {
        fillCells(first, end, fillData);
    }
    noteWidth(fillData, margin + 1);
}

void BufferLine::replaceCells(int64_t start, int64_t end, const CharData &cell)
{
    [[maybe_unused]] const CheckedChange check(*this);
    ++generation;
    start = std::max<int64_t>(start, 0);
    end = std::min(end, dataSize());
    if (isBlank(cell)) {
        // The cells from the extent on read as blank already: an erase to the end of a short line
        // writes only the cells that held something.
        end = std::min(end, extent_);
    } else if (start < end) {
        beginLiveCellsAt(start, end);
    }
    if (start < end) {
        fillCells(data_.data() + start, data_.data() + end, cell);
        noteFilled(start, end, cell);
        noteWidth(cell, end);
    }
}

void BufferLine::fill(const CharData &cell)
{
    [[maybe_unused]] const CheckedChange check(*this);
    ++generation;
    fillCells(data_.data(), data_.data() + data_.size(), cell);
    const bool blank = isBlank(cell);
    start_ = 0;
    extent_ = blank ? 0 : dataSize();
    writtenEnd_ = static_cast<uint32_t>(extent_);
    difference_ = blank ? Difference::heads : Difference::anywhere;
    wideEnd_ = 0;
    noteWidth(cell, extent_);
}

void BufferLine::fill(const CharData &cell, int64_t at, int64_t count)
{
    int64_t end = count <= 0 ? at : (at > dataSize() - count ? dataSize() : at + count);
    replaceCells(at, end, cell);
}

void BufferLine::copyFrom(const BufferLine &source, int64_t srcCol, int64_t dstCol, int64_t len)
{
    [[maybe_unused]] const CheckedChange check(*this);
    settle();
    ++generation;
    if (srcCol < 0 || dstCol < 0) {
        return;
    }
    len = std::min({len, source.dataSize() - srcCol, dataSize() - dstCol});
    if (len <= 0) {
        return;
    }
    extent_ = std::max(extent_, dstCol + len);
    noteWrittenUpTo(extent_);
    difference_ = Difference::anywhere;
    if (source.wideEnd_ > srcCol) {
        wideEnd_ = std::max(wideEnd_, dstCol + len);
    }
    auto to = data_.begin() + dstCol;
    if (&source == this) {
        // Within one line, settled above, the direction keeps overlapping ranges intact.
        auto from = data_.begin() + srcCol;
        if (dstCol > srcCol) {
            std::copy_backward(from, from + len, to + len);
        } else {
            std::copy(from, from + len, to);
        }
        return;
    }
    // The source's cells before its live start and from its extent on read as blank whatever they
    // hold.
    const int64_t live = std::clamp<int64_t>(source.extent_ - srcCol, 0, len);
    const int64_t lead = std::clamp<int64_t>(int64_t{source.start_} - srcCol, 0, live);
    fillCells(std::to_address(to), std::to_address(to + lead), CharData::nullCell);
    if (lead < live) {
        const CharData *const liveFrom = source.data_.data() + srcCol + lead;
        std::copy(liveFrom, liveFrom + (live - lead), to + lead);
    }
    fillCells(std::to_address(to + live), std::to_address(to + len), CharData::nullCell);
}

void BufferLine::resize(int64_t cols, const CharData &fillData, const CellAllocator &cells)
{
    [[maybe_unused]] const CheckedChange check(*this);
    cols = std::max<int64_t>(cols, 0);
    if (cols == dataSize()) {
        return;
    }
    settle();
    ++generation;
    const int64_t oldCols = dataSize();
    std::vector<CharData, CellAllocator> resized(cells);
    resized.reserve(static_cast<size_t>(cols));
    resized.assign(data_.begin(), data_.begin() + std::min(cols, oldCols));
    resized.resize(static_cast<size_t>(cols), fillData);
    data_ = std::move(resized);
    extent_ = std::min(extent_, cols);
    wideEnd_ = std::min(wideEnd_, extent_);
    if (cols > oldCols && !isBlank(fillData)) {
        extent_ = cols;
        difference_ = Difference::anywhere;
        noteWidth(fillData, cols);
    }
    writtenEnd_ = static_cast<uint32_t>(extent_);
}

bool BufferLine::clearsWithoutWriting(const Attribute &attribute)
{
    return cellwords::equal(cellwords::plain(attribute), cellwords::plain(Attribute()));
}

void BufferLine::clearInFull(const Attribute &attribute)
{
    const Words empty = cellwords::plain(attribute);
    if (cellwords::equal(empty, cellwords::plain(Attribute()))) {
        // Nothing is written: the cells read as blank from here on, and a recycled line stays
        // cold until the text printed next overwrites them.
        extent_ = 0;
        start_ = 0;
    } else {
        fillCells(data_.data(), data_.data() + data_.size(), empty);
        start_ = 0;
        extent_ = dataSize();
        writtenEnd_ = static_cast<uint32_t>(extent_);
        difference_ = Difference::anywhere;
    }
    wideEnd_ = 0;
    images.reset();
    generation += 2;
}

void BufferLine::becomeBlank(int64_t cols, const Attribute &attribute)
{
    [[maybe_unused]] const CheckedChange check(*this);
    cols = std::max<int64_t>(cols, 0);
    if (cols == dataSize()) {
        clear(attribute);
        fillCharacter_ = CharData::nullCell;
        fillCharacter_.attribute = attribute;
    } else {
        CharData blank;
        blank.attribute = attribute;
        data_.assign(static_cast<size_t>(cols), blank);
        data_.shrink_to_fit();
        const bool plain = isBlank(blank);
        start_ = 0;
        extent_ = plain ? 0 : dataSize();
        writtenEnd_ = static_cast<uint32_t>(extent_);
        difference_ = plain ? Difference::heads : Difference::anywhere;
        wideEnd_ = 0;
        images.reset();
        generation += 2;
        fillCharacter_ = blank;
    }
    isWrapped = false;
    renderMode = RenderLineMode::single;
}

#ifndef NDEBUG
void BufferLine::checkInvariants() const
{
    assert(extent_ >= 0 && extent_ <= dataSize());
    assert(start_ < extent_ || (start_ == 0 && extent_ == 0));
    assert(!writingInPlace_ || start_ == 0);
    assert(writtenEnd_ <= data_.size());
    assert(extent_ <= int64_t{writtenEnd_} || extent_ == 0);
    assert(wideEnd_ >= 0 && wideEnd_ <= extent_);
    if (writingInPlace_) {
        return;
    }
    assert(std::all_of(data_.data() + std::max<int64_t>(wideEnd_, start_), data_.data() + extent_,
                       [](const CharData &cell) { return cell.width == 1; }));
    const CharData *const written = data_.data() + writtenEnd_;
    assert(holdsNullBytes(written, data_.data() + data_.size()));
    assert(difference_ == Difference::anywhere || onlyHeadsDiffer(data_.data(), written));
}
#endif

void BufferLine::blankStale(int64_t start, int64_t end)
{
    if (start >= end) {
        return;
    }
    CharData *const first = data_.data() + start;
    CharData *const last = data_.data() + end;
    if (difference_ == Difference::anywhere) {
        fillCells(first, last, plainBlankQuad());
    } else {
        clearHeads(first, last, cellwords::plain(Attribute()));
    }
}

// Cells start..end-1 (within the line) became `cell`.
void BufferLine::noteFilled(int64_t start, int64_t end, const CharData &cell)
{
    if (!isBlank(cell)) {
        extent_ = std::max(extent_, end);
        noteWrittenUpTo(extent_);
        difference_ = Difference::anywhere;
    } else if (end >= extent_) {
        extent_ = std::min(extent_, start);
        if (extent_ <= start_) {
            // Every live cell went: those before the live start stay stale.
            extent_ = 0;
            start_ = 0;
        }
        wideEnd_ = std::min(wideEnd_, extent_);
    }
}

// A line of the same width takes the other's live cells over its own and keeps the rest of its
// own as stale, so that copying a blank line writes nothing.
void BufferLine::copyCellsOf(const BufferLine &line)
{
    const auto live = line.data_.begin() + line.extent_;
    if (dataSize() == line.dataSize()) {
        // Cells outside the other's live ones keep what this line held, as stale cells.
        std::copy(line.data_.begin() + line.start_, live, data_.begin() + line.start_);
        const bool headsOnly = difference_ == Difference::heads && line.difference_ == Difference::heads;
        difference_ = headsOnly ? Difference::heads : Difference::anywhere;
    } else {
        // The whole width at once, so a new line takes a slot of its pool rather than a heap array
        // for its live cells first.
        if (line.writtenEnd_ <= line.extent_) {
            // Every cell of the other from its extent on holds the null cell's bytes: one copy of
            // the whole array instead of constructing each cell past the live ones.
            assert(holdsNullBytes(std::to_address(live), line.data_.data() + line.data_.size()));
            data_.assign(line.data_.begin(), line.data_.end());
        } else {
            data_.reserve(line.data_.size());
            data_.assign(line.data_.begin(), live);
            data_.resize(line.data_.size());
        }
        writtenEnd_ = 0;
        difference_ = line.difference_;
    }
    start_ = line.start_;
    extent_ = line.extent_;
    wideEnd_ = line.wideEnd_;
    noteWrittenUpTo(extent_);
}

void BufferLine::becomeCopyOf(const BufferLine &line)
{
    [[maybe_unused]] const CheckedChange check(*this);
    if (&line == this) {
        return;
    }
    isWrapped = line.isWrapped;
    renderMode = line.renderMode;
    images = line.images;
    generation = 0;
    copyCellsOf(line);
    fillCharacter_ = line.fillCharacter_;
    serial_ = nextSerial();
}

void BufferLine::copyFrom(const BufferLine &line)
{
    [[maybe_unused]] const CheckedChange check(*this);
    if (&line != this) {
        copyCellsOf(line);
        isWrapped = line.isWrapped;
    }
    generation += 2;
}

} // namespace kestrix
