#include "corvane/ui/AuditLogView.h"

#include "corvane/ui/AuditLogTableModel.h"
#include "corvane/ui/RelativeTimeText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace corvane {
namespace {

// The longest text of each pair of units the clock writes: both counts at their largest below
// the next unit up (a year holds 52 weeks and a day).
constexpr int64_t longestClockAges[] = {
    59,
    59 * 60 + 59,
    23 * 3600 + 59 * 60,
    6 * 86400 + 23 * 3600,
    51 * 7 * 86400 + 6 * 86400,
    52 * 7 * 86400,
    99LL * 365 * 86400 + 52 * 7 * 86400,
};

// A name longer than this many times its column's ideal width is cut, so one long name cannot
// push the actions out of the sheet.
constexpr int widestFittedColumn = 2;
// The sheet opens wide enough for the actions of the newest entries, the ones it shows first, up
// to this width.
constexpr int widestOpeningActions = 420;
constexpr int newestEntriesMeasured = 100;

} // namespace

AuditLogView::AuditLogView(ModelContext &context, QWidget *parent)
    : QDialog(parent)
    , model_(new AuditLogTableModel(context, this))
    , table_(new QTableView(this))
    , doneButton_(nullptr)
    , clock_(new QTimer(this))
{
    setWindowTitle(tr("Audit Log"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumSheetSize);

    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("Audit Log"), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);

    auto *buttons = new QDialogButtonBox(this);
    doneButton_ = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    doneButton_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *top = new QHBoxLayout;
    top->addWidget(title, 1);
    top->addWidget(buttons);
    layout->addLayout(top);

    table_->setModel(model_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    QHeaderView *header = table_->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(40);
    for (int column = 0; column < model_->columnCount(); ++column) {
        const AuditLogTableModel::ColumnInfo &info = AuditLogTableModel::columnInfo(column);
        if (info.idealWidth > 0) {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            header->resizeSection(column, info.idealWidth);
        }
    }
    // The last column takes what the others leave.
    header->setStretchLastSection(true);
    // The first sections keep their minimum widths when the user drags them.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int width) {
        const int minimum = AuditLogTableModel::columnInfo(column).minimumWidth;
        if (minimum > 0 && width < minimum) {
            header->resizeSection(column, minimum);
        }
    });
    layout->addWidget(table_, 1);
    fitColumnsToTheirTexts(0, model_->rowCount() - 1);
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { fitColumnsToTheirTexts(first, last); });

    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, [this] { model_->setNow(QDateTime::currentDateTimeUtc()); });
    clock_->start();
}

int AuditLogView::textWidth(const QString &text) const
{
    // As an item of the table asks for it: the text between the style's margins.
    const int margin = table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1;
    return qCeil(QFontMetricsF(table_->font()).horizontalAdvance(text)) + 2 * margin;
}

void AuditLogView::fitColumnsToTheirTexts(int first, int last)
{
    QHeaderView *header = table_->horizontalHeader();
    for (int column = AuditLogTableModel::time; column < AuditLogTableModel::action; ++column) {
        const int ideal = AuditLogTableModel::columnInfo(column).idealWidth;
        int width = std::max(ideal, header->sectionSizeHint(column));
        if (column == AuditLogTableModel::time) {
            for (const int64_t age : longestClockAges) {
                width = std::max(width, textWidth(relativeTimeText(age)));
            }
        } else {
            // Names repeat from entry to entry: each is measured once.
            const int slot = column - AuditLogTableModel::server;
            for (int row = first; row <= last; ++row) {
                const QString text = model_->index(row, column).data().toString();
                if (!measuredTexts_[slot].contains(text)) {
                    measuredTexts_[slot].insert(text);
                    widestText_[slot] =
                        std::max(widestText_[slot], std::min(textWidth(text), widestFittedColumn * ideal));
                }
            }
            width = std::max(width, widestText_[slot]);
        }
        // Only wider: a column the user widened keeps its width.
        if (header->sectionSize(column) < width) {
            header->resizeSection(column, width);
        }
    }
    if (first < newestEntriesMeasured) {
        actionsWidth_ = 0;
        for (int row = 0; row < std::min(model_->rowCount(), newestEntriesMeasured); ++row) {
            const QString action = model_->index(row, AuditLogTableModel::action).data().toString();
            actionsWidth_ = std::max(actionsWidth_, std::min(textWidth(action), widestOpeningActions));
        }
    }
}

QSize AuditLogView::sizeHint() const
{
    QSize hint = QDialog::sizeHint();
    const QHeaderView *header = table_->horizontalHeader();
    int columns = std::max(actionsWidth_, header->sectionSizeHint(AuditLogTableModel::action));
    for (int column = AuditLogTableModel::time; column < AuditLogTableModel::action; ++column) {
        columns += header->sectionSize(column);
    }
    const QMargins margins = layout()->contentsMargins();
    const int chrome = 2 * table_->frameWidth() +
                       table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_) +
                       margins.left() + margins.right();
    hint.setWidth(std::max(hint.width(), columns + chrome));
    return hint;
}

} // namespace corvane
