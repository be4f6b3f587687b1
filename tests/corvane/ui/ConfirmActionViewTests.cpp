/*
 * Tests the confirmation sheet shown before a quick action runs. Helpers build an action of a
 * chosen risk and a profile in a chosen environment. Confirmation owns a ConfirmActionView whose
 * confirm and cancel callbacks count into its fields, and it shows the view when constructed. The
 * tests check how risk and environment decide the banner, the name field and the button; that the
 * name must be typed exactly; which keys confirm or cancel; that user texts show as plain text;
 * that a huge name still fits the screen; and that changes to the profile reach an open sheet.
 */
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/ConfirmActionView.h"
#include "corvane/ui/RiskPresentation.h"
#include "corvane/ui/Symbols.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The title holds angle brackets, so tests can tell markup shown as text from markup rendered.
// Each call gets a fresh UUID.
QuickAction actionOfRisk(RiskLevel risk)
{
    return QuickAction{QUuid::createUuid(),
                       QStringLiteral("Wipe <cache>"),
                       QStringLiteral("Empties the cache"),
                       QStringLiteral("rm -rf /var/cache/app/*"),
                       risk,
                       QStringLiteral("Storage")};
}

// Port 22 and user "ops" at a fixed address. The default name "db-1" is what tests type to
// confirm.
std::shared_ptr<ServerProfile> profileIn(ServerEnvironment environment,
                                         const QString &name = QStringLiteral("db-1"))
{
    return std::make_shared<ServerProfile>(name, QString(), QStringLiteral("10.0.0.9"), 22,
                                           QStringLiteral("ops"), environment);
}

// What the label shows, with markup taken as markup.
QString shownText(const QLabel *label)
{
    QTextDocument document;
    // Parsing the label's text as HTML turns escaped text such as "&lt;b&gt;" back into "<b>", so
    // a raw name compares equal only if the view escaped it.
    document.setHtml(label->text());
    return document.toPlainText();
}

// Keys for plain ASCII; anything else arrives the way an input method delivers it.
void type(QLineEdit *field, const QString &text)
{
    // A single character at or above 0x80 sends the whole string through the input-method path.
    // For example, "Café DB" holds é (0xE9).
    bool ascii = true;
    for (QChar c : text) {
        ascii = ascii && c.unicode() < 0x80;
    }
    // The empty string counts as ASCII, so the empty case types nothing and leaves the field
    // empty.
    if (ascii) {
        QTest::keyClicks(field, text);
        return;
    }
    // A commit string puts the whole text into the field in one event, combining accent of a
    // decomposed "é" included, as an input method does when it commits.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

struct Confirmation {
    // The callbacks only count, so a test reads how often each fired. The view is shown so
    // visibility checks on its parts mean something.
    Confirmation(RiskLevel risk, std::shared_ptr<ServerProfile> profile)
        : view(
              actionOfRisk(risk), std::move(profile), [this] { ++confirms; }, [this] { ++cancels; })
    {
        view.show();
    }

    int confirms = 0;
    int cancels = 0;
    // Members initialise in declaration order, so the counters exist before the view whose
    // callbacks write to them.
    ConfirmActionView view;
};

TEST(ConfirmActionView, EveryRiskHasItsSymbol)
{
    for (RiskLevel risk : allRiskLevels) {
        // The trace names the level whose symbol is missing.
        EXPECT_TRUE(symbols::has(RiskPresentation::of(risk).symbol())) << title(risk).toStdString();
    }
}

// A production server's name of many kilobytes is shortened in the banner, so the sheet fits the
// screen, and it is still typed whole to confirm.
TEST(ConfirmActionView, AVeryLongNameKeepsTheSheetOnTheScreen)
{
    // The loop appends " filler" until the name reaches at least 8192 characters. Distinct first
    // and last words let the test see that both ends survive the shortening.
    QString name = QStringLiteral("first-words");
    while (name.size() < 8192) {
        name += QStringLiteral(" filler");
    }
    name += QStringLiteral(" last-words");
    Confirmation confirmation(RiskLevel::destructive, profileIn(ServerEnvironment::production, name));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&confirmation.view));
    // What its contents need at the sheet's width, not only what the window was given.
    QLayout *contents = confirmation.view.layout();
    // A layout whose height depends on its width, as with wrapping labels, is asked for its height
    // at the sheet's real width. Any other layout is asked for its minimum height.
    EXPECT_LE(contents->hasHeightForWidth() ? contents->totalHeightForWidth(confirmation.view.width())
                                            : contents->totalMinimumSize().height(),
              confirmation.view.screen()->availableGeometry().height());
    // The frame includes the window decoration, so the whole window must fit the available height
    // too.
    EXPECT_LE(confirmation.view.frameGeometry().height(),
              confirmation.view.screen()->availableGeometry().height());
    const auto labels = confirmation.view.findChildren<QLabel *>();
    const bool bannerShortened = std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
        const QString text = shownText(label);
        // The banner must keep the start and the end and put an ellipsis (U+2026) between them,
        // which shows the middle was cut.
        return text.startsWith("This runs on first-words") && text.contains(QChar(0x2026)) &&
               text.contains("last-words");
    });
    EXPECT_TRUE(bannerShortened);
    // Nothing is typed yet, so a destructive action on production can't be confirmed.
    EXPECT_FALSE(confirmation.view.canConfirm());
    // The whole name enables the button, not the shortened text the banner shows.
    confirmation.view.findChild<QLineEdit *>()->setText(name);
    EXPECT_TRUE(confirmation.view.canConfirm());
}

TEST(ConfirmActionView, RiskAndEnvironmentDecideBannerNameFieldAndButton)
{
    // In the table, the banner appears only on production. The name field appears only for
    // destructive on production, and only that row starts disabled. The button's label depends on
    // the risk alone.
    struct Row {
        RiskLevel risk;
        ServerEnvironment environment;
        bool banner;
        bool nameField;
        const char *label;
        bool enabledAtOnce;
    };
    const Row table[] = {
        {RiskLevel::changesState, ServerEnvironment::development, false, false, "Run Command", true},
        {RiskLevel::restart, ServerEnvironment::staging, false, false, "Run Command", true},
        {RiskLevel::destructive, ServerEnvironment::testing, false, false, "Run (Destructive)", true},
        {RiskLevel::changesState, ServerEnvironment::production, true, false, "Run Command", true},
        {RiskLevel::restart, ServerEnvironment::production, true, false, "Run Command", true},
        {RiskLevel::destructive, ServerEnvironment::production, true, true, "Run (Destructive)", false},
    };
    for (const Row &row : table) {
        // The trace names the risk and environment of the failing row.
        SCOPED_TRACE(title(row.risk).toStdString() + " on " + rawValue(row.environment).toStdString());
        Confirmation confirmation(row.risk, profileIn(row.environment));
        ConfirmActionView &view = confirmation.view;
        EXPECT_EQ(view.productionBanner()->isVisible(), row.banner);
        EXPECT_EQ(view.nameField()->isVisible(), row.nameField);
        EXPECT_EQ(view.confirmButton()->text(), QString::fromLatin1(row.label));
        EXPECT_EQ(view.confirmButton()->isEnabled(), row.enabledAtOnce);
        EXPECT_EQ(view.canConfirm(), row.enabledAtOnce);
        // Every row gets the same fixed sheet width.
        EXPECT_EQ(view.width(), ConfirmActionView::sheetWidth);
    }
}

TEST(ConfirmActionView, DestructiveOnProductionNeedsTheExactNameUpToCanonicalEquivalence)
{
    // The precomposed é lets the cases test Unicode canonical equivalence.
    const QString name = QStringLiteral("Caf\u00e9 DB");
    struct Typed {
        QString text;
        bool matches;
    };
    // The cases refuse a different letter case, a leading or trailing space, and a missing accent.
    // They accept both the precomposed and the decomposed é, so the comparison normalises but
    // neither trims nor folds case.
    const Typed cases[] = {
        {QString(), false},
        {QStringLiteral("caf\u00e9 db"), false},
        {QStringLiteral("Caf\u00e9 DB "), false},
        {QStringLiteral(" Caf\u00e9 DB"), false},
        {QStringLiteral("Cafe DB"), false},
        {QStringLiteral("Caf\u00e9 DB"), true},
        {QStringLiteral("Cafe\u0301 DB"), true}, // decomposed e + combining acute
    };
    Confirmation confirmation(RiskLevel::destructive, profileIn(ServerEnvironment::production, name));
    ConfirmActionView &view = confirmation.view;
    // The placeholder shows the exact name to type.
    EXPECT_EQ(view.nameField()->placeholderText(), name);
    for (const Typed &typed : cases) {
        SCOPED_TRACE(typed.text.toStdString());
        // Clearing first stops each case's text from adding to the last one's.
        view.nameField()->clear();
        type(view.nameField(), typed.text);
        // The field keeps the text as typed, decomposed form included. Equivalence is applied only
        // in the comparison.
        ASSERT_EQ(view.typedName(), typed.text);
        EXPECT_EQ(view.canConfirm(), typed.matches);
        EXPECT_EQ(view.confirmButton()->isEnabled(), typed.matches);

        // Return confirms exactly when the button is enabled.
        const int before = confirmation.confirms;
        QTest::keyClick(view.nameField(), Qt::Key_Return);
        EXPECT_EQ(confirmation.confirms - before, typed.matches ? 1 : 0);
    }
    // No case cancels, Return in a field that doesn't match included.
    EXPECT_EQ(confirmation.cancels, 0);
}

// A restart on development needs no name, so the button is enabled at once.
TEST(ConfirmActionView, ReturnConfirmsAndControlEscapeCancels)
{
    Confirmation confirmation(RiskLevel::restart, profileIn(ServerEnvironment::development));
    // Return on the sheet itself confirms.
    QTest::keyClick(&confirmation.view, Qt::Key_Return);
    EXPECT_EQ(confirmation.confirms, 1);
    // Control+Escape cancels even while the confirm button has focus.
    QTest::keyClick(confirmation.view.confirmButton(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(confirmation.cancels, 1);
    confirmation.view.cancelButton()->click();
    EXPECT_EQ(confirmation.cancels, 2);
    QTest::keyClick(&confirmation.view, Qt::Key_Escape); // dismissed by the platform
    EXPECT_EQ(confirmation.cancels, 3);
    // Three cancels and still only one confirm: no cancel path confirms.
    EXPECT_EQ(confirmation.confirms, 1);
    // It closes only when its presenter says so.
    EXPECT_TRUE(confirmation.view.isVisible());
}

TEST(ConfirmActionView, TextsFromTheUserAndTheCatalogueAreShownAsTheyStand)
{
    // The name mixes HTML tags, an entity, a markdown-like emphasis, a double space and an image
    // tag, each of which rich text or markdown would alter.
    const QString name = QStringLiteral("<b>ops</b> & **db**  <img src=x>");
    Confirmation confirmation(RiskLevel::destructive, profileIn(ServerEnvironment::production, name));
    ConfirmActionView &view = confirmation.view;
    // The banner itself is rich text, so the name must come back unchanged when the banner is
    // parsed as HTML. That holds only if the name was escaped.
    EXPECT_EQ(shownText(view.bannerText()),
              QStringLiteral("This runs on ") + name + QStringLiteral(" \u2014 a production server"));
    EXPECT_EQ(view.nameField()->placeholderText(), name);
    // The labels are found by their object names. All three must be set to plain text, not merely
    // happen to hold harmless text.
    for (const char *labelName : {"actionTitle", "actionDescription", "remoteCommand"}) {
        auto *label = view.findChild<QLabel *>(QString::fromLatin1(labelName));
        ASSERT_NE(label, nullptr) << labelName;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << labelName;
    }
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("actionTitle"))->text(),
              QStringLiteral("Wipe <cache>"));
    // The risk line is compared through HTML parsing, so it may carry markup of its own.
    EXPECT_EQ(shownText(view.findChild<QLabel *>(QStringLiteral("riskLine"))),
              QStringLiteral("Risk: Destructive"));
}

// The sheet follows its profile while open. A destructive action on staging starts enabled.
TEST(ConfirmActionView, ServerBecomingProductionWhileOpenAsksForTheName)
{
    auto profile = profileIn(ServerEnvironment::staging);
    Confirmation confirmation(RiskLevel::destructive, profile);
    ConfirmActionView &view = confirmation.view;
    EXPECT_TRUE(view.confirmButton()->isEnabled());
    // Once the environment becomes production, the banner and the name field appear and confirming
    // is blocked.
    profile->setEnvironment(ServerEnvironment::production);
    EXPECT_TRUE(view.productionBanner()->isVisible());
    EXPECT_TRUE(view.nameField()->isVisible());
    EXPECT_FALSE(view.confirmButton()->isEnabled());
    // A click on the disabled button reaches no callback, so confirms stays 0.
    view.confirmButton()->click();
    EXPECT_EQ(confirmation.confirms, 0);

    QTest::keyClicks(view.nameField(), QStringLiteral("db-1"));
    EXPECT_TRUE(view.confirmButton()->isEnabled());
    // The typed "db-1" no longer matches after the rename, so the button disables again.
    profile->setDisplayName(QStringLiteral("db-2")); // the name to type follows the profile
    EXPECT_FALSE(view.confirmButton()->isEnabled());
    EXPECT_EQ(view.nameField()->placeholderText(), QStringLiteral("db-2"));
}

} // namespace
} // namespace corvane
