// The session screens in the real main window, with sessions that run the fake ssh: where keys
// go, what a hidden terminal does, and what the user sees when a connection ends.

#include "SessionScreenSupport.h"
#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/QuickAction.h"
#include "corvane/ui/AuditLogView.h"
#include "corvane/ui/CommandPaletteView.h"
#include "corvane/ui/ConnectionStatusView.h"
#include "corvane/ui/HostKeyAlertView.h"
#include "corvane/ui/ProfileEditorView.h"
#include "corvane/ui/ProfileQuery.h"
#include "corvane/ui/QuickActionsView.h"
#include "corvane/ui/ServerOverviewView.h"
#include "corvane/ui/TerminalTabView.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "corvane/ui/WorkspaceView.h"
#include "corvane/ui/WrappingText.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace corvane {
namespace {

using namespace corvane::testing;

// Gets the session's terminal view through TerminalViewRepresentable::forSession.
kestrix::TerminalView &viewOf(const std::shared_ptr<SSHSession> &session)
{
    return TerminalViewRepresentable::forSession(*session).view();
}

// Ready means connected with the word "ready" somewhere on the screen; the tests use it as the
// point where the session's output has begun.
bool showsReady(const std::shared_ptr<SSHSession> &session)
{
    return session->state() == SessionState::connected() &&
           screenText(viewOf(session)).find("ready") != std::string::npos;
}

// Typed as on a keyboard: each key goes to whatever holds the keyboard at that moment.
void typeIntoFocus(const QString &text)
{
    for (const QChar character : text) {
        // A character typed with nothing focused fails the test at once rather than being lost.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // A newline is sent as Return; every other character is sent as its Latin-1 code.
        if (character == QLatin1Char('\n')) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QTest::keyClick(QApplication::focusWidget(), character.toLatin1());
        }
    }
}

// Finds a built-in quick action by title; for an unknown title it records a failure and returns
// the first built-in action, so the caller still gets a reference.
const QuickAction &actionTitled(const QString &title)
{
    for (const QuickAction &action : QuickAction::builtInActions()) {
        if (action.title == title) {
            return action;
        }
    }
    ADD_FAILURE() << "no action " << title.toStdString();
    return QuickAction::builtInActions().front();
}

// Rows first, then columns: the same order in which reported window sizes are compared.
std::pair<int64_t, int64_t> gridOf(kestrix::TerminalView &view)
{
    return {view.getTerminal().rows(), view.getTerminal().cols()};
}

TEST_F(SessionWindowTest, TabsInTheBackNeverHandTheirSessionAPassingWindowSize)
{
    setMode("winch");
    auto web = addServer("web");
    auto other = addServer("other", "other.example");
    auto window = showWindow();
    chooseServer(*window, *web);
    std::vector<std::shared_ptr<SSHSession>> opened;
    // Three sessions of the same server make three tabs, only one of which is shown at a time.
    for (int i = 0; i < 3; ++i) {
        opened.push_back(sessions->openSession(web));
    }
    for (const auto &session : opened) {
        ASSERT_TRUE(waitUntil([&] { return showsReady(session); }));
    }
    // Makes each tab current in order and waits until its terminal is visible before moving to the
    // next.
    const auto pickEveryTab = [&](WorkspaceView &workspace) {
        for (int index = 0; index < 3; ++index) {
            workspace.tabs()->setCurrentIndex(index);
            kestrix::TerminalView &shown = viewOf(opened[size_t(index)]);
            ASSERT_TRUE(waitUntil([&] { return shown.isVisible(); }));
            spinFor(150); // the remote side hears of a change within its 50 ms nap
        }
    };
    ASSERT_NE(window->content().workspaceView(), nullptr);
    pickEveryTab(*window->content().workspaceView());
    // The last tab's grid, read after every tab was shown once, is the size all three must keep.
    const std::pair<int64_t, int64_t> grid = gridOf(viewOf(opened.back()));
    // A 70-column ruler fed to each terminal as host output; it must still sit on one whole line
    // after the server switch.
    const std::string ruler = "....:....1....:....2....:....3....:....4....:....5....:....6....:....7";
    for (const auto &session : opened) {
        viewOf(session).feedHostOutput(std::string_view(ruler + "\r\n"));
    }

    // Leaving for another server and coming back is the switch the checks below are about.
    chooseServer(*window, *other);
    spinFor(150);
    chooseServer(*window, *web);
    // The workspace is fetched again, since choosing a server may replace it.
    ASSERT_NE(window->content().workspaceView(), nullptr);
    pickEveryTab(*window->content().workspaceView());

    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        window->grab().save(QString::fromLocal8Bit(shot) + "/tabs-after-switching-back.png");
    }
    for (const auto &session : opened) {
        kestrix::TerminalView &view = viewOf(session);
        EXPECT_NE(screenText(view).find("\n" + ruler + "\n"), std::string::npos) << "whole:\n"
                                                                                 << screenText(view);
        EXPECT_EQ(gridOf(view), grid);
        // Every size the remote side reported must equal the settled grid, and not a size a tab
        // had while hidden or being laid out.
        for (const auto &reported : reportedWindowSizes(view)) {
            EXPECT_EQ(reported, grid) << "a size the remote side was given:\n" << screenText(view);
        }
    }
}

QStringList idsOf(const std::vector<std::shared_ptr<ServerProfile>> &profiles)
{
    QStringList ids;
    for (const auto &profile : profiles) {
        ids.append(profile->id().toString());
    }
    return ids;
}

// Finds a menu item by its exact text; a missing one records a failure and returns null.
QAction *menuAction(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

TEST_F(SessionWindowTest, ServersOfEqualSortOrderKeepTheirRowsWhenConnectedFavoredOrEdited)
{
    setMode("readline");
    // The program's own audit logger, which saves the connection time with its entry.
    configuration.auditSink = nullptr;
    // The manager is rebuilt because it takes the configuration only when constructed.
    sessions = std::make_unique<SessionManager>(configuration);
    std::vector<std::shared_ptr<ServerProfile>> servers;
    for (const char *name : {"alpha", "bravo", "charlie", "delta"}) {
        servers.push_back(addServer(QString::fromLatin1(name)));
    }
    // The ids in creation order; the list must show exactly this order after each step below.
    const QStringList made = idsOf(servers);
    auto window = showWindow();
    ServerListView &list = window->content().serverList();
    ASSERT_EQ(idsOf(list.model().profiles()), made);

    // The servers are visited out of order, so a row that moved because it was used or changed
    // would show up.
    for (const size_t index : {2, 0, 3, 1}) {
        const std::shared_ptr<ServerProfile> &server = servers[index];
        SCOPED_TRACE(server->displayName().toStdString());
        chooseServer(*window, *server);

        list.connectProfile(server);
        ASSERT_EQ(sessions->sessions(*server).size(), 1u);
        auto session = sessions->sessions(*server).front();
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
        // Also waits for the save, so the order check runs after the store holds the new
        // connection time.
        ASSERT_TRUE(waitUntil([&] { return server->lastConnected() && !store.context().hasChanges(); }))
            << "the connection time is saved";
        EXPECT_EQ(idsOf(list.model().profiles()), made) << "after connecting";

        session->disconnect();
        EXPECT_EQ(idsOf(list.model().profiles()), made) << "after disconnecting";

        // The menu is owned here and deleted at the end of each pass.
        std::unique_ptr<QMenu> menu(list.makeContextMenu(server, nullptr));
        menuAction(*menu, "Favorite")->trigger();
        ASSERT_TRUE(server->isFavorite());
        EXPECT_EQ(idsOf(list.model().profiles()), made) << "after marking as favourite";

        list.editProfile(server);
        ProfileEditorView *editor = list.profileEditor();
        ASSERT_NE(editor, nullptr);
        auto *name = editor->findChild<QLineEdit *>(QStringLiteral("displayName"));
        ASSERT_NE(name, nullptr);
        name->setText(server->displayName() + " edited");
        editor->saveProfile();
        // Saving leaves no unsaved changes in the store, checked at once.
        ASSERT_FALSE(store.context().hasChanges());
        EXPECT_EQ(idsOf(list.model().profiles()), made) << "after editing";
    }

    // A connection of its own reads the same order from the file.
    StoredData stored(store.storePath());
    EXPECT_EQ(idsOf(profilesBySortOrder(stored.context())), made);
}

TEST_F(SessionWindowTest, ChoosingAServerLeavesTheKeyboardInTheListWhileConnectAndTabsTakeIt)
{
    setMode("readline");
    auto web = addServer("web");
    auto db = addServer("db", "db.example");
    auto window = showWindow();
    window->activateWindow();
    // The focus checks below only mean something once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    chooseServer(*window, *web);
    auto running = sessions->openSession(web);
    ASSERT_TRUE(waitUntil([&] { return running->state() == SessionState::connected(); }));

    // Type-ahead and arrow keys in the list move between servers, one of them connected.
    QListView &list = window->content().serverList().list();
    list.setFocus();
    // Each type-ahead letter is followed by a pause longer than the keyboard input interval, so
    // each starts a fresh search instead of forming one string.
    for (const char *keys : {"d", "w", "d"}) {
        QTest::keyClicks(&list, keys);
        spinFor(QApplication::keyboardInputInterval() + 50);
    }
    // Two rounds of Down and Up end on the row where they began.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Up);
    // The keys end on web, the server with the running session, so text typed next would reach its
    // shell if the list let it through.
    ASSERT_EQ(window->content().selectedProfileId(), web->id()) << "the keys did choose the connected server";
    EXPECT_EQ(QApplication::focusWidget(), &list);
    typeIntoFocus("whoami\n");
    spinFor(300);
    EXPECT_EQ(recorded("line"), QByteArray()) << "nothing typed in the list reaches the shell";
    EXPECT_EQ(QApplication::focusWidget(), &list);

    // Connect in the overview: the new session's terminal takes the keyboard.
    chooseServer(*window, *db);
    WorkspaceView *workspace = window->content().workspaceView();
    ASSERT_NE(workspace, nullptr);
    QTest::mouseClick(workspace->overview()->connectButton(), Qt::LeftButton);
    ASSERT_EQ(sessions->sessions(*db).size(), 1u);
    auto first = sessions->sessions(*db).front();
    // The focus moves after the connect, so it is waited for rather than checked at once.
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &viewOf(first); }));

    // New Tab, and a tab picked by a click.
    QTest::mouseClick(workspace->newTabButton(), Qt::LeftButton);
    ASSERT_EQ(sessions->sessions(*db).size(), 2u);
    auto second = sessions->sessions(*db).back();
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &viewOf(second); }));
    // The list takes the keyboard first, so the click on tab 0 must be what moves it to the first
    // session's terminal.
    list.setFocus();
    QTabBar *bar = workspace->tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &viewOf(first); }));
}

TEST_F(SessionWindowTest, BackOnAServerItsActiveSessionsTabIsShownAndTakesTheClicks)
{
    auto web = addServer("web");
    auto other = addServer("other", "other.example");
    auto window = showWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    chooseServer(*window, *web);
    std::vector<std::shared_ptr<SSHSession>> opened;
    for (int i = 0; i < 3; ++i) {
        opened.push_back(sessions->openSession(web));
    }
    for (const auto &session : opened) {
        ASSERT_TRUE(waitUntil([&] { return showsReady(session); }));
    }
    // Each tab in turn: picked, another server, this server again.
    for (const size_t picked : {1u, 2u, 0u, 2u, 1u}) {
        WorkspaceView *workspace = window->content().workspaceView();
        QTabBar *bar = workspace->tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(int(picked)).center());
        // The click makes that tab's session the manager's active one before the server is left.
        ASSERT_EQ(sessions->activeSessionId(), opened[picked]->id());
        chooseServer(*window, *other);
        // Choosing another server must not change which session is active.
        EXPECT_EQ(sessions->activeSessionId(), opened[picked]->id()) << "tab " << picked;
        chooseServer(*window, *web);
        // The workspace is fetched again, since choosing a server may replace it.
        workspace = window->content().workspaceView();
        ASSERT_NE(workspace, nullptr);
        EXPECT_EQ(workspace->tabs()->currentIndex(), int(picked));
        ASSERT_NE(workspace->currentTab(), nullptr);
        EXPECT_EQ(workspace->currentTab()->session(), opened[picked]);
        EXPECT_EQ(sessions->activeSessionId(), opened[picked]->id());
        EXPECT_TRUE(waitUntil([&] { return viewOf(opened[picked]).isVisible(); }))
            << "its terminal is the one shown";
        // The click the user makes next lands in that session.
        QTest::mouseClick(&viewOf(opened[picked]), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &viewOf(opened[picked]); }));
    }
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        window->grab().save(QString::fromLocal8Bit(shot) + "/back-on-server-active-tab.png");
    }
}

TEST_F(SessionWindowTest, TheKeyboardComesBackWhenASheetMenuOrPaletteClosesAndGoesToWhatItOpened)
{
    setMode("readline");
    auto web = addServer("web");
    auto db = addServer("db", "db.example");
    auto window = showWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    chooseServer(*window, *web);
    ASSERT_NE(window->content().workspaceView(), nullptr);
    QTest::mouseClick(window->content().workspaceView()->overview()->connectButton(), Qt::LeftButton);
    ASSERT_EQ(sessions->sessions(*web).size(), 1u);
    auto session = sessions->sessions(*web).front();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    kestrix::TerminalView &view = viewOf(session);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &view; }));
    // Needs both the focus and an active window, waited for because each can settle on a later
    // pass of the event loop.
    const auto holdsKeyboard = [&](QWidget *widget) {
        return waitUntil([&] { return QApplication::focusWidget() == widget && widget->isActiveWindow(); });
    };
    // A sheet counts as open once it is the active window and is a QDialog.
    const auto activeSheet = [] { return qobject_cast<QDialog *>(QApplication::activeWindow()); };

    // The quick-actions sheet, closed by Done and by Escape.
    TerminalTabView *tab = window->content().workspaceView()->currentTab();
    // Both ways of closing the sheet are tried, and each must give the keyboard back to the
    // terminal.
    for (const bool byEscape : {false, true}) {
        QTest::mouseClick(tab->quickActionsButton(), Qt::LeftButton);
        QuickActionsView *sheet = tab->quickActions();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return activeSheet() == sheet; }));
        if (byEscape) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        }
        EXPECT_TRUE(holdsKeyboard(&view)) << (byEscape ? "Escape" : "Done");
    }
    typeIntoFocus("whoami\n");
    ASSERT_TRUE(waitForRecord("line"));
    // After the sheet has closed twice, typed keys still reach the shell and are recorded as one
    // line.
    EXPECT_EQ(recorded("line"), "whoami") << "typed keys reach the session";

    // A window's menu opened and closed with Escape.
    QMenuBar *menuBar = window->menuBar();
    // Every top-level menu is opened by a click on its title and closed with Escape.
    for (QAction *menu : menuBar->actions()) {
        QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(menu).center());
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == &view && !menuBar->hasFocus(); }))
            << menu->text().toStdString();
        // The offscreen platform makes each popup the active window and leaves none active after.
        window->activateWindow();
        EXPECT_TRUE(holdsKeyboard(&view)) << menu->text().toStdString();
    }

    // The audit log from the menu: the keyboard goes back to the list when the list had it.
    QListView &list = window->content().serverList().list();
    // The list takes the keyboard before the log opens, so on closing the log must hand it back to
    // the list and not to the terminal.
    list.setFocus();
    window->commandAction(MenuCommand::showAuditLog)->trigger();
    ASSERT_TRUE(window->content().showingAuditLog());
    ASSERT_TRUE(waitUntil([&] { return activeSheet() == window->content().auditLog(); }));
    QTest::keyClick(window->content().auditLog(), Qt::Key_Escape);
    EXPECT_TRUE(holdsKeyboard(&list));

    // The palette opens a session of another server: its terminal takes the keyboard.
    window->commandAction(MenuCommand::openCommandPalette)->trigger();
    CommandPaletteView *palette = window->content().commandPalette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(waitUntil([&] { return activeSheet() == palette; }));
    // Typing "db" and Return opens a session of the db server, checked by its session count.
    QTest::keyClicks(&palette->searchField(), "db");
    QTest::keyClick(&palette->searchField(), Qt::Key_Return);
    ASSERT_EQ(sessions->sessions(*db).size(), 1u);
    auto opened = sessions->sessions(*db).front();
    EXPECT_TRUE(holdsKeyboard(&viewOf(opened)));
    // And again for a server with a session already, from the list's keyboard.
    list.setFocus();
    window->commandAction(MenuCommand::openCommandPalette)->trigger();
    palette = window->content().commandPalette();
    ASSERT_TRUE(waitUntil([&] { return activeSheet() == palette; }));
    QTest::keyClicks(&palette->searchField(), "web");
    QTest::keyClick(&palette->searchField(), Qt::Key_Return);
    // web already had one session, so the palette makes a second one, and that one's terminal
    // takes the keyboard even though the list held it before.
    ASSERT_EQ(sessions->sessions(*web).size(), 2u);
    EXPECT_TRUE(holdsKeyboard(&viewOf(sessions->sessions(*web).back())));
}

TEST_F(SessionWindowTest, EveryShortcutTheMenusShowWorksFromAFocusedTerminalAndItsControlKeysReachTheHost)
{
    setMode("keys");
    auto web = addServer("web");
    auto window = showWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    chooseServer(*window, *web);
    ASSERT_NE(window->content().workspaceView(), nullptr);
    QTest::mouseClick(window->content().workspaceView()->overview()->connectButton(), Qt::LeftButton);
    ASSERT_EQ(sessions->sessions(*web).size(), 1u);
    auto session = sessions->sessions(*web).front();
    ASSERT_TRUE(waitUntil([&] { return showsReady(session); }));
    kestrix::TerminalView &view = viewOf(session);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &view; }));

    // The menus as the window has them, so an item added later is held to the same.
    int shortcutsTried = 0;
    for (QAction *menu : window->menuBar()->actions()) {
        ASSERT_NE(menu->menu(), nullptr);
        for (QAction *item : menu->menu()->actions()) {
            // Items without a shortcut are skipped; shortcutsTried then proves that at least one
            // was tried.
            if (item->shortcut().isEmpty()) {
                continue;
            }
            ++shortcutsTried;
            // Only whether the shortcut reaches the item: what it opens or closes is tested elsewhere.
            QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
            int runs = 0;
            // Counts the triggers, so a shortcut that fires twice or not at all fails alike.
            QObject::connect(item, &QAction::triggered, [&runs] { ++runs; });
            // Only the first key combination of the shortcut is pressed.
            const QKeyCombination keys = item->shortcut()[0];
            // Pressed on the terminal view itself, so the shortcut has to win over the terminal's
            // own key handling.
            QTest::keyClick(&view, keys.key(), keys.keyboardModifiers());
            EXPECT_EQ(runs, 1) << item->text().toStdString() << " "
                               << item->shortcut().toString().toStdString();
        }
    }
    EXPECT_GT(shortcutsTried, 0);

    // The control keys beside the menus' letters are the program's, and so are the control keys of
    // punctuation, Shift-level ones included.
    struct ControlKey {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        char sent;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Each entry pairs a key press with the single byte the host must receive for it; several
    // different presses map to the same byte.
    const ControlKey controlKeys[] = {
        {Qt::Key_I, ctrl, '\x09'},
        {Qt::Key_K, ctrl, '\x0b'},
        {Qt::Key_N, ctrl, '\x0e'},
        {Qt::Key_W, ctrl, '\x17'},
        {Qt::Key_Q, ctrl, '\x11'},
        {Qt::Key_C, ctrl, '\x03'},
        {Qt::Key_AsciiCircum, ctrlShift, '\x1e'},
        {Qt::Key_Slash, ctrl, '\x1f'},
        {Qt::Key_Question, ctrlShift, '\x1f'},
        {Qt::Key_Minus, ctrl, '\x1f'},
        {Qt::Key_Underscore, ctrlShift, '\x1f'},
        {Qt::Key_2, ctrl, '\x00'},
        {Qt::Key_At, ctrlShift, '\x00'},
        {Qt::Key_8, ctrl, '\x7f'},
        {Qt::Key_BracketLeft, ctrl, '\x1b'},
    };
    QByteArray expected;
    // The bytes are collected in press order and compared as one string, so order, count and a
    // zero byte all count.
    for (const ControlKey &each : controlKeys) {
        QTest::keyClick(&view, each.key, each.modifiers);
        expected.append(each.sent);
    }
    // Waits until enough bytes arrive and then compares them exactly, so extra bytes fail too.
    EXPECT_TRUE(waitUntil([&] { return recorded("keys").size() >= expected.size(); }));
    EXPECT_EQ(recorded("keys"), expected);
}

TEST_F(SessionWindowTest, QuickActionIsNeverTypedIntoAFullScreenProgram)
{
    setMode("readline");
    auto web = addServer("web");
    auto window = showWindow();
    chooseServer(*window, *web);
    auto session = sessions->openSession(web);
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    TerminalTabView *tab = window->content().workspaceView()->currentTab();
    ASSERT_NE(tab, nullptr);
    // Counts the audit entries for Disk Usage, showing whether a run was logged.
    const auto audited = [&] {
        int count = 0;
        for (const auto &entry : store.context().fetch<AuditLog>()) {
            count += entry->actionDescription() == "Disk Usage";
        }
        return count;
    };

    // An editor takes the alternate screen: the command would be keys in it.
    viewOf(session).feedHostOutput(std::string_view("\x1b[?1049h\x1b[H~\r\n~\r\n"));
    QTest::mouseClick(tab->quickActionsButton(), Qt::LeftButton);
    QuickActionsView *sheet = tab->quickActions();
    ASSERT_NE(sheet, nullptr);
    // Run while the alternate screen is on: nothing may be sent, and the sheet must stay open with
    // a message.
    QTest::mouseClick(sheet->runButton(actionTitled("Disk Usage").id), Qt::LeftButton);
    // A fixed wait, because what is checked is that nothing arrives.
    spinFor(300);
    EXPECT_EQ(recorded("line"), QByteArray()) << "nothing sent";
    EXPECT_EQ(tab->quickActions(), sheet) << "the sheet stays open";
    EXPECT_TRUE(sheet->statusMessage().contains("full-screen program"))
        << sheet->statusMessage().toStdString();
    EXPECT_EQ(audited(), 0);

    // The editor quits: the same action runs.
    viewOf(session).feedHostOutput(std::string_view("\x1b[?1049l"));
    QTest::mouseClick(sheet->runButton(actionTitled("Disk Usage").id), Qt::LeftButton);
    // This time the command arrives as the line "df -h", it is audited once, and the sheet closes
    // after the run.
    ASSERT_TRUE(waitForRecord("line"));
    EXPECT_EQ(recorded("line"), "df -h");
    EXPECT_EQ(audited(), 1);
    EXPECT_TRUE(waitUntil([&] { return tab->quickActions() == nullptr; }));
}

TEST_F(SessionWindowTest, SshsLastWordsStayReadableWhenTheConnectionEndsOrFails)
{
    // Each case gives a mode, the state the session must end in, and the last line the status
    // panel must show.
    struct Case {
        const char *mode;
        SessionState::Case ending;
        const char *lastLine;
    };
    for (const Case &c : {Case{"flood", SessionState::Case::disconnected, "Permission denied (publickey)."},
                          Case{"exit", SessionState::Case::disconnected, "bye"},
                          Case{"idle", SessionState::Case::failed, "ready"}}) {
        SCOPED_TRACE(c.mode);
        setMode(c.mode);
        auto web = addServer(QString::fromLatin1(c.mode));
        auto window = showWindow();
        chooseServer(*window, *web);
        auto session = sessions->openSession(web);
        // The failed case is forced: once the session is ready it is disconnected, then set to
        // failed with its own message.
        if (c.ending == SessionState::Case::failed) {
            ASSERT_TRUE(waitUntil([&] { return showsReady(session); }));
            session->disconnect();
            session->setState(SessionState::failed("Connection reset by peer"));
        }
        ASSERT_TRUE(waitUntil([&] { return session->state().is(c.ending); }, 30000))
            << session->state().displayText().toStdString();
        TerminalTabView *tab = window->content().workspaceView()->currentTab();
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(tab->statusPanel()->isVisible());
        // The shown output is split on newlines; its final line must be the expected one, and
        // there may be at most eight lines.
        const QStringList shown = tab->lastOutputShown().split(QLatin1Char('\n'));
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.back(), c.lastLine) << tab->lastOutputShown().toStdString() << "\nscreen:\n"
                                            << screenText(viewOf(session));
        EXPECT_LE(shown.size(), 8);
        auto *output = tab->statusPanel()->findChild<WrappingText *>("lastOutput");
        ASSERT_NE(output, nullptr);
        EXPECT_TRUE(output->isVisible());
        if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
            spinFor(100);
            window->grab().save(QString::fromLocal8Bit(shot) + "/ended-" + c.mode + ".png");
        }
    }
}

TEST_F(SessionWindowTest, RejectedKeySaysSoAndLongTextsWrapInsideTheWindow)
{
    qputenv("FAKE_KEYGEN_STATUS", "1");
    qputenv("FAKE_KEYSCAN_OUTPUT", "|1|abc=|def= ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0\n");
    // A host name of 240 letters plus ".example", long enough that the failure message must wrap
    // to stay inside the window.
    const QString host = QString(240, QLatin1Char('h')) + ".example";
    auto web = addServer("web", host);
    auto window = showWindow();
    // The size before any message appears, compared once the texts have been laid out.
    const QSize windowSize = window->size();
    chooseServer(*window, *web);
    QTest::mouseClick(window->content().workspaceView()->overview()->connectButton(), Qt::LeftButton);
    TerminalTabView *tab = window->content().workspaceView()->currentTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->showingHostKeyAlert(); }));
    QTest::mouseClick(tab->hostKeyAlert()->rejectButton(), Qt::LeftButton);
    const auto session = tab->session();
    ASSERT_TRUE(waitUntil([&] { return session->state().is(SessionState::Case::failed); }));

    // The same text appears in the session state, in the panel's failure message and, after
    // "Failed: ", in the status view.
    const QString message = "Host key for " + host + " was rejected";
    EXPECT_EQ(session->state().message(), message);
    auto *shownMessage = tab->statusPanel()->findChild<WrappingText *>("failureMessage");
    ASSERT_NE(shownMessage, nullptr);
    EXPECT_EQ(shownMessage->text(), message);
    EXPECT_EQ(tab->statusView()->text(), "Failed: " + message);

    // The layouts settle over several passes of the event loop, more of them on a loaded machine.
    const auto everyLineShown = [&] {
        const auto texts = tab->findChildren<WrappingText *>();
        return std::all_of(texts.begin(), texts.end(), [](const WrappingText *text) {
            // A text counts as fully shown when it is hidden, or when its height is at least what
            // heightForWidth asks for at its current width.
            return !text->isVisible() || text->height() >= text->heightForWidth(text->width());
        });
    };
    // The result is not asserted here; the loop below reports any text that is still too short.
    waitUntil(everyLineShown, 5000);
    EXPECT_EQ(window->size(), windowSize) << "no text widens the window";
    // The minimum width hint must fit in the window, or a long text could force the window wider.
    EXPECT_LE(window->minimumSizeHint().width(), windowSize.width());
    for (const WrappingText *text : tab->findChildren<WrappingText *>()) {
        if (!text->isVisible()) {
            continue;
        }
        SCOPED_TRACE(text->text().toStdString());
        // Each visible text's rectangle, in tab coordinates, must lie inside the tab.
        const QRect inTab(text->mapTo(tab, QPoint(0, 0)), text->size());
        EXPECT_TRUE(tab->rect().contains(inTab)) << "inside its panel";
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line shown";
    }
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        window->grab().save(QString::fromLocal8Bit(shot) + "/rejected-key.png");
    }
}

TEST_F(SessionWindowTest, AWindowWhoseTerminalIsShownElsewhereSaysSoAndTakesItBackWhenPicked)
{
    auto web = addServer("web");
    // The session opens before any window exists, so both windows find it already running.
    auto session = sessions->openSession(web);
    ASSERT_TRUE(waitUntil([&] { return showsReady(session); }));
    auto first = showWindow();
    auto second = showWindow();
    // Activation is waited for, so the focus checks see the window as active.
    const auto activate = [](MainWindow &window) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    const auto tabIn = [](MainWindow &window) { return window.content().workspaceView()->currentTab(); };
    kestrix::TerminalView &view = viewOf(session);

    activate(*first);
    chooseServer(*first, *web);
    TerminalTabView *firstTab = tabIn(*first);
    // The view sits in the first window's terminal area while that window is the one that chose
    // the server.
    EXPECT_TRUE(firstTab->terminalArea()->isAncestorOf(&view));
    EXPECT_FALSE(firstTab->showsTerminalElsewhere());

    // File > New Window, the same server chosen there: the terminal goes there, and the first
    // window says where it is instead of an empty pane under "Connected".
    activate(*second);
    // Choosing the server in the second window moves the single view there, since a widget has
    // only one parent.
    chooseServer(*second, *web);
    TerminalTabView *secondTab = tabIn(*second);
    EXPECT_TRUE(secondTab->terminalArea()->isAncestorOf(&view));
    EXPECT_TRUE(firstTab->showsTerminalElsewhere());
    EXPECT_TRUE(firstTab->elsewhereNotice()->isVisible());
    EXPECT_TRUE(shownTexts(*firstTab->elsewhereNotice()).join(' ').contains("another window"));
    EXPECT_FALSE(secondTab->showsTerminalElsewhere());

    // Picked in the first window again: it comes back there, with the keyboard.
    activate(*first);
    // A click on the notice brings the terminal back to the first window and leaves the second
    // window showing its own notice.
    QTest::mouseClick(firstTab->elsewhereNotice(), Qt::LeftButton);
    EXPECT_TRUE(firstTab->terminalArea()->isAncestorOf(&view));
    EXPECT_FALSE(firstTab->showsTerminalElsewhere());
    EXPECT_TRUE(secondTab->showsTerminalElsewhere());
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &view; }));
    // The screen text, still holding "ready", shows the view was moved rather than recreated.
    const std::string before = screenText(view);
    EXPECT_NE(before.find("ready"), std::string::npos) << "the same screen";

    // The second window goes: nothing changes in the first.
    second.reset();
    EXPECT_TRUE(firstTab->terminalArea()->isAncestorOf(&view));
    EXPECT_FALSE(firstTab->showsTerminalElsewhere());
}

} // namespace
} // namespace corvane
