#pragma once

#include "corvane/catalogue/ModelContext.h"
#include "corvane/catalogue/StoreError.h"
#include "corvane/catalogue/StoreLock.h"

#include <QString>

#include <memory>
#include <variant>

struct sqlite3;

namespace corvane {

class StoreDamageCheck;

// The persistent store: the SQLite file "default.store" with the current schema, written
// through a write-ahead log, and the main model context over it. No connection crosses threads
// (each is opened SQLITE_OPEN_NOMUTEX): the main context's is the main thread's, those that inspect a
// store before it opens are closed before opening ends, and the damage check's stays on its thread.
class ModelContainer {
public:
    static constexpr const char *storeFileName = "default.store";

    // Opens (creating when missing) the store in the directory, for this process alone: while it
    // is open, another opening of it (from this process or another) is refused. A damaged, foreign
    // or unwritable file, one of another schema version, one that a journal says was left half
    // changed, one in a folder that cannot take the files SQLite keeps beside it, or one that a
    // file-size limit keeps from growing, is refused before anything is written: its bytes stay
    // as they were and no file is left beside it. Every refusal names the file and what to do.
    // An opened store and its folder are made private to their owner (0600 and 0700).
    // Before it opens, the store's schema and every table but the audit trail are checked for
    // damage; the whole file is checked once it is open, off the calling thread, and damage found
    // then stops every write to it (`ModelContext::storeDamaged`).
    static std::variant<std::unique_ptr<ModelContainer>, StoreError> open(const QString &directory);
    ~ModelContainer();

    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *mainContext_; }
    const QString &storePath() const { return storePath_; }
    // Whether the check of the whole file has run to its end.
    bool damageCheckFinished() const;

    // Where the process-wide container lives: the application data directory unless a
    // directory was set before its first use (tests point it at a temporary one).
    static QString sharedStoreDirectory();
    // Opens the shared store: in the configured directory, or in the application's data folder,
    // which is refused when the system names it in bytes that are not UTF-8 (the folder Qt would
    // name in its place is another one).
    static std::variant<std::unique_ptr<ModelContainer>, StoreError> openShared();
    static void setSharedStoreDirectory(const QString &directory);

private:
    ModelContainer(sqlite3 *connection, QString storePath, StoreLock lock);

    StoreLock lock_; // let go of after the connection has closed
    sqlite3 *connection_;
    QString storePath_;
    std::unique_ptr<ModelContext> mainContext_;
    std::unique_ptr<StoreDamageCheck> damageCheck_; // stopped before the context goes
};

// Opens the process-wide container on first use; the reason it cannot be opened, or null.
// The application asks this first, so it can tell the user before it stops.
const StoreError *sharedModelContainerError();

// The process-wide container, opened on first use. When the store cannot be opened the
// process stops with a message on standard error.
ModelContainer &sharedModelContainer();

} // namespace corvane
