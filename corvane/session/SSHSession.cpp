#include "corvane/session/SSHSession.h"

#include "Kestrix/process/PseudoTerminalHelpers.h"
#include "corvane/catalogue/AuditSink.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/ChildProcess.h"
#include "corvane/session/HostKeyLookup.h"
#include "corvane/session/HostKeyScan.h"
#include "corvane/session/SSHClientSettings.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace corvane {
namespace {

constexpr std::array<QByteArrayView, 3> addedEnvironment = {
    "TERM=xterm-256color",
    "COLORTERM=truecolor",
    "TERM_PROGRAM=Calvero",
};

constexpr std::array<QByteArrayView, 4> replacedEnvironmentNames = {
    "TERM",
    "COLORTERM",
    "TERM_PROGRAM",
    "TERM_PROGRAM_VERSION",
};

// The application's own environment with the terminal's identity set and its version removed.
std::vector<QByteArray> sshEnvironment()
{
    std::vector<QByteArray> environment;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArrayView text(*entry);
        const qsizetype equals = text.indexOf('=');
        const QByteArrayView name = equals < 0 ? text : text.first(equals);
        if (std::find(replacedEnvironmentNames.begin(), replacedEnvironmentNames.end(), name) ==
            replacedEnvironmentNames.end()) {
            environment.emplace_back(text.toByteArray());
        }
    }
    for (QByteArrayView entry : addedEnvironment) {
        environment.emplace_back(entry.toByteArray());
    }
    return environment;
}

// The line that changes to the profile's directory, quoted for a POSIX shell.
QByteArray changeDirectoryLine(const QString &directory)
{
    QString quoted = directory;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return (QStringLiteral("cd '") + quoted + QStringLiteral("'\n")).toUtf8();
}

} // namespace

SSHSession::SSHSession(std::shared_ptr<ServerProfile> profile, SSHSessionConfiguration configuration)
    : id_(QUuid::createUuid())
    , profile_(std::move(profile))
    , configuration_(std::move(configuration))
    , title_(profile_->displayName())
    , hostKeyVerifier_(configuration_.sshKeygenPath, configuration_.homeDirectory)
{
}

SSHSession::~SSHSession()
{
    // Unlike a plain release, the end of a session leaves no descriptor open and no child
    // running: the children are killed and reaped by their own destructors.
    clientSettings_.reset();
    hostKeyLookup_.reset();
    hostKeyScan_.reset();
    stopIO();
    closeConnectionDescriptors();
    auditClosing();
}

void SSHSession::setState(const SessionState &state)
{
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged();
}

void SSHSession::setTitle(const QString &title)
{
    if (title_ == title) {
        return;
    }
    title_ = title;
    emit titleChanged();
}

void SSHSession::setTerminalView(std::weak_ptr<HostOutputSink> view)
{
    terminalView_ = std::move(view);
    if (std::shared_ptr<HostOutputSink> sink = terminalView_.lock()) {
        sink->setOutputReleased([session = lifeline_.watch()] {
            if (SSHSession *alive = session.owner()) {
                alive->viewReleasedOutput();
            }
        });
    }
}

bool SSHSession::isReading() const
{
    return (reader_ && !readerEnded_) || outputTurnQueued_ || !pendingOutput_.empty();
}

AuditSink &SSHSession::auditSink() const
{
    return configuration_.auditSink ? *configuration_.auditSink : applicationAuditSink();
}

void SSHSession::audit(const QString &action)
{
    auditSink().log(action, QStringLiteral("Connection"), RiskLevel::readOnly, *profile_);
}

void SSHSession::auditClosing()
{
    // A close is recorded only for a connection whose opening was: a scan cancelled, a key
    // rejected or a launch that failed opened nothing.
    if (std::exchange(openingAudited_, false)) {
        audit(QStringLiteral("SSH connection closed"));
    }
}

void SSHSession::setWindowSize(int rows, int columns)
{
    windowRows_ = std::clamp(rows, 1, 0xFFFF);
    windowColumns_ = std::clamp(columns, 1, 0xFFFF);
    pty_.setWindowSize(windowRows_, windowColumns_);
}

void SSHSession::connect()
{
    if (state_.is(SessionState::Case::verifyingHostKey) || state_.is(SessionState::Case::connecting) ||
        state_.is(SessionState::Case::connected)) {
        return;
    }
    const uint64_t attempt = ++attempt_;
    endHostKeyStep();
    failureDetail_.clear();
    if (std::shared_ptr<HostOutputSink> view = terminalView_.lock()) {
        view->beginAttempt();
    }
    setState(SessionState::verifyingHostKey());
    if (attempt == attempt_) { // an observer may have disconnected at once
        checkHostKey();
    }
}

void SSHSession::launchAfterHostKey()
{
    const uint64_t attempt = attempt_;
    setState(SessionState::connecting());
    if (attempt != attempt_) {
        return;
    }
    if (std::optional<QString> error = launchSSH()) {
        setState(SessionState::failed(*error));
    }
}

std::optional<QString> SSHSession::launchSSH()
{
    if (std::optional<QString> problem = commandLineProblem()) {
        return problem;
    }
    // Whatever an earlier attempt left open is closed before a new pair takes its place; a
    // connection still open ends here.
    stopIO();
    closeConnectionDescriptors();
    auditClosing();
    if (std::optional<PTYError> error = pty_.open()) {
        return error->errorDescription();
    }
    // Remote programs must never see a 0 x 0 terminal.
    pty_.setWindowSize(windowRows_, windowColumns_);
    const kestrix::PseudoTerminalHelpers::Pipe sshErrors = kestrix::PseudoTerminalHelpers::openErrorPipe();
    if (sshErrors.error != 0) {
        pty_.closeDescriptors();
        return qt_error_string(sshErrors.error);
    }
    sshErrorFD_ = sshErrors.read;
    const uint64_t generation = ++generation_;
    // Reading starts before ssh does, so a failure to read leaves nothing running; what the reader
    // finds is shown from the event loop, after the view's fresh start below.
    if (const int error = startReading()) {
        ::close(sshErrors.write);
        stopIO();
        closeConnectionDescriptors();
        return qt_error_string(error);
    }

    auto started =
        ChildProcess::startOnTerminal(configuration_.sshPath, argBuilder_.buildArguments(*profile_),
                                      sshEnvironment(), pty_.slaveFD, sshErrors.write);
    ::close(sshErrors.write); // ssh holds its own copy
    if (auto *error = std::get_if<ChildLaunchError>(&started)) {
        stopIO();
        closeConnectionDescriptors();
        return error->message;
    }
    retireProcess();
    process_ = std::move(std::get<std::unique_ptr<ChildProcess>>(started));
    QObject::connect(process_.get(), &ChildProcess::exited, this, &SSHSession::childExited);
    pty_.closeSlave();
    if (std::shared_ptr<HostOutputSink> view = terminalView_.lock()) {
        view->beginConnection();
    }
    setState(SessionState::connected());
    if (generation != generation_) {
        return std::nullopt; // an observer of the state ended the connection already
    }
    profile_->setLastConnected(QDateTime::currentDateTimeUtc());
    audit(QStringLiteral("SSH connection opened to ") + profile_->displayHost());
    openingAudited_ = true;
    if (!profile_->workingDirectory().isEmpty()) {
        send(changeDirectoryLine(profile_->workingDirectory()));
    }
    return std::nullopt;
}

void SSHSession::disconnect()
{
    ++attempt_;
    endHostKeyStep();
    ++generation_;
    if (process_) {
        process_->terminate();
    }
    stopIO();
    closeConnectionDescriptors();
    retireProcess();
    setState(SessionState::disconnected());
    auditClosing();
}

void SSHSession::childExited()
{
    if (sender() != process_.get()) {
        return; // a child of an earlier connection
    }
    // Everything ssh wrote before it ended is still in the pseudo-terminal and its error pipe:
    // show it first, the remote side's output (in turns, as always) before ssh's last words. The
    // drain is bounded in case a leftover process keeps writing.
    if (!isReading()) {
        finishExit();
        return;
    }
    exitAfterOutput_ = true;
    if (reader_) {
        reader_->endWhenQuiet(quietAfterExit, size_t(maximumOutputAfterExit));
    }
    if (!outputTurnQueued_) {
        showOutputForATurn();
    }
}

void SSHSession::finishExit()
{
    exitAfterOutput_ = false;
    const auto alive = lifeline_.watch();
    const uint64_t generation = generation_;
    if (errorNotifier_ && errorNotifier_->isEnabled()) {
        readAvailableSshErrors(256);
    }
    if (!alive.owner() || generation != generation_) {
        return; // what was shown ended the connection already
    }
    // ssh's last words wait for the view's release: the session ends once all are shown.
    const auto waitForView = [this] {
        exitAfterOutput_ = !sshOutputWaitingForView_.isEmpty();
        return exitAfterOutput_;
    };
    if (waitForView()) {
        return;
    }
    if (process_ && changedHostKeyRefusal_.isRefusal(process_->waitStatus())) {
        // ssh refused the server's key; the state says so, and its warning goes with what to do
        // next, not onto the terminal.
        heldSshErrors_.clear();
        failureDetail_ = changedHostKeyRefusal_.refusalDetail(
            HostKeyVerifier::lookupTarget(hostKeyHost(), profile_->port()),
            hostKeyVerifier_.knownHostsPathIfNotDefault());
        disconnect();
        setState(
            SessionState::failed(QStringLiteral("Host key changed \u2014 connection blocked for security")));
        return;
    }
    showHeldSshErrors();
    if (!alive.owner() || generation != generation_) {
        return;
    }
    if (waitForView()) {
        return;
    }
    processExited();
}

void SSHSession::processExited()
{
    ++generation_;
    stopIO();
    closeConnectionDescriptors();
    retireProcess();
    // However ssh ended (the remote side logged out, the server dropped the connection, the port
    // refused it), the connection it opened is closed; recorded before the state is told, so a
    // reconnect made by an observer of the state comes after it.
    auditClosing();
    if (state_.is(SessionState::Case::connected)) {
        setState(SessionState::disconnected());
    }
}

void SSHSession::retireProcess()
{
    if (!process_) {
        return;
    }
    QObject::disconnect(process_.get(), &ChildProcess::exited, this, nullptr);
    // A child that ends later is let go once it has been reaped, not at the next connect.
    QObject::connect(process_.get(), &ChildProcess::exited, this, &SSHSession::releaseExitedProcesses,
                     Qt::QueuedConnection);
    retiredProcesses_.push_back(std::move(process_));
    // Possibly inside the child's own exit signal: the list is tidied from the event loop.
    QTimer::singleShot(0, this, &SSHSession::releaseExitedProcesses);
}

void SSHSession::releaseExitedProcesses()
{
    std::erase_if(retiredProcesses_,
                  [](const std::unique_ptr<ChildProcess> &child) { return child->hasExited(); });
}

} // namespace corvane
