// Link detection: the link under a cell, explicit (OSC 8 payloads on cells) or implicit (the link
// pattern over the logical line around the cell). Pattern offsets are UTF-16 units; they reach cells
// only through the table built with the text, so astral characters and clusters keep columns exact.

#include "Kestrix/core/LinkPattern.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/model/TinyAtom.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kestrix {
namespace {

// The only characters that may end an upper row or begin a lower row for `looksSoftWrapped` to
// join the two rows as one link.
constexpr std::string_view urlCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&*+,;=%()";

// The trailing half of a wide character is an empty cell right after a cell of width 2. Column 0
// and columns beyond the line's data never qualify.
bool isRightHalf(const BufferLine &line, int64_t col)
{
    return col > 0 && col < line.dataSize() && line[col].code == 0 && line[col - 1].width == 2;
}

// Codes at or above `firstClusterCode` refer to grapheme clusters and are never blank, so only
// real code points reach the ICU whitespace test.
bool isBlankCode(int32_t code)
{
    return code == 0 || (code < Terminal::firstClusterCode && u_isUWhiteSpace(code));
}

// Zero, non-ASCII and cluster codes are all rejected before the table lookup.
bool isUrlCharacter(int32_t code)
{
    return code > 0 && code < 0x80 && urlCharacters.find(static_cast<char>(code)) != std::string_view::npos;
}

// The columns of a line that lookups read.
int64_t lineLimit(const BufferLine &line, int64_t cols)
{
    // The result is 0 for a line with no stored cells, and callers treat that as nothing to look
    // up.
    return std::min(line.dataSize(), cols);
}

// The column after the last non-empty cell, within the limit.
int64_t contentEnd(const BufferLine &line, int64_t limit)
{
    // The scan runs right to left, and the end covers the full width of the last non-empty cell.
    // For example, a wide character at column 5 with limit 10 gives 7, and one at column 9 gives
    // 10 after the clamp. A line with no content gives 0.
    for (int64_t col = limit - 1; col >= 0; --col) {
        if (line[col].code != 0) {
            return std::min(col + std::max<int64_t>(line[col].width, 1), limit);
        }
    }
    return 0;
}

// A match starting just after '$' is ignored, both by the implicit lookup and by the soft-wrap
// probe.
bool precededByDollar(const std::u16string &text, int32_t start)
{
    return start > 0 && text[static_cast<size_t>(start - 1)] == u'$';
}

} // namespace

// Screen locations are shifted by `yDisp` into buffer rows. For example, screen row 3 with `yDisp`
// 100 becomes row 103. The row is then clamped into the existing lines and the column into [0,
// cols_ - 1]. An empty buffer yields nothing.
std::optional<Position> Terminal::bufferPosition(LinkLookupLocation location, const Buffer &in)
{
    const int64_t count = in.lines().count();
    if (count == 0) {
        return std::nullopt;
    }
    const int64_t row =
        location.position.row + (location.kind == LinkLookupLocation::Kind::screen ? in.yDisp() : 0);
    return Position{std::clamp<int64_t>(location.position.col, 0, std::max<int64_t>(cols_ - 1, 0)),
                    std::clamp<int64_t>(row, 0, count - 1)};
}

// An explicit link on the cell always wins. The pattern search runs only in `explicitAndImplicit`
// mode, and only when the cell carries no explicit payload.
std::optional<LinkMatch> Terminal::linkMatch(LinkLookupLocation at, LinkLookupMode mode)
{
    const std::optional<Position> position = bufferPosition(at, *buffer_);
    if (!position) {
        return std::nullopt;
    }
    if (auto match = explicitLinkMatch(*position, *buffer_)) {
        return match;
    }
    if (mode == LinkLookupMode::explicitAndImplicit) {
        return implicitLinkMatch(*position, *buffer_);
    }
    return std::nullopt;
}

// The column is clamped into the readable columns, so an out-of-range column reads the nearest
// edge cell. A payload code of 0 means no link. The right half of a wide character borrows its
// left cell's payload.
std::optional<uint16_t> Terminal::linkAtom(int64_t col, int64_t row, const Buffer &in)
{
    if (row < 0 || row >= in.lines().count()) {
        return std::nullopt;
    }
    const BufferLine &line = in.lines()[row];
    const int64_t limit = lineLimit(line, cols_);
    if (limit <= 0) {
        return std::nullopt;
    }
    const int64_t column = std::clamp<int64_t>(col, 0, limit - 1);
    if (const uint16_t code = line[column].payload.code; code != 0) {
        return code;
    }
    if (isRightHalf(line, column) && line[column - 1].payload.code != 0) {
        return line[column - 1].payload.code;
    }
    return std::nullopt;
}

std::optional<LinkMatch> Terminal::explicitLinkMatch(Position at, const Buffer &in)
{
    const std::optional<uint16_t> atom = linkAtom(at.col, at.row, in);
    if (!atom) {
        return std::nullopt;
    }
    const BufferLine &line = in.lines()[at.row];
    const int64_t limit = lineLimit(line, cols_);
    // The span grows left and right over adjacent cells carrying the same atom, on this row only.
    const int64_t col = std::clamp<int64_t>(at.col, 0, limit - 1);
    int64_t start = col;
    while (start > 0 && line[start - 1].payload.code == *atom) {
        --start;
    }
    int64_t end = col;
    while (end < limit && line[end].payload.code == *atom) {
        ++end;
    }
    // The right half of a wide character counts even though its own cell carries nothing.
    end = std::max(end, col + 1);
    // An atom that no longer resolves to a payload gives no match.
    const std::optional<std::string> payload = TinyAtom::lookup(*atom);
    if (!payload) {
        return std::nullopt;
    }
    // The link text is everything after the first ';' of the payload. A payload without ';' is not
    // treated as a link.
    const size_t separator = payload->find(';');
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    LinkMatch match;
    match.text = payload->substr(separator + 1);
    match.row = at.row;
    match.start = start;
    match.end = end;
    match.isExplicit = true;
    // Explicit spans never cross rows, so there is exactly one range.
    match.rowRanges = {{at.row, start, end}};
    return match;
}

std::optional<LinkMatch> Terminal::implicitLinkMatch(Position at, const Buffer &in)
{
    // A fresh pattern per call. The other overload lets a caller share one pattern, and with it
    // its exhausted state, across lookups.
    LinkPattern pattern;
    return implicitLinkMatch(at, in, pattern);
}

std::optional<LinkMatch> Terminal::implicitLinkMatch(Position at, const Buffer &in, LinkPattern &pattern)
{
    const std::optional<LogicalLineText> line = logicalLineText(at.col, at.row, in, pattern);
    if (!line) {
        return std::nullopt;
    }
    const std::optional<std::vector<LinkPattern::Match>> matches = pattern.matches(line->text);
    // Exhaustion is checked after matching, so a pattern that ran out discards even the matches it
    // did return.
    if (!matches || pattern.exhausted()) {
        return std::nullopt;
    }
    // Matches are tried in the order the pattern returns them, and the first one covering the
    // looked-up cell is used.
    for (const LinkPattern::Match &found : *matches) {
        if (precededByDollar(line->text, found.start)) {
            continue;
        }
        // `cellOfUnit` maps every UTF-16 unit to its cell index. `found.end - 1` is the match's
        // last unit, so a trailing surrogate pair or cluster maps back to its single cell.
        const auto firstCell = static_cast<size_t>(line->cellOfUnit[static_cast<size_t>(found.start)]);
        const auto lastCell = static_cast<size_t>(line->cellOfUnit[static_cast<size_t>(found.end - 1)]);
        // The ordered map gives each row's [lowest column, highest column + width) and keeps
        // `rowRanges` ascending by row.
        std::map<int64_t, std::pair<int64_t, int64_t>> columnsByRow;
        bool containsCell = false;
        for (size_t index = firstCell; index <= lastCell && index < line->cells.size(); ++index) {
            const LumethImplicitCellRef &cell = line->cells[index];
            auto [entry, inserted] = columnsByRow.try_emplace(cell.row, cell.col, cell.col + cell.width);
            if (!inserted) {
                entry->second.first = std::min(entry->second.first, cell.col);
                entry->second.second = std::max(entry->second.second, cell.col + cell.width);
            }
            // The match must cover the looked-up cell. `line->col` has already been moved off a
            // right half.
            containsCell = containsCell || (cell.row == line->row && cell.col <= line->col &&
                                            line->col < cell.col + cell.width);
        }
        if (!containsCell) {
            continue;
        }
        LinkMatch match;
        // The matched UTF-16 units are read in place through a read-only, non-terminated alias and
        // converted to UTF-8.
        icu::UnicodeString(false, line->text.data() + found.start, found.end - found.start)
            .toUTF8String(match.text);
        match.row = line->row;
        // `containsCell` guarantees the looked-up row is in the map, so this never inserts an
        // empty entry.
        std::tie(match.start, match.end) = columnsByRow[line->row];
        for (const auto &[row, columns] : columnsByRow) {
            // Rows with an empty column range are left out of `rowRanges`.
            if (columns.second > columns.first) {
                match.rowRanges.push_back({row, columns.first, columns.second});
            }
        }
        return match;
    }
    return std::nullopt;
}

std::optional<Terminal::LogicalLineText> Terminal::logicalLineText(int64_t col, int64_t row, const Buffer &in,
                                                                   LinkPattern &pattern)
{
    const CircularBufferLineList &lines = in.lines();
    if (row < 0 || row >= lines.count()) {
        return std::nullopt;
    }
    const int64_t rowLimit = lineLimit(lines[row], cols_);
    if (rowLimit <= 0) {
        return std::nullopt;
    }
    // A click on the right half of a wide character is treated as a click on its left half.
    int64_t column = std::clamp<int64_t>(col, 0, rowLimit - 1);
    if (isRightHalf(lines[row], column)) {
        --column;
    }
    int64_t first = row;
    // Rows flagged `isWrapped` continue the row above them. The walk goes at most
    // `maximumLinkLineRows` rows up, and likewise down.
    while (first > 0 && lines[first].isWrapped && row - first < maximumLinkLineRows) {
        --first;
    }
    int64_t last = row;
    while (last + 1 < lines.count() && lines[last + 1].isWrapped && last - row < maximumLinkLineRows) {
        ++last;
    }
    // Without any wrap flags, the rows are joined by the soft-wrap heuristic instead.
    if (first == row && last == row) {
        if (const auto run = logicalLineRows(row, in, pattern)) {
            std::tie(first, last) = *run;
        }
    }

    LogicalLineText result;
    result.row = row;
    result.col = column;
    int64_t rowStart = 0;
    int64_t rowEnd = 0;
    for (int64_t r = first; r <= last; ++r) {
        const BufferLine &line = lines[r];
        const int64_t end = contentEnd(line, lineLimit(line, cols_));
        int64_t start = 0;
        // Leading blanks of a continuation row are dropped. An all-blank continuation row gets
        // start == end and adds no text.
        if (isWrappedSpan(r, first, in, pattern)) {
            // The indentation of a continuation row is not part of the line.
            start = end;
            for (int64_t c = 0; c < end; ++c) {
                if (!isRightHalf(line, c) && !isBlankCode(line[c].code)) {
                    start = c;
                    break;
                }
            }
        }
        // The looked-up row's content span is kept so that clicks in its indentation or past its
        // content are rejected.
        if (r == row) {
            rowStart = start;
            rowEnd = end;
        }
        for (int64_t c = start; c < end; ++c) {
            if (isRightHalf(line, c)) {
                continue;
            }
            // Each cell adds its UTF-16 units to the text. `cellOfUnit` gains one entry per unit,
            // all holding this cell's index, so two-unit and cluster cells stay one cell.
            const std::u16string units = cellsText(line, c, c + 1);
            const auto cellIndex = static_cast<int32_t>(result.cells.size());
            // Width is at least 1, so zero-width cells still cover their own column.
            result.cells.push_back({r, c, std::max<int64_t>(line[c].width, 1)});
            result.text += units;
            result.cellOfUnit.insert(result.cellOfUnit.end(), units.size(), cellIndex);
        }
    }
    // This also rejects the case where building the text for the soft-wrap test exhausted the
    // pattern.
    if (pattern.exhausted() || result.text.empty() || column < rowStart || column >= rowEnd) {
        return std::nullopt;
    }
    return result;
}

bool Terminal::isWrappedSpan(int64_t row, int64_t firstRow, const Buffer &in, LinkPattern &pattern)
{
    // The first row of a logical line is never a continuation.
    if (row <= firstRow || row >= in.lines().count()) {
        return false;
    }
    return in.lines()[row].isWrapped || looksSoftWrapped(row - 1, row, in, pattern);
}

std::optional<std::pair<int64_t, int64_t>> Terminal::logicalLineRows(int64_t row, const Buffer &in,
                                                                     LinkPattern &pattern)
{
    const int64_t count = in.lines().count();
    if (row < 0 || row >= count) {
        return std::nullopt;
    }
    // Rows are joined upward and downward while each adjacent pair looks soft-wrapped, up to
    // `maximumLinkLineRows` rows each way. No result means no neighbour joined.
    int64_t first = row;
    while (first > 0 && row - first < maximumLinkLineRows &&
           looksSoftWrapped(first - 1, first, in, pattern)) {
        --first;
    }
    int64_t last = row;
    while (last + 1 < count && last - row < maximumLinkLineRows &&
           looksSoftWrapped(last, last + 1, in, pattern)) {
        ++last;
    }
    if (first == last) {
        return std::nullopt;
    }
    return std::pair{first, last};
}

bool Terminal::looksSoftWrapped(int64_t upperRow, int64_t lowerRow, const Buffer &in, LinkPattern &pattern)
{
    const std::optional<RowTextInfo> upper = rowTextInfo(upperRow, in);
    const std::optional<RowTextInfo> lower = rowTextInfo(lowerRow, in);
    if (!upper || !lower) {
        return false;
    }
    // The upper row's last non-blank must lie near the right edge. For example, 80 columns gives a
    // threshold of 16, so the last column must be at least 64. Below 10 columns the threshold is
    // 2.
    const int64_t threshold = cols_ < 10 ? 2 : cols_ / 5;
    if (upper->lastCol < cols_ - threshold) {
        return false;
    }
    if (!isUrlCharacter(upper->lastCode) || !isUrlCharacter(lower->firstCode)) {
        return false;
    }
    // Only rows whose joining characters could be part of a URL reach the costlier pattern test.
    return linkCandidates(upperRow, lowerRow, upper->lastCol, lower->firstCol, in, pattern);
}

std::optional<Terminal::RowTextInfo> Terminal::rowTextInfo(int64_t row, const Buffer &in)
{
    if (row < 0 || row >= in.lines().count()) {
        return std::nullopt;
    }
    const BufferLine &line = in.lines()[row];
    // Trailing cells beyond `trimmedLength` are ignored. The right half of a wide character reads
    // its left cell's code.
    const int64_t limit = std::min(lineLimit(line, cols_), line.trimmedLength());
    const auto codeAt = [&](int64_t col) {
        return isRightHalf(line, col) ? line[col - 1].code : line[col].code;
    };
    std::optional<RowTextInfo> info;
    for (int64_t col = 0; col < limit; ++col) {
        if (!isBlankCode(codeAt(col))) {
            // First and last start equal, so a row with a single non-blank character reports it as
            // both.
            info = RowTextInfo{col, codeAt(col), col, codeAt(col)};
            break;
        }
    }
    if (!info) {
        return std::nullopt;
    }
    for (int64_t col = limit - 1; col >= info->firstCol; --col) {
        if (!isBlankCode(codeAt(col))) {
            info->lastCol = col;
            info->lastCode = codeAt(col);
            break;
        }
    }
    return info;
}

bool Terminal::linkCandidates(int64_t upperRow, int64_t lowerRow, int64_t upperLastCol, int64_t lowerFirstCol,
                              const Buffer &in, LinkPattern &pattern)
{
    const int64_t count = in.lines().count();
    if (!LinkPattern::isAvailable() || upperRow < 0 || upperRow >= count || lowerRow < 0 ||
        lowerRow >= count) {
        return false;
    }
    const BufferLine &upper = in.lines()[upperRow];
    const BufferLine &lower = in.lines()[lowerRow];
    // The left window holds up to `softWrapWindowCells` cells ending at the upper row's last
    // non-blank column. The right window holds as many cells starting at the lower row's first
    // one.
    const int64_t leftEnd = std::min({upperLastCol + 1, upper.dataSize(), cols_});
    const std::u16string left =
        cellsText(upper, std::max<int64_t>(0, leftEnd - softWrapWindowCells), leftEnd);
    if (left.empty()) {
        return false;
    }
    const int64_t limit = std::min({lower.dataSize(), cols_, lower.trimmedLength()});
    if (lowerFirstCol >= limit) {
        return false;
    }
    const std::u16string right =
        cellsText(lower, lowerFirstCol, std::min(lowerFirstCol + softWrapWindowCells, limit));
    if (right.empty()) {
        return false;
    }
    const std::u16string text = left + right;
    // The junction is the unit index where the lower row's text begins.
    const auto junction = static_cast<int32_t>(left.size());
    const std::optional<std::vector<LinkPattern::Match>> matches = pattern.matches(text);
    if (!matches) {
        return false;
    }
    return std::ranges::any_of(*matches, [&](const LinkPattern::Match &found) {
        // The rows count as one only if some match straddles the junction, starting before it and
        // ending after it.
        return found.start < junction && found.end > junction && !precededByDollar(text, found.start);
    });
}

std::u16string Terminal::cellsText(const BufferLine &line, int64_t start, int64_t end) const
{
    std::u16string text;
    // The range is clamped to the line's data, and right halves are skipped.
    for (int64_t col = std::max<int64_t>(start, 0); col < std::min(end, line.dataSize()); ++col) {
        if (isRightHalf(line, col)) {
            continue;
        }
        const int32_t code = line[col].code;
        // Empty cells, lone surrogate values and invalid values below the cluster range each
        // become one space.
        if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || (code > 0x10FFFF && code < firstClusterCode)) {
            text += u' ';
        } else if (code < firstClusterCode) {
            if (code < 0x10000) {
                text += static_cast<char16_t>(code);
            } else {
                // Astral code points become a surrogate pair. For example, 0x1F600 minus 0x10000
                // is 0xF600. Shifting it right by 10 gives 0x3D, for 0xD83D, and its low ten bits
                // 0x200 give 0xDE00.
                text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            }
        } else {
            // Cluster codes are expanded to their UTF-8 string and appended as UTF-16 units.
            const std::string cluster = stringForCellCode(code);
            const icu::UnicodeString units = icu::UnicodeString::fromUTF8(
                icu::StringPiece(cluster.data(), static_cast<int32_t>(cluster.size())));
            text.append(units.getBuffer(), static_cast<size_t>(units.length()));
        }
    }
    return text;
}

} // namespace kestrix
