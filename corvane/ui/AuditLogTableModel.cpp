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
    if (a.timestampMilliseconds != b.timestampMilliseconds) {
        return a.timestampMilliseconds > b.timestampMilliseconds;
    }
    return a.rowid > b.rowid;
}

} // namespace

const AuditLogTableModel::ColumnInfo &AuditLogTableModel::columnInfo(int column)
{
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
    const std::vector<AuditLogPages::Listed> first = pages_.newest(pageSize);
    readToTheEnd_ = first.size() < size_t(pageSize);
    appendPage(first);
    connect(&context, &ModelContext::changed, this, &AuditLogTableModel::takeNewEntries);
}

QString AuditLogTableModel::shared(const QString &text)
{
    auto found = texts_.constFind(text);
    if (found != texts_.constEnd()) {
        return *found;
    }
    texts_.insert(text, text);
    return text;
}

AuditLogTableModel::Row AuditLogTableModel::rowOf(const AuditLog &entry, int64_t rowid)
{
    return {entry.timestamp().toMSecsSinceEpoch(),
            rowid,
            shared(entry.serverDisplayName()),
            shared(entry.clientGroup()),
            shared(entry.riskLevel()),
            shared(entry.actionDescription())};
}

void AuditLogTableModel::appendPage(const std::vector<AuditLogPages::Listed> &page)
{
    if (page.empty()) {
        return;
    }
    lastRead_ = page.back().place;
    std::vector<Row> added;
    added.reserve(page.size());
    for (const AuditLogPages::Listed &listed : page) {
        if (listed.entry) {
            added.push_back(rowOf(*listed.entry, listed.place.rowid));
        }
    }
    if (added.empty()) {
        return;
    }
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    endInsertRows();
}

bool AuditLogTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !readToTheEnd_;
}

void AuditLogTableModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent)) {
        return;
    }
    const std::vector<AuditLogPages::Listed> page =
        lastRead_ ? pages_.after(*lastRead_, pageSize) : pages_.newest(pageSize);
    readToTheEnd_ = page.size() < size_t(pageSize);
    appendPage(page);
}

void AuditLogTableModel::takeNewEntries()
{
    // Any change of the store lands here, most of them not of the audit trail: asking for entries
    // written since is one seek.
    for (;;) {
        const std::vector<AuditLogPages::Listed> written = pages_.writtenAfter(lastWritten_, pageSize);
        if (written.empty()) {
            return;
        }
        lastWritten_ = written.back().place.rowid;
        std::vector<Row> entries;
        for (const AuditLogPages::Listed &listed : written) {
            // One past where reading stopped comes with a later page, in its place.
            const bool belowTheRowsRead =
                !readToTheEnd_ && (!lastRead_ || AuditLogPages::precedes(*lastRead_, listed.place));
            if (listed.entry && !belowTheRowsRead) {
                entries.push_back(rowOf(*listed.entry, listed.place.rowid));
            }
        }
        placeNewEntries(std::move(entries));
        if (written.size() < size_t(pageSize)) {
            return;
        }
    }
}

void AuditLogTableModel::placeNewEntries(std::vector<Row> entries)
{
    std::sort(entries.begin(), entries.end(), precedes);
    // The usual case, entries made since the newest row: all of them at the top in one insertion.
    if (!entries.empty() && (rows_.empty() || precedes(entries.back(), rows_.front()))) {
        beginInsertRows({}, 0, int(entries.size()) - 1);
        rows_.insert(rows_.begin(), std::make_move_iterator(entries.begin()),
                     std::make_move_iterator(entries.end()));
        endInsertRows();
        return;
    }
    for (Row &entry : entries) {
        const int at = int(std::upper_bound(rows_.begin(), rows_.end(), entry, precedes) - rows_.begin());
        beginInsertRows({}, at, at);
        rows_.insert(rows_.begin() + at, std::move(entry));
        endInsertRows();
    }
}

void AuditLogTableModel::setNow(const QDateTime &now)
{
    now_ = now;
    if (!rows_.empty()) {
        emit dataChanged(index(0, time), index(int(rows_.size()) - 1, time), {Qt::DisplayRole});
    }
}

int AuditLogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int AuditLogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QString AuditLogTableModel::cellText(const Row &row, int column) const
{
    switch (column) {
    case time:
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
    if (!index.isValid() || index.row() >= int(rows_.size()) || role != Qt::DisplayRole) {
        return {};
    }
    return cellText(rows_[size_t(index.row())], index.column());
}

QVariant AuditLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) {
        return {};
    }
    return QCoreApplication::translate("AuditLogView", columnInfo(section).title);
}

Qt::ItemFlags AuditLogTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace corvane
