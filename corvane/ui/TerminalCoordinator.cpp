#include "corvane/ui/TerminalCoordinator.h"

#include "corvane/session/SSHSession.h"

#include "Kestrix/view/LinkOpening.h"
#include "Kestrix/view/TerminalView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane {

TerminalCoordinator::TerminalCoordinator(SSHSession &session)
    : session_(&session)
    , openURL_([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , confirmLink_(defaultConfirmLink(nullptr))
{
}

// A session's links follow the same rule as a local program's.
std::optional<QUrl> TerminalCoordinator::linkURL(const std::string &link)
{
    return kestrix::LinkOpening::linkURL(link);
}

bool TerminalCoordinator::opensWithoutAsking(const QUrl &url)
{
    return kestrix::LinkOpening::opensWithoutAsking(url);
}

TerminalCoordinator::ConfirmLink TerminalCoordinator::defaultConfirmLink(QWidget *parent)
{
    return kestrix::LinkOpening::askUser(parent, QObject::tr("The remote side asks to open this link:"));
}

TerminalCoordinator::ShowNotice TerminalCoordinator::defaultShowNotice(QWidget *view)
{
    return [view = QPointer<QWidget>(view)](const QString &title, const QString &text,
                                            std::function<void()> closed) {
        QWidget *window = view && view->isVisible() ? view->window() : nullptr;
        auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        if (closed) {
            // Closed by the user, or gone with its window.
            QObject::connect(box, &QObject::destroyed, std::move(closed));
        }
        if (window) {
            box->setWindowModality(Qt::WindowModal);
        }
        // Laying a box out costs milliseconds, mostly shaping its wrapped text again for each width
        // tried: it is left to a turn of its own, not added to the busy one that found the fault.
        QTimer::singleShot(0, box, [box] { box->open(); });
    };
}

void TerminalCoordinator::deferToSession(std::function<void(SSHSession &)> operation)
{
    QPointer<SSHSession> session = session_;
    ++*deferred_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [session, operation = std::move(operation), deferred = deferred_] {
            --*deferred;
            if (session) {
                operation(*session);
            }
        },
        Qt::QueuedConnection);
}

void TerminalCoordinator::terminalSizeChanged(kestrix::TerminalView &, int64_t cols, int64_t rows)
{
    // The session keeps the size for pseudo-terminals it opens later, so it is passed on in
    // every state; counts beyond 16 bits are clamped there.
    const int rowCount = int(std::clamp<int64_t>(rows, 0, 0xFFFF));
    const int columnCount = int(std::clamp<int64_t>(cols, 0, 0xFFFF));
    deferToSession(
        [rowCount, columnCount](SSHSession &session) { session.setWindowSize(rowCount, columnCount); });
}

// A host can retitle the terminal thousands of times a second, and each new title relabels the tab;
// the session takes the latest once a turn of the event loop.
void TerminalCoordinator::titleChanged(kestrix::TerminalView &, const std::string &title)
{
    const bool alreadyDeferred = pendingTitle_->has_value();
    *pendingTitle_ = QString::fromStdString(title);
    if (!alreadyDeferred) {
        deferToSession([pending = pendingTitle_](SSHSession &session) {
            session.setTitle(*std::exchange(*pending, std::nullopt));
        });
    }
}

void TerminalCoordinator::currentDirectoryChanged(kestrix::TerminalView &, const std::optional<std::string> &)
{
}

void TerminalCoordinator::sendToHost(kestrix::TerminalView &, std::span<const uint8_t> data,
                                     kestrix::HostInput input)
{
    const QByteArrayView bytes(data.data(), qsizetype(data.size()));
    // The user's input comes from the event loop, never from inside the terminal's work: with
    // nothing the view issued before it still on its way, it goes at once. Deferred, a key would
    // wait behind a whole turn of a flooding host's output, queued meanwhile, and only then is it
    // copied.
    if (input != kestrix::HostInput::reply && *deferred_ == 0 && session_) {
        writeToSession(*session_, bytes, input, notices_);
        return;
    }
    deferToSession([bytes = bytes.toByteArray(), input, notices = notices_](SSHSession &session) {
        writeToSession(session, bytes, input, notices);
    });
}

void TerminalCoordinator::writeToSession(SSHSession &session, QByteArrayView bytes, kestrix::HostInput input,
                                         const std::shared_ptr<Notices> &notices)
{
    // Replies answer the host, which hears of none it did not get; the user never asked for them.
    const bool userInput = input != kestrix::HostInput::reply;
    if (userInput && notices->holdingUserInput) {
        return;
    }
    const SSHSession::SendResult result = session.send(bytes);
    if (!userInput || result == SSHSession::SendResult::sent) {
        return;
    }
    // Keys and reports that reach a session without a connection are dropped quietly: the tab shows
    // the state. A paste is told, since the user meant all of it to arrive.
    const bool notConnected = result == SSHSession::SendResult::notConnected;
    if (notConnected && input != kestrix::HostInput::paste) {
        return;
    }
    tellInputNotSent(session, bytes.size(), input, notConnected, notices);
}

void TerminalCoordinator::tellInputNotSent(const SSHSession &session, qsizetype byteCount,
                                           kestrix::HostInput input, bool notConnected,
                                           const std::shared_ptr<Notices> &notices)
{
    if (!notices->show) {
        return;
    }
    const QLocale locale;
    const bool paste = input == kestrix::HostInput::paste;
    const QString why =
        notConnected
            ? QObject::tr("the session is not connected.")
            : QObject::tr("the remote side has not yet read the %1 sent before it, and a session keeps "
                          "at most %2 waiting. Nothing you type is sent while this message is open.")
                  .arg(locale.formattedDataSize(session.pendingInputSize()),
                       locale.formattedDataSize(SSHSession::maximumPendingInput));
    const QString text =
        paste ? QObject::tr("The paste of %1 was not sent: %2").arg(locale.formattedDataSize(byteCount), why)
              : QObject::tr("What you typed was not sent: %1").arg(why);
    notices->holdingUserInput = true;
    notices->show(paste ? QObject::tr("Paste Not Sent") : QObject::tr("Input Not Sent"), text,
                  [notices] { notices->holdingUserInput = false; });
}

void TerminalCoordinator::scrollPositionChanged(kestrix::TerminalView &, double) {}

void TerminalCoordinator::openLink(kestrix::TerminalView &, const std::string &link,
                                   const std::map<std::string, std::string> &)
{
    const std::optional<QUrl> url = linkURL(link);
    if (!url) {
        return;
    }
    const OpenURL open = openURL_;
    const ConfirmLink confirm = confirmLink_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [url = *url, open, confirm] {
            if (opensWithoutAsking(url) || (confirm && confirm(url))) {
                open(url);
            }
        },
        Qt::QueuedConnection);
}

void TerminalCoordinator::ringBell(kestrix::TerminalView &)
{
    QApplication::beep();
}

std::optional<size_t> TerminalCoordinator::roomForInput(kestrix::TerminalView &)
{
    if (!session_) {
        return std::nullopt;
    }
    return size_t(std::max<qsizetype>(SSHSession::maximumPendingInput - session_->pendingInputSize(), 0));
}

void TerminalCoordinator::pasteNotSent(kestrix::TerminalView &, size_t byteCount)
{
    static_assert(kestrix::TerminalView::maximumPasteBytes == size_t(SSHSession::maximumPendingInput),
                  "a paste the view lets through must fit the session's input");
    if (byteCount <= kestrix::TerminalView::maximumPasteBytes && session_) {
        // It would fit an empty input: what waits left no room.
        tellInputNotSent(*session_, qsizetype(byteCount), kestrix::HostInput::paste, false, notices_);
        return;
    }
    if (!notices_->show) {
        return;
    }
    const QLocale locale;
    notices_->show(
        QObject::tr("Paste Not Sent"),
        QObject::tr("The paste was not sent: at %1 it is larger than the %2 a session takes at once.")
            .arg(locale.formattedDataSize(qint64(byteCount)),
                 locale.formattedDataSize(SSHSession::maximumPendingInput)),
        {});
}

void TerminalCoordinator::workGivenUp(kestrix::TerminalView &, GivenUpWork why)
{
    if (!notices_->show || notices_->givenUpWorkShown) {
        return;
    }
    notices_->givenUpWorkShown = true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kestrix::Terminal::longestHold);
    const QString text =
        why == GivenUpWork::tookTooLong
            ? QObject::tr("An image the server sent took longer than %1 seconds to load and was "
                          "not shown.")
                  .arg(seconds.count())
            : QObject::tr("The server sent images faster than they could be shown, and one of them "
                          "was not shown.");
    notices_->show(QObject::tr("Image Not Shown"), text,
                   [notices = notices_] { notices->givenUpWorkShown = false; });
}

void TerminalCoordinator::copyToClipboard(kestrix::TerminalView &, std::span<const uint8_t>) {}

std::optional<std::vector<uint8_t>> TerminalCoordinator::readClipboard(kestrix::TerminalView &)
{
    return std::nullopt;
}

void TerminalCoordinator::inlineImagePayload(kestrix::TerminalView &, std::span<const uint8_t>) {}

void TerminalCoordinator::rowsUpdated(kestrix::TerminalView &, int64_t, int64_t) {}

} // namespace corvane
