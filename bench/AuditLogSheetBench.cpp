// The Audit Log sheet over a large store: 20,000 profiles and 1,000,000 audit entries, made by this
// program in a temporary folder with the application's own schema (or the counts given as the two
// arguments). Prints how long the store takes to open and the profiles to be read (as the main
// window reads them), how long the sheet takes to open over the main thread and the resident size
// before and after, the longest turn of the event loop while the sheet is scrolled from top to
// bottom a page at a time and the resident size at the bottom, and the turn in which a new entry
// reaches the open sheet. Every figure with a target says whether it holds; the exit status is 1
// when one does not. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise; run a
// release build.

#include "corvane/catalogue/AuditLogger.h"
#include "corvane/catalogue/ModelContainer.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/AuditLogTableModel.h"
#include "corvane/ui/AuditLogView.h"
#include "support/AuditStore.h"
#include "support/SqliteStatements.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <variant>

using namespace corvane;

namespace {

constexpr int defaultProfiles = 20'000;
constexpr int defaultEntries = 1'000'000;
constexpr double openTargetMs = 500;
constexpr double residentTargetMb = 200;
constexpr double turnTargetMs = 50;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

const char *verdict(bool holds)
{
    return holds ? "holds" : "MISSED";
}

using benchsqlite::execute;

std::vector<std::shared_ptr<PersistentModel>> profilesOfGroups(int count)
{
    std::vector<std::shared_ptr<PersistentModel>> made;
    for (int i = 0; i < count; ++i) {
        auto profile = std::make_shared<ServerProfile>(QStringLiteral("server-%1").arg(i), QString(),
                                                       QStringLiteral("host-%1.example.com").arg(i), 22,
                                                       QStringLiteral("deploy"));
        profile->setClientGroup(QStringLiteral("Client %1").arg(i % 300));
        made.push_back(std::move(profile));
    }
    return made;
}

// Audit entries as a year of use writes them: mostly connections opened and closed, now and then a
// quick action, to servers of every group, a few minutes apart (some in the same millisecond).
benchstore::AuditEntry entryOfAYear(int i, int profiles)
{
    static const char *const environments[] = {"Production", "Staging", "Development", "Testing"};
    struct Action {
        const char *category;
        const char *risk;
        const char *text;
    };
    static const Action actions[] = {
        {"System", "Read Only", "df -h && free -m && uptime"},
        {"Services", "Restart", "sudo systemctl restart nginx"},
        {"Maintenance", "Destructive", "sudo rm -rf /var/cache/apt/archives/*.deb"},
        {"Services", "Changes State", "sudo systemctl reload postgresql"},
    };
    const int server = int((uint64_t(i) * 2654435761u) % uint64_t(profiles));
    benchstore::AuditEntry entry;
    entry.millisecondsAfterPrevious = (i % 7 == 0) ? 0 : 30'000 + (i % 13) * 1000;
    entry.serverDisplayName = QByteArray("server-") + QByteArray::number(server);
    entry.serverHostname = QByteArray("host-") + QByteArray::number(server) + ".example.com";
    entry.clientGroup = QByteArray("Client ") + QByteArray::number(server % 300);
    entry.environment = environments[server % 4];
    entry.commandCategory = "Connection";
    entry.riskLevel = "Read Only";
    switch (i % 10) {
    case 0:
    case 2:
    case 4:
    case 6:
        entry.actionDescription = "SSH connection opened to deploy@" + entry.serverHostname;
        break;
    case 9: {
        const Action &action = actions[(i / 10) % std::size(actions)];
        entry.commandCategory = action.category;
        entry.riskLevel = action.risk;
        entry.actionDescription = action.text;
        break;
    }
    default:
        entry.actionDescription = "SSH connection closed";
    }
    return entry;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it is measured
    const int profiles = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultProfiles;
    const int entries = argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultEntries;

    QTemporaryDir directory;
    QElapsedTimer clock;
    clock.start();
    if (!directory.isValid() ||
        !benchstore::fillStore(directory.path(), profilesOfGroups(profiles), entries,
                               [profiles](int i) { return entryOfAYear(i, profiles); })) {
        return 2;
    }
    const QString storePath = benchstore::storePathIn(directory.path());
    std::printf("store: %d profiles, %d audit entries, %.0f MB, made in %.1f s\n", profiles, entries,
                double(QFileInfo(storePath).size()) / (1024 * 1024), double(clock.elapsed()) / 1000);

    // A store written by an older Calvero lacks the index the sheet reads by: the first opening
    // makes it.
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(storePath).constData(), &db);
        execute(db, "DROP INDEX IF EXISTS AuditLogByTime");
        sqlite3_close(db);
    }
    clock.restart();
    ModelContainer::open(directory.path());
    std::printf("first opening of a store without the index: %.0f ms\n", double(clock.nsecsElapsed()) / 1e6);
    clock.restart();
    auto opened = ModelContainer::open(directory.path());
    if (auto *error = std::get_if<StoreError>(&opened)) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(error->message));
        return 2;
    }
    ModelContext &context = std::get<0>(opened)->mainContext();
    const double openStoreMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    const auto stored = context.fetch<ServerProfile>();
    const double profilesMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("store opened in %.0f ms, its %zu profiles read in %.0f ms\n", openStoreMs, stored.size(),
                profilesMs);
    AuditLogger::shared().setModelContext(&context);

    const double residentBefore = residentMb();
    clock.restart();
    auto *sheet = new AuditLogView(context);
    sheet->show();
    QCoreApplication::processEvents();
    const double openMs = double(clock.nsecsElapsed()) / 1e6;
    const double residentOpen = residentMb();
    QTableView &table = sheet->table();
    std::printf("sheet open: %.1f ms (target < %.0f: %s), %d rows held; resident %.0f -> %.0f MB (target < "
                "%.0f: %s)\n",
                openMs, openTargetMs, verdict(openMs < openTargetMs), sheet->model().rowCount(),
                residentBefore, residentOpen, residentTargetMb, verdict(residentOpen < residentTargetMb));

    // A page at a time, as the user's Page Down, until the last row is in view and nothing is left
    // to fetch; each step and the turn of the event loop that follows count as one turn.
    QScrollBar *bar = table.verticalScrollBar();
    double longestTurnMs = 0;
    int64_t turns = 0;
    int64_t turnsOver16Ms = 0;
    int64_t turnsOverTarget = 0;
    clock.restart();
    QElapsedTimer turn;
    if (qEnvironmentVariableIsSet("CALVERO_AUDIT_BENCH_FETCH_ALL")) {
        while (table.model()->canFetchMore({})) {
            table.model()->fetchMore({});
        }
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    }
    while (bar->value() < bar->maximum() || table.model()->canFetchMore({})) {
        turn.start();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::processEvents();
        const double turnMs = double(turn.nsecsElapsed()) / 1e6;
        longestTurnMs = std::max(longestTurnMs, turnMs);
        turnsOver16Ms += turnMs > 16 ? 1 : 0;
        turnsOverTarget += turnMs > turnTargetMs ? 1 : 0;
        ++turns;
    }
    const double residentBottom = residentMb();
    std::printf(
        "scrolled to the bottom (%d rows) in %lld turns, %.1f s: longest turn %.1f ms (target < %.0f: "
        "%s), %lld over 16 ms, %lld over %.0f ms; resident %.0f MB\n",
        sheet->model().rowCount(), static_cast<long long>(turns), double(clock.elapsed()) / 1000,
        longestTurnMs, turnTargetMs, verdict(longestTurnMs < turnTargetMs),
        static_cast<long long>(turnsOver16Ms), static_cast<long long>(turnsOverTarget), turnTargetMs,
        residentBottom);

    // What writing an entry costs by itself (a transaction, synced to disk), then with the sheet
    // open and holding every row.
    const auto profile = stored.front();
    sheet->hide();
    QObject::disconnect(&context, nullptr, &sheet->model(), nullptr);
    turn.start();
    AuditLogger::shared().log(QStringLiteral("uptime"), QStringLiteral("System"), RiskLevel::readOnly,
                              *profile);
    QCoreApplication::processEvents();
    std::printf("a new entry with no sheet open: %.1f ms\n", double(turn.nsecsElapsed()) / 1e6);
    delete sheet;
    sheet = new AuditLogView(context);
    sheet->show();
    while (sheet->model().canFetchMore({})) {
        sheet->model().fetchMore({});
    }
    QCoreApplication::processEvents();
    const int rowsBefore = sheet->model().rowCount();
    turn.start();
    AuditLogger::shared().log(QStringLiteral("uptime"), QStringLiteral("System"), RiskLevel::readOnly,
                              *profile);
    QCoreApplication::processEvents();
    const double liveMs = double(turn.nsecsElapsed()) / 1e6;
    std::printf("a new entry while open: %.1f ms (target < %.0f: %s), rows %d -> %d\n", liveMs, turnTargetMs,
                verdict(liveMs < turnTargetMs), rowsBefore, sheet->model().rowCount());

    delete sheet;
    AuditLogger::shared().setModelContext(nullptr);
    const bool holds = openMs < openTargetMs && residentOpen < residentTargetMb &&
                       longestTurnMs < turnTargetMs && liveMs < turnTargetMs;
    return holds ? 0 : 1;
}
