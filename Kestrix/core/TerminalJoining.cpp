// Joining a scalar into the cell printed last: whether the grapheme rules may join them
// (shouldOfferToPreviousCell), the join itself (joinWithPreviousCell, widening the cell for an emoji
// presentation or a narrow flag), and what joining a scalar to a cell gives: clusterJoin's answer,
// kept in PrintCaches::clusterJoins, or joinPlainMarks for a run of marks at once.
//
// The print path (TerminalPrinting.cpp) calls these. What its loop inlines stays there with it, and
// so does printScalar, the reference it agrees with: moved here, it left the loop's file so much
// smaller that the compiler, which weighs inlining against the size of the file, inlined one
// cellCodeOfScalar fewer into the loop.

#include "Kestrix/core/EmojiVariation.h"
#include "Kestrix/core/MarkedLetterCodes.h"
#include "Kestrix/core/NamedScalars.h"
#include "Kestrix/core/PrintCaches.h"
#include "Kestrix/core/ScalarProperties.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>
#include <cassert>

namespace kestrix {

namespace {

// The scalar that ends `text` and the text before it.
uint32_t popLastScalar(std::string_view &text)
{
    size_t start = text.size();
    while (start > 0 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    start = start > 0 ? start - 1 : 0;
    const uint32_t scalar = utf8::lastScalar(text.substr(start));
    text = text.substr(0, start);
    return scalar;
}

// Whether a join the cache holds is what joining gives: the cell's text and the scalar.
[[maybe_unused]] bool joinSpells(const Terminal &terminal, const ClusterJoin &join)
{
    if (join.outcome != ClusterJoin::Outcome::joins) {
        return true;
    }
    std::string text = terminal.stringForCellCode(join.previousCode);
    utf8::append(text, join.scalar);
    return terminal.stringForCellCode(join.code) == text;
}

} // namespace

bool Terminal::shouldOfferToPreviousCell(uint32_t scalar, int width)
{
    Buffer &b = *buffer_;
    Buffer::LastBufferStorage &last = b.lastBufferStorage;
    if (last.y < 0) {
        // Something other than printing came since the last cell was written.
        return false;
    }
    const bool sameSize = last.cols == cols_ && last.rows == rows_;

    if (isRegionalIndicator(scalar) && options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow &&
        (!sameSize || b.x() != last.x + 1)) {
        // A narrow flag pairs with the indicator just left of the cursor.
        const int64_t col = b.x() - 1;
        if (col >= 0 && col < cols_) {
            const CharData &cell = b.lines()[b.yBase() + b.y()][col];
            if (cell.width == 1 && cellIsRegionalIndicator(cell.code)) {
                last = {b.yBase() + b.y(), col, cols_, rows_};
                return true;
            }
        }
    }
    if (!sameSize) {
        return false;
    }
    if (width == 0 || ScalarProperties::of(scalar).joinsPrevious()) {
        return true;
    }
    if (last.y < 0 || last.y >= b.lines().count()) {
        return false;
    }
    const CharData &previous = b.lines()[last.y][std::min(last.x, cols_ - 1)];
    if (cellEndsWithJoiner(previous.code)) {
        return true;
    }
    return isRegionalIndicator(scalar) && cellIsRegionalIndicator(previous.code);
}

// Whether the cell holds one regional indicator and nothing else.
bool Terminal::cellIsRegionalIndicator(int32_t code) const
{
    if (code < firstClusterCode) {
        return code >= 0 && isRegionalIndicator(static_cast<uint32_t>(code));
    }
    if (markedLetter::isMarkedLetterCode(code)) {
        return false;
    }
    const std::string_view text = clusterText(code);
    return utf8::scalarCount(text) == 1 && isRegionalIndicator(utf8::lastScalar(text));
}

// Whether a scalar that prints alone would be offered to the cell printed last: only when that cell
// ends with a zero-width joiner (see shouldOfferToPreviousCell).
bool Terminal::lastCellEndsWithJoiner()
{
    Buffer &b = *buffer_;
    const Buffer::LastBufferStorage &last = b.lastBufferStorage;
    if (last.cols != cols_ || last.rows != rows_ || last.y == Buffer::forgottenRow ||
        last.y >= b.lines().count()) {
        return false;
    }
    if (last.y == Buffer::droppedRow) {
        return cellEndsWithJoiner(static_cast<int32_t>(last.x));
    }
    return cellEndsWithJoiner(b.lines()[last.y][std::min(last.x, cols_ - 1)].code);
}

// Whether the scalar continues the cluster printed last, which did not fit and was dropped: it goes
// with it, and the record follows the cluster.
bool Terminal::continuesDroppedCluster(uint32_t scalar)
{
    Buffer::LastBufferStorage &last = buffer_->lastBufferStorage;
    assert(last.y == Buffer::droppedRow);
    if (last.cols != cols_ || last.rows != rows_) {
        return false;
    }
    const ClusterJoin join = clusterJoin(static_cast<int32_t>(last.x), scalar);
    switch (join.outcome) {
    case ClusterJoin::Outcome::breaks:
        return false;
    case ClusterJoin::Outcome::joins:
    case ClusterJoin::Outcome::unknown:
        last.x = join.code;
        return true;
    case ClusterJoin::Outcome::clusterFull:
    case ClusterJoin::Outcome::selectsNothing:
        return true;
    }
    return false;
}

// Joins the scalar into the cell printed last when the two form one grapheme cluster. Returns
// false when the scalar is to be printed by itself.
bool Terminal::joinWithPreviousCell(uint32_t scalar, int width)
{
    Buffer &b = *buffer_;
    const Buffer::LastBufferStorage last = b.lastBufferStorage;
    if (last.y < 0 || last.y >= b.lines().count()) {
        return false;
    }
    BufferLine &line = b.lines()[last.y];
    const int64_t col = std::min(last.x, cols_ - 1);
    if (col < 0 || col >= line.dataSize()) {
        return false;
    }
    CharData cell = line[col];
    const ClusterJoin join = clusterJoin(cell.code, scalar);
    switch (join.outcome) {
    case ClusterJoin::Outcome::breaks:
        return false;
    case ClusterJoin::Outcome::clusterFull:
        // A full cluster takes no more marks; a flood of them costs nothing.
        return width == 0;
    case ClusterJoin::Outcome::selectsNothing:
        return true;
    case ClusterJoin::Outcome::joins:
    case ClusterJoin::Outcome::unknown:
        break;
    }
    cell.code = join.code;

    const bool narrowFlag = isRegionalIndicator(scalar) &&
                            options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow &&
                            cell.width == 1;
    if (scalar == emojiPresentationSelector || narrowFlag) {
        widenJoinedCell(cell, line, col);
    } else if (scalar == textPresentationSelector && cell.width == 2) {
        cell.width = 1;
        if (b.x() > 0) {
            b.setX(b.x() - 1);
        }
        line.setCell(col, cell);
    } else {
        line.setCell(col, cell);
    }
    markRowDirty(last.y - b.yBase());
    return true;
}

// What joining the scalar to a cell of the code gives. It depends on nothing else while the code
// names the same cluster, so the answers are kept (PrintCaches::clusterJoins): a repeated emoji
// sequence or accent is joined without building its text, asking the grapheme rules or hashing. A
// join that a full table refused is not kept, so it is tried again once there is room.
ClusterJoin Terminal::clusterJoin(int32_t code, uint32_t scalar)
{
    ClusterJoin *const set = printCaches().clusterJoinSet(code, scalar);
    auto holds = [code, scalar](const ClusterJoin &entry) {
        return entry.previousCode == code && entry.scalar == scalar &&
               entry.outcome != ClusterJoin::Outcome::unknown;
    };
    if (holds(set[0])) {
        assert(joinSpells(*this, set[0]));
        return set[0];
    }
    if (holds(set[1])) {
        assert(joinSpells(*this, set[1]));
        std::swap(set[0], set[1]);
        return set[0];
    }
    const ClusterJoin join = computeClusterJoin(code, scalar);
    if (join.outcome != ClusterJoin::Outcome::joins || join.code >= firstClusterCode) {
        set[1] = set[0];
        set[0] = join;
    }
    return join;
}

ClusterJoin Terminal::computeClusterJoin(int32_t code, uint32_t scalar)
{
    ClusterJoin join;
    join.previousCode = code;
    join.scalar = scalar;
    // Built in a buffer the terminal keeps, so joining allocates nothing once it has grown.
    std::string &joined = joinBuffer_;
    joined.clear();
    appendCellText(joined, code);
    const size_t textLength = joined.size();
    if (utf8::scalarCount(joined) >= maximumClusterScalars) {
        join.outcome = ClusterJoin::Outcome::clusterFull;
        return join;
    }
    utf8::append(joined, scalar);
    const std::string_view text = std::string_view(joined).substr(0, textLength);
    if (!joinsWithoutBreak(code, text, scalar) && !isSingleCluster(joined)) {
        join.outcome = ClusterJoin::Outcome::breaks;
    } else if ((scalar == textPresentationSelector || scalar == emojiPresentationSelector) &&
               (code == 0 || !hasEmojiVariation(utf8::lastScalar(text)))) {
        join.outcome = ClusterJoin::Outcome::selectsNothing;
    } else {
        join.outcome = ClusterJoin::Outcome::joins;
        join.code = printedClusterCode(joined);
    }
    return join;
}

// Whether the scalar joins the cell (code and text) without asking the grapheme breaker, by the
// rules that join unconditionally: a scalar that never starts a cluster joins anything but a control
// (a cell of a cluster never ends with one); a pictograph joins a pictograph, its extenders and a
// zero-width joiner; a regional indicator joins one regional indicator.
bool Terminal::joinsWithoutBreak(int32_t code, std::string_view text, uint32_t scalar) const
{
    const ScalarProperties properties = ScalarProperties::of(scalar);
    if (properties.neverStartsCluster()) {
        if (code >= firstClusterCode || !isUnicodeScalar(code)) {
            return true;
        }
        return !ScalarProperties::of(static_cast<uint32_t>(code)).isControl();
    }
    if (text.empty()) {
        return false;
    }
    if (properties.isPictographic()) {
        if (popLastScalar(text) != zeroWidthJoiner) {
            return false;
        }
        while (!text.empty()) {
            const ScalarProperties before = ScalarProperties::of(popLastScalar(text));
            if (!before.isExtend()) {
                return before.isPictographic();
            }
        }
        return false;
    }
    if (isRegionalIndicator(scalar)) {
        return isRegionalIndicator(popLastScalar(text)) && text.empty();
    }
    return false;
}

// Joining plain marks (two or more, as UTF-8, `firstMark` the first) to a cell of the code: what
// joining them one by one gives, with one cluster interned. Unknown when the cluster would pass its
// limit or the cell takes no marks: the caller then joins them one by one.
ClusterJoin Terminal::joinPlainMarks(int32_t code, uint32_t firstMark, ByteSpan marks)
{
    ClusterJoin join;
    join.previousCode = code;
    std::string &joined = joinBuffer_;
    joined.clear();
    appendCellText(joined, code);
    const std::string_view markText(reinterpret_cast<const char *>(marks.data()), marks.size());
    if (utf8::scalarCount(joined) + utf8::scalarCount(markText) > maximumClusterScalars ||
        !joinsWithoutBreak(code, joined, firstMark)) {
        return join;
    }
    joined += markText;
    join.outcome = ClusterJoin::Outcome::joins;
    join.code = printedClusterCode(joined);
    return join;
}

// Makes a joined single-width cell two columns wide when it has room before its edge; in insert
// mode the column it takes is inserted.
void Terminal::widenJoinedCell(CharData &cell, BufferLine &line, int64_t col)
{
    const int64_t right = buffer_->rightEdgeOfCellAt(col);
    if (cell.width == 1 && col + 1 <= right) {
        if (writingModes_.insertMode) {
            CharData blank;
            blank.attribute = curAttr_;
            line.insertCells(col + 1, 1, right, blank);
        }
        CharData continuation;
        continuation.width = 0;
        continuation.attribute = cell.attribute;
        // The cell taken over may be the first half of a wide character.
        line.splitWideAt(col + 2);
        line.setCell(col + 1, continuation);
        cell.width = 2;
        buffer_->setX(buffer_->x() + 1);
    }
    line.setCell(col, cell);
}

} // namespace kestrix
