#pragma once

#include "corvane/session/SSHToolPaths.h"

#include <QString>

namespace corvane {

class AuditSink;

// The tools and places a session works with; tests point them at fakes.
struct SSHSessionConfiguration {
    QString sshPath = defaultSshPath();
    QString sshKeygenPath = defaultSshKeygenPath();
    QString sshKeyscanPath = defaultSshKeyscanPath();
    // Empty: the home directory ssh reads its known hosts under (the password database's).
    QString homeDirectory;
    // Null: the application's audit trail.
    AuditSink *auditSink = nullptr;
};

} // namespace corvane
