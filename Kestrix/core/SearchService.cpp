/*
 * Wraps a SearchEngine and a SearchLineCache built over one Terminal and remembers what the
 * previous search found. findNext and findPrevious hand the engine the previous term and
 * selection, then store the match as the selection the next call starts from, so repeated calls
 * step through matches. findAll refreshes the line cache and collects matches forward from the
 * top-left cell under one prepared matcher. invalidate drops cached lines and the last result;
 * reset also forgets the remembered term and options.
 */
#include "Kestrix/core/SearchService.h"

#include "Kestrix/core/Terminal.h"

#include <algorithm>

namespace kestrix {

SearchService::SearchService(Terminal &terminal, SearchLineCache::Clock clock)
    : terminal(terminal)
    , lineCache(terminal, std::move(clock))
    , engine(terminal, lineCache)
{
}

std::optional<SearchResult> SearchService::findNext(std::string_view term, const SearchOptions &options)
{
    return find(term, options, &SearchEngine::nextMatch);
}

std::optional<SearchResult> SearchService::findPrevious(std::string_view term, const SearchOptions &options)
{
    return find(term, options, &SearchEngine::previousMatch);
}

// walk is a pointer to the engine's member that chooses the direction. An empty term clears every
// remembered value, so the next non-empty search starts with no previous term or selection.
std::optional<SearchResult> SearchService::find(std::string_view term, const SearchOptions &options,
                                                Walk walk)
{
    if (term.empty()) {
        lastResult.reset();
        lastSelection.reset();
        state.cachedSearchTerm.reset();
        state.lastSearchOptions.reset();
        return std::nullopt;
    }
    state.lastSearchOptions = options;
    // The walk sees the term of the previous call, because cachedSearchTerm is only overwritten
    // after it returns.
    const std::optional<SearchResult> result =
        (engine.*walk)(term, options, state.cachedSearchTerm, lastSelection);
    state.cachedSearchTerm = std::string(term);
    lastResult = result;
    if (!result) {
        lastSelection.reset();
    } else {
        const Position start{result->col, result->row};
        // A match of size zero or less selects just its start cell. Otherwise the end lies size
        // cells on, wrapping rows: start (78, 3) with size 5 on an 80-column terminal ends at (3,
        // 4).
        lastSelection = SearchSelection{start, result->size < 1 ? start : advanced(start, result->size)};
    }
    return result;
}

Position SearchService::advanced(Position start, int64_t cells) const
{
    // A width of at least 1 keeps the division and modulo below from dividing by zero.
    const int64_t width = std::max<int64_t>(terminal.cols(), 1);
    // Flattens the position to a cell index and adds the offset: row 3, col 78, 5 cells, width 80
    // gives 323, which splits back into col 3, row 4.
    const int64_t position = start.row * width + start.col + cells;
    return {position % width, position / width};
}

std::vector<SearchResult> SearchService::findAll(std::string_view term, const SearchOptions &options,
                                                 int64_t limit)
{
    std::vector<SearchResult> results;
    if (term.empty() || limit <= 0) {
        return results;
    }
    lineCache.refresh();
    // One deadline for the whole list.
    const auto matcher = engine.prepare(term, options);
    // The list starts at the first cell of the buffer, column 0, row 0.
    std::optional<SearchResult> match = engine.findNext(*matcher, {0, 0});
    while (match && static_cast<int64_t>(results.size()) < limit && !matcher->expired()) {
        results.push_back(*match);
        std::optional<SearchResult> next =
            engine.findNext(*matcher, advanced({match->col, match->row}, std::max<int64_t>(match->size, 1)));
        // If the engine hands back the same match again, the loop ends instead of repeating it
        // until the limit.
        if (next == match) {
            break;
        }
        match = std::move(next);
    }
    return results;
}

void SearchService::invalidate()
{
    lineCache.clear();
    lastResult.reset();
    lastSelection.reset();
}

void SearchService::reset()
{
    invalidate();
    state = {};
}

} // namespace kestrix
