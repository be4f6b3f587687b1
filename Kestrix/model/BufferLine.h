#pragma once

#include "Kestrix/model/CellPool.h"
#include "Kestrix/model/CharData.h"
#include "Kestrix/model/LinePool.h"
#include "Kestrix/model/TerminalImage.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrix {

// One row of the screen or of the scrollback: a contiguous run of cells with a wrap flag, a
// double-size rendering mode, the images anchored on it and a change counter.
//
// `generation` changes on every change of the cells (and, through the buffer, of the images and the
// wrap flag), so a renderer that saw the same `serial` with the same `generation` may reuse its drawing
// of the row. Only inequality means something; the counter wraps around. `serial` is unique for the
// life of the process, so a cache can never mistake a new line for a freed one at the same address.
//
// Every column range is clamped to the line: reads outside it give the null cell (a read past the end
// gives the last cell), writes outside it change nothing.
//
// Clearing a line to the plain default leaves its cells as they are and only notes that they read as
// blank: every cell from the extent on reads as the null cell whatever it holds. Text printed next
// overwrites them anyway, and the first change that could bring them back into view blanks those
// still left (`settle`); reads never write. Text printed on such a line at a column further on (a
// line feed without a carriage return keeps the column) leaves the cells before it stale in the same
// way: they read as the null cell from below the line's start, so a recycled line is not blanked up
// to the column first.
//
// That lazy state is five fields, kept in three places where the layout has room for them. A column
// counts cells of the line as the screen shows it; a storage index counts cells of `data_`, which
// are stored at their columns.
//
//   field            unit            meaning
//   extent_          column          every cell from here on reads as the null cell
//   start_           column          every cell before here reads as the null cell (the live start)
//   writtenEnd_      storage index   cells from here on hold the null cell's bytes; those before it
//                                    and outside the live cells are stale, read as null all the same
//   difference_      heads/anywhere  what the cells before writtenEnd_ may differ from null in
//   writingInPlace_  flag            a writer holds the cells (cellsToWriteFrom until noteCellsWritten)
//   wideEnd_         column          no live cell from here on is a half of a wide character
//
// What ties them together, which checkInvariants asserts after every change in builds with
// assertions (the sanitizer build), and which no change may leave broken:
//   - extent_ lies within the line, and start_ < extent_, or both are 0;
//   - wideEnd_ lies at or before extent_, and every live cell from it on is one column wide (a
//     wide character's edges are looked at only before it, so text on a line that never held one
//     pays nothing for them; a change that may bring a wide cell moves it on, never back short);
//   - never start_ > 0 while writingInPlace_;
//   - writtenEnd_ lies within the storage, at or past extent_;
//   - the cells from writtenEnd_ on hold the null cell's bytes, and while difference_ is heads the
//     cells before it differ from it in their first two words at most (while a writer holds the
//     cells, neither is checked: it writes whole cells, and noteCellsWritten says where).
class BufferLine {
public:
    enum class RenderLineMode : uint8_t { single, doubleWidth, doubledTop, doubledDown };
    using ImageList = std::vector<std::shared_ptr<TerminalImage>>;
    using CharacterProvider = std::function<std::string(const CharData &)>;

    // `cols` cells of `fillData` (the null cell when absent), in storage from `cells`: a buffer's
    // lines take their cells from its pool, any other line from the heap.
    explicit BufferLine(int64_t cols, std::optional<CharData> fillData = std::nullopt, bool isWrapped = false,
                        CellAllocator cells = {});
    // A deep copy with its own cells (from the heap, or from `cells`) and serial; `generation` starts
    // again at 0.
    BufferLine(const BufferLine &copyFrom)
        : BufferLine(copyFrom, CellAllocator())
    {
    }
    BufferLine(const BufferLine &copyFrom, CellAllocator cells);
    BufferLine &operator=(const BufferLine &) = delete;

    // A line made by a constructor taking `args`, in a slot of `pool` (a buffer's); deleting it gives
    // the slot back there, as deleting any other line gives its memory back to the heap.
    template <typename... Args> static std::unique_ptr<BufferLine> makeIn(LinePool &pool, Args &&...args)
    {
        void *const slot = pool.allocate();
        BufferLine *line = nullptr;
        try {
            line = ::new (slot) BufferLine(std::forward<Args>(args)...);
        } catch (...) {
            LinePool::deallocate(slot);
            throw;
        }
        line->inPool_ = true;
        return std::unique_ptr<BufferLine>(line);
    }
    // Every delete of a line: its memory goes back to its pool's slot or to the heap, so the owners of
    // lines hold a plain std::unique_ptr whichever it is.
    static void operator delete(BufferLine *line, std::destroying_delete_t);

    bool isWrapped = false;
    RenderLineMode renderMode = RenderLineMode::single;

private:
    // What the cells before `writtenEnd_` may differ from the null cell in.
    enum class Difference : uint8_t {
        // Their first two words only (plain text printed on a blank line, and blanks), so plain text
        // printed over them or a blanking needs to write only those words of each cell.
        heads,
        // Any byte.
        anywhere,
    };
    Difference difference_ = Difference::heads;
    // Cells from `extent_` on are being written in place (cellsToWriteFrom) and not yet noted.
    bool writingInPlace_ : 1 = false;
    // Cells from here on hold the null cell's bytes; those from `extent_` up to here are stale: they
    // read as the null cell but still hold what they held before a clear. Here, in the room the
    // fields above leave, so a line takes no more memory for it; 32 bits hold any column of a line
    // that fits in memory.
    uint32_t writtenEnd_ = 0;

public:
    // Absent when the line has no images; the buffer keeps count of the lines that have a list.
    std::optional<ImageList> images;
    uint64_t generation = 0;

    int64_t dataSize() const { return static_cast<int64_t>(data_.size()); }
    // Every cell from here on reads as the null cell; cells written in place count once noted.
    int64_t extent() const { return extent_; }
    // No live cell from here on is a half of a wide character (it may be further on than the last).
    int64_t wideEnd() const { return wideEnd_; }
    // Every cell before here reads as the null cell; 0 on a line without live cells.
    int64_t liveStart() const { return start_; }
    const CharData &fillCharacter() const { return fillCharacter_; }
    uint64_t serial() const { return serial_; }
    // The cells from the live start to the extent, the first at column liveStart(); every cell
    // outside them reads as the null cell.
    std::span<const CharData> liveCells() const
    {
        return {data_.data() + start_, static_cast<size_t>(extent_ - start_)};
    }
    // The live cells, and while cells are written in place and not yet noted every cell: for a
    // reader to whom an old cell does no harm, such as one that keeps what cells still refer to.
    std::span<const CharData> cellsInUse() const
    {
        return writingInPlace_ ? std::span<const CharData>(data_.data(), data_.size()) : liveCells();
    }

    // Asks the processor to fetch the cells that printing on the line next will write, ahead of
    // their use: its first cells (`firstCellsFetched` of them), where text after a return goes. A
    // line that never held anything costs nothing.
    void prefetchCells() const;
    // A kilobyte's worth.
    static constexpr int64_t firstCellsFetched = 1024 / sizeof(CharData);
    // The same for its cells from there up to column `end`, for text that may land anywhere on it
    // or that runs past the first cells.
    void prefetchCellsPastFirst(int64_t end) const;

    // The cell at `col`; past the end the last cell, on an empty line or left of it the null cell.
    const CharData &operator[](int64_t col) const
    {
        col = std::min(col, dataSize() - 1);
        return col >= start_ && col < extent_ ? data_[static_cast<size_t>(col)] : CharData::nullCell;
    }

    // One past the last non-empty cell, counting both columns of a wide character; 0 when every cell
    // has code 0.
    int64_t trimmedLength() const;
    // The cells of this line that belong to the text of its wrapped group at width `cols`: without
    // a `next` line the trimmed length; with one the whole width, less the last column when that
    // holds a plain null cell and `next` starts with a wide character (one that did not fit here).
    int64_t wrappedTrimmedLength(const BufferLine *next, int64_t cols) const;
    int8_t getWidth(int64_t index) const { return (*this)[index].width; }
    // A non-empty code or an attribute other than the plain default. Payload and width do not count.
    bool hasContent(int64_t index) const;
    bool hasAnyContent() const;
    std::vector<CharData> getData() const;

    // The text of columns startCol..endCol-1 (`endCol` -1 means the whole line).
    std::string translateToString(bool trimRight = false, int64_t startCol = 0, int64_t endCol = -1,
                                  bool skipNullCellsFollowingWide = false,
                                  const CharacterProvider &characterProvider = {}) const;
    std::string debugDescription() const;

    // Writes one cell. A column past the end prints a warning and writes the last cell instead.
    void setCell(int64_t col, const CharData &cell)
    {
        [[maybe_unused]] const CheckedChange check(*this);
        if (col >= 0 && col < dataSize()) {
            beginLiveCellsAt(col, col + 1);
            ++generation;
            data_[static_cast<size_t>(col)] = cell;
            extent_ = std::max(extent_, col + 1);
            noteWrittenUpTo(extent_);
            noteWidth(cell, col + 1);
            difference_ = Difference::anywhere;
            return;
        }
        setCellOutOfRange(col, cell);
    }
    // The cells for writing in place; noteCellsWritten must follow before the line is read or
    // changed otherwise.
    CharData *writableCells()
    {
        [[maybe_unused]] const CheckedChange check(*this);
        settle();
        return data_.data();
    }
    // The cells for writing whole cells in place from `col` on, with noteCellsWritten to follow as
    // for writableCells (the print path's CellWriter). Stale cells left of `col` are blanked, as
    // they come before the extent once text is in; those from it on stay as they are, so a line a
    // clear left stale is not blanked just to be overwritten. Until the note, reads see the line as
    // it was and `cellsInUse` every cell.
    CharData *cellsToWriteFrom(int64_t col)
    {
        [[maybe_unused]] const CheckedChange check(*this);
        settleStart();
        blankStaleGapBefore(col);
        writingInPlace_ = true;
        return data_.data();
    }
    // Cells before `end` may have changed in place, whole, wide ones among them.
    void noteCellsWritten(int64_t end)
    {
        [[maybe_unused]] const CheckedChange check(*this);
        ++generation;
        extent_ = std::max(extent_, std::min(end, dataSize()));
        wideEnd_ = std::max(wideEnd_, std::min(end, dataSize()));
        writtenEnd_ = std::max(writtenEnd_, static_cast<uint32_t>(extent_));
        difference_ = Difference::anywhere;
        writingInPlace_ = false;
    }
    // Writes `count` bytes as single-width cells of `attribute` from `col` on (the print fast path).
    // A wide character either edge of them cuts goes whole, as splitWideAround has it.
    void writeAscii(int64_t col, const uint8_t *bytes, int64_t count, const Attribute &attribute);

    // Columns start..end-1 are about to change: a wide character that either edge of them cuts
    // becomes two blanks of its attribute, so the change leaves no half of one without the other.
    // Inline: the print path calls it for every run, and on a line with no wide cell past `start`
    // it reads nothing.
    [[gnu::always_inline]] void splitWideAround(int64_t start, int64_t end)
    {
        // Text added after the line's last wide cell, the common run, and any text on a line that
        // holds none: one test for both edges, as splitWideAt reads no cell at or past wideEnd_.
        if (std::min(start, end) >= wideEnd_) [[likely]] {
            return;
        }
        splitWideAtEdges(start, end);
    }
    // The same for the one edge before column `col`.
    void splitWideAt(int64_t col)
    {
        // wideEnd_ first: on most lines no column lies before it.
        if (col < wideEnd_ && col > start_ && data_[static_cast<size_t>(col)].width == 0) [[unlikely]] {
            splitWideAtEdge(col);
        }
    }
    // Cells on one side of the edge before column `col` were copied or moved in: a half beside the
    // edge whose other half is not across it becomes a blank of its attribute.
    void blankLoneHalvesAt(int64_t col)
    {
        // Both cells beside the edge are one column wide from wideEnd_ on.
        if (col <= wideEnd_) [[unlikely]] {
            blankLoneHalvesAtEdge(col);
        }
    }
    // Both edges of columns start..end-1.
    void blankLoneHalvesAround(int64_t start, int64_t end)
    {
        blankLoneHalvesAt(start);
        blankLoneHalvesAt(end);
    }

    // Inserts `n` cells of `fillData` at `pos`, pushing cells up to `rightMargin` right; cells pushed
    // past the margin are lost and cells right of it never change. A wide character cut by `pos`,
    // by the margin or by the push past it is blanked whole, as splitWideAround does.
    void insertCells(int64_t pos, int64_t n, int64_t rightMargin, const CharData &fillData);
    // Deletes `n` cells at `pos`, pulling cells up to `rightMargin` left and filling with `fillData`.
    // A wide character cut by an edge of the deleted cells or by the margin is blanked whole.
    void deleteCells(int64_t pos, int64_t n, int64_t rightMargin, const CharData &fillData);
    // Cells start..end-1 become `cell`.
    void replaceCells(int64_t start, int64_t end, const CharData &cell);
    void fill(const CharData &cell);
    void fill(const CharData &cell, int64_t at, int64_t count);
    // Copies `len` cells of `source` (which may be this line; overlapping ranges copy correctly).
    void copyFrom(const BufferLine &source, int64_t srcCol, int64_t dstCol, int64_t len);
    // Columns col..col+len-1 take those of `source` (which may be this line), and no wide character
    // is left cut at their edges, here or among the cells that came.
    void copyColumnsWhole(const BufferLine &source, int64_t col, int64_t len)
    {
        splitWideAround(col, col + len);
        copyFrom(source, col, col, len);
        blankLoneHalvesAround(col, col + len);
    }
    // Grows with `fillData` or cuts to `cols` cells; the same width changes nothing.
    void resize(int64_t cols, const CharData &fillData) { resize(cols, fillData, data_.get_allocator()); }
    // The same, the cells then in storage from `cells` (a buffer's pool of the new width).
    void resize(int64_t cols, const CharData &fillData, const CellAllocator &cells);
    // Every cell becomes an empty cell of `attribute`, and the images go; wrap flag and render mode stay.
    // Inline: the ring clears every line it recycles, nearly always to the plain default on a line
    // without images, which writes no cell.
    void clear(const Attribute &attribute)
    {
        [[maybe_unused]] const CheckedChange check(*this);
        if (isPlainDefault(attribute) && !images) [[likely]] {
            assert(clearsWithoutWriting(attribute));
            extent_ = 0;
            start_ = 0;
            wideEnd_ = 0;
            generation += 2;
            return;
        }
        clearInFull(attribute);
    }
    // Becomes what `BufferLine(cols, blank of attribute)` makes, in this line's cell storage where the
    // width allows: unwrapped, single width, no images, the blank as its fill. The serial stays and
    // `generation` moves on, so a renderer never takes it for its old self.
    void becomeBlank(int64_t cols, const Attribute &attribute);
    // Takes over the cells and the wrap flag of `line`; render mode, fill and images stay.
    void copyFrom(const BufferLine &line);
    // Becomes what the copy constructor makes of `line` (its own serial, `generation` 0), reusing
    // this line's cell storage when the widths match.
    void becomeCopyOf(const BufferLine &line);

private:
    // Asserts the invariants of the lazy state (atop the class); empty in a build without
    // assertions (below the class).
    void checkInvariants() const;
    // Checks the invariants when the change that made it ends, by whatever return.
    struct CheckedChange {
        explicit CheckedChange(const BufferLine &line)
            : line(line)
        {
        }
        ~CheckedChange() { line.checkInvariants(); }
        CheckedChange(const CheckedChange &) = delete;
        CheckedChange &operator=(const CheckedChange &) = delete;
        const BufferLine &line;
    };

    // Byte for byte the default attribute, which the words of a cell carry whole.
    static bool isPlainDefault(const Attribute &attribute)
    {
        static_assert(std::has_unique_object_representations_v<Attribute>);
        static constexpr Attribute plainDefault;
        return std::memcmp(&attribute, &plainDefault, sizeof(Attribute)) == 0;
    }
    // What clearInFull finds for `attribute`: its cells are the plain blank, so nothing is written.
    static bool clearsWithoutWriting(const Attribute &attribute);
    void clearInFull(const Attribute &attribute);
    // Blanks the cells a clear left as they were, before a change that may bring them into view.
    void settle()
    {
        settleStart();
        if (writtenEnd_ > extent_) [[unlikely]] {
            blankStale(extent_, writtenEnd_);
            writtenEnd_ = static_cast<uint32_t>(extent_);
        }
    }
    // Blanks the stale cells before the live ones, which then start at column 0.
    void settleStart()
    {
        if (start_ > 0) [[unlikely]] {
            blankStale(0, std::min<int64_t>(start_, writtenEnd_));
            start_ = 0;
        }
    }
    // Cells start..end-1 are about to be written, text from `start` on. On a line without live
    // cells they become the first, and the cells before them stay stale; left of the live cells the
    // stale ones between are blanked and the live cells start there; right of them as in
    // blankStaleGapBefore.
    void beginLiveCellsAt(int64_t start, int64_t end)
    {
        if (extent_ == 0) {
            start_ = static_cast<uint32_t>(start);
        } else if (start < start_) [[unlikely]] {
            blankStale(std::max(start, end), std::min<int64_t>(start_, writtenEnd_));
            start_ = static_cast<uint32_t>(start);
        } else {
            blankStaleGapBefore(start);
        }
    }
    // Text is about to be written from `col` on: the stale cells left of it come before the extent
    // once the text is in and are blanked; those under and after it stay stale.
    void blankStaleGapBefore(int64_t col)
    {
        if (col > extent_ && writtenEnd_ > extent_) [[unlikely]] {
            blankStale(extent_, std::min<int64_t>(col, writtenEnd_));
        }
    }
    void splitWideAtEdge(int64_t col);
    void blankLoneHalvesAtEdge(int64_t col);
    void blankLiveHalf(int64_t col);
    // `cell` was written before column `end`: wideEnd_ moves past it when it is a half of a wide
    // character.
    void noteWidth(const CharData &cell, int64_t end)
    {
        if (cell.width != 1) [[unlikely]] {
            wideEnd_ = std::max(wideEnd_, end);
        }
    }
    // splitWideAround past its test of wideEnd_.
    // writeAscii's rare runs: a column before the line or nothing to write, or wide cells past `col`.
    [[gnu::noinline]] void writeAsciiOverWideCells(int64_t col, const uint8_t *bytes, int64_t count,
                                                   const Attribute &attribute);
    // The cells of a run from `col` on, its wide-character edges settled.
    void writeAsciiCells(int64_t col, const uint8_t *bytes, int64_t count, const Attribute &attribute);
    [[gnu::noinline]] void splitWideAtEdges(int64_t start, int64_t end)
    {
        splitWideAt(start);
        splitWideAt(end);
    }
    // Blanks stale cells start..end-1.
    void blankStale(int64_t start, int64_t end);
    // Cells before `end` now hold what was written there.
    void noteWrittenUpTo(int64_t end) { writtenEnd_ = std::max(writtenEnd_, static_cast<uint32_t>(end)); }
    void noteFilled(int64_t start, int64_t end, const CharData &cell);
    void setCellOutOfRange(int64_t col, const CharData &cell);
    // Copies the cells and the state of their bytes of `line`, stale cells read as blank.
    void copyCellsOf(const BufferLine &line);

    // Every change of width keeps the allocator, so the cells stay in their pool while the width
    // is the pool's.
    std::vector<CharData, CellAllocator> data_;
    CharData fillCharacter_;
    // Every cell before here reads as the null cell; 0 whenever the extent is. In the padding after
    // the fill cell.
    uint32_t start_ = 0;
    // 63 bits outlast any process.
    uint64_t serial_ : 63;
    // The object lives in a LinePool's slot, not on the heap. Not part of the line's value: a copy is
    // made wherever its maker puts it.
    bool inPool_ : 1 = false;
    // Every cell from here on reads as the null cell, so a clear leaves only the cells before it stale.
    int64_t extent_ = 0;
    // No live cell from here on is a half of a wide character; at most extent_.
    int64_t wideEnd_ = 0;
};

#ifdef NDEBUG
// Nothing to check, so a change costs what it did without the check.
inline void BufferLine::checkInvariants() const {}
#endif

} // namespace kestrix
