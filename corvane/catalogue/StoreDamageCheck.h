#pragma once

#include "corvane/catalogue/StoreError.h"

#include <QString>

class QObject;

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

namespace corvane {

// The check of every page of an open store, made on a thread of its own with a read-only
// connection of its own, so that opening a store costs the same however long its audit trail has
// grown. Damage it finds is handed to `found` on `receiver`'s thread, through its event queue, so
// the call goes with the receiver; the receiver outlives the check. Destroying the check stops it
// (sqlite3_interrupt) and waits for its thread. The thread runs at nice 10, waits for a lock at most
// two seconds, and makes one pass over the file; its connection never leaves it.
class StoreDamageCheck {
public:
    using Found = std::function<void(const StoreError &)>;

    StoreDamageCheck(const QString &path, QObject *receiver, Found found);
    ~StoreDamageCheck();

    StoreDamageCheck(const StoreDamageCheck &) = delete;
    StoreDamageCheck &operator=(const StoreDamageCheck &) = delete;

    // Whether the check has run to its end, damage or not.
    bool finished() const { return finished_.load(); }

private:
    void run(const QString &path, QObject *receiver, Found found);

    std::mutex connectionMutex_; // guards `connection_` against an interrupt while it closes
    sqlite3 *connection_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace corvane
