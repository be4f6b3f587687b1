/*
 * Runs SQLite's quick_check over a store on its own thread with its own read-only connection, and
 * queues a call of `found` on the receiver's thread when that check finds damage. The destructor
 * and `run` share `connection_` under `connectionMutex_`: `run` publishes the connection before
 * checking and clears it before closing, so an interrupt reaches only an open connection.
 */
#include "corvane/catalogue/StoreDamageCheck.h"

#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/catalogue/StoreFailureText.h"

#include <QMetaObject>
#include <QObject>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {
namespace {

// Reading gigabytes gives way to the window's thread and the user's sessions.
void yieldToTheRestOfTheProcess()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

} // namespace

StoreDamageCheck::StoreDamageCheck(const QString &path, QObject *receiver, Found found)
{
    // The thread starts in the constructor body, after every member is initialized, so `run` finds
    // the mutex and both flags ready.
    thread_ = std::thread([this, path, receiver, found = std::move(found)] { run(path, receiver, found); });
}

StoreDamageCheck::~StoreDamageCheck()
{
    {
        std::lock_guard lock(connectionMutex_);
        stopping_ = true;
        if (connection_ != nullptr) {
            sqlite3_interrupt(connection_);
        }
    }
    thread_.join();
}

void StoreDamageCheck::run(const QString &path, QObject *receiver, Found found)
{
    yieldToTheRestOfTheProcess();
    sqlite3 *connection = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // Open can hand back a connection even when it fails, and it must still be closed.
        sqlite3_close(connection);
        finished_ = true;
        return; // what cannot be read here is told when the window's thread reads it
    }
    sqlite3_busy_timeout(connection, 2000);
    {
        std::lock_guard lock(connectionMutex_);
        connection_ = connection;
        // A destructor that ran before the connection was published found nothing to interrupt, so
        // the interrupt is made here instead.
        if (stopping_) {
            sqlite3_interrupt(connection);
        }
    }
    std::optional<StoreError> damage;
    {
        SqliteStatement statement(connection, QStringLiteral("PRAGMA quick_check(1)"));
        if (statement.isValid() && statement.step() == SQLITE_ROW) {
            const QString verdict = statement.column(0).toString();
            if (verdict != QLatin1String("ok")) {
                damage = damageFoundWhileOpenError(path, verdict);
            }
        } else {
            // Only corruption and not-a-database codes count as damage.
            const int code = sqlite3_errcode(connection);
            // An interrupt, a lock held too long: the store's soundness stays unknown.
            if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
                damage = damageFoundWhileOpenError(path, sqliteErrorText(connection));
            }
        }
    }
    {
        std::lock_guard lock(connectionMutex_);
        connection_ = nullptr;
    }
    sqlite3_close(connection);
    // A check stopped by the destructor reports nothing, since its result may come from the
    // interrupt.
    if (damage && !stopping_) {
        QMetaObject::invokeMethod(
            receiver, [found, error = *damage] { found(error); }, Qt::QueuedConnection);
    }
    finished_ = true;
}

} // namespace corvane
