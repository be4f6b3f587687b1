/*
 * Tests the terminal tab widget on top of SessionScreenTest. Each test opens sessions through the
 * fixture's manager and wraps one in a TerminalTabView. It then drives the session, either by
 * setting its state directly or by choosing a fake ssh behaviour through setMode and environment
 * variables. The checks cover the status panel, header, toolbar buttons, host-key prompt and the
 * terminal view that TerminalViewRepresentable keeps for each session. waitUntil and spinFor let
 * work queued on the event loop land before a check; checks made without them show that a change
 * takes effect synchronously.
 */
#include "SessionScreenSupport.h"
#include "corvane/ui/ConnectionStatusView.h"
#include "corvane/ui/EnvironmentBadge.h"
#include "corvane/ui/HostKeyAlertView.h"
#include "corvane/ui/QuickActionsView.h"
#include "corvane/ui/TerminalTabView.h"
#include "corvane/ui/TerminalViewRepresentable.h"

#include <QToolButton>
#include <QtTest/QTest>

#include <algorithm>

#include <sys/ioctl.h>

namespace corvane {
namespace {

using namespace corvane::testing;

// Fixture helpers that give a session in one of three starting points: held idle, waited into
// connected, or parked on the question about an unknown host key.
class TerminalTabViewTest : public SessionScreenTest {
protected:
    // A session of the manager that has not started connecting yet.
    std::shared_ptr<SSHSession> idleSession(std::shared_ptr<ServerProfile> profile = nullptr)
    {
        auto session = sessions->openSession(profile ? profile : makeProfile());
        session->disconnect(); // the manager starts it from the event loop; this one stays put
        // Forcing idle after the disconnect means the session's state reads idle, not whatever the
        // disconnect left.
        session->setState(SessionState::idle());
        return session;
    }

    std::shared_ptr<SSHSession> connectedSession(const char *mode = "readline")
    {
        // The mode is set before openSession so that the connect attempt the manager starts runs
        // in that mode.
        setMode(mode);
        auto session = sessions->openSession(makeProfile());
        // EXPECT rather than ASSERT, so a timeout reports the state the session actually reached,
        // and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }))
            << session->state().displayText().toStdString();
        return session;
    }

    // A known_hosts line, used both as the fake keyscan output and as the text TrustAndConnect
    // expects to find written to known_hosts afterwards.
    static const char *keyBlock()
    {
        return "|1|abc=|def= ssh-ed25519 "
               "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
    }

    // A session whose connect routine waits for the answer about an unknown key.
    std::shared_ptr<SSHSession> sessionWithPendingKey()
    {
        // These variables steer the fake tools onto the unknown-key path, and they stay set for
        // the rest of the test.
        qputenv("FAKE_KEYGEN_STATUS", "1");
        qputenv("FAKE_KEYSCAN_OUTPUT", keyBlock());
        auto session = sessions->openSession(makeProfile());
        // hostKeyInfo becomes set only once the connect routine is waiting for an answer, so the
        // returned session already has a question pending.
        EXPECT_TRUE(waitUntil([&] { return session->hostKeyInfo().has_value(); }));
        return session;
    }

    QString knownHosts() const
    {
        QFile file(configuration.homeDirectory + "/.ssh/known_hosts");
        // A missing file reads as an empty string, so the tests can check that nothing was trusted
        // with isEmpty.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(TerminalTabViewTest, StatusPanelShowsEachStateAndHidesOnlyWhileConnected)
{
    // Each case gives a state, the exact texts the panel must show for it and its button titles,
    // in order.
    struct Case {
        SessionState state;
        QStringList texts;
        QStringList buttons;
    };
    // Idle is the only case with no text, but the panel is still expected visible; connected is
    // left out because it hides the panel.
    const std::vector<Case> cases = {
        {SessionState::idle(), {}, {}},
        {SessionState::verifyingHostKey(), {"Verifying host key…"}, {}},
        {SessionState::connecting(), {"Connecting to host.example…"}, {}},
        {SessionState::disconnected(), {"Disconnected"}, {"Reconnect"}},
        {SessionState::failed("first line\nsecond line"),
         {"Connection Failed", "first line\nsecond line"},
         {"Retry"}},
    };
    auto session = idleSession();
    // One tab serves every case; only the session's state changes between them.
    TerminalTabView tab(session, *sessions);
    tab.resize(800, 500);
    tab.show();
    for (const Case &test : cases) {
        session->setState(test.state);
        SCOPED_TRACE(test.state.displayText().toStdString());
        // Each check follows setState with no event-loop spin, so the panel has to update
        // synchronously.
        EXPECT_TRUE(tab.statusPanel()->isVisible());
        EXPECT_EQ(shownTexts(*tab.statusPanel()), test.texts);
        EXPECT_EQ(buttonTitles(*tab.statusPanel()), test.buttons);
        for (const QWidget *shown : ownWidgets(*tab.statusPanel())) {
            EXPECT_TRUE(shown->isVisible()) << "shown at once";
        }
        EXPECT_EQ(tab.statusView()->state(), test.state);
        // The toolbar actions stay enabled whatever the state.
        for (QToolButton *action :
             {tab.clearButton(), tab.quickActionsButton(), tab.duplicateButton(), tab.disconnectButton()}) {
            EXPECT_TRUE(action->isEnabled());
        }
    }
    // Every label with text must be plain text, so a failure message or host text can never be
    // read as markup.
    for (const QLabel *label : tab.findChildren<QLabel *>()) {
        EXPECT_TRUE(label->text().isEmpty() || label->textFormat() == Qt::PlainText)
            << label->text().toStdString();
    }

    // The view already exists while the session is idle, before any connection.
    kestrix::TerminalView *view = TerminalViewRepresentable::existingView(*session);
    ASSERT_NE(view, nullptr);
    session->setState(SessionState::connected());
    EXPECT_FALSE(tab.statusPanel()->isVisible());
    EXPECT_EQ(TerminalViewRepresentable::existingView(*session), view) << "the same view, whatever the state";
    EXPECT_TRUE(tab.terminalArea()->isAncestorOf(view));
}

TEST_F(TerminalTabViewTest, TheViewLivesAsLongAsItsSession)
{
    auto session = connectedSession();
    // The tab holds its own shared pointer to the session, which is what the closing steps below
    // test.
    auto tab = std::make_unique<TerminalTabView>(session, *sessions);
    // A QPointer turns null when the view is destroyed, so it can watch the view without owning
    // it.
    QPointer<kestrix::TerminalView> view = TerminalViewRepresentable::existingView(*session);
    ASSERT_TRUE(view);
    sessions->closeSession(session);
    session.reset();
    EXPECT_TRUE(view) << "the tab still shows the closed session";
    tab.reset();
    EXPECT_FALSE(view) << "the last holder let the session go, and its view with it";
}

TEST_F(TerminalTabViewTest, ReconnectAndRetryStartTheConnectRoutineAgain)
{
    // In exit mode the first attempt ends in disconnected, which gives the Reconnect button;
    // switching to readline first makes the next attempt connect.
    setMode("exit");
    auto session = sessions->openSession(makeProfile());
    TerminalTabView tab(session, *sessions);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    setMode("readline");
    QTest::mouseClick(buttonTitled(*tab.statusPanel(), "Reconnect"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    EXPECT_FALSE(tab.statusPanel()->isVisible());

    session->disconnect();
    // A failed state is set by hand to bring up the Retry button without a real failure.
    session->setState(SessionState::failed("Permission denied"));
    QTest::mouseClick(buttonTitled(*tab.statusPanel(), "Retry"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    // Disconnecting at the end stops the fake ssh before the fixture tears down.
    session->disconnect();
}

TEST_F(TerminalTabViewTest, AReconnectedSessionStartsOnAFreshLineWithTheModesOfANewTerminal)
{
    struct Case {
        const char *mode;
        const char *firstPrompt;
    };
    // A title the last connection left half sent ends with it, unset.
    for (const Case c : {Case{"dropped", "remote# "}, Case{"dropped-in-program", "remote# top"},
                         Case{"dropped-in-title", "remote# "}}) {
        // Each case ends its first connection with the terminal in a different half-finished
        // condition.
        setMode(c.mode);
        auto session = sessions->openSession(makeProfile());
        TerminalTabView tab(session, *sessions);
        tab.show();
        kestrix::TerminalView &view = TerminalViewRepresentable::forSession(*session).view();
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); })) << c.mode;
        // The second attempt drops as well, so the wait below can rely on disconnected meaning the
        // second login has finished.
        setMode("dropped");
        QTest::mouseClick(buttonTitled(*tab.statusPanel(), "Reconnect"), Qt::LeftButton);
        // find with start 1 skips a "Linux vm" at index 0, so the wait succeeds only once the
        // second login's line has arrived.
        ASSERT_TRUE(waitUntil([&] {
            return session->state() == SessionState::disconnected() &&
                   screenText(view).find("Linux vm", 1) != std::string::npos;
        })) << c.mode
            << ": " << screenText(view);

        const kestrix::Terminal &terminal = view.getTerminal();
        // The new login's first line is its own, under what the last connection left, in ASCII
        // whatever character set the last program designated.
        const std::string expected = std::string("Linux vm\n") + c.firstPrompt + "\nLinux vm\nremote# \n";
        EXPECT_TRUE(screenText(view).starts_with(expected)) << c.mode << ":\n" << screenText(view);
        // Each mode a previous program could have left on must be back at a new terminal's
        // default: main buffer, normal cursor keys, no mouse reporting, no bracketed paste,
        // visible cursor, no keyboard flags and a full-screen scroll region.
        EXPECT_FALSE(terminal.isAlternateBufferActive()) << c.mode;
        EXPECT_FALSE(terminal.applicationCursor()) << c.mode;
        EXPECT_EQ(terminal.mouseMode(), kestrix::Terminal::MouseMode::off) << c.mode;
        EXPECT_FALSE(terminal.bracketedPasteMode()) << c.mode;
        EXPECT_FALSE(terminal.cursorHidden()) << c.mode;
        EXPECT_EQ(terminal.currentKeyboardFlags().rawValue, 0) << c.mode;
        EXPECT_EQ(terminal.buffer()->scrollTop(), 0) << c.mode;
        EXPECT_EQ(terminal.buffer()->scrollBottom(), terminal.rows() - 1) << c.mode;
        EXPECT_EQ(terminal.terminalTitle(), "") << c.mode;
        // The screenshot is written only when the directory variable is set, so normal runs write
        // nothing.
        if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
            view.grab().save(QString::fromLocal8Bit(shot) + "/reconnected-" + c.mode + ".png");
        }
        // Each case closes its session so the next one starts with only its own.
        sessions->closeSession(session);
    }
}

TEST_F(TerminalTabViewTest, EachAttemptShowsOnlyItsOwnDetailAndAChangedKeySaysWhatToDo)
{
    setMode("bad-packet");
    auto session = sessions->openSession(makeProfile());
    TerminalTabView tab(session, *sessions);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    // After the first attempt, lastOutputShown holds what ssh printed during it.
    EXPECT_TRUE(tab.lastOutputShown().contains("Bad packet length 3246003263."))
        << tab.lastOutputShown().toStdString();

    // An attempt that fails before ssh said anything has nothing of the last one to show.
    qputenv("FAKE_SSH_SETTINGS_ERROR", "config line 1: Bad port 'abc'.");
    QTest::mouseClick(buttonTitled(*tab.statusPanel(), "Reconnect"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session->state().is(SessionState::Case::failed); }));
    qunsetenv("FAKE_SSH_SETTINGS_ERROR");
    // Empty, so the bad-packet text from the previous attempt is not carried over.
    EXPECT_EQ(tab.lastOutputShown(), "");

    // The server's key changed: this attempt's warning, then what to do.
    setMode("refusal");
    QTest::mouseClick(buttonTitled(*tab.statusPanel(), "Retry"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        // The failure message is compared in full, em dash included.
        return session->state() == SessionState::failed(QStringLiteral(
                                       "Host key changed \u2014 connection blocked for security"));
    }));
    const QString shown = tab.lastOutputShown();
    EXPECT_FALSE(shown.contains("Bad packet")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\n"
                                 "Host key verification failed.\n\n"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("remove the old key with:\nssh-keygen -R host.example\n"))
        << shown.toStdString();
    // The panel shows exactly the session's failureDetail, with nothing added or cut.
    EXPECT_EQ(shown, session->failureDetail());

    // Another attempt starts clean again.
    setMode("readline");
    QTest::mouseClick(buttonTitled(*tab.statusPanel(), "Retry"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    // A successful attempt empties the failure detail left by the refused one.
    EXPECT_EQ(session->failureDetail(), "");
    session->disconnect();
}

TEST_F(TerminalTabViewTest, HeaderShowsTheProfileAndTheBannerFollowsProduction)
{
    // The profile has an empty hostname, and its group and user are emptied below, to test the
    // header with blank fields.
    auto profile = makeProfile("db", "", ServerEnvironment::development);
    profile->setClientGroup("");
    profile->setUsername("");
    auto session = idleSession(profile);
    TerminalTabView tab(session, *sessions);
    tab.show();
    // The banner is hidden for a development server.
    EXPECT_FALSE(tab.banner()->isVisible());
    EXPECT_FALSE(tab.hostLabel()->isVisible()) << "no display host, no host item";
    EXPECT_TRUE(tab.groupLabel()->isVisible()) << "an empty group keeps its place";

    // The profile is changed after the tab exists, and the header is checked with no spin, so it
    // follows the profile live.
    profile->setEnvironment(ServerEnvironment::production);
    profile->setHostname("db.example");
    EXPECT_TRUE(tab.banner()->isVisible());
    EXPECT_TRUE(tab.hostLabel()->isVisible());
    EXPECT_EQ(tab.hostLabel()->text(), "db.example");
    EXPECT_EQ(tab.findChild<EnvironmentBadge *>()->environment(), ServerEnvironment::production);
    EXPECT_EQ(tab.disconnectButton()->toolTip(), "Disconnect");
}

TEST_F(TerminalTabViewTest, ClearResetsOnlyTheLocalDisplay)
{
    setMode("echo"); // whatever reaches the host comes back to the screen
    auto session = sessions->openSession(makeProfile());
    // The tab is shown before the host's output arrives, matching how the workspace shows it.
    TerminalTabView tab(session, *sessions); // shown before the output arrives, as the workspace does
    tab.show();
    kestrix::TerminalView &view = *TerminalViewRepresentable::existingView(*session);
    // The fake host's "ready" marks that the echo loop is running before local output is added.
    ASSERT_TRUE(waitUntil([&] { return screenText(view).find("ready") != std::string::npos; }));
    // feedHostOutput writes straight into the terminal as if the host had sent it, without going
    // through ssh.
    view.feedHostOutput(std::string_view("\r\nsome output"));

    QTest::mouseClick(tab.clearButton(), Qt::LeftButton);
    // Right after Clear, the screen is blank and the cursor is at the top-left cell.
    EXPECT_EQ(visibleText(view).find_first_not_of(" \n"), std::string::npos) << visibleText(view);
    EXPECT_EQ(view.getTerminal().buffer()->x(), 0);
    EXPECT_EQ(view.getTerminal().buffer()->y(), 0);
    // In echo mode, anything Clear had sent to the host would come back within this wait, so a
    // screen that is still blank proves it sent nothing.
    spinFor(200);
    EXPECT_EQ(visibleText(view).find_first_not_of(" \n"), std::string::npos) << "nothing reached the host";

    // Output that arrives after Clear starts at the top-left corner.
    view.feedHostOutput(std::string_view("after"));
    EXPECT_EQ(visibleText(view).substr(0, 5), "after");
    session->disconnect();
}

// Clear while the host is in the middle of a string or a sequence: the screen is erased, the host's
// bytes go on where they were, nothing of them shows as text, and what they say takes effect once
// they end.
TEST_F(TerminalTabViewTest, ClearCutsNothingTheHostIsInTheMiddleOfSending)
{
    struct Case {
        const char *name;
        std::string cut;   // sent before Clear
        std::string rest;  // sent after it, ending in a mark "B"
        std::string shown; // the screen's rows once the rest arrived
        // Checks the terminal state that the completed string or sequence should produce.
        std::function<bool(kestrix::Terminal &)> tookEffect;
    };
    // The title only appears once the OSC string is ended by BEL, because its first half was sent
    // before Clear.
    const auto titled = [](kestrix::Terminal &t) { return t.terminalTitle() == "secret-title-text"; };
    const auto hasImage = [](kestrix::Terminal &t) { return t.buffer()->hasLinesWithImages(); };
    const auto markAtColumn = [](int64_t column) {
        // After B is printed at a zero-based column, the cursor sits one past it; for example CSI
        // 10G moves to column 9, and printing B leaves x at 10.
        return [column](kestrix::Terminal &t) { return t.buffer()->x() == column + 1; };
    };
    const std::vector<Case> cases = {
        {"OSC title", "\x1b]2;secret-", "title-text\x07 B", " B", titled},
        // 2 x 2 RGB pixels, their Base64 cut in two.
        {"APC Kitty image", "\x1b_Ga=T,f=24,s=2,v=2;AAAA", std::string(12, 'A') + "\x1b\\B", " B", hasImage},
        {"DCS Sixel image", "\x1bPq#0;2;100;0;0#0~~", "~~\x1b\\B", "\nB", hasImage},
        {"partial CSI", "\x1b[1", "0GB", "         B", markAtColumn(9)},
        {"partial UTF-8 character", "\xe2\x82", std::string("\xac") + "B", "\u20acB", markAtColumn(1)},
    };
    setMode("echo"); // whatever reaches the host comes back to the screen
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto session = sessions->openSession(makeProfile());
        TerminalTabView tab(session, *sessions);
        tab.show();
        kestrix::TerminalView &view = *TerminalViewRepresentable::existingView(*session);
        kestrix::Terminal &terminal = view.getTerminal();
        ASSERT_TRUE(waitUntil([&] { return screenText(view).find("ready") != std::string::npos; }));
        // The leading "A" gives something visible to wait for, so seeing it proves the cut bytes
        // before it have reached the terminal.
        ASSERT_EQ(session->send(QByteArray::fromStdString("A" + c.cut)), SSHSession::SendResult::sent);
        ASSERT_TRUE(waitUntil([&] { return visibleText(view).find('A') != std::string::npos; }));
        // The extra spin lets the partial sequence after "A" be parsed before Clear is pressed.
        spinFor(100);

        QTest::mouseClick(tab.clearButton(), Qt::LeftButton);
        EXPECT_EQ(visibleText(view).find_first_not_of(" \n"), std::string::npos) << visibleText(view);
        // The cut sequence must not have taken effect yet; it only can once the rest arrives.
        EXPECT_FALSE(c.tookEffect(terminal)) << "not before the host's bytes end";

        ASSERT_EQ(session->send(QByteArray::fromStdString(c.rest)), SSHSession::SendResult::sent);
        EXPECT_TRUE(waitUntil([&] { return visibleText(view).find('B') != std::string::npos; }))
            << visibleText(view);
        spinFor(100);
        std::string shown = visibleText(view);
        // Trailing empty rows are trimmed so the comparison covers only rows that hold something.
        shown.erase(shown.find_last_not_of('\n') + 1);
        std::ranges::replace(shown, '\0', ' '); // cells never written
        EXPECT_EQ(shown, c.shown);
        // Waited for, because an image or title may take effect after B is already on screen.
        EXPECT_TRUE(waitUntil([&] { return c.tookEffect(terminal); }));
        sessions->closeSession(session);
    }
}

TEST_F(TerminalTabViewTest, ResizeReachesThePseudoTerminal)
{
    auto session = connectedSession();
    TerminalTabView tab(session, *sessions);
    tab.resize(900, 600);
    tab.show();
    kestrix::TerminalView &view = *TerminalViewRepresentable::existingView(*session);
    const auto windowSize = [&] {
        // TIOCGWINSZ on the pty master reads back the window size the pseudo-terminal currently
        // holds.
        winsize size{};
        ::ioctl(session->pty().masterFD, TIOCGWINSZ, &size);
        return size;
    };
    const auto matchesView = [&] {
        const winsize size = windowSize();
        return size.ws_col == view.getTerminal().cols() && size.ws_row == view.getTerminal().rows();
    };
    // The sizes must match before the resize, so the later match shows the pty followed the new
    // size.
    ASSERT_TRUE(waitUntil(matchesView));
    const int64_t columnsBefore = view.getTerminal().cols();

    tab.resize(500, 400);
    // Waiting for fewer columns proves the view itself has reflowed before the pty is checked
    // against it.
    ASSERT_TRUE(waitUntil([&] { return view.getTerminal().cols() < columnsBefore; }));
    EXPECT_TRUE(waitUntil(matchesView));
    // Only rows and columns are passed on, and the pixel fields stay zero.
    EXPECT_EQ(windowSize().ws_xpixel, 0);
    EXPECT_EQ(windowSize().ws_ypixel, 0);
    session->disconnect();
}

TEST_F(TerminalTabViewTest, DuplicateOpensAnotherActiveSessionAndDisconnectEndsThisOne)
{
    auto session = connectedSession();
    TerminalTabView tab(session, *sessions);
    tab.show();
    // Duplicate adds a second session for the same profile and makes it active, while the original
    // stays connected.
    QTest::mouseClick(tab.duplicateButton(), Qt::LeftButton);
    ASSERT_EQ(sessions->sessions().size(), 2u);
    EXPECT_EQ(sessions->sessions()[1]->profile(), session->profile());
    EXPECT_EQ(sessions->activeSessionId(), sessions->sessions()[1]->id());
    EXPECT_EQ(session->state(), SessionState::connected());

    QTest::mouseClick(tab.disconnectButton(), Qt::LeftButton);
    // Disconnect takes effect at once, with no wait, and the panel then offers Reconnect.
    EXPECT_EQ(session->state(), SessionState::disconnected());
    EXPECT_EQ(buttonTitles(*tab.statusPanel()), QStringList{"Reconnect"});
    QTest::mouseClick(tab.disconnectButton(), Qt::LeftButton); // harmless when not connected
}

TEST_F(TerminalTabViewTest, QuickActionsOpenTheSessionsSheetOnce)
{
    auto session = idleSession();
    TerminalTabView tab(session, *sessions);
    tab.show();
    QTest::mouseClick(tab.quickActionsButton(), Qt::LeftButton);
    // The first click opens the sheet.
    ASSERT_NE(tab.quickActions(), nullptr);
    QuickActionsView *sheet = tab.quickActions();
    // A second request returns the same sheet instead of opening another.
    tab.showQuickActions();
    EXPECT_EQ(tab.quickActions(), sheet);
    sheet->reject();
    // The pointer clears only after the sheet's closing runs from the event loop, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return tab.quickActions() == nullptr; }));
}

TEST_F(TerminalTabViewTest, KeyPendingWhenTheTabAppearsIsAskedAtOnce)
{
    // The key is already pending before the tab exists, so the prompt must appear as the tab is
    // built and shown.
    auto session = sessionWithPendingKey();
    TerminalTabView tab(session, *sessions);
    tab.show();
    ASSERT_TRUE(tab.showingHostKeyAlert());
    EXPECT_EQ(tab.hostKeyAlert()->info(), *session->hostKeyInfo());
    EXPECT_EQ(shownTexts(*tab.statusPanel()), QStringList{"Verifying host key…"});
}

TEST_F(TerminalTabViewTest, RejectEndsTheAttemptAsFailed)
{
    auto session = sessionWithPendingKey();
    TerminalTabView tab(session, *sessions);
    tab.show();
    ASSERT_TRUE(tab.showingHostKeyAlert());
    // Rejecting closes the prompt, clears the session's key question, ends the attempt as failed
    // with Retry, and writes nothing to known_hosts.
    QTest::mouseClick(tab.hostKeyAlert()->rejectButton(), Qt::LeftButton);
    EXPECT_FALSE(tab.showingHostKeyAlert());
    EXPECT_FALSE(session->hostKeyInfo());
    EXPECT_TRUE(waitUntil([&] { return session->state().is(SessionState::Case::failed); }));
    EXPECT_EQ(buttonTitles(*tab.statusPanel()), QStringList{"Retry"});
    EXPECT_TRUE(knownHosts().isEmpty());
}

TEST_F(TerminalTabViewTest, ClosingThePromptWithoutAnAnswerRejects)
{
    auto session = sessionWithPendingKey();
    TerminalTabView tab(session, *sessions);
    tab.show();
    ASSERT_TRUE(tab.showingHostKeyAlert());
    // Closing the window without choosing takes the same path as rejecting.
    tab.hostKeyAlert()->close();
    EXPECT_TRUE(waitUntil([&] { return session->state().is(SessionState::Case::failed); }));
    EXPECT_TRUE(knownHosts().isEmpty());
}

TEST_F(TerminalTabViewTest, TrustAndConnectStandsWhenThePromptCloses)
{
    auto session = sessionWithPendingKey();
    TerminalTabView tab(session, *sessions);
    tab.show();
    ASSERT_TRUE(tab.showingHostKeyAlert());
    QTest::mouseClick(tab.hostKeyAlert()->approveButton(), Qt::LeftButton);
    EXPECT_FALSE(tab.showingHostKeyAlert());
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }))
        << session->state().displayText().toStdString();
    // The spin lets anything triggered by the prompt's closing run, so the checks below would
    // catch a late undo of the approval.
    spinFor(100);
    EXPECT_EQ(session->state(), SessionState::connected()) << "the prompt's closing undid nothing";
    // Approving writes the scanned key line to known_hosts.
    EXPECT_TRUE(knownHosts().contains(QString::fromUtf8(keyBlock())));
    session->disconnect();
}

TEST_F(TerminalTabViewTest, KeyClearedElsewhereClosesThePromptAndANewKeyReopensIt)
{
    auto session = idleSession();
    TerminalTabView tab(session, *sessions);
    tab.show();
    EXPECT_FALSE(tab.showingHostKeyAlert());
    // Two keys for the same host on different ports, set directly on an idle session with no
    // connect routine behind them.
    const HostKeyInfo first{QUuid::createUuid(), "a.example", 22, "first"};
    const HostKeyInfo second{QUuid::createUuid(), "a.example", 2222, "second"};
    session->setHostKeyInfo(first);
    ASSERT_TRUE(tab.showingHostKeyAlert());
    HostKeyAlertView *alert = tab.hostKeyAlert();
    session->setHostKeyInfo(second);
    // Replacing the key updates the open prompt in place, and its label shows host and port as
    // "host:port".
    EXPECT_EQ(tab.hostKeyAlert(), alert) << "a replacing key keeps the prompt open";
    EXPECT_EQ(alert->hostLabel()->text(), "a.example:2222");
    // Clearing the key from the session closes the prompt.
    session->setHostKeyInfo(std::nullopt);
    EXPECT_FALSE(tab.showingHostKeyAlert());
}

} // namespace
} // namespace corvane
