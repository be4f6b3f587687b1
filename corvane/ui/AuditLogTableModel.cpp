/*
 * A lazily read, newest-first Qt table over the audit trail, read through AuditLogPages a page at
 * a time. Each Page records where it starts (after), its last place, how many entries it listed
 * and how many rows it shows; entries without a loaded entry are counted but give no row. Only
 * heldPageLimit pages keep their rows: the least recently used are emptied and holdPage reads them
 * again from after and listed. fetchMore appends older pages, while takeNewEntries, run on every
 * store change, places entries written since lastWritten_ on top or inside the pages already read.
 */
#include "corvane/ui/AuditLogTableModel.h"

#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/ModelContext.h"
#include "corvane/ui/RelativeTimeText.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvane {
namespace {

constexpr AuditLogTableModel::ColumnInfo columns[] = {
    {"Time", 100, 120}, {"Server", 120, 160}, {"Group", 80, 120}, {"Risk", 80, 100}, {"Action", 0, 0},
};

// Newest first; of two entries made in the same instant, the later written one leads.
bool precedes(const AuditLogTableModel::Row &a, const AuditLogTableModel::Row &b)
{
    // Example: equal timestamps with rowids 9 and 7 put 9 first.
    if (a.timestampMilliseconds != b.timestampMilliseconds) {
        return a.timestampMilliseconds > b.timestampMilliseconds;
    }
    return a.rowid > b.rowid;
}

} // namespace

const AuditLogTableModel::ColumnInfo &AuditLogTableModel::columnInfo(int column)
{
    // Out-of-range columns get the first or last entry instead of reading past the table.
    return columns[std::clamp(column, 0, int(std::size(columns)) - 1)];
}

QDateTime AuditLogTableModel::Row::timestamp() const
{
    return QDateTime::fromMSecsSinceEpoch(timestampMilliseconds, Qt::UTC);
}

AuditLogTableModel::AuditLogTableModel(ModelContext &context, QObject *parent)
    : QAbstractTableModel(parent)
    , pages_(context)
    , now_(QDateTime::currentDateTimeUtc())
{
    lastWritten_ = pages_.lastWritten();
    // lastWritten_ is taken before the first page, so takeNewEntries starts from that rowid.
    const Listed first = pages_.newest(pageSize);
    // A short first page, e.g. 30 entries against a full page, means the trail is exhausted and
    // fetchMore stays off.
    readToTheEnd_ = first.size() < size_t(pageSize);
    appendPage(first);
    connect(&context, &ModelContext::changed, this, &AuditLogTableModel::takeNewEntries);
}

// Texts past this many are no longer shared with rows read later; rows already read keep theirs.
constexpr qsizetype sharedTextLimit = 4 * AuditLogTableModel::heldPageLimit * AuditLogTableModel::pageSize;

// Returns the stored equal text, so rows share one QString; when the map is full it is emptied and
// restarted.
QString AuditLogTableModel::shared(const QString &text) const
{
    auto found = texts_.constFind(text);
    if (found != texts_.constEnd()) {
        return *found;
    }
    if (texts_.size() >= sharedTextLimit) {
        texts_.clear();
    }
    texts_.insert(text, text);
    return text;
}

AuditLogTableModel::Row AuditLogTableModel::rowOf(const AuditLog &entry, int64_t rowid) const
{
    return {entry.timestamp().toMSecsSinceEpoch(),
            rowid,
            shared(entry.serverDisplayName()),
            shared(entry.clientGroup()),
            shared(entry.riskLevel()),
            shared(entry.actionDescription())};
}

std::vector<AuditLogTableModel::Row> AuditLogTableModel::rowsOf(const Listed &listed) const
{
    std::vector<Row> rows;
    rows.reserve(listed.size());
    for (const AuditLogPages::Listed &one : listed) {
        // Entries without a loaded entry still count in listed but add no row, which is why listed
        // and shown can differ.
        if (one.entry) {
            rows.push_back(rowOf(*one.entry, one.place.rowid));
        }
    }
    return rows;
}

AuditLogTableModel::Page AuditLogTableModel::pageOf(std::optional<AuditLogPages::Place> after,
                                                    const Listed &listed) const
{
    Page page;
    page.after = std::move(after);
    // Callers pass a non-empty list.
    page.last = listed.back().place;
    page.listed = int(listed.size());
    page.rows = rowsOf(listed);
    page.shown = int(page.rows.size());
    page.held = true;
    return page;
}

int AuditLogTableModel::pageOfRow(int row) const
{
    // The last page that starts at or before the row: pages without rows share the next one's start.
    const auto after = std::upper_bound(read_.begin(), read_.end(), row,
                                        [](int wanted, const Page &page) { return wanted < page.firstRow; });
    // Example: firstRows 0, 50, 50, 100 and row 50: upper_bound stops at index 3, minus one gives
    // 2, the page that holds the rows.
    return int(after - read_.begin()) - 1;
}

AuditLogTableModel::Page &AuditLogTableModel::holdPage(int index) const
{
    Page &page = read_[size_t(index)];
    // The counter orders pages by last use for letGoOfUnusedPages.
    page.lastUsed = ++uses_;
    if (page.held) {
        return page;
    }
    // Re-reading with the recorded start and count asks for the same span as the first read.
    const Listed listed = page.after ? pages_.after(*page.after, page.listed) : pages_.newest(page.listed);
    page.rows = rowsOf(listed);
    // Changed by another program meanwhile: the rows stay as many as the view was told.
    page.rows.resize(size_t(page.shown));
    page.held = true;
    // The page being returned is kept, so the reference stays filled.
    letGoOfUnusedPages(page);
    return page;
}

void AuditLogTableModel::letGoOfUnusedPages(const Page &keep) const
{
    int held = 0;
    for (const Page &page : read_) {
        held += page.held ? 1 : 0;
    }
    // Each pass empties the held page with the smallest lastUsed other than keep, until no more
    // than heldPageLimit remain.
    for (; held > heldPageLimit; --held) {
        Page *longestUnused = nullptr;
        for (Page &page : read_) {
            if (page.held && &page != &keep && (!longestUnused || page.lastUsed < longestUnused->lastUsed)) {
                longestUnused = &page;
            }
        }
        longestUnused->held = false;
        // Swapping with an empty vector releases the capacity, which clear would keep.
        std::vector<Row>().swap(longestUnused->rows);
    }
}

const AuditLogTableModel::Row *AuditLogTableModel::rowAt(int row) const
{
    if (row < 0 || row >= rowTotal_) {
        return nullptr;
    }
    const Page &page = holdPage(pageOfRow(row));
    return &page.rows[size_t(row - page.firstRow)];
}

int AuditLogTableModel::heldRows() const
{
    int held = 0;
    for (const Page &page : read_) {
        held += int(page.rows.size());
    }
    return held;
}

void AuditLogTableModel::renumberFrom(int index)
{
    // Starts where the previous page ends: firstRow 100 with 40 shown puts the next page at 140.
    int row = index > 0 ? read_[size_t(index - 1)].firstRow + read_[size_t(index - 1)].shown : 0;
    for (auto page = read_.begin() + index; page != read_.end(); ++page) {
        page->firstRow = row;
        row += page->shown;
    }
    rowTotal_ = row;
}

void AuditLogTableModel::appendPage(const Listed &listed)
{
    if (listed.empty()) {
        return;
    }
    // The first page has no start and is re-read as the newest entries; later ones start after the
    // previous page's last place.
    Page page = pageOf(read_.empty() ? std::nullopt : std::optional(read_.back().last), listed);
    page.firstRow = rowTotal_;
    // Set once here; placeOnTop moves it up afterwards.
    if (!newest_) {
        newest_ = listed.front().place;
    }
    // A page with no shown rows is still recorded but the view is not told of any rows.
    if (page.shown > 0) {
        beginInsertRows({}, rowTotal_, rowTotal_ + page.shown - 1);
    }
    read_.push_back(std::move(page));
    rowTotal_ += read_.back().shown;
    read_.back().lastUsed = ++uses_;
    letGoOfUnusedPages(read_.back());
    if (read_.back().shown > 0) {
        endInsertRows();
    }
}

bool AuditLogTableModel::canFetchMore(const QModelIndex &parent) const
{
    // A flat table: only the root can fetch, and only until a short page has been read.
    return !parent.isValid() && !readToTheEnd_;
}

void AuditLogTableModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    const Listed page = read_.empty() ? pages_.newest(pageSize) : pages_.after(read_.back().last, pageSize);
    readToTheEnd_ = page.size() < size_t(pageSize);
    appendPage(page);
}

void AuditLogTableModel::takeNewEntries()
{
    // Any change of the store lands here, most of them not of the audit trail: asking for entries
    // written since is one seek.
    for (;;) {
        // Reads in batches of pageSize; a short batch ends the loop.
        const Listed written = pages_.writtenAfter(lastWritten_, pageSize);
        if (written.empty()) {
            return;
        }
        // Advanced before placing, so each written entry is taken only once.
        lastWritten_ = written.back().place.rowid;
        Listed entries;
        for (const AuditLogPages::Listed &listed : written) {
            // One past where reading stopped comes with a later page, in its place.
            const bool belowTheRowsRead =
                !readToTheEnd_ && (read_.empty() || AuditLogPages::precedes(read_.back().last, listed.place));
            if (!belowTheRowsRead) {
                entries.push_back(listed);
            }
        }
        placeNewEntries(std::move(entries));
        if (written.size() < size_t(pageSize)) {
            return;
        }
    }
}

void AuditLogTableModel::placeNewEntries(Listed entries)
{
    // Sorted newest first so the entries above newest_ form a leading run.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return AuditLogPages::precedes(a.place, b.place); });
    // The usual case, entries made since the newest row read: all of them on top, in one insertion.
    const auto belowTheTop = std::find_if(entries.begin(), entries.end(), [this](const auto &entry) {
        // Without newest_ nothing is below the top, so every entry goes on top.
        return newest_ && !AuditLogPages::precedes(entry.place, *newest_);
    });
    Listed top(std::make_move_iterator(entries.begin()), std::make_move_iterator(belowTheTop));
    placeOnTop(std::move(top));
    for (auto entry = belowTheTop; entry != entries.end(); ++entry) {
        placeAmongTheRowsRead(*entry);
    }
}

void AuditLogTableModel::placeOnTop(Listed entries)
{
    if (entries.empty()) {
        return;
    }
    if (read_.empty()) {
        appendPage(entries);
        return;
    }
    newest_ = entries.front().place;
    // Example with a page size of 50: a top page listing 48 takes 2 new entries but not 3.
    if (read_.front().listed + int(entries.size()) <= pageSize) {
        joinTheTopPage(entries);
        return;
    }
    Page page = pageOf(std::nullopt, entries);
    // The old first page now starts after the new one, so re-reading it cannot pick up the new
    // entries.
    read_.front().after = page.last;
    if (page.shown > 0) {
        beginInsertRows({}, 0, page.shown - 1);
    }
    read_.insert(read_.begin(), std::move(page));
    // Every page moved down, so all are renumbered.
    renumberFrom(0);
    read_.front().lastUsed = ++uses_;
    letGoOfUnusedPages(read_.front());
    if (read_.front().shown > 0) {
        endInsertRows();
    }
}

// The newest page lists the newest entries whatever their number: the new ones join it while it is
// short, so entries written one by one make no page each.
void AuditLogTableModel::joinTheTopPage(const Listed &entries)
{
    Page &top = read_.front();
    std::vector<Row> rows = rowsOf(entries);
    // Counted even with no rows: the top page is re-read as the newest listed entries, which must
    // include these.
    top.listed += int(entries.size());
    if (rows.empty()) {
        return;
    }
    beginInsertRows({}, 0, int(rows.size()) - 1);
    // An emptied page gets its rows from the re-read instead.
    if (top.held) {
        top.rows.insert(top.rows.begin(), std::make_move_iterator(rows.begin()),
                        std::make_move_iterator(rows.end()));
    }
    top.shown += int(rows.size());
    renumberFrom(1);
    endInsertRows();
}

void AuditLogTableModel::placeAmongTheRowsRead(const AuditLogPages::Listed &entry)
{
    // The page it falls in: the first that ends below it; past the last one only when read to the end.
    auto it = std::find_if(read_.begin(), read_.end(), [&entry](const Page &page) {
        // The first page whose last place is older than the entry.
        return AuditLogPages::precedes(entry.place, page.last);
    });
    if (it == read_.end()) {
        // Reached only when read to the end, since takeNewEntries drops lower entries otherwise;
        // the last page grows to cover the entry.
        it = read_.end() - 1;
        it->last = entry.place;
    }
    const int index = int(it - read_.begin());
    // Held first so the insertion point is found among its real rows.
    Page &page = holdPage(index);
    ++page.listed;
    if (!entry.entry) {
        return;
    }
    Row row = rowOf(*entry.entry, entry.place.rowid);
    const int at =
        int(std::upper_bound(page.rows.begin(), page.rows.end(), row, precedes) - page.rows.begin());
    beginInsertRows({}, page.firstRow + at, page.firstRow + at);
    page.rows.insert(page.rows.begin() + at, std::move(row));
    ++page.shown;
    // Pages below shift down by one row.
    renumberFrom(index + 1);
    endInsertRows();
}

void AuditLogTableModel::setNow(const QDateTime &now)
{
    now_ = now;
    if (rowTotal_ > 0) {
        // Only the time column depends on now_.
        emit dataChanged(index(0, time), index(rowTotal_ - 1, time), {Qt::DisplayRole});
    }
}

int AuditLogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rowTotal_;
}

int AuditLogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QString AuditLogTableModel::cellText(const Row &row, int column) const
{
    switch (column) {
    case time:
        // Relative to now_, which only setNow changes.
        return momentText(row.timestamp(), now_);
    case server:
        return row.serverDisplayName;
    case group:
        return row.clientGroup;
    case risk:
        return row.riskLevel;
    case action:
        return row.actionDescription;
    default:
        return {};
    }
}

QVariant AuditLogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) {
        return {};
    }
    const Row *row = rowAt(index.row());
    // rowAt gives null outside 0..rowTotal_-1.
    return row ? cellText(*row, index.column()) : QVariant();
}

QVariant AuditLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) {
        return {};
    }
    // Titles are translated in the AuditLogView context.
    return QCoreApplication::translate("AuditLogView", columnInfo(section).title);
}

Qt::ItemFlags AuditLogTableModel::flags(const QModelIndex &index) const
{
    // Valid cells are enabled but not selectable or editable.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace corvane
