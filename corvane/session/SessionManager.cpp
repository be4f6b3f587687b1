/*
 * Keeps the application's sessions as shared pointers in opening order, plus the active session's
 * id, and reports changes of either through its two signals. openSession appends and activates at
 * once but defers connecting to a queued call. closeSession disconnects, removes by id and hands
 * the front to the latest session left. releaseSessions drops the list without disconnecting.
 */
#include "corvane/session/SessionManager.h"

#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"

#include <algorithm>
#include <utility>

namespace corvane {

SessionManager::SessionManager(SSHSessionConfiguration configuration)
    : configuration_(std::move(configuration))
{
}

SessionManager::~SessionManager() = default;

SessionManager &SessionManager::shared()
{
    // Built on first call with the default configuration and destroyed at program exit.
    static SessionManager manager;
    return manager;
}

void SessionManager::setActiveSessionId(const std::optional<QUuid> &id)
{
    // Emits only on a real change, so repeating the current id stays silent.
    if (activeSessionId_ == id) {
        return;
    }
    activeSessionId_ = id;
    emit activeSessionIdChanged();
}

bool SessionManager::holds(const SSHSession *session) const
{
    // Matches by address, so a session no longer in the list counts as gone even if something else
    // still owns it.
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [session](const std::shared_ptr<SSHSession> &held) { return held.get() == session; });
}

std::shared_ptr<SSHSession> SessionManager::openSession(const std::shared_ptr<ServerProfile> &profile)
{
    auto session = std::make_shared<SSHSession>(profile, configuration_);
    sessions_.push_back(session);
    emit sessionsChanged();
    setActiveSessionId(session->id());
    // A session closed before the event loop gets here never connects.
    std::weak_ptr<SSHSession> pending = session;
    QMetaObject::invokeMethod(
        this,
        [this, pending] {
            // The weak pointer keeps the queued call from owning the session; lock fails once
            // every owner has let go.
            if (std::shared_ptr<SSHSession> opened = pending.lock(); opened && holds(opened.get())) {
                opened->connect();
            }
        },
        Qt::QueuedConnection);
    return session;
}

void SessionManager::closeSession(const std::shared_ptr<SSHSession> &session)
{
    if (!session) {
        return;
    }
    session->disconnect();
    const QUuid id = session->id();
    const auto removed =
        std::erase_if(sessions_, [&id](const std::shared_ptr<SSHSession> &held) { return held->id() == id; });
    // A session not in the list is still disconnected but removes nothing and emits nothing.
    if (removed > 0) {
        emit sessionsChanged();
    }
    if (activeSessionId_ == id) {
        // The newest remaining session takes the front.
        setActiveSessionId(sessions_.empty() ? std::nullopt : std::optional<QUuid>(sessions_.back()->id()));
    }
}

void SessionManager::closeSessions(const ServerProfile &profile)
{
    // sessions(profile) returns a copy, so removals made by closeSession cannot disturb the walk.
    for (const std::shared_ptr<SSHSession> &session : sessions(profile)) {
        closeSession(session);
    }
}

void SessionManager::releaseSessions()
{
    if (sessions_.empty()) {
        return;
    }
    // Moved out first, so a session that reads the list while it ends finds it empty.
    const auto released = std::exchange(sessions_, {});
    emit sessionsChanged();
    setActiveSessionId(std::nullopt);
}

std::vector<std::shared_ptr<SSHSession>> SessionManager::sessions(const ServerProfile &profile) const
{
    std::vector<std::shared_ptr<SSHSession>> matching;
    for (const std::shared_ptr<SSHSession> &session : sessions_) {
        if (session->profile()->id() == profile.id()) {
            matching.push_back(session);
        }
    }
    return matching;
}

} // namespace corvane
