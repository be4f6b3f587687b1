#include "corvane/ui/TerminalViewRepresentable.h"

#include "Kestrix/model/Buffer.h"
#include "Kestrix/view/TerminalView.h"
#include "corvane/session/HostOutputSink.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/TerminalCoordinator.h"

#include <QCoreApplication>
#include <QLayout>

#include <span>
#include <string_view>

namespace corvane {

namespace {

// What the last connection's programs set ends with it: the alternate screen, the soft reset's
// modes (cursor shown, cursor keys, margins, attributes, character sets), pointer and focus reports,
// bracketed paste and Kitty keyboard flags. Its text stays where it is.
constexpr std::string_view endOfLastConnection =
    "\x1b[!p\x1b[?1000;1002;1003;1004;1005;1006;1015;1016;2004l\x1b[=0;1u";

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// Whether the cursor stands where new output would join what is already on its line.
bool cursorOnUsedLine(const kestrix::Terminal &terminal)
{
    const kestrix::Buffer &buffer = *terminal.buffer();
    return buffer.x() > 0 || buffer.lines()[buffer.yBase() + buffer.y()].trimmedLength() > 0;
}

} // namespace

// What the session feeds: the host's bytes handed to the view for as long as it exists.
class TerminalViewRepresentable::OutputSink final : public HostOutputSink {
public:
    explicit OutputSink(kestrix::TerminalView &view)
        : view_(&view)
    {
    }

    void feedHostOutput(QByteArrayView bytes) override
    {
        if (view_) {
            view_->feedHostOutput(
                std::span(reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size())));
        }
    }

    size_t feedHostOutputUntil(QByteArrayView bytes, const std::function<bool()> &sliceSpent) override
    {
        if (!view_) {
            return size_t(bytes.size());
        }
        return view_->feedHostOutputUntil(
            std::span(reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size())), sliceSpent);
    }

    bool holdsOutput() const override { return view_ && view_->getTerminal().isHoldingInput(); }

    ~OutputSink() override { QObject::disconnect(goneConnection_); }

    void setOutputReleased(std::function<void()> released) override
    {
        QObject::disconnect(releasedConnection_);
        QObject::disconnect(goneConnection_);
        if (!view_) {
            return;
        }
        releasedConnection_ = QObject::connect(view_, &kestrix::TerminalView::inputReleased, view_, released);
        // A view that goes holds nothing any more: a session waiting for its release goes on. A
        // widget tells of its end before its guards are cleared, so the view is let go of first.
        goneConnection_ =
            QObject::connect(view_, &QObject::destroyed, [this, released = std::move(released)] {
                view_ = nullptr;
                released();
            });
    }

    void beginConnection() override
    {
        if (!view_) {
            return;
        }
        // What the last connection left held never shows, and the fresh start is decided from the
        // screen as its shown output left it.
        view_->getTerminal().dropHeldInput();
        if (view_->getTerminal().isAlternateBufferActive()) {
            view_->feedHostOutput(bytesOf("\x1b[?1049l"));
        }
        view_->feedHostOutput(bytesOf(endOfLastConnection));
        if (cursorOnUsedLine(view_->getTerminal())) {
            view_->feedHostOutput(bytesOf("\r\n"));
        }
    }

    // The attempt's output starts on a fresh line of the main screen; where that line is, counted
    // so that lines leaving the scrollback do not move it.
    void beginAttempt() override
    {
        if (!view_) {
            return;
        }
        beginConnection();
        const kestrix::Buffer &buffer = *view_->getTerminal().buffer();
        attemptStart_ = buffer.linesTop + buffer.yBase() + buffer.y();
    }

    // The first row of the active screen's lines (scrollback included) that the attempt wrote.
    int64_t attemptStartRow() const
    {
        // The attempt began on the main screen: all the alternate one shows is its own.
        if (!view_ || view_->getTerminal().isAlternateBufferActive()) {
            return 0;
        }
        const kestrix::Buffer &buffer = *view_->getTerminal().buffer();
        const int64_t row = attemptStart_ - buffer.linesTop;
        // Before the first line its first lines left the scrollback; past the cursor, the
        // scrollback was cleared since: either way all that is left is the attempt's.
        if (row < 0 || row > buffer.yBase() + buffer.y()) {
            return 0;
        }
        return row;
    }

private:
    QPointer<kestrix::TerminalView> view_;
    int64_t attemptStart_ = 0;
    QMetaObject::Connection releasedConnection_;
    QMetaObject::Connection goneConnection_;
};

TerminalViewRepresentable &TerminalViewRepresentable::forSession(SSHSession &session)
{
    if (auto *existing =
            session.findChild<TerminalViewRepresentable *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new TerminalViewRepresentable(session);
}

kestrix::TerminalView *TerminalViewRepresentable::existingView(const SSHSession &session)
{
    auto *existing = session.findChild<TerminalViewRepresentable *>(QString(), Qt::FindDirectChildrenOnly);
    return existing ? existing->view_.data() : nullptr;
}

TerminalViewRepresentable::TerminalViewRepresentable(SSHSession &session)
    : QObject(&session)
    , coordinator_(std::make_unique<TerminalCoordinator>(session))
    , view_(new kestrix::TerminalView(nullptr, QRect(), kestrix::TerminalView::defaultFont()))
    , sink_(std::make_shared<OutputSink>(*view_))
{
    view_->setTerminalDelegate(coordinator_.get());
    // Every byte this terminal shows comes from the remote host: it must never make the terminal
    // read or delete files or shared memory on this machine.
    view_->getTerminal().setAllowsKittyLocalMedia(false);
    coordinator_->setConfirmLink(TerminalCoordinator::defaultConfirmLink(view_));
    coordinator_->setShowNotice(TerminalCoordinator::defaultShowNotice(view_));
    session.setTerminalView(sink_);
}

TerminalViewRepresentable::~TerminalViewRepresentable()
{
    if (view_) {
        view_->setTerminalDelegate(nullptr);
        // Widgets cannot be deleted without an application. The application ends its sessions
        // while it exists (CalveroApp); a session something else kept past it leaves its widget.
        if (QCoreApplication::instance()) {
            delete view_;
        }
    }
}

int64_t TerminalViewRepresentable::attemptStartRow() const
{
    return sink_->attemptStartRow();
}

void TerminalViewRepresentable::embed(QWidget &holder)
{
    if (!view_ || view_->parentWidget() == &holder) {
        return;
    }
    view_->setParent(&holder);
    if (holder.layout()) {
        holder.layout()->addWidget(view_);
    }
    view_->show();
    emit holderChanged();
}

void TerminalViewRepresentable::release(QWidget &holder)
{
    if (!view_ || view_->parentWidget() != &holder) {
        return;
    }
    if (holder.layout()) {
        holder.layout()->removeWidget(view_);
    }
    view_->hide();
    view_->setParent(nullptr);
    emit holderChanged();
}

QWidget *TerminalViewRepresentable::holder() const
{
    return view_ ? view_->parentWidget() : nullptr;
}

} // namespace corvane
