#include "Kestrix/model/Buffer.h"
#include "Kestrix/model/BufferLine.h"
#include "Kestrix/model/CellPool.h"
#include "Kestrix/model/LargePageMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrix {
namespace {

constexpr size_t block = largePageBlockBytes;

std::span<const uint8_t> bytesOf(const std::string &text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// Prints `count` numbered lines, each followed by a line feed.
void printLines(Buffer &buffer, int count, int firstNumber = 0)
{
    for (int i = 0; i < count; ++i) {
        buffer.putAsciiRun(bytesOf("line " + std::to_string(firstNumber + i)), 0, Attribute());
        buffer.setX(0);
        if (buffer.y() == buffer.scrollBottom()) {
            buffer.scroll(false);
        } else {
            buffer.setY(buffer.y() + 1);
        }
    }
}

std::string rowText(Buffer &buffer, int64_t row)
{
    return buffer.lines()[row].translateToString(true);
}

TEST(CellPool, SlotsAreDistinctFreedOnesComeBackFirstAndEmptyBlocksGoBack)
{
    CellPool pool(80, 10000);
    std::vector<CharData *> slots;
    while (pool.mappedBytes() < 3 * block) {
        slots.push_back(pool.allocate());
    }
    // Every slot holds its own 80 cells: each is filled with its number and reads it back.
    for (size_t i = 0; i < slots.size(); ++i) {
        std::fill_n(slots[i], 80, CharData{});
        slots[i][79].code = static_cast<int32_t>(i);
    }
    std::set<uintptr_t> sorted;
    for (CharData *slot : slots) {
        sorted.insert(reinterpret_cast<uintptr_t>(slot));
    }
    ASSERT_EQ(sorted.size(), slots.size());
    for (auto it = sorted.begin(); std::next(it) != sorted.end(); ++it) {
        ASSERT_GE(*std::next(it) - *it, 80 * sizeof(CharData));
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        ASSERT_EQ(slots[i][79].code, static_cast<int32_t>(i));
    }

    CharData *const freed = slots[5];
    pool.deallocate(freed);
    EXPECT_EQ(pool.allocate(), freed);
    EXPECT_EQ(pool.slotsInUse(), slots.size());

    // All free: one block is kept for the next lines, the others go back.
    for (CharData *slot : slots) {
        pool.deallocate(slot);
    }
    EXPECT_EQ(pool.slotsInUse(), 0u);
    EXPECT_EQ(pool.mappedBytes(), block);
    slots = {pool.allocate()};
    EXPECT_EQ(pool.mappedBytes(), block);
    pool.deallocate(slots[0]);
    pool.retire();
    EXPECT_EQ(pool.mappedBytes(), 0u);
}

TEST(CellPool, OnlyBlocksTheLinesWillMostlyFillAreResidentWhole)
{
    CellPool screen(80, 24);
    CharData *const line = screen.allocate();
    EXPECT_EQ(screen.residentBytes(), 80 * sizeof(CharData));
    screen.deallocate(line);

    // 1310 lines of 80 cells fill a block: the first is large, and the second too when the lines
    // fill at least half of it; otherwise only its touched small pages are resident.
    struct Case {
        int lines;
        size_t resident;
    };
    const Case cases[] = {
        {1'964, block + (1'964 - 1'310) * 80 * sizeof(CharData)}, {1'965, 2 * block}, {2'000, 2 * block}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        CellPool scrollback(80, c.lines);
        std::vector<CharData *> lines;
        for (int i = 0; i < c.lines; ++i) {
            lines.push_back(scrollback.allocate());
        }
        EXPECT_EQ(scrollback.mappedBytes(), 2 * block);
        EXPECT_EQ(scrollback.residentBytes(), c.resident);
        for (CharData *slot : lines) {
            scrollback.deallocate(slot);
        }
        EXPECT_EQ(scrollback.mappedBytes(), block);
    }
}

// The pages of a block of small pages in memory, by asking the kernel.
size_t residentPages(const void *slot)
{
    const auto address = reinterpret_cast<uintptr_t>(slot);
    void *const start = reinterpret_cast<void *>(address - address % block);
    std::vector<unsigned char> pages(block / 4096);
    if (mincore(start, block, pages.data()) != 0) {
        return 0;
    }
    return static_cast<size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

// Small pages are faulted in ahead of the slots handed out, but never for more lines than the buffer
// holds.
TEST(CellPool, SmallPagesComeInAheadOnlyForTheLinesStillToCome)
{
    for (const int64_t lines : {1, 3, 24}) {
        SCOPED_TRACE(lines);
        CellPool screen(80, lines);
        CharData *const first = screen.allocate();
        const size_t bound = (64 + static_cast<size_t>(lines) * 80 * sizeof(CharData) + 4095) / 4096;
        EXPECT_GE(residentPages(first), 1u);
        EXPECT_LE(residentPages(first), bound);
        screen.deallocate(first);
    }
}

TEST(CellPool, OtherWidthsAndLinesTooWideForABlockComeFromTheHeap)
{
    const CellAllocator narrow(std::make_unique<CellPool>(80, 10000));
    BufferLine other(81, std::nullopt, false, narrow);
    EXPECT_EQ(narrow.pool()->slotsInUse(), 0u);

    const CellAllocator wide(std::make_unique<CellPool>(block / sizeof(CharData) / 8, 10000));
    const size_t cells = wide.pool()->slotCells();
    EXPECT_FALSE(wide.pool()->pools(cells));
    BufferLine line(static_cast<int64_t>(cells), std::nullopt, false, wide);
    line.setCell(line.dataSize() - 1, CharData{});
    EXPECT_EQ(wide.pool()->mappedBytes(), 0u);
}

// A line in a pool goes through every change that takes new storage as a line on the heap does;
// the pool holds it exactly while its width is the pool's.
TEST(CellPool, APooledLineChangesAsAHeapLineDoesAndLeavesThePoolWithItsWidth)
{
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    CharData blank;
    blank.attribute = red;
    BufferLine wider(120);
    wider.writeAscii(100, bytesOf("far right").data(), 9, red);
    BufferLine narrower(50);
    narrower.writeAscii(0, bytesOf("short").data(), 5, Attribute());

    struct Case {
        const char *name;
        std::function<void(BufferLine &)> change;
        bool pooled;
    };
    const std::vector<Case> cases = {
        {"resize wider", [&](BufferLine &line) { line.resize(120, blank); }, false},
        {"resize narrower", [&](BufferLine &line) { line.resize(40, blank); }, false},
        {"become blank at another width", [&](BufferLine &line) { line.becomeBlank(100, red); }, false},
        {"become blank at its width", [&](BufferLine &line) { line.becomeBlank(80, red); }, true},
        {"become a copy of a wider line", [&](BufferLine &line) { line.becomeCopyOf(wider); }, false},
        // The vector keeps its larger storage for fewer cells.
        {"take the cells of a narrower line", [&](BufferLine &line) { line.copyFrom(narrower); }, true},
        {"resize away and back",
         [&](BufferLine &line) {
             line.resize(30, blank);
             line.resize(80, blank);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CellAllocator cells(std::make_unique<CellPool>(80, 10000));
        const CellPool *pool = cells.pool();
        BufferLine heap(80);
        BufferLine pooled(80, std::nullopt, false, cells);
        for (BufferLine *line : {&heap, &pooled}) {
            line->writeAscii(0, bytesOf("hello world").data(), 11, Attribute());
            line->setCell(79, blank);
            c.change(*line);
        }
        EXPECT_EQ(pooled.getData(), heap.getData());
        EXPECT_EQ(pooled.extent(), heap.extent());
        EXPECT_EQ(pooled.translateToString(), heap.translateToString());
        EXPECT_EQ(pool->slotsInUse(), c.pooled ? 1u : 0u);

        // A copy into the pool reads the same, from a slot of its own.
        BufferLine copy(pooled, cells);
        EXPECT_EQ(copy.getData(), heap.getData());
        EXPECT_EQ(pool->slotsInUse(), (c.pooled ? 1u : 0u) + (copy.dataSize() == 80 ? 1u : 0u));
    }
}

TEST(CellPool, ClearingOrShrinkingTheScrollbackGivesBlocksBackAndRefillingReusesThem)
{
    Buffer buffer(80, 24, 8, 10'000);
    buffer.fillViewportRows();
    printLines(buffer, 5'000);
    const size_t grown = buffer.cellPool().mappedBytes();
    EXPECT_GE(grown, 3 * block);

    buffer.clear();
    // The screen's lines stay for the next fill, and one empty block for the next lines.
    EXPECT_LE(buffer.cellPool().mappedBytes(), 2 * block);
    buffer.fillViewportRows();
    printLines(buffer, 5'000, 10'000);
    EXPECT_EQ(buffer.cellPool().mappedBytes(), grown);
    EXPECT_EQ(rowText(buffer, 0), "line 10000");
    EXPECT_EQ(rowText(buffer, 4'999), "line 14999");

    // The 124 lines left take at most two blocks, and one more is kept empty.
    buffer.changeScrollback(100);
    EXPECT_LE(buffer.cellPool().mappedBytes(), 3 * block);
    EXPECT_EQ(rowText(buffer, 0), "line 14877");
    printLines(buffer, 300, 20'000);
    EXPECT_EQ(rowText(buffer, buffer.yBase() + buffer.y() - 1), "line 20299");
}

// A resize moves the lines out of the old width's pool as they change width (and a reflow makes its
// new lines in the new pool), so the old pool gives every block back.
TEST(CellPool, AResizeMovesEveryLineIntoTheNewPoolAndEmptiesTheOldOne)
{
    for (const int64_t newCols : {120, 50}) {
        SCOPED_TRACE(newCols);
        Buffer buffer(80, 24, 8, 10'000);
        buffer.fillViewportRows();
        buffer.modes().wraparound = true;
        printLines(buffer, 3'000);
        buffer.putAsciiRun(bytesOf(std::string(150, 'w')), 0, Attribute());
        const CellAllocator old = buffer.cellAllocator();
        ASSERT_GT(old.pool()->mappedBytes(), block);

        buffer.resize(newCols, 24);
        EXPECT_EQ(old.pool()->mappedBytes(), 0u);
        EXPECT_EQ(buffer.cellPool().slotCells(), static_cast<size_t>(newCols));
        EXPECT_EQ(buffer.cellPool().slotsInUse(), static_cast<size_t>(buffer.lines().count()));
        EXPECT_EQ(rowText(buffer, 0), "line 0");
        EXPECT_EQ(rowText(buffer, 2'999), "line 2999");

        const size_t before = buffer.cellPool().slotsInUse();
        const int64_t linesBefore = buffer.lines().count();
        buffer.setX(0);
        printLines(buffer, 100, 5'000);
        EXPECT_GT(buffer.lines().count(), linesBefore);
        EXPECT_EQ(buffer.cellPool().slotsInUse() - before,
                  static_cast<size_t>(buffer.lines().count() - linesBefore));
        EXPECT_EQ(rowText(buffer, buffer.yBase() + buffer.y() - 1), "line 5099");
    }
}

TEST(CellPool, LinesTakenOutOfABufferOutliveIt)
{
    std::vector<CircularBufferLineList::LinePtr> kept;
    {
        Buffer buffer(80, 24, 8, 100);
        buffer.fillViewportRows();
        printLines(buffer, 50);
        kept = buffer.lines().takeLines();
    }
    ASSERT_EQ(kept.size(), 51u);
    EXPECT_EQ(kept[7]->translateToString(true), "line 7");
    kept[7]->resize(100, CharData::nullCell);
    kept[8]->becomeCopyOf(*kept[9]);
    EXPECT_EQ(kept[8]->translateToString(true), "line 9");
    kept.clear();
}

// Each line object goes back to the pool of the buffer that made it, wherever it lived since, and a
// pool stays while lines taken out of its buffer do.
TEST(LinePool, ALineGoesBackToThePoolOfTheBufferThatMadeIt)
{
    std::vector<CircularBufferLineList::LinePtr> kept;
    {
        Buffer a(80, 24, 8, 100);
        Buffer b(120, 24, 8, 100);
        a.fillViewportRows();
        b.fillViewportRows();
        printLines(a, 30);
        const size_t inA = a.linePool().slotsInUse();
        const size_t inB = b.linePool().slotsInUse();
        EXPECT_EQ(inA, static_cast<size_t>(a.lines().count()));
        EXPECT_EQ(inB, static_cast<size_t>(b.lines().count()));

        // A line of a's in b's ring takes the place of one of b's, and leaves it for a's pool.
        b.lines().set(0, a.makeLine(120, CharData::nullCell));
        EXPECT_EQ(a.linePool().slotsInUse(), inA + 1);
        EXPECT_EQ(b.linePool().slotsInUse(), inB - 1);
        b.lines().set(0, b.copyLine(a.lines()[5]));
        EXPECT_EQ(a.linePool().slotsInUse(), inA);
        EXPECT_EQ(b.linePool().slotsInUse(), inB);
        EXPECT_EQ(b.lines()[0].translateToString(true), "line 5");

        // Lines made anywhere and kept past both buffers.
        kept.push_back(std::move(b.lines().takeLines()[0]));
        EXPECT_EQ(b.linePool().slotsInUse(), 1u);
        kept.push_back(a.copyLine(a.lines()[7]));
        kept.push_back(std::make_unique<BufferLine>(a.lines()[8]));
        EXPECT_EQ(a.linePool().slotsInUse(), inA + 1);
    }
    EXPECT_EQ(kept[0]->translateToString(true), "line 5");
    EXPECT_EQ(kept[1]->translateToString(true), "line 7");
    EXPECT_EQ(kept[2]->translateToString(true), "line 8");
    // The sanitizer build catches a pool that went before its last line, or never.
    kept.clear();
}

// The line objects of a long scrollback fill most of a block and take a large page; those of a
// short one keep small pages, of which only the touched are resident.
TEST(LinePool, OnlyALongScrollbackTakesALargePageForItsLineObjects)
{
    struct Case {
        int64_t scrollback;
        bool large;
    };
    for (const Case c : {Case{500, false}, Case{10'000, true}}) {
        SCOPED_TRACE(c.scrollback);
        Buffer buffer(80, 24, 8, c.scrollback);
        buffer.fillViewportRows();
        EXPECT_EQ(buffer.linePool().residentBytes(), c.large ? block : 24 * sizeof(BufferLine));
    }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(CellPoolDeathTest, TheSanitizerCatchesCellsUsedAfterTheirLineGaveThemBack)
{
    CellPool pool(80, 10000);
    CharData *const kept = pool.allocate();
    CharData *const freed = pool.allocate();
    pool.deallocate(freed);
    EXPECT_DEATH(static_cast<void>(*reinterpret_cast<volatile char *>(freed + 40)), "use-after-poison");
    pool.deallocate(kept);
}
#endif

} // namespace
} // namespace kestrix
