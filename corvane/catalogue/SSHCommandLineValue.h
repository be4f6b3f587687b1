#pragma once

#include <QString>

#include <optional>

namespace corvane {

// A profile's alias, host name and user name reach the command lines of ssh, ssh-keygen and
// ssh-keyscan. ssh reads a value that begins with "-" as an option, refuses a host name with
// blanks, commas, quotes, control characters or shell characters ("hostname contains invalid
// characters"), and ssh-keyscan splits its host at blanks and commas, so a key would be
// recorded under names never contacted. The editor, the import and the connection all ask here.
struct CommandLineValueProblem {
    QString summary; // a few words for a list row: "contains “,”"
    QString message; // the sentence shown beside a field or on a failed connection
};

// `what` names the value in the message ("host name", "SSH alias").
std::optional<CommandLineValueProblem> hostNameProblem(const QString &host, const QString &what);
std::optional<CommandLineValueProblem> userNameProblem(const QString &user);

// The first problem of a profile's alias, host name and user name, in that order.
std::optional<CommandLineValueProblem> sshValuesProblem(const QString &sshAlias, const QString &hostname,
                                                        const QString &username);

} // namespace corvane
