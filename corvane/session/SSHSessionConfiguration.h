#pragma once

#include <QString>

namespace corvane {

class AuditSink;

// The tools and places a session works with; tests point them at fakes.
struct SSHSessionConfiguration {
    QString sshPath = QStringLiteral("/usr/bin/ssh");
    QString sshKeygenPath = QStringLiteral("/usr/bin/ssh-keygen");
    QString sshKeyscanPath = QStringLiteral("/usr/bin/ssh-keyscan");
    // Empty: the home directory ssh reads its known hosts under (the password database's).
    QString homeDirectory;
    // Null: the application's audit trail.
    AuditSink *auditSink = nullptr;
};

} // namespace corvane
