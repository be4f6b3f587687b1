#include "UiTestSupport.h"
#include "corvane/catalogue/AuditLog.h"
#include "corvane/ui/AuditLogTableModel.h"
#include "corvane/ui/AuditLogView.h"
#include "corvane/ui/RelativeTimeText.h"
#include "corvane/ui/Sheet.h"

#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QtTest/QTest>

namespace corvane {
namespace {

using namespace corvane::testing;

QStringList rowTexts(const AuditLogTableModel &model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column) {
        texts.append(model.data(model.index(row, column)).toString());
    }
    return texts;
}

// The width a cell's delegate asks for to show the cell whole.
int cellWidth(const QTableView &table, const QModelIndex &index)
{
    QStyleOptionViewItem option;
    option.initFrom(table.viewport());
    option.widget = &table;
    option.font = table.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.textElideMode = table.textElideMode();
    return table.itemDelegate()->sizeHint(option, index).width();
}

class AuditLogViewTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        AuditLogger::shared().setModelContext(&context());
        profile = addProfile({.displayName = "db", .clientGroup = "Acme"});
    }

    std::shared_ptr<ServerProfile> profile;
};

TEST_F(AuditLogViewTest, EmptyStoreShowsHeadersOnly)
{
    AuditLogView view(context());
    EXPECT_EQ(view.windowTitle(), "Audit Log");
    EXPECT_EQ(view.doneButton().text(), "Done");
    EXPECT_EQ(view.minimumSize(), QSize(700, 400));
    const AuditLogTableModel &model = view.model();
    EXPECT_EQ(model.rowCount(), 0);
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column) {
        headers.append(model.headerData(column, Qt::Horizontal).toString());
    }
    EXPECT_EQ(headers, (QStringList{"Time", "Server", "Group", "Risk", "Action"}));
    // At least the ideal widths; the time is wider, for the longest text its clock writes.
    EXPECT_GT(view.table().horizontalHeader()->sectionSize(0), 120);
    EXPECT_EQ(view.table().horizontalHeader()->sectionSize(1), 160);
    EXPECT_FALSE(view.table().isSortingEnabled());
    EXPECT_EQ(view.table().selectionMode(), QAbstractItemView::NoSelection);
}

TEST_F(AuditLogViewTest, NewestFirstAndLiveWhileOpen)
{
    AuditLogger::shared().log("SSH connection opened", "Connection", RiskLevel::readOnly, *profile);
    AuditLogger::shared().log("rm -rf /srv/cache", "System", RiskLevel::destructive, *profile);
    AuditLogView view(context());
    view.model().setNow(QDateTime::currentDateTimeUtc());
    ASSERT_EQ(view.model().rowCount(), 2);
    EXPECT_EQ(rowTexts(view.model(), 0).mid(1),
              (QStringList{"db", "Acme", "Destructive", "rm -rf /srv/cache"}));
    EXPECT_EQ(rowTexts(view.model(), 1).mid(1),
              (QStringList{"db", "Acme", "Read Only", "SSH connection opened"}));

    AuditLogger::shared().log("password=hunter2", "System", RiskLevel::changesState, *profile);
    ASSERT_EQ(view.model().rowCount(), 3);
    EXPECT_EQ(rowTexts(view.model(), 0).mid(1),
              (QStringList{"db", "Acme", "Changes State", "password=[REDACTED]"}));
}

TEST_F(AuditLogViewTest, OlderEntriesSortBelowWhateverOrderTheyWereStored)
{
    AuditLogger::shared().log("later", "System", RiskLevel::readOnly, *profile);
    auto older =
        std::make_shared<AuditLog>("db", "", "Acme", "Development", "System", "Read Only", "earlier");
    older->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-3600));
    context().insert(older);
    ASSERT_FALSE(context().save().has_value());
    AuditLogView view(context());
    EXPECT_EQ(rowTexts(view.model(), 0).last(), "later");
    EXPECT_EQ(rowTexts(view.model(), 1).last(), "earlier");
}

TEST_F(AuditLogViewTest, TimeCellsAdvanceWithTheClock)
{
    AuditLogger::shared().log("x", "System", RiskLevel::readOnly, *profile);
    AuditLogView view(context());
    const QDateTime made = view.model().rowAt(0)->timestamp();
    view.model().setNow(made.addSecs(5));
    EXPECT_EQ(rowTexts(view.model(), 0).front(), "5 seconds");
    view.model().setNow(made.addSecs(125));
    EXPECT_EQ(rowTexts(view.model(), 0).front(), "2 minutes, 5 seconds");
    // The clock turned back while the sheet is open: an entry from the future tells its time.
    for (const int64_t ahead : {1, 3600}) {
        view.model().setNow(made.addSecs(-ahead));
        EXPECT_EQ(rowTexts(view.model(), 0).front(),
                  QLocale().toString(made.toLocalTime(), QLocale::ShortFormat))
            << ahead;
    }
}

// Every column shows its text whole at the size the sheet opens at, and at the narrowest it
// can be: the widest texts the clock writes, each risk, and the names of the entries.
TEST_F(AuditLogViewTest, ColumnsShowTheirTextWholeAtTheOpenedSize)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Entry {
        int64_t age;
        const char *server;
        const char *group;
        const char *risk;
        const char *action;
    };
    const Entry entries[] = {
        {174, "db", "Acme", "Read Only", "SSH connection opened"},
        {59 * 60 + 58, "loopback-staging", "Infrastructure", "Changes State", "sudo systemctl reload nginx"},
        {23 * 3600 + 58 * 60, "web", "General", "Destructive", "sudo rm -rf /var/cache/apt/archives/*.deb"},
        {6 * 86400 + 23 * 3600, "mail", "General", "Restart", "sudo systemctl restart postfix"},
        {51 * 7 * 86400 + 6 * 86400, "cache", "General", "Read Only", "SSH connection closed"},
        {88LL * 365 * 86400 + 48 * 7 * 86400, "backup", "General", "Read Only", "df -h"},
    };
    for (const Entry &entry : entries) {
        auto log = std::make_shared<AuditLog>(entry.server, "host", entry.group, "Development", "System",
                                              entry.risk, entry.action);
        log->setTimestamp(now.addSecs(-entry.age));
        context().insert(log);
    }
    ASSERT_FALSE(context().save().has_value());
    AuditLogView view(context());
    view.model().setNow(now);
    openSheet(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTableView &table = view.table();
    // The action takes what the others leave: whole at the opened size, cut only when the user
    // narrows the sheet.
    for (const int width : {view.width(), view.minimumWidth()}) {
        view.resize(width, view.height());
        QCoreApplication::processEvents();
        const int lastColumn =
            width == view.minimumWidth() ? AuditLogTableModel::risk : AuditLogTableModel::action;
        for (int column = AuditLogTableModel::time; column <= lastColumn; ++column) {
            for (int row = 0; row < view.model().rowCount(); ++row) {
                const QModelIndex index = view.model().index(row, column);
                EXPECT_GE(table.columnWidth(column), cellWidth(table, index))
                    << index.data().toString().toStdString() << " at " << width;
            }
        }
    }
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        view.adjustSize();
        QCoreApplication::processEvents();
        view.grab().save(QString::fromLocal8Bit(shot) + "/audit-log.png");
    }
}

// A store of a few thousand entries, written straight to its file: entry i (from 1) says "action i"
// and is made at second i / 400, so every second holds more entries than a page and entries of the
// same instant straddle the pages. Newest first, of one instant the later written first: row k shows
// entry total - k.
class GeneratedAuditLogTest : public AuditLogViewTest {
protected:
    static constexpr int total = 3000;

    void SetUp() override
    {
        AuditLogViewTest::SetUp();
        store.execute(
            QByteArray("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            QByteArray::number(total) +
            ") INSERT INTO AuditLog SELECT printf('00000000-0000-4000-8000-%012d', i), "
            "1700000000000 + (i / 400) * 1000, 'server-' || (i % 50), 'host', 'Group ' || (i % 5), "
            "'Development', 'System', 'Read Only', 'action ' || i FROM n");
    }

    static QString actionAt(const AuditLogTableModel &model, int row)
    {
        return model.data(model.index(row, AuditLogTableModel::action)).toString();
    }
};

TEST_F(GeneratedAuditLogTest, ShowsTheNewestFirstAndReadsMoreAsTheUserScrolls)
{
    AuditLogView view(context());
    openSheet(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AuditLogTableModel &model = view.model();
    EXPECT_LT(model.rowCount(), total) << "only a window of the trail is read at first";
    EXPECT_TRUE(model.canFetchMore({}));
    EXPECT_EQ(actionAt(model, 0), QStringLiteral("action %1").arg(total));

    QScrollBar *bar = view.table().verticalScrollBar();
    int scrolls = 0;
    while ((bar->value() < bar->maximum() || model.canFetchMore({})) && scrolls < total) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCoreApplication::processEvents();
        ++scrolls;
    }
    ASSERT_EQ(model.rowCount(), total);
    EXPECT_FALSE(model.canFetchMore({}));
    for (int row = 0; row < total; ++row) {
        ASSERT_EQ(actionAt(model, row), QStringLiteral("action %1").arg(total - row)) << "row " << row;
    }
    EXPECT_EQ(model.data(model.index(total - 1, AuditLogTableModel::server)).toString(), "server-1");
    EXPECT_EQ(model.data(model.index(total - 1, AuditLogTableModel::group)).toString(), "Group 1");
}

// However far the user scrolls, a few pages of rows are held; a page let go of is read again, by
// its place in the order, when its rows are shown again, and takes new entries in their places.
TEST_F(GeneratedAuditLogTest, HoldsAFewPagesHoweverFarItScrollsAndReadsThemAgainInOrder)
{
    AuditLogView view(context());
    openSheet(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AuditLogTableModel &model = view.model();
    constexpr int heldAtMost = AuditLogTableModel::heldPageLimit * AuditLogTableModel::pageSize;
    static_assert(total > heldAtMost + AuditLogTableModel::pageSize, "more pages than are held");
    QScrollBar *bar = view.table().verticalScrollBar();
    while (bar->value() < bar->maximum() || model.canFetchMore({})) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::processEvents();
        EXPECT_LE(model.heldRows(), heldAtMost);
    }
    ASSERT_EQ(model.rowCount(), total);

    // Back to the top a page at a time, as the view asks, then from the top down again.
    while (bar->value() > 0) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(model.heldRows(), heldAtMost);
    for (int row = total - 1; row >= 0; --row) {
        ASSERT_EQ(actionAt(model, row), QStringLiteral("action %1").arg(total - row)) << "row " << row;
    }
    for (int row = 0; row < total; ++row) {
        ASSERT_EQ(actionAt(model, row), QStringLiteral("action %1").arg(total - row)) << "row " << row;
    }
    EXPECT_LE(model.heldRows(), heldAtMost);

    // Rows near the top are held now; an entry made in an earlier instant falls far below them.
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { inserted.emplace_back(first, last); });
    auto late = std::make_shared<AuditLog>("db", "", "Acme", "Development", "System", "Read Only", "late");
    late->setTimestamp(QDateTime::fromMSecsSinceEpoch(1700000000000 + 1 * 1000, Qt::UTC));
    ASSERT_FALSE(context().insertAndSave({late}).has_value());
    const int placed = total - 800 + 1;
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{placed, placed}}));
    ASSERT_EQ(model.rowCount(), total + 1);
    for (int row = 0; row < total + 1; ++row) {
        const QString expected = row < placed    ? QStringLiteral("action %1").arg(total - row)
                                 : row == placed ? QStringLiteral("late")
                                                 : QStringLiteral("action %1").arg(total - row + 1);
        ASSERT_EQ(actionAt(model, row), expected) << "row " << row;
    }
    EXPECT_LE(model.heldRows(), heldAtMost + 1);
}

TEST_F(GeneratedAuditLogTest, NewEntriesTakeTheirPlacesWithoutAReload)
{
    AuditLogView view(context());
    AuditLogTableModel &model = view.model();
    const int held = model.rowCount();
    ASSERT_LT(held, total);
    int resets = 0;
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { inserted.emplace_back(first, last); });
    const QPersistentModelIndex newestBefore = model.index(0, AuditLogTableModel::action);

    // Made now: on top. Another change of the store (a profile's) reads nothing new.
    AuditLogger::shared().log("uptime", "System", RiskLevel::readOnly, *profile);
    profile->setNotes("changed");
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(actionAt(model, 0), "uptime");
    EXPECT_EQ(newestBefore.row(), 1);
    EXPECT_EQ(newestBefore.data().toString(), QStringLiteral("action %1").arg(total));

    // Made in an earlier instant, among the rows held: in its place, below the later ones.
    auto older = std::make_shared<AuditLog>("db", "", "Acme", "Development", "System", "Read Only", "late");
    older->setTimestamp(QDateTime::fromMSecsSinceEpoch(1700000000000 + 6 * 1000, Qt::UTC));
    ASSERT_FALSE(context().insertAndSave({older}).has_value());
    ASSERT_EQ(inserted.size(), 2u);
    const int placed = inserted.back().first;
    EXPECT_EQ(actionAt(model, placed), "late");
    EXPECT_EQ(actionAt(model, placed - 1), "action 2800") << "row " << placed;
    EXPECT_EQ(actionAt(model, placed + 1), "action 2799");

    // Older than every row held: it comes in its place with the page that reaches it.
    auto oldest = std::make_shared<AuditLog>("db", "", "Acme", "Development", "System", "Read Only", "first");
    oldest->setTimestamp(QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC));
    ASSERT_FALSE(context().insertAndSave({oldest}).has_value());
    EXPECT_EQ(inserted.size(), 2u);
    while (model.canFetchMore({})) {
        model.fetchMore({});
    }
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(model.rowCount(), total + 3);
    EXPECT_EQ(actionAt(model, total + 2), "first");
    EXPECT_EQ(actionAt(model, total + 1), "action 1");
}

TEST(RelativeTimeText, TwoLargestUnits)
{
    struct Case {
        int64_t seconds;
        const char *text;
    };
    const Case cases[] = {
        {-30, "0 seconds"},
        {0, "0 seconds"},
        {1, "1 second"},
        {59, "59 seconds"},
        {60, "1 minute"},
        {61, "1 minute, 1 second"},
        {3600, "1 hour"},
        {3660, "1 hour, 1 minute"},
        {3601, "1 hour"},
        {90000, "1 day, 1 hour"},
        {8 * 86400, "1 week, 1 day"},
        {400 * 86400, "1 year, 5 weeks"},
        {INT64_MAX, "292471208677 years, 27 weeks"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(relativeTimeText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

} // namespace
} // namespace corvane
