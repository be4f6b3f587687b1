#include "corvane/ui/SavesAtQuit.h"

#include "corvane/catalogue/AuditLogger.h"
#include "corvane/catalogue/ModelContext.h"
#include "corvane/ui/AppDelegate.h"
#include "corvane/ui/StoreFailureNotice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>

namespace corvane {

SavesAtQuit::SavesAtQuit(ModelContext &context, AuditLogger &auditLogger, AppDelegate &sessions,
                         QObject *parent)
    : QObject(parent)
    , context_(context)
    , auditLogger_(auditLogger)
    , sessions_(sessions)
{
}

std::optional<SavesAtQuit::Unsaved> SavesAtQuit::save()
{
    const std::optional<StoreError> auditError = auditLogger_.writePending();
    const std::optional<StoreError> saveError = context_.save();
    if (!auditError && !saveError) {
        return std::nullopt;
    }
    return Unsaved{saveError ? *saveError : *auditError, saveError.has_value()};
}

std::optional<SavesAtQuit::Unsaved> SavesAtQuit::closeSessionsAndSave()
{
    // First, so the closes are written with the rest, or counted among what is lost.
    sessions_.disconnectAllSessions();
    return save();
}

bool SavesAtQuit::mayQuit(QWidget *over)
{
    // Tried while the sessions still run, so a user who stays to make room keeps them; the closes
    // a quit would record count among what it would lose.
    const size_t closesToCome = sessions_.auditedCloseCount();
    if (const std::optional<Unsaved> unsaved = save()) {
        if (!askToQuitWithoutSaving(over, unsaved->error, unsaved->changes,
                                    auditLogger_.pendingEntryCount() + closesToCome,
                                    auditLogger_.droppedEntryCount())) {
            return false;
        }
        (void)closeSessionsAndSave();
        return true;
    }
    const std::optional<Unsaved> unsaved = closeSessionsAndSave();
    if (!unsaved) {
        return true;
    }
    return askToQuitWithoutSaving(over, unsaved->error, unsaved->changes, auditLogger_.pendingEntryCount(),
                                  auditLogger_.droppedEntryCount());
}

void SavesAtQuit::quit(QWidget *over)
{
    if (!mayQuit(over)) {
        return;
    }
    // The windows close inside the call, so the flag holds only while they do.
    quitting_ = true;
    QCoreApplication::quit();
    quitting_ = false;
}

void SavesAtQuit::quitUnasked()
{
    const std::optional<Unsaved> unsaved = closeSessionsAndSave();
    if (unsaved) {
        const QString lost =
            unsavedAtQuitText(unsaved->error, unsaved->changes, auditLogger_.pendingEntryCount(),
                              auditLogger_.droppedEntryCount());
        std::fprintf(stderr, "%s\n", lost.toLocal8Bit().constData());
    }
    quitting_ = true;
    QCoreApplication::quit();
    quitting_ = false;
    // Ends the event loops even should a window have kept itself open; a script or service
    // manager that stopped Calvero learns from the status that something was lost.
    QCoreApplication::exit(unsaved ? exitStatusWhenUnsaved : 0);
}

void SavesAtQuit::guardClose(QWidget *window)
{
    windows_.removeAll(nullptr);
    if (window && !windows_.contains(window)) {
        windows_.append(window);
        window->installEventFilter(this);
    }
}

bool SavesAtQuit::isLastOpenWindow(const QWidget *window) const
{
    for (const QPointer<QWidget> &other : windows_) {
        if (other && other != window && other->isVisible()) {
            return false;
        }
    }
    return true;
}

bool SavesAtQuit::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::Close && window && !quitting_ && QGuiApplication::quitOnLastWindowClosed() &&
        isLastOpenWindow(window) && !mayQuit(window)) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
