/*
 * Builds the message boxes that tell the user the store could not be opened, read or written, or
 * that audit entries are lost. makeNotice builds a box with plain text only. The show functions
 * open it without blocking and return it, and it deletes itself once closed. The audit-log notice
 * keeps its count of lost entries current while it stays open. The quit question and the open
 * failure block until answered, and unsavedAtQuitText uses the same wording as the quit question
 * for a quit where nobody can be asked.
 */
#include "corvane/ui/StoreFailureNotice.h"

#include "corvane/catalogue/AuditLogger.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace corvane {
namespace {

// One notice's contents: objectName names the box, text is the headline and details become the
// informative text.
struct Notice {
    const char *objectName;
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString details;
};

// Built unshown, window-modal over the window of `parent` when there is one. Every text is plain:
// an error may quote file names or stored values.
QMessageBox *makeNotice(QWidget *parent, const Notice &notice)
{
    // The parent is the parent's top-level window, so the box sits over the whole window and not
    // over one widget.
    auto *box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setObjectName(QString::fromLatin1(notice.objectName));
    // The box deletes itself once closed, so a pointer the show functions return must not be used
    // after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) {
        // Blocks only the parent's window; without a parent the box keeps its default modality.
        box->setWindowModality(Qt::WindowModal);
    }
    box->setIcon(notice.icon);
    box->setWindowTitle(notice.title);
    box->setTextFormat(Qt::PlainText);
    box->setText(notice.text);
    box->setInformativeText(notice.details);
    // The message box reads its informative text as rich text when it looks like markup.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // Runs after the texts are set, so it covers each label that holds the informative text.
        label->setTextFormat(Qt::PlainText);
    }
    return box;
}

QMessageBox *openNotice(QWidget *parent, const Notice &notice)
{
    QMessageBox *box = makeNotice(parent, notice);
    // open() returns at once, so the caller goes on while the notice is shown.
    box->open();
    return box;
}

} // namespace

QMessageBox *showSaveFailure(QWidget *parent, const StoreError &error)
{
    // Each of these notices puts the store's own message first in the details, followed by what it
    // means for the user's data.
    return openNotice(parent,
                      {"saveFailure", QMessageBox::Warning, QStringLiteral("Changes Not Saved"),
                       QStringLiteral("Calvero could not save your changes."),
                       error.message + QStringLiteral("\n\nThey are kept while Calvero runs and are saved "
                                                      "with the next change that can be written, or when "
                                                      "you quit.")});
}

QMessageBox *showFetchFailure(QWidget *parent, const StoreError &error)
{
    return openNotice(parent,
                      {"fetchFailure", QMessageBox::Warning, QStringLiteral("Store Not Readable"),
                       QStringLiteral("Calvero could not read all of its store."),
                       error.message + QStringLiteral("\n\nThe lists may be missing servers or entries "
                                                      "until the store can be read again.")});
}

QMessageBox *showStoreDamaged(QWidget *parent, const StoreError &error)
{
    return openNotice(parent, {"storeDamaged", QMessageBox::Critical, QStringLiteral("Store Damaged"),
                               QStringLiteral("Calvero found damage in its store."),
                               error.message + QStringLiteral("\n\nChanges and audit entries made from now "
                                                              "on are kept only while Calvero runs.")});
}

namespace {

QString auditLogFailureDetails(const StoreError &error, uint64_t dropped)
{
    // Fills in the logger's cap on pending entries, so the words always match the limit it keeps.
    QString details = error.message + QStringLiteral("\n\nThe latest %1 entries are kept while Calvero runs "
                                                     "and are written as soon as the store accepts them.")
                                          .arg(AuditLogger::maximumPendingEntries);
    // One lost entry is singular, more are plural; with none, no sentence is added.
    if (dropped == 1) {
        details += QStringLiteral(" 1 older entry did not fit among them and is lost.");
    } else if (dropped > 1) {
        details += QStringLiteral(" %1 older entries did not fit among them and are lost.").arg(dropped);
    }
    return details;
}

} // namespace

QMessageBox *showAuditLogFailure(QWidget *parent, const StoreError &error, AuditLogger &logger)
{
    QMessageBox *box =
        openNotice(parent, {"auditLogFailure", QMessageBox::Warning, QStringLiteral("Audit Log Not Written"),
                            QStringLiteral("Calvero cannot write the audit log."),
                            auditLogFailureDetails(error, logger.droppedSinceWritingFailed())});
    // Entries are given up in bursts; the count is written once a burst is over.
    auto *recount = new QTimer(box);
    // Single-shot: one firing per burst of drops.
    recount->setSingleShot(true);
    // Each drop starts the timer only if it is not waiting already, so a burst of drops in one
    // pass of the event loop leads to one recount in the next pass.
    QObject::connect(&logger, &AuditLogger::entryDropped, recount, [recount] {
        if (!recount->isActive()) {
            recount->start(0);
        }
    });
    // The error is copied in, so the text can be rebuilt after the caller's object is gone; the
    // QPointer skips the recount if the logger has been destroyed, and the connection dies with
    // the box.
    QObject::connect(recount, &QTimer::timeout, box, [box, error, logger = QPointer<AuditLogger>(&logger)] {
        if (logger) {
            box->setInformativeText(auditLogFailureDetails(error, logger->droppedSinceWritingFailed()));
        }
    });
    return box;
}

namespace {

// The headline, chosen by what is unsaved: for example (false, 3) gives "could not write 3 audit
// log entries", (true, 0) names only the changes, and (true, 1) names both with "1 audit log
// entry".
QString unsavedAtQuit(bool changesUnsaved, size_t waitingAuditEntries)
{
    const QString entries = waitingAuditEntries == 1
                                ? QStringLiteral("1 audit log entry")
                                : QStringLiteral("%1 audit log entries").arg(waitingAuditEntries);
    if (!changesUnsaved) {
        return QStringLiteral("Calvero could not write %1 before quitting.").arg(entries);
    }
    if (waitingAuditEntries == 0) {
        return QStringLiteral("Calvero could not save your changes before quitting.");
    }
    return QStringLiteral("Calvero could not save your changes, nor write %1, before quitting.").arg(entries);
}

// Entries given up while the store was full are lost whatever the answer.
QString droppedBeforeQuitting(size_t waitingAuditEntries, uint64_t dropped)
{
    // With no lost entries nothing is added; otherwise the text starts with a space so it can
    // follow the headline directly.
    if (dropped == 0) {
        return {};
    }
    // With no waiting entries the headline names no entries, so "older" would have nothing to
    // refer to and the full wording is used.
    if (waitingAuditEntries == 0) {
        return dropped == 1 ? QStringLiteral(" 1 audit log entry did not fit while the store was full and is "
                                             "already lost.")
                            : QStringLiteral(" %1 audit log entries did not fit while the store was full and "
                                             "are already lost.")
                                  .arg(dropped);
    }
    return dropped == 1
               ? QStringLiteral(" 1 older entry did not fit while the store was full and is already lost.")
               : QStringLiteral(
                     " %1 older entries did not fit while the store was full and are already lost.")
                     .arg(dropped);
}

} // namespace

// The same sentences as the quit question, followed by a space and the store's message.
QString unsavedAtQuitText(const StoreError &error, bool changesUnsaved, size_t waitingAuditEntries,
                          uint64_t droppedAuditEntries)
{
    return unsavedAtQuit(changesUnsaved, waitingAuditEntries) +
           droppedBeforeQuitting(waitingAuditEntries, droppedAuditEntries) + QLatin1Char(' ') + error.message;
}

bool askToQuitWithoutSaving(QWidget *parent, const StoreError &error, bool changesUnsaved,
                            size_t waitingAuditEntries, uint64_t droppedAuditEntries)
{
    // Held by a QPointer because exec runs the event loop, and the box can be deleted during it if
    // its parent window closes.
    QPointer<QMessageBox> box =
        makeNotice(parent, {"quitWithoutSaving", QMessageBox::Warning, QStringLiteral("Quit Without Saving?"),
                            unsavedAtQuit(changesUnsaved, waitingAuditEntries) +
                                droppedBeforeQuitting(waitingAuditEntries, droppedAuditEntries),
                            error.message +
                                QStringLiteral("\n\nIf you quit now, they are lost. To keep them, stay, make "
                                               "room for the store, and quit again.")});
    // Turned off so the box is still there after exec to report which button was clicked; it is
    // deleted by hand below.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    QPushButton *quit = box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    QPushButton *stay = box->addButton(QStringLiteral("Don't Quit"), QMessageBox::RejectRole);
    // Both Return and Escape pick "Don't Quit", so only the destructive button quits.
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    // Blocks until the box is answered or closed.
    box->exec();
    // Gone with its window, should that close meanwhile: then nothing stays to be kept open.
    const bool quitting = !box || box->clickedButton() == quit;
    // Deleting through a null QPointer is harmless, which covers the case where the box was
    // already deleted.
    delete box.data();
    return quitting;
}

void tellOpenFailure(const StoreError &error)
{
    // Has no parent because it appears before any window exists; exec blocks, and delete-on-close
    // is still set, so the box removes itself once closed.
    QMessageBox *box =
        makeNotice(nullptr, {"openFailure", QMessageBox::Critical, QStringLiteral("Calvero Cannot Start"),
                             QStringLiteral("Calvero cannot open its store."), error.message});
    box->exec();
}

} // namespace corvane
