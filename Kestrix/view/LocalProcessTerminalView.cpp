/*
 * Connects a TerminalView to a child process on this machine. The view is both the terminal's
 * delegate and the LocalProcess's delegate, so keys and pastes leave through sendToHost into
 * process_, and process output returns through processDidReceive into the terminal. Resizes are
 * pushed to the pseudo-terminal as a winsize built by processWindowSize. Title, directory, exit
 * and unsent-paste events go to processDelegate_ whenever one is set. When the terminal holds
 * input, the process's output delivery is paused, and it resumes on inputReleased.
 */
#include "Kestrix/view/LocalProcessTerminalView.h"

#include "Kestrix/model/Utf8.h"
#include "Kestrix/process/PseudoTerminalHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kestrix {
namespace {

// A window-size field: never wrapped, whatever the grid or the cells.
unsigned short windowDimension(double value)
{
    // Also catches NaN and negatives; 80.9 gives 80, and 70000 clamps to 65535.
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<unsigned short>(std::min(std::trunc(value), 65535.0));
}

} // namespace

LocalProcessTerminalView::LocalProcessTerminalView(QWidget *parent, const QRect &frame,
                                                   std::optional<QFont> font,
                                                   TerminalViewEnvironment environment)
    : TerminalView(parent, frame, std::move(font), std::move(environment))
{
    setTerminalDelegate(this);
    process_ = std::make_unique<LocalProcess>(this, mainQueue(), true);
    // The program is one of this machine's, which may hand over its images as local files.
    getTerminal().setAllowsKittyLocalMedia(true);
    // Delivery resumes only if the terminal is not holding input again by the time the signal
    // arrives.
    connect(this, &TerminalView::inputReleased, this, [this] {
        if (process_ && !getTerminal().isHoldingInput()) {
            process_->deliveryReleased();
        }
    });
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    // The process is destroyed first, while the view it reports to is still whole; the delegate is
    // cleared after.
    process_.reset();
    setTerminalDelegate(nullptr);
}

void LocalProcessTerminalView::startChildProcess(const std::string &executable,
                                                 const std::vector<std::string> &args,
                                                 const std::optional<std::vector<std::string>> &environment,
                                                 const std::optional<std::string> &execName,
                                                 const std::optional<std::string> &currentDirectory)
{
    // A second start while the child runs is ignored.
    if (process_->running()) {
        return;
    }
    process_->startProcess(executable, args, environment, execName, currentDirectory);
}

void LocalProcessTerminalView::stopProcess()
{
    process_->stop();
}

void LocalProcessTerminalView::setLoggingDirectory(std::optional<std::string> directory)
{
    process_->setLoggingDirectory(std::move(directory));
}

void LocalProcessTerminalView::terminalSizeChanged(TerminalView &, int64_t cols, int64_t rows)
{
    // Does nothing before a start or after an exit.
    if (!process_ || !process_->running()) {
        return;
    }
    PseudoTerminalHelpers::setWindowSize(process_->childfd(), processWindowSize(*process_));
    if (processDelegate_ != nullptr) {
        processDelegate_->processViewDidResize(*this, cols, rows);
    }
}

void LocalProcessTerminalView::titleChanged(TerminalView &, const std::string &title)
{
    if (processDelegate_ != nullptr) {
        processDelegate_->processViewTitleDidChange(*this, title);
    }
}

void LocalProcessTerminalView::currentDirectoryChanged(TerminalView &,
                                                       const std::optional<std::string> &directory)
{
    if (processDelegate_ != nullptr) {
        processDelegate_->processViewDirectoryDidChange(*this, directory);
    }
}

void LocalProcessTerminalView::sendToHost(TerminalView &, std::span<const uint8_t> data, HostInput input)
{
    // A paste the program's input has no room for goes nowhere, and the user should hear of it.
    if (!process_->send(data) && input == HostInput::paste && process_->running() &&
        processDelegate_ != nullptr) {
        processDelegate_->processViewPasteNotSent(*this, data.size());
    }
}

void LocalProcessTerminalView::scrollPositionChanged(TerminalView &, double) {}

void LocalProcessTerminalView::openLink(TerminalView &, const std::string &link,
                                        const std::map<std::string, std::string> &)
{
    // Opening waits for a later turn of the main queue, and the QPointer skips it if the view was
    // destroyed by then.
    mainQueue().async([view = QPointer<LocalProcessTerminalView>(this), link] {
        if (view) {
            view->openURL(link);
        }
    });
}

void LocalProcessTerminalView::ringBell(TerminalView &)
{
    QApplication::beep();
}

void LocalProcessTerminalView::pasteNotSent(TerminalView &, size_t byteCount)
{
    // Guarantees that any paste the view lets through fits the process's pending-write limit.
    static_assert(maximumPasteBytes == size_t(LocalProcess::pendingWriteLimitBytes),
                  "a paste the view lets through must fit the program's input");
    if (processDelegate_ != nullptr) {
        processDelegate_->processViewPasteNotSent(*this, byteCount);
    }
}

void LocalProcessTerminalView::copyToClipboard(TerminalView &, std::span<const uint8_t> content)
{
    const std::string_view text(reinterpret_cast<const char *>(content.data()), content.size());
    // Bytes that are not valid UTF-8 leave the clipboard unchanged.
    if (!utf8::isValid(text)) {
        return;
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::optional<std::vector<uint8_t>> LocalProcessTerminalView::readClipboard(TerminalView &)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Returns nothing when the clipboard holds no text; text is handed over as UTF-8.
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    const QByteArray utf8 = data->text().toUtf8();
    return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

void LocalProcessTerminalView::inlineImagePayload(TerminalView &, std::span<const uint8_t>) {}

void LocalProcessTerminalView::rowsUpdated(TerminalView &, int64_t, int64_t) {}

void LocalProcessTerminalView::processDidExit(LocalProcess &, std::optional<int32_t> exitCode)
{
    if (processDelegate_ != nullptr) {
        processDelegate_->processViewProcessDidExit(*this, exitCode);
    }
}

void LocalProcessTerminalView::processDidReceive(LocalProcess &, std::span<const uint8_t> bytes)
{
    feedHostOutput(bytes);
}

size_t LocalProcessTerminalView::processDidReceiveUntil(LocalProcess &, std::span<const uint8_t> bytes,
                                                        const std::function<bool()> &sliceSpent)
{
    // Returns how many bytes were taken before sliceSpent reported the time slice used.
    return feedHostOutputUntil(bytes, sliceSpent);
}

bool LocalProcessTerminalView::processHoldsOutput(LocalProcess &)
{
    return getTerminal().isHoldingInput();
}

winsize LocalProcessTerminalView::processWindowSize(LocalProcess &)
{
    // Pixel fields use device pixels. Example: 80 columns of 8.4-wide cells at scale 2 give 1344.
    // A missing cell size makes both pixel fields 0.
    const double scale = backingScale();
    const QSizeF cell = cellDimension().value_or(QSizeF(0, 0));
    Terminal &t = getTerminal();
    return winsize{windowDimension(static_cast<double>(t.rows())),
                   windowDimension(static_cast<double>(t.cols())),
                   windowDimension(static_cast<double>(t.cols()) * cell.width() * scale),
                   windowDimension(static_cast<double>(t.rows()) * cell.height() * scale)};
}

} // namespace kestrix
