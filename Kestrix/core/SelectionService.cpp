/*
 * Keeps a text selection over the terminal's active buffer as a start and an end Position, with
 * flags for whether it is shown and whether it covers any cell, and a mode of character, word or
 * row. Gesture entry points set or move the ends. In word mode the ends snap to runs of cells of
 * one class, and a double-click on a bracket selects to its matching partner. Every change asks
 * the delegate for a full redraw. selectedText orders the ends and reads the covered lines back
 * through the terminal.
 */
#include "Kestrix/core/SelectionService.h"

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>
#include <vector>

namespace kestrix {
namespace {

bool isBefore(const Position &a, const Position &b)
{
    return Position::compare(a, b) == Position::compareResult::before;
}

bool isAfter(const Position &a, const Position &b)
{
    return Position::compare(a, b) == Position::compareResult::after;
}

// A scalar counts if ICU calls it alphabetic or gives it any numeric type, so digits of other
// scripts count as well as ASCII digits.
bool isLetterOrNumber(UChar32 scalar)
{
    return u_isalpha(scalar) || u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWordPunctuation(int32_t code)
{
    return code == '.' || code == '_' || code == '-';
}

// Opening and closing characters of the bracketed expressions a double-click selects.
struct BracketPair {
    int32_t open;
    int32_t close;
};

// The three pairs that selectWordOrExpression matches, searched by both partner lookups below.
constexpr std::array<BracketPair, 3> bracketPairs{{{'(', ')'}, {'[', ']'}, {'{', '}'}}};

std::optional<int32_t> closingBracketFor(int32_t code)
{
    for (const BracketPair &pair : bracketPairs) {
        if (pair.open == code) {
            return pair.close;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> openingBracketFor(int32_t code)
{
    for (const BracketPair &pair : bracketPairs) {
        if (pair.close == code) {
            return pair.open;
        }
    }
    return std::nullopt;
}

// Walks a stack of expected characters: an opener pushes its partner, the expected character pops.
// True once the stack empties again.
bool closesExpression(std::vector<int32_t> &expected, int32_t code,
                      std::optional<int32_t> (*partnerOf)(int32_t))
{
    // Example, scanning forward over "(a[b])": '(' pushes ')', '[' pushes ']', ']' pops leaving
    // one entry, and ')' pops the last one, returning true.
    if (const std::optional<int32_t> partner = partnerOf(code)) {
        expected.push_back(*partner);
        return false;
    }
    // A closer that is not the one on top of the stack, or that arrives before any opener, is
    // skipped and does not end the scan.
    if (!expected.empty() && expected.back() == code) {
        expected.pop_back();
        return expected.empty();
    }
    return false;
}

} // namespace

SelectionService::SelectionService(Terminal &terminal)
    : terminal_(&terminal)
{
}

int64_t SelectionService::cols() const
{
    return terminal_->buffer()->cols();
}

int64_t SelectionService::lineCount() const
{
    return terminal_->buffer()->lines().count();
}

void SelectionService::notify()
{
    if (TerminalDelegate *delegate = terminal_->delegate()) {
        delegate->terminalNeedsFullRedraw(*terminal_);
    }
}

void SelectionService::setActive(bool active)
{
    // The redraw is requested only when the flag actually changes, but turning the selection off
    // always drops the pivot.
    if (active_ != active) {
        active_ = active;
        notify();
    }
    if (!active) {
        pivot_.reset();
    }
}

void SelectionService::clear()
{
    setActive(false);
    start_ = {};
    end_ = {};
    hasSelectionRange_ = false;
}

void SelectionService::setSelection(Position start, Position end)
{
    // Both ends are clamped to the last row and column. With no lines at all, the last row counts
    // as 0.
    const int64_t lastRow = std::max<int64_t>(lineCount() - 1, 0);
    const int64_t lastCol = cols() - 1;
    start = {std::min(start.col, lastCol), std::min(start.row, lastRow)};
    end = {std::min(end.col, lastCol), std::min(end.row, lastRow)};
    start_ = start;
    end_ = end;
    hasSelectionRange_ = start != end;
    active_ = true;
    notify();
}

void SelectionService::startSelection()
{
    // Collapses the selection onto the existing start and returns to character mode, discarding
    // any word anchor.
    end_ = start_;
    selectingRows_ = false;
    selectionMode_ = SelectionMode::character;
    wordSelectionAnchor_.reset();
    active_ = true;
    hasSelectionRange_ = false;
    notify();
}

void SelectionService::startSelection(Position at)
{
    // Unlike the no-argument form, this leaves the mode, the row flag and the word anchor as they
    // were.
    start_ = at;
    end_ = at;
    active_ = true;
    hasSelectionRange_ = false;
    notify();
}

void SelectionService::shiftExtend(int64_t col, int64_t row)
{
    Position target{col, row};
    if (selectionMode_ == SelectionMode::word) {
        // In word mode the target snaps to the start of its word when it lies before the anchor,
        // and to the end of its word otherwise.
        target = snapped(target, isBefore(target, start_) ? Direction::backward : Direction::forward);
    }
    // Example: start (5, 0), end (10, 0), target (2, 0). The selection runs forward and the target
    // lies before start, so start becomes (10, 0) and end becomes (2, 0).
    const bool runsForward = !isAfter(start_, end_);
    // Extending past the anchor keeps the far end where it was.
    if ((runsForward && isBefore(target, start_)) || (!runsForward && isAfter(target, start_))) {
        start_ = end_;
    }
    end_ = target;
    hasSelectionRange_ = target != start_;
    active_ = true;
    notify();
}

void SelectionService::dragExtend(int64_t col, int64_t row)
{
    const Position target{col, row};
    if (selectionMode_ != SelectionMode::word) {
        end_ = target;
    } else if (wordSelectionAnchor_) {
        const auto [anchorStart, anchorEnd] = *wordSelectionAnchor_;
        if (isBefore(target, anchorStart)) {
            start_ = snapped(target, Direction::backward);
            end_ = anchorEnd;
        } else if (isAfter(target, anchorEnd)) {
            start_ = anchorStart;
            end_ = snapped(target, Direction::forward);
        } else {
            start_ = anchorStart;
            end_ = anchorEnd;
        }
    } else {
        // Word mode without an anchor snaps only the moving end, in the direction it lies from
        // start.
        end_ = snapped(target, isBefore(target, start_) ? Direction::backward : Direction::forward);
    }
    hasSelectionRange_ = start_ != end_;
    active_ = true;
    notify();
}

void SelectionService::selectAll()
{
    // The ring's capacity, not its count: copying stops at the last line that exists.
    const int64_t maxLength = terminal_->buffer()->lines().maxLength();
    start_ = {0, 0};
    end_ = {cols() - 1, maxLength - 1};
    // Only a one-by-one ring yields a selection with no range.
    hasSelectionRange_ = !(cols() == 1 && maxLength == 1);
    active_ = true;
    notify();
}

void SelectionService::selectRow(int64_t row)
{
    start_ = {0, row};
    end_ = {cols() - 1, row};
    // On a one-column terminal the row's start and end are the same cell, so the selection has no
    // range.
    hasSelectionRange_ = cols() != 1;
    selectingRows_ = true;
    selectionMode_ = SelectionMode::row;
    wordSelectionAnchor_.reset();
    active_ = true;
    notify();
}

void SelectionService::selectWordOrExpression(int64_t col, int64_t row)
{
    // The column may be one past the last column; codeAt reports 0 for that cell.
    col = std::clamp<int64_t>(col, 0, cols());
    row = std::max<int64_t>(row, 0);
    const int32_t code = codeAt(col, row);
    const CharacterClass characterClass = classAt(col, row);
    // A lone ".", "_" or "-" joins a word but does not start one.
    const bool startsRun = characterClass == CharacterClass::null ||
                           characterClass == CharacterClass::space ||
                           (characterClass == CharacterClass::word && !isWordPunctuation(code));
    // Null, space and word cells select the whole run of their class on this row. Any other cell
    // is either a bracket or selects nothing.
    if (startsRun) {
        const auto [first, afterLast] = runAround(col, row, characterClass);
        start_ = {first, row};
        end_ = {afterLast, row};
        hasSelectionRange_ = start_ != end_;
    } else if (closingBracketFor(code)) {
        selectToClosingBracket(col, row);
    } else if (openingBracketFor(code)) {
        selectToOpeningBracket(col, row);
    } else {
        collapseTo({col, row});
    }
    selectionMode_ = SelectionMode::word;
    // Records the double-clicked range so that dragExtend keeps it selected.
    wordSelectionAnchor_ = WordAnchor{start_, end_};
    active_ = true;
    notify();
}

void SelectionService::selectToClosingBracket(int64_t col, int64_t row)
{
    start_ = {col, row};
    const Buffer &buffer = *terminal_->buffer();
    // The expression must close within the viewport.
    const int64_t lastRow = buffer.yDisp() + buffer.rows() - 1;
    std::vector<int32_t> expected;
    // The clicked row is always scanned, even below lastRow. Later rows restart at column 0.
    for (int64_t r = row, c = col; r == row || r <= lastRow; ++r, c = 0) {
        for (; c < cols(); ++c) {
            if (closesExpression(expected, codeAt(c, r), closingBracketFor)) {
                // The end is one past the closing character, so it is included: clicking col 0 of
                // "(a)" ends at col 3.
                end_ = {c + 1, r};
                hasSelectionRange_ = start_ != end_;
                return;
            }
        }
    }
    // No match before the viewport ends selects nothing at the click.
    collapseTo({col, row});
}

void SelectionService::selectToOpeningBracket(int64_t col, int64_t row)
{
    end_ = {col, row};
    std::vector<int32_t> expected;
    // The opening character may lie anywhere above, scrollback included.
    for (int64_t r = row, c = col; r >= 0; --r, c = cols() - 1) {
        for (; c >= 0; --c) {
            if (closesExpression(expected, codeAt(c, r), openingBracketFor)) {
                // The end takes in the clicked closer and the start sits on its opener.
                end_ = {col + 1, row};
                start_ = {c, r};
                hasSelectionRange_ = start_ != end_;
                return;
            }
        }
    }
    collapseTo({col, row});
}

void SelectionService::collapseTo(Position at)
{
    start_ = at;
    end_ = at;
    hasSelectionRange_ = false;
}

std::string SelectionService::selectedText() const
{
    // The ends may be stored in either order, for example after a backward drag, so they are
    // ordered first.
    Position first = start_;
    Position second = end_;
    if (isAfter(first, second)) {
        std::swap(first, second);
    }
    const int64_t count = lineCount();
    // Equal ends, or a first row outside the lines, copy nothing. A last row beyond the lines is
    // cut back to the final line.
    if (first == second || first.row < 0 || first.row >= count) {
        return {};
    }
    second.row = std::min(second.row, count - 1);
    // An end on the last column takes that column, as it is drawn: a whole row copies whole.
    if (second.col == cols() - 1) {
        second.col = cols();
    }
    std::string text;
    for (const Line &line : terminal_->getSelectedLines(first, second, *terminal_->buffer())) {
        for (const LineFragment &fragment : line.fragments()) {
            // A fragment with no text adds nothing.
            text += fragment.text.value_or("");
        }
    }
    return text;
}

std::string SelectionService::debugDescription() const
{
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    return "[Selection (active=" + std::string(flag(active_)) + ", start=" + start_.debugDescription() +
           " end=" + end_.debugDescription() + " hasSR=" + flag(hasSelectionRange_) +
           " pivot=" + (pivot_ ? pivot_->debugDescription() : std::string("nil")) + "]";
}

int32_t SelectionService::codeAt(int64_t col, int64_t row) const
{
    // Cells outside the screen width, outside the lines, or past the line's stored data all read
    // as 0.
    if (row < 0 || row >= lineCount() || col < 0 || col >= cols()) {
        return 0;
    }
    const BufferLine &line = terminal_->buffer()->lines()[row];
    if (col >= line.dataSize()) {
        return 0;
    }
    const int32_t code = line[col].code;
    // Both halves of a wide character are that character, so a run of them is one word.
    if (code == 0 && col > 0 && line[col - 1].width == 2) {
        return line[col - 1].code;
    }
    return code;
}

SelectionService::CharacterClass SelectionService::classAt(int64_t col, int64_t row) const
{
    // Checks run in order: null, space, the three word punctuation marks, then a letter-or-number
    // test.
    const int32_t code = codeAt(col, row);
    if (code == static_cast<int32_t>(nullChar)) {
        return CharacterClass::null;
    }
    if (code == ' ') {
        return CharacterClass::space;
    }
    if (isWordPunctuation(code)) {
        return CharacterClass::word;
    }
    // A cluster is a letter or number by its first scalar.
    uint32_t scalar = static_cast<uint32_t>(code);
    // A code that is not a Unicode scalar refers to a stored cluster, so the test reads its text
    // and takes the first scalar.
    if (!isUnicodeScalar(code)) {
        const std::string text = terminal_->stringForCellCode(code);
        size_t index = 0;
        scalar = utf8::next(text, index);
    }
    return isLetterOrNumber(static_cast<UChar32>(scalar)) ? CharacterClass::word : CharacterClass::other;
}

int64_t SelectionService::snapColumn(int64_t col, int64_t row, Direction direction) const
{
    const CharacterClass runClass = classAt(col, row);
    // A cell of class other does not snap, because it forms no run.
    if (runClass == CharacterClass::other) {
        return col;
    }
    // Example: on the row "foo bar", col 5 lies in "bar" at cols 4 to 6. runAround gives (4, 7),
    // so backward snaps to 4 and forward snaps to 7.
    const auto [first, afterLast] = runAround(col, row, runClass);
    return direction == Direction::backward ? first : afterLast;
}

Position SelectionService::snapped(Position target, Direction direction) const
{
    return {snapColumn(target.col, target.row, direction), target.row};
}

std::pair<int64_t, int64_t> SelectionService::runAround(int64_t col, int64_t row,
                                                        CharacterClass runClass) const
{
    // Walks outward from the column while neighbouring cells share the class. first is the run's
    // first column and afterLast is one past its last. The starting column is clamped to 0 through
    // cols().
    int64_t first = std::min(col, cols());
    while (first > 0 && classAt(first - 1, row) == runClass) {
        --first;
    }
    int64_t afterLast = std::max<int64_t>(col, 0);
    while (afterLast < cols() && classAt(afterLast, row) == runClass) {
        ++afterLast;
    }
    return {first, afterLast};
}

} // namespace kestrix
