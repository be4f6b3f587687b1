#pragma once

#include "corvane/catalogue/AuditLogPages.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>

#include <deque>
#include <optional>

namespace corvane {

class ModelContext;

// The stored audit entries, newest first, as the rows of a read-only table. Only a window of the
// trail is held: the newest page at first, and the next page each time the view asks for more as
// the user scrolls. Entries written while the table is open are placed among the rows held, one
// insertion each, without reading the rest again. The "Time" cells say how long ago each entry was
// made and are refreshed by the view's clock.
class AuditLogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { time, server, group, risk, action };
    static constexpr int columnTotal = 5;
    // Rows read from the store at a time: a few screenfuls, read in well under a frame.
    static constexpr int pageSize = 256;

    struct ColumnInfo {
        const char *title;
        int minimumWidth; // 0: none
        int idealWidth;   // 0: none; the column takes what is left
    };
    static const ColumnInfo &columnInfo(int column);

    // One row as the table shows it, and its place in the order.
    struct Row {
        int64_t timestampMilliseconds = 0;
        int64_t rowid = 0;
        QString serverDisplayName;
        QString clientGroup;
        QString riskLevel;
        QString actionDescription;

        QDateTime timestamp() const;
    };

    explicit AuditLogTableModel(ModelContext &context, QObject *parent = nullptr);

    const std::deque<Row> &rows() const { return rows_; }

    // The moment the "Time" cells measure from; tests set it, the view's clock advances it.
    void setNow(const QDateTime &now);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    void appendPage(const std::vector<AuditLogPages::Listed> &page);
    void takeNewEntries();
    void placeNewEntries(std::vector<Row> entries);
    Row rowOf(const AuditLog &entry, int64_t rowid);
    // The same text once in memory however many rows show it: names, groups and risks repeat.
    QString shared(const QString &text);
    QString cellText(const Row &row, int column) const;

    AuditLogPages pages_;
    std::deque<Row> rows_;
    // Where reading stopped: the place of the last row read in order, shown or not.
    std::optional<AuditLogPages::Place> lastRead_;
    bool readToTheEnd_ = false;
    // The entry written last that the rows know of; later ones are new.
    int64_t lastWritten_ = 0;
    QHash<QString, QString> texts_;
    QDateTime now_;
};

} // namespace corvane
