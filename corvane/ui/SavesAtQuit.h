#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

class AuditLogger;
class ModelContext;

// Before Calvero quits, the store saves that failed are tried once more: the changes the model
// context still holds and the audit entries waiting for room. When they still fail, the user is
// told before the window closes, and may stay to make room and quit again.
class SavesAtQuit : public QObject {
    Q_OBJECT

public:
    SavesAtQuit(ModelContext &context, AuditLogger &auditLogger, QObject *parent = nullptr);

    // Tries the pending saves; true once nothing is left unsaved, or when the user chooses to
    // quit all the same.
    bool mayQuit(QWidget *over);
    // Quits the application once the pending saves allow it; the windows then close unasked.
    void quit(QWidget *over);
    // The quit the system asks for (a logout, `kill`): the pending saves are tried once, and what
    // still fails is told on standard error, since nobody may be there to answer; then the
    // application quits whatever a window says.
    void quitUnasked();
    // Closing the last window that keeps the application running quits it, so such a close of
    // this window waits for mayQuit.
    void guardClose(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isLastOpenWindow(const QWidget *window) const;

    ModelContext &context_;
    AuditLogger &auditLogger_;
    QList<QPointer<QWidget>> windows_;
    bool quitting_ = false;
};

} // namespace corvane
