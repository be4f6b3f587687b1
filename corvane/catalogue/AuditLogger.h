#pragma once

#include "corvane/catalogue/AuditSink.h"
#include "corvane/catalogue/ModelContext.h"
#include "corvane/catalogue/RiskLevel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>

namespace corvane {

class AuditLog;
class ServerProfile;

// The only writer of the audit trail. Secrets are redacted from an action's description before
// the entry is kept. Lives on the main thread.
//
// Entries the store does not take (a full disk) wait here, the newest `maximumPendingEntries`
// of them, and are written by one retry after a delay that grows while writing keeps failing;
// logging meanwhile costs no store access. The retry writes them oldest first in pieces, so a
// store with room for some of them keeps those. The first failure is told once, through
// `writeFailed`, until the whole backlog has been written.
class AuditLogger final : public QObject, public AuditSink {
    Q_OBJECT

public:
    static constexpr size_t maximumPendingEntries = 1000;
    // The most entries one transaction of the backlog holds.
    static constexpr size_t entriesPerWrite = 64;
    static constexpr std::chrono::milliseconds defaultFirstRetryDelay{1000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};

    // The one instance the application uses, created on first use without a model context.
    static AuditLogger &shared();

    explicit AuditLogger(std::chrono::milliseconds firstRetryDelay = defaultFirstRetryDelay);
    ~AuditLogger() override;

    AuditLogger(const AuditLogger &) = delete;
    AuditLogger &operator=(const AuditLogger &) = delete;

    // Held weakly: once the context is gone, entries are dropped again.
    ModelContext *modelContext() const { return modelContext_; }
    void setModelContext(ModelContext *context) { modelContext_ = context; }

    // Records what was done to the profile's server, and writes it unless writing is failing
    // and a retry is due later. Without a model context the entry is dropped.
    void log(const QString &action, const QString &category, RiskLevel risk,
             const ServerProfile &profile) override;

    // Writes the waiting entries now, oldest first, as many as the store takes, whatever the
    // retry's schedule: at exit, so they are not lost with the process. The store's error while
    // some are still waiting.
    std::optional<StoreError> writePending();

    size_t pendingEntryCount() const { return pending_.size(); }
    // Entries given up, since the logger was made, because more than `maximumPendingEntries`
    // were waiting: they are never written.
    uint64_t droppedEntryCount() const { return droppedEntries_; }
    // Of those, the ones given up since writing last began to fail.
    uint64_t droppedSinceWritingFailed() const { return droppedEntries_ - droppedBeforeFailing_; }
    bool cannotWrite() const { return cannotWrite_; }

    // Applies the redaction rules in order; each rule sees the output of the one before.
    static QString redact(const QString &action);

signals:
    // The audit trail cannot be written; not again until a write has succeeded.
    void writeFailed(const corvane::StoreError &error);
    // The oldest waiting entry was given up for a new one; `droppedEntryCount` says how many so far.
    void entryDropped();

private:
    void keep(std::shared_ptr<AuditLog> entry);
    void noteWriteFailure(const StoreError &error);
    void scheduleRetry();

    QPointer<ModelContext> modelContext_;
    std::deque<std::shared_ptr<AuditLog>> pending_; // oldest first
    uint64_t droppedEntries_ = 0;
    uint64_t droppedBeforeFailing_ = 0;
    bool cannotWrite_ = false;
    bool retryScheduled_ = false;
    const std::chrono::milliseconds firstRetryDelay_;
    std::chrono::milliseconds retryDelay_;
};

} // namespace corvane
