#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvane {

// Tells ssh's own refusal of a changed host key from text that only holds its words. ssh warns
// "REMOTE HOST IDENTIFICATION HAS CHANGED" on its error output while it checks the key, before
// authentication starts, ends with "Host key verification failed." and exits with status 255
// without writing to the terminal. A login banner and the instructions of keyboard-interactive
// prompts come on the same error output, later, and may quote the warning word for word; but
// then ssh goes on to prompt on the terminal or run the shell, or ends with other last words.
class ChangedHostKeyRefusal {
public:
    static constexpr QByteArrayView warning = "REMOTE HOST IDENTIFICATION HAS CHANGED";
    static constexpr QByteArrayView lastWords = "Host key verification failed.";
    // ssh's warning is some twenty lines; more than this of its error output is not kept.
    static constexpr qsizetype maximumKeptErrors = 16 * 1024;

    // A new connection: nothing seen yet.
    void reset();

    // ssh's error output as it comes, in any pieces.
    void sshErrorOutput(QByteArrayView chunk);
    // Bytes came through the terminal: ssh got past the key check (a prompt, the remote side).
    void terminalOutput();

    // The warning came and nothing since shows ssh going on; it may still be a refusal.
    bool isPending() const { return warningPending_; }
    // At ssh's exit, with its wait status: whether it refused the server's changed key.
    bool isRefusal(int waitStatus) const;

    // What to show for a refusal: ssh's warning for this connection, as plain text with control
    // characters escaped, then what to do next: check the new key's fingerprint by some other
    // way, then remove the old line (`lookupTarget` as the known-hosts file names the host;
    // `knownHostsFile` when it is not ssh-keygen's default).
    QString refusalDetail(const QString &lookupTarget, const QString &knownHostsFile) const;

private:
    // The end of the error output seen so far, enough to find the warning split across pieces.
    QByteArray warningWindow_;
    // The error output's last line (bounded), and whether it is still being written.
    QByteArray lastLine_;
    bool lastLineEnded_ = false;
    bool warningPending_ = false;
    // The first of ssh's error output on this connection.
    QByteArray keptErrors_;
};

} // namespace corvane
