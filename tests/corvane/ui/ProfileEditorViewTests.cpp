/*
 * Drives ProfileEditorView the way a user would, through child widgets found by object name,
 * against a temporary store, and checks both the widgets and what reaches the store. Each test
 * builds an editor on store.context(), optionally with an existing profile to edit. It then types
 * into fields, clicks confirm or cancel, or calls saveProfile directly, and reads back widget
 * state or the profiles fetched from the store, several times after store.reopen(). The fixture
 * pins an English (United States) locale for each test and resets the default to C afterwards.
 * Layout tests show the window and pump the event loop before measuring, because geometry only
 * settles through posted events.
 */
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/ProfileEditorView.h"
#include "tests/corvane/catalogue/TemporaryStore.h"
#include "tests/corvane/ui/UiTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Looks up a descendant by object name. A missing widget is recorded as a non-fatal failure that
// carries the name, and nullptr is returned to the caller.
template <class Widget> Widget *child(QWidget &parent, const char *name)
{
    auto *widget = parent.findChild<Widget *>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QLineEdit *field(QWidget &editor, const char *name)
{
    return child<QLineEdit>(editor, name);
}

// Every field is set to a non-default value: port 2200, staging, two tags, notes, working
// directory, identity "/keys/id", favourite. A test can then tell whether editing kept a value or
// replaced it. Group and sort order are parameters so the group-menu and sort-order tests can vary
// them.
std::shared_ptr<ServerProfile> storedProfile(const QString &group = QStringLiteral("Acme"),
                                             int64_t sortOrder = 5)
{
    return std::make_shared<ServerProfile>(
        QStringLiteral("db"), QStringLiteral("db-alias"), QStringLiteral("10.0.0.2"), 2200,
        QStringLiteral("admin"), ServerEnvironment::staging, group,
        QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("notes"),
        QStringLiteral("/srv"), QStringLiteral("/keys/id"), true, sortOrder);
}

class ProfileEditorViewTest : public ::testing::Test {
protected:
    // United States English groups thousands, so a port shown as "2200" rather than "2,200" proves
    // the editor formats ports without locale grouping.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    std::vector<std::shared_ptr<ServerProfile>> profiles() { return store.context().fetch<ServerProfile>(); }

    TemporaryStore store;
};

TEST_F(ProfileEditorViewTest, AddsANewProfileWithTheValuesAsTyped)
{
    // Two passes, each with a fresh editor, show that each confirm inserts its own profile; the
    // distinct ids are checked after the loop.
    for (int sheet = 0; sheet < 2; ++sheet) {
        ProfileEditorView editor(store.context());
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Add Server"));
        auto *confirm = child<QPushButton>(editor, "confirmButton");
        EXPECT_EQ(confirm->text(), QStringLiteral("Add"));
        EXPECT_FALSE(confirm->isEnabled());
        EXPECT_EQ(field(editor, "clientGroup")->text(), QStringLiteral("General"));

        // The surrounding blanks are kept in the saved display name, while the hostname's blanks
        // are trimmed, as the checks below expect.
        field(editor, "displayName")->setText(QStringLiteral(" web "));
        EXPECT_FALSE(confirm->isEnabled());
        field(editor, "hostname")->setText(QStringLiteral("   "));
        EXPECT_FALSE(confirm->isEnabled()); // blanks are no host
        field(editor, "hostname")->setText(QStringLiteral(" 10.0.0.1 "));
        EXPECT_TRUE(confirm->isEnabled());
        field(editor, "tags")->setText(QStringLiteral("web, ,db,,  prod , "));
        // Index 1 of the environment picker is expected to save as ServerEnvironment::staging.
        child<QComboBox>(editor, "environment")->setCurrentIndex(1);
        child<QPlainTextEdit>(editor, "notes")->setPlainText(QStringLiteral("first\nsecond"));
        confirm->click();
        EXPECT_EQ(editor.result(), QDialog::Accepted);
    }

    // The store is reopened before reading, so the checks run on a fresh load rather than only on
    // the objects the editor inserted.
    store.reopen();
    const auto saved = profiles();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_NE(saved[0]->id(), saved[1]->id());
    for (const auto &profile : saved) {
        EXPECT_EQ(profile->displayName(), QStringLiteral(" web "));
        EXPECT_EQ(profile->hostname(), QStringLiteral("10.0.0.1"));
        EXPECT_EQ(profile->tags(),
                  (QStringList{QStringLiteral("web"), QStringLiteral("db"), QStringLiteral("prod")}));
        EXPECT_EQ(profile->environment(), ServerEnvironment::staging);
        EXPECT_EQ(profile->clientGroup(), QStringLiteral("General"));
        EXPECT_EQ(profile->notes(), QStringLiteral("first\nsecond"));
        // Fields the form never touched take new-profile defaults: port 22, sort order 0, no
        // last-connected time.
        EXPECT_EQ(profile->port(), 22);
        EXPECT_EQ(profile->sortOrder(), 0);
        EXPECT_FALSE(profile->lastConnected().has_value());
    }
}

TEST_F(ProfileEditorViewTest, EditShowsTheProfileAndSavingKeepsIdSortOrderAndCreationDate)
{
    const auto original = storedProfile();
    store.context().insert(original);
    // save() returns an optional error; an empty optional means the write succeeded.
    ASSERT_FALSE(store.context().save().has_value());
    const QUuid id = original->id();
    const QDateTime createdAt = original->createdAt();

    {
        // The editor lives in its own block, so it is destroyed before the store is reopened.
        ProfileEditorView editor(store.context(), original);
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Edit Server"));
        EXPECT_EQ(child<QPushButton>(editor, "confirmButton")->text(), QStringLiteral("Save"));
        EXPECT_EQ(field(editor, "displayName")->text(), QStringLiteral("db"));
        EXPECT_EQ(field(editor, "port")->text(), QStringLiteral("2200")); // no digit grouping
        EXPECT_EQ(field(editor, "tags")->text(), QStringLiteral("a, b"));
        EXPECT_EQ(child<QComboBox>(editor, "environment")->currentText(), QStringLiteral("Staging"));
        EXPECT_TRUE(child<QCheckBox>(editor, "isFavorite")->isChecked());
        EXPECT_EQ(child<QLabel>(editor, "identityLabel")->text(), QStringLiteral("/keys/id"));

        field(editor, "displayName")->setText(QStringLiteral("db primary"));
        field(editor, "port")->setText(QStringLiteral("2222"));
        child<QPushButton>(editor, "confirmButton")->click();
    }

    store.reopen();
    const auto saved = profiles();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]->id(), id);
    // Sort order 5 and the creation date survive the edit, because editing applies the form to the
    // existing profile instead of replacing it.
    EXPECT_EQ(saved[0]->sortOrder(), 5);
    EXPECT_EQ(saved[0]->createdAt(), createdAt);
    EXPECT_EQ(saved[0]->displayName(), QStringLiteral("db primary"));
    EXPECT_EQ(saved[0]->port(), 2222);
    EXPECT_EQ(saved[0]->tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(saved[0]->preferredIdentity(), QStringLiteral("/keys/id"));
}

TEST_F(ProfileEditorViewTest, SaveThatFailsIsShownAfterTheSheetCloses)
{
    // Every profile write now fails with this driver message.
    store.refuseProfileWrites("database or disk is full");
    ProfileEditorView editor(store.context());
    field(editor, "displayName")->setText(QStringLiteral("web"));
    field(editor, "hostname")->setText(QStringLiteral("10.0.0.1"));
    child<QPushButton>(editor, "confirmButton")->click();
    // The dialog still closes as accepted; the failure is reported afterwards in a separate
    // message box.
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    // The test takes the shown message box and deletes it at the end.
    QMessageBox *notice = corvane::testing::shownSaveFailure();
    ASSERT_NE(notice, nullptr);
    // The informative text names the store path, then the driver's message, then a full stop.
    EXPECT_TRUE(notice->informativeText().startsWith("Calvero could not write to " + store.storePath() +
                                                     ": database or disk is full."));
    // The failed changes stay pending in the context, so a later save can retry them.
    EXPECT_TRUE(store.context().hasChanges()); // kept for the next save
    delete notice;
}

TEST_F(ProfileEditorViewTest, SavingWritesUntouchedValuesBackExactly)
{
    // A text field would turn these line breaks into plain line feeds.
    const auto original = storedProfile();
    // Notes mixing CRLF with another line-break character that a plain-text widget would rewrite.
    original->setNotes(QString::fromUtf8("first\r\nsecond\xe2\x80\xa8third"));
    store.context().insert(original);
    // The row is captured before the editor opens. Confirming without touching anything must leave
    // it byte-for-byte equal, so untouched notes are not read back from the text widget.
    const StoreRow before = original->storeRow();

    ProfileEditorView editor(store.context(), original);
    child<QPushButton>(editor, "confirmButton")->click();
    EXPECT_EQ(original->storeRow(), before);
}

TEST_F(ProfileEditorViewTest, CancelAfterChangingEveryFieldWritesNothing)
{
    const auto original = storedProfile();
    store.context().insert(original);
    ASSERT_FALSE(store.context().save().has_value());
    const StoreRow before = original->storeRow();

    ProfileEditorView editor(store.context(), original);
    // Every field, the picker, the checkbox and the identity are changed before cancelling.
    for (const char *name :
         {"displayName", "sshAlias", "hostname", "username", "clientGroup", "tags", "workingDirectory"}) {
        field(editor, name)->setText(QStringLiteral("changed"));
    }
    field(editor, "port")->setText(QStringLiteral("1"));
    child<QComboBox>(editor, "environment")->setCurrentIndex(0);
    child<QCheckBox>(editor, "isFavorite")->setChecked(false);
    child<QPlainTextEdit>(editor, "notes")->setPlainText(QStringLiteral("changed"));
    child<QPushButton>(editor, "clearIdentity")->click();
    child<QPushButton>(editor, "cancelButton")->click();

    EXPECT_EQ(editor.result(), QDialog::Rejected);
    // The profile row is unchanged and the context has no pending changes, so edits stay in the
    // form until confirm.
    EXPECT_EQ(original->storeRow(), before);
    EXPECT_FALSE(store.context().hasChanges());
}

TEST_F(ProfileEditorViewTest, ValuesSshMisreadsOrRefusesAreRefusedWithAMessage)
{
    ProfileEditorView editor(store.context());
    auto *message = child<QLabel>(editor, "sshAliasProblem");
    EXPECT_TRUE(message->isHidden());
    // Plain text format keeps a message that quotes user input from being read as rich text.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);

    field(editor, "displayName")->setText(QStringLiteral("evil"));
    // An alias starting with "-" would be taken by ssh as an option.
    field(editor, "sshAlias")->setText(QStringLiteral("-oProxyCommand=touch /tmp/x"));
    EXPECT_FALSE(editor.isValid());
    EXPECT_FALSE(child<QPushButton>(editor, "confirmButton")->isEnabled());
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(),
              QStringLiteral("The SSH alias can’t begin with “-”: ssh would read it as an option."));

    // Calling saveProfile directly bypasses the disabled button; it must still refuse, store
    // nothing and leave the result Rejected.
    editor.saveProfile();
    EXPECT_TRUE(profiles().empty());
    EXPECT_EQ(editor.result(), QDialog::Rejected);

    // A valid alias hides the message at once, without waiting for the editing to finish.
    field(editor, "sshAlias")->setText(QStringLiteral("prod"));
    EXPECT_TRUE(message->isHidden());
    EXPECT_TRUE(editor.isValid());

    // A host ssh-keyscan would split: its key would be recorded under a name never contacted.
    auto *hostMessage = child<QLabel>(editor, "hostnameProblem");
    field(editor, "hostname")->setText(QStringLiteral("127.0.0.1,evil.example"));
    EXPECT_FALSE(editor.isValid());
    EXPECT_FALSE(child<QPushButton>(editor, "confirmButton")->isEnabled());
    EXPECT_FALSE(hostMessage->isHidden());
    EXPECT_EQ(hostMessage->text(), QStringLiteral("The host name can’t contain “,”: ssh refuses it."));
    editor.saveProfile();
    EXPECT_TRUE(profiles().empty());
}

TEST_F(ProfileEditorViewTest, GroupMenuListsStoredGroupsInCanonicalCodePointOrder)
{
    {
        ProfileEditorView editor(store.context());
        // With no stored profiles there is nothing to offer, so the group menu button is hidden.
        EXPECT_TRUE(child<QToolButton>(editor, "groupMenuButton")->isHidden());
    }
    // The duplicate "b" and the empty group test de-duplication and where the empty name sorts.
    for (const QString &group : {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b"), QString()}) {
        store.context().insert(storedProfile(group));
    }
    ProfileEditorView editor(store.context());
    // Distinct groups in code-point order, the empty group first: "", "a", "b".
    EXPECT_EQ(editor.existingGroups(), (QStringList{QString(), QStringLiteral("a"), QStringLiteral("b")}));
    auto *button = child<QToolButton>(editor, "groupMenuButton");
    EXPECT_FALSE(button->isHidden());

    auto *menu = child<QMenu>(editor, "groupMenu");
    // The menu fills its actions when it is about to show, so the signal is emitted by hand; one
    // action per group gives three.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 3);
    // Action 1 is group "a"; choosing it updates both the visible field and the form.
    menu->actions()[1]->trigger();
    EXPECT_EQ(field(editor, "clientGroup")->text(), QStringLiteral("a"));
    EXPECT_EQ(editor.form().clientGroup, QStringLiteral("a"));

    const auto named = [](const char *group) { return storedProfile(QString::fromUtf8(group)); };
    // Upper case sorts first; a decomposed "é" counts as the composed one, which follows "z".
    EXPECT_EQ(
        ProfileEditorView::existingGroups({named("alpha"), named("Zeta"), named("e\xcc\x81"), named("z")}),
        (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("z"),
                     QString::fromUtf8("e\xcc\x81")}));
}

TEST_F(ProfileEditorViewTest, ProductionNoticeFollowsThePicker)
{
    ProfileEditorView editor(store.context());
    auto *notice = child<QWidget>(editor, "productionNotice");
    auto *picker = child<QComboBox>(editor, "environment");
    EXPECT_TRUE(notice->isHidden());
    // setCurrentText selects the picker item whose text matches.
    picker->setCurrentText(QStringLiteral("Production"));
    EXPECT_FALSE(notice->isHidden());
    picker->setCurrentText(QStringLiteral("Testing"));
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(ProfileEditorViewTest, MessagesAndTheNoticeWrapWholeAndTheFieldsKeepTheirHeight)
{
    ProfileEditorView editor(store.context());
    editor.show();
    // Widget sizes are only meaningful once the window is shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Field heights before any message appears, for the no-squeeze check below.
    QHash<QLineEdit *, int> heightsBefore;
    for (QLineEdit *line : editor.findChildren<QLineEdit *>()) {
        heightsBefore[line] = line->height();
    }
    // Every field says why it cannot be saved, each in two lines or more, and the notice shows.
    field(editor, "sshAlias")->setText(QStringLiteral("-oProxyCommand=touch /tmp/x"));
    // Four invalid fields plus the production notice give the five or more word-wrapped labels
    // checked below.
    field(editor, "hostname")->setText(QStringLiteral("-x"));
    field(editor, "port")->setText(QStringLiteral("70000"));
    field(editor, "username")->setText(QStringLiteral("-l"));
    child<QComboBox>(editor, "environment")->setCurrentText(QStringLiteral("Production"));
    // Minimum width, then wider, then minimum again, so wrapping is checked after growing and
    // again after shrinking back.
    for (const int width : {editor.minimumWidth(), editor.minimumWidth() + 200, editor.minimumWidth()}) {
        // A height of 0 is below the minimum, so Qt gives the window its minimum height.
        editor.resize(width, 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        int shown = 0;
        for (QLabel *label : editor.findChildren<QLabel *>()) {
            if (label->isVisible() && label->wordWrap()) {
                ++shown;
                // A label shorter than its heightForWidth at its current width would cut off
                // wrapped lines.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << "cut: " << label->text().toStdString() << " at " << width;
            }
        }
        EXPECT_GE(shown, 5);
        for (QLineEdit *line : editor.findChildren<QLineEdit *>()) {
            if (line->isVisible()) {
                // Messages must add room of their own; no visible field may end up shorter than
                // before they appeared.
                EXPECT_GE(line->height(), heightsBefore[line]) << line->objectName().toStdString();
            }
        }
    }
    // A screenshot is saved only when the screenshot directory environment variable is set to a
    // non-empty value.
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        editor.grab().save(QString::fromLocal8Bit(shot) + "/editor-messages.png");
    }
}

// Messages take room while they show and give it back when they go, so no empty band is left above
// the buttons, however often they come; a height the user gave the sheet stays.
TEST_F(ProfileEditorViewTest, TheSheetGivesBackTheRoomOfAMessageThatGoes)
{
    ProfileEditorView editor(store.context());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const auto settle = [] {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents(); // the layout settles through posted requests
        }
    };
    settle();
    // 0 leaves the sheet at its minimum height; 120 stands for extra height the user gave it,
    // which must also be restored.
    for (const int userAdded : {0, 120}) {
        editor.resize(editor.width(), editor.minimumHeight() + userAdded);
        settle();
        const int before = editor.height();
        // Three show-and-hide rounds check that the height does not creep up each time the
        // messages come back.
        for (int round = 0; round < 3; ++round) {
            field(editor, "hostname")->setText(QStringLiteral("-x"));
            field(editor, "port")->setText(QStringLiteral("0"));
            child<QComboBox>(editor, "environment")->setCurrentText(QStringLiteral("Production"));
            settle();
            // Invalid host and port plus the production notice must grow the sheet.
            EXPECT_GT(editor.height(), before) << "round " << round;
            field(editor, "hostname")->setText(QStringLiteral("10.0.0.1"));
            field(editor, "port")->setText(QStringLiteral("22"));
            child<QComboBox>(editor, "environment")->setCurrentText(QStringLiteral("Testing"));
            settle();
            // Once the messages are gone, the height returns exactly to its earlier value, with no
            // empty band left.
            EXPECT_EQ(editor.height(), before) << "round " << round << ", user added " << userAdded;
        }
    }
}

TEST_F(ProfileEditorViewTest, IdentityFileIsChosenAndCleared)
{
    ProfileEditorView editor(store.context());
    auto *label = child<QLabel>(editor, "identityLabel");
    auto *clear = child<QPushButton>(editor, "clearIdentity");
    // With no identity file, the label says ssh-agent is used and there is nothing to clear.
    EXPECT_EQ(label->text(), QStringLiteral("Use ssh-agent"));
    EXPECT_TRUE(clear->isHidden());

    // Only the first chosen path is taken; "/other" is ignored.
    editor.handleIdentityFileImport({QStringLiteral("/home/u/.ssh/id_ed25519"), QStringLiteral("/other")});
    EXPECT_EQ(editor.form().preferredIdentity, QStringLiteral("/home/u/.ssh/id_ed25519"));
    EXPECT_EQ(label->text(), QStringLiteral("/home/u/.ssh/id_ed25519"));
    EXPECT_FALSE(clear->isHidden());

    // An empty list, as from a cancelled picker, keeps the previous identity.
    editor.handleIdentityFileImport({}); // cancelled
    EXPECT_EQ(editor.form().preferredIdentity, QStringLiteral("/home/u/.ssh/id_ed25519"));

    clear->click();
    EXPECT_TRUE(editor.form().preferredIdentity.isEmpty());
    EXPECT_EQ(label->text(), QStringLiteral("Use ssh-agent"));
    EXPECT_TRUE(clear->isHidden());
}

TEST_F(ProfileEditorViewTest, PortOutsideOneTo65535OrBlankHostIsRefusedBesideTheField)
{
    ProfileEditorView editor(store.context());
    QLineEdit *port = field(editor, "port");
    auto *portProblem = child<QLabel>(editor, "portProblem");
    auto *hostProblem = child<QLabel>(editor, "hostnameProblem");
    auto *confirm = child<QPushButton>(editor, "confirmButton");
    EXPECT_EQ(port->text(), QStringLiteral("22"));
    field(editor, "displayName")->setText(QStringLiteral("web"));
    field(editor, "hostname")->setText(QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(confirm->isEnabled());
    EXPECT_TRUE(portProblem->isHidden());

    for (const char *typed : {"99999", "-5", "0", "abc", "", "2,222", "65536"}) {
        port->setText(QString::fromUtf8(typed));
        // Emitted by hand, as leaving the field would, because that is when the port text is
        // normalised.
        emit port->editingFinished();
        // Bad text stays as typed so the user can correct it; it is never reset to a default.
        EXPECT_EQ(port->text(), QString::fromUtf8(typed)) << typed; // left as typed, to be mended
        EXPECT_FALSE(confirm->isEnabled()) << typed;
        EXPECT_FALSE(portProblem->isHidden()) << typed;
        EXPECT_EQ(portProblem->text(), QStringLiteral("The port must be a whole number from 1 to 65535."));
        editor.saveProfile();
        EXPECT_TRUE(profiles().empty()) << typed;
    }
    // Surrounding blanks and the leading zero go away: " 02222 " becomes "2222".
    port->setText(QStringLiteral(" 02222 "));
    emit port->editingFinished();
    EXPECT_EQ(port->text(), QStringLiteral("2222")); // plain digits, no grouping
    EXPECT_TRUE(portProblem->isHidden());
    EXPECT_TRUE(confirm->isEnabled());

    field(editor, "hostname")->setText(QStringLiteral("   "));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_FALSE(hostProblem->isHidden());
    EXPECT_EQ(hostProblem->text(), QStringLiteral("The host name can’t be only blanks."));
    // The messages take room of their own rather than squeeze the fields.
    port->setText(QStringLiteral("0"));
    editor.show();
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(); // the layout settles through posted requests
    }
    for (const char *name : {"displayName", "hostname", "port", "username"}) {
        // With messages shown, each field is still at least its minimum size hint tall.
        EXPECT_GE(field(editor, name)->height(), field(editor, name)->minimumSizeHint().height()) << name;
    }
    port->setText(QStringLiteral("2222"));
    // A host made only of blanks is still an error when an alias is given.
    field(editor, "sshAlias")->setText(QStringLiteral("prod")); // an alias does not excuse it
    EXPECT_FALSE(confirm->isEnabled());
    // An empty host is fine when an alias is present, so confirm is enabled again.
    field(editor, "hostname")->clear();
    EXPECT_TRUE(hostProblem->isHidden());
    ASSERT_TRUE(confirm->isEnabled());
    confirm->click();
    ASSERT_EQ(profiles().size(), 1u);
    EXPECT_EQ(profiles()[0]->port(), 2222);
    // The profile is saved with an empty hostname, relying on the alias.
    EXPECT_TRUE(profiles()[0]->hostname().isEmpty());
}

TEST_F(ProfileEditorViewTest, StoredPortThatCannotBeUsedMustBeMendedBeforeSaving)
{
    const auto original = storedProfile();
    // 70000 is out of range but can already be stored, so the editor must face it when it opens.
    original->setPort(70000);
    store.context().insert(original);
    ProfileEditorView editor(store.context(), original);
    // The stored value is shown as it is, flagged at once, and confirm stays disabled until it is
    // mended.
    EXPECT_EQ(field(editor, "port")->text(), QStringLiteral("70000"));
    EXPECT_FALSE(child<QLabel>(editor, "portProblem")->isHidden());
    EXPECT_FALSE(child<QPushButton>(editor, "confirmButton")->isEnabled());
    field(editor, "port")->setText(QStringLiteral("7000"));
    EXPECT_TRUE(child<QPushButton>(editor, "confirmButton")->isEnabled());
}

} // namespace
} // namespace corvane
