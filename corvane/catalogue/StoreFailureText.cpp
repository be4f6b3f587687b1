/*
 * Turns a failed store operation into one sentence for the user: what the app was doing, why it
 * failed and, when there is one, what to do about it. `storeProblemOf` maps a SQLite extended
 * result code and a system errno to a reason and remedy, testing causes in a fixed order so the
 * most telling one wins and SQLite's own message is used only as a fallback. `storeError` then
 * builds the sentence around that pair; the connection overloads read the code, errno, message and
 * file name from the connection itself. The last three functions give fixed texts for damage and
 * unfinished changes, which are found without any failing call.
 */
#include "corvane/catalogue/StoreFailureText.h"

#include <QFileInfo>

#include <cerrno>
#include <sqlite3.h>

namespace corvane {
namespace {

// Gives the verb that fits "could not <verb> <path>", which is why writing yields "write to".
QString verbOf(StoreAccess access)
{
    switch (access) {
    case StoreAccess::opening:
        return QStringLiteral("open");
    case StoreAccess::reading:
        return QStringLiteral("read");
    case StoreAccess::writing:
        return QStringLiteral("write to");
    }
    // Reached only for a value outside the three enumerators; the sentence then has no verb.
    return {};
}

// SQLite keeps the errno of the last failed system call and reports it with every later error,
// so it tells about this failure only when the failure was an I/O error or a failed open.
int errnoBehind(sqlite3 *connection)
{
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE (778) & 0xff is 10,
    // SQLITE_IOERR.
    const int primary = sqlite3_extended_errcode(connection) & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? sqlite3_system_errno(connection) : 0;
}

} // namespace

StoreProblem storeProblemOf(int sqliteExtendedCode, int systemErrno, const QString &sqliteText,
                            const QString &path)
{
    // The masked code lets one test cover a whole class of extended codes.
    const int primary = sqliteExtendedCode & 0xff;
    // Checked first so a full disk is reported as such even though SQLite signals it as a generic
    // I/O error; SQLITE_FULL covers the case with no errno.
    if (systemErrno == ENOSPC || primary == SQLITE_FULL) {
        return {QStringLiteral("the disk that holds it is full"),
                QStringLiteral("Free some space on that disk")};
    }
    if (systemErrno == EDQUOT) {
        return {QStringLiteral("your disk quota is used up"),
                QStringLiteral("Free some space within your quota")};
    }
    if (systemErrno == EFBIG) {
        return {QStringLiteral("it may not grow: the system limits the size of the files Calvero writes"),
                QStringLiteral("Raise that limit (ulimit -f)")};
    }
    if (systemErrno == EROFS) {
        return {QStringLiteral("it is on a read-only file system"),
                QStringLiteral("Make that file system writable")};
    }
    // Must come before the generic SQLITE_READONLY test below, which would blame the file's own
    // permissions when it is the folder that refuses new files.
    if (sqliteExtendedCode == SQLITE_READONLY_DIRECTORY) {
        return storeFolderNotWritable(path);
    }
    if (systemErrno == EISDIR || sqliteExtendedCode == SQLITE_CANTOPEN_ISDIR) {
        return {QStringLiteral("it is a folder, not a file"), QStringLiteral("Move or rename that folder")};
    }
    // Comes after EROFS so a read-only file system is not reported as missing permission.
    if (primary == SQLITE_READONLY || systemErrno == EACCES || systemErrno == EPERM) {
        return {QStringLiteral("you do not have permission to change it"),
                QStringLiteral("Make it and its folder writable for you")};
    }
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        return {QStringLiteral("another program is using it and holds it locked"),
                QStringLiteral("Wait until that program (perhaps another Calvero) is done with it")};
    }
    // SQLite's text is kept in the reason because it names what kind of damage was found.
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        return {QStringLiteral("it is damaged (%1)").arg(sqliteText),
                QStringLiteral("Quit Calvero, then restore it from a backup, or move it away to start "
                               "with an empty store")};
    }
    if (systemErrno == EIO) {
        return {QStringLiteral("the disk reported an error"),
                QStringLiteral("Check the disk; if the error stays, restore the store from a backup")};
    }
    if (primary == SQLITE_NOMEM) {
        return {QStringLiteral("the system ran out of memory"), QStringLiteral("Close other programs")};
    }
    // An errno with no known cause: SQLite's text plus the system's message, and no remedy.
    if (systemErrno != 0) {
        return {QStringLiteral("%1 (%2)").arg(sqliteText, qt_error_string(systemErrno)), {}};
    }
    // An empty remedy makes `storeError` end the sentence after the reason.
    return {sqliteText, {}};
}

StoreProblem storeFolderNotWritable(const QString &path)
{
    // For "/home/u/store.db" this names the folder "/home/u" and the files "store.db-wal" and
    // "store.db-shm".
    const QFileInfo file(path);
    return {QStringLiteral("its folder %1 does not let Calvero create files, and Calvero keeps %2-wal and "
                           "%2-shm there while it uses the store")
                .arg(file.absolutePath(), file.fileName()),
            QStringLiteral("Make that folder writable for you")};
}

StoreError storeError(const QString &path, StoreAccess access, const StoreProblem &problem)
{
    // For example: "Calvero could not open /home/u/store.db: the disk that holds it is full."
    QString text = QStringLiteral("Calvero could not %1 %2: %3.").arg(verbOf(access), path, problem.reason);
    if (!problem.remedy.isEmpty()) {
        // When opening, the remedy gets ", then start Calvero again."; other accesses just close
        // it with a full stop.
        text += QLatin1Char(' ') + problem.remedy +
                (access == StoreAccess::opening ? QStringLiteral(", then start Calvero again.")
                                                : QStringLiteral("."));
    }
    return StoreError{text};
}

StoreError storeError(sqlite3 *connection, const QString &path, StoreAccess access)
{
    // The errno goes through `errnoBehind`, so a stale errno left by an earlier system call is
    // never blamed for this failure.
    return storeError(path, access,
                      storeProblemOf(sqlite3_extended_errcode(connection), errnoBehind(connection),
                                     QString::fromUtf8(sqlite3_errmsg(connection)), path));
}

StoreError storeError(sqlite3 *connection, StoreAccess access)
{
    // "main" selects the primary database attached to the connection, i.e. the store file itself.
    return storeError(connection, QString::fromUtf8(sqlite3_db_filename(connection, "main")), access);
}

StoreError damagedStoreError(const QString &path, const QString &detail)
{
    // For damage found before use, so the text says the file was left untouched rather than asking
    // the user to quit first.
    return StoreError{QStringLiteral("%1 is damaged (%2). Calvero has left it as it is: restore it from a "
                                     "backup, or move it away to start with an empty store.")
                          .arg(path, detail)};
}

StoreError damageFoundWhileOpenError(const QString &path, const QString &detail)
{
    // For damage found after the store was opened, so the text tells the user to quit before
    // restoring.
    return StoreError{QStringLiteral("%1 is damaged (%2). Calvero writes nothing more to it: quit Calvero, "
                                     "then restore it from a backup, or move it away to start with an "
                                     "empty store.")
                          .arg(path, detail)};
}

StoreError unfinishedChangeError(const QString &path, const QString &journal)
{
    return StoreError{
        QStringLiteral("%1 holds a change that was not finished: a program stopped while writing "
                       "it, or is writing it now, and %2 beside it keeps what that change "
                       "overwrote. Calvero has left both as they are: if no program is using the "
                       "store, open it once with the sqlite3 program, which undoes the change, or "
                       "restore it from a backup; then start Calvero again.")
            .arg(path, journal)};
}

} // namespace corvane
