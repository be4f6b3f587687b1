#pragma once

#include <QByteArray>
#include <QString>

namespace corvane {

// The home directory ssh works under: the one the password database gives the user, whatever
// $HOME says. ssh reads ~/.ssh/config there and expands "~" to it, so the app reads and writes
// ssh's files where ssh itself finds them.
QString sshUserHome();
// The same home in the bytes the system gives.
QByteArray sshUserHomeBytes();

// ssh's own configuration file under `home` (the password database's home when empty).
QString sshUserConfigPath(const QString &home = {});

} // namespace corvane
