#include "corvane/catalogue/SSHConfigFiles.h"

#include "corvane/catalogue/SystemPath.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <glob.h>
#include <vector>

namespace corvane::sshconfigfiles {
namespace {

std::optional<QString> decodedStrictly(const QByteArray &bytes)
{
    // Stateless, so a sequence cut off at the end of the file counts as an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

ConfigText failure(const QString &text, bool unopenable = false)
{
    return {std::nullopt, text, unopenable};
}

// A home directory put in front of a glob pattern stands for itself, whatever it holds.
QString escapedForGlob(const QString &text)
{
    QString escaped;
    for (QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') ||
            c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return escaped;
}

} // namespace

ConfigText readConfigText(const QString &path, qint64 maximumBytes)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    // A pipe or a device could keep the read waiting for ever.
    if (info.exists() && !info.isFile()) {
        return failure(
            QStringLiteral("The file “%1” couldn’t be read because it isn’t a regular file.").arg(fileName));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(
            QStringLiteral("The file “%1” couldn’t be opened: %2").arg(fileName, file.errorString()), true);
    }
    // In pieces: one read of the whole bound would set aside that much for every small file.
    QByteArray bytes;
    while (bytes.size() <= maximumBytes) {
        const QByteArray piece = file.read(std::min<qint64>(64 * 1024, maximumBytes + 1 - bytes.size()));
        if (piece.isEmpty()) {
            break;
        }
        bytes += piece;
    }
    if (file.error() != QFileDevice::NoError) {
        return failure(
            QStringLiteral("The file “%1” couldn’t be read: %2").arg(fileName, file.errorString()));
    }
    if (bytes.size() > maximumBytes) {
        return failure(QStringLiteral("The file “%1” couldn’t be read because it is larger than %2 MB.")
                           .arg(fileName)
                           .arg(maximumBytes / (1024 * 1024)));
    }
    std::optional<QString> text = decodedStrictly(bytes);
    if (!text) {
        return failure(QStringLiteral("The file “%1” couldn’t be read because it isn’t valid UTF-8 text.")
                           .arg(fileName));
    }
    return {std::move(text), {}, false};
}

IncludedPaths includedPaths(const QString &argument, const QString &home)
{
    QString pattern = argument;
    if (!pattern.startsWith(QLatin1Char('/')) && !pattern.startsWith(QLatin1Char('~'))) {
        pattern = QStringLiteral("~/.ssh/") + pattern;
    }
    if (!home.isEmpty() && (pattern == u"~" || pattern.startsWith(QStringLiteral("~/")))) {
        pattern = escapedForGlob(home) + pattern.mid(1);
    }
    const QByteArray bytes = QFile::encodeName(pattern);
    if (bytes.contains('\0')) {
        return {{}, {}, true};
    }
    glob_t found{};
    // Sorted here, byte by byte, as ssh's C collation sorts them, whatever this process's locale.
    const int result = ::glob(bytes.constData(), GLOB_TILDE | GLOB_NOSORT, nullptr, &found);
    IncludedPaths included;
    if (result == 0) {
        std::vector<const char *> names(found.gl_pathv, found.gl_pathv + found.gl_pathc);
        std::ranges::sort(names, [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
        for (const char *name : names) {
            if (const std::optional<QString> text = systemPathText(QByteArray(name))) {
                included.paths.append(*text);
            } else {
                included.unnamable.append(shownSystemPath(QByteArray(name)));
            }
        }
    } else if (result != GLOB_NOMATCH) {
        included.failed = true;
    }
    ::globfree(&found);
    return included;
}

namespace {

bool isCommentLine(QStringView line)
{
    // ssh skips a line whose first word begins with "#", as it is here.
    const qsizetype first =
        std::ranges::find_if(line, [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); }) -
        line.begin();
    return first < line.size() && line[first] == QLatin1Char('#');
}

// The line in lower case without quotes and backslashes, so that however ssh groups and
// unescapes its words, the letters of each stay in order here.
QString foldedWords(QStringView line)
{
    QString folded;
    folded.reserve(line.size());
    for (QChar c : line) {
        if (c != QLatin1Char('"') && c != QLatin1Char('\'') && c != QLatin1Char('\\')) {
            folded += c.toLower();
        }
    }
    return folded;
}

} // namespace

bool mayRunCommandWhenRead(QStringView line)
{
    if (isCommentLine(line)) {
        return false;
    }
    const QString folded = foldedWords(line);
    return folded.contains(QStringLiteral("match")) && folded.contains(QStringLiteral("exec"));
}

bool mayIncludeOtherwise(QStringView line)
{
    if (isCommentLine(line) || !foldedWords(line).contains(QStringLiteral("include"))) {
        return false;
    }
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        switch (c.unicode()) {
        case 0x0000:
        case 0x000B: // line tabulation
        case 0x000C: // form feed
        case 0x0085: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            return true;
        case 0x000D: // a carriage return ending the line splits nothing
            if (i + 1 < line.size()) {
                return true;
            }
            break;
        default:
            if (c != QLatin1Char(' ') && c.category() == QChar::Separator_Space) {
                return true;
            }
        }
    }
    return false;
}

} // namespace corvane::sshconfigfiles
