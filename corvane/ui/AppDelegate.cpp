#include "corvane/ui/AppDelegate.h"

#include "corvane/catalogue/AuditLogger.h"
#include "corvane/session/SSHSession.h"
#include "corvane/session/SessionManager.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvane {

AppDelegate::AppDelegate(SessionManager &sessionManager, QObject *parent)
    : AppDelegate(sessionManager, AuditLogger::shared(), parent)
{
}

AppDelegate::AppDelegate(SessionManager &sessionManager, AuditLogger &auditLogger, QObject *parent)
    : QObject(parent)
    , sessionManager_(sessionManager)
    , auditLogger_(auditLogger)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    }
}

void AppDelegate::applicationWillTerminate()
{
    // Synchronous: a task queued for later would never run once the event loop has ended. A
    // retry of the audit trail is such a task, so its last chance is taken here. Calvero's own
    // quit (SavesAtQuit) has closed the sessions and written already, and told what it could not;
    // this is for a session or entry that came after it.
    disconnectAllSessions();
    (void)auditLogger_.writePending();
}

void AppDelegate::disconnectAllSessions()
{
    // A copy, so a session that changes the list while disconnecting cannot upset the walk.
    const auto sessions = sessionManager_.sessions();
    for (const auto &session : sessions) {
        session->disconnect();
    }
}

size_t AppDelegate::auditedCloseCount() const
{
    const auto sessions = sessionManager_.sessions();
    return size_t(
        std::ranges::count_if(sessions, [](const auto &session) { return session->closeIsAudited(); }));
}

} // namespace corvane
