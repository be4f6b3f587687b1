// Start-up over a large store: how long Calvero takes from its start to a main window that takes
// input, with the store's file in the page cache (warm) and out of it (cold), and how long the
// check of the whole file, which runs on a thread of its own once the window shows, takes after
// that. For comparison it prints what that check costs when it runs alone, as opening the store
// once did on the window's thread. The store is made by this program in a folder of its own (the
// third argument; a temporary folder by default) with the application's schema: the entries of
// the first argument (1,000,000 by default, about 230 MB), each with an action text padded to the
// bytes of the second (0: as written by sessions; 4000 makes a store of about 4 GB). The file is
// taken out of the page cache with posix_fadvise after it is synced. CALVERO_BENCH_STORE names a
// folder whose store is measured instead, as it is (say one made once for several runs). Each
// start runs in a process of its own, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise; the exit status is 1 when a start misses the target. Run a release build; the store
// made is removed at the end.

#include "corvane/catalogue/ModelContainer.h"
#include "corvane/ui/CalveroApp.h"
#include "support/AuditStore.h"
#include "support/SqliteStatements.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr double usableWindowTargetMs = 1000;
constexpr int defaultEntries = 1'000'000;

using benchsqlite::execute;
using benchstore::storePathIn;

// Entries as sessions write them, half a minute or so apart, each action text padded out to the
// bytes of `padding` (none when it is empty).
benchstore::AuditEntry sessionEntry(int i, const QByteArray &padding)
{
    const int server = int((uint64_t(i) * 2654435761u) % 2000u);
    benchstore::AuditEntry entry;
    entry.millisecondsAfterPrevious = 30'000 + (i % 13) * 1000;
    entry.serverDisplayName = "server-" + QByteArray::number(server);
    entry.serverHostname = "host-" + QByteArray::number(server) + ".example.com";
    entry.clientGroup = "Client " + QByteArray::number(server % 300);
    entry.environment = "Production";
    entry.commandCategory = "Connection";
    entry.riskLevel = "Read Only";
    entry.actionDescription =
        i % 2 == 0 ? "SSH connection opened to deploy@" + entry.serverHostname : "SSH connection closed";
    if (!padding.isEmpty()) {
        entry.actionDescription = (entry.actionDescription + ' ' + padding).left(padding.size());
    }
    return entry;
}

// Synced, then dropped from the page cache: the next read comes from the disk.
void leavePageCache(const QString &directory)
{
    const QString path = storePathIn(directory);
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        ::fdatasync(descriptor);
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close(descriptor);
    }
}

// What opening once cost on the window's thread: the check of every page.
double wholeFileCheckMs(const QString &directory)
{
    sqlite3 *db = nullptr;
    QElapsedTimer clock;
    clock.start();
    sqlite3_open_v2(QFile::encodeName(storePathIn(directory)).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    execute(db, "PRAGMA quick_check(1)");
    sqlite3_close(db);
    return double(clock.nsecsElapsed()) / 1e6;
}

// In a process of its own: the application started over the store, timed to the first turn of the
// event loop with its window shown, then to the end of the check of the whole file.
int measureStart(QApplication &application, const QString &directory, const QElapsedTimer &processClock)
{
    ModelContainer::setSharedStoreDirectory(directory);
    CalveroApp app(application);
    app.mainWindow().show();
    double usableMs = 0;
    QTimer::singleShot(0, [&] {
        usableMs = double(processClock.nsecsElapsed()) / 1e6;
        application.quit();
    });
    application.exec();
    QElapsedTimer waiting;
    waiting.start();
    while (!sharedModelContainer().damageCheckFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const double checkedMs = usableMs + double(waiting.nsecsElapsed()) / 1e6;
    std::printf("%.1f %.1f\n", usableMs, checkedMs);
    return 0;
}

struct Start {
    double usableMs = -1;
    double checkedMs = -1;
};

Start startInAProcess(const QString &program, const QString &directory)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {QStringLiteral("--start"), directory});
    process.waitForFinished(-1);
    const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 2) {
        return {};
    }
    return {figures[0].toDouble(), figures[1].toDouble()};
}

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer processClock;
    processClock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--start") {
        return measureStart(application, QString::fromLocal8Bit(argv[2]), processClock);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultEntries;
    const QByteArray padding(argc > 2 ? std::max(0, std::atoi(argv[2])) : 0, 'x');
    QTemporaryDir made(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/store-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/store-XXXXXX"));
    const QString given = qEnvironmentVariable("CALVERO_BENCH_STORE");
    const QString directory = given.isEmpty() ? made.path() : given;
    QElapsedTimer clock;
    clock.start();
    if (given.isEmpty() &&
        (!made.isValid() || !benchstore::fillStore(directory, {}, entries,
                                                   [padding](int i) { return sessionEntry(i, padding); }))) {
        return 2;
    }
    std::printf("store: %.0f MB, ready in %.1f s\n",
                double(QFileInfo(storePathIn(directory)).size()) / (1024 * 1024),
                double(clock.elapsed()) / 1000);

    bool holds = true;
    for (const bool cold : {false, true}) {
        const char *cache = cold ? "cold" : "warm";
        if (cold) {
            leavePageCache(directory);
        } else {
            startInAProcess(application.applicationFilePath(), directory); // fills the page cache
        }
        const Start start = startInAProcess(application.applicationFilePath(), directory);
        const bool held = start.usableMs >= 0 && start.usableMs < usableWindowTargetMs;
        holds &= held;
        std::printf("%s: usable window %.0f ms after start (target < %.0f: %s); whole file checked off the "
                    "window's thread %.1f s after start\n",
                    cache, start.usableMs, usableWindowTargetMs, held ? "holds" : "MISSED",
                    start.checkedMs / 1000);
        if (cold) {
            leavePageCache(directory);
        }
        std::printf("%s: the whole-file check alone, as opening once ran it on the window's thread: %.1f s\n",
                    cache, wholeFileCheckMs(directory) / 1000);
    }
    return holds ? 0 : 1;
}
