/*
 * Shows one server profile as a page centred in the window, with its environment symbol, name,
 * badge, group, a grid of connection details and a Connect button. The constructor builds the
 * fixed widgets once. showProfile fills them from the profile, and it runs again on every
 * ServerProfile::changed. Both the button and Ctrl+Return end in connectToServer, which hands the
 * shared profile to the SessionManager. detailRows reads the label and value texts back out of the
 * current grid.
 */
#include "corvane/ui/ServerOverviewView.h"

#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SessionManager.h"
#include "corvane/ui/EnvironmentBadge.h"
#include "corvane/ui/LabelStyle.h"
#include "corvane/ui/RelativeTimeText.h"
#include "corvane/ui/Symbols.h"
#include "corvane/ui/SystemColors.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace corvane {
namespace {

// Pairs an environment with the name of the symbol drawn for it.
struct EnvironmentLook {
    ServerEnvironment environment;
    const char *symbol;
};

// Searched by environmentSymbol; an environment missing from this table gets "server.rack".
constexpr EnvironmentLook environmentLooks[] = {
    {ServerEnvironment::production, "server.rack"},
    {ServerEnvironment::staging, "cpu"},
    {ServerEnvironment::development, "hammer"},
    {ServerEnvironment::testing, "testtube.2"},
};

} // namespace

ServerOverviewView::ServerOverviewView(std::shared_ptr<ServerProfile> profile, SessionManager &sessionManager,
                                       QWidget *parent)
    : QWidget(parent)
    , profile_(std::move(profile))
    , sessionManager_(sessionManager)
{
    // The stretches above and below the content centre it vertically, and AlignHCenter on the
    // content centres it horizontally.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    auto *content = new QWidget(this);
    // Caps the column's width, so on a wide window the page stays a narrow column instead of
    // spreading out.
    content->setMaximumWidth(maximumContentWidth);
    outer->addStretch(1);
    outer->addWidget(content, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto *title = new QVBoxLayout;
    title->setSpacing(8);
    // Holds exactly one SymbolView, which showProfile replaces each time because a SymbolView
    // takes its colour only when it is built.
    symbolHolder_ = new QWidget(content);
    new QVBoxLayout(symbolHolder_);
    symbolHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    title->addWidget(symbolHolder_, 0, Qt::AlignHCenter);
    // Created empty; showProfile sets the text, also on later changes to the profile.
    nameLabel_ = plainLabel(QString(), sizedFont(font(), 26, QFont::DemiBold), content);
    title->addWidget(nameLabel_, 0, Qt::AlignHCenter);
    badge_ = new EnvironmentBadge(profile_->environment(), content);
    title->addWidget(badge_, 0, Qt::AlignHCenter);
    groupLabel_ = plainLabel(QString(), sizedFont(font(), 11), content, true);
    groupLabel_->setMinimumHeight(groupLabel_->fontMetrics().height()); // an empty group keeps its line
    title->addWidget(groupLabel_, 0, Qt::AlignHCenter);
    column->addLayout(title);

    // Holds the details grid's widget, which showProfile deletes and rebuilds on every call.
    detailHolder_ = new QWidget(content);
    new QVBoxLayout(detailHolder_);
    detailHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(detailHolder_);

    connectButton_ =
        new QPushButton(symbols::icon(QStringLiteral("terminal"), Qt::white), tr("Connect"), content);
    // Keeps plain Return from pressing the button; the shortcut below binds Ctrl+Return instead.
    connectButton_->setAutoDefault(false);
    connect(connectButton_, &QPushButton::clicked, this, &ServerOverviewView::connectToServer);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Fires only while the keyboard is in this view or one of its children, so other views in the
    // same window can use the same keys.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, connectButton_, &QPushButton::click);
    column->addWidget(connectButton_, 0, Qt::AlignHCenter);

    // With this view as receiver, the connection ends when the view is destroyed, even if the
    // profile lives on.
    connect(profile_.get(), &ServerProfile::changed, this, &ServerOverviewView::showProfile);
    // Fills the widgets for the first time; details_ is still null here, so nothing is deleted.
    showProfile();
}

// Linear search of environmentLooks by the profile's environment.
QString ServerOverviewView::environmentSymbol(const ServerProfile &profile)
{
    for (const EnvironmentLook &look : environmentLooks) {
        if (look.environment == profile.environment()) {
            return QString::fromLatin1(look.symbol);
        }
    }
    return QStringLiteral("server.rack");
}

// Development follows the palette's highlight, so it changes with the theme; the return after the
// switch covers values outside the enum.
QColor ServerOverviewView::environmentColor(const ServerProfile &profile, const QPalette &palette)
{
    switch (profile.environment()) {
    case ServerEnvironment::production:
        return systemcolors::red();
    case ServerEnvironment::staging:
        return systemcolors::orange();
    case ServerEnvironment::development:
        return palette.color(QPalette::Highlight);
    case ServerEnvironment::testing:
        return systemcolors::gray();
    }
    return systemcolors::gray();
}

void ServerOverviewView::connectToServer()
{
    sessionManager_.openSession(profile_);
}

void ServerOverviewView::showProfile()
{
    // Everything below reads this one profile; the colour is worked out once and used for both the
    // symbol and the button.
    const ServerProfile &profile = *profile_;
    const QColor color = environmentColor(profile, palette());
    QLayout *symbolLayout = symbolHolder_->layout();
    // takeAt(0) returns null once the layout is empty; deleting the item's widget removes the old
    // SymbolView before the new one is added.
    while (QLayoutItem *item = symbolLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    symbolLayout->addWidget(new SymbolView(environmentSymbol(profile), color, 48, symbolHolder_));
    nameLabel_->setText(profile.displayName());
    badge_->setEnvironment(profile.environment());
    groupLabel_->setText(profile.clientGroup());
    // Tints the button with the environment colour and keeps its text white, to match the white
    // icon it was built with.
    QPalette tinted = connectButton_->palette();
    tinted.setColor(QPalette::Button, color);
    tinted.setColor(QPalette::ButtonText, Qt::white);
    connectButton_->setPalette(tinted);

    // A new grid each time, so rows that went leave no empty rows behind.
    if (details_) {
        // Deleting the grid's widget also deletes the layout details_ points to and every label in
        // it; details_ is then set again just below.
        delete details_->parentWidget();
    }
    auto *grid = new QWidget(detailHolder_);
    details_ = new QGridLayout(grid);
    details_->setContentsMargins(0, 0, 0, 0);
    details_->setHorizontalSpacing(20);
    details_->setVerticalSpacing(8);
    detailHolder_->layout()->addWidget(grid);
    if (!profile.hostname().isEmpty()) {
        addDetailRow(tr("Host"), profile.hostname(), true);
    }
    if (!profile.username().isEmpty()) {
        addDetailRow(tr("User"), profile.username(), true);
    }
    // The port row is always shown, unlike the other rows, which are left out when their text is
    // empty.
    addDetailRow(tr("Port"), QString::number(profile.port()), true);
    if (!profile.sshAlias().isEmpty()) {
        addDetailRow(tr("Alias"), profile.sshAlias(), true);
    }
    if (profile.lastConnected()) {
        // Measured against the current UTC time only when showProfile runs, so the text stays as
        // it is until the profile changes again.
        addDetailRow(tr("Last connected"),
                     momentText(*profile.lastConnected(), QDateTime::currentDateTimeUtc(), tr("%1 ago")),
                     false);
    }
    if (!profile.notes().isEmpty()) {
        // Only the notes wrap and use the proportional font.
        addDetailRow(tr("Notes"), profile.notes(), false, true);
    }
}

void ServerOverviewView::addDetailRow(const QString &label, const QString &value, bool monospaced, bool wraps)
{
    const QFont callout = sizedFont(font(), 12);
    QFont valueFont = callout;
    if (monospaced) {
        valueFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        valueFont.setPixelSize(13);
    }
    // The new row goes after the rows already in the grid, so rows appear in the order they were
    // added.
    const int row = details_->rowCount();
    QWidget *holder = details_->parentWidget();
    details_->addWidget(plainLabel(label, callout, holder, true), row, 0, Qt::AlignLeft | Qt::AlignTop);
    QLabel *valueLabel = plainLabel(value, valueFont, holder);
    valueLabel->setWordWrap(wraps);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->addWidget(valueLabel, row, 1, Qt::AlignLeft | Qt::AlignTop);
    // Gives all spare width to the value column, so the labels stay as narrow as their text.
    details_->setColumnStretch(1, 1);
}

// Returns (label, value) text pairs in row order and skips any row missing a cell; the casts hold
// because addDetailRow puts a QLabel in both cells.
QList<std::pair<QString, QString>> ServerOverviewView::detailRows() const
{
    QList<std::pair<QString, QString>> rows;
    for (int row = 0; row < details_->rowCount(); ++row) {
        QLayoutItem *label = details_->itemAtPosition(row, 0);
        QLayoutItem *value = details_->itemAtPosition(row, 1);
        if (label && value) {
            rows.append({static_cast<QLabel *>(label->widget())->text(),
                         static_cast<QLabel *>(value->widget())->text()});
        }
    }
    return rows;
}

} // namespace corvane
