#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvane::sshconfigfiles {

// The text of one configuration file, or why it could not be had.
struct ConfigText {
    std::optional<QString> text;
    QString failure; // a sentence naming the file
    // The file could not be opened at all: ssh, running as the same user, cannot read it either.
    bool unopenable = false;
};

// Reads a configuration file as UTF-8 text of at most `maximumBytes`. A pipe or device is
// refused before it is opened, so the read never waits on a writer.
ConfigText readConfigText(const QString &path, qint64 maximumBytes);

// The files one argument of an "include" line names, as ssh finds them: a path that is not
// absolute and does not begin with "~" lies in ~/.ssh; "~" and glob(7) wildcards are expanded;
// the names come in byte order. "~" alone is `home` when one is given, else glob's own ($HOME,
// as ssh has it). `failed` when the expansion itself failed (ssh refuses the file then).
struct IncludedPaths {
    QStringList paths;
    QStringList unnamable; // names that are not UTF-8, as a message shows them: ssh reads them
    bool failed = false;
};
IncludedPaths includedPaths(const QString &argument, const QString &home);

// Whether ssh, merely reading this line, may run a command of it ("Match exec"). Deliberately
// broad: any line naming both "match" and "exec" once quotes and backslashes are dropped, in any
// case, counts, so no spelling ssh accepts slips past; only a comment line (its first word
// after blanks begins with "#") does not. `line` is one line as ssh splits a file (at line
// feeds only).
bool mayRunCommandWhenRead(QStringView line);

// Whether ssh may take other files from this "include" line than the parser does: the parser
// splits lines and words also at characters ssh keeps in a word (vertical tab, form feed, the
// Unicode newlines and spaces), ends no word at a NUL, and ends the line at a carriage return
// that ssh takes as a blank. Broad, like `mayRunCommandWhenRead`.
bool mayIncludeOtherwise(QStringView line);

} // namespace corvane::sshconfigfiles
