#include "corvane/catalogue/SSHCommandLineValue.h"

namespace corvane {
namespace {

// The characters ssh itself refuses in a host name, besides blanks and controls.
constexpr QStringView refusedInHostNames = u"'`\"$\\;&<>|(){},";
// ssh refuses these in a user name; "$" and a backslash stay allowed (DOMAIN\user). Commas,
// blanks and controls never belong in one either.
constexpr QStringView refusedInUserNames = u"'`\";&<>|(){},";

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

std::optional<CommandLineValueProblem> valueProblem(const QString &value, const QString &what,
                                                    QStringView refused)
{
    if (value.startsWith(QLatin1Char('-'))) {
        return CommandLineValueProblem{
            QStringLiteral("begins with “-”"),
            QStringLiteral("The %1 can’t begin with “-”: ssh would read it as an option.").arg(what)};
    }
    for (QChar c : value) {
        QString contained;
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

} // namespace

std::optional<CommandLineValueProblem> hostNameProblem(const QString &host, const QString &what)
{
    return valueProblem(host, what, refusedInHostNames);
}

std::optional<CommandLineValueProblem> userNameProblem(const QString &user)
{
    return valueProblem(user, QStringLiteral("user name"), refusedInUserNames);
}

std::optional<CommandLineValueProblem> sshValuesProblem(const QString &sshAlias, const QString &hostname,
                                                        const QString &username)
{
    if (auto problem = hostNameProblem(sshAlias, QStringLiteral("SSH alias"))) {
        return problem;
    }
    if (auto problem = hostNameProblem(hostname, QStringLiteral("host name"))) {
        return problem;
    }
    return userNameProblem(username);
}

} // namespace corvane
