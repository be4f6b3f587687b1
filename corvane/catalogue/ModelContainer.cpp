#include "corvane/catalogue/ModelContainer.h"

#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/catalogue/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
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

QString damagedStoreMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("%1 is damaged (%2). Calvero has left it as it is: restore it from a "
                          "backup, or move it away to start with an empty store.")
        .arg(path, reason);
}

std::optional<StoreError> useWriteAheadLog(sqlite3 *connection)
{
    SqliteStatement statement(connection, QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!statement.isValid() || statement.step() != SQLITE_ROW) {
        return StoreError{sqliteErrorText(connection)};
    }
    if (statement.column(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        return StoreError{QStringLiteral("The store cannot use a write-ahead log")};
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
    const int error = ::access(QFile::encodeName(path).constData(), W_OK) == 0 ? 0 : errno;
    return StoreError{
        QStringLiteral("%1 cannot be written: %2")
            .arg(path, error != 0 ? qt_error_string(error) : QStringLiteral("it opened read-only"))};
}

// A damaged store reads in part and fails at random later, so it is refused before anything
// is written to it; the user can then restore or move the file as it was found.
std::optional<StoreError> refuseDamaged(sqlite3 *connection, const QString &path)
{
    SqliteStatement statement(connection, QStringLiteral("PRAGMA quick_check(1)"));
    if (!statement.isValid() || statement.step() != SQLITE_ROW) {
        const int code = sqlite3_errcode(connection);
        const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
        // Anything else (a lock held too long, say) leaves the file's soundness unknown.
        return StoreError{damaged ? damagedStoreMessage(path, sqliteErrorText(connection))
                                  : sqliteErrorText(connection)};
    }
    const QString verdict = statement.column(0).toString();
    if (verdict != QLatin1String("ok")) {
        return StoreError{damagedStoreMessage(path, verdict)};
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
        return StoreError{sqliteErrorText(connection)};
    }
    const bool hasObjects = statement.column(0).toLongLong() > 0;
    const bool hasMetadata = statement.column(1).toLongLong() > 0;
    if (hasObjects && !hasMetadata) {
        return StoreError{QStringLiteral("%1 is not a Calvero store: it holds other data").arg(path)};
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

std::optional<StoreError> createSchema(sqlite3 *connection)
{
    QString message;
    for (const StoreTable &table : storeTables()) {
        if (!sqliteExecute(connection, createTableStatement(table), &message)) {
            return StoreError{message};
        }
    }
    const QString version =
        QStringLiteral("INSERT INTO StoreMetadata (key, value) VALUES ('schemaVersion', '%1')")
            .arg(QString::fromLatin1(storeSchemaVersion));
    if (!sqliteExecute(connection, version, &message)) {
        return StoreError{message};
    }
    return std::nullopt;
}

// A new file gets every table; an existing one must carry this schema version, since
// there is no migration.
std::optional<StoreError> prepareSchema(sqlite3 *connection)
{
    QString message;
    if (!sqliteExecute(connection, QStringLiteral("BEGIN IMMEDIATE"), &message) ||
        !sqliteExecute(connection,
                       QStringLiteral("CREATE TABLE IF NOT EXISTS StoreMetadata "
                                      "(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"),
                       &message)) {
        sqliteExecute(connection, QStringLiteral("ROLLBACK"));
        return StoreError{message};
    }
    std::optional<StoreError> error;
    const std::optional<QString> version = storedSchemaVersion(connection);
    if (!version) {
        error = createSchema(connection);
    } else if (*version != QLatin1String(storeSchemaVersion)) {
        error = StoreError{QStringLiteral("The store has schema version %1; this version of Calvero reads %2")
                               .arg(*version, QString::fromLatin1(storeSchemaVersion))};
    }
    if (error || !sqliteExecute(connection, QStringLiteral("COMMIT"), &message)) {
        sqliteExecute(connection, QStringLiteral("ROLLBACK"));
        return error ? error : StoreError{message};
    }
    return std::nullopt;
}

} // namespace

ModelContainer::ModelContainer(sqlite3 *connection, QString storePath)
    : connection_(connection)
    , storePath_(std::move(storePath))
    , mainContext_(std::make_unique<ModelContext>(connection))
{
    // An accepted store folds its write-ahead log back into the file on close again.
    sqlite3_db_config(connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

ModelContainer::~ModelContainer()
{
    mainContext_.reset();
    sqlite3_close(connection_);
}

std::variant<std::unique_ptr<ModelContainer>, StoreError> ModelContainer::open(const QString &directory)
{
    if (!QDir().mkpath(directory)) {
        return StoreError{QStringLiteral("Cannot create the directory %1").arg(directory)};
    }
    const QString path = QDir(directory).filePath(QString::fromLatin1(storeFileName));
    sqlite3 *connection = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &connection, flags, nullptr) != SQLITE_OK) {
        StoreError error{connection ? sqliteErrorText(connection) : QStringLiteral("out of memory")};
        sqlite3_close(connection);
        return error;
    }
    sqlite3_busy_timeout(connection, 2000);
    // Until the store is accepted, closing must not fold a write-ahead log into a file that is
    // refused: it stays exactly as it was found.
    sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::optional<StoreError> error = refuseUnwritable(connection, path);
    if (!error) {
        error = refuseDamaged(connection, path);
    }
    if (!error) {
        error = refuseForeign(connection, path);
    }
    if (!error) {
        error = useWriteAheadLog(connection);
    }
    if (!error) {
        error = prepareSchema(connection);
    }
    if (error) {
        sqlite3_close(connection);
        return *error;
    }
    return std::unique_ptr<ModelContainer>(new ModelContainer(connection, path));
}

QString ModelContainer::sharedStoreDirectory()
{
    if (!sharedDirectoryOverride().isEmpty()) {
        return sharedDirectoryOverride();
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void ModelContainer::setSharedStoreDirectory(const QString &directory)
{
    sharedDirectoryOverride() = directory;
}

namespace {

std::variant<std::unique_ptr<ModelContainer>, StoreError> &sharedContainerOpening()
{
    static std::variant<std::unique_ptr<ModelContainer>, StoreError> opened =
        ModelContainer::open(ModelContainer::sharedStoreDirectory());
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
