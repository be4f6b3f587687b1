/*
 * Tests the main window, the application object and the paths by which the program quits.
 * MainWindowTest tests use ScreenTest's context(), sessions, store and addProfile. The CalveroApp
 * tests use the process-wide store, placed in a temporary directory, and detach the shared audit
 * logger before they end. Quit tests wire AppDelegate, SavesAtQuit and QuitSignals by hand and
 * check which audit entries are written, what is asked or printed, and the exit status. Death
 * tests run the application in a child process to check that it ends when its store can't be
 * opened.
 */
#include "UiTestSupport.h"
#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/ModelContainer.h"
#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/catalogue/StoreFailureText.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/AppDelegate.h"
#include "corvane/ui/CalveroApp.h"
#include "corvane/ui/ContentView.h"
#include "corvane/ui/MainWindow.h"
#include "corvane/ui/QuitSignals.h"
#include "corvane/ui/SavesAtQuit.h"
#include "corvane/ui/ServerListModel.h"
#include "corvane/ui/ServerListView.h"
#include "corvane/ui/ServerOverviewView.h"
#include "corvane/ui/SettingsPlaceholderView.h"
#include "corvane/ui/SidebarView.h"
#include "corvane/ui/StoreFailureNotice.h"
#include "corvane/ui/TerminalTabView.h"
#include "corvane/ui/WorkspaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace corvane {
namespace {

using namespace corvane::testing;

QApplication &application()
{
    // The check fails the test when the process made only a core application, since CalveroApp
    // takes a QApplication.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    EXPECT_NE(app, nullptr);
    return *app;
}

// The process-wide store of these tests lives in a temporary directory.
void useTemporarySharedStore()
{
    // Static, so the directory lasts as long as the process and so outlives any store opened on
    // it.
    static QTemporaryDir directory;
    ModelContainer::setSharedStoreDirectory(directory.path());
}

QMenu *menuTitled(const QMainWindow &window, const QString &title)
{
    for (QAction *action : window.menuBar()->actions()) {
        // Removing "&" mnemonic marks from a copy of the text lets "&File" match "File".
        if (QString(action->text()).remove(QLatin1Char('&')) == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// "title [shortcut]" per item, "-" for a divider.
QStringList itemsOf(const QMenu &menu)
{
    QStringList items;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            items.append(QStringLiteral("-"));
        } else {
            // A shortcut is written in portable form, such as "Ctrl+Shift+K". An item with no
            // shortcut shows "[]".
            items.append(action->text() + QStringLiteral(" [") +
                         action->shortcut().toString(QKeySequence::PortableText) + QLatin1Char(']'));
        }
    }
    return items;
}

class MainWindowTest : public ScreenTest {};

// Whole on the window's screen, and over the window's middle wherever that leaves it whole.
void expectPlacedOver(const QWidget &sheet, const QWidget &window)
{
    const QRect screen = window.screen()->availableGeometry();
    const QRect placed = sheet.frameGeometry();
    // A sheet larger than the screen can't be whole on it, so containment is checked only when the
    // sheet fits.
    if (placed.width() <= screen.width() && placed.height() <= screen.height()) {
        EXPECT_TRUE(screen.contains(placed))
            << sheet.metaObject()->className() << " at " << placed.x() << "," << placed.y() << " "
            << placed.width() << "x" << placed.height() << " on " << screen.width() << "x" << screen.height();
    }
    QRect centred(QPoint(), placed.size());
    centred.moveCenter(window.frameGeometry().center());
    // Centring is required only where a centred sheet would be whole on the screen. The sheet's
    // centre may then be at most 2 pixels (Manhattan distance) from the window's.
    if (screen.contains(centred)) {
        EXPECT_LE((placed.center() - window.frameGeometry().center()).manhattanLength(), 2)
            << sheet.metaObject()->className();
    }
}

// Escape pressed wherever the sheet holds the keyboard.
void pressEscapeIn(QWidget &sheet)
{
    // The key goes to the widget holding focus inside the sheet, or to the sheet itself when
    // nothing inside it has focus.
    QWidget *focus = sheet.focusWidget() != nullptr ? sheet.focusWidget() : &sheet;
    QTest::keyClick(focus, Qt::Key_Escape);
}

TEST_F(MainWindowTest, StartsWithThreeColumnsAllServersAndTheWelcomeScreen)
{
    // One profile, so the list shows a single row. The welcome view stays until a server is
    // selected.
    addProfile({.displayName = "a"});
    MainWindow window(context(), *sessions);
    window.show();
    ContentView &content = window.content();

    EXPECT_EQ(window.windowTitle(), "Calvero");
    EXPECT_EQ(window.size(), QSize(1200, 760));
    ASSERT_EQ(content.splitter().count(), 3);
    EXPECT_EQ(content.splitter().widget(0), &content.sidebar());
    EXPECT_EQ(content.splitter().widget(1), &content.serverList());
    EXPECT_TRUE(content.sidebar().isAncestorOf(&content.searchField()));
    EXPECT_EQ(content.searchField().placeholderText(), "Search servers…");
    EXPECT_TRUE(content.searchText().isEmpty());
    EXPECT_EQ(content.sidebarSelection(), SidebarItem::allServers());
    EXPECT_EQ(content.serverList().model().rowCount(), 1);
    ASSERT_NE(content.welcomeView(), nullptr);
    EXPECT_TRUE(content.welcomeView()->isVisible());
    EXPECT_EQ(content.workspaceView(), nullptr);
    EXPECT_EQ(AuditLogger::shared().modelContext(), &context())
        << "showing the window attaches the audit trail";
}

TEST_F(MainWindowTest, SelectingAServerShowsItsWorkspaceAndSearchLeavesTheSelection)
{
    auto profile = addProfile({.displayName = "web"});
    MainWindow window(context(), *sessions);
    window.show();
    ContentView &content = window.content();
    QListView &list = content.serverList().list();
    // Selecting the first row is what opens that server's workspace.
    list.selectionModel()->setCurrentIndex(list.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);

    EXPECT_EQ(content.selectedProfile(), profile);
    ASSERT_NE(content.workspaceView(), nullptr);
    EXPECT_EQ(content.workspaceView()->profile(), profile);
    EXPECT_EQ(content.welcomeView(), nullptr);

    // The search filters the list down to no rows, yet the selection and the sidebar stay as they
    // were.
    content.searchField().setText("nothing matches");
    EXPECT_EQ(content.serverList().model().rowCount(), 0);
    EXPECT_EQ(content.selectedProfile(), profile);
    EXPECT_EQ(content.sidebarSelection(), SidebarItem::allServers());
}

TEST_F(MainWindowTest, MenusCarryTheirTextsAndShortcuts)
{
    MainWindow window(context(), *sessions);
    QMenu *file = menuTitled(window, "File");
    QMenu *server = menuTitled(window, "Server");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(itemsOf(*file).contains("Import ~/.ssh/config… [Ctrl+Shift+I]"));
    // The Server menu is compared item by item, divider included. The audit log item has no
    // shortcut.
    EXPECT_EQ(itemsOf(*server), (QStringList{"Command Palette [Ctrl+Shift+K]", "-",
                                             "New Server… [Ctrl+Shift+N]", "Audit Log… []"}));
    for (MenuCommand command : {MenuCommand::openCommandPalette, MenuCommand::newServer,
                                MenuCommand::importSSHConfig, MenuCommand::showAuditLog}) {
        QAction *action = window.commandAction(command);
        ASSERT_NE(action, nullptr);
        // A window-wide shortcut context means each command's shortcut acts only in its own
        // window.
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_TRUE(
        menuTitled(window, "Server")->actions().contains(window.commandAction(MenuCommand::showAuditLog)));
}

TEST_F(MainWindowTest, AMenuCommandReachesOnlyItsOwnWindow)
{
    MainWindow first(context(), *sessions);
    MainWindow second(context(), *sessions);
    first.show();
    second.show();
    // Triggering the second window's action must open the sheet only in that window.
    second.commandAction(MenuCommand::showAuditLog)->trigger();
    EXPECT_TRUE(second.content().showingAuditLog());
    EXPECT_FALSE(first.content().showingAuditLog());

    // A second request while the sheet is open changes nothing.
    AuditLogView *sheet = second.content().auditLog();
    second.commandAction(MenuCommand::showAuditLog)->trigger();
    EXPECT_EQ(second.content().auditLog(), sheet);
    // The sheet is window-modal, so it blocks only the window it belongs to.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    sheet->doneButton().click();
    EXPECT_FALSE(second.content().showingAuditLog());
}

TEST_F(MainWindowTest, MenuAndWelcomeButtonsOpenTheSameSheetsOfTheWindow)
{
    MainWindow window(context(), *sessions);
    window.show();
    ContentView &content = window.content();
    ASSERT_NE(content.welcomeView(), nullptr);

    window.commandAction(MenuCommand::newServer)->trigger();
    ASSERT_TRUE(content.showingProfileEditor());
    EXPECT_TRUE(content.profileEditor()->form().displayName.isEmpty()) << "an editor for a new server";
    ProfileEditorView *editor = content.profileEditor();
    // The welcome button and the menu item lead to the same editor object.
    content.welcomeView()->addServerButton().click();
    EXPECT_EQ(content.profileEditor(), editor) << "the button sets the same sheet";
    EXPECT_FALSE(content.showingSSHImport()) << "one sheet never opens or closes another";

    content.welcomeView()->importButton().click();
    ASSERT_TRUE(content.showingSSHImport());
    SSHConfigImportView *import = content.sshImport();
    window.commandAction(MenuCommand::importSSHConfig)->trigger();
    EXPECT_EQ(content.sshImport(), import);
    // Opening the import sheet leaves the editor open as well.
    EXPECT_TRUE(content.showingProfileEditor());

    // Rejecting each sheet closes only that sheet. After both close, New Server makes a fresh
    // editor.
    editor->reject();
    import->reject();
    EXPECT_FALSE(content.showingProfileEditor());
    EXPECT_FALSE(content.showingSSHImport());
    window.commandAction(MenuCommand::newServer)->trigger();
    EXPECT_NE(content.profileEditor(), nullptr);
}

TEST_F(MainWindowTest, DeletingAProfileClearsItsSelectionInEveryWindow)
{
    auto profile = addProfile({.displayName = "db"});
    auto other = addProfile({.displayName = "web"});
    MainWindow first(context(), *sessions);
    MainWindow second(context(), *sessions);
    // The windows hold different selections, set by id.
    first.content().setSelectedProfileId(profile->id());
    second.content().setSelectedProfileId(other->id());
    ASSERT_NE(first.content().workspaceView(), nullptr);

    // Deleted through the second window's list.
    second.content().serverList().requestDelete(profile);
    second.content().serverList().deleteProfile();

    EXPECT_TRUE(first.content().selectedProfileId().isNull());
    EXPECT_EQ(first.content().selectedProfile(), nullptr);
    EXPECT_NE(first.content().welcomeView(), nullptr);
    EXPECT_EQ(second.content().selectedProfileId(), other->id());
}

TEST_F(MainWindowTest, TextsFromUsersAndHostsAreNeverRichText)
{
    // Markup goes into every text a user can type. The window then selects the profile, chooses
    // its group and requests a delete, so those texts appear in several places. labelsNotPlainText
    // must find no label.
    auto profile = addProfile({.displayName = "<b>bold</b>",
                               .clientGroup = "<i>g</i>",
                               .tags = {"<u>t</u>"},
                               .notes = "<img src=x>"});
    MainWindow window(context(), *sessions);
    window.show();
    window.content().setSelectedProfileId(profile->id());
    window.content().sidebar().setSelection(SidebarItem::clientGroup("<i>g</i>"));
    window.content().serverList().requestDelete(profile);
    // The group name with its markup is the list's title as it stands.
    EXPECT_EQ(window.content().serverList().title(), "<i>g</i>");
    EXPECT_EQ(labelsNotPlainText(window), QStringList());
}

TEST_F(MainWindowTest, QuitDisconnectsEverySessionAndStoresEachClosingEntry)
{
    AuditLogger::shared().setModelContext(&context());
    useConnectingSessions();
    auto web = addProfile({.displayName = "web"});
    auto db = addProfile({.displayName = "db"});
    sessions->openSession(web);
    sessions->openSession(db);
    // A second session on "web" gives three sessions on two profiles.
    auto closedAlready = sessions->openSession(web);
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::all_of(sessions->sessions(), [](const auto &session) {
            return session->state() == SessionState::connected();
        });
    }));
    closedAlready->disconnect(); // closes again at the quit, without a second entry
    // Counts the stored entries whose description marks a closed connection.
    const auto closings = [this] {
        int count = 0;
        for (const auto &entry : context().fetch<AuditLog>()) {
            count += entry->actionDescription() == "SSH connection closed";
        }
        return count;
    };
    // Only the session closed by hand has its entry so far.
    ASSERT_EQ(closings(), 1);

    AppDelegate delegate(*sessions);
    delegate.applicationWillTerminate();

    // The quit adds one entry for each of the two open sessions and none for the one already
    // closed: 1 + 2 = 3. Nothing is left unsaved.
    EXPECT_EQ(closings(), 3);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(sessions->sessions().size(), 3u) << "disconnecting removes no session";
    for (const auto &session : sessions->sessions()) {
        EXPECT_EQ(session->state(), SessionState::disconnected());
    }
}

TEST_F(MainWindowTest, QuitWritesTheAuditEntriesStillWaiting)
{
    // The hour-long retry keeps the refused entry waiting. Only the quit writes it, even once
    // writes are allowed again.
    AuditLogger logger(std::chrono::hours(1)); // no retry before the quit
    logger.setModelContext(&context());
    store.refuseWrites("AuditLog", "database or disk is full");
    const auto profile = addProfile({.displayName = "web"});
    logger.log("rm -rf /srv/cache", "System", RiskLevel::destructive, *profile);
    ASSERT_EQ(logger.pendingEntryCount(), 1u);
    store.allowWrites("AuditLog");

    AppDelegate delegate(*sessions, logger);
    delegate.applicationWillTerminate();

    EXPECT_EQ(logger.pendingEntryCount(), 0u);
    // Reopening reads the entry back from the file, not from memory.
    store.reopen();
    const auto entries = context().fetch<AuditLog>();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->actionDescription(), "rm -rf /srv/cache");
}

// A quit the system asks for (a logout's SIGTERM or SIGHUP, Ctrl+C) is File > Quit's: every open
// session is closed with its audit entry, and the entries waiting for room are written.
TEST_F(MainWindowTest, ASignalToQuitClosesAndAuditsEverySessionAndWritesWhatWaits)
{
    // The store is shared by the loop's rows, so quits counts the rows done and each count grows
    // by one per signal.
    AuditLogger::shared().setModelContext(&context());
    const auto countOf = [this](const QString &action) {
        int count = 0;
        for (const auto &entry : context().fetch<AuditLog>()) {
            count += entry->actionDescription() == action;
        }
        return count;
    };
    int quits = 0;
    for (const int signal : QuitSignals::handledSignals) {
        SCOPED_TRACE(signal);
        useConnectingSessions();
        auto profile = addProfile({.displayName = "web"});
        const auto session = sessions->openSession(profile);
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
        // Refusing writes for the log call alone makes the entry wait, which the quit must then
        // write.
        store.refuseWrites("AuditLog", "database or disk is full");
        AuditLogger::shared().log("written at the quit", "System", RiskLevel::readOnly, *profile);
        ASSERT_GT(AuditLogger::shared().pendingEntryCount(), 0u);
        store.allowWrites("AuditLog");

        AppDelegate delegate(*sessions);
        SavesAtQuit saves(context(), AuditLogger::shared(), delegate);
        QuitSignals quitSignals(60);
        quitSignals.setQuit([&] { saves.quitUnasked(); });
        // The handler hands the quit to the event loop. The callback given to setQuit runs
        // quitUnasked, which ends exec with status 0.
        std::raise(signal);
        QTimer lost; // should the signal never reach the loop
        lost.setSingleShot(true);
        QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        lost.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0);

        ++quits;
        // Each row's session must be closed, its closing must be audited, and its waiting entry
        // must be written.
        EXPECT_EQ(session->state(), SessionState::disconnected());
        EXPECT_EQ(countOf("SSH connection closed"), quits);
        EXPECT_EQ(countOf("written at the quit"), quits);
        EXPECT_EQ(AuditLogger::shared().pendingEntryCount(), 0u);
    }
}

// The quit has a bound: a second signal, or a quit that outlives the bound, ends the process.
TEST(QuitSignalsDeathTest, ASecondSignalOrAQuitPastItsBoundEndsTheProcess)
{
    // The threadsafe style runs each death statement in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A second signal during the first's quit ends the process at once with the status for the
    // second signal, SIGHUP. _Exit(0) is reached only if it didn't end, and that status fails the
    // expectation.
    const auto signalledTwice = [] {
        QuitSignals quitSignals(60);
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        std::_Exit(0);
    };
    EXPECT_EXIT(signalledTwice(), ::testing::ExitedWithCode(QuitSignals::exitStatusAfter(SIGHUP)), "");
    // With a bound of 1, the sleeping thread never lets the quit run, so the bound ends the
    // process with the status for SIGINT.
    const auto stuckQuit = [] {
        QuitSignals quitSignals(1);
        std::raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(30)); // the quit never gets its turn
        std::_Exit(0);
    };
    EXPECT_EXIT(stuckQuit(), ::testing::ExitedWithCode(QuitSignals::exitStatusAfter(SIGINT)), "");
}

TEST(CalveroApp, OpensOneWindowOverTheSharedStoreAndMoreOnRequest)
{
    useTemporarySharedStore();
    CalveroApp app(application());
    EXPECT_EQ(QApplication::applicationName(), "Calvero");
    EXPECT_EQ(app.windows().size(), 1);
    MainWindow &first = app.mainWindow();
    first.show();
    // The default size, within the screen it opens on as far as the window can shrink.
    EXPECT_EQ(first.size(), QSize(1200, 760)
                                .boundedTo(first.screen()->availableGeometry().size())
                                .expandedTo(first.minimumSize()));
    EXPECT_EQ(AuditLogger::shared().modelContext(), &sharedModelContainer().mainContext());

    MainWindow &second = app.newWindow();
    EXPECT_EQ(app.windows().size(), 2);
    EXPECT_NE(&second, &first);
    second.close();
    // A closed window goes once its deferred deletion is delivered, which drops it from windows().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app.windows().size(), 1);
    // Detaching the shared logger stops later tests from writing audit entries into this store.
    AuditLogger::shared().setModelContext(nullptr);
}

// New Window opens a step down and right of the window it was asked from, whole on that window's
// screen however near its edge that window is.
TEST(CalveroApp, NewWindowsOpenWholeOnTheScreenOfTheWindowTheyWereAskedFrom)
{
    useTemporarySharedStore();
    CalveroApp app(application());
    MainWindow &first = app.mainWindow();
    const QRect available = first.screen()->availableGeometry();
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    // This rectangle ends exactly at the available area's bottom-right. For example, with an
    // available width of 1920 from x = 0 and a 1200-pixel window, it spans 720 to 1919.
    const QRect corner(available.bottomRight() - QPoint(first.width(), first.height()) + QPoint(1, 1),
                       first.size());
    for (const QRect &from : {QRect(available.topLeft() + QPoint(10, 10), first.size()), corner}) {
        first.setGeometry(from);
        QAction *newWindow = nullptr;
        for (QAction *item : menuTitled(first, "File")->actions()) {
            // The item is found by its text, and the last match wins.
            newWindow = item->text() == "New Window" ? item : newWindow;
        }
        ASSERT_NE(newWindow, nullptr);
        newWindow->trigger();
        MainWindow *opened = app.windows().back();
        ASSERT_NE(opened, &first);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(opened));
        // Whole on the screen, in each direction the window can shrink to fit.
        const QRect frame = opened->frameGeometry();
        // The decoration is the frame size minus the window size, so the minimum is compared with
        // the screen as a whole frame.
        const QSize decoration = frame.size() - opened->size();
        // On each axis the frame never starts before the screen. It must end within the screen
        // only where the window can shrink enough to fit.
        for (const auto &[start, end, low, high, fits] :
             {std::tuple{frame.left(), frame.right(), available.left(), available.right(),
                         opened->minimumWidth() + decoration.width() <= available.width()},
              std::tuple{frame.top(), frame.bottom(), available.top(), available.bottom(),
                         opened->minimumHeight() + decoration.height() <= available.height()}}) {
            EXPECT_GE(start, low);
            if (fits) {
                EXPECT_LE(end, high) << frame.width() << "x" << frame.height();
            }
        }
        // The step of 30 pixels down and right is required only where it leaves the new window
        // whole on the screen.
        if (available.contains(QRect(first.frameGeometry().topLeft() + QPoint(30, 30), frame.size()))) {
            EXPECT_EQ(opened->frameGeometry().topLeft(), first.frameGeometry().topLeft() + QPoint(30, 30));
        }
        opened->close();
    }
    AuditLogger::shared().setModelContext(nullptr);
}

TEST(CalveroApp, TellsOnceWhenTheStoreCannotBeReadOrTakeTheAuditTrail)
{
    useTemporarySharedStore();
    CalveroApp app(application());
    ModelContext &context = sharedModelContainer().mainContext();
    const QString path = sharedModelContainer().storePath();

    // Renaming the table makes every fetch fail. Two failing fetches must still produce one
    // notice.
    executeOnStoreFile(path, "ALTER TABLE ServerProfile RENAME TO Hidden");
    context.fetch<ServerProfile>();
    context.fetch<ServerProfile>();
    ASSERT_TRUE(waitUntil([] { return !shownNotices("fetchFailure").isEmpty(); }));
    // Spinning a little longer gives a second notice the time to appear before the count is
    // checked.
    calvero::testing::spinFor(50);
    ASSERT_EQ(shownNotices("fetchFailure").size(), 1);
    EXPECT_THAT(shownNotices("fetchFailure").front()->informativeText().toStdString(),
                ::testing::HasSubstr("no such table: ServerProfile"));
    // With the table named back, fetches work again before the audit half of the test.
    executeOnStoreFile(path, "ALTER TABLE Hidden RENAME TO ServerProfile");
    context.fetch<ServerProfile>();

    AuditLogger::shared().setModelContext(&context);
    refuseTableWrites(path, "AuditLog", "database or disk is full");
    const ServerProfile profile("web");
    AuditLogger::shared().log("first", "System", RiskLevel::readOnly, profile);
    AuditLogger::shared().log("second", "System", RiskLevel::readOnly, profile);
    ASSERT_TRUE(waitUntil([] { return !shownNotices("auditLogFailure").isEmpty(); }));
    calvero::testing::spinFor(50);
    ASSERT_EQ(shownNotices("auditLogFailure").size(), 1);
    EXPECT_THAT(shownNotices("auditLogFailure").front()->informativeText().toStdString(),
                ::testing::HasSubstr("database or disk is full"));

    allowTableWrites(path, "AuditLog");
    // Once writes are allowed, writing the waiting entries clears the logger's failed state.
    AuditLogger::shared().writePending();
    EXPECT_FALSE(AuditLogger::shared().cannotWrite());
    AuditLogger::shared().setModelContext(nullptr);
    // The notices are accepted so that none stays open into later tests.
    for (const char *kind : {"fetchFailure", "auditLogFailure"}) {
        for (QMessageBox *box : shownNotices(kind)) {
            box->accept();
        }
    }
}

// Once the event loop turns, answers the question asked before quitting, if one is shown, with
// the button of that text; what it asked comes back, or nothing when none was asked.
std::shared_ptr<QStringList> answerQuitQuestion(const QString &button)
{
    // Shared ownership lets the caller read what the timer's callback records after this function
    // has returned.
    auto asked = std::make_shared<QStringList>();
    // A zero timer fires the next time any event loop turns, the question's own modal loop
    // included, so the box is answered while it waits. Each box adds its text and then its
    // informative text, two strings per box.
    QTimer::singleShot(0, [asked, button] {
        for (QMessageBox *box : shownNotices("quitWithoutSaving")) {
            *asked << box->text() << box->informativeText();
            for (QAbstractButton *choice : box->buttons()) {
                if (choice->text() == button) {
                    choice->click();
                }
            }
        }
    });
    return asked;
}

// While the disk is full, the backlog keeps the latest entries and gives up older ones: the notice
// counts them as they go, and so does the question at quit, beside those still waiting.
TEST_F(MainWindowTest, AuditEntriesGivenUpOnAFullDiskAreCountedInTheNoticeAndAtQuit)
{
    // The hour-long retry keeps every entry waiting while the disk is full.
    AuditLogger logger(std::chrono::hours(1)); // no retry meanwhile
    logger.setModelContext(&context());
    store.refuseWrites("AuditLog", "database or disk is full");
    QPointer<QMessageBox> notice;
    // Each failed write replaces the notice, so the test reads the latest one.
    QObject::connect(&logger, &AuditLogger::writeFailed,
                     [&](const StoreError &error) { notice = showAuditLogFailure(nullptr, error, logger); });
    const auto profile = addProfile({.displayName = "web"});
    const auto logEntries = [&](int count) {
        for (int i = 0; i < count; ++i) {
            logger.log(QStringLiteral("uptime %1").arg(i), "System", RiskLevel::readOnly, *profile);
        }
        QCoreApplication::processEvents();
    };
    struct Step {
        int logged;
        const char *told;
    };
    // Steps add up: 1000 fill the backlog, one more pushes out 1 older entry, and 8999 more make 1
    // + 8999 = 9000 lost. The 1000 latest still wait.
    const Step steps[] = {
        {1000, "The latest 1000 entries are kept while Calvero runs and are written as soon as the store "
               "accepts them."},
        {1, "accepts them. 1 older entry did not fit among them and is lost."},
        {8999, "accepts them. 9000 older entries did not fit among them and are lost."},
    };
    for (const Step &step : steps) {
        logEntries(step.logged);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->informativeText().endsWith(step.told)) << notice->informativeText().toStdString();
    }
    EXPECT_EQ(logger.pendingEntryCount(), 1000u);

    AppDelegate delegate(*sessions, logger);
    SavesAtQuit saves(context(), logger, delegate);
    const auto asked = answerQuitQuestion("Don't Quit");
    // Answering Don't Quit refuses the quit. The question counts the 1000 waiting and the 9000
    // lost.
    EXPECT_FALSE(saves.mayQuit(nullptr));
    ASSERT_EQ(asked->size(), 2);
    EXPECT_EQ(asked->at(0), "Calvero could not write 1000 audit log entries before quitting. 9000 older "
                            "entries did not fit while the store was full and are already lost.");

    store.allowWrites("AuditLog");
    // With room again, the waiting entries are written, so the notice can be closed.
    ASSERT_FALSE(logger.writePending().has_value());
    notice->accept();
}

// What the call writes to standard error.
QString standardErrorOf(const std::function<void()> &call)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    // Flushing first keeps output buffered before the call out of the capture.
    std::fflush(stderr);
    // A duplicate keeps the real standard error, so it can be put back after fd 2 has written to
    // the temporary file.
    const int kept = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    call();
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    // The captured text is read from the file's start.
    file.seek(0);
    return QString::fromLocal8Bit(file.readAll());
}

// A quit that cannot write closes every session first, so their closes are written with the rest
// or counted among what is lost, and tells the whole count: File > Quit in its question, the quit
// the system asks for on standard error and in its exit status. A quit that loses nothing is quiet.
TEST_F(MainWindowTest, AQuitThatCannotWriteClosesTheSessionsFirstAndCountsEveryEntryLost)
{
    enum class Store { fullDisk, damaged };
    enum class Quit { signal, menu, menuStaying };
    struct Row {
        Store store;
        int sessions;
        int waiting; // audit entries waiting for room before the quit
    };
    // Each store failure is tried with no sessions, one session, and three sessions with one entry
    // already waiting, under each of the three ways to quit.
    const Row rows[] = {
        {Store::fullDisk, 0, 0}, {Store::fullDisk, 1, 0}, {Store::fullDisk, 3, 1},
        {Store::damaged, 0, 0},  {Store::damaged, 1, 0},  {Store::damaged, 3, 1},
    };
    for (const Row &row : rows) {
        for (const Quit quit : {Quit::signal, Quit::menu, Quit::menuStaying}) {
            SCOPED_TRACE(::testing::Message() << (row.store == Store::fullDisk ? "full disk, " : "damaged, ")
                                              << row.sessions << " sessions, " << row.waiting << " waiting, "
                                              << (quit == Quit::signal ? "SIGTERM"
                                                  : quit == Quit::menu ? "File > Quit"
                                                                       : "File > Quit, then Don't Quit"));
            TemporaryStore quitting;
            AuditLogger logger(std::chrono::hours(1)); // no retry before the quit
            logger.setModelContext(&quitting.context());
            SessionManager manager(connectingSessions(&logger));
            auto profile = std::make_shared<ServerProfile>("web", "", "host.example");
            quitting.context().insert(profile);
            ASSERT_FALSE(quitting.context().save().has_value());
            for (int i = 0; i < row.sessions; ++i) {
                manager.openSession(profile);
            }
            ASSERT_TRUE(waitUntil([&] {
                return std::ranges::all_of(manager.sessions(), [](const auto &session) {
                    return session->state() == SessionState::connected();
                });
            }));
            // The openings are written before writes fail, so only later entries can be lost.
            ASSERT_EQ(logger.pendingEntryCount(), 0u) << "the openings are stored";

            QString reason;
            // A full disk refuses writes to both tables. A damaged store stops all writing with
            // the damage error, whose message becomes the reason to look for.
            if (row.store == Store::fullDisk) {
                quitting.refuseWrites("AuditLog", "database or disk is full");
                quitting.refuseWrites("ServerProfile", "database or disk is full");
                reason = "database or disk is full";
            } else {
                const StoreError damage =
                    damageFoundWhileOpenError(quitting.storePath(), "database disk image is malformed");
                quitting.context().stopWriting(damage);
                reason = damage.message;
            }
            for (int i = 0; i < row.waiting; ++i) {
                logger.log("uptime", "System", RiskLevel::readOnly, *profile);
            }
            ASSERT_EQ(logger.pendingEntryCount(), size_t(row.waiting));
            // Each open session's closing entry can't be written either. For example, 3 sessions
            // and 1 waiting give 4 lost and "could not write 4 audit log entries".
            const size_t lost = size_t(row.waiting + row.sessions);
            const QString told =
                lost == 1 ? QStringLiteral("Calvero could not write 1 audit log entry before quitting.")
                          : QStringLiteral("Calvero could not write %1 audit log entries before "
                                           "quitting.")
                                .arg(lost);

            AppDelegate delegate(manager, logger);
            SavesAtQuit saves(quitting.context(), logger, delegate);
            QTimer lostQuit; // should the quit never come
            lostQuit.setSingleShot(true);
            // Status 99 marks a quit that never came, apart from every status the test expects.
            QObject::connect(&lostQuit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
            lostQuit.start(10000);
            int status = -1;
            if (quit == Quit::signal) {
                QuitSignals quitSignals(60);
                quitSignals.setQuit([&] { saves.quitUnasked(); });
                std::raise(SIGTERM);
                // A quit from a signal asks nothing. It prints the count and the reason to
                // standard error and exits with the unsaved status, and it stays silent with
                // status 0 when nothing is lost.
                const QString said = standardErrorOf([&] { status = QCoreApplication::exec(); });
                if (lost > 0) {
                    EXPECT_EQ(status, SavesAtQuit::exitStatusWhenUnsaved);
                    EXPECT_THAT(said.toStdString(), ::testing::HasSubstr(told.toStdString()));
                    EXPECT_THAT(said.toStdString(), ::testing::HasSubstr(reason.toStdString()));
                } else {
                    EXPECT_EQ(status, 0);
                    EXPECT_FALSE(said.contains("Calvero could not")) << said.toStdString();
                }
            } else if (quit == Quit::menuStaying) {
                // Entries that already wait show the store cannot write before any session closes,
                // so staying to make room keeps the sessions; with nothing waiting, only their
                // closes find it out.
                const bool askedBeforeClosing = row.waiting > 0;
                const auto asked = answerQuitQuestion("Don't Quit");
                // Staying is possible only when something would be lost, so the quit is allowed
                // exactly when nothing is.
                EXPECT_EQ(saves.mayQuit(nullptr), lost == 0);
                QCoreApplication::processEvents(); // the answer's timer, should nothing have asked
                if (lost > 0) {
                    ASSERT_EQ(asked->size(), 2);
                    EXPECT_EQ(asked->at(0), told);
                    // Asked before closing, only the waiting entries wait. Otherwise the closings
                    // were tried first, so all lost entries wait.
                    EXPECT_EQ(logger.pendingEntryCount(), askedBeforeClosing ? size_t(row.waiting) : lost);
                    for (const auto &session : manager.sessions()) {
                        EXPECT_EQ(session->state(), askedBeforeClosing ? SessionState::connected()
                                                                       : SessionState::disconnected());
                    }
                    // The test skips the final checks because staying may have left sessions
                    // connected.
                    continue;
                }
            } else {
                // Posting the quit lets it run inside exec, where the question's modal loop can be
                // answered.
                QTimer::singleShot(0, [&] { saves.quit(nullptr); });
                const auto asked = answerQuitQuestion("Quit Anyway");
                status = QCoreApplication::exec();
                // The quit's own event, still posted, would end the next row's question at once.
                QCoreApplication::removePostedEvents(nullptr, QEvent::Quit);
                // A menu quit answered Quit Anyway exits with status 0 even when entries are lost.
                EXPECT_EQ(status, 0);
                if (lost > 0) {
                    ASSERT_EQ(asked->size(), 2);
                    EXPECT_EQ(asked->at(0), told);
                    EXPECT_THAT(asked->at(1).toStdString(), ::testing::HasSubstr(reason.toStdString()));
                } else {
                    EXPECT_TRUE(asked->isEmpty());
                }
            }
            // For every quit that went ahead, the count that was told equals what still waits, and
            // every session is closed.
            EXPECT_EQ(logger.pendingEntryCount(), lost) << "what was told is what waits unwritten";
            for (const auto &session : manager.sessions()) {
                EXPECT_EQ(session->state(), SessionState::disconnected());
            }
        }
    }
}

// The notes of the profile named "web" as the store file holds them; the shared store may hold other
// tests' profiles too.
QString storedNotes(const QString &path)
{
    // A separate connection reads the file itself, not the context's memory.
    sqlite3 *connection = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &connection), SQLITE_OK);
    QString notes;
    {
        // The inner scope ends the statement before the connection closes. Only the first matching
        // row is read.
        SqliteStatement statement(connection, "SELECT notes FROM ServerProfile WHERE displayName = 'web'");
        if (statement.step() == SQLITE_ROW) {
            notes = statement.column(0).toString();
        }
    }
    sqlite3_close(connection);
    return notes;
}

TEST(CalveroApp, QuittingTriesTheSavesThatFailedAndAsksBeforeTheyAreLost)
{
    useTemporarySharedStore();
    CalveroApp app(application());
    ModelContext &context = sharedModelContainer().mainContext();
    const QString path = sharedModelContainer().storePath();
    auto profile = std::make_shared<ServerProfile>("web");
    context.insert(profile);
    ASSERT_FALSE(context.save().has_value());
    refuseTableWrites(path, "ServerProfile", "database or disk is full");
    profile->setNotes("edited on a full disk");
    // The save fails on the full disk, leaving the edit unsaved in the context.
    ASSERT_TRUE(context.save().has_value());
    QPointer<MainWindow> window = &app.mainWindow();
    window->show();
    QPointer<MainWindow> second = &app.newWindow();

    // Quit asks while every window is still open, and staying closes none.
    auto asked = answerQuitQuestion("Don't Quit");
    // Asked to quit and answered Don't Quit, both windows stay open.
    app.savesAtQuit().quit(window);
    ASSERT_EQ(asked->size(), 2);
    EXPECT_EQ(asked->at(0), "Calvero could not save your changes before quitting.");
    EXPECT_EQ(asked->at(1),
              "Calvero could not write to " + path +
                  ": database or disk is full.\n\nIf you quit now, they are lost. To keep them, "
                  "stay, make room for the store, and quit again.");
    EXPECT_TRUE(window->isVisible() && second->isVisible());

    // Closing a window that is not the last asks nothing; closing the last one asks.
    asked = answerQuitQuestion("Don't Quit");
    EXPECT_TRUE(second->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked->isEmpty());
    asked = answerQuitQuestion("Don't Quit");
    // With the store still full, closing the last window is refused and the question comes up.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(asked->size(), 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(context.hasChanges());

    // With room again, closing saves the change and asks nothing.
    allowTableWrites(path, "ServerProfile");
    asked = answerQuitQuestion("Don't Quit");
    // With room again, closing saves the edit quietly, and the file holds the new notes.
    EXPECT_TRUE(window->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked->isEmpty());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(storedNotes(path), "edited on a full disk");

    // Changes and audit entries that still cannot be written are lost only when the user says so.
    window = &app.newWindow();
    AuditLogger::shared().setModelContext(&context);
    refuseTableWrites(path, "ServerProfile", "database or disk is full");
    refuseTableWrites(path, "AuditLog", "database or disk is full");
    profile->setNotes("lost");
    AuditLogger::shared().log("uptime", "System", RiskLevel::readOnly, *profile);
    asked = answerQuitQuestion("Quit Anyway");
    EXPECT_TRUE(window->close());
    ASSERT_EQ(asked->size(), 2);
    // One question counts both the unsaved changes and the 1 waiting entry.
    EXPECT_EQ(asked->at(0),
              "Calvero could not save your changes, nor write 1 audit log entry, before quitting.");

    // Writing everything and detaching the logger leaves the shared store clean for later tests.
    allowTableWrites(path, "ServerProfile");
    allowTableWrites(path, "AuditLog");
    (void)AuditLogger::shared().writePending();
    (void)context.save();
    AuditLogger::shared().setModelContext(nullptr);
    for (QMessageBox *box : shownNotices("auditLogFailure")) {
        box->accept();
    }
}

TEST(CalveroApp, SettingsWindowHasItsOneSection)
{
    useTemporarySharedStore();
    CalveroApp app(application());
    SettingsPlaceholderView &settings = app.showSettings();
    // Asking again returns the same settings window, not a second one.
    EXPECT_EQ(&app.showSettings(), &settings) << "one settings window";
    EXPECT_EQ(settings.size(), QSize(420, 200));
    const auto sections = settings.findChildren<QGroupBox *>();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.front()->title(), "Appearance");
    const auto labels = settings.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "Additional settings coming soon.");
    AuditLogger::shared().setModelContext(nullptr);
}

TEST(CalveroApp, SettingsOpensOverItsWindowWholeOnTheScreenAndEscapeClosesIt)
{
    useTemporarySharedStore();
    CalveroApp app(application());
    MainWindow &window = app.mainWindow();
    window.setGeometry(20, 20, 700, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAction *settingsItem = nullptr;
    for (QAction *item : menuTitled(window, "File")->actions()) {
        settingsItem = item->text() == "Settings…" ? item : settingsItem;
    }
    ASSERT_NE(settingsItem, nullptr);

    // The second origin puts the window partly off the screen's left edge. Settings must still
    // open whole on the screen, centred over the window where that fits.
    for (const QPoint &origin : {QPoint(20, 20), QPoint(-500, 300)}) {
        window.move(origin); // the second time partly off the screen
        settingsItem->trigger();
        SettingsPlaceholderView &settings = app.showSettings();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        expectPlacedOver(settings, window);
        pressEscapeIn(settings);
        // Escape hides the settings window.
        EXPECT_FALSE(settings.isVisible());
    }
    AuditLogger::shared().setModelContext(nullptr);
}

TEST_F(MainWindowTest, SheetsOpenOverTheirWindowAndEscapeClosesThem)
{
    auto profile = addProfile({.displayName = "web"});
    MainWindow window(context(), *sessions);
    window.setGeometry(20, 20, 700, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ContentView &content = window.content();
    // Maps each command to the sheet it opens, null once that sheet is closed.
    const auto sheetOf = [&](MenuCommand command) -> QWidget * {
        switch (command) {
        case MenuCommand::newServer:
            return content.profileEditor();
        case MenuCommand::importSSHConfig:
            return content.sshImport();
        case MenuCommand::showAuditLog:
            return content.auditLog();
        case MenuCommand::openCommandPalette:
            return content.commandPalette();
        }
        return nullptr;
    };
    for (MenuCommand command : {MenuCommand::newServer, MenuCommand::importSSHConfig,
                                MenuCommand::showAuditLog, MenuCommand::openCommandPalette}) {
        content.perform(command);
        QWidget *sheet = sheetOf(command);
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        expectPlacedOver(*sheet, window);
        pressEscapeIn(*sheet);
        // A sheet may go only after deferred deletion, so the test waits for it to be gone.
        EXPECT_TRUE(waitUntil([&] { return sheetOf(command) == nullptr; }))
            << sheet->metaObject()->className();
    }

    // A session's quick actions.
    content.setSelectedProfileId(profile->id());
    // Connecting opens a tab whose quick actions sheet is placed like the others. QPointer shows
    // whether the tab itself was deleted.
    QTest::mouseClick(content.workspaceView()->overview()->connectButton(), Qt::LeftButton);
    QPointer<TerminalTabView> tab = content.workspaceView()->currentTab();
    ASSERT_NE(tab, nullptr);
    tab->showQuickActions();
    QWidget *quickActions = tab->quickActions();
    ASSERT_NE(quickActions, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(quickActions));
    expectPlacedOver(*quickActions, window);
    pressEscapeIn(*quickActions);
    EXPECT_TRUE(waitUntil([&] { return !tab || tab->quickActions() == nullptr; }));
    EXPECT_TRUE(tab) << "the tab stays";
}

// Once the event loop turns, writes the shown notice of the store not opening to standard
// error and closes it, as the user would.
void readAndCloseTheOpenFailure()
{
    // The timer fires inside the notice's modal loop while CalveroApp is still being built.
    // Printing the notice lets the death test's pattern match its text.
    QTimer::singleShot(0, [] {
        const QList<QMessageBox *> shown = shownNotices("openFailure");
        for (QMessageBox *box : shown) {
            std::fprintf(stderr, "notice: %s %s\n", qPrintable(box->text()),
                         qPrintable(box->informativeText()));
            box->accept();
        }
        if (shown.isEmpty()) {
            std::fprintf(stderr, "no notice shown\n");
        }
    });
}

TEST(CalveroAppDeathTest, AStoreThatCannotBeOpenedEndsTheProcessOnceTheUserHasReadWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A file stands where the store's folder must be created. The process must exit with
    // EXIT_FAILURE after printing the notice and then a line starting with the same title.
    EXPECT_EXIT(
        {
            QTemporaryFile blocker; // a file where the store's directory would have to be
            blocker.open();
            ModelContainer::setSharedStoreDirectory(blocker.fileName() + "/Calvero");
            readAndCloseTheOpenFailure();
            CalveroApp app(application());
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "notice: Calvero cannot open its store. Calvero could not open .*/Calvero/default.store: its folder "
        ".* cannot be created, since a file stands in its place. Move that file away, then start Calvero "
        "again.\n"
        "Calvero cannot open its store");
}

// A second Calvero on a store in use tells the user and ends, before any window shows; the first
// keeps the store.
TEST(CalveroAppDeathTest, AStoreInUseByAnotherCalveroIsToldAndTheProcessEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir directory;
    // The store stays open for the whole test, so the start in the death statement finds it in
    // use.
    auto first = ModelContainer::open(directory.path()); // as another Calvero would hold it
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ModelContainer>>(first));
    EXPECT_EXIT(
        {
            ModelContainer::setSharedStoreDirectory(directory.path());
            readAndCloseTheOpenFailure();
            CalveroApp app(application());
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "notice: Calvero cannot open its store. Calvero could not open .*/default.store: another Calvero is "
        "using it. Use the Calvero that is already open, or quit it, then start Calvero again.\n");
}

TEST(CalveroAppDeathTest, ADamagedStoreIsToldAndLeftAsItWas)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir directory;
    const QString path = directory.filePath("default.store");
    {
        // The 200 profiles with 300-character notes make the file large. The scope closes the
        // container before the file is damaged.
        auto opened = ModelContainer::open(directory.path());
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ModelContainer>>(opened));
        ModelContext &context = std::get<std::unique_ptr<ModelContainer>>(opened)->mainContext();
        for (int i = 0; i < 200; ++i) {
            auto profile = std::make_shared<ServerProfile>(QStringLiteral("server %1").arg(i));
            profile->setNotes(QString(300, QLatin1Char('n')));
            context.insert(profile);
        }
        ASSERT_FALSE(context.save().has_value());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The damage goes at half the file's size, rounded down to a multiple of 4096. For example, a
    // 1,000,000-byte file gets 4096 zero bytes from offset 499712.
    ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
    file.write(QByteArray(4096, '\0'));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A copy of the damaged bytes shows afterwards whether the failed start changed the file.
    const QByteArray damaged = file.readAll();
    file.close();

    EXPECT_EXIT(
        {
            ModelContainer::setSharedStoreDirectory(directory.path());
            readAndCloseTheOpenFailure();
            CalveroApp app(application());
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "notice: Calvero cannot open its store. .* is damaged");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A start that fails on damage must leave the file byte for byte as it was.
    EXPECT_TRUE(file.readAll() == damaged);
}

} // namespace
} // namespace corvane
