#pragma once

#include "corvane/catalogue/StoreError.h"

#include <QString>

#include <cstddef>
#include <cstdint>

class QMessageBox;
class QWidget;

namespace corvane {

class AuditLogger;

// Tells the user that the store could not be written, over the window of `parent` (or on its
// own without one). The changes stay pending in the context, which writes them with its next
// save that succeeds.
QMessageBox *showSaveFailure(QWidget *parent, const StoreError &error);

// Tells the user that the store could not be read whole, so the lists may be missing entries.
QMessageBox *showFetchFailure(QWidget *parent, const StoreError &error);

// Tells the user that damage was found in the store after it opened, so nothing more is written
// to it.
QMessageBox *showStoreDamaged(QWidget *parent, const StoreError &error);

// Tells the user that the logger's audit entries cannot be written for now: the latest are kept
// and written later, and the notice counts the older ones given up meanwhile as it stays open.
QMessageBox *showAuditLogFailure(QWidget *parent, const StoreError &error, AuditLogger &logger);

// Asks, before Calvero quits, whether to quit although changes (when `changesUnsaved`) or
// `waitingAuditEntries` audit entries could not be saved, and says how many entries were given up
// already (`droppedAuditEntries`); true to quit all the same. Returns once answered.
bool askToQuitWithoutSaving(QWidget *parent, const StoreError &error, bool changesUnsaved,
                            size_t waitingAuditEntries, uint64_t droppedAuditEntries = 0);

// What was lost at a quit nobody could be asked about (the system asked for it): the same words as
// the question, with the store's reason.
QString unsavedAtQuitText(const StoreError &error, bool changesUnsaved, size_t waitingAuditEntries,
                          uint64_t droppedAuditEntries);

// Tells the user why the store cannot be opened, and returns once the notice is closed.
void tellOpenFailure(const StoreError &error);

} // namespace corvane
