#pragma once

#include "corvane/catalogue/ModelContext.h"
#include "corvane/catalogue/StoreError.h"

#include <QString>

#include <memory>
#include <variant>

struct sqlite3;

namespace corvane {

// The persistent store: the SQLite file "default.store" with the current schema, written
// through a write-ahead log, and the main model context over it.
class ModelContainer {
public:
    static constexpr const char *storeFileName = "default.store";

    // Opens (creating when missing) the store in the directory. A damaged, foreign or
    // unwritable file, one of another schema version, or one in a folder that cannot take the
    // files SQLite keeps beside it, is refused before anything is written: its bytes stay as they
    // were and no file is left beside it. Every refusal names the file and what to do.
    static std::variant<std::unique_ptr<ModelContainer>, StoreError> open(const QString &directory);
    ~ModelContainer();

    ModelContainer(const ModelContainer &) = delete;
    ModelContainer &operator=(const ModelContainer &) = delete;

    ModelContext &mainContext() { return *mainContext_; }
    const QString &storePath() const { return storePath_; }

    // Where the process-wide container lives: the application data directory unless a
    // directory was set before its first use (tests point it at a temporary one).
    static QString sharedStoreDirectory();
    static void setSharedStoreDirectory(const QString &directory);

private:
    ModelContainer(sqlite3 *connection, QString storePath);

    sqlite3 *connection_;
    QString storePath_;
    std::unique_ptr<ModelContext> mainContext_;
};

// Opens the process-wide container on first use; the reason it cannot be opened, or null.
// The application asks this first, so it can tell the user before it stops.
const StoreError *sharedModelContainerError();

// The process-wide container, opened on first use. When the store cannot be opened the
// process stops with a message on standard error.
ModelContainer &sharedModelContainer();

} // namespace corvane
