/*
 * Tests the workspace view for one server profile. It shows an overview while the server has no
 * sessions, a single terminal tab for one session and a tab widget for several. The tabs are built
 * from the manager's sessions for that profile alone. Tests open, close and select sessions
 * through the manager and through the tabs, checking that selection and the manager's active
 * session follow each other in both directions. They also check that tab labels come from the
 * session title or the server's name, and that each session keeps the same terminal view object
 * across layouts and rebuilt workspaces.
 */
#include "SessionScreenSupport.h"
#include "corvane/ui/ServerOverviewView.h"
#include "corvane/ui/TerminalTabView.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "corvane/ui/WorkspaceView.h"

#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

namespace corvane {
namespace {

using namespace corvane::testing;

class WorkspaceViewTest : public SessionScreenTest {
protected:
    std::shared_ptr<SSHSession> open(const std::shared_ptr<ServerProfile> &profile)
    {
        return sessions->openSession(profile);
    }

    // The view is looked up by session, so tests can compare it across workspaces that come and
    // go.
    static kestrix::TerminalView *viewOf(const std::shared_ptr<SSHSession> &session)
    {
        return TerminalViewRepresentable::existingView(*session);
    }
};

TEST_F(WorkspaceViewTest, LayoutsForNoneOneAndThreeSessionsKeepEachSessionsView)
{
    auto profile = makeProfile();
    auto workspace = std::make_unique<WorkspaceView>(profile, *sessions);
    workspace->resize(800, 600);
    workspace->show();
    EXPECT_EQ(workspace->layout(), WorkspaceView::Layout::overview);
    EXPECT_TRUE(workspace->overview()->isVisible());

    // Connect on the overview opens the first session and switches the layout to single.
    QTest::mouseClick(workspace->overview()->connectButton(), Qt::LeftButton);
    ASSERT_EQ(sessions->sessions().size(), 1u);
    auto first = sessions->sessions()[0];
    EXPECT_EQ(workspace->layout(), WorkspaceView::Layout::single);
    EXPECT_FALSE(workspace->tabs()->isVisible()) << "one session: no tab strip";
    ASSERT_NE(workspace->currentTab(), nullptr);
    EXPECT_EQ(workspace->currentTab()->session(), first);
    kestrix::TerminalView *firstView = viewOf(first);
    ASSERT_NE(firstView, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screenText(*firstView).find("ready") != std::string::npos; }));

    // Sessions opened through the manager appear as tabs without any action on the workspace.
    auto second = open(profile);
    auto third = open(profile);
    EXPECT_EQ(workspace->layout(), WorkspaceView::Layout::tabbed);
    ASSERT_EQ(workspace->tabs()->count(), 3);
    EXPECT_TRUE(workspace->newTabButton()->isVisible());
    EXPECT_EQ(workspace->tabs()->tabText(0), "web");
    EXPECT_EQ(viewOf(first), firstView) << "the same view across layouts";
    EXPECT_TRUE(workspace->tab(first->id())->terminalArea()->isAncestorOf(firstView));
    EXPECT_NE(screenText(*firstView).find("ready"), std::string::npos) << "and its screen";
    EXPECT_EQ(workspace->currentTab()->session(), third) << "the newest session is active";

    // Another server selected and this one again: the workspace is built anew, the views stay.
    std::map<SSHSession *, kestrix::TerminalView *> views = {
        {first.get(), viewOf(first)}, {second.get(), viewOf(second)}, {third.get(), viewOf(third)}};
    // Destroying the workspace leaves the view unparented instead of destroying it, so its screen
    // survives for the next workspace.
    workspace.reset();
    EXPECT_EQ(firstView->parentWidget(), nullptr);
    workspace = std::make_unique<WorkspaceView>(profile, *sessions);
    workspace->show();
    for (const auto &session : {first, second, third}) {
        EXPECT_EQ(viewOf(session), views[session.get()]);
        EXPECT_TRUE(workspace->tab(session->id())->terminalArea()->isAncestorOf(viewOf(session)));
    }
    EXPECT_NE(screenText(*firstView).find("ready"), std::string::npos);

    // Back to one session: still the same view.
    sessions->closeSession(second);
    // With one session left, the layout falls back to single, and the first view moves into that
    // tab.
    sessions->closeSession(third);
    EXPECT_EQ(workspace->layout(), WorkspaceView::Layout::single);
    EXPECT_TRUE(workspace->currentTab()->terminalArea()->isAncestorOf(firstView));
    // The new-tab button opens another session, which brings back the tabbed layout.
    QTest::mouseClick(workspace->newTabButton(), Qt::LeftButton);
    EXPECT_EQ(workspace->layout(), WorkspaceView::Layout::tabbed);
    EXPECT_EQ(viewOf(first), firstView);
}

TEST_F(WorkspaceViewTest, TabSelectionFollowsTheActiveSessionAndChoosingATabMakesItActive)
{
    auto profile = makeProfile();
    auto other = makeProfile("other", "other.example");
    auto first = open(profile);
    auto second = open(profile);
    auto elsewhere = open(other);
    WorkspaceView workspace(profile, *sessions);
    workspace.show();
    // Sessions are opened before the workspace exists, and the tabs are built from the existing
    // ones.
    ASSERT_EQ(workspace.tabs()->count(), 2) << "sessions of other servers never appear";
    // The active session belongs to another server, yet selectedTabId reports it.
    EXPECT_EQ(workspace.selectedTabId(), elsewhere->id()) << "the active session, wherever it is";

    // Emitting tabBarClicked directly makes that tab's session the manager's active one.
    workspace.tabs()->tabBar()->tabBarClicked(0);
    EXPECT_EQ(sessions->activeSessionId(), first->id());
    EXPECT_EQ(workspace.currentTab()->session(), first);
    workspace.tabs()->setCurrentIndex(1);
    EXPECT_EQ(sessions->activeSessionId(), second->id());

    // With no active session, the selection falls back to the first tab.
    sessions->setActiveSessionId(std::nullopt);
    EXPECT_EQ(workspace.selectedTabId(), first->id()) << "no active session: the first";

    sessions->setActiveSessionId(second->id());
    EXPECT_EQ(workspace.currentTab()->session(), second);
    // A newly opened session for this server becomes the current tab.
    auto third = open(profile);
    EXPECT_EQ(workspace.currentTab()->session(), third);
}

TEST_F(WorkspaceViewTest, AnotherServersSessionsLeaveTheTabsAsTheyAre)
{
    auto profile = makeProfile();
    open(profile);
    WorkspaceView workspace(profile, *sessions);
    workspace.show();
    TerminalTabView *tab = workspace.currentTab();
    tab->showQuickActions();
    ASSERT_NE(tab->quickActions(), nullptr);
    // Another server's session leaves this workspace's tab object, and its open sheet, untouched.
    open(makeProfile("other", "other.example"));
    EXPECT_EQ(workspace.currentTab(), tab);
    EXPECT_NE(tab->quickActions(), nullptr) << "its open sheet stays";
}

TEST_F(WorkspaceViewTest, TabLabelIsTheSessionTitleShownAsText)
{
    auto profile = makeProfile();
    auto first = open(profile);
    auto second = open(profile);
    WorkspaceView workspace(profile, *sessions);
    second->setTitle("build & deploy");
    // Qt tab labels read a single '&' as a mnemonic marker, so it is doubled to show a literal
    // ampersand.
    EXPECT_EQ(workspace.tabs()->tabText(1), "build && deploy");
}

TEST_F(WorkspaceViewTest, TakingTheTabsDownOrBuildingThemAgainNeverChoosesAnotherSession)
{
    auto profile = makeProfile();
    std::vector<std::shared_ptr<SSHSession>> opened;
    for (int i = 0; i < 4; ++i) {
        opened.push_back(open(profile));
    }
    for (size_t chosen = 0; chosen < opened.size(); ++chosen) {
        auto workspace = std::make_unique<WorkspaceView>(profile, *sessions);
        workspace->show();
        // Choosing a tab makes its session active; the checks then show that neither the teardown
        // nor the rebuild changes that choice.
        workspace->tabs()->setCurrentIndex(int(chosen));
        ASSERT_EQ(sessions->activeSessionId(), opened[chosen]->id());
        // Another server chosen: this workspace goes, and its tabs with it.
        workspace.reset();
        EXPECT_EQ(sessions->activeSessionId(), opened[chosen]->id()) << "tab " << chosen;
        // This server again.
        WorkspaceView again(profile, *sessions);
        again.show();
        ASSERT_NE(again.currentTab(), nullptr);
        EXPECT_EQ(again.currentTab()->session(), opened[chosen]) << "tab " << chosen;
        EXPECT_EQ(again.tabs()->currentIndex(), int(chosen));
        EXPECT_EQ(sessions->activeSessionId(), opened[chosen]->id());
        // Hiding and showing the rebuilt workspace must keep the same tab current.
        again.hide();
        again.show();
        EXPECT_EQ(again.currentTab()->session(), opened[chosen]) << "shown again, tab " << chosen;
    }
}

TEST_F(WorkspaceViewTest, ClosingOtherTabsKeepsTheActiveOneAndClosingItShowsTheManagersNext)
{
    auto profile = makeProfile();
    auto other = makeProfile("other", "other.example");
    std::vector<std::shared_ptr<SSHSession>> opened;
    for (int i = 0; i < 4; ++i) {
        opened.push_back(open(profile));
    }
    WorkspaceView workspace(profile, *sessions);
    workspace.show();
    workspace.tabs()->setCurrentIndex(2);
    ASSERT_EQ(sessions->activeSessionId(), opened[2]->id());

    // Tabs before and after the chosen one go; the container is built again each time.
    for (size_t closed : {0u, 3u}) {
        // Closing a session other than the active one leaves both the manager's choice and the
        // current tab as they were.
        sessions->closeSession(opened[closed]);
        EXPECT_EQ(sessions->activeSessionId(), opened[2]->id());
        EXPECT_EQ(workspace.currentTab()->session(), opened[2]);
    }
    // Another server's session opens and closes: this server's tabs are built again.
    auto elsewhere = open(other);
    // Opening the other server's session made it active, so the chosen session is made active
    // again before that one is closed.
    sessions->setActiveSessionId(opened[2]->id());
    sessions->closeSession(elsewhere);
    EXPECT_EQ(workspace.currentTab()->session(), opened[2]);

    // The active session itself goes: the tab shown is the one the manager makes active.
    auto newest = open(profile);
    // With sessions 0 and 3 already closed, tab 0 now holds opened[1].
    workspace.tabs()->setCurrentIndex(0);
    ASSERT_EQ(sessions->activeSessionId(), opened[1]->id());
    // Closing the active session lets the manager pick the next one, here the newest, and the
    // workspace shows that pick.
    sessions->closeSession(opened[1]);
    ASSERT_TRUE(sessions->activeSessionId().has_value());
    EXPECT_EQ(*sessions->activeSessionId(), newest->id());
    EXPECT_EQ(workspace.currentTab()->session(), newest);
}

TEST_F(WorkspaceViewTest, ABlankTitleFromTheHostShowsTheServersNameAndAnyOtherTitleWins)
{
    auto profile = makeProfile("web & db");
    auto first = open(profile);
    auto second = open(profile);
    WorkspaceView workspace(profile, *sessions);
    workspace.show();
    kestrix::TerminalView *view = viewOf(second);
    ASSERT_NE(view, nullptr);
    struct Case {
        const char *hostOutput;
        const char *label;
    };
    const Case cases[] = {
        // Saved and restored in a fresh session, with no title ever set, as vim leaves it.
        {"\x1b[22;0t\x1b[23;0t", "web && db"}, {"\x1b]2;vim\x07", "vim"},   {"\x1b]2;\x07", "web && db"},
        {"\x1b]0;   \x07", "web && db"},       {"\x1b]2;htop\x07", "htop"},
    };
    for (const Case &c : cases) {
        view->feedHostOutput(std::string_view(c.hostOutput));
        spinFor(50); // the title reaches the session from the event loop
        EXPECT_EQ(workspace.tabs()->tabText(1), c.label) << c.hostOutput;
    }
    // The first session never received output, so its label stays the server's name.
    EXPECT_EQ(workspace.tabs()->tabText(0), "web && db") << "a session no title reached";

    // A blank title follows the server's name when it is renamed.
    view->feedHostOutput(std::string_view("\x1b]2;\x07"));
    spinFor(50);
    ASSERT_EQ(second->title(), "");
    // A session whose title is blank follows a rename of the server at once.
    profile->setDisplayName("web2");
    EXPECT_EQ(workspace.tabs()->tabText(1), "web2");
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        workspace.resize(700, 300);
        workspace.grab().save(QString::fromLocal8Bit(shot) + "/tab-label-after-blank-title.png");
    }
}

TEST_F(WorkspaceViewTest, OverviewShowsOnlyTheRowsThatHaveValuesAndCtrlReturnConnects)
{
    // A profile with only a port set, at staging, so the overview keeps only the Port row.
    auto bare = std::make_shared<ServerProfile>("bare", "", "", 2200, "", ServerEnvironment::staging, "");
    WorkspaceView workspace(bare, *sessions);
    workspace.show();
    using Rows = QList<std::pair<QString, QString>>;
    EXPECT_EQ(workspace.overview()->detailRows(), (Rows{{"Port", "2200"}}));
    // The staging environment maps to the "cpu" symbol.
    EXPECT_EQ(ServerOverviewView::environmentSymbol(*bare), "cpu");

    auto full = makeProfile();
    full->setSshAlias("web-alias");
    full->setNotes("first\nsecond");
    ServerOverviewView overview(full, *sessions);
    EXPECT_EQ(overview.detailRows(), (Rows{{"Host", "host.example"},
                                           {"User", "deploy"},
                                           {"Port", "22"},
                                           {"Alias", "web-alias"},
                                           {"Notes", "first\nsecond"}}));

    workspace.activateWindow();
    // The window must be active before the key click, or the shortcut might not reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&workspace));
    QTest::keyClick(workspace.overview(), Qt::Key_Return, Qt::ControlModifier);
    // sessions(*bare) counts only this profile's sessions, so exactly one shows that Ctrl+Return
    // connected once.
    EXPECT_EQ(sessions->sessions(*bare).size(), 1u);
    EXPECT_EQ(workspace.layout(), WorkspaceView::Layout::single);
}

} // namespace
} // namespace corvane
