/*
 * Runs `ssh -G` synchronously for one host, under an optional configuration file, and returns text
 * only for a plain refusal: ssh started, finished normally before the deadline and exited nonzero.
 * A failure to start, a crash, a timeout or success all give nothing. Standard error is drained
 * while ssh runs, capped at the size SSHClientSettings keeps.
 */
#include "corvane/session/SSHConfigRefusal.h"

#include "corvane/session/SSHClientSettings.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>

namespace corvane {
namespace {

// ssh reads local files; a Match exec line may run a command of the user's.
constexpr int settingsTimeoutMilliseconds = 10000;
constexpr int pollMilliseconds = 50;

} // namespace

std::optional<QString> sshConfigRefusal(const QString &sshPath, const QString &configFile,
                                        const QString &host)
{
    QStringList arguments{QStringLiteral("-G")};
    if (!configFile.isEmpty()) {
        arguments << QStringLiteral("-F") << configFile;
    }
    // "--" ends the options, so a host beginning with a dash is taken as the destination.
    arguments << QStringLiteral("--") << host;
    QProcess ssh;
    // Input is the null device, so ssh reads end-of-file instead of waiting on input. Output is
    // discarded because only standard error is used.
    ssh.setStandardInputFile(QProcess::nullDevice());
    ssh.setStandardOutputFile(QProcess::nullDevice());
    ssh.start(sshPath, arguments);
    if (!ssh.waitForStarted(settingsTimeoutMilliseconds)) {
        return std::nullopt;
    }
    // Only the first of what ssh says is kept, however much a command of the user's prints.
    QByteArray errors;
    const auto keepErrors = [&] {
        const QByteArray said = ssh.readAllStandardError();
        // The pipe is always read empty, even past the cap, and only the remaining room is kept,
        // floored at zero. With 4000 bytes kept and 500 new, 96 are added.
        errors += said.left(std::max<qsizetype>(0, SSHClientSettings::keptErrorSize - errors.size()));
    };
    const QDeadlineTimer deadline(settingsTimeoutMilliseconds);
    while (!ssh.waitForFinished(pollMilliseconds)) {
        keepErrors();
        // waitForFinished also returns false when the process is already gone, so the state check
        // stops a loop that would otherwise spin until the deadline.
        if (deadline.hasExpired() || ssh.state() == QProcess::NotRunning) {
            ssh.kill();
            ssh.waitForFinished();
            return std::nullopt;
        }
    }
    keepErrors();
    // A crash, or an exit code of 0, is no refusal.
    if (ssh.exitStatus() != QProcess::NormalExit || ssh.exitCode() == 0) {
        return std::nullopt;
    }
    const QString said = SSHClientSettings::errorLinesIn(errors);
    return QStringLiteral("ssh refuses this configuration as a whole, so none of its hosts could connect") +
           (said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said);
}

} // namespace corvane
