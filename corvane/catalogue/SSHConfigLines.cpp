#include "corvane/catalogue/SSHConfigLines.h"

#include <QByteArray>

#include <netdb.h>
#include <netinet/in.h>
#include <utility>

namespace corvane::sshconfiglines {
namespace {

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // line tabulation
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

// Tab and the Unicode space separators; never a newline.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The arguments of a line as ssh reads them: blanks separate them; single or double quotes
// group blanks into one (the quotes themselves are dropped, also inside a word); a backslash
// keeps a following backslash, quote or, outside quotes, blank as it is; an unquoted word that
// begins with "#" ends the line. A quote left open makes the line unreadable.
std::optional<QStringList> splitArguments(QStringView text)
{
    QStringList arguments;
    QString current;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (quote.isNull()) {
            if (isBlank(c)) {
                if (inWord) {
                    arguments.append(std::exchange(current, QString()));
                    inWord = false;
                }
            } else if (!inWord && c == QLatin1Char('#')) {
                break;
            } else if (c == QLatin1Char('\\') &&
                       (next == QLatin1Char('\\') || isQuote(next) || isBlank(next))) {
                current += next;
                inWord = true;
                ++i;
            } else if (isQuote(c)) {
                quote = c;
                inWord = true;
            } else {
                current += c;
                inWord = true;
            }
        } else if (c == QLatin1Char('\\') && (next == QLatin1Char('\\') || next == quote)) {
            current += next;
            ++i;
        } else if (c == quote) {
            quote = QChar();
        } else {
            current += c;
        }
    }
    if (!quote.isNull()) {
        return std::nullopt;
    }
    if (inWord) {
        arguments.append(current);
    }
    return arguments;
}

} // namespace

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QString trimmedOfBlanks(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(line[end - 1])) {
        --end;
    }
    return line.mid(begin, end - begin);
}

ConfigLine splitLine(const QString &line)
{
    qsizetype end = 0;
    while (end < line.size() && !isBlank(line[end]) && line[end] != QLatin1Char('=')) {
        ++end;
    }
    qsizetype rest = end;
    while (rest < line.size() && isBlank(line[rest])) {
        ++rest;
    }
    if (rest < line.size() && line[rest] == QLatin1Char('=')) {
        ++rest;
    }
    return {line.left(end).toLower(), splitArguments(QStringView(line).mid(rest))};
}

std::optional<int64_t> parseInteger(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate towards the sign so that the most negative value fits too.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        if (__builtin_mul_overflow(value, 10, &value) ||
            (negative ? __builtin_sub_overflow(value, digit, &value)
                      : __builtin_add_overflow(value, digit, &value))) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<int64_t> parsePort(const QString &text)
{
    if (const std::optional<int64_t> number = parseInteger(text)) {
        return number;
    }
    const QByteArray name = text.toUtf8();
    if (name.isEmpty() || name.contains('\0')) {
        return std::nullopt;
    }
    servent entry{};
    servent *found = nullptr;
    char buffer[4096];
    if (::getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) {
        return std::nullopt;
    }
    return ntohs(uint16_t(found->s_port));
}

} // namespace corvane::sshconfiglines
