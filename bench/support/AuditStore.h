#pragma once

#include "corvane/catalogue/PersistentModel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A large store of the application's own schema, made by a bench in a folder of its own: the
// profiles saved through the catalogue, then the audit entries written straight into their table
// in one transaction.
namespace benchstore {

// One audit entry as its table holds it, but for the id each gets of its own.
struct AuditEntry {
    // After the entry before; the clock starts half a minute per entry before now.
    int64_t millisecondsAfterPrevious = 0;
    QByteArray serverDisplayName;
    QByteArray serverHostname;
    QByteArray clientGroup;
    QByteArray environment;
    QByteArray commandCategory;
    QByteArray riskLevel;
    QByteArray actionDescription;
};

// The store's file in `directory`.
QString storePathIn(const QString &directory);

// Makes the store in `directory` with `profiles`, then `entries` audit entries, entry `i` as
// `entryAt(i)` says, called in order. Says on standard error why it failed.
bool fillStore(const QString &directory,
               const std::vector<std::shared_ptr<corvane::PersistentModel>> &profiles, int entries,
               const std::function<AuditEntry(int)> &entryAt);

} // namespace benchstore
