/*
 * Tests of the server list view over three stored profiles: sidebar filtering and titles, search,
 * empty states, the row context menu, the profile editor, favorites, duplication, deletion,
 * connecting, selection reporting and the status dot. Most tests drive the view through actions of
 * the menu from makeContextMenu, found by their text. They read the list back as display names in
 * the model's order. The fixture's store tells a saved change from a pending one through
 * context().hasChanges(), and refuseProfileWrites makes saves fail.
 */
#include "UiTestSupport.h"
#include "corvane/catalogue/AuditLog.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/ServerListModel.h"
#include "corvane/ui/ServerListView.h"

#include <QAbstractButton>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QToolButton>
#include <QtTest/QTest>

namespace corvane {
namespace {

using namespace corvane::testing;

QStringList namesOf(const ServerListView::Profiles &profiles)
{
    QStringList names;
    for (const auto &profile : profiles) {
        names.append(profile->displayName());
    }
    return names;
}

// Reads the model rather than the stored profiles, so the names come in the order and under the
// filter the list shows.
QStringList listedNames(const ServerListView &list)
{
    return namesOf(list.model().profiles());
}

// Separators become "-" so a whole menu layout compares as one list.
QStringList menuTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Matching is exact, so "Edit…" and "Delete…" must carry the ellipsis character; an unmatched text
// yields nullptr.
QAction *menuAction(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// The three profiles differ only in case or length in their groups and tags ("General" and
// "general", "prod", "Prod" and "production"), so the tests can show where matching is exact and
// where it is not.
class ServerListViewTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Added out of sort order, to show the list sorts by it.
        web = addProfile({.displayName = "web",
                          .environment = ServerEnvironment::production,
                          .clientGroup = "General",
                          .tags = {"prod", "web"},
                          .isFavorite = true,
                          .sortOrder = 2});
        // With sort orders 2, 1 and 3, the unfiltered list reads db, web, cache whatever the
        // insertion order.
        db = addProfile({.displayName = "db",
                         .environment = ServerEnvironment::staging,
                         .clientGroup = "general",
                         .tags = {"Prod"},
                         .sortOrder = 1,
                         .username = "root"});
        // The blank inside this hostname is the only one in any searchable field, which the search
        // test relies on.
        cache = addProfile({.displayName = "cache",
                            .environment = ServerEnvironment::development,
                            .clientGroup = "General",
                            .tags = {"production"},
                            .sortOrder = 3,
                            .hostname = "cache 1"});
    }

    std::shared_ptr<ServerProfile> web, db, cache;
};

TEST_F(ServerListViewTest, FiltersAndTitlesBySidebarItem)
{
    struct Case {
        SidebarSelection selection;
        QStringList names;
        QString title;
    };
    // The tag "prod" lists only web and the group "general" only db, so sidebar tags and groups
    // match exactly and with case. The testing environment holds no profile yet still gives its
    // title.
    const Case cases[] = {
        {std::nullopt, {"db", "web", "cache"}, "All Servers"},
        {SidebarItem::allServers(), {"db", "web", "cache"}, "All Servers"},
        {SidebarItem::favorites(), {"web"}, "Favorites"},
        {SidebarItem::environment(ServerEnvironment::staging), {"db"}, "Staging"},
        {SidebarItem::environment(ServerEnvironment::testing), {}, "Testing"},
        {SidebarItem::tag("prod"), {"web"}, "#prod"},
        {SidebarItem::clientGroup("General"), {"web", "cache"}, "General"},
        {SidebarItem::clientGroup("general"), {"db"}, "general"},
    };
    const auto all = context().fetch<ServerProfile>();
    ServerListView list(context(), *sessions);
    for (const Case &c : cases) {
        const QString label = c.title;
        // The static filter with an empty search is checked only for how many profiles it keeps,
        // against what the view lists for the same selection.
        EXPECT_EQ(namesOf(ServerListView::filteredProfilesForList(all, c.selection, {})).size(),
                  c.names.size());
        list.setSidebarSelection(c.selection);
        EXPECT_EQ(listedNames(list), c.names) << label.toStdString();
        EXPECT_EQ(list.title(), c.title);
        // The static title must agree with the view's, including the default for no selection.
        EXPECT_EQ(ServerListView::listTitle(c.selection), c.title);
    }
}

TEST_F(ServerListViewTest, SearchIsUsedAsTypedAndKeepsTheSidebarFilter)
{
    ServerListView list(context(), *sessions);
    // "ROOT" finds db through its username "root", so search ignores case.
    list.setSearchText("ROOT");
    EXPECT_EQ(listedNames(list), QStringList{"db"});
    // A lone blank is not trimmed away: it matches only the hostname "cache 1".
    list.setSearchText(" ");
    EXPECT_EQ(listedNames(list), QStringList{"cache"}); // only "cache 1" holds a blank
    list.setSearchText("prod");
    list.setSidebarSelection(SidebarItem::clientGroup("General"));
    // Search stays while the sidebar changes: "prod" matches web's tag and cache's "production",
    // and the group "General" then drops db, whose group is "general".
    EXPECT_EQ(listedNames(list), (QStringList{"web", "cache"}));
}

TEST_F(ServerListViewTest, EmptyStateDependsOnSearchText)
{
    web->setIsFavorite(false);
    ServerListView list(context(), *sessions);
    list.setSidebarSelection(SidebarItem::favorites());
    // With web no longer a favorite, the favorites list is empty and the empty state shows.
    EXPECT_TRUE(list.isShowingEmptyState());
    EXPECT_EQ(list.shownEmptyState().label, "No Servers");
    EXPECT_EQ(list.shownEmptyState().description,
              "Add a server with the + button, or import from ~/.ssh/config");
    // Any search text turns the empty state into a "No Results" message instead of the hint to add
    // servers.
    list.setSearchText("x");
    EXPECT_EQ(list.shownEmptyState().label, "No Results");
    EXPECT_EQ(list.shownEmptyState().description, "Try a different search term");
    list.setSidebarSelection(SidebarItem::allServers());
    list.setSearchText("");
    // All servers with no search lists three profiles, so no empty state shows.
    EXPECT_FALSE(list.isShowingEmptyState());
}

TEST_F(ServerListViewTest, ContextMenuOffersTheProfileActions)
{
    ServerListView list(context(), *sessions);
    std::unique_ptr<QMenu> menu(list.makeContextMenu(web, nullptr));
    EXPECT_EQ(menuTexts(*menu),
              (QStringList{"Connect", "-", "Edit…", "Duplicate", "Favorite", "-", "Delete…"}));
    QAction *favorite = menuAction(*menu, "Favorite");
    EXPECT_TRUE(favorite->isCheckable());
    // The check mark follows web's stored favorite flag.
    EXPECT_TRUE(favorite->isChecked());
}

TEST_F(ServerListViewTest, EditAndAddServerOpenTheListsOwnEditor)
{
    ServerListView list(context(), *sessions);
    std::unique_ptr<QMenu> menu(list.makeContextMenu(db, nullptr));
    menuAction(*menu, "Edit…")->trigger();
    ASSERT_NE(list.profileEditor(), nullptr);
    EXPECT_EQ(list.profileEditor()->form().displayName, "db");
    // Rejecting the editor drops the view's handle to it, so a second editor can open.
    list.profileEditor()->reject();
    EXPECT_EQ(list.profileEditor(), nullptr);

    list.addServerButton().click();
    ASSERT_NE(list.profileEditor(), nullptr);
    // The add button opens the same editor with a blank form.
    EXPECT_TRUE(list.profileEditor()->form().displayName.isEmpty());
}

TEST_F(ServerListViewTest, SwitchingFavoriteOffSavesAndLeavesTheFavoritesList)
{
    ServerListView list(context(), *sessions);
    list.setSidebarSelection(SidebarItem::favorites());
    std::unique_ptr<QMenu> menu(list.makeContextMenu(web, nullptr));
    menuAction(*menu, "Favorite")->trigger();
    EXPECT_FALSE(web->isFavorite());
    // Turning favorite off removes web from the favorites list at once, and no change is left
    // pending, so it was saved.
    EXPECT_TRUE(listedNames(list).isEmpty());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ServerListViewTest, SaveThatFailsIsShownAndKeepsTheChangePending)
{
    ServerListView list(context(), *sessions);
    // From here every profile save fails with this message.
    store.refuseProfileWrites("disk I/O error");
    std::unique_ptr<QMenu> menu(list.makeContextMenu(web, nullptr));
    menuAction(*menu, "Favorite")->trigger();
    QMessageBox *notice = shownSaveFailure();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("Calvero could not save your changes."));
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("disk I/O error")));
    // The store's error is shown as informative text under a fixed headline.
    EXPECT_TRUE(labelsNotPlainText(*notice).isEmpty());
    EXPECT_FALSE(web->isFavorite());
    // The flag stays off in memory and the change stays pending, so a later save can still write
    // it.
    EXPECT_TRUE(context().hasChanges());
    delete notice;

    // Duplicating saves too, so it raises its own notice while writes are refused.
    list.duplicateProfile(*db);
    notice = shownSaveFailure();
    ASSERT_NE(notice, nullptr);
    delete notice;
}

TEST_F(ServerListViewTest, DuplicateSavesAPlainCopyAndKeepsTheSelection)
{
    web->setNotes("front door");
    ServerListView list(context(), *sessions);
    list.setSelectedProfileId(web->id());
    std::unique_ptr<QMenu> menu(list.makeContextMenu(web, nullptr));
    menuAction(*menu, "Duplicate")->trigger();

    EXPECT_FALSE(context().hasChanges()) << "the copy is saved at once";
    // Reopening reads the store back, so the copy's fields below are what was written, not what
    // sits in memory.
    store.reopen();
    const auto profiles = store.context().fetch<ServerProfile>();
    ASSERT_EQ(profiles.size(), 4u);
    const auto copy = *std::find_if(profiles.begin(), profiles.end(),
                                    [](const auto &p) { return p->displayName() == "web copy"; });
    EXPECT_NE(copy->id(), web->id());
    EXPECT_FALSE(copy->isFavorite());
    // The copy takes a new id and name with " copy" appended. Its favorite flag, sort order and
    // last connection start fresh, while the environment, group, tags, notes and host carry over.
    EXPECT_EQ(copy->sortOrder(), 0);
    EXPECT_FALSE(copy->lastConnected().has_value());
    EXPECT_EQ(copy->environment(), ServerEnvironment::production);
    EXPECT_EQ(copy->clientGroup(), "General");
    EXPECT_EQ(copy->tags(), (QStringList{"prod", "web"}));
    EXPECT_EQ(copy->notes(), "front door");
    EXPECT_EQ(copy->hostname(), web->hostname());
}

TEST_F(ServerListViewTest, CopyTakesItsPlaceAmongSortOrderZero)
{
    ServerListView list(context(), *sessions);
    list.duplicateProfile(*db);
    // A sort order of 0 places the copy ahead of db's 1.
    EXPECT_EQ(listedNames(list), (QStringList{"db copy", "db", "web", "cache"}));
}

TEST_F(ServerListViewTest, DeleteAsksFirstThenClosesSessionsSavesAndClearsTheSelection)
{
    // Points the shared audit logger at this context so session closings are recorded where the
    // test can count them.
    AuditLogger::shared().setModelContext(&context());
    useConnectingSessions();
    ServerListView list(context(), *sessions);
    list.setSelectedProfileId(db->id());
    QUuid reported = db->id();
    int reports = 0;
    QObject::connect(&list, &ServerListView::selectedProfileChanged, [&](const QUuid &id) {
        reported = id;
        ++reports;
    });
    sessions->openSession(db);
    sessions->openSession(db);
    sessions->openSession(web);
    // All three sessions must reach connected before deleting, so their closing is what gets
    // logged.
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::all_of(sessions->sessions(), [](const auto &session) {
            return session->state() == SessionState::connected();
        });
    }));

    std::unique_ptr<QMenu> menu(list.makeContextMenu(db, nullptr));
    menuAction(*menu, "Delete…")->trigger();
    QMessageBox *confirmation = list.deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Delete \"db\"?");
    EXPECT_EQ(confirmation->textFormat(), Qt::PlainText);
    EXPECT_EQ(confirmation->informativeText(),
              "All saved sessions for this server will be closed. This cannot be undone.");
    // Showing the box deletes nothing; the profile stays until the answer.
    EXPECT_EQ(context().fetch<ServerProfile>().size(), 3u) << "nothing is deleted before the answer";

    QAbstractButton *deleteButton = nullptr;
    for (QAbstractButton *button : confirmation->buttons()) {
        if (button->text() == "Delete") {
            deleteButton = button;
        }
    }
    ASSERT_NE(deleteButton, nullptr);
    // The Delete button carries the destructive role.
    EXPECT_EQ(confirmation->buttonRole(deleteButton), QMessageBox::DestructiveRole);
    deleteButton->click();

    ASSERT_EQ(sessions->sessions().size(), 1u);
    EXPECT_EQ(sessions->sessions().front()->profile(), web);
    EXPECT_EQ(listedNames(list), (QStringList{"web", "cache"}));
    // Deleting the selected profile clears the selection and reports a null id, exactly once.
    EXPECT_TRUE(reported.isNull());
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(context().hasChanges()) << "the deletion is saved at once";
    int closings = 0;
    for (const auto &entry : context().fetch<AuditLog>()) {
        // Each entry adds 1 when it records a closing, so the total counts closings: one per db
        // session, with web's left open.
        closings += entry->actionDescription() == "SSH connection closed";
    }
    EXPECT_EQ(closings, 2);
}

// A name of many kilobytes, as an imported file may hold, is shortened in its middle: the box fits
// the screen with its buttons, and both ends of the name show.
TEST_F(ServerListViewTest, DeletingAServerWithAVeryLongNameAsksInABoxThatFitsTheScreen)
{
    QString name = QStringLiteral("first-words");
    // Builds a name of over 8192 characters whose distinct words sit only at its two ends.
    while (name.size() < 8192) {
        name += QStringLiteral(" filler");
    }
    name += QStringLiteral(" last-words");
    auto profile = addProfile({.displayName = name});
    ServerListView list(context(), *sessions);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.requestDelete(profile);
    QMessageBox *confirmation = list.deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    EXPECT_TRUE(confirmation->text().startsWith("Delete \"first-words"));
    EXPECT_TRUE(confirmation->text().endsWith("last-words\"?"));
    // The middle of the name is replaced by an ellipsis character, keeping both ends in the
    // question.
    EXPECT_TRUE(confirmation->text().contains(QChar(0x2026)));
    EXPECT_LE(confirmation->frameGeometry().height(), confirmation->screen()->availableGeometry().height());
    confirmation->button(QMessageBox::Cancel)->click();
    // Cancelling keeps all four profiles: the three of the fixture and the long one.
    EXPECT_EQ(context().fetch<ServerProfile>().size(), 4u);
}

TEST_F(ServerListViewTest, CancellingDeleteKeepsTheProfileAndDeletingAnotherKeepsTheSelection)
{
    ServerListView list(context(), *sessions);
    list.setSelectedProfileId(web->id());
    list.requestDelete(db);
    list.deleteConfirmation()->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(context().fetch<ServerProfile>().size(), 3u);

    list.requestDelete(db);
    // deleteProfile acts on the pending request without the box. Deleting db while web is selected
    // leaves the selection on web.
    list.deleteProfile();
    EXPECT_EQ(list.selectedProfileId(), web->id());
    EXPECT_EQ(listedNames(list), (QStringList{"web", "cache"}));
}

TEST_F(ServerListViewTest, ConnectSelectsTheProfileAndAlwaysOpensANewSession)
{
    ServerListView list(context(), *sessions);
    QUuid reported;
    QObject::connect(&list, &ServerListView::selectedProfileChanged, [&](const QUuid &id) { reported = id; });
    sessions->openSession(cache);
    std::unique_ptr<QMenu> menu(list.makeContextMenu(cache, nullptr));
    menuAction(*menu, "Connect")->trigger();
    EXPECT_EQ(reported, cache->id());
    // Connect opens another session even though cache already has one, and it selects the profile.
    EXPECT_EQ(sessions->sessions(*cache).size(), 2u);
}

TEST_F(ServerListViewTest, ChoosingARowReportsItsProfile)
{
    ServerListView list(context(), *sessions);
    QUuid reported;
    QObject::connect(&list, &ServerListView::selectedProfileChanged, [&](const QUuid &id) { reported = id; });
    list.list().selectionModel()->setCurrentIndex(list.model().index(list.model().rowOf(cache->id())),
                                                  QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(reported, cache->id());
    // Narrowing the list away from the chosen row does not unselect the profile.
    list.setSearchText("web");
    EXPECT_EQ(list.selectedProfileId(), cache->id());
    EXPECT_EQ(reported, cache->id());
}

TEST_F(ServerListViewTest, StatusDotFollowsTheProfilesSessions)
{
    ServerListView list(context(), *sessions);
    const int row = list.model().rowOf(db->id());
    auto session = sessions->openSession(db);
    session->setState(SessionState::verifyingHostKey());
    // The dot is polled with waitUntil because it may update after the session's state does. It
    // reads 1.0 while the host key is verified and 0.0 once the session fails.
    EXPECT_TRUE(waitUntil([&] { return list.model().dotLevel(row) == 1.0; }));
    session->setState(SessionState::failed("no"));
    EXPECT_TRUE(waitUntil([&] { return list.model().dotLevel(row) == 0.0; }));
}

} // namespace
} // namespace corvane
