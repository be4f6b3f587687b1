/*
 * Checks a profile's alias, host name, user name and port before they reach ssh command lines,
 * returning the first problem found as a short summary plus a message naming the value.
 * valueProblem applies the rules shared by host and user names: a leading "-", blanks, control
 * characters and a per-kind set of refused characters. destinationProblem adds the "@" and "://"
 * checks that only host names get. sshValuesProblem runs the field checks in a fixed order and
 * stops at the first problem, so a profile gets one message at a time.
 */
#include "corvane/catalogue/SSHCommandLineValue.h"

namespace corvane {
namespace {

// The characters ssh itself refuses in a host name, besides blanks and controls.
constexpr QStringView refusedInHostNames = u"'`\"$\\;&<>|(){},";
// ssh refuses these in a user name; "$" and a backslash stay allowed (DOMAIN\user), and so does
// "@" (user@REALM: ssh splits a destination at its last "@"). Commas, blanks and controls never
// belong in one either.
constexpr QStringView refusedInUserNames = u"'`\";&<>|(){},";

// Only the Cc category counts; format characters and other invisible code points pass.
bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

std::optional<CommandLineValueProblem> valueProblem(const QString &value, const QString &what,
                                                    QStringView refused)
{
    // Tested before the characters, so "-a b" reports the leading dash rather than the blank.
    if (value.startsWith(QLatin1Char('-'))) {
        return CommandLineValueProblem{
            QStringLiteral("begins with “-”"),
            QStringLiteral("The %1 can’t begin with “-”: ssh would read it as an option.").arg(what)};
    }
    // Stops at the first offending character: "a b;c" reports "contains blanks" because the blank
    // comes before the ";".
    for (QChar c : value) {
        QString contained;
        // Tested first, so a tab, which is both a space and a control character, is reported as
        // blanks.
        if (c.isSpace()) {
            contained = QStringLiteral("blanks");
        } else if (isControl(c)) {
            contained = QStringLiteral("control characters");
        } else if (refused.contains(c)) {
            contained = QStringLiteral("“%1”").arg(c);
        } else {
            continue;
        }
        return CommandLineValueProblem{
            QStringLiteral("contains %1").arg(contained),
            QStringLiteral("The %1 can’t contain %2: ssh refuses it.").arg(what, contained)};
    }
    return std::nullopt;
}

CommandLineValueProblem addressProblem(const QString &what)
{
    return CommandLineValueProblem{
        QStringLiteral("is an address"),
        QStringLiteral("The %1 can’t be an address such as ssh://host: ssh would take its user and port "
                       "from it. Put the host, user and port in their own fields.")
            .arg(what)};
}

// What ssh would read as something other than a host: a user name before an "@", or an address.
std::optional<CommandLineValueProblem> destinationProblem(const QString &host, const QString &what)
{
    // "@" is not in refusedInHostNames, so it is caught here; user names keep it allowed.
    if (host.contains(QLatin1Char('@'))) {
        return CommandLineValueProblem{
            QStringLiteral("contains “@”"),
            QStringLiteral("The %1 can’t contain “@”: ssh would read what comes before it as the user "
                           "name. Put the user name in its own field.")
                .arg(what)};
    }
    if (host.contains(QStringLiteral("://"))) {
        return addressProblem(what);
    }
    return std::nullopt;
}

} // namespace

std::optional<CommandLineValueProblem> hostNameProblem(const QString &host, const QString &what)
{
    if (auto problem = valueProblem(host, what, refusedInHostNames)) {
        return problem;
    }
    return destinationProblem(host, what);
}

std::optional<CommandLineValueProblem> userNameProblem(const QString &user)
{
    const QString what = QStringLiteral("user name");
    if (auto problem = valueProblem(user, what, refusedInUserNames)) {
        return problem;
    }
    // "ssh://u" before "@host" would make the whole destination an address.
    if (user.contains(QStringLiteral("://"))) {
        return addressProblem(what);
    }
    return std::nullopt;
}

std::optional<CommandLineValueProblem> portProblem(int64_t port)
{
    // For example, 0 and 65536 both fail, with the summary "port 0" or "port 65536".
    if (port >= 1 && port <= 65535) {
        return std::nullopt;
    }
    return CommandLineValueProblem{QStringLiteral("port %1").arg(port),
                                   QStringLiteral("The port must be a whole number from 1 to 65535.")};
}

std::optional<CommandLineValueProblem> missingHostProblem(const QString &sshAlias, const QString &hostname)
{
    // An empty value passes every earlier check, so this is the only place emptiness is judged.
    if (!sshAlias.isEmpty() || !hostname.isEmpty()) {
        return std::nullopt;
    }
    return CommandLineValueProblem{QStringLiteral("no host"),
                                   QStringLiteral("Enter a host name or an SSH alias.")};
}

std::optional<CommandLineValueProblem> sshValuesProblem(const QString &sshAlias, const QString &hostname,
                                                        const QString &username, int64_t port)
{
    if (auto problem = hostNameProblem(sshAlias, QStringLiteral("SSH alias"))) {
        return problem;
    }
    if (auto problem = hostNameProblem(hostname, QStringLiteral("host name"))) {
        return problem;
    }
    if (auto problem = userNameProblem(username)) {
        return problem;
    }
    if (auto problem = portProblem(port)) {
        return problem;
    }
    // Comes last, so a malformed alias or host name is reported before an absent host.
    return missingHostProblem(sshAlias, hostname);
}

} // namespace corvane
