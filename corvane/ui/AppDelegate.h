#pragma once

#include <QObject>

#include <cstddef>

namespace corvane {

class AuditLogger;
class SessionManager;

// Reacts to the application quitting: every session is disconnected, in list order, before
// the event loop ends, and the audit entries still waiting are written, so each one's closing
// audit entry is stored.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(SessionManager &sessionManager, QObject *parent = nullptr);
    AppDelegate(SessionManager &sessionManager, AuditLogger &auditLogger, QObject *parent = nullptr);

    void applicationWillTerminate();
    // Disconnects each session whatever its state; the list and the active session stay.
    void disconnectAllSessions();
    // How many audit entries disconnecting every session would record now.
    size_t auditedCloseCount() const;

private:
    SessionManager &sessionManager_;
    AuditLogger &auditLogger_;
};

} // namespace corvane
