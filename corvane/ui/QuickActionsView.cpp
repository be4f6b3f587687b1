/*
 * A modal sheet that lists the quick actions for one session's server, grouped by category, with a
 * row per action showing its risk, its command and a Run button. Pressing Run records the action
 * as pending. A read-only action is sent at once, and any other first goes through a
 * ConfirmActionView whose confirm callback runs the pending action. executeAction sends the
 * command line to the session. Only when the session took it does the sheet log it to the audit
 * sink and close; otherwise a red status line in the footer says why. The status clears whenever
 * the session's state changes.
 */
#include "corvane/ui/QuickActionsView.h"

#include "corvane/catalogue/AuditSink.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/CanonicalText.h"
#include "corvane/ui/ConfirmActionView.h"
#include "corvane/ui/LabelStyle.h"
#include "corvane/ui/OneLineLabel.h"
#include "corvane/ui/RiskBadge.h"
#include "corvane/ui/RiskPresentation.h"
#include "corvane/ui/Sheet.h"
#include "corvane/ui/Symbols.h"
#include "corvane/ui/SystemColors.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "corvane/ui/WrappingText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

const QString notConnectedMessage = QStringLiteral("Session is not connected");
const QString inputFullMessage =
    QStringLiteral("Not sent: the session's input is full, since the remote side has not yet read what "
                   "was sent before. Try again once it has.");
const QString fullScreenProgramMessage =
    QStringLiteral("Not sent: a full-screen program (an editor, a pager) is open in the terminal and would "
                   "take the command as keys. Quit it, then run the action again.");

// A program on the alternate screen reads what is typed as keys, not as a command line.
bool showsFullScreenProgram(const SSHSession &session)
{
    // A null view counts as no full-screen program, so the command goes on to be sent.
    kestrix::TerminalView *view = TerminalViewRepresentable::existingView(session);
    return view != nullptr && view->getTerminal().isAlternateBufferActive();
}

} // namespace

// Uses the application's audit sink and the built-in catalogue; the other constructor takes both
// as arguments.
QuickActionsView::QuickActionsView(SSHSession &session, QWidget *parent)
    : QuickActionsView(session, applicationAuditSink(), QuickAction::builtInActions(), parent)
{
}

QuickActionsView::QuickActionsView(SSHSession &session, AuditSink &auditSink,
                                   std::vector<QuickAction> catalogue, QWidget *parent)
    : QDialog(parent)
    , session_(&session)
    , profile_(session.profile())
    , auditSink_(auditSink)
    , catalogue_(std::move(catalogue))
{
    // Window modality blocks input to the parent window's hierarchy only, not to the rest of the
    // application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Quick Actions"));
    setFixedSize(sheetWidth, sheetHeight);

    auto *column = new QVBoxLayout(this);
    column->addWidget(makeHeader());
    // The stretch factor of 1 gives the list whatever height the header and footer leave within
    // the fixed size.
    column->addWidget(makeList(), 1);
    column->addWidget(makeFooter());

    // Keeps the subtitle in step with a rename made while the sheet is open; with this as context,
    // the connection ends when the sheet is destroyed.
    connect(profile_.get(), &ServerProfile::changed, this,
            [this] { subtitle_->setText(profile_->displayName()); });
    // A message about the connection is stale once the connection changes.
    connect(&session, &SSHSession::stateChanged, this, [this] { showStatus({}); });
}

QuickActionsView::~QuickActionsView() = default;

std::vector<QuickActionsView::ActionGroup>
QuickActionsView::groupedActions(const std::vector<QuickAction> &catalogue)
{
    // Categories are matched with canonicallyEqual, so two spellings with the same canonical form
    // share one group, named as first seen. For example, the categories Disk, Logs, Disk give Disk
    // with two actions in catalogue order, then Logs with one. The stable sort keeps found order
    // for categories that canonicallyLess ranks equal.
    std::vector<ActionGroup> groups;
    for (const QuickAction &action : catalogue) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const ActionGroup &candidate) {
            return canonicallyEqual(candidate.category, action.category);
        });
        if (group == groups.end()) {
            groups.push_back({action.category, {}});
            // push_back may reallocate, so the iterator is taken afresh from the new end instead
            // of being kept from find_if.
            group = std::prev(groups.end());
        }
        group->actions.push_back(action);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const ActionGroup &a, const ActionGroup &b) {
        return canonicallyLess(a.category, b.category);
    });
    return groups;
}

QWidget *QuickActionsView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *texts = new QVBoxLayout(header);
    texts->setSpacing(2);
    QLabel *title = plainLabel(windowTitle(), header);
    title->setFont(sizedFont(font(), 13, QFont::Bold));
    // Kept in a member so the profile's changed signal can replace its text.
    subtitle_ = plainLabel(profile_->displayName(), header);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setFont(sizedFont(font(), 11));
    setTextColor(subtitle_, systemcolors::secondaryText());
    texts->addWidget(title);
    texts->addWidget(subtitle_);
    return header;
}

QWidget *QuickActionsView::makeList()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    for (const ActionGroup &group : groupedActions(catalogue_)) {
        QLabel *header = plainLabel(group.category, content);
        header->setObjectName(QStringLiteral("sectionHeader"));
        header->setFont(sizedFont(font(), 11, QFont::DemiBold));
        setTextColor(header, systemcolors::secondaryText());
        column->addSpacing(6);
        column->addWidget(header);
        for (const QuickAction &action : group.actions) {
            column->addWidget(makeRow(action, content));
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *QuickActionsView::makeRow(const QuickAction &action, QWidget *parent)
{
    const RiskPresentation &risk = RiskPresentation::of(action.risk);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("actionRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto *icon = new QLabel(row);
    // The device pixel ratio is passed so the icon is rendered at the screen's density while it is
    // shown at 11 by 11.
    icon->setPixmap(symbols::pixmap(risk.symbol(), risk.color(), 11, devicePixelRatioF()));
    icon->setFixedSize(11, 11);
    QLabel *title = plainLabel(action.title, row);
    title->setObjectName(QStringLiteral("actionTitle"));
    title->setFont(sizedFont(font(), 13));
    titleLine->addWidget(icon, 0, Qt::AlignVCenter);
    titleLine->addWidget(title, 0, Qt::AlignVCenter);
    titleLine->addWidget(new RiskBadge(action.risk, row), 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);

    auto *command = new OneLineLabel(row);
    command->setObjectName(QStringLiteral("actionCommand"));
    // Plain text, so a command holding characters such as < is shown literally rather than read as
    // markup.
    command->setTextFormat(Qt::PlainText);
    command->setText(action.remoteCommand);
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(10);
    command->setFont(monospaced);
    setTextColor(command, systemcolors::secondaryText());
    texts->addWidget(command);
    line->addLayout(texts, 1);

    auto *run = new QPushButton(QStringLiteral("Run"), row);
    // With auto-default off, Return does not run an action through the dialog's default-button
    // handling, so each run takes a click.
    run->setAutoDefault(false);
    run->setFont(sizedFont(font(), 11));
    // The action is captured by value because group.actions lives in the temporary that
    // groupedActions returns. A reference to it would dangle once makeList returns.
    connect(run, &QPushButton::clicked, this, [this, action] { handleActionTap(action); });
    // Each action id is paired with its button for lookups through runButton.
    runButtons_.emplace_back(action.id, run);
    line->addWidget(run, 0, Qt::AlignVCenter);
    return row;
}

QWidget *QuickActionsView::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    status_ = new WrappingText({}, footer);
    status_->setObjectName(QStringLiteral("statusMessage"));
    setTextColor(status_, systemcolors::red());
    // Stays hidden until showStatus gets a non-empty message.
    status_->hide();
    doneButton_ = new QPushButton(QStringLiteral("Done"), footer);
    doneButton_->setAutoDefault(false);
    // Done goes through dismiss, which also closes an open confirmation before accepting.
    connect(doneButton_, &QPushButton::clicked, this, &QuickActionsView::dismiss);
    row->addWidget(status_, 1);
    row->addWidget(doneButton_);
    return footer;
}

QPushButton *QuickActionsView::runButton(const QUuid &actionId) const
{
    // A linear search: with duplicate ids the first button wins, and an unknown id gives nullptr.
    for (const auto &[id, button] : runButtons_) {
        if (id == actionId) {
            return button;
        }
    }
    return nullptr;
}

QString QuickActionsView::statusMessage() const
{
    // Reads as empty while the line is hidden, whatever text it last held.
    return status_->isHidden() ? QString() : status_->text();
}

void QuickActionsView::handleActionTap(const QuickAction &action)
{
    // Recorded on both paths; confirmPendingAction reads it once the confirmation has closed.
    pendingAction_ = action;
    if (action.risk == RiskLevel::readOnly) {
        executeAction(action);
        return;
    }
    presentConfirmation(action);
}

void QuickActionsView::executeAction(const QuickAction &action)
{
    // The newline makes the remote shell take the command as a finished line; the bytes are UTF-8.
    const QByteArray line = (action.remoteCommand + QLatin1Char('\n')).toUtf8();
    // Only a command the session took is recorded; otherwise the sheet stays and says why.
    if (session_ && session_->state().is(SessionState::Case::connected) &&
        showsFullScreenProgram(*session_)) {
        showStatus(fullScreenProgramMessage);
        return;
    }
    // The full-screen check applies only to a connected session. Any other state falls through to
    // send, and send's result picks the message.
    const SSHSession::SendResult result =
        session_ ? session_->send(line) : SSHSession::SendResult::notConnected;
    if (result != SSHSession::SendResult::sent) {
        // A full input gets its own message; any other failure, including a missing session, reads
        // as not connected.
        showStatus(result == SSHSession::SendResult::inputFull ? inputFullMessage : notConnectedMessage);
        return;
    }
    // Reached only on a sent result, so refused commands never appear in the audit log.
    auditSink_.log(action.title, action.category, action.risk, *profile_);
    dismiss();
}

void QuickActionsView::presentConfirmation(const QuickAction &action)
{
    // Any earlier confirmation is closed first, so at most one is open and confirmation_ holds the
    // newest.
    closeConfirmation();
    confirmation_ = new ConfirmActionView(
        action, profile_, [this] { confirmPendingAction(); }, [this] { closeConfirmation(); }, this);
    openSheet(*confirmation_);
}

void QuickActionsView::confirmPendingAction()
{
    // Closed before running, so the confirmation is gone whether the send succeeds and the sheet
    // dismisses, or fails and shows a status.
    closeConfirmation();
    if (pendingAction_) {
        const QuickAction action = *pendingAction_;
        executeAction(action);
    }
}

void QuickActionsView::closeConfirmation()
{
    if (!confirmation_) {
        return;
    }
    // Called from the confirmation's own buttons: it goes once they have returned.
    ConfirmActionView *confirmation = confirmation_;
    // Cleared before hiding, so a second call, such as dismiss right after a confirm, returns at
    // once.
    confirmation_ = nullptr;
    confirmation->hide();
    confirmation->deleteLater();
}

void QuickActionsView::showStatus(const QString &message)
{
    status_->setText(message);
    // An empty message hides the line; the stateChanged connection uses this to clear a stale
    // message.
    status_->setVisible(!message.isEmpty());
}

void QuickActionsView::dismiss()
{
    closeConfirmation();
    // Closes the sheet with the Accepted result.
    accept();
}

} // namespace corvane
