#include "corvane/catalogue/ModelContainer.h"

#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/catalogue/StoreDamageCheck.h"
#include "corvane/catalogue/StoreFailureText.h"
#include "corvane/catalogue/StoreSchema.h"
#include "corvane/catalogue/SystemPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

QString &sharedDirectoryOverride()
{
    static QString directory;
    return directory;
}

QString createTableStatement(const StoreTable &table)
{
    QStringList columns;
    for (const StoreColumn &column : table.columns) {
        columns.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(column.name),
                                                   QString::fromLatin1(column.declaration)));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QString::fromLatin1(table.name), columns.join(QStringLiteral(", ")));
}

// Which of the store's files are there: the file itself, and the log and shared index that
// SQLite keeps beside it in write-ahead-log mode (beside the file a link leads to).
struct StoreFiles {
    QString file;
    bool store = false;
    bool log = false;
    bool sharedIndex = false;

    QString logFile() const { return file + QStringLiteral("-wal"); }
    QString sharedIndexFile() const { return file + QStringLiteral("-shm"); }
    QString journalFile() const { return file + QStringLiteral("-journal"); }

    static StoreFiles of(const QString &file)
    {
        StoreFiles files{file};
        files.store = QFileInfo::exists(file);
        files.log = QFileInfo::exists(files.logFile());
        files.sharedIndex = QFileInfo::exists(files.sharedIndexFile());
        return files;
    }
};

StoreProblem folderCannotBeMade(const QString &folder, int error)
{
    if (error == ENOTDIR) {
        return {
            QStringLiteral("its folder %1 cannot be created, since a file stands in its place").arg(folder),
            QStringLiteral("Move that file away")};
    }
    if (error == EACCES || error == EPERM) {
        return {
            QStringLiteral("its folder %1 cannot be created: you may not create folders there").arg(folder),
            QStringLiteral("Make the folder above it writable for you")};
    }
    const StoreProblem cause = storeProblemOf(0, error, qt_error_string(error), folder);
    return {QStringLiteral("its folder %1 cannot be created: %2").arg(folder, cause.reason), cause.remedy};
}

// Makes the store's folder and the missing folders above it, as `mkdir -p` would, keeping the
// reason when one of them cannot be made. Each one made is its owner's alone.
std::optional<StoreError> makeStoreFolder(const QString &directory, const QString &path)
{
    if (directory.isEmpty()) {
        return storeError(path, StoreAccess::opening,
                          {QStringLiteral("the system names no folder to keep it in"),
                           QStringLiteral("Set HOME to your home folder")});
    }
    const QString folder = QDir(directory).absolutePath();
    QString made;
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        made += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(made).constData(), 0700) == 0) {
            continue;
        }
        const int error = errno != EEXIST ? errno : QFileInfo(made).isDir() ? 0 : ENOTDIR;
        if (error != 0) {
            return storeError(path, StoreAccess::opening, folderCannotBeMade(made, error));
        }
    }
    return std::nullopt;
}

// What stands in the store's place must be a file Calvero may write, in a folder that can take
// the log and shared index beside it. `target` is the file a link at `path` leads to.
std::optional<StoreError> refuseUnusablePlace(const QString &path, const QString &target)
{
    const QFileInfo file(target);
    if (file.exists() && !file.isFile()) {
        return storeError(path, StoreAccess::opening,
                          file.isDir() ? storeProblemOf(SQLITE_CANTOPEN_ISDIR, EISDIR, {}, path)
                                       : StoreProblem{QStringLiteral("it is not a regular file"),
                                                      QStringLiteral("Move it away")});
    }
    // Each errno is read in the call's own expression, before its temporaries go.
    const int folderError =
        ::access(QFile::encodeName(file.absolutePath()).constData(), W_OK | X_OK) != 0 ? errno : 0;
    if (folderError != 0) {
        return storeError(path, StoreAccess::opening,
                          folderError == EROFS ? storeProblemOf(0, EROFS, {}, path)
                                               : storeFolderNotWritable(target));
    }
    const int fileError =
        file.exists() && ::access(QFile::encodeName(target).constData(), W_OK) != 0 ? errno : 0;
    if (fileError != 0) {
        return storeError(path, StoreAccess::opening,
                          storeProblemOf(0, fileError, qt_error_string(fileError), path));
    }
    return std::nullopt;
}

// SQLite falls back to reading a file it may not write without saying so; every save would
// then fail. Such a store is refused while its reason can still be told.
std::optional<StoreError> refuseUnwritable(sqlite3 *connection, const QString &path)
{
    if (sqlite3_db_readonly(connection, "main") != 1) {
        return std::nullopt;
    }
    return storeError(
        path, StoreAccess::opening,
        {QStringLiteral("it opened read-only"), QStringLiteral("Make it and its folder writable for you")});
}

std::optional<StoreError> damagedOrUnknown(sqlite3 *connection, const QString &path)
{
    const int code = sqlite3_errcode(connection);
    const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    // Anything else (a lock held too long, say) leaves the file's soundness unknown.
    return damaged ? damagedStoreError(path, sqliteErrorText(connection))
                   : storeError(connection, path, StoreAccess::opening);
}

// The tables checked before the store opens: the schema, and every table but the audit trail,
// which grows with every session; its pages are checked once the store is open, on a
// thread of their own (StoreDamageCheck), so opening costs the same however long it has grown.
std::variant<QStringList, StoreError> tablesCheckedAtOpening(sqlite3 *connection, const QString &path)
{
    QStringList tables{QStringLiteral("sqlite_master")};
    SqliteStatement statement(connection,
                              QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (!statement.isValid()) {
        return *damagedOrUnknown(connection, path);
    }
    int step = SQLITE_ROW;
    while ((step = statement.step()) == SQLITE_ROW) {
        const QString name = statement.column(0).toString();
        if (name != QLatin1String(AuditLog::storeTableName)) {
            tables.append(name);
        }
    }
    if (step != SQLITE_DONE) {
        return *damagedOrUnknown(connection, path);
    }
    return tables;
}

// A damaged store reads in part and fails at random later, so it is refused before anything
// is written to it; the user can then restore or move the file as it was found.
std::optional<StoreError> refuseDamaged(sqlite3 *connection, const QString &path)
{
    std::variant<QStringList, StoreError> tables = tablesCheckedAtOpening(connection, path);
    if (auto *error = std::get_if<StoreError>(&tables)) {
        return *error;
    }
    for (const QString &table : std::get<QStringList>(tables)) {
        SqliteStatement statement(connection, QStringLiteral("PRAGMA quick_check(\"%1\")").arg(table));
        if (!statement.isValid() || statement.step() != SQLITE_ROW) {
            return damagedOrUnknown(connection, path);
        }
        const QString verdict = statement.column(0).toString();
        if (verdict != QLatin1String("ok")) {
            return damagedStoreError(path, verdict);
        }
    }
    return std::nullopt;
}

// A file cut short (a copy that did not finish, a full disk) lacks pages its header counts; only
// the pages read would tell, and the whole file is not read before the store opens.
std::optional<StoreError> refuseCutShort(sqlite3 *connection, const QString &path)
{
    qint64 counted = 1;
    for (const char *pragma : {"PRAGMA page_count", "PRAGMA page_size"}) {
        SqliteStatement statement(connection, QString::fromLatin1(pragma));
        if (!statement.isValid() || statement.step() != SQLITE_ROW) {
            return damagedOrUnknown(connection, path);
        }
        counted *= statement.column(0).toLongLong();
    }
    if (counted > QFileInfo(path).size()) {
        return damagedStoreError(path, QStringLiteral("it is shorter than its header says"));
    }
    return std::nullopt;
}

// A database that another program keeps in the store's place is left exactly as it is: only
// an empty one, or one that carries the store's metadata, is the store.
std::optional<StoreError> refuseForeign(sqlite3 *connection, const QString &path)
{
    SqliteStatement statement(connection,
                              QStringLiteral("SELECT count(*), count(CASE WHEN type = 'table' AND "
                                             "name = 'StoreMetadata' THEN 1 END) FROM sqlite_master"));
    if (!statement.isValid() || statement.step() != SQLITE_ROW) {
        return storeError(connection, path, StoreAccess::opening);
    }
    const bool hasObjects = statement.column(0).toLongLong() > 0;
    const bool hasMetadata = statement.column(1).toLongLong() > 0;
    if (hasObjects && !hasMetadata) {
        return StoreError{
            QStringLiteral("%1 is not a Calvero store: it holds other data. Calvero has left it "
                           "as it is: move it away to start with an empty store.")
                .arg(path)};
    }
    return std::nullopt;
}

std::optional<QString> storedSchemaVersion(sqlite3 *connection)
{
    SqliteStatement statement(connection,
                              QStringLiteral("SELECT value FROM StoreMetadata WHERE key = 'schemaVersion'"));
    if (statement.isValid() && statement.step() == SQLITE_ROW) {
        return statement.column(0).toString();
    }
    return std::nullopt;
}

StoreError otherSchemaVersionError(const QString &path, const QString &version)
{
    return StoreError{QStringLiteral("%1 has schema version %2, and this version of Calvero reads %3 only. "
                                     "Calvero has left it as it is: open it with the Calvero that wrote it, "
                                     "or move it away to start with an empty store.")
                          .arg(path, version, QString::fromLatin1(storeSchemaVersion))};
}

// There is no migration: a store that carries its version must carry this one.
std::optional<StoreError> refuseOtherSchemaVersion(sqlite3 *connection, const QString &path)
{
    const std::optional<QString> version = storedSchemaVersion(connection);
    if (version && *version != QLatin1String(storeSchemaVersion)) {
        return otherSchemaVersionError(path, *version);
    }
    return std::nullopt;
}

std::optional<StoreError> execute(sqlite3 *connection, const QString &path, const QString &sql)
{
    if (!sqliteExecute(connection, sql)) {
        return storeError(connection, path, StoreAccess::opening);
    }
    return std::nullopt;
}

using StoreCheck = std::optional<StoreError> (*)(sqlite3 *, const QString &);

std::optional<StoreError> runChecks(sqlite3 *connection, const QString &path,
                                    std::initializer_list<StoreCheck> checks)
{
    for (StoreCheck refuse : checks) {
        if (auto error = refuse(connection, path)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<StoreError> openFailure(sqlite3 *connection, const QString &path)
{
    StoreError error =
        connection ? storeError(connection, path, StoreAccess::opening)
                   : storeError(path, StoreAccess::opening, storeProblemOf(SQLITE_NOMEM, 0, {}, path));
    sqlite3_close(connection);
    return error;
}

// Reads the store file as it stands, writing nothing: told that the file cannot change, SQLite
// takes no lock, makes no log or shared index beside it and rolls no journal back. That reads the
// store whole while its log holds nothing; the lock of the store keeps other Calveros away.
std::optional<StoreError> inspectFileAsItStands(const QString &path)
{
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() +
                           QByteArrayLiteral("?immutable=1");
    sqlite3 *connection = nullptr;
    if (sqlite3_open_v2(uri.constData(), &connection,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        return openFailure(connection, path);
    }
    std::optional<StoreError> error =
        runChecks(connection, path, {refuseDamaged, refuseCutShort, refuseForeign, refuseOtherSchemaVersion});
    sqlite3_close(connection);
    return error;
}

// Reads the store together with the changes still waiting in its log, which are never folded
// into the file here. The connection holds the file alone where it can, so SQLite neither makes
// nor touches a shared index beside it; only while another program has the store open does it
// share the file as that program does.
std::optional<StoreError> inspectFileWithItsLog(const QString &path)
{
    for (const bool alone : {true, false}) {
        sqlite3 *connection = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &connection,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            return openFailure(connection, path);
        }
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        std::optional<StoreError> error;
        if (alone) {
            error = execute(connection, path, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
            if (!error && !sqliteExecute(connection, QStringLiteral("SELECT count(*) FROM sqlite_master")) &&
                (sqlite3_errcode(connection) & 0xff) == SQLITE_BUSY) {
                sqlite3_close(connection);
                continue; // another program has it open
            }
        } else {
            sqlite3_busy_timeout(connection, 2000);
        }
        if (!error) {
            error = runChecks(connection, path,
                              {refuseUnwritable, refuseDamaged, refuseForeign, refuseOtherSchemaVersion});
        }
        sqlite3_close(connection);
        return error;
    }
    return std::nullopt;
}

qint64 sizeOf(const QString &file)
{
    return QFileInfo(file).size();
}

// Every check that can refuse an existing store, made before anything writes to it.
std::optional<StoreError> inspectExistingStore(const QString &path, const StoreFiles &files)
{
    return files.log && sizeOf(files.logFile()) > 0 ? inspectFileWithItsLog(path)
                                                    : inspectFileAsItStands(path);
}

// A journal that SQLite left beside the store keeps what a change that was never finished
// overwrote; the first read would roll that change back and delete the journal. The store is
// refused and both are left as they are, for the user to decide. A journal whose header was
// cleared, or an empty one, belongs to a change that was finished.
std::optional<StoreError> refuseUnfinishedChange(const QString &path, const StoreFiles &files)
{
    const int journal = ::open(QFile::encodeName(files.journalFile()).constData(),
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (journal < 0) {
        return std::nullopt;
    }
    struct stat info {};
    char first = 0;
    const bool unfinished = ::fstat(journal, &info) == 0 && S_ISREG(info.st_mode) &&
                            ::read(journal, &first, 1) == 1 && first != 0;
    ::close(journal);
    if (!unfinished) {
        return std::nullopt;
    }
    return unfinishedChangeError(path, files.journalFile());
}

// The log SQLite fills before it folds it into the file (1000 pages of 4 KiB), and as much again
// for the file and the shared index to grow.
constexpr qint64 roomToGrow = 8 * 1024 * 1024;

// A size limit on the files this process writes (ulimit -f) stops SQLite part way: it cuts a shared
// index it rebuilds to a few bytes before it grows it again. A limit that leaves the store too
// little room to grow is told before anything is opened.
std::optional<StoreError> refuseFileSizeLimit(const QString &path, const QString &target)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const StoreFiles files{target};
    const qint64 largest =
        std::max({sizeOf(target), sizeOf(files.logFile()), sizeOf(files.sharedIndexFile())});
    if (limit.rlim_cur >= static_cast<rlim_t>(largest + roomToGrow)) {
        return std::nullopt;
    }
    return storeError(path, StoreAccess::opening, storeProblemOf(0, EFBIG, {}, path));
}

// A write past the file-size limit would otherwise kill the process by SIGXFSZ, leaving the
// store's files half made; ignored, the write fails with EFBIG and the store says why.
void ignoreFileSizeSignal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        std::signal(SIGXFSZ, SIG_IGN);
    }
}

// The store holds the user's servers and a log of what was done on them: only its owner may
// read it, as ssh keeps ~/.ssh. SQLite gives the log and shared index it makes later the mode of
// the file.
void keepPrivate(const QString &directory, const StoreFiles &files)
{
    ::chmod(QFile::encodeName(directory).constData(), 0700);
    for (const QString &file : {files.file, files.logFile(), files.sharedIndexFile()}) {
        ::chmod(QFile::encodeName(file).constData(), 0600);
    }
}

std::optional<StoreError> useWriteAheadLog(sqlite3 *connection, const QString &path)
{
    SqliteStatement statement(connection, QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!statement.isValid() || statement.step() != SQLITE_ROW) {
        return storeError(connection, path, StoreAccess::opening);
    }
    if (statement.column(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        return storeError(path, StoreAccess::opening,
                          {QStringLiteral("SQLite cannot keep a write-ahead log for it"),
                           QStringLiteral("Keep the store on a local disk")});
    }
    return std::nullopt;
}

std::optional<StoreError> createSchema(sqlite3 *connection, const QString &path)
{
    for (const StoreTable &table : storeTables()) {
        if (auto error = execute(connection, path, createTableStatement(table))) {
            return error;
        }
    }
    return execute(connection, path,
                   QStringLiteral("INSERT INTO StoreMetadata (key, value) VALUES ('schemaVersion', '%1')")
                       .arg(QString::fromLatin1(storeSchemaVersion)));
}

// A new file gets every table; an existing one was inspected already, and is checked again
// in the same transaction in case another program changed it since.
std::optional<StoreError> prepareSchema(sqlite3 *connection, const QString &path)
{
    std::optional<StoreError> error = execute(connection, path, QStringLiteral("BEGIN IMMEDIATE"));
    if (error) {
        return error;
    }
    error = execute(connection, path,
                    QStringLiteral("CREATE TABLE IF NOT EXISTS StoreMetadata "
                                   "(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
    if (!error) {
        const std::optional<QString> version = storedSchemaVersion(connection);
        if (!version) {
            error = createSchema(connection, path);
        } else if (*version != QLatin1String(storeSchemaVersion)) {
            error = otherSchemaVersionError(path, *version);
        }
    }
    for (const char *statement : storeIndexStatements()) {
        if (!error) {
            error = execute(connection, path, QString::fromLatin1(statement));
        }
    }
    if (!error) {
        error = execute(connection, path, QStringLiteral("COMMIT"));
    }
    if (error) {
        sqliteExecute(connection, QStringLiteral("ROLLBACK"));
    }
    return error;
}

// Removes the log and shared index that a failed opening made beside an existing store. SQLite
// removes them itself only once a checkpoint has worked, which a full disk prevents. A connection
// that holds the store alone, and so never touches a shared index, keeps every other program
// away meanwhile, and its closing checkpoint removes the log: nothing was committed to it.
void removeFilesMadeBeside(const QString &path, const StoreFiles &before)
{
    sqlite3 *connection = nullptr;
    const bool alone = sqlite3_open_v2(path.toUtf8().constData(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
                       sqliteExecute(connection, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")) &&
                       sqliteExecute(connection, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (alone && !before.sharedIndex) {
        QFile::remove(before.sharedIndexFile());
    }
    if (connection) {
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, alone && !before.log ? 0 : 1,
                          nullptr);
    }
    sqlite3_close(connection);
}

// Gives up a connection that could not make the store ready, leaving the files as they were
// found: nothing is folded into the store, the log and shared index made for it go, and so does
// a store file that it created.
void abandon(sqlite3 *connection, const QString &path, const StoreFiles &before)
{
    if (connection) {
        sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(connection);
    }
    if (before.store) {
        if (!before.log || !before.sharedIndex) {
            removeFilesMadeBeside(path, before);
        }
        return;
    }
    QFile::remove(before.file);
    if (!before.log) {
        QFile::remove(before.logFile());
    }
    if (!before.sharedIndex) {
        QFile::remove(before.sharedIndexFile());
    }
}

std::variant<sqlite3 *, StoreError> openAccepted(const QString &path, const StoreFiles &before)
{
    sqlite3 *connection = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &connection, flags, nullptr) != SQLITE_OK) {
        StoreError error =
            connection ? storeError(connection, path, StoreAccess::opening)
                       : storeError(path, StoreAccess::opening, storeProblemOf(SQLITE_NOMEM, 0, {}, path));
        abandon(connection, path, before);
        return error;
    }
    sqlite3_busy_timeout(connection, 2000);
    // A new file is its owner's alone before SQLite makes the log and shared index, which take
    // its mode; an existing one is made so once it has been opened.
    if (!before.store) {
        ::chmod(QFile::encodeName(before.file).constData(), 0600);
    }
    std::optional<StoreError> error = refuseUnwritable(connection, path);
    if (!error) {
        error = useWriteAheadLog(connection, path);
    }
    if (!error) {
        error = prepareSchema(connection, path);
    }
    if (error) {
        abandon(connection, path, before);
        return *error;
    }
    return connection;
}

} // namespace

ModelContainer::ModelContainer(sqlite3 *connection, QString storePath, StoreLock lock)
    : lock_(std::move(lock))
    , connection_(connection)
    , storePath_(std::move(storePath))
    , mainContext_(std::make_unique<ModelContext>(connection))
{
    lock_.removeFileWhenReleased();
    ModelContext *context = mainContext_.get();
    damageCheck_ = std::make_unique<StoreDamageCheck>(
        storePath_, context, [context](const StoreError &damage) { context->stopWriting(damage); });
}

ModelContainer::~ModelContainer()
{
    damageCheck_.reset();
    mainContext_.reset();
    sqlite3_close(connection_);
}

bool ModelContainer::damageCheckFinished() const
{
    return damageCheck_->finished();
}

std::variant<std::unique_ptr<ModelContainer>, StoreError> ModelContainer::open(const QString &directory)
{
    ignoreFileSizeSignal();
    const QString path = QDir(directory).filePath(QString::fromLatin1(storeFileName));
    if (auto error = makeStoreFolder(directory, path)) {
        return *error;
    }
    // SQLite keeps the log and shared index beside the file a link leads to.
    const QFileInfo file(path);
    const QString target = file.exists() ? file.canonicalFilePath() : path;
    if (auto error = refuseUnusablePlace(path, target)) {
        return *error;
    }
    if (auto error = refuseFileSizeLimit(path, target)) {
        return *error;
    }
    std::variant<StoreLock, StoreError> locked = StoreLock::take(target, path);
    if (auto *error = std::get_if<StoreError>(&locked)) {
        return *error;
    }
    StoreLock lock = std::get<StoreLock>(std::move(locked));
    const StoreFiles before = StoreFiles::of(target);
    if (auto error = refuseUnfinishedChange(path, before)) {
        return *error;
    }
    if (before.store) {
        if (auto error = inspectExistingStore(path, before)) {
            return *error;
        }
    }
    std::variant<sqlite3 *, StoreError> opened = openAccepted(path, before);
    if (auto *error = std::get_if<StoreError>(&opened)) {
        return *error;
    }
    keepPrivate(directory, before);
    return std::unique_ptr<ModelContainer>(
        new ModelContainer(std::get<sqlite3 *>(opened), path, std::move(lock)));
}

QString ModelContainer::sharedStoreDirectory()
{
    if (!sharedDirectoryOverride().isEmpty()) {
        return sharedDirectoryOverride();
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

namespace {

// The data folder as the environment names it, in bytes: $XDG_DATA_HOME, or ~/.local/share when
// that is unset or relative.
QByteArray dataFolderBytes()
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    return dataHome.startsWith('/') ? dataHome : qgetenv("HOME") + "/.local/share";
}

} // namespace

std::variant<std::unique_ptr<ModelContainer>, StoreError> ModelContainer::openShared()
{
    if (sharedDirectoryOverride().isEmpty()) {
        const QByteArray dataFolder = dataFolderBytes();
        if (!systemPathText(dataFolder)) {
            const QByteArray appFolder =
                dataFolder + '/' + QFile::encodeName(QCoreApplication::applicationName());
            return storeError(shownSystemPath(appFolder + '/' + storeFileName), StoreAccess::opening,
                              {QStringLiteral("the name of its folder is not UTF-8 text"),
                               QStringLiteral("Set XDG_DATA_HOME to a folder whose name is UTF-8 text")});
        }
    }
    return open(sharedStoreDirectory());
}

void ModelContainer::setSharedStoreDirectory(const QString &directory)
{
    sharedDirectoryOverride() = directory;
}

namespace {

std::variant<std::unique_ptr<ModelContainer>, StoreError> &sharedContainerOpening()
{
    static std::variant<std::unique_ptr<ModelContainer>, StoreError> opened = ModelContainer::openShared();
    return opened;
}

} // namespace

const StoreError *sharedModelContainerError()
{
    return std::get_if<StoreError>(&sharedContainerOpening());
}

ModelContainer &sharedModelContainer()
{
    if (const StoreError *error = sharedModelContainerError()) {
        std::fprintf(stderr, "Calvero cannot open its store in %s: %s\n",
                     qPrintable(ModelContainer::sharedStoreDirectory()), qPrintable(error->message));
        std::exit(EXIT_FAILURE);
    }
    return *std::get<std::unique_ptr<ModelContainer>>(sharedContainerOpening());
}

} // namespace corvane
