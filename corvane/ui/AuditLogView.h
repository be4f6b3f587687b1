#pragma once

#include <QDialog>
#include <QSet>

class QPushButton;
class QTableView;
class QTimer;

namespace corvane {

class AuditLogTableModel;
class ModelContext;

// The audit trail as a sheet over the main window: every stored entry in a read-only table,
// newest first, read a page at a time as the user scrolls and kept current while it is open. "Done" closes
// it.
class AuditLogView : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize minimumSheetSize{700, 400};

    explicit AuditLogView(ModelContext &context, QWidget *parent = nullptr);

    // Wide enough for the columns and the newest actions, so the sheet opens showing them whole.
    QSize sizeHint() const override;

    QTableView &table() const { return *table_; }
    AuditLogTableModel &model() const { return *model_; }
    QPushButton &doneButton() const { return *doneButton_; }

private:
    // Widens the first columns to their texts: the longest the clock writes, and the names and
    // risks of the rows from `first` to `last`, so none is cut at the sheet's size. Rows are
    // measured as they are read, each text once.
    void fitColumnsToTheirTexts(int first, int last);
    int textWidth(const QString &text) const;

    AuditLogTableModel *model_;
    QTableView *table_;
    QPushButton *doneButton_;
    QTimer *clock_;
    int actionsWidth_ = 0;           // what the newest actions ask for, within a bound
    QSet<QString> measuredTexts_[3]; // of the server, group and risk columns
    int widestText_[3] = {};
};

} // namespace corvane
