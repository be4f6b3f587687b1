/*
 * Converts between a stored server profile and the editable ProfileForm, and judges whether the
 * form can be saved. from() fills the form from a profile. problems() and isValid() check the
 * typed text with the command-line checks for the alias, host, port and user name. applyTo() and
 * makeProfile() write the values back, trimming only spaces and tabs from the ones that go to ssh.
 * A port that fails to parse falls back to 22 in both writers.
 */
#include "corvane/ui/ProfileForm.h"

#include "corvane/catalogue/SSHCommandLineValue.h"
#include "corvane/catalogue/ServerProfile.h"

namespace corvane {
namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Only spaces and tabs: a line break is part of the value.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin])) {
        ++begin;
    }
    // The end > begin bound keeps the two scans from crossing, so an all-blank text gives an empty
    // string rather than a negative length.
    while (end > begin && isSpaceOrTab(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

ProfileForm ProfileForm::from(const ServerProfile &profile)
{
    ProfileForm form;
    form.displayName = profile.displayName();
    form.sshAlias = profile.sshAlias();
    form.hostname = profile.hostname();
    form.portText = QString::number(profile.port());
    form.username = profile.username();
    form.environment = profile.environment();
    form.clientGroup = profile.clientGroup();
    // Joined with ", " so that splitTags on this text gives the same list back, as long as no tag
    // holds a comma, is empty or has blanks at its ends.
    form.tagsString = profile.tags().join(QStringLiteral(", "));
    form.notes = profile.notes();
    form.workingDirectory = profile.workingDirectory();
    form.preferredIdentity = profile.preferredIdentity();
    form.isFavorite = profile.isFavorite();
    return form;
}

QStringList ProfileForm::splitTags(const QString &tagsString)
{
    QStringList tags;
    // split keeps empty pieces, so "a,,b" yields "a", "" and "b"; the empty one is dropped below,
    // leaving a and b.
    for (const QString &piece : tagsString.split(QLatin1Char(','))) {
        QString tag = trimmedOfSpacesAndTabs(piece);
        if (!tag.isEmpty()) {
            tags.append(std::move(tag));
        }
    }
    return tags;
}

std::optional<int64_t> ProfileForm::portNumber() const
{
    const QString text = trimmedOfSpacesAndTabs(portText);
    // Plain digits only: no sign, no grouping, and few enough to stay far from overflow.
    if (text.isEmpty() || text.size() > 5) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (QChar c : text) {
        // Digits from other scripts fall outside '0' to '9' and are refused like any other
        // character.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    // Five digits reach at most 99999, so value cannot overflow. This check refuses "0", "00000"
    // and 65536 to 99999. For example, " 8080\t" trims to "8080" and gives 8080.
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

bool ProfileForm::isValid() const
{
    // These two checks come before problems() because an entirely empty name, or an empty host
    // with an empty alias, gets no message there but must still block saving.
    if (trimmedOfSpacesAndTabs(displayName).isEmpty()) {
        return false;
    }
    if (trimmedOfSpacesAndTabs(hostname).isEmpty() && trimmedOfSpacesAndTabs(sshAlias).isEmpty()) {
        return false;
    }
    return !problems().any();
}

ProfileForm::Problems ProfileForm::problems() const
{
    const auto messageOf = [](const std::optional<CommandLineValueProblem> &problem) {
        return problem ? std::optional(problem->message) : std::nullopt;
    };
    Problems problems;
    // Only a name that was typed yet is all blank gets a message; an empty one is left to isValid,
    // so a fresh sheet shows nothing.
    if (!displayName.isEmpty() && trimmedOfSpacesAndTabs(displayName).isEmpty()) {
        problems.displayName = QStringLiteral("The display name can’t be only blanks.");
    }
    const QString alias = trimmedOfSpacesAndTabs(sshAlias);
    if (!sshAlias.isEmpty() && alias.isEmpty()) {
        problems.sshAlias = QStringLiteral("The SSH alias can’t be only blanks.");
    } else {
        // Otherwise the trimmed alias, which may be empty, goes to hostNameProblem, and any
        // message it returns is kept.
        problems.sshAlias = messageOf(hostNameProblem(alias, QStringLiteral("SSH alias")));
    }
    const QString host = trimmedOfSpacesAndTabs(hostname);
    if (!hostname.isEmpty() && host.isEmpty()) {
        problems.hostname = QStringLiteral("The host name can’t be only blanks.");
    } else if (auto problem = hostNameProblem(host, QStringLiteral("host name"))) {
        problems.hostname = problem->message;
    } else if (sshAlias.isEmpty() && !trimmedOfSpacesAndTabs(displayName).isEmpty()) {
        problems.hostname = messageOf(missingHostProblem(alias, host));
    }
    if (!portNumber()) {
        problems.port = messageOf(portProblem(0)); // the same words as for any port ssh refuses
    }
    problems.username = messageOf(userNameProblem(trimmedOfSpacesAndTabs(username)));
    return problems;
}

void ProfileForm::applyTo(ServerProfile &profile) const
{
    profile.setDisplayName(displayName);
    profile.setSshAlias(trimmedOfSpacesAndTabs(sshAlias));
    profile.setHostname(trimmedOfSpacesAndTabs(hostname));
    // The fallback of 22 only matters for a form with an unreadable port.
    profile.setPort(portNumber().value_or(22));
    profile.setUsername(trimmedOfSpacesAndTabs(username));
    profile.setEnvironment(environment);
    profile.setClientGroup(clientGroup);
    profile.setTags(splitTags(tagsString));
    profile.setNotes(notes);
    profile.setWorkingDirectory(workingDirectory);
    profile.setPreferredIdentity(preferredIdentity);
    profile.setIsFavorite(isFavorite);
}

std::shared_ptr<ServerProfile> ProfileForm::makeProfile() const
{
    // Builds a new profile with the same conversions as applyTo, passed in the constructor's
    // order.
    return std::make_shared<ServerProfile>(
        displayName, trimmedOfSpacesAndTabs(sshAlias), trimmedOfSpacesAndTabs(hostname),
        portNumber().value_or(22), trimmedOfSpacesAndTabs(username), environment, clientGroup,
        splitTags(tagsString), notes, workingDirectory, preferredIdentity, isFavorite);
}

} // namespace corvane
