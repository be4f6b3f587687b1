/*
 * Drives one session end to end through the real main window against a loopback sshd. The fixture
 * needs the server to be running, builds a SessionManager from its ssh wrapper, its home directory
 * and a recording audit sink, and closes every session before the server stops. The single test
 * adds a profile in the editor, then uses the server list and overview to open a terminal tab. It
 * answers the host-key alert, types into the terminal view with simulated keys and reads the
 * screen text back, resizes the window, and disconnects and reconnects in the same view. Each wait
 * polls a condition with a time limit, because the shell and the layout answer later.
 */
#include "SessionScreenSupport.h"
#include "corvane/catalogue/TemporaryStore.h"
#include "corvane/ui/ContentView.h"
#include "corvane/ui/MainWindow.h"
#include "corvane/ui/ServerListView.h"
#include "corvane/ui/ServerOverviewView.h"
#include "corvane/ui/TerminalTabView.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "corvane/ui/WorkspaceView.h"
#include "tests/corvane/session/LoopbackSshd.h"

#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QtTest/QTest>

namespace corvane {
namespace {

using namespace corvane::testing;

// The whole road in the real window: a profile added through the editor for a loopback sshd,
// Connect, the unknown key trusted, a command typed and its output on the screen, a resize the
// remote side sees, Disconnect and Reconnect.
class SessionWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing below can work without the server; the streamed error text tells why it did not
        // start.
        ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
        SSHSessionConfiguration configuration;
        configuration.sshPath = sshd.sshWrapper();
        configuration.homeDirectory = sshd.homeDirectory();
        configuration.auditSink = &audit;
        // The manager is built here, not as a plain member, because it needs the sshd's paths,
        // which are known only once the server runs.
        sessions = std::make_unique<SessionManager>(configuration);
    }

    void TearDown() override
    {
        // The loop walks a copy of the list, so it never iterates the manager's own list while
        // closeSession acts on that manager.
        for (const auto &session : std::vector(sessions->sessions())) {
            sessions->closeSession(session);
        }
        // The manager goes before the server stops, and noChildrenLeft is checked only after both
        // are gone.
        sessions.reset();
        sshd.stop();
        EXPECT_TRUE(noChildrenLeft());
    }

    void addProfileThroughTheEditor(ContentView &content)
    {
        // Opens the editor through the same menu command the user has; the fields below are found
        // by object name, so renaming one in the editor breaks this helper.
        content.perform(MenuCommand::newServer);
        ProfileEditorView *editor = content.profileEditor();
        ASSERT_NE(editor, nullptr);
        editor->findChild<QLineEdit *>("displayName")->setText("Loopback");
        editor->findChild<QLineEdit *>("hostname")->setText("127.0.0.1");
        editor->findChild<QLineEdit *>("port")->setText(QString::number(sshd.port()));
        editor->findChild<QLineEdit *>("username")->setText(LoopbackSshd::userName());
        // The loopback server's client key goes in as an imported identity file, so the saved
        // profile logs in with it.
        editor->handleIdentityFileImport({sshd.clientKey()});
        editor->saveProfile();
        // The wait ends once the editor is gone, which is taken as the sign that saving finished.
        ASSERT_TRUE(waitUntil([&] { return content.profileEditor() == nullptr; }));
    }

    // Typed on the keyboard into the terminal view, ending with Return.
    static void type(kestrix::TerminalView &view, const QString &line)
    {
        QTest::keyClicks(&view, line);
        QTest::keyClick(&view, Qt::Key_Return);
    }

    LoopbackSshd sshd;
    RecordingAuditSink audit;
    TemporaryStore store;
    std::unique_ptr<SessionManager> sessions;
};

TEST_F(SessionWindowEndToEnd, ConnectTrustTypeResizeDisconnectAndReconnect)
{
    MainWindow window(store.context(), *sessions);
    // A fixed starting size, so the later shrink to 1000 by 600 is sure to leave fewer columns.
    window.resize(1200, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ContentView &content = window.content();
    addProfileThroughTheEditor(content);

    QListView &list = content.serverList().list();
    // Exactly one row, because the profile just added is the only one in the temporary store.
    ASSERT_EQ(list.model()->rowCount(), 1);
    // Selecting the row puts that server's overview, with its Connect button, in the workspace.
    list.selectionModel()->setCurrentIndex(list.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    WorkspaceView *workspace = content.workspaceView();
    ASSERT_NE(workspace, nullptr);
    ASSERT_EQ(workspace->layout(), WorkspaceView::Layout::overview);
    QTest::mouseClick(workspace->overview()->connectButton(), Qt::LeftButton);
    // Connect switches the workspace straight to a single terminal tab; the session under test is
    // taken from that tab.
    ASSERT_EQ(workspace->layout(), WorkspaceView::Layout::single);
    TerminalTabView *tab = workspace->currentTab();
    ASSERT_NE(tab, nullptr);
    const std::shared_ptr<SSHSession> session = tab->session();

    // Up to 30 seconds for ssh to reach the unknown-key question; on timeout the session's state
    // text shows how far it got.
    ASSERT_TRUE(waitUntil([&] { return tab->showingHostKeyAlert(); }, 30000))
        << session->state().displayText().toStdString();
    HostKeyAlertView *prompt = tab->hostKeyAlert();
    EXPECT_EQ(prompt->hostLabel()->text(), QStringLiteral("127.0.0.1:%1").arg(sshd.port()));
    // The fingerprints may finish after the alert appears, so the label is read only once they are
    // done.
    ASSERT_TRUE(waitUntil([&] { return prompt->fingerprintsDone(); }));
    EXPECT_TRUE(prompt->fingerprintLabel()->text().startsWith("ED25519 SHA256:"))
        << prompt->fingerprintLabel()->text().toStdString();
    QTest::mouseClick(prompt->approveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }, 30000))
        << session->state().displayText().toStdString();
    // Once connected, the status panel gives way to the terminal.
    EXPECT_FALSE(tab->statusPanel()->isVisible());

    // The view already exists for this session; the same pointer is checked again after Reconnect.
    kestrix::TerminalView &view = *TerminalViewRepresentable::existingView(*session);
    // Any character other than a space or a newline counts as the prompt having arrived.
    ASSERT_TRUE(
        waitUntil([&] { return screenText(view).find_first_not_of(" \n") != std::string::npos; }, 30000))
        << "the shell's prompt";
    type(view, "echo calvero-ok");
    // Newlines on both sides keep the echoed command line, which also holds the word, from
    // matching; only the output line does.
    ASSERT_TRUE(
        waitUntil([&] { return screenText(view).find("\ncalvero-ok\n") != std::string::npos; }, 30000))
        << screenText(view);

    // stty size prints rows and then columns, for example "24 80" and a newline, which is what
    // this searches for.
    const auto remoteSizeIs = [&](int64_t rows, int64_t cols) {
        return screenText(view).find(std::to_string(rows) + " " + std::to_string(cols) + "\n") !=
               std::string::npos;
    };
    // The column count before the shrink; the wait below needs the view to end with fewer.
    const int64_t columnsBefore = view.getTerminal().cols();
    window.resize(1000, 600);
    ASSERT_TRUE(waitUntil([&] { return view.getTerminal().cols() < columnsBefore; }));
    // The layout may take more than one step to its new size: asked again until the remote side
    // agrees with the size the view has settled on.
    bool agreed = false;
    // At most five tries of up to 6 seconds each, with clear first so an earlier stty answer left
    // on the screen cannot match.
    for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
        type(view, "clear; stty size");
        agreed = waitUntil([&] { return remoteSizeIs(view.getTerminal().rows(), view.getTerminal().cols()); },
                           6000);
    }
    EXPECT_TRUE(agreed) << view.getTerminal().rows() << "x" << view.getTerminal().cols() << "\n"
                        << screenText(view);

    QTest::mouseClick(tab->disconnectButton(), Qt::LeftButton);
    // Disconnect is checked at once, without waiting.
    EXPECT_EQ(session->state(), SessionState::disconnected());
    ASSERT_TRUE(tab->statusPanel()->isVisible());
    QPushButton *reconnect = buttonTitled(*tab->statusPanel(), "Reconnect");
    ASSERT_NE(reconnect, nullptr);
    // The screen before reconnecting; any change from it shows that the new shell wrote something.
    const std::string before = screenText(view);
    QTest::mouseClick(reconnect, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }, 30000))
        << session->state().displayText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return screenText(view) != before; }, 30000)) << "the new shell's prompt";
    EXPECT_FALSE(tab->showingHostKeyAlert()) << "the trusted key is known now";
    // Reconnect keeps the same view instead of making a new one.
    EXPECT_EQ(TerminalViewRepresentable::existingView(*session), &view);
    type(view, "echo calvero-again");
    EXPECT_TRUE(
        waitUntil([&] { return screenText(view).find("\ncalvero-again\n") != std::string::npos; }, 30000))
        << screenText(view);

    // The window is saved only when CALVERO_SCREENSHOT names a file.
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT"); !shot.isEmpty()) {
        window.grab().save(QString::fromLocal8Bit(shot));
    }
    // Disconnected here; TearDown closes whatever sessions remain.
    session->disconnect();
}

} // namespace
} // namespace corvane
