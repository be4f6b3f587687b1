#include "SessionScreenSupport.h"
#include "corvane/catalogue/ModelContainer.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/CalveroApp.h"
#include "corvane/ui/ServerOverviewView.h"
#include "corvane/ui/TerminalTabView.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "corvane/ui/WorkspaceView.h"
#include "tests/corvane/session/LoopbackSshd.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>

namespace corvane {
namespace {

using namespace corvane::testing;

// Quit with a session open, after a resize, frees what the application made: the session and its
// terminal go while the application exists. This suite runs with leak detection on, so a terminal
// left behind fails the test when the process ends, as well as the checks here.
TEST(CleanExitEndToEnd, QuitWithASessionOpenAfterAResizeFreesItsTerminal)
{
    LoopbackSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.trustHostKey());
    // The shared store opens once a process and stays open: its folder outlives this test.
    static QTemporaryDir storeDirectory;
    ModelContainer::setSharedStoreDirectory(storeDirectory.path());
    RecordingAuditSink audit;
    SSHSessionConfiguration configuration;
    configuration.sshPath = sshd.sshWrapper();
    configuration.homeDirectory = sshd.homeDirectory();
    configuration.auditSink = &audit;
    // Like the shared manager, it outlives the application.
    static SessionManager sessions(configuration);

    QPointer<kestrix::TerminalView> view;
    {
        auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
        ASSERT_NE(application, nullptr);
        CalveroApp app(*application, sessions);
        MainWindow &window = app.mainWindow();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto profile = std::make_shared<ServerProfile>("Loopback", "", "127.0.0.1", sshd.port(),
                                                       LoopbackSshd::userName(),
                                                       ServerEnvironment::development, "General");
        profile->setPreferredIdentity(sshd.clientKey());
        sharedModelContainer().mainContext().insert(profile);
        ASSERT_FALSE(sharedModelContainer().mainContext().save().has_value());

        QListView &list = window.content().serverList().list();
        ASSERT_EQ(list.model()->rowCount(), 1);
        list.selectionModel()->setCurrentIndex(list.model()->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect);
        WorkspaceView *workspace = window.content().workspaceView();
        ASSERT_NE(workspace, nullptr);
        QTest::mouseClick(workspace->overview()->connectButton(), Qt::LeftButton);
        ASSERT_EQ(sessions.sessions().size(), 1u);
        const std::shared_ptr<SSHSession> session = sessions.sessions().front();
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }, 30000))
            << session->state().displayText().toStdString();
        view = TerminalViewRepresentable::existingView(*session);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return screenText(*view).find_first_not_of(" \n") != std::string::npos; }, 30000))
            << "the shell's prompt";

        // A new width moves the lines into cell storage of that width.
        const int64_t columnsBefore = view->getTerminal().cols();
        window.resize(window.width() + 200, window.height() + 100);
        ASSERT_TRUE(waitUntil([&] { return view->getTerminal().cols() > columnsBefore; }));

        QAction *quit = nullptr;
        for (QAction *action : window.findChildren<QAction *>()) {
            if (action->menuRole() == QAction::QuitRole) {
                quit = action;
            }
        }
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        QApplication::exec(); // until the quit, which disconnects every session
        EXPECT_EQ(session->state(), SessionState::disconnected());
    }

    EXPECT_TRUE(sessions.sessions().empty());
    EXPECT_TRUE(view.isNull()) << "the session's terminal view outlived the application's end";
    sshd.stop();
    EXPECT_TRUE(noChildrenLeft());
}

} // namespace
} // namespace corvane
