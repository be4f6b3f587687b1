/*
 * Checks that a failed store access, given as SQLite's extended result code, the system errno and
 * SQLite's own text, becomes a message that names the store file, says what is wrong and says what
 * to do. Each row goes through storeProblemOf, which picks the problem from code, errno, text and
 * path, and then through storeError, which adds the kind of access and builds the StoreError. A
 * generic "disk I/O error" is told apart by errno (ENOSPC, EDQUOT, EROFS, EIO). When no specific
 * case applies, the last two rows expect SQLite's words, followed by the errno's description in
 * parentheses if there is one.
 */
#include "corvane/catalogue/StoreFailureText.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace corvane {
namespace {

// One row: what the store layer reports for a failure, and the expected tail of the message.
struct FailureCase {
    int code; // SQLite's extended result code
    // The errno the system gave for the failed call, or 0 where SQLite reports none of its own.
    int systemErrno;
    const char *sqliteText;
    // Which access failed. It chooses the verb ("open", "read", "write to"), and the opening rows
    // all end with "then start ... again".
    StoreAccess access;
    // %1 is replaced by the store path before the comparison, so one expected text covers the path
    // as shown.
    const char *told; // after "Calvero could not "
};

// The folder and the file name both appear in the read-only-folder row, where the expected message
// names the folder and the file name with -wal and -shm added, all taken from this one path.
const char path[] = "/home/ann/.local/share/Calvero/default.store";

// The texts SQLite gives for the failures a user meets, and what Calvero says instead.
const FailureCase failureCases[] = {
    {SQLITE_FULL, 0, "database or disk is full", StoreAccess::writing,
     "write to %1: the disk that holds it is full. Free some space on that disk."},
    {SQLITE_IOERR_SHMSIZE, ENOSPC, "disk I/O error", StoreAccess::opening,
     "open %1: the disk that holds it is full. Free some space on that disk, then start Calvero again."},
    {SQLITE_IOERR_WRITE, EDQUOT, "disk I/O error", StoreAccess::writing,
     "write to %1: your disk quota is used up. Free some space within your quota."},
    {SQLITE_READONLY_DIRECTORY, 0, "attempt to write a readonly database", StoreAccess::writing,
     "write to %1: its folder /home/ann/.local/share/Calvero does not let Calvero create files, and Calvero "
     "keeps default.store-wal and default.store-shm there while it uses the store. Make that folder writable "
     "for you."},
    {SQLITE_READONLY, 0, "attempt to write a readonly database", StoreAccess::writing,
     "write to %1: you do not have permission to change it. Make it and its folder writable for you."},
    {SQLITE_CANTOPEN, EACCES, "unable to open database file", StoreAccess::opening,
     "open %1: you do not have permission to change it. Make it and its folder writable for you, then start "
     "Calvero again."},
    {SQLITE_IOERR_WRITE, EROFS, "disk I/O error", StoreAccess::writing,
     "write to %1: it is on a read-only file system. Make that file system writable."},
    {SQLITE_CANTOPEN_ISDIR, EISDIR, "unable to open database file", StoreAccess::opening,
     "open %1: it is a folder, not a file. Move or rename that folder, then start Calvero again."},
    {SQLITE_BUSY, 0, "database is locked", StoreAccess::writing,
     "write to %1: another program is using it and holds it locked. Wait until that program (perhaps another "
     "Calvero) is done with it."},
    {SQLITE_CORRUPT, 0, "database disk image is malformed", StoreAccess::reading,
     "read %1: it is damaged (database disk image is malformed). Quit Calvero, then restore it from a "
     "backup, or move it away to start with an empty store."},
    {SQLITE_IOERR_READ, EIO, "disk I/O error", StoreAccess::reading,
     "read %1: the disk reported an error. Check the disk; if the error stays, restore the store from a "
     "backup."},
    {SQLITE_CANTOPEN, ENOENT, "unable to open database file", StoreAccess::opening,
     "open %1: unable to open database file (No such file or directory)."},
    // Only an I/O error or a failed open comes with an errno of its own.
    {SQLITE_ERROR, 0, "no such table: ServerProfile", StoreAccess::reading,
     "read %1: no such table: ServerProfile."},
};

// Every row must give exactly the expected sentence, so any change to a message has to be made in
// this table as well.
TEST(StoreFailureText, NamesTheFileAndSaysWhatIsWrongAndWhatToDo)
{
    for (const FailureCase &failure : failureCases) {
        // A failing row is reported with its expected text, because the table rows have no names.
        SCOPED_TRACE(failure.told);
        // The path goes to storeProblemOf, which can name the folder and the -wal/-shm files from
        // it, and to storeError, which puts it in the message.
        const StoreError error = storeError(
            path, failure.access,
            storeProblemOf(failure.code, failure.systemErrno, QString::fromUtf8(failure.sqliteText), path));
        // The comparison is made on std::string so that gtest prints both whole texts when they
        // differ.
        EXPECT_EQ(error.message.toStdString(),
                  ("Calvero could not " + QString::fromUtf8(failure.told).replace("%1", path)).toStdString());
    }
}

} // namespace
} // namespace corvane
