#pragma once

#include "Kestrix/view/TerminalViewDelegate.h"

#include <QPointer>
#include <QUrl>

class QWidget;

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class SSHSession;

// The terminal view's host for one session: keystrokes, pastes, mouse reports and replies go
// to the session, grid sizes to its pseudo-terminal, titles to the session's title. Each of
// these is applied in the order the view issued it, and only while the session still exists: from
// the event loop, but for the user's input when nothing issued before it waits there. The user hears of input
// the session refused; from then until they close that notice none of their input goes, so the host never
// reads what they typed with a hole in it. Links from the host open without asking only for http, https and
// plain mailto (the rule of LinkOpening); any other link is shown whole and asked about first.
class TerminalCoordinator final : public kestrix::TerminalViewDelegate {
public:
    // Opens a URL with the desktop's handler.
    using OpenURL = std::function<void(const QUrl &)>;
    // Whether the user agrees to open a link of a scheme that is not known to be harmless.
    using ConfirmLink = std::function<bool(const QUrl &)>;
    // Tells the user, in a few words of plain text, of something the session did not do; `closed`,
    // when given, runs once the user has closed the notice.
    using ShowNotice =
        std::function<void(const QString &title, const QString &text, std::function<void()> closed)>;

    explicit TerminalCoordinator(SSHSession &session);

    SSHSession *session() const { return session_; }
    void setOpenURL(OpenURL openURL) { openURL_ = std::move(openURL); }
    void setConfirmLink(ConfirmLink confirmLink) { confirmLink_ = std::move(confirmLink); }
    void setShowNotice(ShowNotice showNotice) { notices_->show = std::move(showNotice); }

    // The link text as a URL with a scheme; nothing when it does not parse.
    static std::optional<QUrl> linkURL(const std::string &link);
    static bool opensWithoutAsking(const QUrl &url);
    static ConfirmLink defaultConfirmLink(QWidget *parent);
    // A message box over the window that shows `view`, which does not wait for an answer.
    static ShowNotice defaultShowNotice(QWidget *view);

    void terminalSizeChanged(kestrix::TerminalView &source, int64_t cols, int64_t rows) override;
    void titleChanged(kestrix::TerminalView &source, const std::string &title) override;
    void currentDirectoryChanged(kestrix::TerminalView &source,
                                 const std::optional<std::string> &directory) override;
    void sendToHost(kestrix::TerminalView &source, std::span<const uint8_t> data,
                    kestrix::HostInput input) override;
    void scrollPositionChanged(kestrix::TerminalView &source, double position) override;
    void openLink(kestrix::TerminalView &source, const std::string &link,
                  const std::map<std::string, std::string> &parameters) override;
    void ringBell(kestrix::TerminalView &source) override;
    void pasteNotSent(kestrix::TerminalView &source, size_t byteCount) override;
    // One notice at a time: a host sending image after image that is given up hears each refusal,
    // the user the first while it is open.
    void workGivenUp(kestrix::TerminalView &source, GivenUpWork why) override;
    // What the session's input still takes, while it has one.
    std::optional<size_t> roomForInput(kestrix::TerminalView &source) override;
    void copyToClipboard(kestrix::TerminalView &source, std::span<const uint8_t> content) override;
    std::optional<std::vector<uint8_t>> readClipboard(kestrix::TerminalView &source) override;
    void inlineImagePayload(kestrix::TerminalView &source, std::span<const uint8_t> content) override;
    void rowsUpdated(kestrix::TerminalView &source, int64_t startRow, int64_t endRow) override;

private:
    // What writes on their way to the session share with the coordinator: how to tell the user, and
    // whether user input is held back while a notice of refused input is open.
    struct Notices {
        ShowNotice show;
        bool holdingUserInput = false;
        bool givenUpWorkShown = false;
    };

    // Runs `operation` with the session from the event loop, unless the session is gone by then.
    void deferToSession(std::function<void(SSHSession &)> operation);
    static void writeToSession(SSHSession &session, QByteArrayView bytes, kestrix::HostInput input,
                               const std::shared_ptr<Notices> &notices);
    static void tellInputNotSent(const SSHSession &session, qsizetype byteCount, kestrix::HostInput input,
                                 bool notConnected, const std::shared_ptr<Notices> &notices);

    QPointer<SSHSession> session_;
    // The latest title while one is on its way to the session.
    std::shared_ptr<std::optional<QString>> pendingTitle_ = std::make_shared<std::optional<QString>>();
    OpenURL openURL_;
    ConfirmLink confirmLink_;
    std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
    // How many deferred operations wait for the event loop.
    std::shared_ptr<int> deferred_ = std::make_shared<int>(0);
};

} // namespace corvane
