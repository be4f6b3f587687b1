#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvane {

// A profile's alias, host name, user name and port reach the command lines of ssh, ssh-keygen
// and ssh-keyscan. ssh reads a value that begins with "-" as an option, refuses a host name with
// blanks, commas, quotes, control characters or shell characters ("hostname contains invalid
// characters"), takes what comes before an "@" of a destination as the user name and an
// "ssh://" destination as an address with its own user and port, and refuses a port outside 1
// to 65535; ssh-keyscan splits its host at blanks and commas, so a key would be recorded under
// names never contacted. The editor, the import and the connection all ask here.
struct CommandLineValueProblem {
    QString summary; // a few words for a list row: "contains “,”"
    QString message; // the sentence shown beside a field or on a failed connection
};

// `what` names the value in the message ("host name", "SSH alias").
std::optional<CommandLineValueProblem> hostNameProblem(const QString &host, const QString &what);
std::optional<CommandLineValueProblem> userNameProblem(const QString &user);
std::optional<CommandLineValueProblem> portProblem(int64_t port);
// Neither a host name nor an alias: ssh would be given no host.
std::optional<CommandLineValueProblem> missingHostProblem(const QString &sshAlias, const QString &hostname);

// The first problem of a profile's alias, host name, user name and port, in that order, then a
// missing host.
std::optional<CommandLineValueProblem> sshValuesProblem(const QString &sshAlias, const QString &hostname,
                                                        const QString &username, int64_t port);

} // namespace corvane
