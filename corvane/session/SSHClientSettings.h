#pragma once

#include "corvane/session/BoundedProcessRun.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What ssh itself would use to connect, as `ssh -G` prints it, found without blocking the event
// loop. ssh reads its configuration under the password database's home, follows Host and Match
// blocks, and expands "~" and %-tokens, so the app looks up and keeps host keys where ssh does.
class SSHClientSettings : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumOutputSize = 1024 * 1024;
    static constexpr qsizetype keptErrorSize = 4096;
    // ssh reads local files, but a Match exec line may run a command of the user's.
    static constexpr int timeoutMilliseconds = 30000;

    // Runs `ssh -G` with the arguments of the connection (its options and destination). A run
    // still going is killed when this is destroyed.
    SSHClientSettings(const QString &sshPath, const QStringList &connectionArguments);

    // Once finished: the user's known-hosts files in ssh's order, none at all for "none"; or,
    // when ssh could not tell, why.
    const std::optional<QStringList> &knownHostsFiles() const { return knownHostsFiles_; }
    const QString &errorText() const { return errorText_; }

    // The "userknownhostsfile" line of `ssh -G` output, split into files; nothing without one.
    static std::optional<QStringList> knownHostsFilesIn(const QByteArray &settings);
    // Why the files that line names cannot be used: one is named in bytes that are not UTF-8, so
    // its text would name another file.
    static std::optional<QString> unreadableKnownHostsFileIn(const QByteArray &settings);
    // ssh's first words about why it failed, with control characters shown escaped.
    static QString errorLinesIn(const QByteArray &errors);
    // The arguments that make ssh print its settings for a connection instead of making it.
    static QStringList settingsArguments(const QStringList &connectionArguments);

signals:
    void finished();

private:
    void runFinished(bool succeeded);

    BoundedProcessRun run_;
    std::optional<QStringList> knownHostsFiles_;
    QString errorText_;
};

} // namespace corvane
