/*
 * Builds and runs the server list column: a header with the title and add button, a QListView over
 * a ServerListModel drawn by ServerRow, and an empty-state overlay laid over the list. Each reload
 * takes the context's profiles in sort order and narrows them by the sidebar selection, then by
 * the search text. It then fills the model, shows or hides the overlay, highlights the selected
 * row again and refreshes the session status dots. A user's pick goes through selectProfile and
 * emits selectedProfileChanged, while setSelectedProfileId only highlights; updatingSelection_
 * keeps changes this view makes from being read back as picks. Row actions save the context at
 * once and show any failure.
 */
#include "corvane/ui/ServerListView.h"

#include "corvane/catalogue/ModelContext.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"
#include "corvane/session/SessionManager.h"
#include "corvane/ui/LabelStyle.h"
#include "corvane/ui/ProfileQuery.h"
#include "corvane/ui/ServerListModel.h"
#include "corvane/ui/ServerRow.h"
#include "corvane/ui/Sheet.h"
#include "corvane/ui/StoreFailureNotice.h"
#include "corvane/ui/Symbols.h"
#include "corvane/ui/SystemColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane {
namespace {

// Length of the fade between an unlit and a lit status dot.
constexpr int dotAnimationMilliseconds = 300;

} // namespace

// titleLabel_ reads sidebarSelection_, which the header declares earlier, so that member is
// already set. emptyOverlay_ is a child of list_, so it is drawn over the list.
ServerListView::ServerListView(ModelContext &modelContext, SessionManager &sessionManager, QWidget *parent)
    : QWidget(parent)
    , modelContext_(modelContext)
    , sessionManager_(sessionManager)
    , titleLabel_(plainLabel(listTitle(sidebarSelection_), this))
    , addServerButton_(new QToolButton(this))
    , list_(new QListView(this))
    , model_(new ServerListModel(this))
    , emptyOverlay_(new QWidget(list_))
    , emptyLabel_(plainLabel({}, emptyOverlay_))
    , emptyDescription_(plainLabel({}, emptyOverlay_))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 8, 0);
    QFont titleFont = titleLabel_->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    titleLabel_->setFont(titleFont);
    // An ignored horizontal size hint lets a long title be clipped instead of widening the column.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(titleLabel_, 1);
    addServerButton_->setIcon(symbols::icon(QStringLiteral("plus"), palette().color(QPalette::ButtonText)));
    addServerButton_->setText(tr("Add Server"));
    addServerButton_->setToolTip(tr("Add Server"));
    addServerButton_->setAutoRaise(true);
    // A null profile opens the editor for a new server.
    connect(addServerButton_, &QToolButton::clicked, this, [this] { editProfile(nullptr); });
    header->addWidget(addServerButton_);
    layout->addLayout(header);

    list_->setModel(model_);
    list_->setItemDelegate(new ServerRow(*model_, list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are never edited in place; editing goes through the editor sheet.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSpacing(1);
    // Lets eventFilter keep the empty overlay sized to the list on every resize.
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);

    auto *overlay = new QVBoxLayout(emptyOverlay_);
    auto *symbol =
        new SymbolView(QStringLiteral("server.rack"), systemcolors::tertiaryText(), 36, emptyOverlay_);
    QFont labelFont = emptyLabel_->font();
    labelFont.setPixelSize(17);
    labelFont.setWeight(QFont::Bold);
    emptyLabel_->setFont(labelFont);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyDescription_->setAlignment(Qt::AlignCenter);
    emptyDescription_->setWordWrap(true);
    QPalette faded = emptyDescription_->palette();
    faded.setColor(QPalette::WindowText, systemcolors::secondaryText());
    emptyDescription_->setPalette(faded);
    overlay->addStretch(1);
    overlay->addWidget(symbol, 0, Qt::AlignHCenter);
    overlay->addWidget(emptyLabel_);
    overlay->addWidget(emptyDescription_);
    overlay->addStretch(1);
    // Mouse events pass through the overlay to the list below it.
    emptyOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ServerListView::takeSelectionFromList);
    connect(list_, &QListView::customContextMenuRequested, this, &ServerListView::showContextMenu);
    // Any change to the stored profiles rebuilds the list.
    connect(&modelContext_, &ModelContext::changed, this, &ServerListView::reload);
    connect(&sessionManager_, &SessionManager::sessionsChanged, this, &ServerListView::watchSessions);
    // Run once here because the connected signals only report later changes.
    watchSessions();
    reload();
}

ServerListView::~ServerListView() = default;

// An empty selection keeps every profile. Otherwise only the profiles the selection includes are
// kept, in their input order.
ServerListView::Profiles ServerListView::profilesForSelection(const Profiles &profiles,
                                                              const SidebarSelection &selection)
{
    if (!selection) {
        return profiles;
    }
    Profiles kept;
    std::copy_if(profiles.begin(), profiles.end(), std::back_inserter(kept),
                 [&selection](const auto &profile) { return selection->includes(*profile); });
    return kept;
}

ServerListView::Profiles ServerListView::filteredProfilesForList(const Profiles &profiles,
                                                                 const SidebarSelection &selection,
                                                                 const QString &searchText)
{
    // A profile must pass the sidebar selection and then match the search text; an empty text
    // skips the second pass.
    Profiles selected = profilesForSelection(profiles, selection);
    if (searchText.isEmpty()) {
        return selected;
    }
    std::erase_if(selected, [&searchText](const auto &profile) { return !profile->matches(searchText); });
    return selected;
}

// A null selection reads as all servers, and a tag gets a leading '#', so the tag "prod" shows as
// "#prod".
QString ServerListView::listTitle(const SidebarSelection &selection)
{
    if (!selection) {
        return tr("All Servers");
    }
    switch (selection->kind()) {
    case SidebarItem::Case::allServers:
        return tr("All Servers");
    case SidebarItem::Case::favorites:
        return tr("Favorites");
    case SidebarItem::Case::environment:
        return corvane::title(selection->serverEnvironment());
    case SidebarItem::Case::tag:
        return QLatin1Char('#') + selection->name();
    case SidebarItem::Case::clientGroup:
        return selection->name();
    }
    return {};
}

// The choice depends only on the search text, so a sidebar item with no servers and no search
// still shows the no-servers text.
ServerListView::EmptyState ServerListView::emptyState(const QString &searchText)
{
    if (searchText.isEmpty()) {
        return {tr("No Servers"), tr("Add a server with the + button, or import from ~/.ssh/config")};
    }
    return {tr("No Results"), tr("Try a different search term")};
}

QString ServerListView::deleteConfirmationTitle(const QString &displayName)
{
    return QStringLiteral("Delete \"") + displayName + QStringLiteral("\"?");
}

QString ServerListView::deleteConfirmationMessage()
{
    return tr("All saved sessions for this server will be closed. This cannot be undone.");
}

// An unchanged selection returns early, so choosing the same sidebar item again does not rebuild
// the list.
void ServerListView::setSidebarSelection(const SidebarSelection &selection)
{
    if (sidebarSelection_ == selection) {
        return;
    }
    sidebarSelection_ = selection;
    titleLabel_->setText(listTitle(sidebarSelection_));
    reload();
}

void ServerListView::setSearchText(const QString &searchText)
{
    if (searchText_ == searchText) {
        return;
    }
    searchText_ = searchText;
    reload();
}

// Unlike selectProfile, this emits nothing, so the window can push its selection here without it
// coming back as a signal.
void ServerListView::setSelectedProfileId(const QUuid &id)
{
    selectedProfileId_ = id;
    showSelectedRow();
}

QString ServerListView::title() const
{
    return titleLabel_->text();
}

// Tested with isHidden rather than isVisible, so the answer holds even while this view is not on
// screen.
bool ServerListView::isShowingEmptyState() const
{
    return !emptyOverlay_->isHidden();
}

ServerListView::EmptyState ServerListView::shownEmptyState() const
{
    return {emptyLabel_->text(), emptyDescription_->text()};
}

void ServerListView::reload()
{
    // Replacing the rows may change the list's selection; the flag keeps takeSelectionFromList
    // from treating that as a user's pick.
    updatingSelection_ = true;
    model_->setProfiles(
        filteredProfilesForList(profilesBySortOrder(modelContext_), sidebarSelection_, searchText_));
    updatingSelection_ = false;
    // The overlay's texts are set only when the list is empty, and the overlay is shown or hidden
    // to match.
    const bool empty = model_->rowCount() == 0;
    if (empty) {
        const EmptyState state = emptyState(searchText_);
        emptyLabel_->setText(state.label);
        emptyDescription_->setText(state.description);
    }
    emptyOverlay_->setHidden(!empty);
    // A selected profile that survived the filter is highlighted again. Otherwise the highlight is
    // cleared, but selectedProfileId_ is kept for when the profile returns.
    showSelectedRow();
    refreshStatusDots();
}

void ServerListView::showSelectedRow()
{
    // A null id, or one the model no longer holds, gives -1 and clears the highlight.
    const int row = selectedProfileId_.isNull() ? -1 : model_->rowOf(selectedProfileId_);
    updatingSelection_ = true;
    if (row < 0) {
        list_->selectionModel()->clearSelection();
    } else {
        const QModelIndex index = model_->index(row);
        // setCurrentIndex with ClearAndSelect moves the current row and the selection together.
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    updatingSelection_ = false;
}

void ServerListView::takeSelectionFromList()
{
    // Ignores selection changes this view made itself.
    if (updatingSelection_) {
        return;
    }
    const QModelIndexList rows = list_->selectionModel()->selectedIndexes();
    if (rows.isEmpty()) {
        return; // the window's selection is cleared only by deleting its profile
    }
    // A null profile for the row means nothing is chosen.
    if (const ServerProfile *profile = model_->profileAt(rows.front().row())) {
        selectProfile(profile->id());
    }
}

void ServerListView::selectProfile(const QUuid &id)
{
    // Only a real change updates the highlight and emits selectedProfileChanged.
    if (selectedProfileId_ == id) {
        return;
    }
    selectedProfileId_ = id;
    showSelectedRow();
    emit selectedProfileChanged(id);
}

void ServerListView::connectProfile(const std::shared_ptr<ServerProfile> &profile)
{
    // A null profile, such as an expired weak pointer from the context menu, does nothing.
    if (!profile) {
        return;
    }
    // The profile is selected before its session is opened.
    selectProfile(profile->id());
    sessionManager_.openSession(profile);
}

std::shared_ptr<ServerProfile> ServerListView::duplicateProfile(const ServerProfile &profile)
{
    // The copy takes the same fields with " copy" added to the name, so "web-1" becomes "web-1
    // copy". No favourite state or id is passed to the constructor.
    auto copy = std::make_shared<ServerProfile>(
        profile.displayName() + QStringLiteral(" copy"), profile.sshAlias(), profile.hostname(),
        profile.port(), profile.username(), profile.environment(), profile.clientGroup(), profile.tags(),
        profile.notes(), profile.workingDirectory(), profile.preferredIdentity());
    modelContext_.insert(copy);
    // Saved at once, so a copy is never lost with an unsaved context; a failed save leaves it
    // pending for the next one.
    saveChanges();
    return copy;
}

void ServerListView::setFavorite(ServerProfile &profile, bool isFavorite)
{
    // The profile is changed in place, then the whole context is saved.
    profile.setIsFavorite(isFavorite);
    saveChanges();
}

void ServerListView::saveChanges()
{
    // A failed save is shown over this view; no change is undone.
    if (const std::optional<StoreError> error = modelContext_.save()) {
        showSaveFailure(this, *error);
    }
}

void ServerListView::requestDelete(const std::shared_ptr<ServerProfile> &profile)
{
    if (!profile) {
        return;
    }
    // The latest request wins: while the box is open, a new request points it at the new profile
    // and only updates its text.
    profileToDelete_ = profile;
    // A long name is shortened in its middle, so the box keeps to one screen and both ends of the
    // name still tell which server it is.
    const QString name =
        fontMetrics().elidedText(profile->displayName(), Qt::ElideMiddle, maximumConfirmedNameWidth);
    if (deleteConfirmation_) {
        deleteConfirmation_->setText(deleteConfirmationTitle(name));
        return;
    }
    auto *box = new QMessageBox(this);
    // The box deletes itself once closed and the QPointer in deleteConfirmation_ then reads null,
    // so the next request builds a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once for a window-modal box, so the answer arrives through finished.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(deleteConfirmationTitle(name));
    box->setInformativeText(deleteConfirmationMessage());
    // The message box reads its informative text as rich text when it looks like markup.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
    }
    QPushButton *remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Return does not delete.
    box->setDefaultButton(QMessageBox::Cancel);
    // Every way of closing the box clears profileToDelete_; only the Delete button deletes first.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove) {
            deleteProfile();
        }
        profileToDelete_.reset();
    });
    deleteConfirmation_ = box;
    box->open();
}

void ServerListView::deleteProfile()
{
    // Taken out with exchange, so a second call finds nothing and returns.
    const std::shared_ptr<ServerProfile> profile = std::exchange(profileToDelete_, nullptr);
    if (!profile) {
        return;
    }
    // Sessions are closed while the profile is still in the context, before it is removed and the
    // removal saved.
    sessionManager_.closeSessions(*profile);
    modelContext_.remove(profile);
    saveChanges();
    // The local shared pointer keeps the profile alive here, so its id can still be read after the
    // removal.
    if (selectedProfileId_ == profile->id()) {
        selectedProfileId_ = QUuid();
        emit selectedProfileChanged(QUuid());
    }
}

void ServerListView::editProfile(const std::shared_ptr<ServerProfile> &profile)
{
    // The factory captures profile by reference, so it may only run while this call lasts.
    presentSheet(this, profileEditor_,
                 [this, &profile] { return new ProfileEditorView(modelContext_, profile, this); });
}

QMenu *ServerListView::makeContextMenu(const std::shared_ptr<ServerProfile> &profile, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Actions hold weak pointers, so an open menu keeps no profile alive. An action on a profile
    // deleted in the meantime does nothing: Connect and Delete receive null and return.
    std::weak_ptr<ServerProfile> weak = profile;
    menu->addAction(tr("Connect"), this, [this, weak] { connectProfile(weak.lock()); });
    menu->addSeparator();
    menu->addAction(tr("Edit…"), this, [this, weak] {
        if (auto target = weak.lock()) {
            editProfile(target);
        }
    });
    menu->addAction(tr("Duplicate"), this, [this, weak] {
        if (auto source = weak.lock()) {
            duplicateProfile(*source);
        }
    });
    QAction *favorite = menu->addAction(tr("Favorite"));
    favorite->setCheckable(true);
    // The check shows the state when the menu was built; toggling it saves the new state.
    favorite->setChecked(profile->isFavorite());
    connect(favorite, &QAction::toggled, this, [this, weak](bool checked) {
        if (auto target = weak.lock()) {
            setFavorite(*target, checked);
        }
    });
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Delete…"), this, [this, weak] { requestDelete(weak.lock()); });
    remove->setIcon(symbols::icon(QStringLiteral("exclamationmark.triangle.fill"), systemcolors::red()));
    return menu;
}

void ServerListView::showContextMenu(const QPoint &position)
{
    const QModelIndex index = list_->indexAt(position);
    std::shared_ptr<ServerProfile> profile = model_->sharedProfileAt(index.row());
    // A click on empty space gives an invalid index, and no menu appears.
    if (!index.isValid() || !profile) {
        return;
    }
    QMenu *menu = makeContextMenu(profile, this);
    // popup returns without waiting, and the menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(position));
}

void ServerListView::watchSessions()
{
    // Deleting the old watcher drops every connection made through it, so ended sessions are no
    // longer watched and no session is connected twice.
    delete sessionWatch_;
    sessionWatch_ = new QObject(this);
    for (const std::shared_ptr<SSHSession> &session : sessionManager_.sessions()) {
        connect(session.get(), &SSHSession::stateChanged, sessionWatch_, [this] { refreshStatusDots(); });
    }
    refreshStatusDots();
}

void ServerListView::refreshStatusDots()
{
    // Every listed profile is checked on any session's state change; animateDot skips those whose
    // lit state did not change.
    for (const auto &profile : model_->profiles()) {
        animateDot(profile->id(),
                   ServerRow::hasActiveSession(sessionManager_.sessions(*profile)) ? 1.0 : 0.0);
    }
}

void ServerListView::animateDot(const QUuid &id, qreal target)
{
    // Only lit or unlit is tracked. An id seen for the first time counts as unlit, so a new unlit
    // row starts without animation and a newly lit one fades in.
    const bool lit = target > 0;
    const auto known = dotTargets_.find(id);
    if (known == dotTargets_.end() ? !lit : known->second == lit) {
        return;
    }
    dotTargets_[id] = lit;
    const int row = model_->rowOf(id);
    // The fade starts from the row's current level, so a reversal midway continues from where the
    // dot is. A row absent from the model starts from the opposite end.
    const qreal from = row >= 0 ? model_->dotLevel(row) : (lit ? 0.0 : 1.0);
    // operator[] adds a null entry for a new id. A finished animation has already deleted itself,
    // so its QPointer reads null.
    if (QPointer<QVariantAnimation> running = dotAnimations_[id]) {
        running->stop();
        running->deleteLater();
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(dotAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, id](const QVariant &value) { model_->setDotLevel(id, value.toReal()); });
    dotAnimations_[id] = animation;
    // DeleteWhenStopped frees the animation when it ends, and the QPointer in dotAnimations_ then
    // reads null.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ServerListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_ && event->type() == QEvent::Resize) {
        // The overlay keeps a 16 px inset on each side, so a list 300 px wide gets a 268 px
        // overlay.
        emptyOverlay_->setGeometry(list_->rect().adjusted(16, 0, -16, 0));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
