/*
 * Finds ssh's home directory from the password database entry for the real user id, falls back to
 * $HOME and then to "/", and from those bytes derives the decoded path and the path of
 * .ssh/config.
 */
#include "corvane/catalogue/SSHUserHome.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvane {

QByteArray sshUserHomeBytes()
{
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(bufferSize > 0 ? bufferSize : 16384));
    passwd entry{};
    passwd *found = nullptr;
    // The buffer starts at the size sysconf reports, or 16384 when it reports none, and doubles on
    // each ERANGE until it reaches 1 MiB; an entry still too large then leaves `found` null and
    // takes the fallback.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir || !*found->pw_dir) {
        // No entry: ssh cannot run either; $HOME, in its own bytes, is the best guess.
        const QByteArray home = qgetenv("HOME");
        return home.isEmpty() ? QByteArray("/") : home;
    }
    return QByteArray(found->pw_dir);
}

QString sshUserHome()
{
    return QFile::decodeName(sshUserHomeBytes());
}

QString sshUserConfigPath(const QString &home)
{
    return QDir(home.isEmpty() ? sshUserHome() : home).filePath(QStringLiteral(".ssh/config"));
}

} // namespace corvane
