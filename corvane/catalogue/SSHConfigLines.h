#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

// The lines of an ssh client configuration, split and read as ssh reads them.
namespace corvane::sshconfiglines {

// Every newline character ends a line, so a CR LF pair leaves an empty line between them.
QStringList splitLines(const QString &text);

// The line without the blanks (tab and the Unicode space separators) at either end.
QString trimmedOfBlanks(const QString &line);

// One line: its keyword, lowercased, and its arguments. The keyword ends at a blank or at
// "=", and one "=" may stand between the keyword and its arguments.
struct ConfigLine {
    QString keyword;
    std::optional<QStringList> arguments; // absent when the line cannot be read
};
ConfigLine splitLine(const QString &line);

// A decimal integer: one optional sign, then ASCII digits only, within 64 bits.
std::optional<int64_t> parseInteger(const QString &text);

// A port as ssh reads it: a decimal number (kept whatever its size, so the import can say why
// it is refused), else the name of a TCP service ("ssh", "http"); nothing when it is neither.
std::optional<int64_t> parsePort(const QString &text);

} // namespace corvane::sshconfiglines
