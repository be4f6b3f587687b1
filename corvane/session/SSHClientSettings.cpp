/*
 * Runs `ssh -G` through a bounded process run started in the constructor, then reads the printed
 * settings for the userknownhostsfile line once the run ends. The names on that line are split as
 * bytes and checked to be UTF-8 before being decoded to paths. Either the file list or an error
 * text is kept before finished is emitted. The static parsers need no instance, and
 * SSHConfigRefusal reuses errorLinesIn and the error cap.
 */
#include "corvane/session/SSHClientSettings.h"

#include "corvane/catalogue/SystemPath.h"
#include "corvane/session/DiagnosticText.h"

#include <QFile>

#include <utility>

namespace corvane {
namespace {

// The trailing space makes only this exact keyword match, not a longer one that starts with the
// same letters.
constexpr QByteArrayView knownHostsKeyword = "userknownhostsfile ";
// ssh says this whenever its input is no terminal; it says nothing about the settings.
constexpr QByteArrayView noTerminalNotice = "Pseudo-terminal will not be allocated";
// At most this many non-empty lines of ssh's error output are shown.
constexpr int shownErrorLines = 2;

// A file list as ssh prints it, each name in its bytes. Quoted names (newer ssh) keep their blanks; older ssh
// prints the names as they are, so a word that does not begin a path (a "/" or "~") belongs to the name
// before it.
QList<QByteArray> splitFileList(const QByteArray &value)
{
    QList<QByteArray> words;
    // Quotes toggle a mode in which spaces stay inside the name. `"/a b" ~/c` gives "/a b" and
    // "~/c".
    if (value.contains('"')) {
        QByteArray current;
        bool quoted = false;
        bool inWord = false;
        for (char c : value) {
            if (c == '"') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                if (inWord) {
                    words.append(std::exchange(current, QByteArray()));
                }
                inWord = false;
            } else {
                current += c;
                inWord = true;
            }
        }
        if (inWord) {
            words.append(current);
        }
    } else {
        // "/x/my hosts ~/k" gives "/x/my hosts" and "~/k". A doubled space inside a name survives,
        // because the empty word between the spaces is joined on with its own space.
        for (const QByteArray &word : value.split(' ')) {
            const bool beginsAPath = word.startsWith('/') || word.startsWith('~');
            if (!words.isEmpty() && !beginsAPath) {
                words.last() += ' ' + word;
            } else {
                words.append(word);
            }
        }
    }
    // Empty entries come from an empty value or from a pair of quotes with nothing between them,
    // and none of them names a file.
    words.removeAll(QByteArray());
    return words;
}

// The "userknownhostsfile" line's names, in bytes; nothing without the line.
std::optional<QList<QByteArray>> knownHostsFileNamesIn(const QByteArray &settings)
{
    for (const QByteArray &line : settings.split('\n')) {
        if (line.startsWith(knownHostsKeyword)) {
            const QByteArray value = line.mid(knownHostsKeyword.size()).trimmed();
            // "none" gives an empty list, which means no files. That is kept apart from nullopt,
            // which means the line was missing.
            return value == "none" ? QList<QByteArray>() : splitFileList(value);
        }
    }
    return std::nullopt;
}

} // namespace

QString SSHClientSettings::errorLinesIn(const QByteArray &errors)
{
    QStringList lines;
    // Lines are trimmed before the notice test, so leading blanks do not hide the notice. Only the
    // first two remaining lines are escaped and kept.
    for (const QByteArray &line : errors.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(noTerminalNotice)) {
            continue;
        }
        lines.append(diagnosticText(trimmed));
        if (lines.size() == shownErrorLines) {
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

SSHClientSettings::SSHClientSettings(const QString &sshPath, const QStringList &connectionArguments)
    : run_(maximumOutputSize, timeoutMilliseconds, keptErrorSize)
{
    // Connected before the run is started, so runFinished sees whatever finish the run reports
    // from then on.
    connect(&run_, &BoundedProcessRun::finished, this, &SSHClientSettings::runFinished);
    run_.start(sshPath, settingsArguments(connectionArguments));
}

QStringList SSHClientSettings::settingsArguments(const QStringList &connectionArguments)
{
    // -G comes first, and the connection's own options and destination follow unchanged.
    QStringList arguments{QStringLiteral("-G")};
    arguments += connectionArguments;
    return arguments;
}

std::optional<QStringList> SSHClientSettings::knownHostsFilesIn(const QByteArray &settings)
{
    const std::optional<QList<QByteArray>> names = knownHostsFileNamesIn(settings);
    if (!names) {
        return std::nullopt;
    }
    QStringList files;
    for (const QByteArray &name : *names) {
        files.append(QFile::decodeName(name));
    }
    return files;
}

std::optional<QString> SSHClientSettings::unreadableKnownHostsFileIn(const QByteArray &settings)
{
    // A missing line gives an empty list here, so there is no complaint. runFinished reports the
    // missing line instead.
    for (const QByteArray &name : knownHostsFileNamesIn(settings).value_or(QList<QByteArray>())) {
        if (!systemPathText(name)) {
            return QStringLiteral(
                       "ssh keeps known host keys in %1, a name that is not UTF-8 text, so Calvero "
                       "can’t look up or keep this server’s key there. Rename the folder, or name "
                       "another file with UserKnownHostsFile in your ssh configuration.")
                .arg(diagnosticText(shownSystemPath(name).toUtf8()));
        }
    }
    return std::nullopt;
}

void SSHClientSettings::runFinished(bool succeeded)
{
    // The UTF-8 check comes first. When it fails, the list is never kept, so knownHostsFiles_
    // stays empty alongside this error text.
    if (succeeded) {
        // A name that would be read at another path leaves the host looking unknown: refused.
        if (const std::optional<QString> problem = unreadableKnownHostsFileIn(run_.output())) {
            errorText_ = *problem;
            emit finished();
            return;
        }
        knownHostsFiles_ = knownHostsFilesIn(run_.output());
    }
    // Reached when the run failed or its output had no userknownhostsfile line, and ssh's first
    // error lines are added. Output of "Bad configuration option: foo" gives "…for this server:
    // Bad configuration option: foo".
    if (!knownHostsFiles_) {
        const QString said = errorLinesIn(run_.errorOutput());
        errorText_ = QStringLiteral("ssh could not tell which settings it would use for this server") +
                     (said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said);
    }
    emit finished();
}

} // namespace corvane
