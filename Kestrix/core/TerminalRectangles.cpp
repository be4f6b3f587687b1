// Rectangular area operations (DECCRA, DECFRA, DECERA, DECSERA), column insertion and deletion
// (DECIC, DECDC) and shifting the columns between the margins (SL, SR).

#include "Kestrix/core/ControlParameters.h"
#include "Kestrix/core/Terminal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace kestrix {

using controlParameters::count;
using controlParameters::valueOr;

namespace {

// DECFRA's character parameter as a cell code: only printable characters of this terminal's 8-bit
// set (ASCII and Latin-1). A control, DEL or any other code would sit in the cells and travel with
// a copy into another program.
std::optional<int32_t> fillCode(int64_t parameter)
{
    if ((parameter >= 0x20 && parameter <= 0x7E) || (parameter >= 0xA0 && parameter <= 0xFF)) {
        return static_cast<int32_t>(parameter);
    }
    return std::nullopt;
}

// Runs `edit(line, row)` on the lines of screen rows `top` through `bottom` that exist and counts
// each as changed; the caller marks the rows dirty.
template <class Edit> void editRows(Buffer &buffer, int64_t top, int64_t bottom, Edit edit)
{
    CircularBufferLineList &lines = buffer.lines();
    for (int64_t row = top; row <= bottom; ++row) {
        const int64_t index = buffer.yBase() + row;
        if (index >= lines.count()) {
            break;
        }
        BufferLine &line = lines[index];
        edit(line, row);
        ++line.generation;
    }
}

} // namespace

void Terminal::fillRectangle(const CellRectangle &rectangle, const CharData &cell)
{
    editRows(*buffer_, rectangle.top, rectangle.bottom, [&](BufferLine &line, int64_t) {
        line.splitWideAround(rectangle.left, rectangle.right + 1);
        line.replaceCells(rectangle.left, rectangle.right + 1, cell);
    });
    markRowsDirty(rectangle.top, rectangle.bottom);
}

void Terminal::cmdFillRectangle(ParameterSpan pars)
{
    const std::optional<int32_t> code = fillCode(pars.empty() ? 0 : pars[0]);
    const std::optional<CellRectangle> rectangle =
        getRectangleFromRequest(pars.empty() ? pars : pars.subspan(1));
    if (!code || !rectangle) {
        return;
    }
    CharData cell;
    cell.code = *code;
    cell.attribute = curAttr_;
    fillRectangle(*rectangle, cell);
}

// The locator is not supported; the request is only noted.
void Terminal::cmdEnableLocatorReporting(ParameterSpan)
{
    if (mayWriteDiagnostic()) {
        std::printf("TODO: Enable Locator Reporting (DECELR)\n");
    }
}

void Terminal::cmdEraseRectangle(ParameterSpan pars)
{
    if (const std::optional<CellRectangle> rectangle = getRectangleFromRequest(pars)) {
        CharData cell;
        cell.code = ' ';
        cell.attribute = curAttr_;
        fillRectangle(*rectangle, cell);
    }
}

// Only the characters go; colours, style and payload of every cell stay.
void Terminal::cmdSelectiveEraseRectangle(ParameterSpan pars)
{
    const std::optional<CellRectangle> rectangle = getRectangleFromRequest(pars);
    if (!rectangle) {
        return;
    }
    editRows(*buffer_, rectangle->top, rectangle->bottom, [&](BufferLine &line, int64_t) {
        // In place: each cell keeps its attribute, so no one cell serves for the whole run.
        const int64_t end = std::min(rectangle->right + 1, line.dataSize());
        line.splitWideAround(rectangle->left, end);
        CharData *const cells = line.writableCells();
        for (int64_t col = rectangle->left; col < end; ++col) {
            cells[col].setValue(' ', 1);
        }
        line.noteCellsWritten(end);
    });
    markRowsDirty(rectangle->top, rectangle->bottom);
}

// The source is read whole before anything is written, so a destination that overlaps it gets the
// cells as they were.
void Terminal::cmdCopyRectangle(ParameterSpan pars)
{
    const auto parameter = [pars](size_t index) { return valueOr(pars, index, 0); };
    // An absent or zero edge means the screen's edge, as for the other rectangle functions.
    const std::array<int64_t, 4> source = {
        std::max<int64_t>(parameter(0), 1),
        std::max<int64_t>(parameter(1), 1),
        parameter(2) > 0 ? parameter(2) : rows_,
        parameter(3) > 0 ? parameter(3) : cols_,
    };
    const std::optional<CellRectangle> from = getRectangleFromRequest(source);
    if (!from) {
        return;
    }
    const int64_t top = std::min(std::max<int64_t>(parameter(5), 1) - 1, rows_ - 1);
    const int64_t left = std::min(std::max<int64_t>(parameter(6), 1) - 1, cols_ - 1);
    const int64_t width = std::min(from->right - from->left + 1, cols_ - left);

    CircularBufferLineList &lines = buffer_->lines();
    std::vector<CharData> cells;
    cells.reserve(static_cast<size_t>((from->bottom - from->top + 1) * width));
    for (int64_t row = from->top; row <= from->bottom; ++row) {
        const int64_t index = buffer_->yBase() + row;
        const BufferLine *line = index < lines.count() ? &lines[index] : nullptr;
        for (int64_t col = from->left; col < from->left + width; ++col) {
            cells.push_back(line != nullptr ? (*line)[col] : CharData::nullCell);
        }
    }
    const int64_t height = std::min(from->bottom - from->top + 1, rows_ - top);
    editRows(*buffer_, top, top + height - 1, [&](BufferLine &line, int64_t row) {
        const auto first = cells.begin() + (row - top) * width;
        const int64_t count = std::min(width, line.dataSize() - left);
        line.splitWideAround(left, left + count);
        std::copy(first, first + count, line.writableCells() + left);
        line.noteCellsWritten(left + count);
        // A wide character the source's edge cut came as one half.
        line.blankLoneHalvesAround(left, left + count);
    });
    markRowsDirty(top, top + height - 1);
}

// Insert and delete columns work on every row of the scroll region and between the margins.
void Terminal::cmdInsertColumns(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t x = b.x();
    if (x > b.marginRight() || (writingModes_.marginMode && x < b.marginLeft())) {
        return;
    }
    const int64_t limit = writingModes_.marginMode ? b.marginRight() : cols_ - 1;
    const int64_t n = std::min(count(pars), cols_);
    const CharData blank = eraseCell();
    editRows(b, b.scrollTop(), b.scrollBottom(), [&](BufferLine &line, int64_t) {
        line.insertCells(x, n, limit, blank);
        line.isWrapped = false;
    });
    markRowsDirty(b.scrollTop(), b.scrollBottom());
}

void Terminal::cmdDeleteColumns(ParameterSpan pars)
{
    Buffer &b = *buffer_;
    const int64_t x = b.x();
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || x == b.cols() ||
        (writingModes_.marginMode && (x < b.marginLeft() || x > b.marginRight()))) {
        return;
    }
    const int64_t limit = writingModes_.marginMode ? b.marginRight() : cols_ - 1;
    const int64_t n = std::min(count(pars), cols_);
    const CharData blank = eraseCell();
    editRows(b, b.scrollTop(), b.scrollBottom(),
             [&](BufferLine &line, int64_t) { line.deleteCells(x, n, limit, blank); });
    markRowsDirty(b.scrollTop(), b.scrollBottom());
}

// SL and SR: the columns between the left and right margins, on the rows of the scroll region, move
// left or right by the count whatever the cursor's place; blanks of the erase colour come in.
void Terminal::shiftColumns(ParameterSpan pars, bool left)
{
    Buffer &b = *buffer_;
    const int64_t first = writingModes_.marginMode ? b.marginLeft() : 0;
    const int64_t last = writingModes_.marginMode ? b.marginRight() : cols_ - 1;
    const int64_t n = std::min(count(pars), cols_);
    const CharData blank = eraseCell();
    editRows(b, b.scrollTop(), b.scrollBottom(), [&](BufferLine &line, int64_t) {
        if (left) {
            line.deleteCells(first, n, last, blank);
        } else {
            line.insertCells(first, n, last, blank);
        }
    });
    markRowsDirty(b.scrollTop(), b.scrollBottom());
}

} // namespace kestrix
