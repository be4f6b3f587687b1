/*
 * Tests the quick-actions sheet over a session whose fake ssh echoes its input, so every command
 * the sheet sends comes back byte for byte in the fixture's output buffer. Two free tests check
 * only the static grouping of actions into sorted categories. The fixture's open() builds a
 * session for a profile named "Billing DB", optionally connects and waits for the fake's ready
 * line, clears output and audit, then shows a sheet over a chosen catalogue. Tests press Run by
 * action id and check the sheet's visibility and confirmation state, the audit entries and the
 * exact bytes that arrived.
 */
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/ConfirmActionView.h"
#include "corvane/ui/QuickActionsView.h"
#include "tests/corvane/session/SessionTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace corvane {
namespace {

using namespace corvane::testing;

// Each call draws a fresh random id, so two actions with the same title still get distinct ids;
// only the description is fixed.
QuickAction actionOf(const char *title, const char *command, RiskLevel risk, const char *category = "Ops")
{
    return QuickAction{QUuid::createUuid(),
                       QString::fromUtf8(title),
                       QStringLiteral("what it does"),
                       QString::fromUtf8(command),
                       risk,
                       QString::fromUtf8(category)};
}

// One action of every risk.
const std::vector<QuickAction> &riskCatalogue()
{
    // A function-local static, so the four actions and their ids are built once and every call
    // returns the same ids; open() copies this catalogue into the sheet, and tests can look
    // buttons up with ids taken from here.
    static const std::vector<QuickAction> catalogue{
        actionOf("Look", "ls -l", RiskLevel::readOnly),
        actionOf("Touch", "touch /tmp/x", RiskLevel::changesState),
        actionOf("Bounce", "sudo systemctl restart app", RiskLevel::restart),
        actionOf("Wipe", "rm -rf /srv/app/cache", RiskLevel::destructive),
    };
    return catalogue;
}

// Collects the group headers in the order the grouping returned them.
QStringList categories(const std::vector<QuickActionsView::ActionGroup> &groups)
{
    QStringList list;
    for (const auto &group : groups) {
        list.append(group.category);
    }
    return list;
}

// A quick-actions sheet over a session whose ssh is the echoing fake: what the sheet types
// comes back as the session's output, byte for byte.
class QuickActionsViewTest : public FakeSshTest {
protected:
    void SetUp() override
    {
        FakeSshTest::SetUp();
        // The mode is set before any test calls open(), so each session made there talks to the
        // echoing fake.
        setMode("echo");
    }

    void TearDown() override
    {
        // The sheet is destroyed first, while its session still exists; the session may already be
        // null when a test has reset it itself.
        sheet.reset();
        if (session) {
            session->disconnect();
        }
        session.reset();
        FakeSshTest::TearDown();
    }

    void open(ServerEnvironment environment, bool connected = true,
              std::vector<QuickAction> catalogue = riskCatalogue())
    {
        auto profile = std::make_shared<ServerProfile>(QStringLiteral("Billing DB"), QString(),
                                                       QStringLiteral("db.example"), 22,
                                                       QStringLiteral("ops"), environment);
        session = makeSession(profile);
        if (connected) {
            session->connect();
            // Waits for the fake's ready line, then clears it, so later comparisons see only what
            // the sheet typed.
            ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready\n"); }));
            output->bytes.clear();
        }
        audit.entries.clear();
        sheet = std::make_unique<QuickActionsView>(*session, audit, std::move(catalogue));
        sheet->show();
        // Waits until the window is exposed, so the clicks and visibility checks act on a shown
        // sheet.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }

    void tapRun(const QuickAction &action)
    {
        QPushButton *run = sheet->runButton(action.id);
        // An ASSERT in this void helper ends only the helper, not the calling test.
        ASSERT_NE(run, nullptr);
        QTest::mouseClick(run, Qt::LeftButton);
    }

    QByteArray outputAfterAWhile()
    {
        // Waits a fixed 300 ms so that bytes sent late or twice also arrive; a command typed twice
        // would show up as "ls -l\nls -l\n" and fail the equality checks.
        spinFor(300);
        return output->bytes;
    }

    std::unique_ptr<SSHSession> session;
    std::unique_ptr<QuickActionsView> sheet;
};

TEST(QuickActionsGrouping, BuiltInSectionsAreInCodePointOrderAndKeepCatalogueOrder)
{
    // Built-in groups: "Docker" < "Services" < "System" by code point, and within System the
    // titles keep the catalogue's order.
    const auto groups = QuickActionsView::groupedActions(QuickAction::builtInActions());
    EXPECT_EQ(categories(groups), (QStringList{"Docker", "Services", "System"}));
    QStringList system;
    for (const QuickAction &action : groups[2].actions) {
        system.append(action.title);
    }
    EXPECT_EQ(system,
              (QStringList{"Uptime", "CPU Usage", "Memory Usage", "Disk Usage", "Listening Ports",
                           "Firewall Status", "Recent Service Errors", "Who Is Logged In", "Last Logins"}));
}

// Expected order by Unicode scalar value: "B" (U+0042), "Café" (C), "b" (U+0062), "！ Loud"
// (U+FF01), then the rocket (U+1F680). Compared as UTF-16 units, the rocket's surrogate 0xD83D
// would sort before 0xFF01, so this order shows the comparison is by scalar value.
TEST(QuickActionsGrouping, CategoriesCompareByScalarValueAndCanonicalEquivalence)
{
    const std::vector<QuickAction> catalogue{
        actionOf("1", "a", RiskLevel::readOnly, "b"),
        actionOf("2", "a", RiskLevel::readOnly, "\U0001F680 Rockets"), // above U+FFFF
        actionOf("3", "a", RiskLevel::readOnly, "B"),
        actionOf("4", "a", RiskLevel::readOnly, "\uFF01 Loud"),
        actionOf("5", "a", RiskLevel::readOnly, "Caf\u00e9"),
        actionOf("6", "a", RiskLevel::readOnly, "Cafe\u0301"), // the same text, decomposed
        actionOf("7", "a", RiskLevel::readOnly, "b"),
    };
    const auto groups = QuickActionsView::groupedActions(catalogue);
    // The precomposed "Café" and the decomposed "Cafe" plus a combining accent form one group
    // under the first spelling seen, and the two "b" entries form one group.
    EXPECT_EQ(categories(groups), (QStringList{"B", "Caf\u00e9", "b", "\uFF01 Loud", "\U0001F680 Rockets"}));
    // Actions keep catalogue order inside a merged group: 5 then 6, and 1 then 7.
    ASSERT_EQ(groups[1].actions.size(), 2u);
    EXPECT_EQ(groups[1].actions[1].title, "6");
    ASSERT_EQ(groups[2].actions.size(), 2u);
    EXPECT_EQ(groups[2].actions[0].title, "1");
    EXPECT_EQ(groups[2].actions[1].title, "7");
}

TEST_F(QuickActionsViewTest, ListShowsSectionsRowsAndTheServerName)
{
    // Listing works on a session that was never connected.
    open(ServerEnvironment::development, false, QuickAction::builtInActions());
    EXPECT_EQ(sheet->windowTitle(), "Quick Actions");
    EXPECT_EQ(sheet->size(), QSize(QuickActionsView::sheetWidth, QuickActionsView::sheetHeight));
    // The subtitle shows the profile's display name, not its host.
    EXPECT_EQ(sheet->findChild<QLabel *>("subtitle")->text(), "Billing DB");
    QStringList headers;
    for (QLabel *header : sheet->findChildren<QLabel *>("sectionHeader")) {
        headers.append(header->text());
    }
    EXPECT_EQ(headers, (QStringList{"Docker", "Services", "System"}));
    for (const QuickAction &action : QuickAction::builtInActions()) {
        QPushButton *run = sheet->runButton(action.id);
        ASSERT_NE(run, nullptr) << action.title.toStdString();
        EXPECT_EQ(run->text(), "Run");
    }
}

TEST_F(QuickActionsViewTest, ReadOnlyActionRunsAtOnceEvenOnProduction)
{
    // Production plus a read-only action: it must run at once, with no confirmation.
    open(ServerEnvironment::production, true, QuickAction::builtInActions());
    const QuickAction &uptime = QuickAction::builtInActions().front();
    ASSERT_EQ(uptime.title, "Uptime");
    tapRun(uptime);

    EXPECT_FALSE(sheet->showingConfirm());
    EXPECT_FALSE(sheet->isVisible());
    // Running an action accepts the dialog, which is what hides it.
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "Uptime");
    EXPECT_EQ(audit.entries[0].category, "System");
    EXPECT_EQ(audit.entries[0].risk, RiskLevel::readOnly);
    EXPECT_EQ(audit.entries[0].profileId, session->profile()->id());
    // 7 is the length of "uptime\n"; the later read after a pause then shows that nothing more
    // followed.
    ASSERT_TRUE(waitUntil([&] { return output->bytes.size() >= 7; }));
    EXPECT_EQ(outputAfterAWhile(), "uptime\n");
}

TEST_F(QuickActionsViewTest, OnlyReadOnlyRunsAtOnceOnEveryEnvironment)
{
    // Two environments times four risks gives eight rounds, each on a fresh session and sheet.
    for (ServerEnvironment environment : {ServerEnvironment::development, ServerEnvironment::production}) {
        for (const QuickAction &action : riskCatalogue()) {
            SCOPED_TRACE(action.title.toStdString() + " on " + rawValue(environment).toStdString());
            open(environment, true);
            tapRun(action);
            // The tapped action is remembered whether it ran at once or is waiting for
            // confirmation.
            EXPECT_EQ(sheet->pendingAction()->id, action.id);
            if (action.risk == RiskLevel::readOnly) {
                EXPECT_FALSE(sheet->showingConfirm());
                EXPECT_FALSE(sheet->isVisible());
                EXPECT_EQ(audit.entries.size(), 1u);
                // 6 is the length of "ls -l\n", the read-only action's command plus its newline.
                ASSERT_TRUE(waitUntil([&] { return output->bytes.size() >= 6; }));
                EXPECT_EQ(outputAfterAWhile(), "ls -l\n");
            } else {
                ASSERT_TRUE(sheet->showingConfirm());
                ConfirmActionView *confirmation = sheet->confirmation();
                EXPECT_TRUE(confirmation->isVisible());
                EXPECT_EQ(confirmation->action().id, action.id);
                const bool production = environment == ServerEnvironment::production;
                // The banner shows on production only, and the name field only for a destructive
                // action on production, so among the eight rounds only Wipe on production asks for
                // the server name.
                EXPECT_EQ(confirmation->productionBanner()->isVisible(), production);
                EXPECT_EQ(confirmation->nameField()->isVisible(),
                          production && action.risk == RiskLevel::destructive);
                EXPECT_TRUE(sheet->isVisible());
                // Until confirmed, nothing is recorded and nothing is typed.
                EXPECT_TRUE(audit.entries.empty());
                EXPECT_TRUE(outputAfterAWhile().isEmpty());
            }
            // Closes this round's sheet before disconnecting; the next open() makes a new session
            // and clears output again.
            sheet.reset();
            session->disconnect();
            output->bytes.clear();
        }
    }
}

TEST_F(QuickActionsViewTest, ConfirmingTypesTheCommandOnceRecordsItAndClosesBothSheets)
{
    open(ServerEnvironment::production, true);
    // Index 3 is Wipe, the destructive action, so on production the confirmation asks for the
    // server's name.
    const QuickAction &wipe = riskCatalogue()[3];
    tapRun(wipe);
    ConfirmActionView *confirmation = sheet->confirmation();
    ASSERT_NE(confirmation, nullptr);
    // Typing the profile's display name and pressing Return confirms.
    QTest::keyClicks(confirmation->nameField(), "Billing DB");
    QTest::keyClick(confirmation->nameField(), Qt::Key_Return);

    EXPECT_FALSE(sheet->showingConfirm());
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(audit.entries.size(), 1u);
    EXPECT_EQ(audit.entries[0].action, "Wipe");
    // "Ops" is the default category that actionOf gives.
    EXPECT_EQ(audit.entries[0].category, "Ops");
    EXPECT_EQ(audit.entries[0].risk, RiskLevel::destructive);
    // 22 is the length of "rm -rf /srv/app/cache\n".
    ASSERT_TRUE(waitUntil([&] { return output->bytes.size() >= 22; }));
    EXPECT_EQ(outputAfterAWhile(), "rm -rf /srv/app/cache\n");
}

TEST_F(QuickActionsViewTest, CancelKeepsTheListAndTheNextConfirmationStartsEmpty)
{
    open(ServerEnvironment::production, true);
    const QuickAction &wipe = riskCatalogue()[3];
    tapRun(wipe);
    // A partial name does not confirm; the key press that follows cancels the confirmation while
    // the list stays open.
    QTest::keyClicks(sheet->confirmation()->nameField(), "Billing");
    QTest::keyClick(sheet->confirmation()->nameField(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(sheet->showingConfirm());
    EXPECT_TRUE(sheet->isVisible());

    tapRun(wipe);
    ASSERT_TRUE(sheet->showingConfirm());
    // A new confirmation does not carry over the text typed into the one that was cancelled.
    EXPECT_TRUE(sheet->confirmation()->nameField()->text().isEmpty());
    sheet->confirmation()->cancelButton()->click();
    EXPECT_FALSE(sheet->showingConfirm());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->pendingAction()->id, wipe.id); // the last tap is remembered
    EXPECT_TRUE(audit.entries.empty());
    EXPECT_TRUE(outputAfterAWhile().isEmpty());
}

TEST_F(QuickActionsViewTest, DoneClosesTheSheetWithoutRunningAnything)
{
    open(ServerEnvironment::development, true);
    // Done closes the sheet with no run and no audit entry.
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(audit.entries.empty());
}

TEST_F(QuickActionsViewTest, SessionThatIsNotConnectedTakesNothingAndTheSheetSaysSo)
{
    const QuickAction &look = riskCatalogue()[0];
    const QuickAction &bounce = riskCatalogue()[2];
    // Two rounds: a session that was never connected, and one connected and then disconnected.
    for (const bool everConnected : {false, true}) {
        SCOPED_TRACE(everConnected ? "after a disconnect" : "never connected");
        open(ServerEnvironment::development, everConnected);
        if (everConnected) {
            session->disconnect();
            audit.entries.clear(); // the closing entry
        }
        tapRun(look);
        EXPECT_TRUE(sheet->isVisible());
        // The read-only action is refused with a status message, and the sheet stays open.
        EXPECT_EQ(sheet->statusMessage(), "Session is not connected");
        EXPECT_TRUE(audit.entries.empty());

        // Bounce is a restart, so its confirmation appears even without a connection; confirming
        // still sends nothing and records nothing.
        tapRun(bounce);
        sheet->confirmation()->confirmButton()->click();
        EXPECT_FALSE(sheet->showingConfirm());
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->statusMessage(), "Session is not connected");
        EXPECT_TRUE(audit.entries.empty());
        EXPECT_TRUE(outputAfterAWhile().isEmpty());
        sheet.reset();
    }
}

TEST_F(QuickActionsViewTest, ACommandThatDoesNotFitTheSessionsInputIsNotSentAndTheSheetSaysWhy)
{
    // With the host never reading, queued input can only build up.
    setMode("idle"); // a host that never reads its input
    open(ServerEnvironment::development, true);
    // The terminal's own buffers fill first, as the system moves what waits in them; then the
    // session's queue, to the brim.
    for (int round = 0; round < 20 && session->pendingInputSize() < SSHSession::maximumPendingInput;
         ++round) {
        // Sends exactly the room left in the queue; the pause lets bytes drain into the terminal's
        // and the system's buffers, and the 20-round cap bounds the loop.
        const QByteArray more(SSHSession::maximumPendingInput - session->pendingInputSize(), 'x');
        ASSERT_EQ(session->send(more), SSHSession::SendResult::sent);
        spinFor(50);
    }
    // The loop only ends early by reaching the cap, so this checks that the queue is really full.
    ASSERT_EQ(session->pendingInputSize(), SSHSession::maximumPendingInput);
    const qsizetype waiting = session->pendingInputSize();
    tapRun(riskCatalogue()[0]);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->statusMessage().startsWith("Not sent: the session's input is full"))
        << sheet->statusMessage().toStdString();
    // A refused command adds nothing, not even part of itself, to the queue.
    EXPECT_EQ(session->pendingInputSize(), waiting);
    EXPECT_TRUE(audit.entries.empty());
}

TEST_F(QuickActionsViewTest, SheetOutlivingItsSessionRunsNothing)
{
    open(ServerEnvironment::development, true);
    session->disconnect();
    // The session is destroyed while the sheet is still shown; pressing Run must then only report
    // that the session is not connected.
    session.reset();
    audit.entries.clear();
    tapRun(riskCatalogue()[0]);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->statusMessage(), "Session is not connected");
    EXPECT_TRUE(audit.entries.empty());
}

} // namespace
} // namespace corvane
