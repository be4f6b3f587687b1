#pragma once

#include "corvane/catalogue/PersistentModel.h"
#include "corvane/catalogue/StoreError.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace corvane {

// The working set of stored models on the main thread. It keeps one object per stored id
// (its identity map), so every fetch of a record yields the same object. Inserts, deletes
// and property changes are pending until `save()` writes them in one transaction.
// `changed` fires whenever the set of models or a model's property changes, so views
// re-query.
class ModelContext : public QObject {
    Q_OBJECT

public:
    // The connection is borrowed; its owner outlives the context.
    explicit ModelContext(sqlite3 *connection, QObject *parent = nullptr);
    ~ModelContext() override;

    // Every model of the type: stored ones in storage order, then pending inserts in the
    // order they were inserted; pending deletes are left out.
    template <class Model> std::vector<std::shared_ptr<Model>> fetch()
    {
        std::vector<std::shared_ptr<Model>> models;
        for (auto &model : fetchTable(Model::storeTableName, &makeModel<Model>)) {
            models.push_back(std::static_pointer_cast<Model>(model));
        }
        return models;
    }

    // Stored rows of a table read straight from the store, past the working set: for a list too
    // long to hold whole, which reads a window of its table at a time. `clauses` follows
    // "SELECT <the table's columns>, rowid FROM <table>" and takes `bindings` in order; each row
    // ends with its rowid. Unsaved changes are not seen. A failure is noted as a fetch's is.
    std::vector<StoreRow> readStoredRows(const char *table, const QString &clauses,
                                         const std::vector<QVariant> &bindings);

    void insert(const std::shared_ptr<PersistentModel> &model);
    void remove(const std::shared_ptr<PersistentModel> &model);
    bool hasChanges() const;
    std::optional<StoreError> save();
    // Inserts new models and writes them at once in a transaction of their own, so other
    // pending changes neither hold them up nor are written with them. On failure none of them
    // is inserted.
    std::optional<StoreError> insertAndSave(const std::vector<std::shared_ptr<PersistentModel>> &models);

    // The error of the latest fetch that could not read the store, while any table's last
    // fetch failed: reading another table whole does not clear it, reading that one does.
    const std::optional<StoreError> &lastFetchError() const { return lastFetchError_; }

    // Damage was found in the store after it opened: nothing more is written to it, so it stays
    // as it was for the user to restore or move. Saves keep their changes pending and fail with
    // `damage`; `storeDamaged` tells of it once.
    void stopWriting(const StoreError &damage);
    const std::optional<StoreError> &writesStopped() const { return writesStopped_; }

signals:
    void changed();
    // A fetch could not read the store (its models may be missing some) while every fetch
    // before it had read whole; not again until each failing table has read whole once more.
    void fetchFailed(const corvane::StoreError &error);
    void storeDamaged(const corvane::StoreError &error);

private:
    using Key = std::pair<std::string, QUuid>;
    using ModelFactory = std::shared_ptr<PersistentModel> (*)(const StoreRow &);

    template <class Model> static std::shared_ptr<PersistentModel> makeModel(const StoreRow &row)
    {
        return Model::fromStoreRow(row);
    }

    static Key keyOf(const PersistentModel &model);
    std::vector<std::shared_ptr<PersistentModel>> fetchTable(const char *table, ModelFactory make);
    std::shared_ptr<PersistentModel> registeredOrMade(const char *table, const StoreRow &row,
                                                      ModelFactory make);
    void registerModel(const Key &key, const std::shared_ptr<PersistentModel> &model);
    void unregisterModel(const Key &key);
    std::optional<StoreError> writePending();
    std::optional<StoreError> writeInTransaction(const std::function<std::optional<StoreError>()> &write);
    void noteFetchResult(const char *table, std::optional<StoreError> error);

    sqlite3 *connection_;
    std::map<Key, std::shared_ptr<PersistentModel>> registered_;
    std::vector<Key> pendingInserts_; // in insertion order
    std::set<Key> pendingUpdates_;
    std::map<Key, std::shared_ptr<PersistentModel>> pendingDeletes_;
    std::set<std::string> failingTables_;
    std::optional<StoreError> lastFetchError_;
    std::optional<StoreError> writesStopped_;
};

} // namespace corvane
