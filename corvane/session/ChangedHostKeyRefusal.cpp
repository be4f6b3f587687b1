#include "corvane/session/ChangedHostKeyRefusal.h"

#include "corvane/session/DiagnosticText.h"

#include <algorithm>
#include <sys/wait.h>

namespace corvane {
namespace {

// ssh's last words are short; a longer line is something else.
constexpr qsizetype maximumLastLine = 256;

// ssh ends lines with "\n" or, while the terminal is raw, "\r\n".
QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) {
        line.chop(1);
    }
    return line;
}

// A value for a shell command line: as it is when it holds only characters no shell reads
// specially, else in single quotes.
QString shellWord(const QString &value)
{
    static const QString plain = QStringLiteral("+-./:=@_%,");
    bool quiet = !value.isEmpty();
    for (QChar c : value) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && !plain.contains(c)) {
            quiet = false;
            break;
        }
    }
    if (quiet) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

void ChangedHostKeyRefusal::reset()
{
    *this = ChangedHostKeyRefusal();
}

void ChangedHostKeyRefusal::sshErrorOutput(QByteArrayView chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    keptErrors_.append(chunk.first(std::min(chunk.size(), maximumKeptErrors - keptErrors_.size())));
    warningWindow_.append(chunk);
    if (warningWindow_.contains(warning)) {
        warningPending_ = true;
    }
    warningWindow_ = warningWindow_.right(warning.size() - 1);

    // The last line: what follows the last line feed, or the line it ends.
    const qsizetype lastBreak = withoutLineEnd(chunk).lastIndexOf('\n');
    if (lastBreak >= 0) {
        lastLine_.clear();
        chunk = chunk.sliced(lastBreak + 1);
    } else if (lastLineEnded_) {
        lastLine_.clear();
    }
    lastLine_.append(chunk.first(std::min(chunk.size(), maximumLastLine + 2 - lastLine_.size())));
    lastLineEnded_ = chunk.endsWith('\n');
}

void ChangedHostKeyRefusal::terminalOutput()
{
    warningPending_ = false;
}

bool ChangedHostKeyRefusal::isRefusal(int waitStatus) const
{
    return warningPending_ && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 255 &&
           withoutLineEnd(lastLine_) == lastWords;
}

QString ChangedHostKeyRefusal::refusalDetail(const QString &lookupTarget, const QString &knownHostsFile) const
{
    QString command = QStringLiteral("ssh-keygen ");
    if (!knownHostsFile.isEmpty()) {
        command += QStringLiteral("-f ") + shellWord(knownHostsFile) + QLatin1Char(' ');
    }
    command += QStringLiteral("-R ") + shellWord(lookupTarget);
    command = diagnosticText(command.toUtf8());
    const QString advice =
        QStringLiteral(
            "The server sent a different host key than the one you trusted before. This can mean "
            "someone is intercepting the connection, or that the server was reinstalled or its "
            "keys were regenerated. Check the fingerprint ssh gives for the new key with "
            "the server’s administrator, by another way than this connection. Only if it matches, remove the "
            "old key with:\n") +
        command + QStringLiteral("\nthen connect again and trust the new key.");
    const QString warning = diagnosticText(keptErrors_).trimmed();
    return warning.isEmpty() ? advice : warning + QStringLiteral("\n\n") + advice;
}

} // namespace corvane
