#pragma once

#include "corvane/catalogue/StoreError.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace corvane {

class AppDelegate;
class AuditLogger;
class ModelContext;

// Before Calvero quits, the store saves that failed are tried once more (the changes the model
// context still holds and the audit entries waiting for room), and every session is closed, so each
// close is recorded and written with them. When they still fail, the user is told how many entries
// that loses, the closes among them, before the window closes; asked before the sessions close, a
// user may stay, with the sessions still open, to make room and quit again.
class SavesAtQuit : public QObject {
    Q_OBJECT

public:
    // The status of a quit the system asked for that lost changes or audit entries.
    static constexpr int exitStatusWhenUnsaved = 1;

    // `sessions` closes every session as the quit does.
    SavesAtQuit(ModelContext &context, AuditLogger &auditLogger, AppDelegate &sessions,
                QObject *parent = nullptr);

    // Tries the pending saves and closes the sessions; true once nothing is left unsaved, or when
    // the user chooses to quit all the same (only then are the sessions closed, should the saves
    // fail).
    bool mayQuit(QWidget *over);
    // Quits the application once the pending saves allow it; the windows then close unasked.
    void quit(QWidget *over);
    // The quit the system asks for (a logout, `kill`): the sessions are closed and the pending
    // saves tried once, and what still fails is told on standard error, since nobody may be there
    // to answer, and in the exit status (`exitStatusWhenUnsaved`); then the application quits
    // whatever a window says.
    void quitUnasked();
    // Closing the last window that keeps the application running quits it, so such a close of
    // this window waits for mayQuit.
    void guardClose(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Unsaved {
        StoreError error;
        bool changes; // the model context's, beside the audit entries still waiting
    };
    // Writes what waits; why something could not be, if it could not.
    std::optional<Unsaved> save();
    // Closes every session, then writes what waits, the closes among it.
    std::optional<Unsaved> closeSessionsAndSave();
    bool isLastOpenWindow(const QWidget *window) const;

    ModelContext &context_;
    AuditLogger &auditLogger_;
    AppDelegate &sessions_;
    QList<QPointer<QWidget>> windows_;
    bool quitting_ = false;
};

} // namespace corvane
