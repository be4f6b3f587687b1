/*
 * Describes the store's layout as constant arrays of column name and declaration pairs, one array
 * per table, together with a list of index statements. These are handed out as spans over static
 * arrays, so callers can keep them for the life of the program. `findStoreTable` looks a table up
 * by name in the same array.
 */
#include "corvane/catalogue/StoreSchema.h"

#include <array>

namespace corvane {
namespace {

// Columns are listed in the order they are declared in the table; `lastConnected` is the only
// nullable column here.
constexpr std::array serverProfileColumns = {
    StoreColumn{"id", "TEXT PRIMARY KEY NOT NULL"},
    StoreColumn{"displayName", "TEXT NOT NULL"},
    StoreColumn{"sshAlias", "TEXT NOT NULL"},
    StoreColumn{"hostname", "TEXT NOT NULL"},
    StoreColumn{"port", "INTEGER NOT NULL"},
    StoreColumn{"username", "TEXT NOT NULL"},
    StoreColumn{"environment", "TEXT NOT NULL"},
    StoreColumn{"clientGroup", "TEXT NOT NULL"},
    StoreColumn{"tags", "TEXT NOT NULL"}, // a JSON array of texts
    StoreColumn{"notes", "TEXT NOT NULL"},
    StoreColumn{"workingDirectory", "TEXT NOT NULL"},
    StoreColumn{"preferredIdentity", "TEXT NOT NULL"},
    StoreColumn{"isFavorite", "INTEGER NOT NULL"},
    StoreColumn{"lastConnected", "INTEGER"},
    StoreColumn{"sortOrder", "INTEGER NOT NULL"},
    StoreColumn{"createdAt", "INTEGER NOT NULL"},
};

// `serverProfileId` is the only nullable column, so a snippet row may carry no profile id.
constexpr std::array commandSnippetColumns = {
    StoreColumn{"id", "TEXT PRIMARY KEY NOT NULL"},
    StoreColumn{"title", "TEXT NOT NULL"},
    StoreColumn{"command", "TEXT NOT NULL"},
    StoreColumn{"serverProfileId", "TEXT"},
    StoreColumn{"riskClassification", "TEXT NOT NULL"},
    StoreColumn{"notes", "TEXT NOT NULL"},
    StoreColumn{"createdAt", "INTEGER NOT NULL"},
    StoreColumn{"usageCount", "INTEGER NOT NULL"},
};

constexpr std::array auditLogColumns = {
    StoreColumn{"id", "TEXT PRIMARY KEY NOT NULL"},    StoreColumn{"timestamp", "INTEGER NOT NULL"},
    StoreColumn{"serverDisplayName", "TEXT NOT NULL"}, StoreColumn{"serverHostname", "TEXT NOT NULL"},
    StoreColumn{"clientGroup", "TEXT NOT NULL"},       StoreColumn{"environment", "TEXT NOT NULL"},
    StoreColumn{"commandCategory", "TEXT NOT NULL"},   StoreColumn{"riskLevel", "TEXT NOT NULL"},
    StoreColumn{"actionDescription", "TEXT NOT NULL"},
};

// `storeTables` yields the tables in this order.
constexpr std::array tables = {
    StoreTable{"ServerProfile", serverProfileColumns},
    StoreTable{"AuditLog", auditLogColumns},
    StoreTable{"CommandSnippet", commandSnippetColumns},
};

// The audit log is read newest first a page at a time; the index holds each entry's rowid
// after its time, so a page is one seek however deep into the log it lies.
constexpr const char *indexStatements[] = {
    "CREATE INDEX IF NOT EXISTS AuditLogByTime ON AuditLog (timestamp)",
};

} // namespace

std::span<const char *const> storeIndexStatements()
{
    // The array converts to a span with static storage, so the span never dangles.
    return indexStatements;
}

std::span<const StoreTable> storeTables()
{
    return tables;
}

const StoreTable *findStoreTable(std::string_view name)
{
    // A linear, case-sensitive scan; the result points into the static array, and an unknown name
    // yields nullptr.
    for (const StoreTable &table : tables) {
        if (name == table.name) {
            return &table;
        }
    }
    return nullptr;
}

} // namespace corvane
