#pragma once

#include "corvane/catalogue/StoreError.h"

#include <QString>

struct sqlite3;

namespace corvane {

// What Calvero was doing with the store file when it failed.
enum class StoreAccess { opening, reading, writing };

// What is wrong with the store file and what the user can do about it, in plain words.
struct StoreProblem {
    QString reason; // completes "Calvero could not open <file>: …"
    QString remedy; // a sentence without its full stop; empty when there is nothing to suggest
};

// The problem behind a failed SQLite call: its extended result code and the errno of the system
// call that failed (0 when none did). SQLite's own text is the reason only when neither tells more.
StoreProblem storeProblemOf(int sqliteExtendedCode, int systemErrno, const QString &sqliteText,
                            const QString &path);

// The store's folder cannot take the files SQLite keeps beside the store while it is open.
StoreProblem storeFolderNotWritable(const QString &path);

// "Calvero could not open <file>: <reason>. <remedy>." For a file it is opening, the remedy ends
// with starting Calvero again.
StoreError storeError(const QString &path, StoreAccess access, const StoreProblem &problem);

// The failure of the latest call on the connection, naming the file it has open.
StoreError storeError(sqlite3 *connection, StoreAccess access);
StoreError storeError(sqlite3 *connection, const QString &path, StoreAccess access);

// The text of a damaged store, which Calvero leaves as it found it.
StoreError damagedStoreError(const QString &path, const QString &detail);

// The text of damage found in a store after it was opened: Calvero writes nothing more to it.
StoreError damageFoundWhileOpenError(const QString &path, const QString &detail);

// The text of a store beside a journal of a change that was never finished, which Calvero leaves
// as it found both.
StoreError unfinishedChangeError(const QString &path, const QString &journal);

} // namespace corvane
