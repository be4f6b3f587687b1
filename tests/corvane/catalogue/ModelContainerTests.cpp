#include "corvane/catalogue/ModelContainer.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/catalogue/StoreLock.h"
#include "tests/corvane/catalogue/TemporaryStore.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>

namespace corvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every entry under the directory, each file with its size and a digest of its bytes, so a test
// sees whether anything in it was written, made or removed. Folders and pipes are only named: a
// pipe is never read.
std::string listing(const QString &directory)
{
    std::map<QString, QString> entries;
    QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString &entry = entries[QDir(directory).relativeFilePath(path)];
        QFile file(path);
        if (!info.isFile()) {
            entry = info.isDir() ? QStringLiteral("folder") : QStringLiteral("other");
        } else if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            entry = QStringLiteral("%1 bytes, md5 %2")
                        .arg(bytes.size())
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
        } else {
            entry = QStringLiteral("unreadable");
        }
    }
    QString text;
    for (const auto &[name, entry] : entries) {
        text += name + QStringLiteral(": ") + entry + QLatin1Char('\n');
    }
    return text.toStdString();
}

// The reason the store in the directory is refused; a failure when it opens.
QString refusal(const QString &directory)
{
    auto opened = ModelContainer::open(directory);
    if (auto *error = std::get_if<StoreError>(&opened)) {
        return error->message;
    }
    ADD_FAILURE() << "the store in " << directory.toStdString() << " was accepted";
    return {};
}

void makeStore(const QString &directory, int profiles = 0)
{
    auto opened = ModelContainer::open(directory);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ModelContainer>>(opened));
    writeProfiles(std::get<std::unique_ptr<ModelContainer>>(opened)->mainContext(), profiles);
}

// Runs statements on the file as another program would, leaving what they wrote in the
// write-ahead log, and the log and its shared index beside the file.
void executeLeavingTheLog(const QString &path, const char *sql)
{
    sqlite3 *connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &connection), SQLITE_OK);
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_TRUE(sqliteExecute(connection, sql)) << sql;
    sqlite3_close(connection);
}

TEST(ModelContainer, NewStoreUsesWriteAheadLogAndHoldsEveryTable)
{
    QTemporaryDir directory;
    makeStore(directory.path());
    sqlite3 *connection = nullptr;
    ASSERT_EQ(sqlite3_open(directory.filePath("default.store").toUtf8().constData(), &connection), SQLITE_OK);
    {
        SqliteStatement journal(connection, "PRAGMA journal_mode");
        ASSERT_EQ(journal.step(), SQLITE_ROW);
        EXPECT_EQ(journal.column(0).toString(), "wal");
        SqliteStatement tables(connection,
                               "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        QStringList names;
        while (tables.step() == SQLITE_ROW) {
            names.append(tables.column(0).toString());
        }
        EXPECT_EQ(names, (QStringList{"AuditLog", "CommandSnippet", "ServerProfile", "StoreMetadata"}));
        SqliteStatement version(connection, "SELECT value FROM StoreMetadata WHERE key = 'schemaVersion'");
        ASSERT_EQ(version.step(), SQLITE_ROW);
        EXPECT_EQ(version.column(0).toString(), "1.0.0");
    }
    sqlite3_close(connection);
}

TEST(ModelContainer, ReopenedStoreLeavesNoLogBehindOnceClosed)
{
    QTemporaryDir directory;
    makeStore(directory.path(), 3);
    makeStore(directory.path(), 3);
    EXPECT_THAT(listing(directory.path()), ::testing::MatchesRegex("default.store: [^\n]*\n"));
}

struct RefusedStore {
    const char *name;
    std::function<void(const QString &path)> make; // puts the refused thing at the store's path
    const char *told;                              // what the refusal says after the path
};

const char newerVersion[] = "UPDATE StoreMetadata SET value = '99' WHERE key = 'schemaVersion'";

const RefusedStore refusedStores[] = {
    {"a newer version with its journal switched back to delete",
     [](const QString &path) {
         executeOnStoreFile(path, QByteArray("PRAGMA journal_mode = delete; ") + newerVersion);
     },
     " has schema version 99, and this version of Calvero reads 1.0.0 only. Calvero has left it as it is"},
    {"a newer version", [](const QString &path) { executeOnStoreFile(path, newerVersion); },
     " has schema version 99"},
    {"a newer version still in the log beside its shared index",
     [](const QString &path) { executeLeavingTheLog(path, newerVersion); }, " has schema version 99"},
    {"a newer version still in a log without its shared index",
     [](const QString &path) {
         executeLeavingTheLog(path, newerVersion);
         ASSERT_TRUE(QFile::remove(path + "-shm"));
     },
     " has schema version 99"},
    {"a newer version beside a shared index without its log",
     [](const QString &path) {
         executeOnStoreFile(path, newerVersion);
         executeLeavingTheLog(path, "SELECT 1 FROM StoreMetadata");
         ASSERT_TRUE(QFile::remove(path + "-wal"));
     },
     " has schema version 99"},
    {"a database of another program",
     [](const QString &path) {
         ASSERT_TRUE(QFile::remove(path));
         executeOnStoreFile(path, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine')");
     },
     " is not a Calvero store: it holds other data. Calvero has left it as it is: move it away to start "
     "with an empty store."},
    {"a file that is no database",
     [](const QString &path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write(QByteArray(4096, 'x'));
     },
     " is damaged (file is not a database). Calvero has left it as it is"},
    {"a folder",
     [](const QString &path) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_TRUE(QDir().mkdir(path));
         QFile inside(path + "/kept");
         ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
     },
     ": it is a folder, not a file. Move or rename that folder, then start Calvero again."},
    {"a named pipe",
     [](const QString &path) {
         ASSERT_TRUE(QFile::remove(path));
         ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
     },
     ": it is not a regular file. Move it away, then start Calvero again."},
};

// Every check that can refuse a store runs before anything is written: the file keeps its
// bytes, and no log, shared index or journal appears beside it or goes away.
TEST(ModelContainer, RefusedStoreIsLeftExactlyAsFound)
{
    for (const RefusedStore &refused : refusedStores) {
        SCOPED_TRACE(refused.name);
        QTemporaryDir directory;
        const QString path = directory.filePath("default.store");
        makeStore(directory.path(), 20);
        refused.make(path);
        const auto before = listing(directory.path());

        const QString told = refusal(directory.path());
        EXPECT_THAT(told.toStdString(), HasSubstr((path + refused.told).toStdString()));
        EXPECT_EQ(listing(directory.path()), before);
        refusal(directory.path()); // and again, as on the next start
        EXPECT_EQ(listing(directory.path()), before);
    }
}

TEST(ModelContainer, ForeignDatabaseInTheStoresPlaceIsRefusedUnchanged)
{
    struct Foreign {
        const char *name;
        const char *schema;
    };
    const Foreign databases[] = {
        {"a view only", "CREATE VIEW answer AS SELECT 42"},
        {"a table named like ours", "CREATE TABLE ServerProfile (id TEXT)"},
        {"its log left beside it", "PRAGMA journal_mode = WAL; CREATE TABLE notes (body TEXT)"},
    };
    for (const Foreign &foreign : databases) {
        SCOPED_TRACE(foreign.name);
        QTemporaryDir other;
        const QString path = other.filePath("default.store");
        executeLeavingTheLog(path, foreign.schema);
        const auto before = listing(other.path());

        EXPECT_THAT(refusal(other.path()).toStdString(),
                    StartsWith((path + " is not a Calvero store: it holds other data.").toStdString()));
        EXPECT_EQ(listing(other.path()), before);
    }
}

// Overwrites one whole page of the file, as a bad sector or a stray write would.
void overwritePage(const QString &path, qint64 page, char fill)
{
    constexpr qint64 pageSize = 4096;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_LT(page * pageSize, file.size());
    ASSERT_TRUE(file.seek(page * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, fill)), pageSize);
}

qint64 pageCount(const QString &path)
{
    return QFileInfo(path).size() / 4096;
}

TEST(ModelContainer, DamagedStoreIsRefusedAndLeftAsItWas)
{
    struct Damage {
        const char *name;
        qint64 (*page)(qint64 pages);
        char fill;
        bool unfoldedLog; // later changes still in the write-ahead log, not yet in the file
    };
    const Damage damages[] = {
        {"a middle page zeroed", [](qint64 pages) { return pages / 2; }, '\0', false},
        {"a middle page of other bytes", [](qint64 pages) { return pages / 2; }, 'Z', false},
        {"the second page", [](qint64) -> qint64 { return 1; }, '\xff', false},
        {"the last page", [](qint64 pages) { return pages - 1; }, '\x5a', false},
        {"a middle page, with a log not yet folded in", [](qint64 pages) { return pages / 2; }, '\0', true},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir other;
        const QString path = other.filePath("default.store");
        makeStore(other.path(), 200);
        if (damage.unfoldedLog) {
            executeLeavingTheLog(path, "INSERT INTO StoreMetadata VALUES ('note', 'later')");
            ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
        }
        overwritePage(path, damage.page(pageCount(path)), damage.fill);
        const auto before = listing(other.path());

        EXPECT_THAT(refusal(other.path()).toStdString(), StartsWith((path + " is damaged (").toStdString()));
        EXPECT_EQ(listing(other.path()), before);
    }
}

// A store whose last pages, written last, hold its audit trail.
void makeStoreWithAuditTrail(const QString &directory)
{
    makeStore(directory, 20);
    executeOnStoreFile(QDir(directory).filePath("default.store"),
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                       "INSERT INTO AuditLog (id, timestamp, serverDisplayName, serverHostname, "
                       "clientGroup, environment, commandCategory, riskLevel, actionDescription) "
                       "SELECT 'entry-' || i, i, 'web', 'web.example', 'Acme', 'Production', "
                       "'Connection', 'Read Only', 'SSH connection opened to web.example ' || i FROM n");
}

// Opening reads no page of the audit trail, but the header counts them all: a copy that did not
// finish is refused as it stands, however little of it is missing.
TEST(ModelContainer, StoreCutShortIsRefusedAndLeftAsItWas)
{
    struct Cut {
        const char *name;
        qint64 bytes;
    };
    const Cut cuts[] = {
        {"one byte", 1},
        {"one page", 4096},
        {"two pages", 2 * 4096},
    };
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.name);
        QTemporaryDir directory;
        const QString path = directory.filePath("default.store");
        makeStoreWithAuditTrail(directory.path());
        ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - cut.bytes));
        const auto before = listing(directory.path());
        EXPECT_THAT(refusal(directory.path()).toStdString(),
                    StartsWith((path + " is damaged (").toStdString()));
        EXPECT_EQ(listing(directory.path()), before);
    }
}

// The audit trail grows with every session; opening reads none of it, and a check on a thread of
// its own reads the whole file. Damage found there stops every write, so the file stays as found.
TEST(ModelContainer, DamageInTheAuditTrailIsFoundAfterOpeningAndStopsEveryWrite)
{
    QTemporaryDir directory;
    const QString path = directory.filePath("default.store");
    makeStoreWithAuditTrail(directory.path());
    // The last page belongs to the audit trail's table or its indexes, written last.
    overwritePage(path, pageCount(path) - 1, '\0');
    const auto before = listing(directory.path());
    {
        auto opened = ModelContainer::open(directory.path());
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ModelContainer>>(opened));
        ModelContainer &container = *std::get<std::unique_ptr<ModelContainer>>(opened);
        ModelContext &context = container.mainContext();
        QStringList told;
        QObject::connect(&context, &ModelContext::storeDamaged,
                         [&told](const StoreError &damage) { told.append(damage.message); });
        ASSERT_TRUE(calvero::testing::waitUntil([&] { return !told.isEmpty(); }, 20'000));
        const QString message = told.front();
        EXPECT_THAT(message.toStdString(), StartsWith((path + " is damaged (").toStdString()));
        EXPECT_THAT(message.toStdString(), HasSubstr("Calvero writes nothing more to it"));

        context.insert(std::make_shared<ServerProfile>("later", "", "later.example"));
        const std::optional<StoreError> saved = context.save();
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->message, message);
        EXPECT_TRUE(context.hasChanges()) << "the change stays pending";
        EXPECT_TRUE(context.insertAndSave({std::make_shared<ServerProfile>("b", "", "b.example")}));
        QCoreApplication::processEvents();
        EXPECT_EQ(told.size(), 1) << "told once";
    }
    EXPECT_EQ(listing(directory.path()), before);
}

// A sound store is checked whole too, and found sound: nothing is told, and it opens as ever.
TEST(ModelContainer, SoundStoreIsCheckedWholeAfterOpeningAndTakesWrites)
{
    QTemporaryDir directory;
    makeStore(directory.path(), 50);
    auto opened = ModelContainer::open(directory.path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ModelContainer>>(opened));
    ModelContainer &container = *std::get<std::unique_ptr<ModelContainer>>(opened);
    bool told = false;
    QObject::connect(&container.mainContext(), &ModelContext::storeDamaged, [&told] { told = true; });
    ASSERT_TRUE(calvero::testing::waitUntil([&] { return container.damageCheckFinished(); }, 20'000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(told);
    writeProfiles(container.mainContext(), 2);
    EXPECT_FALSE(container.mainContext().writesStopped().has_value());
}

TEST(ModelContainer, EmptyDatabaseFileBecomesTheStore)
{
    QTemporaryDir directory;
    QFile file(directory.filePath("default.store"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto opened = ModelContainer::open(directory.path());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ModelContainer>>(opened));
    ModelContext &context = std::get<std::unique_ptr<ModelContainer>>(opened)->mainContext();
    context.insert(std::make_shared<ServerProfile>("a", "", "h"));
    EXPECT_FALSE(context.save().has_value());
}

TEST(ModelContainer, FolderThatCannotBeMadeIsNamedWithWhatStandsInItsWay)
{
    QTemporaryDir directory;
    QFile blocker(directory.filePath("Calvero"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = directory.filePath("Calvero/inner");
    EXPECT_EQ(
        refusal(folder).toStdString(),
        ("Calvero could not open " + folder + "/default.store: its folder " + directory.filePath("Calvero") +
         " cannot be created, since a file stands in its place. Move that file away, then start Calvero "
         "again.")
            .toStdString());
    // Without a home folder the system names none, and the working directory is no place for it.
    EXPECT_EQ(refusal("").toStdString(),
              "Calvero could not open ./default.store: the system names no folder to "
              "keep it in. Set HOME to your home folder, then start Calvero again.");
}

void limitFileSize(rlim_t size)
{
    const rlimit limit{size, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A store opened where no file can grow: the process may write no byte to any file (a size limit
// of 0 works as a full disk, and needs no file system of its own), and the signal such a write
// raises is left as the system sets it, so it would end the process. A new store cannot take its
// first page, an existing one not the shared index SQLite keeps beside it, nor a log left by a
// killed writer the index SQLite rebuilds for it. Each is refused with the reason, and the folder
// is left byte for byte as it was.
TEST(ModelContainerDeathTest, StoreWhereNoFileCanGrowIsRefusedLeavingItsFilesAsTheyWere)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must see this very directory
    struct Case {
        const char *name;
        std::function<void(const QString &directory)> make;
    };
    const Case cases[] = {
        {"a new store", [](const QString &) {}},
        {"an existing store", [](const QString &directory) { makeStore(directory, 3); }},
        {"a store with the log and shared index of a killed writer",
         [](const QString &directory) {
             makeStore(directory, 3);
             executeLeavingTheLog(directory + "/default.store", "UPDATE ServerProfile SET notes = 'later'");
             ASSERT_EQ(QFileInfo(directory + "/default.store-shm").size(), 32768);
         }},
    };
    for (const Case &limited : cases) {
        SCOPED_TRACE(limited.name);
        QTemporaryDir directory;
        limited.make(directory.path());
        const auto before = listing(directory.path());
        EXPECT_EXIT(
            {
                std::signal(SIGXFSZ, SIG_DFL);
                limitFileSize(0);
                const QString told = refusal(directory.path());
                limitFileSize(RLIM_INFINITY); // the death test's standard error is a file
                std::fprintf(stderr, "%s\n", qPrintable(told));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0),
            HasSubstr(("Calvero could not open " + directory.filePath("default.store") +
                       ": it may not grow: the system limits the size of the files Calvero writes. Raise "
                       "that limit (ulimit -f), then start Calvero again.")
                          .toStdString()));
        EXPECT_EQ(listing(directory.path()), before);
    }
}

// A writer killed in the middle of a change leaves the store in rollback mode beside a journal of
// what the change overwrote: the first read would undo the change and delete the journal.
TEST(ModelContainerDeathTest, StoreBesideTheJournalOfAnUnfinishedChangeIsRefusedAndLeftAsItWas)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must write this very directory
    QTemporaryDir directory;
    const QString path = directory.filePath("default.store");
    makeStore(directory.path(), 200);
    executeOnStoreFile(path, "PRAGMA journal_mode = delete");
    EXPECT_EXIT(
        {
            sqlite3 *connection = nullptr;
            sqlite3_open(path.toUtf8().constData(), &connection);
            sqliteExecute(connection,
                          "PRAGMA cache_size = 2; BEGIN; UPDATE ServerProfile SET notes = 'half'");
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_GT(QFileInfo(path + "-journal").size(), 0);
    const auto before = listing(directory.path());

    for (int start = 0; start < 2; ++start) { // and again, as on the next start
        EXPECT_EQ(refusal(directory.path()).toStdString(),
                  (path +
                   " holds a change that was not finished: a program stopped while writing it, or is "
                   "writing it now, and " +
                   path +
                   "-journal beside it keeps what that change overwrote. Calvero has left both as they are: "
                   "if no program is using the store, open it once with the sqlite3 program, which undoes "
                   "the change, or restore it from a backup; then start Calvero again.")
                      .toStdString());
        EXPECT_EQ(listing(directory.path()), before);
    }
}

std::unique_ptr<ModelContainer> opened(const QString &directory)
{
    auto opening = ModelContainer::open(directory);
    if (auto *error = std::get_if<StoreError>(&opening)) {
        ADD_FAILURE() << error->message.toStdString();
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<ModelContainer>>(opening));
}

QStringList storedNames(const QString &directory)
{
    QStringList names;
    auto store = opened(directory);
    if (store) {
        for (const auto &profile : store->mainContext().fetch<ServerProfile>()) {
            names.append(profile->displayName() + "/" + profile->notes() + "/" +
                         QString::number(profile->port()));
        }
    }
    names.sort();
    return names;
}

// Two openings of one store, as two Calvero processes would make: the second is refused while
// the first has it, through a link to the store as well, so no save can undo another's.
TEST(ModelContainer, SecondOpeningOfAStoreInUseIsRefusedAndNothingIsLost)
{
    QTemporaryDir directory;
    QTemporaryDir linking;
    const QString path = directory.filePath("default.store");
    ASSERT_TRUE(QFile::link(path, linking.filePath("default.store")));
    auto first = opened(directory.path());
    ASSERT_TRUE(first);
    ModelContext &context = first->mainContext();
    auto s0 = std::make_shared<ServerProfile>("s0");
    auto s1 = std::make_shared<ServerProfile>("s1");
    context.insert(s0);
    context.insert(s1);
    ASSERT_FALSE(context.save().has_value());

    for (const QString &other : {directory.path(), linking.path()}) {
        EXPECT_EQ(refusal(other).toStdString(),
                  ("Calvero could not open " + other +
                   "/default.store: another Calvero is using it. Use the Calvero that is already open, or "
                   "quit it, then start Calvero again.")
                      .toStdString());
    }
    s0->setDisplayName("renamed");
    context.remove(s1);
    context.insert(std::make_shared<ServerProfile>("added"));
    ASSERT_FALSE(context.save().has_value());
    first.reset();

    EXPECT_EQ(storedNames(directory.path()), (QStringList{"added//22", "renamed//22"}));
    EXPECT_THAT(listing(directory.path()), ::testing::MatchesRegex("default.store: [^\n]*\n"));
}

// A quitting Calvero removes its lock file as it lets go. One that opened that file just before
// must not go on to lock a file no longer named: two would then own the store.
TEST(StoreLock, AHolderLettingGoBetweenAnotherOpenAndLockLeavesOneOwner)
{
    const auto inUse = [](const std::variant<StoreLock, StoreError> &taken) {
        return std::holds_alternative<StoreError>(taken) &&
               std::get<StoreError>(taken).message.contains("another Calvero is using it");
    };
    for (const bool anotherTakesOver : {false, true}) {
        SCOPED_TRACE(anotherTakesOver ? "another takes a new lock file meanwhile" : "the lock file is gone");
        QTemporaryDir directory;
        const QString store = directory.filePath("default.store");
        std::optional<StoreLock> holder;
        holder.emplace(std::get<StoreLock>(StoreLock::take(store, store)));
        std::optional<std::variant<StoreLock, StoreError>> other;
        bool released = false;
        const std::variant<StoreLock, StoreError> second = StoreLock::take(store, store, [&] {
            if (!std::exchange(released, true)) {
                holder.reset();
                if (anotherTakesOver) {
                    other.emplace(StoreLock::take(store, store));
                }
            }
        });
        ASSERT_TRUE(released);
        if (anotherTakesOver) {
            ASSERT_TRUE(other && std::holds_alternative<StoreLock>(*other));
            EXPECT_TRUE(inUse(second));
        } else {
            EXPECT_TRUE(std::holds_alternative<StoreLock>(second));
        }
        EXPECT_TRUE(QFileInfo::exists(store + StoreLock::lockFileSuffix));
        EXPECT_TRUE(inUse(StoreLock::take(store, store))) << "one owner, on the file that is named";
    }
}

// The checks read the store by a URI: a folder whose name holds what a URI gives a meaning to
// still leads to the store in it.
TEST(ModelContainer, StoreInAFolderNamedWithUriCharactersIsReadAgain)
{
    QTemporaryDir parent;
    const QString directory = parent.filePath(QString::fromUtf8("a ?b=1#c%20d\xc3\xa9"));
    makeStore(directory, 2);
    EXPECT_EQ(storedNames(directory), (QStringList{"server 0/" + QString(300, 'a') + "/22",
                                                   "server 1/" + QString(300, 'b') + "/22"}));
}

// The kernel lets go of a killed process's lock: the next start takes it over, with everything
// the killed one saved.
TEST(ModelContainerDeathTest, LockOfAKilledProcessIsTakenOver)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must open this very directory
    QTemporaryDir directory;
    EXPECT_EXIT(
        {
            auto store = opened(directory.path());
            auto profile = std::make_shared<ServerProfile>("saved before the kill");
            profile->setNotes("kept");
            store->mainContext().insert(profile);
            if (!store->mainContext().save()) {
                std::raise(SIGKILL);
            }
            std::exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_TRUE(QFileInfo::exists(directory.filePath("default.store.lock")));

    EXPECT_EQ(storedNames(directory.path()), QStringList{"saved before the kill/kept/22"});
    EXPECT_FALSE(QFileInfo::exists(directory.filePath("default.store.lock")));
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

void loosen(const QString &directory)
{
    ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0755), 0);
    for (const char *file : {"/default.store", "/default.store-wal", "/default.store-shm"}) {
        ::chmod(QFile::encodeName(directory + file).constData(), 0644);
    }
}

// The store holds the user's servers and what was done on them: an opened store's folder and
// files are its owner's alone, those SQLite makes while it is open too, whatever the umask. A
// refused store keeps its modes.
TEST(ModelContainer, OpenedStoreIsReadableByItsOwnerAloneAndARefusedOneKeepsItsModes)
{
    const mode_t umaskBefore = ::umask(0);
    {
        SCOPED_TRACE("a new store in a new folder");
        QTemporaryDir parent;
        const QString directory = parent.filePath("Calvero");
        auto store = opened(directory);
        ASSERT_TRUE(store);
        writeProfiles(store->mainContext(), 3);
        EXPECT_EQ(modeOf(directory), 0700u);
        for (const char *file :
             {"/default.store", "/default.store-wal", "/default.store-shm", "/default.store.lock"}) {
            EXPECT_EQ(modeOf(directory + file), 0600u) << file;
        }
    }
    {
        SCOPED_TRACE("an existing store, with a log left beside it");
        QTemporaryDir directory;
        makeStore(directory.path(), 3);
        executeLeavingTheLog(directory.filePath("default.store"), "UPDATE ServerProfile SET notes = 'later'");
        loosen(directory.path());
        auto store = opened(directory.path());
        ASSERT_TRUE(store);
        EXPECT_EQ(modeOf(directory.path()), 0700u);
        for (const char *file : {"/default.store", "/default.store-wal", "/default.store-shm"}) {
            EXPECT_EQ(modeOf(directory.path() + file), 0600u) << file;
        }
    }
    {
        SCOPED_TRACE("a refused store");
        QTemporaryDir directory;
        makeStore(directory.path(), 3);
        executeLeavingTheLog(directory.filePath("default.store"), newerVersion);
        loosen(directory.path());
        refusal(directory.path());
        EXPECT_EQ(modeOf(directory.path()), 0755u);
        for (const char *file : {"/default.store", "/default.store-wal", "/default.store-shm"}) {
            EXPECT_EQ(modeOf(directory.path() + file), 0644u) << file;
        }
    }
    ::umask(umaskBefore);
}

// Opens the store as a user who may read its file or its folder but not write it: as root the
// test takes the id of nobody in a child process, where the permission bits bind.
TEST(ModelContainerDeathTest, StoreThatCannotBeWrittenIsRefusedWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must see this very directory
    struct Unwritable {
        const char *name;
        bool folder; // else the file
        const char *told;
    };
    const Unwritable cases[] = {
        {"a read-only file", false,
         ": you do not have permission to change it. Make it and its folder writable for you, then start "
         "Calvero again."},
        {"a writable file in a read-only folder", true,
         ": its folder %1 does not let Calvero create files, and Calvero keeps default.store-wal and "
         "default.store-shm there while it uses the store. Make that folder writable for you, then start "
         "Calvero again."},
    };
    for (const Unwritable &unwritable : cases) {
        SCOPED_TRACE(unwritable.name);
        QTemporaryDir directory;
        makeStore(directory.path(), 3);
        const QString path = directory.filePath("default.store");
        const uid_t nobody = 65534;
        for (const QString &file : {directory.path(), path}) {
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(file.toUtf8().constData(), nobody, nobody), 0);
            }
        }
        const QString locked = unwritable.folder ? directory.path() : path;
        ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0555), 0);
        const auto before = listing(directory.path());
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
                    std::exit(2);
                }
                std::fprintf(stderr, "%s\n", qPrintable(refusal(directory.path())));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0),
            HasSubstr(("Calvero could not open " + path +
                       QString::fromUtf8(unwritable.told).replace("%1", directory.path()))
                          .toStdString()));
        EXPECT_EQ(listing(directory.path()), before);
        ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0755), 0);
    }
}

// Qt names the data folder in text; a home or data folder the system names in bytes that are not
// UTF-8 would come back as another folder (U+FFFD for each stray byte), made beside the real one.
// It is refused with its name as the bytes give it, and nothing is made.
TEST(SharedModelContainer, DataFolderNamedInBytesThatAreNotUtf8IsRefusedAndNothingIsMade)
{
    const QString configured = ModelContainer::sharedStoreDirectory();
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    for (const bool fromDataHome : {false, true}) {
        SCOPED_TRACE(fromDataHome ? "XDG_DATA_HOME" : "HOME");
        QTemporaryDir parent;
        const QByteArray folder = QFile::encodeName(parent.path()) + "/caf\xe9";
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        qputenv("HOME", fromDataHome ? savedHome : folder);
        qputenv("XDG_DATA_HOME", fromDataHome ? folder : QByteArray());
        ModelContainer::setSharedStoreDirectory(QString());

        const auto opened = ModelContainer::openShared();

        ModelContainer::setSharedStoreDirectory(configured);
        qputenv("HOME", savedHome);
        qputenv("XDG_DATA_HOME", savedDataHome);
        ASSERT_TRUE(std::holds_alternative<StoreError>(opened));
        EXPECT_EQ(std::get<StoreError>(opened).message.toStdString(),
                  ("Calvero could not open " + parent.path() + "/caf\\xe9" +
                   (fromDataHome ? "" : "/.local/share") + "/" + QCoreApplication::applicationName() +
                   "/default.store: the name of its folder is not UTF-8 text. Set XDG_DATA_HOME to a folder "
                   "whose name is UTF-8 text, then start Calvero again.")
                      .toStdString());
        // Qt lists only names it can decode: a folder it made in the other's place would show.
        EXPECT_TRUE(
            QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(::rmdir(folder.constData()), 0) << "left empty";
    }
}

TEST(SharedModelContainer, OpensTheStoreInTheConfiguredDirectory)
{
    static QTemporaryDir directory; // outlives the process-wide container
    ModelContainer::setSharedStoreDirectory(directory.path());
    EXPECT_EQ(sharedModelContainer().storePath(), directory.filePath("default.store"));
    EXPECT_EQ(&sharedModelContainer(), &sharedModelContainer());
}

TEST(SharedModelContainerDeathTest, UnopenableStoreStopsTheProcessWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ModelContainer::setSharedStoreDirectory("/proc/version/calvero");
            sharedModelContainer();
        },
        ::testing::ExitedWithCode(1), "cannot open its store");
}

} // namespace
} // namespace corvane
