/*
 * Builds a bench store in a folder in two stages. The catalogue opens or makes the store there and
 * saves the profiles. Then the same file is opened again directly with sqlite, and the audit rows
 * go in through one prepared statement inside one transaction. Any failure returns false, with a
 * message on standard error where the reason is known. A failed insert leaves the transaction
 * uncommitted, so closing the connection discards every row written.
 */
#include "support/AuditStore.h"

#include "corvane/catalogue/ModelContainer.h"
#include "support/SqliteStatements.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdio>
#include <sqlite3.h>
#include <variant>

using namespace corvane;

namespace benchstore {

namespace {

bool makeStore(const QString &directory, const std::vector<std::shared_ptr<PersistentModel>> &profiles)
{
    auto opened = ModelContainer::open(directory);
    if (auto *error = std::get_if<StoreError>(&opened)) {
        std::fprintf(stderr, "cannot make the store: %s\n", qPrintable(error->message));
        return false;
    }
    if (profiles.empty()) {
        return true;
    }
    // Skipped when there are no profiles; a non-empty result from insertAndSave is the error to
    // report.
    if (auto error = std::get<0>(opened)->mainContext().insertAndSave(profiles)) {
        std::fprintf(stderr, "cannot store the profiles: %s\n", qPrintable(error->message));
        return false;
    }
    return true;
}

bool insertEntries(sqlite3 *db, sqlite3_stmt *insert, int entries,
                   const std::function<AuditEntry(int)> &entryAt)
{
    using benchsqlite::bindText;
    // The clock starts half a minute per entry before now, then each entry adds its own offset:
    // 1000 entries start 30,000,000 ms, or 500 minutes, back.
    int64_t time = QDateTime::currentMSecsSinceEpoch() - int64_t(entries) * 30'000;
    for (int i = 0; i < entries; ++i) {
        const AuditEntry entry = entryAt(i);
        time += entry.millisecondsAfterPrevious;
        // Resetting lets the one statement run again; all nine parameters are bound anew on each
        // pass, so no value carries over from the row before.
        sqlite3_reset(insert);
        // Every row gets a fresh UUID as its id, written without braces.
        bindText(insert, 1, QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
        sqlite3_bind_int64(insert, 2, time);
        bindText(insert, 3, entry.serverDisplayName);
        bindText(insert, 4, entry.serverHostname);
        bindText(insert, 5, entry.clientGroup);
        bindText(insert, 6, entry.environment);
        bindText(insert, 7, entry.commandCategory);
        bindText(insert, 8, entry.riskLevel);
        bindText(insert, 9, entry.actionDescription);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "cannot store entry %d: %s\n", i, sqlite3_errmsg(db));
            return false;
        }
    }
    return true;
}

} // namespace

// Joins the directory with the catalogue's store file name; fillStore opens this file directly
// after the catalogue has made it.
QString storePathIn(const QString &directory)
{
    return QDir(directory).filePath(QString::fromLatin1(ModelContainer::storeFileName));
}

bool fillStore(const QString &directory, const std::vector<std::shared_ptr<PersistentModel>> &profiles,
               int entries, const std::function<AuditEntry(int)> &entryAt)
{
    if (!makeStore(directory, profiles)) {
        return false;
    }
    sqlite3 *db = nullptr;
    // The handle is closed after a failed open as well; BEGIN puts all inserts into one
    // transaction.
    if (sqlite3_open(QFile::encodeName(storePathIn(directory)).constData(), &db) != SQLITE_OK ||
        !benchsqlite::execute(db, "BEGIN")) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO AuditLog (id, timestamp, serverDisplayName, serverHostname, clientGroup, "
                       "environment, commandCategory, riskLevel, actionDescription) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    const bool inserted = insertEntries(db, insert, entries, entryAt);
    sqlite3_finalize(insert);
    // COMMIT runs only when every insert succeeded; otherwise the connection is closed with the
    // transaction still open, which rolls the rows back.
    const bool committed = inserted && benchsqlite::execute(db, "COMMIT");
    sqlite3_close(db);
    return committed;
}

} // namespace benchstore
