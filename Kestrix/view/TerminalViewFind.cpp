// Find: the find bar, the find menu commands and the search that selects a match and scrolls to it.

#include "Kestrix/core/SearchService.h"
#include "Kestrix/core/SelectionService.h"
#include "Kestrix/view/FindPasteboard.h"
#include "Kestrix/view/TerminalFindBarView.h"
#include "Kestrix/view/TerminalView.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace kestrix {
namespace {

// none is used where a tag means nothing to one of the two action families.
enum class FindCommand { none, showFindBar, findNext, findPrevious, useSelectionAndShowFindBar, hideFindBar };

// What each menu tag does, for the find-panel actions and the text-finder actions.
struct FindActionRow {
    int64_t tag;
    FindCommand findPanel;
    FindCommand textFinder;
};

// Both families share each command except tag 11, which hides the bar only as a text-finder
// action; a tag missing from the table does nothing.
constexpr auto findActionRows = std::to_array<FindActionRow>({
    {1, FindCommand::showFindBar, FindCommand::showFindBar},
    {2, FindCommand::findNext, FindCommand::findNext},
    {3, FindCommand::findPrevious, FindCommand::findPrevious},
    {7, FindCommand::useSelectionAndShowFindBar, FindCommand::useSelectionAndShowFindBar},
    {11, FindCommand::none, FindCommand::hideFindBar},
});

// Null for an absent tag or one not in the table; for example, tag 11 yields the row whose
// findPanel command is none.
const FindActionRow *findActionRow(std::optional<int64_t> tag)
{
    if (!tag) {
        return nullptr;
    }
    const auto row = std::ranges::find(findActionRows, *tag, &FindActionRow::tag);
    return row == findActionRows.end() ? nullptr : &*row;
}

void runFindCommand(TerminalView &view, FindCommand command)
{
    switch (command) {
    case FindCommand::none:
        break;
    case FindCommand::showFindBar:
        view.showFindBar(true);
        break;
    case FindCommand::findNext:
        view.findAgain(true);
        break;
    case FindCommand::findPrevious:
        view.findAgain(false);
        break;
    // The selection is copied to the find pasteboard first; the bar is then shown without reading
    // the selection, so its term comes from the pasteboard.
    case FindCommand::useSelectionAndShowFindBar:
        view.useSelectionForFind();
        view.showFindBar(false);
        break;
    case FindCommand::hideFindBar:
        view.hideFindBar();
        break;
    }
}

// The bar's distance from the view's top and trailing edges, and the most it grows to.
constexpr int findBarInset = 8;
// Used by layoutFindBar as the upper bound on the bar's width, next to its size hint and the space
// available.
constexpr int findBarMaximumWidth = 520;

} // namespace

void TerminalView::performFindPanelAction(std::optional<int64_t> tag)
{
    // Both entry points read the same row and differ only in which of its two commands they run.
    if (const FindActionRow *row = findActionRow(tag)) {
        runFindCommand(*this, row->findPanel);
    }
}

void TerminalView::performTextFinderAction(std::optional<int64_t> tag)
{
    if (const FindActionRow *row = findActionRow(tag)) {
        runFindCommand(*this, row->textFinder);
    }
}

std::optional<std::string> TerminalView::findPasteboardString()
{
    return FindPasteboard::string();
}

TerminalFindBarView *TerminalView::ensureFindBar()
{
    if (findBar_ != nullptr) {
        return findBar_;
    }
    // Made on first use and hidden until shown; it is a child of the view, and each callback holds
    // a QPointer, so a callback that arrives after the view is gone does nothing.
    findBar_ = new TerminalFindBarView(this);
    findBar_->hide();
    const QPointer<TerminalView> view(this);
    findBar_->onSearchChanged = [view](const std::string &text) {
        if (view) {
            view->updateFindBarSearch(text);
        }
    };
    findBar_->onFindNext = [view] {
        if (view) {
            view->findAgain(true);
        }
    };
    findBar_->onFindPrevious = [view] {
        if (view) {
            view->findAgain(false);
        }
    };
    findBar_->onClose = [view] {
        if (view) {
            view->hideFindBar();
        }
    };
    findBar_->onOptionsChanged = [view](const SearchOptions &options) {
        if (view) {
            view->handleFindBarOptionsChanged(options);
        }
    };
    return findBar_;
}

void TerminalView::layoutFindBar()
{
    if (findBar_ == nullptr) {
        return;
    }
    // Example: in a view 600 wide with a hint of 300, the bar is 300 wide at x = 600 - 8 - 300 =
    // 292; a view narrower than 16 gets a bar of width 0.
    const int available = std::max(width() - 2 * findBarInset, 0);
    const int barWidth = std::min({findBar_->sizeHint().width(), findBarMaximumWidth, available});
    findBar_->setGeometry(width() - findBarInset - barWidth, findBarInset, barWidth,
                          findBar_->sizeHint().height());
}

void TerminalView::showFindBar(bool useSelection)
{
    TerminalFindBarView *bar = ensureFindBar();
    bar->show();
    bar->raise();
    layoutFindBar();

    // The term comes from a non-empty active selection when asked for, and otherwise from the find
    // pasteboard; when there is neither, the field keeps whatever text it had.
    std::optional<std::string> term;
    if (useSelection) {
        if (std::string selected = activeSelectionText(); !selected.empty()) {
            term = std::move(selected);
        }
    }
    if (!term) {
        term = findPasteboardString();
    }
    if (term) {
        {
            // The field reports typing, not this: the search below runs once.
            const QSignalBlocker quiet(bar->searchField());
            bar->setSearchText(*term);
        }
        updateFindBarSearch(*term);
    }
    // Focus and a full selection let the user's typing replace the term.
    bar->searchField()->setFocus(Qt::OtherFocusReason);
    bar->searchField()->selectAll();
}

void TerminalView::hideFindBar()
{
    if (findBar_ != nullptr) {
        findBar_->hide();
    }
    // Focus returns to the terminal even when no bar was ever made.
    setFocus(Qt::OtherFocusReason);
}

void TerminalView::updateFindBarSearch(const std::string &text)
{
    findBarTerm_ = text;
    // An empty term ends the search and drops the selection of the last match.
    if (text.empty()) {
        clearSearch();
        return;
    }
    // The term is shared with the pasteboard, so findAgain finds it even once the bar is hidden.
    FindPasteboard::setString(text);
    findNext(text, findBarOptions_, true);
}

void TerminalView::handleFindBarOptionsChanged(const SearchOptions &options)
{
    findBarOptions_ = options;
    if (!findBarTerm_.empty()) {
        // A term already in place is searched again, forward, under the new options.
        findNext(findBarTerm_, options, true);
    }
}

void TerminalView::findAgain(bool forward)
{
    const bool barShows = findBar_ != nullptr && !findBar_->isHidden();
    // The visible bar's field wins over the pasteboard; options come from the bar whenever it
    // exists, hidden or not, and are the defaults otherwise.
    const std::optional<std::string> term = barShows ? findBar_->searchText() : findPasteboardString();
    if (!term || term->empty()) {
        return;
    }
    FindPasteboard::setString(*term);
    const SearchOptions options = findBar_ != nullptr ? findBar_->options() : SearchOptions{};
    if (forward) {
        findNext(*term, options, true);
    } else {
        findPrevious(*term, options, true);
    }
}

void TerminalView::useSelectionForFind()
{
    // An empty or inactive selection leaves the pasteboard as it was.
    if (const std::string selected = activeSelectionText(); !selected.empty()) {
        FindPasteboard::setString(selected);
    }
}

bool TerminalView::findNext(std::string_view term, const SearchOptions &options, bool scrollToResult)
{
    return find(term, options, scrollToResult, true);
}

bool TerminalView::findPrevious(std::string_view term, const SearchOptions &options, bool scrollToResult)
{
    return find(term, options, scrollToResult, false);
}

bool TerminalView::find(std::string_view term, const SearchOptions &options, bool scrollToResult,
                        bool forward)
{
    SelectionService *selection = this->selection();
    // False when there is no search service or selection service, as on a miss.
    if (!search_ || selection == nullptr) {
        return false;
    }
    // The search goes on from what is selected now, whoever selected it.
    if (selection->active()) {
        const Position start = selection->start();
        const Position end = selection->end();
        const bool inOrder = Position::compare(start, end) != Position::compareResult::after;
        // Stored with start before end whichever way the user dragged; an inactive selection
        // resets it.
        search_->lastSelection = SearchSelection{inOrder ? start : end, inOrder ? end : start};
    } else {
        search_->lastSelection.reset();
    }
    const std::optional<SearchResult> result =
        forward ? search_->findNext(term, options) : search_->findPrevious(term, options);
    if (!result) {
        // A miss also drops the selection of the previous match.
        clearSearchSelection();
        return false;
    }
    const Position start{result->col, result->row};
    Position end = start;
    if (result->size > 0) {
        // Guards the modulo and division below against a grid of zero columns.
        const int64_t columns = std::max<int64_t>(terminal_->cols(), 1);
        // The match is measured in flattened cells. Example: with 80 columns, a match of size 4 at
        // row 5, column 78 gives cell 5 * 80 + 78 + 4 = 482, so the end is column 2 of row 6. A
        // size of 0 leaves the end on the start.
        const int64_t cell = result->row * columns + result->col + result->size;
        end = {cell % columns, cell / columns};
    }
    // A match that ends the last line would end on a row that does not exist: it ends on the last
    // column of its own row instead.
    const int64_t lastLine = std::max<int64_t>(terminal_->buffer()->lines().count() - 1, 0);
    if (end.row > lastLine) {
        end = {std::max<int64_t>(terminal_->cols() - 1, 0), lastLine};
    }
    selection->setSelection(start, end);
    if (scrollToResult) {
        scrollToShowRow(result->row);
    }
    return true;
}

void TerminalView::scrollToShowRow(int64_t row)
{
    const Terminal &t = *terminal_;
    // The alternate buffer has no scrollback to move through, so a match there never scrolls.
    if (t.rows() <= 0 || t.isAlternateBufferActive()) {
        return;
    }
    const int64_t top = t.buffer()->yDisp();
    if (row >= top && row <= top + t.rows() - 1) {
        return;
    }
    const int64_t highest = std::max<int64_t>(t.buffer()->lines().count() - t.rows(), 0);
    // A row already on screen stays where it is; any other is centred as far as the clamp allows.
    // Example: with 24 rows and 500 lines, row 100 gives a top of 88, within 0 to 476.
    scrollTo(std::clamp<int64_t>(row - t.rows() / 2, 0, highest), true);
}

void TerminalView::clearSearch()
{
    if (search_) {
        search_->reset();
    }
    clearSearchSelection();
}

void TerminalView::clearSearchSelection()
{
    SelectionService *selection = this->selection();
    if (selection == nullptr || !selection->active()) {
        return;
    }
    selection->setActive(false);
    // The mode and word anchor are reset too, so the user's next selection starts by character.
    selection->setSelectionMode(SelectionService::SelectionMode::character);
    selection->setWordSelectionAnchor(std::nullopt);
}

std::string TerminalView::activeSelectionText() const
{
    const SelectionService *selection = this->selection();
    return selection != nullptr && selection->active() ? selection->selectedText() : std::string();
}

std::pair<int64_t, int64_t> TerminalView::searchMatchPosition(std::string_view term,
                                                              const SearchOptions &options, int64_t limit)
{
    if (!search_) {
        return {0, 0};
    }
    // Returns the one-based position of the last match among at most limit matches, with their
    // count; position 0 when there was no last match or it is not among them. Example: the third
    // of five matches gives {3, 5}.
    const std::vector<SearchResult> matches = search_->findAll(term, options, limit);
    const auto count = static_cast<int64_t>(matches.size());
    if (!search_->lastResult) {
        return {0, count};
    }
    const auto found = std::ranges::find(matches, *search_->lastResult);
    return {found == matches.end() ? 0 : found - matches.begin() + 1, count};
}

} // namespace kestrix
