#pragma once

#include "Kestrix/core/Lifeline.h"
#include "Kestrix/process/PseudoTerminalReader.h"
#include "Kestrix/process/TimeSlicedFeed.h"
#include "corvane/session/ChangedHostKeyRefusal.h"
#include "corvane/session/HostKeyInfo.h"
#include "corvane/session/HostKeyVerifier.h"
#include "corvane/session/HostOutputSink.h"
#include "corvane/session/PTYBridge.h"
#include "corvane/session/SSHArgumentBuilder.h"
#include "corvane/session/SSHSessionConfiguration.h"
#include "corvane/session/SessionState.h"

#include <QByteArray>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace corvane {

class AuditSink;
class ChildProcess;
class HostKeyLookup;
class HostKeyScan;
class SSHClientSettings;
class ServerProfile;

// One SSH connection to one server profile: the system's ssh on a pseudo-terminal, its output
// handed to a terminal view, the user's bytes written back. Everything but the reading of the
// pseudo-terminal runs on the main thread: a reader thread reads it (a pty's read can sleep on the
// kernel's tty worker) and wakes the session, which takes the chunks on the main thread. Writes go
// through a socket notifier and the child's exit arrives through a process descriptor, so the main
// thread never blocks on a descriptor.
class SSHSession : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype readChunkSize = 4096;
    // What the pseudo-terminal may still give after ssh ended before the session stops reading it:
    // a process ssh left behind may hold it open and keep writing.
    static constexpr qsizetype maximumOutputAfterExit = 256 * readChunkSize;
    // ... and how long it stays quiet before the output counts as ended.
    static constexpr std::chrono::milliseconds quietAfterExit{20};
    // What the reader reads ahead of what has been shown: while this waits (the view holds, or the
    // main thread is busy), the pseudo-terminal is not read, and a flooding host waits on it.
    static constexpr qsizetype maximumReadAhead = 16 * readChunkSize;
    // Bytes waiting for the pseudo-terminal beyond this are dropped, so a host that stops
    // reading cannot make the window block or grow without bound.
    static constexpr qsizetype maximumPendingInput = 16 * 1024 * 1024;
    // ssh's error output after a changed-key warning waits this long at most to be shown (ssh
    // refuses at once), and no more than this much of it.
    static constexpr int maximumSshErrorHoldMilliseconds = 1000;
    static constexpr qsizetype maximumHeldSshErrors = 64 * 1024;

    explicit SSHSession(std::shared_ptr<ServerProfile> profile, SSHSessionConfiguration configuration = {});
    ~SSHSession() override;

    const QUuid &id() const { return id_; }
    const std::shared_ptr<ServerProfile> &profile() const { return profile_; }

    const SessionState &state() const { return state_; }
    void setState(const SessionState &state);
    const QString &title() const { return title_; }
    void setTitle(const QString &title);
    // The scanned key awaiting the user's decision.
    const std::optional<HostKeyInfo> &hostKeyInfo() const { return hostKeyInfo_; }
    void setHostKeyInfo(const std::optional<HostKeyInfo> &info);
    // What explains this attempt's failure beyond its state's message (ssh's warning about a
    // changed host key, and what to do); empty otherwise. Each attempt starts without one.
    const QString &failureDetail() const { return failureDetail_; }
    const std::weak_ptr<HostOutputSink> &terminalView() const { return terminalView_; }
    void setTerminalView(std::weak_ptr<HostOutputSink> view);

    const SSHSessionConfiguration &configuration() const { return configuration_; }
    const PTYBridge &pty() const { return pty_; }
    const SSHArgumentBuilder &argBuilder() const { return argBuilder_; }
    // The running ssh client, or null.
    const ChildProcess *process() const { return process_.get(); }
    // Whether output is being read (the reader has not ended), or waits to be shown.
    bool isReading() const;
    // Whether a disconnect now would record the connection's close in the audit log.
    bool closeIsAudited() const { return openingAudited_; }
    // Bytes read from the pseudo-terminal that wait to be taken by the main thread.
    qsizetype outputReadAhead() const;
    qsizetype pendingInputSize() const { return pendingInput_.size() - pendingInputOffset_; }

    // One connection attempt; does nothing while one is under way or connected. It passes
    // the host-key step first: a known key goes on to ssh, an unknown one is scanned and
    // waits for the user's decision.
    void connect();
    // The answer "Trust and Connect": records the pending key and starts ssh, once.
    void trustHostKeyAndConnect();
    // The answer "Reject": ends the attempt as failed. Does nothing once a decision was made.
    void rejectHostKey();
    // Opens the pseudo-terminal and starts ssh; the error text when that fails.
    std::optional<QString> launchSSH();
    // What became of bytes given to send: taken whole, or refused whole and why.
    enum class SendResult { sent, notConnected, inputFull };
    // Writes the bytes, in order and completely, while connected. They are taken whole or not at
    // all: refused while not connected, and when they do not fit beside the input still waiting
    // for the pseudo-terminal.
    SendResult send(QByteArrayView bytes);
    void disconnect();
    // ssh's own output (its error stream), shown as the terminal's: at once, or after the view's
    // hold on its output ends, before any more of the terminal's output.
    void handleOutput(QByteArrayView chunk);

    // The window size in cells: applied now when the pseudo-terminal is open, and to every
    // pseudo-terminal opened later, before ssh starts.
    void setWindowSize(int rows, int columns);

signals:
    void stateChanged();
    void titleChanged();
    void hostKeyInfoChanged();

private:
    AuditSink &auditSink() const;
    QString hostKeyHost() const;
    // Why the profile's alias, host or user name cannot go on a command line, if it cannot.
    std::optional<QString> commandLineProblem() const;
    void checkHostKey();
    void clientSettingsFinished();
    void lookUpHostKey();
    void hostKeyLookupFinished();
    void scanHostKey();
    void hostKeyScanFinished();
    void hostKeyDismissed(uint64_t attempt);
    void launchAfterHostKey();
    void endHostKeyStep();
    void audit(const QString &action);
    // Records the close of the connection whose opening was recorded, once.
    void auditClosing();
    // 0, or the errno value of why the terminal cannot be read.
    int startReading();
    void readerWoke(uint64_t generation);
    enum class OutputRead { read, wouldBlock, ended };
    OutputRead readOutputChunk();
    void showOutputForATurn();
    void queueOutputTurn();
    bool viewHoldsOutput() const;
    void waitWhileViewHoldsOutput();
    void viewReleasedOutput();
    // Shows what it can of a piece, stopping after a costly command once the slice is spent.
    size_t showOutputPiece(QByteArrayView piece, const std::function<bool()> &sliceSpent);
    void finishExit();
    void readAvailableSshErrors(int maximumChunks);
    void handleSshErrorOutput(QByteArrayView chunk);
    void showHeldSshErrors();
    // Shows what of ssh's output waits for the view: false while some still waits (the view holds,
    // and its release goes on) or when showing it ended the connection.
    bool showSshOutputWaitingForView();
    // Whether the session is still reading after showing what was held.
    bool terminalOutputArrived();
    void closeConnectionDescriptors();
    void writePendingInput();
    void childExited();
    void processExited();
    void stopIO();
    void stopReader();
    void retireProcess();
    void releaseExitedProcesses();

    QUuid id_;
    std::shared_ptr<ServerProfile> profile_;
    SSHSessionConfiguration configuration_;
    SessionState state_ = SessionState::idle();
    QString title_;
    std::optional<HostKeyInfo> hostKeyInfo_;
    HostKeyVerifier hostKeyVerifier_;
    // ssh's own settings for the connection (`ssh -G`), asked before the host key is looked up.
    std::unique_ptr<SSHClientSettings> clientSettings_;
    // ssh-keygen looking the host up in those files, then, for a host none knows, ssh-keyscan.
    std::unique_ptr<HostKeyLookup> hostKeyLookup_;
    std::unique_ptr<HostKeyScan> hostKeyScan_;
    QString failureDetail_;
    // Set while a published key waits for the answer; the first answer clears it.
    bool awaitingHostKeyDecision_ = false;
    // Changes with every connection attempt and disconnect; a late scan result or answer
    // for an older attempt is ignored.
    uint64_t attempt_ = 0;
    PTYBridge pty_;
    SSHArgumentBuilder argBuilder_;
    std::unique_ptr<ChildProcess> process_;
    // Children that were asked to end (or have ended) and are no longer this session's
    // connection; they are reaped without touching the session.
    std::vector<std::unique_ptr<ChildProcess>> retiredProcesses_;
    std::weak_ptr<HostOutputSink> terminalView_;
    // The read end of ssh's own standard error. It is apart from the pseudo-terminal, which
    // carries the remote side's output, so what ssh itself reports can be told from it.
    int sshErrorFD_ = -1;
    // Reads the pseudo-terminal for the current connection; stopped (and joined) before the
    // descriptor closes.
    std::unique_ptr<kestrix::PseudoTerminalReader> reader_;
    bool readerEnded_ = false;
    std::unique_ptr<QSocketNotifier> errorNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray pendingInput_;
    qsizetype pendingInputOffset_ = 0;
    // Output read but not yet shown, and how it is shown a slice of time per turn of the event loop.
    std::vector<uint8_t> pendingOutput_;
    kestrix::TimeSlicedFeed outputFeed_;
    bool outputTurnQueued_ = false;
    // The view holds its output: the next turn waits for its release (viewReleasedOutput).
    bool waitingForView_ = false;
    // ssh has ended: the output it left is shown before the session disconnects.
    bool exitAfterOutput_ = false;
    // Whether ssh's error output tells of its refusal of a changed key; what of it is held back.
    ChangedHostKeyRefusal changedHostKeyRefusal_;
    QByteArray heldSshErrors_;
    bool holdingSshErrors_ = false;
    // ssh's output that the view would not take while it held: shown first when it lets go. Meanwhile
    // ssh's error stream is not read (readingSshErrorsPaused_), so ssh waits on its full pipe.
    QByteArray sshOutputWaitingForView_;
    bool readingSshErrorsPaused_ = false;
    // Whether this connection's terminal has shown anything yet: ssh writes to a cooked terminal
    // until the session starts.
    bool terminalOutputSeen_ = false;
    // An opening was recorded and its close not yet.
    bool openingAudited_ = false;
    // Changes with every launch and teardown; work begun for an older one stops.
    uint64_t generation_ = 0;
    int windowRows_ = 24;
    int windowColumns_ = 80;
    // What calls queued for the session, and frames below a call that may end it, find: the session
    // may have gone meanwhile. Whether it is still the same connection is the generation's answer.
    kestrix::Lifeline<SSHSession> lifeline_{this};
};

} // namespace corvane
