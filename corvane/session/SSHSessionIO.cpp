#include "Kestrix/process/PseudoTerminalHelpers.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <span>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

// ssh's error output no longer passes the terminal's output processing; while that is on, a
// line feed is shown as the terminal would have shown it, with a carriage return before it.
bool terminalAddsCarriageReturns(int masterFD)
{
    termios attributes{};
    return ::tcgetattr(masterFD, &attributes) == 0 && (attributes.c_oflag & OPOST) &&
           (attributes.c_oflag & ONLCR);
}

QByteArray withCarriageReturns(QByteArrayView bytes)
{
    QByteArray translated;
    translated.reserve(bytes.size() + bytes.count('\n'));
    for (char byte : bytes) {
        if (byte == '\n') {
            translated += '\r';
        }
        translated += byte;
    }
    return translated;
}

// A notifier is switched off before its descriptor closes, and is never deleted while it may
// be delivering; a new connection points it at the new descriptor.
void watch(std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type, int fd)
{
    if (!notifier) {
        notifier = std::make_unique<QSocketNotifier>(type);
    }
    notifier->setEnabled(false);
    notifier->setSocket(fd);
}

} // namespace

int SSHSession::startReading()
{
    changedHostKeyRefusal_.reset();
    pendingOutput_.clear();
    terminalOutputSeen_ = false;
    readerEnded_ = false;
    // The reader wakes the session from its own thread, through the main loop; the call finds out
    // there whether the session still lives and whether it is still this connection.
    reader_ = std::make_unique<kestrix::PseudoTerminalReader>(
        pty_.masterFD, size_t(readChunkSize), size_t(maximumReadAhead),
        [session = lifeline_.watch(), generation = generation_] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [session, generation] {
                    if (SSHSession *alive = session.owner()) {
                        alive->readerWoke(generation);
                    }
                },
                Qt::QueuedConnection);
        });
    if (const int error = reader_->start()) {
        reader_.reset();
        return error;
    }
    const bool created = !errorNotifier_;
    watch(errorNotifier_, QSocketNotifier::Read, sshErrorFD_);
    if (created) {
        QObject::connect(errorNotifier_.get(), &QSocketNotifier::activated, this,
                         [this] { readAvailableSshErrors(16); });
    }
    errorNotifier_->setEnabled(true);
    return 0;
}

void SSHSession::readerWoke(uint64_t generation)
{
    if (generation == generation_ && !outputTurnQueued_) {
        showOutputForATurn();
    }
}

qsizetype SSHSession::outputReadAhead() const
{
    return reader_ ? qsizetype(reader_->waitingBytes()) : 0;
}

void SSHSession::stopIO()
{
    if (errorNotifier_) {
        errorNotifier_->setEnabled(false);
    }
    if (writeNotifier_) {
        writeNotifier_->setEnabled(false);
    }
    stopReader();
    pendingInput_.clear();
    pendingInputOffset_ = 0;
    // A turn already queued finds the generation changed and does nothing.
    pendingOutput_.clear();
    outputTurnQueued_ = false;
    waitingForView_ = false;
    exitAfterOutput_ = false;
    heldSshErrors_.clear();
    holdingSshErrors_ = false;
    sshOutputWaitingForView_.clear();
    readingSshErrorsPaused_ = false;
}

// The reader stops reading (at most after a read under way), then closes the master on its own
// thread: the last close of a master can sleep in the kernel's tty layer.
void SSHSession::stopReader()
{
    if (reader_) {
        reader_.reset();
        pty_.masterFD = -1;
    }
    readerEnded_ = false;
}

void SSHSession::closeConnectionDescriptors()
{
    stopReader();
    pty_.closeDescriptors();
    kestrix::PseudoTerminalHelpers::closeIfOpen(sshErrorFD_);
}

// Takes the next chunk the reader read. End of file (EIO once the last slave closed) or a real
// error ends the output; the exit of the child finishes the connection.
SSHSession::OutputRead SSHSession::readOutputChunk()
{
    if (!reader_ || readerEnded_) {
        return OutputRead::ended;
    }
    switch (reader_->take(pendingOutput_)) {
    case kestrix::PseudoTerminalReader::Took::chunk:
        return OutputRead::read;
    case kestrix::PseudoTerminalReader::Took::nothingYet:
        return OutputRead::wouldBlock; // the reader wakes the session when there is more
    case kestrix::PseudoTerminalReader::Took::ended:
        break;
    }
    readerEnded_ = true;
    return OutputRead::ended;
}

// Shows what the host sent for at most a slice of time, then lets the event loop run (keys,
// paints, other sessions) and goes on in its next turn. While read bytes wait to be shown the
// reader reads at most its bound ahead, so a flooding host is held back by its own full terminal.
void SSHSession::showOutputForATurn()
{
    outputTurnQueued_ = false;
    const auto sliceStart = outputFeed_.now();
    const uint64_t generation = generation_;
    const auto alive = lifeline_.watch();
    for (;;) {
        if (!showSshOutputWaitingForView()) {
            return;
        }
        if (pendingOutput_.empty()) {
            const OutputRead read = readOutputChunk();
            if (read != OutputRead::read) {
                if (read == OutputRead::ended && exitAfterOutput_) {
                    finishExit();
                }
                return;
            }
            if (!terminalOutputArrived() || !alive.owner() || generation != generation_) {
                return;
            }
            // What ssh wrote on its error output meanwhile comes first.
            if (!showSshOutputWaitingForView()) {
                return;
            }
        }
        // The bytes leave the session while they are shown: showing them may end the connection,
        // which drops what waits.
        const std::vector<uint8_t> batch = std::exchange(pendingOutput_, {});
        const auto fed = outputFeed_.feed(
            std::span<const uint8_t>(batch), sliceStart,
            [&](std::span<const uint8_t> piece, const std::function<bool()> &sliceSpent) {
                const size_t taken =
                    showOutputPiece(QByteArrayView(piece.data(), qsizetype(piece.size())), sliceSpent);
                return kestrix::TimeSlicedFeed::Taken{taken, alive.owner() && generation == generation_ &&
                                                                 !viewHoldsOutput()};
            });
        if (fed.stopped) {
            if (alive.owner() && generation == generation_) {
                pendingOutput_.assign(batch.begin() + std::ptrdiff_t(fed.bytes), batch.end());
                waitWhileViewHoldsOutput();
            }
            return;
        }
        pendingOutput_.assign(batch.begin() + std::ptrdiff_t(fed.bytes), batch.end());
        if (outputFeed_.spent(sliceStart)) {
            queueOutputTurn();
            return;
        }
    }
}

void SSHSession::queueOutputTurn()
{
    if (outputTurnQueued_) {
        return;
    }
    outputTurnQueued_ = true;
    QTimer::singleShot(0, this, [this, generation = generation_] {
        if (generation == generation_ && outputTurnQueued_) {
            showOutputForATurn();
        }
    });
}

bool SSHSession::viewHoldsOutput() const
{
    const std::shared_ptr<HostOutputSink> view = terminalView_.lock();
    return view && view->holdsOutput();
}

// The view's work elsewhere takes some milliseconds to hundreds (and ends by its bound): the
// reader reads no more than its bound meanwhile, and the view's release queues the next turn.
void SSHSession::waitWhileViewHoldsOutput()
{
    outputTurnQueued_ = true;
    waitingForView_ = true;
}

void SSHSession::viewReleasedOutput()
{
    if (!waitingForView_ || viewHoldsOutput()) {
        return;
    }
    waitingForView_ = false;
    // In a later turn: the release came from inside the view's work ending, and painting goes first.
    QTimer::singleShot(0, this, [this, generation = generation_] {
        if (generation == generation_ && outputTurnQueued_ && !waitingForView_) {
            showOutputForATurn();
        }
    });
}

// ssh's own error output is little (prompts, its last words): a few chunks per wake-up.
void SSHSession::readAvailableSshErrors(int maximumChunks)
{
    const uint64_t generation = generation_;
    const auto alive = lifeline_.watch();
    char buffer[readChunkSize];
    for (int chunk = 0; chunk < maximumChunks; ++chunk) {
        if (!sshOutputWaitingForView_.isEmpty()) {
            // The view holds: ssh waits on its pipe until what it wrote is shown.
            readingSshErrorsPaused_ = true;
            errorNotifier_->setEnabled(false);
            return;
        }
        const ssize_t count = ::read(sshErrorFD_, buffer, sizeof buffer);
        if (count > 0) {
            handleSshErrorOutput(QByteArrayView(buffer, count));
            // Showing output may have closed the connection, or the whole session.
            if (!alive.owner() || generation != generation_) {
                return;
            }
            continue;
        }
        if (count == -1 && errno == EINTR) {
            continue;
        }
        if (count == -1 && errno == EAGAIN) {
            return;
        }
        // End of file or a real error: the exit of the child finishes the connection.
        errorNotifier_->setEnabled(false);
        return;
    }
}

// Only ssh's own standard error can carry its refusal of a changed key: the remote side writes to
// the pseudo-terminal. From the warning on, ssh's error output is held back until ssh shows it
// went on (output on the terminal) or a moment has passed, so a refusal is not shown, and a
// banner that quotes the warning is shown as the text it is.
void SSHSession::handleSshErrorOutput(QByteArrayView chunk)
{
    const bool wasPending = changedHostKeyRefusal_.isPending();
    changedHostKeyRefusal_.sshErrorOutput(chunk);
    // ssh turns the terminal raw only as the session starts, before the remote side's first
    // output: what came before (a banner, its warnings) was written to a cooked terminal, however
    // late it is read here.
    const bool cooked = !terminalOutputSeen_ || terminalAddsCarriageReturns(pty_.masterFD);
    QByteArray shown = cooked ? withCarriageReturns(chunk) : chunk.toByteArray();
    if (changedHostKeyRefusal_.isPending() && !wasPending && !holdingSshErrors_) {
        holdingSshErrors_ = true;
        QTimer::singleShot(maximumSshErrorHoldMilliseconds, this, [this, generation = generation_] {
            if (generation == generation_) {
                showHeldSshErrors();
            }
        });
    }
    if (!holdingSshErrors_) {
        handleOutput(shown);
        return;
    }
    heldSshErrors_.append(shown);
    if (heldSshErrors_.size() > maximumHeldSshErrors) {
        showHeldSshErrors();
    }
}

void SSHSession::showHeldSshErrors()
{
    holdingSshErrors_ = false;
    if (!heldSshErrors_.isEmpty()) {
        handleOutput(std::exchange(heldSshErrors_, QByteArray()));
    }
}

bool SSHSession::terminalOutputArrived()
{
    const auto alive = lifeline_.watch();
    const uint64_t generation = generation_;
    if (!terminalOutputSeen_ && errorNotifier_ && errorNotifier_->isEnabled()) {
        // What ssh wrote on its error output before the session started (a login banner) came
        // before the session's first output, and was written to a cooked terminal.
        readAvailableSshErrors(16);
        if (!alive.owner() || generation != generation_) {
            return false;
        }
    }
    terminalOutputSeen_ = true;
    changedHostKeyRefusal_.terminalOutput();
    if (heldSshErrors_.isEmpty()) {
        return true;
    }
    // What ssh wrote on its error output came first.
    showHeldSshErrors();
    return alive.owner() && generation == generation_;
}

size_t SSHSession::showOutputPiece(QByteArrayView piece, const std::function<bool()> &sliceSpent)
{
    if (std::shared_ptr<HostOutputSink> view = terminalView_.lock()) {
        return view->feedHostOutputUntil(piece, sliceSpent);
    }
    return size_t(piece.size());
}

void SSHSession::handleOutput(QByteArrayView chunk)
{
    sshOutputWaitingForView_.append(chunk);
    showSshOutputWaitingForView();
}

bool SSHSession::showSshOutputWaitingForView()
{
    if (sshOutputWaitingForView_.isEmpty()) {
        return true;
    }
    const std::shared_ptr<HostOutputSink> view = terminalView_.lock();
    if (view && view->holdsOutput()) {
        waitWhileViewHoldsOutput();
        return false;
    }
    // The bytes leave the session while they are shown: showing them may end the connection.
    const QByteArray shown = std::exchange(sshOutputWaitingForView_, QByteArray());
    if (view) {
        const auto alive = lifeline_.watch();
        const uint64_t generation = generation_;
        static const std::function<bool()> never;
        const size_t taken = view->feedHostOutputUntil(shown, never);
        if (!alive.owner() || generation != generation_) {
            return false;
        }
        if (taken < size_t(shown.size())) {
            // A command in it made the view hold: the rest follows the release.
            sshOutputWaitingForView_ = shown.sliced(qsizetype(taken));
            waitWhileViewHoldsOutput();
            return false;
        }
    }
    if (std::exchange(readingSshErrorsPaused_, false)) {
        errorNotifier_->setEnabled(true);
    }
    return true;
}

SSHSession::SendResult SSHSession::send(QByteArrayView bytes)
{
    if (!state_.is(SessionState::Case::connected) || pty_.masterFD == -1) {
        return SendResult::notConnected;
    }
    if (bytes.size() > maximumPendingInput - pendingInputSize()) {
        return SendResult::inputFull;
    }
    if (!bytes.isEmpty()) {
        pendingInput_.append(bytes);
        writePendingInput();
    }
    return SendResult::sent;
}

void SSHSession::writePendingInput()
{
    while (pendingInputOffset_ < pendingInput_.size()) {
        const ssize_t count = ::write(pty_.masterFD, pendingInput_.constData() + pendingInputOffset_,
                                      size_t(pendingInput_.size() - pendingInputOffset_));
        if (count > 0) {
            pendingInputOffset_ += count;
        } else if (count == -1 && errno == EINTR) {
            continue;
        } else if (count == -1 && errno == EAGAIN) {
            break;
        } else {
            pendingInputOffset_ = pendingInput_.size(); // the terminal is gone; the bytes with it
        }
    }
    if (pendingInputOffset_ == pendingInput_.size()) {
        pendingInput_.clear();
        pendingInputOffset_ = 0;
        if (writeNotifier_) {
            writeNotifier_->setEnabled(false);
        }
        return;
    }
    if (pendingInputOffset_ > pendingInput_.size() / 2) {
        pendingInput_.remove(0, pendingInputOffset_);
        pendingInputOffset_ = 0;
    }
    if (!writeNotifier_ || writeNotifier_->socket() != pty_.masterFD) {
        const bool created = !writeNotifier_;
        watch(writeNotifier_, QSocketNotifier::Write, pty_.masterFD);
        if (created) {
            QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, this,
                             &SSHSession::writePendingInput);
        }
    }
    writeNotifier_->setEnabled(true);
}

} // namespace corvane
