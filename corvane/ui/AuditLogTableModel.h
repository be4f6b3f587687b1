#pragma once

#include "corvane/catalogue/AuditLogPages.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>

#include <optional>
#include <vector>

namespace corvane {

class ModelContext;

// The stored audit entries, newest first, as the rows of a read-only table. The trail is read a page
// at a time: the newest page at first, and the next page each time the view asks for more as the
// user scrolls. Of the pages read, only the few last shown are held; each of the others keeps its
// place in the order, and is read again by that place, in one seek, when its rows are shown again.
// So memory stays the same however far the user scrolls. Entries written while the table is open
// are placed among the rows read, one insertion each, without reading the rest again. The "Time"
// cells say how long ago each entry was made and are refreshed by the view's clock.
class AuditLogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { time, server, group, risk, action };
    static constexpr int columnTotal = 5;
    // Rows read from the store at a time: a few screenfuls, read in well under a frame.
    static constexpr int pageSize = 256;
    // Pages whose rows are held; the one shown and those around it, whichever way the user scrolls.
    static constexpr int heldPageLimit = 8;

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

    // The row, or null past the rows read.
    const Row *rowAt(int row) const;
    // The rows held in memory, of all those read.
    int heldRows() const;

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
    // A run of the trail as the store listed it: the entries after `after` (from the newest when
    // none), up to and with `last`. Entries that cannot be read count in `listed` but show no row.
    struct Page {
        std::optional<AuditLogPages::Place> after;
        AuditLogPages::Place last;
        int listed = 0;
        int firstRow = 0;
        int shown = 0;
        bool held = false;
        std::vector<Row> rows; // while held
        uint64_t lastUsed = 0;
    };
    using Listed = std::vector<AuditLogPages::Listed>;

    void appendPage(const Listed &listed);
    void takeNewEntries();
    void placeNewEntries(Listed entries);
    void placeOnTop(Listed entries);
    void joinTheTopPage(const Listed &entries);
    void placeAmongTheRowsRead(const AuditLogPages::Listed &entry);
    std::vector<Row> rowsOf(const Listed &listed) const;
    // A page of rows just read, held.
    Page pageOf(std::optional<AuditLogPages::Place> after, const Listed &listed) const;
    Row rowOf(const AuditLog &entry, int64_t rowid) const;
    // The same text once in memory however many held rows show it: names, groups and risks repeat.
    QString shared(const QString &text) const;
    QString cellText(const Row &row, int column) const;
    int pageOfRow(int row) const;
    // The page's rows, read again when they were let go of; the pages held longest unused go.
    Page &holdPage(int page) const;
    void letGoOfUnusedPages(const Page &keep) const;
    void renumberFrom(int page);

    AuditLogPages pages_;
    // Rows are read when shown, from the const reading of the model: the held rows are a cache.
    mutable std::vector<Page> read_;
    mutable uint64_t uses_ = 0;
    mutable QHash<QString, QString> texts_;
    int rowTotal_ = 0;
    // The place of the newest entry read; a new entry before it goes on top.
    std::optional<AuditLogPages::Place> newest_;
    bool readToTheEnd_ = false;
    // The entry written last that the rows know of; later ones are new.
    int64_t lastWritten_ = 0;
    QDateTime now_;
};

} // namespace corvane
