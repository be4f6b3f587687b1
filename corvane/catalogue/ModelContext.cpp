/*
 * Keeps model objects in memory, keyed by table name and id, and writes their changes to the
 * SQLite store. Each object given to `insert` or met by a fetch is registered once, and its
 * `changed` signal marks it for update. Inserts are kept in arrival order, updates as a set, and
 * deletes as a map that holds the removed object. `save` writes deletes, then inserts, then
 * updates in one transaction and clears them only when it commits. Read failures are tracked per
 * table, and `stopWriting` makes every later write return the damage instead of touching the file.
 */
#include "corvane/catalogue/ModelContext.h"

#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/catalogue/StoreFailureText.h"
#include "corvane/catalogue/StoreSchema.h"

#include <QStringList>

#include <algorithm>
#include <sqlite3.h>
#include <string_view>

namespace corvane {
namespace {

// Column names in their schema order; this order is shared by the values bound in `writeRow` and
// the values read back in the fetches.
QString columnList(const StoreTable &table)
{
    QStringList names;
    for (const StoreColumn &column : table.columns) {
        names.append(QString::fromLatin1(column.name));
    }
    return names.join(QStringLiteral(", "));
}

QString selectStatement(const StoreTable &table)
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
        .arg(columnList(table), QString::fromLatin1(table.name));
}

// A stored record is updated in place, never deleted and inserted again: it keeps its rowid, so
// the storage order stays the order in which records were first written.
QString upsertStatement(const StoreTable &table)
{
    QStringList placeholders;
    QStringList assignments;
    for (const StoreColumn &column : table.columns) {
        placeholders.append(QStringLiteral("?"));
        if (std::string_view(column.name) != "id") {
            assignments.append(QStringLiteral("%1 = excluded.%1").arg(QString::fromLatin1(column.name)));
        }
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(id) DO UPDATE SET %4")
        .arg(QString::fromLatin1(table.name), columnList(table), placeholders.join(QStringLiteral(", ")),
             assignments.join(QStringLiteral(", ")));
}

QString deleteStatement(const StoreTable &table)
{
    return QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QString::fromLatin1(table.name));
}

std::optional<StoreError> writeRow(sqlite3 *connection, const PersistentModel &model)
{
    const StoreTable *table = findStoreTable(model.tableName());
    const StoreRow row = model.storeRow();
    // The row's values bind to the placeholders by position, so a row of another length than the
    // table's columns is refused before any SQL runs.
    if (!table || row.size() != table->columns.size()) {
        return StoreError{
            QStringLiteral("No store table for %1").arg(QString::fromLatin1(model.tableName()))};
    }
    SqliteStatement statement(connection, upsertStatement(*table));
    // Placeholders are numbered from 1, so value i binds to i + 1. Binding stops once the
    // statement is no longer valid.
    for (size_t i = 0; statement.isValid() && i < row.size(); ++i) {
        statement.bind(int(i + 1), row[i]);
    }
    if (!statement.isValid() || statement.step() != SQLITE_DONE) {
        return storeError(connection, StoreAccess::writing);
    }
    return std::nullopt;
}

std::optional<StoreError> deleteRow(sqlite3 *connection, const PersistentModel &model)
{
    const StoreTable *table = findStoreTable(model.tableName());
    if (!table) {
        return StoreError{
            QStringLiteral("No store table for %1").arg(QString::fromLatin1(model.tableName()))};
    }
    SqliteStatement statement(connection, deleteStatement(*table));
    if (!statement.isValid() || !statement.bind(1, storevalue::fromUuid(model.id())) ||
        statement.step() != SQLITE_DONE) {
        return storeError(connection, StoreAccess::writing);
    }
    return std::nullopt;
}

} // namespace

ModelContext::ModelContext(sqlite3 *connection, QObject *parent)
    : QObject(parent)
    , connection_(connection)
{
}

ModelContext::~ModelContext() = default;

ModelContext::Key ModelContext::keyOf(const PersistentModel &model)
{
    return {model.tableName(), model.id()};
}

void ModelContext::registerModel(const Key &key, const std::shared_ptr<PersistentModel> &model)
{
    registered_[key] = model;
    PersistentModel *raw = model.get();
    // The lambda checks that the key still maps to this same object, so a signal from an object
    // that has been replaced is ignored. A model still waiting to be inserted is not also marked
    // for update, because its insert writes its current values.
    connect(raw, &PersistentModel::changed, this, [this, key, raw] {
        auto found = registered_.find(key);
        if (found == registered_.end() || found->second.get() != raw) {
            return;
        }
        if (std::find(pendingInserts_.begin(), pendingInserts_.end(), key) == pendingInserts_.end()) {
            pendingUpdates_.insert(key);
        }
        emit changed();
    });
}

void ModelContext::unregisterModel(const Key &key)
{
    auto found = registered_.find(key);
    if (found == registered_.end()) {
        return;
    }
    // Drops every connection from the model to this context, including the lambda made in
    // `registerModel`.
    disconnect(found->second.get(), nullptr, this, nullptr);
    registered_.erase(found);
}

void ModelContext::insert(const std::shared_ptr<PersistentModel> &model)
{
    if (!model) {
        return;
    }
    const Key key = keyOf(*model);
    auto found = registered_.find(key);
    // Inserting the object already registered under its key does nothing, so repeated inserts
    // cause no extra write or signal.
    if (found != registered_.end() && found->second == model) {
        return;
    }
    // Another object with the same id gives way: the id is unique, the newest object wins.
    unregisterModel(key);
    // A pending delete of the same id is dropped: the upsert overwrites the stored row in place,
    // so the row keeps its rowid.
    pendingDeletes_.erase(key);
    pendingUpdates_.erase(key);
    registerModel(key, model);
    if (std::find(pendingInserts_.begin(), pendingInserts_.end(), key) == pendingInserts_.end()) {
        pendingInserts_.push_back(key);
    }
    emit changed();
}

void ModelContext::remove(const std::shared_ptr<PersistentModel> &model)
{
    if (!model) {
        return;
    }
    const Key key = keyOf(*model);
    auto found = registered_.find(key);
    // Only the exact object registered under the key is removed. A stale object that shares an id
    // with a newer one is ignored.
    if (found == registered_.end() || found->second != model) {
        return;
    }
    unregisterModel(key);
    pendingUpdates_.erase(key);
    auto inserted = std::find(pendingInserts_.begin(), pendingInserts_.end(), key);
    if (inserted != pendingInserts_.end()) {
        pendingInserts_.erase(inserted); // never stored, nothing to delete
    } else {
        // The removed object is kept alive here so that `writePending` can still read its table
        // and id.
        pendingDeletes_[key] = model;
    }
    emit changed();
}

bool ModelContext::hasChanges() const
{
    return !pendingInserts_.empty() || !pendingUpdates_.empty() || !pendingDeletes_.empty();
}

std::shared_ptr<PersistentModel> ModelContext::registeredOrMade(const char *table, const StoreRow &row,
                                                                ModelFactory make)
{
    // The id is taken from the row's first value. A row with no id, or one whose delete is
    // pending, gives no model, and the fetch skips it.
    const Key key{table, storevalue::toUuid(row.empty() ? QVariant() : row.front())};
    if (key.second.isNull() || pendingDeletes_.count(key)) {
        return nullptr;
    }
    auto found = registered_.find(key);
    if (found != registered_.end()) {
        return found->second; // unsaved changes in memory win over the stored values
    }
    // The factory may return null, in which case nothing is registered and the fetch leaves the
    // row out.
    std::shared_ptr<PersistentModel> model = make(row);
    if (model) {
        registerModel(key, model);
    }
    return model;
}

std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchTable(const char *tableName,
                                                                       ModelFactory make)
{
    std::vector<std::shared_ptr<PersistentModel>> models;
    const StoreTable *table = findStoreTable(tableName);
    if (!table) {
        noteFetchResult(
            tableName,
            StoreError{QStringLiteral("No store table for %1").arg(QString::fromLatin1(tableName))});
        return models;
    }
    SqliteStatement statement(connection_, selectStatement(*table));
    if (!statement.isValid()) {
        noteFetchResult(tableName, storeError(connection_, StoreAccess::reading));
        return models;
    }
    int result = SQLITE_ROW;
    while ((result = statement.step()) == SQLITE_ROW) {
        StoreRow row(table->columns.size());
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = statement.column(int(i));
        }
        if (auto model = registeredOrMade(tableName, row, make)) {
            models.push_back(std::move(model));
        }
    }
    // A step that ends in anything but SQLITE_DONE ends the loop early. The rows read up to then
    // are still returned, with the failure noted.
    noteFetchResult(tableName, result == SQLITE_DONE
                                   ? std::nullopt
                                   : std::optional(storeError(connection_, StoreAccess::reading)));
    // Models not yet saved follow the stored ones, in the order they were inserted. Every key in
    // pendingInserts_ was registered by `insert`, so `at` finds it.
    for (const Key &key : pendingInserts_) {
        if (key.first == tableName) {
            models.push_back(registered_.at(key));
        }
    }
    return models;
}

// Returns raw values, not models, and registers nothing. `clauses` is pasted after the table name,
// and its ? placeholders take `bindings` from 1. Each row ends with one extra value, the rowid.
std::vector<StoreRow> ModelContext::readStoredRows(const char *tableName, const QString &clauses,
                                                   const std::vector<QVariant> &bindings)
{
    std::vector<StoreRow> rows;
    const StoreTable *table = findStoreTable(tableName);
    if (!table) {
        noteFetchResult(
            tableName,
            StoreError{QStringLiteral("No store table for %1").arg(QString::fromLatin1(tableName))});
        return rows;
    }
    SqliteStatement statement(connection_,
                              QStringLiteral("SELECT %1, rowid FROM %2 %3")
                                  .arg(columnList(*table), QString::fromLatin1(tableName), clauses));
    bool bound = statement.isValid();
    for (size_t i = 0; bound && i < bindings.size(); ++i) {
        bound = statement.bind(int(i + 1), bindings[i]);
    }
    if (!bound) {
        noteFetchResult(tableName, storeError(connection_, StoreAccess::reading));
        return rows;
    }
    int result = SQLITE_ROW;
    while ((result = statement.step()) == SQLITE_ROW) {
        StoreRow row(table->columns.size() + 1);
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = statement.column(int(i));
        }
        rows.push_back(std::move(row));
    }
    noteFetchResult(tableName, result == SQLITE_DONE
                                   ? std::nullopt
                                   : std::optional(storeError(connection_, StoreAccess::reading)));
    return rows;
}

void ModelContext::noteFetchResult(const char *table, std::optional<StoreError> error)
{
    // The error is cleared only when no table is failing any more. With A and B both failing, a
    // good read of A still leaves B's error in place.
    if (!error) {
        failingTables_.erase(table);
        if (failingTables_.empty()) {
            lastFetchError_.reset();
        }
        return;
    }
    const bool wasReadingWhole = failingTables_.empty();
    failingTables_.insert(table);
    lastFetchError_ = error;
    // Views fetch on every change, so a lasting fault is told once, not on each re-query.
    if (wasReadingWhole) {
        emit fetchFailed(*error);
    }
}

std::optional<StoreError> ModelContext::writePending()
{
    // Stops at the first failing row and returns its error. The caller's transaction then rolls
    // back everything written so far.
    for (const auto &[key, model] : pendingDeletes_) {
        if (auto error = deleteRow(connection_, *model)) {
            return error;
        }
    }
    for (const Key &key : pendingInserts_) {
        if (auto error = writeRow(connection_, *registered_.at(key))) {
            return error;
        }
    }
    for (const Key &key : pendingUpdates_) {
        if (auto error = writeRow(connection_, *registered_.at(key))) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<StoreError>
ModelContext::writeInTransaction(const std::function<std::optional<StoreError>()> &write)
{
    // After damage has been found, the first damage is returned for every write, and no
    // transaction is begun.
    if (writesStopped_) {
        return writesStopped_;
    }
    // IMMEDIATE takes the write lock when the transaction begins, so a lock conflict is reported
    // here, before any row is written.
    if (!sqliteExecute(connection_, QStringLiteral("BEGIN IMMEDIATE"))) {
        return storeError(connection_, StoreAccess::writing);
    }
    std::optional<StoreError> error = write();
    // A failed COMMIT counts as an error and leads to the same ROLLBACK as a failed write. The
    // result of the rollback is not checked.
    if (!error && !sqliteExecute(connection_, QStringLiteral("COMMIT"))) {
        error = storeError(connection_, StoreAccess::writing);
    }
    if (error) {
        sqliteExecute(connection_, QStringLiteral("ROLLBACK"));
    }
    return error;
}

std::optional<StoreError> ModelContext::save()
{
    if (!hasChanges()) {
        return std::nullopt;
    }
    if (auto error = writeInTransaction([this] { return writePending(); })) {
        return error; // the changes stay pending, so a later save can try again
    }
    pendingInserts_.clear();
    pendingUpdates_.clear();
    pendingDeletes_.clear();
    return std::nullopt;
}

// Writes the given models straight away in one transaction, bypassing the pending lists; any other
// changes stay pending.
std::optional<StoreError>
ModelContext::insertAndSave(const std::vector<std::shared_ptr<PersistentModel>> &models)
{
    if (models.empty()) {
        return std::nullopt;
    }
    const auto writeAll = [this, &models]() -> std::optional<StoreError> {
        for (const auto &model : models) {
            if (auto error = writeRow(connection_, *model)) {
                return error;
            }
        }
        return std::nullopt;
    };
    if (auto error = writeInTransaction(writeAll)) {
        return error;
    }
    // Only after the commit is each model registered in place of any other object with its id.
    // That object's pending insert, update or delete is dropped, since the store now holds this
    // model's values.
    for (const auto &model : models) {
        const Key key = keyOf(*model);
        unregisterModel(key);
        pendingInserts_.erase(std::remove(pendingInserts_.begin(), pendingInserts_.end(), key),
                              pendingInserts_.end());
        pendingUpdates_.erase(key);
        pendingDeletes_.erase(key);
        registerModel(key, model);
    }
    emit changed();
    return std::nullopt;
}

void ModelContext::stopWriting(const StoreError &damage)
{
    // Only the first damage is kept, and `storeDamaged` is emitted once.
    if (writesStopped_) {
        return;
    }
    writesStopped_ = damage;
    emit storeDamaged(damage);
}

} // namespace corvane
