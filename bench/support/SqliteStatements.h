#pragma once

#include <QByteArray>

#include <cstdio>
#include <sqlite3.h>

// What the benches that make a store of their own need of SQLite's C interface.
namespace benchsqlite {

// Runs `sql`, saying on standard error why it failed.
inline bool execute(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

inline void bindText(sqlite3_stmt *statement, int column, const QByteArray &text)
{
    sqlite3_bind_text(statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace benchsqlite
