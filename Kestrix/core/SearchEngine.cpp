/*
 * Finds a term in the buffer's logical lines and maps between cells and the character indexes of
 * each line's text. The text comes from SearchLineCache, keyed by the row a logical line starts
 * on. `textIndex` turns a cell into an index, `searchLine` runs the matcher on one line, and
 * `column` turns the match's start and end back into cells. `findNext` walks down without
 * wrapping, while `walkForward` and `walkBackward` wrap around and search the start's own line
 * whole last. Every line loop stops once `matcher.expired()`. Callers refresh the cache before
 * asking for any line, except `search`, which reads it as it stands.
 */
#include "Kestrix/core/SearchEngine.h"

#include "Kestrix/core/Terminal.h"

#include <algorithm>
#include <limits>

namespace kestrix {
namespace {

// The largest index, passed where a backward search must begin past every character of a line.
constexpr int64_t endOfLine = std::numeric_limits<int64_t>::max();

// Only the second column of a wide character shows no character of its own.
int64_t charactersBefore(const BufferLine &line, int64_t col)
{
    // Counts each cell outside the live span as one character. With dataSize 10, liveStart 2,
    // extent 6 and col 8, there are four live cells, one of them of width 0. That gives 3 + 8 - 4
    // = 7.
    const int64_t end = std::clamp<int64_t>(col, 0, line.dataSize());
    // Cells outside the live ones read as the null cell, one column wide.
    const int64_t liveEnd = std::min(end, line.extent());
    const std::span<const CharData> live =
        line.liveCells().first(static_cast<size_t>(std::max<int64_t>(liveEnd - line.liveStart(), 0)));
    const auto counted =
        std::count_if(live.begin(), live.end(), [](const CharData &cell) { return cell.width != 0; });
    return counted + end - static_cast<int64_t>(live.size());
}

// The column of the character `index` characters into the row; past the row's characters, the
// column after them.
int64_t columnOfCharacter(const BufferLine *line, int64_t index)
{
    // With no row to look at, each character is taken to be one column.
    if (line == nullptr) {
        return index;
    }
    // Only cells of nonzero width count as characters. Widths [2, 0, 1] with index 1 give column
    // 2.
    for (int64_t col = 0; col < line->dataSize(); ++col) {
        if ((*line)[col].width == 0) {
            continue;
        }
        if (index == 0) {
            return col;
        }
        --index;
    }
    return line->dataSize();
}

// A character of more than one UTF-16 unit, such as a surrogate pair or a cluster, is always a
// word character.
bool isNonWordCharacter(std::u16string_view character)
{
    return character.size() == 1 && std::ranges::find(SearchEngine::nonWordCharacters, character.front()) !=
                                        SearchEngine::nonWordCharacters.end();
}

} // namespace

SearchEngine::SearchEngine(Terminal &terminal, SearchLineCache &lineCache)
    : terminal_(terminal)
    , lineCache_(lineCache)
{
}

std::unique_ptr<SearchMatcher> SearchEngine::prepare(std::string_view term,
                                                     const SearchOptions &options) const
{
    return std::make_unique<SearchMatcher>(term, options, workLimit);
}

int64_t SearchEngine::lineCount() const
{
    return terminal_.buffer()->lines().count();
}

int64_t SearchEngine::columns() const
{
    // At least 1, so the column-folding loop in `textIndex` always ends and a zero-width terminal
    // still yields row spans.
    return std::max<int64_t>(terminal_.cols(), 1);
}

const BufferLine *SearchEngine::lineAt(int64_t row) const
{
    return row >= 0 && row < lineCount() ? &terminal_.buffer()->lines()[row] : nullptr;
}

int64_t SearchEngine::logicalLineStart(int64_t row) const
{
    // A wrapped row continues the row above it, so this walks up until it reaches a row that is
    // not wrapped, or row 0.
    for (; row > 0; --row) {
        const BufferLine *line = lineAt(row);
        if (line == nullptr || !line->isWrapped) {
            break;
        }
    }
    return row;
}

int64_t SearchEngine::lineAfter(int64_t lineStart)
{
    // The cached entry's row count steps over the wrapped rows of this logical line.
    return lineStart + lineCache_.lineText(lineStart).rowCount();
}

bool SearchEngine::isWholeWord(const SearchText &text, int64_t index, int64_t length) const
{
    const bool startsWord = index == 0 || isNonWordCharacter(text.character(index - 1));
    const bool endsWord =
        index + length >= text.characterCount() || isNonWordCharacter(text.character(index + length));
    return startsWord && endsWord;
}

SearchEngine::TextPosition SearchEngine::textIndex(Position position)
{
    const int64_t lineStart = logicalLineStart(position.row);
    const SearchLineCache::Entry &line = lineCache_.lineText(lineStart);
    const auto &offsets = line.lineOffsets;
    if (offsets.empty()) {
        return {lineStart, 0};
    }
    // A row beyond the line's rows reads as its last row.
    auto segment = static_cast<size_t>(
        std::clamp<int64_t>(position.row - lineStart, 0, static_cast<int64_t>(offsets.size()) - 1));
    int64_t col = std::max<int64_t>(position.col, 0);
    // A column past the row's width carries onto the rows wrapped from it. With 80 columns, col 85
    // on the first of two rows becomes col 5 of segment 1. On the last row the column stays, and
    // `charactersBefore` clamps it.
    while (col >= columns() && segment + 1 < offsets.size()) {
        col -= columns();
        ++segment;
    }
    const int64_t segmentEnd =
        segment + 1 < offsets.size() ? offsets[segment + 1] : line.lineAsString.characterCount();
    const BufferLine *row = lineAt(lineStart + static_cast<int64_t>(segment));
    const int64_t within = row == nullptr ? 0 : charactersBefore(*row, col);
    // Kept within this row's characters: the cached text trims the last row's trailing blanks, and
    // a column among them would otherwise count into nothing.
    return {lineStart, std::min(offsets[segment] + within, segmentEnd)};
}

SearchEngine::CellPosition SearchEngine::column(int64_t lineStart, const SearchLineCache::Entry &line,
                                                int64_t index) const
{
    const auto &offsets = line.lineOffsets;
    if (offsets.empty()) {
        return {index, 0};
    }
    // The row holding `index` is the one before the first row offset beyond it. With offsets [0,
    // 80, 150], index 100 gives segment 1, 20 characters in, and index 80 gives the start of
    // segment 1.
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), index);
    const auto segment = std::max<int64_t>(after - offsets.begin() - 1, 0);
    const int64_t within = index - offsets[static_cast<size_t>(segment)];
    return {columnOfCharacter(lineAt(lineStart + segment), within), segment};
}

std::optional<SearchResult> SearchEngine::searchLine(SearchMatcher &matcher, int64_t lineStart, int64_t index,
                                                     Direction direction)
{
    SearchLineCache::Entry &line = lineCache_.lineText(lineStart);
    // With whole word set, the matcher drops candidates that fail `isWholeWord` and keeps looking
    // on the same line.
    const SearchMatcher::Acceptance accept = [this, wholeWord = matcher.options().wholeWord](
                                                 const SearchText &text, int64_t start, int64_t length) {
        return !wholeWord || isWholeWord(text, start, length);
    };
    const auto match = direction == Direction::forward ? matcher.first(line, index, accept)
                                                       : matcher.last(line, index, accept);
    if (!match) {
        return std::nullopt;
    }
    const CellPosition first = column(lineStart, line, match->start);
    // The end is the cell just after the match, so `size` spans rows. With 80 columns, a match
    // from col 78 of row 0 to col 3 of row 1 has size 3 - 78 + 80 = 5.
    const CellPosition end = column(lineStart, line, match->start + match->length);
    SearchResult result;
    // A regex reports the text it matched; a plain term reports the term itself.
    result.term = matcher.options().regex ? line.lineAsString.utf8(match->start, match->start + match->length)
                                          : matcher.term();
    result.col = first.col;
    result.row = lineStart + first.segment;
    result.size = end.col - first.col + columns() * (end.segment - first.segment);
    return result;
}

std::optional<SearchResult> SearchEngine::search(SearchMatcher &matcher, Position start, Direction direction)
{
    // `search` does not refresh the cache, so the caller must have done so.
    if (start.row < 0 || start.row >= lineCount()) {
        return std::nullopt;
    }
    const TextPosition position = textIndex(start);
    return searchLine(matcher, position.lineStart, position.index, direction);
}

std::optional<SearchResult> SearchEngine::findNext(std::string_view term, Position from,
                                                   const SearchOptions &options)
{
    if (term.empty()) {
        return std::nullopt;
    }
    const auto matcher = prepare(term, options);
    return findNext(*matcher, from);
}

std::optional<SearchResult> SearchEngine::findNext(SearchMatcher &matcher, Position from)
{
    // A column equal to the width is still allowed: it is the end of the row.
    if (!matcher.canMatch() || from.col > terminal_.cols()) {
        return std::nullopt;
    }
    // Before any line text is read, so a changed line count or a long idle drops stale entries.
    lineCache_.refresh();
    const int64_t count = lineCount();
    if (from.row < 0) {
        from = {0, 0};
    }
    if (from.row >= count) {
        return std::nullopt;
    }
    const TextPosition position = textIndex(from);
    if (auto result = searchLine(matcher, position.lineStart, position.index, Direction::forward)) {
        return result;
    }
    // Each logical line once: its later rows were searched with its first.
    return firstMatchInLines(matcher, lineAfter(position.lineStart), count);
}

std::optional<SearchResult> SearchEngine::firstMatchInLines(SearchMatcher &matcher, int64_t firstRow,
                                                            int64_t endRow)
{
    for (int64_t row = firstRow; row < endRow && !matcher.expired(); row = lineAfter(row)) {
        if (auto result = searchLine(matcher, row, 0, Direction::forward)) {
            return result;
        }
    }
    return std::nullopt;
}

std::optional<SearchResult> SearchEngine::nextMatch(std::string_view term, const SearchOptions &options,
                                                    const std::optional<std::string> &previousTerm,
                                                    const std::optional<SearchSelection> &lastSelection)
{
    if (term.empty()) {
        return std::nullopt;
    }
    lineCache_.refresh();
    const auto matcher = prepare(term, options);
    Position start;
    if (lastSelection) {
        // The same term starts after the last match's end so that match is not found again. A
        // changed term starts at its start, so the same place can match the new term.
        start = previousTerm == term ? lastSelection->end : lastSelection->start;
    }
    return walkForward(*matcher, start);
}

std::optional<SearchResult> SearchEngine::walkForward(SearchMatcher &matcher, Position start)
{
    const int64_t count = lineCount();
    if (count == 0) {
        return std::nullopt;
    }
    if (start.row < 0) {
        start = {0, 0};
    }
    // A start past the last line wraps to the top at once.
    int64_t startLine = count;
    if (start.row < count) {
        const TextPosition position = textIndex(start);
        startLine = position.lineStart;
        if (auto result = searchLine(matcher, startLine, position.index, Direction::forward)) {
            return result;
        }
        if (auto result = firstMatchInLines(matcher, lineAfter(startLine), count)) {
            return result;
        }
    }
    // Around from the top, the start's own line last and whole: its only match may be the last one.
    return firstMatchInLines(matcher, 0, std::min(startLine + 1, count));
}

std::optional<SearchResult> SearchEngine::previousMatch(std::string_view term, const SearchOptions &options,
                                                        const std::optional<std::string> &previousTerm,
                                                        const std::optional<SearchSelection> &lastSelection)
{
    if (term.empty()) {
        return std::nullopt;
    }
    lineCache_.refresh();
    const auto matcher = prepare(term, options);
    const int64_t count = lineCount();
    if (count == 0) {
        return std::nullopt;
    }
    // Without a selection, the search starts past the last column of the last row, so it begins
    // from the very end.
    Position start{columns(), count - 1};
    if (lastSelection) {
        start = lastSelection->start;
        if (previousTerm != term) {
            // A changed term stays where the last match was when it matches there.
            if (auto result = search(*matcher, start, Direction::forward)) {
                return result;
            }
            // Failing that, backward from where the last match ended.
            start = lastSelection->end;
        }
    }
    return walkBackward(*matcher, start);
}

std::optional<SearchResult> SearchEngine::walkBackward(SearchMatcher &matcher, Position start)
{
    const int64_t count = lineCount();
    TextPosition position{0, 0};
    // A start below the buffer begins from the end of the last logical line. A negative row begins
    // at index 0 of row 0, where nothing lies before it, so the search wraps at once.
    if (start.row >= count) {
        position = {logicalLineStart(count - 1), endOfLine};
    } else if (start.row >= 0) {
        position = textIndex(start);
    }
    if (auto result = searchLine(matcher, position.lineStart, position.index, Direction::backward)) {
        return result;
    }
    for (int64_t row = position.lineStart; row > 0;) {
        if (matcher.expired()) {
            return std::nullopt;
        }
        // Each step moves to the start of the logical line that holds the row above.
        row = logicalLineStart(row - 1);
        if (auto result = searchLine(matcher, row, endOfLine, Direction::backward)) {
            return result;
        }
    }
    // Around from the bottom, the start's own line last and whole.
    for (int64_t row = logicalLineStart(count - 1); row >= position.lineStart;
         row = row > 0 ? logicalLineStart(row - 1) : -1) {
        // The wrapped pass checks the deadline before each line, as the first pass does.
        if (matcher.expired()) {
            return std::nullopt;
        }
        // This pass includes the start's own line, searched from its end, so a match after the
        // start on that line is found last.
        if (auto result = searchLine(matcher, row, endOfLine, Direction::backward)) {
            return result;
        }
    }
    return std::nullopt;
}

} // namespace kestrix
