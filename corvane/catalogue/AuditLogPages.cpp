#include "corvane/catalogue/AuditLogPages.h"

#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/ModelContext.h"

namespace corvane {
namespace {

constexpr qsizetype timestampColumn = 1;

// The order of a value of each storage class, as SQLite sorts them: null, numbers, text, bytes.
int storageClassRank(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::LongLong:
    case QMetaType::Double:
        return 1;
    case QMetaType::QString:
        return 2;
    default:
        return 3;
    }
}

// -1, 0 or 1 as SQLite orders two stored values of the time column.
int compareStored(const QVariant &a, const QVariant &b)
{
    const int rankA = storageClassRank(a);
    const int rankB = storageClassRank(b);
    if (rankA != rankB) {
        return rankA < rankB ? -1 : 1;
    }
    switch (rankA) {
    case 0:
        return 0;
    case 1:
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
            const qint64 x = a.toLongLong();
            const qint64 y = b.toLongLong();
            return x < y ? -1 : x > y ? 1 : 0;
        } else {
            const double x = a.toDouble();
            const double y = b.toDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        }
    case 2: {
        const QByteArray x = a.toString().toUtf8();
        const QByteArray y = b.toString().toUtf8();
        return x < y ? -1 : x > y ? 1 : 0; // BINARY collation: bytes
    }
    default: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    }
}

} // namespace

AuditLogPages::AuditLogPages(ModelContext &context)
    : context_(context)
{
}

std::vector<AuditLogPages::Listed> AuditLogPages::read(const QString &clauses,
                                                       const std::vector<QVariant> &bindings) const
{
    std::vector<Listed> listed;
    for (StoreRow &row : context_.readStoredRows(AuditLog::storeTableName, clauses, bindings)) {
        Place place{row[timestampColumn], row.back().toLongLong()};
        row.pop_back();
        listed.push_back({std::move(place), AuditLog::fromStoreRow(row)});
    }
    return listed;
}

std::vector<AuditLogPages::Listed> AuditLogPages::newest(int limit) const
{
    return read(QStringLiteral("ORDER BY timestamp DESC, rowid DESC LIMIT ?"), {qint64(limit)});
}

std::vector<AuditLogPages::Listed> AuditLogPages::after(const Place &place, int limit) const
{
    // In two seeks: the rest of the place's own instant, then the instants before it. As one
    // comparison of (time, rowid) the store would walk every entry of that instant from its top,
    // a page at a time: slow when many share an instant.
    std::vector<Listed> page =
        read(QStringLiteral("WHERE timestamp = ? AND rowid < ? ORDER BY rowid DESC LIMIT ?"),
             {place.storedTime, qint64(place.rowid), qint64(limit)});
    if (page.size() < size_t(limit)) {
        std::vector<Listed> earlier =
            read(QStringLiteral("WHERE timestamp < ? ORDER BY timestamp DESC, rowid DESC LIMIT ?"),
                 {place.storedTime, qint64(limit - int(page.size()))});
        page.insert(page.end(), std::make_move_iterator(earlier.begin()),
                    std::make_move_iterator(earlier.end()));
    }
    return page;
}

std::vector<AuditLogPages::Listed> AuditLogPages::writtenAfter(int64_t rowid, int limit) const
{
    return read(QStringLiteral("WHERE rowid > ? ORDER BY rowid LIMIT ?"), {qint64(rowid), qint64(limit)});
}

int64_t AuditLogPages::lastWritten() const
{
    const std::vector<Listed> last = read(QStringLiteral("ORDER BY rowid DESC LIMIT 1"), {});
    return last.empty() ? 0 : last.front().place.rowid;
}

bool AuditLogPages::precedes(const Place &a, const Place &b)
{
    const int time = compareStored(a.storedTime, b.storedTime);
    return time != 0 ? time > 0 : a.rowid > b.rowid;
}

} // namespace corvane
