#include "corvane/catalogue/SSHCommandLineValue.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/HostKeyError.h"
#include "corvane/session/HostKeyLookup.h"
#include "corvane/session/HostKeyScan.h"
#include "corvane/session/SSHClientSettings.h"
#include "corvane/session/SSHSession.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

namespace corvane {

void SSHSession::setHostKeyInfo(const std::optional<HostKeyInfo> &info)
{
    if (hostKeyInfo_ == info) {
        return;
    }
    hostKeyInfo_ = info;
    emit hostKeyInfoChanged();
    if (!hostKeyInfo_ && awaitingHostKeyDecision_) {
        // The prompt was answered "Reject" or dismissed. Its handler sets the state right
        // after clearing the key, so the attempt ends once that handler has returned.
        awaitingHostKeyDecision_ = false;
        const uint64_t attempt = attempt_;
        QTimer::singleShot(0, this, [this, attempt] { hostKeyDismissed(attempt); });
    }
}

QString SSHSession::hostKeyHost() const
{
    return profile_->hostname().isEmpty() ? profile_->sshAlias() : profile_->hostname();
}

std::optional<QString> SSHSession::commandLineProblem() const
{
    const auto problem =
        sshValuesProblem(profile_->sshAlias(), profile_->hostname(), profile_->username(), profile_->port());
    return problem ? std::optional(problem->message) : std::nullopt;
}

void SSHSession::checkHostKey()
{
    // Nothing reaches ssh-keygen, ssh-keyscan or ssh that they would misread or refuse.
    if (const std::optional<QString> problem = commandLineProblem()) {
        setState(SessionState::failed(*problem));
        return;
    }
    // An ssh that cannot be started says so at once, in the words its launch would use.
    const int launchError =
        ::access(QFile::encodeName(configuration_.sshPath).constData(), X_OK) != 0 ? errno : 0;
    if (launchError != 0) {
        setState(SessionState::failed(configuration_.sshPath + QStringLiteral(": ") +
                                      qt_error_string(launchError)));
        return;
    }
    // The known-hosts files are the ones ssh itself will read for this connection.
    clientSettings_ =
        std::make_unique<SSHClientSettings>(configuration_.sshPath, argBuilder_.buildArguments(*profile_));
    QObject::connect(clientSettings_.get(), &SSHClientSettings::finished, this,
                     &SSHSession::clientSettingsFinished);
}

void SSHSession::clientSettingsFinished()
{
    if (sender() != clientSettings_.get()) {
        return;
    }
    const std::optional<QStringList> files = clientSettings_->knownHostsFiles();
    if (!files) {
        setState(SessionState::failed(clientSettings_->errorText()));
        return;
    }
    hostKeyVerifier_.setKnownHostsFiles(*files);
    lookUpHostKey();
}

// ssh-keygen reads the files as the other tools run, off the event loop's back: a large or slow
// file never holds the window.
void SSHSession::lookUpHostKey()
{
    hostKeyLookup_ = std::make_unique<HostKeyLookup>(hostKeyVerifier_, hostKeyHost(), profile_->port());
    QObject::connect(hostKeyLookup_.get(), &HostKeyLookup::finished, this,
                     &SSHSession::hostKeyLookupFinished);
    hostKeyLookup_->start();
}

void SSHSession::hostKeyLookupFinished()
{
    if (sender() != hostKeyLookup_.get()) {
        return;
    }
    const bool known = hostKeyLookup_->isKnown();
    // Inside the lookup's own signal, and what follows may end the session: it goes from the
    // event loop.
    hostKeyLookup_.release()->deleteLater();
    if (known) {
        launchAfterHostKey();
        return;
    }
    scanHostKey();
}

void SSHSession::scanHostKey()
{
    const QString host = hostKeyHost();
    hostKeyScan_ = std::make_unique<HostKeyScan>(configuration_.sshKeyscanPath, host, profile_->port());
    QObject::connect(hostKeyScan_.get(), &HostKeyScan::finished, this, &SSHSession::hostKeyScanFinished);
}

void SSHSession::hostKeyScanFinished()
{
    if (sender() != hostKeyScan_.get()) {
        return;
    }
    const std::optional<QString> keyBlock = hostKeyScan_->result();
    const QString host = hostKeyHost();
    if (!keyBlock) {
        setState(SessionState::failed(HostKeyError::scanFailed(host).errorDescription()));
        return;
    }
    setHostKeyInfo(HostKeyInfo{QUuid::createUuid(), host, profile_->port(), *keyBlock});
    awaitingHostKeyDecision_ = true;
}

void SSHSession::hostKeyDismissed(uint64_t attempt)
{
    if (attempt != attempt_) {
        return; // the session disconnected or started another attempt meanwhile
    }
    setState(SessionState::failed(HostKeyError::rejected(hostKeyHost()).errorDescription()));
}

void SSHSession::trustHostKeyAndConnect()
{
    if (!hostKeyInfo_ || !awaitingHostKeyDecision_) {
        return;
    }
    if (std::optional<QString> error = hostKeyVerifier_.appendToKnownHosts(hostKeyInfo_->rawKeyBlock)) {
        // The key stays offered, so the user can answer again.
        setState(SessionState::failed(*error));
        return;
    }
    awaitingHostKeyDecision_ = false; // final: no later answer undoes it
    setHostKeyInfo(std::nullopt);
    launchAfterHostKey();
}

void SSHSession::rejectHostKey()
{
    if (!hostKeyInfo_ || !awaitingHostKeyDecision_) {
        return;
    }
    setHostKeyInfo(std::nullopt);
    setState(SessionState::idle());
}

// Ends whatever the host-key step of an earlier attempt still has going: the settings query, the
// lookup and the scan are stopped and a pending key is withdrawn without counting as an answer.
void SSHSession::endHostKeyStep()
{
    if (clientSettings_) {
        QObject::disconnect(clientSettings_.get(), nullptr, this, nullptr);
        clientSettings_.release()->deleteLater();
    }
    if (hostKeyLookup_) {
        QObject::disconnect(hostKeyLookup_.get(), nullptr, this, nullptr);
        hostKeyLookup_.release()->deleteLater();
    }
    if (hostKeyScan_) {
        // Possibly inside the scan's own signal: it is deleted (and its process killed) from
        // the event loop.
        QObject::disconnect(hostKeyScan_.get(), nullptr, this, nullptr);
        hostKeyScan_.release()->deleteLater();
    }
    awaitingHostKeyDecision_ = false;
    setHostKeyInfo(std::nullopt);
}

} // namespace corvane
