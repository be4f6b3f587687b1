#pragma once

#include <QString>

#include <optional>

namespace corvane {

// ssh refuses its configuration as a whole over one bad line (a port that is no number, in any
// block): then no host in it can connect. Asks ssh for the settings of `host`, from `configFile`
// (or ssh's own files when empty), and returns why ssh refuses them, in its words with control
// characters escaped; nothing when ssh takes them or cannot tell in time. Waits for ssh: for a
// background thread only.
std::optional<QString> sshConfigRefusal(const QString &sshPath, const QString &configFile,
                                        const QString &host);

} // namespace corvane
