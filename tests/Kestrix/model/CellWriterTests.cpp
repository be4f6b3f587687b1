#include "Kestrix/model/CellWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

// The writer builds a cell's first word in a register; it must be the word a cell holds after
// setValue, or every cell written in place would read back another code or width.
TEST(CellWriter, HeadOfIsTheFirstWordOfACellWithThatCodeAndWidth)
{
    const struct {
        int32_t code;
        int width;
    } cases[] = {
        {'a', 1}, {0x4E2D, 2}, {0, 0}, {CharData::maximumCode, 2}, {-1, 1}, {0x10FFFF, 1}, {0x7F0000, 2},
    };
    for (const auto &item : cases) {
        CharData cell;
        cell.setValue(item.code, static_cast<int8_t>(item.width));
        uint32_t head = 0;
        std::memcpy(&head, &cell, sizeof head);
        EXPECT_EQ(CellWriter::headOf(item.code, item.width), head) << item.code << " width " << item.width;
    }
}

// putNarrow is put for a cell of one column without the store to the spare cell: two letters written
// either way over a full line of wide characters and a letter leave the same cells and cursor, from
// each half of a wide one, at the last column, past it with and without wraparound, in insert mode.
TEST(CellWriter, PutNarrowLeavesWhatPutOfOneColumnLeaves)
{
    const struct {
        int64_t column;
        bool wraparound;
        bool insert;
    } cases[] = {
        {0, true, false}, {1, true, false},  {2, true, false},
        {4, true, false}, {4, false, false}, {1, true, true},
    };
    for (const auto &c : cases) {
        auto written = [&](bool narrow) {
            Buffer buffer(5, 2, 8, 10);
            buffer.fillViewportRows();
            buffer.modes().wraparound = c.wraparound;
            buffer.modes().insertMode = c.insert;
            {
                CellWriter wide(buffer, Attribute());
                wide.put(0x4E2D, 2);
                wide.put(0x6587, 2);
                wide.put('a', 1);
                wide.suspend();
            }
            buffer.setX(c.column);
            CellWriter writer(buffer, Attribute());
            for (const char letter : std::string("xy")) {
                narrow ? writer.putNarrow(letter) : writer.put(letter, 1);
            }
            writer.suspend();
            std::vector<int64_t> state{buffer.x(), buffer.y()};
            for (int64_t row = 0; row < 2; ++row) {
                for (int64_t col = 0; col < 5; ++col) {
                    state.push_back(buffer.lines()[row][col].code);
                    state.push_back(buffer.lines()[row][col].width);
                }
            }
            return state;
        };
        EXPECT_EQ(written(true), written(false))
            << "column " << c.column << ", wraparound " << c.wraparound << ", insert " << c.insert;
    }
}

} // namespace
} // namespace kestrix
