#pragma once

#include <QString>

namespace corvane {

// Where the system's OpenSSH tools are installed: what sessions, the host-key prompt and the
// config import run unless they are pointed elsewhere (tests point them at fakes).
inline QString defaultSshPath()
{
    return QStringLiteral("/usr/bin/ssh");
}

inline QString defaultSshKeygenPath()
{
    return QStringLiteral("/usr/bin/ssh-keygen");
}

inline QString defaultSshKeyscanPath()
{
    return QStringLiteral("/usr/bin/ssh-keyscan");
}

} // namespace corvane
