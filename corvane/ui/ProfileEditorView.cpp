/*
 * A sheet that adds a server profile when none is given and edits the given one otherwise. Each
 * field's change handler writes into the ProfileForm `form_` and calls `formChanged`. That call
 * shows each field's problem, the production notice and the identity row, and enables the confirm
 * button only for a valid form. `showFormInFields` does the reverse and pushes `form_` into the
 * widgets. Saving applies the form to the profile or inserts a new one, saves the ModelContext,
 * closes the sheet, and only then reports a store failure. The sheet's minimum height follows its
 * contents on each layout request or resize, and the group menu lists the context's distinct group
 * names.
 */
#include "corvane/ui/ProfileEditorView.h"

#include "corvane/catalogue/ModelContext.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/CanonicalText.h"
#include "corvane/ui/StoreFailureNotice.h"
#include "corvane/ui/Symbols.h"
#include "corvane/ui/SystemColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <limits>
#include <set>

namespace corvane {
namespace {

// This is also the floor that `fitHeightToContents` never goes below.
constexpr QSize minimumSheetSize{480, 520};
constexpr int portFieldWidth = 80;
constexpr int maximumNotesLines = 3;

// A one-line label that truncates its text in the middle to fit, so both ends of a long path
// stay readable. `text()` stays the whole text.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel()
    {
        setTextFormat(Qt::PlainText);
        // An ignored horizontal policy lets the layout give the label less room than its text
        // needs; the painted text is elided to fit instead.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // A minimum width of zero means a long path never forces the sheet wider.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        // The text is elided again on every paint, so a resize shows the right cut with no stored
        // copy.
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Values come from the store and from imported files; a line edit must never cut them short.
QLineEdit *makeTextField(const QString &placeholder, const char *name)
{
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    // QLineEdit's default maximum length of 32767 would shorten longer values, so the limit is
    // raised to the largest int.
    field->setMaxLength(std::numeric_limits<int>::max());
    return field;
}

// A field with the line below it that says why its value cannot be saved; the line is hidden
// while there is nothing to say. The line is named after the field ("portProblem").
QWidget *withProblemLabel(QLineEdit *field, QLabel *&problem)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // A field of fixed width keeps it; any other fills the row.
    const bool fixedWidth = field->maximumWidth() != QWIDGETSIZE_MAX;
    // An empty alignment lets the field stretch across the column.
    layout->addWidget(field, 0, fixedWidth ? Qt::AlignLeft : Qt::Alignment());
    problem = new QLabel;
    problem->setObjectName(field->objectName() + QStringLiteral("Problem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    QPalette red = problem->palette();
    red.setColor(QPalette::WindowText, systemcolors::red());
    problem->setPalette(red);
    problem->hide();
    layout->addWidget(problem);
    return column;
}

void showProblem(QLabel *label, const std::optional<QString> &problem)
{
    // Any value that is present shows the line, even an empty string; only no value hides it.
    label->setText(problem.value_or(QString()));
    label->setVisible(problem.has_value());
}

QGroupBox *makeSection(const QString &title, QFormLayout *&form)
{
    auto *section = new QGroupBox(title);
    form = new QFormLayout(section);
    // Every field grows to fill its row except the port field, whose width is fixed.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return section;
}

// The symbol beside each environment in the picker.
QString environmentSymbol(ServerEnvironment environment)
{
    switch (environment) {
    case ServerEnvironment::production:
        return QStringLiteral("server.rack");
    case ServerEnvironment::staging:
        return QStringLiteral("cpu");
    case ServerEnvironment::development:
        return QStringLiteral("hammer");
    case ServerEnvironment::testing:
        return QStringLiteral("testtube.2");
    }
    // Only reached for a value outside the listed cases, which gets no symbol.
    return {};
}

} // namespace

ProfileEditorView::ProfileEditorView(ModelContext &modelContext, std::shared_ptr<ServerProfile> profile,
                                     QWidget *parent)
    : QDialog(parent)
    , modelContext_(modelContext)
    , profile_(std::move(profile))
{
    // Window modality blocks only the parent window, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(profile_ ? QStringLiteral("Edit Server") : QStringLiteral("Add Server"));
    setMinimumSize(minimumSheetSize);
    buildLayout();
    loadFromState();
    // The group menu button appears or disappears as profiles change anywhere in the context, not
    // only in this sheet.
    connect(&modelContext_, &ModelContext::changed, this, &ProfileEditorView::updateGroupMenuPresence);
}

ProfileEditorView::~ProfileEditorView() = default;

bool ProfileEditorView::event(QEvent *event)
{
    // The base class handles the event first, so the layout has settled before the height is
    // measured.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        fitHeightToContents();
    }
    return handled;
}

void ProfileEditorView::fitHeightToContents()
{
    // A shown message takes room of its own: the sheet grows rather than squeeze the fields,
    // and gives the room back when the message goes, keeping whatever height the user added.
    // Wrapped messages and the notice need more lines the narrower the sheet is, which only
    // the height for the sheet's width tells.
    QLayout *column = layout();
    QSize needed = column->minimumSize();
    if (column->hasHeightForWidth()) {
        needed.setHeight(std::max(needed.height(), column->totalHeightForWidth(width())));
    }
    needed = needed.expandedTo(minimumSheetSize);
    // Example: fitted at 600 and dragged by the user to 650 gives `added` = 50. A message then
    // needs 640, so the sheet becomes 690; when the message goes it needs 600 again, and the sheet
    // returns to 650. On the first call nothing has been fitted yet, so only the minimum is set.
    const int added = fittedContentsHeight_ > 0 ? std::max(0, height() - fittedContentsHeight_) : 0;
    const bool fitted = fittedContentsHeight_ > 0;
    fittedContentsHeight_ = needed.height();
    setMinimumSize(needed);
    // Skipping the resize when the height already matches stops a loop, because a resize sends a
    // Resize event that comes back here.
    if (fitted && isVisible() && height() != needed.height() + added) {
        resize(width(), needed.height() + added);
    }
}

void ProfileEditorView::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildServerSection());
    layout->addWidget(buildClassificationSection());
    layout->addWidget(buildConnectionSection());
    layout->addWidget(buildProductionNotice());

    // The stretch keeps the sections at the top when the sheet is taller than they need.
    layout->addStretch();

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Without auto-default, Return in a field cannot press Cancel; only the confirm button is the
    // default.
    cancel->setAutoDefault(false);
    confirmButton_ = buttons->addButton(profile_ ? QStringLiteral("Save") : QStringLiteral("Add"),
                                        QDialogButtonBox::AcceptRole);
    confirmButton_->setObjectName(QStringLiteral("confirmButton"));
    confirmButton_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // `saveProfile` checks validity again itself, because the shortcuts below reach it even while
    // this button is disabled.
    connect(confirmButton_, &QPushButton::clicked, this, &ProfileEditorView::saveProfile);
    layout->addWidget(buttons);

    // Return may belong to the notes field, so the keyboard also has Ctrl+Return to confirm.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Both the main Return key and the keypad Enter key are bound.
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &ProfileEditorView::saveProfile);
    }
    // Ctrl+Escape cancels too, matching the Ctrl+Return confirm.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this), &QShortcut::activated, this,
            &QDialog::reject);
}

QWidget *ProfileEditorView::buildServerSection()
{
    QFormLayout *form = nullptr;
    QGroupBox *section = makeSection(QStringLiteral("Server"), form);

    displayNameField_ = makeTextField(QStringLiteral("My Web Server"), "displayName");
    sshAliasField_ = makeTextField(QStringLiteral("myserver (from ~/.ssh/config)"), "sshAlias");
    hostnameField_ = makeTextField(QStringLiteral("192.168.1.10 or server.example.com"), "hostname");
    portField_ = makeTextField(QStringLiteral("22"), "port");
    // Because the width is fixed, `withProblemLabel` aligns this field left instead of stretching
    // it.
    portField_->setFixedWidth(portFieldWidth);
    usernameField_ = makeTextField(QStringLiteral("ubuntu"), "username");

    connect(displayNameField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.displayName = text;
        formChanged();
    });
    connect(sshAliasField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.sshAlias = text;
        formChanged();
    });
    connect(hostnameField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.hostname = text;
        formChanged();
    });
    // The text stays as typed, so a wrong port is seen with the reason beside it; a good one
    // is shown in plain digits once editing ends.
    connect(portField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.portText = text;
        formChanged();
    });
    connect(portField_, &QLineEdit::editingFinished, this, [this] {
        if (const std::optional<int64_t> port = form_.portNumber()) {
            // Setting the text fires the textChanged handler above, so `form_.portText` takes the
            // reformatted text through the same path.
            portField_->setText(QString::number(*port));
        }
    });
    connect(usernameField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.username = text;
        formChanged();
    });

    form->addRow(QStringLiteral("Display name"), withProblemLabel(displayNameField_, displayNameProblem_));
    form->addRow(QStringLiteral("SSH alias"), withProblemLabel(sshAliasField_, sshAliasProblem_));
    form->addRow(QStringLiteral("Hostname / IP"), withProblemLabel(hostnameField_, hostnameProblem_));
    form->addRow(QStringLiteral("Port"), withProblemLabel(portField_, portProblem_));
    form->addRow(QStringLiteral("Username"), withProblemLabel(usernameField_, usernameProblem_));
    return section;
}

QWidget *ProfileEditorView::buildClassificationSection()
{
    QFormLayout *form = nullptr;
    QGroupBox *section = makeSection(QStringLiteral("Classification"), form);

    environmentPicker_ = new QComboBox;
    environmentPicker_->setObjectName(QStringLiteral("environment"));
    for (ServerEnvironment environment : allServerEnvironments) {
        environmentPicker_->addItem(
            symbols::icon(environmentSymbol(environment), palette().color(QPalette::ButtonText)),
            title(environment));
    }
    connect(environmentPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Guards against −1, which the picker sends when it has no current item.
        if (index >= 0 && index < int(allServerEnvironments.size())) {
            form_.environment = allServerEnvironments[size_t(index)];
            formChanged();
        }
    });

    clientGroupField_ = makeTextField(QStringLiteral("General"), "clientGroup");
    connect(clientGroupField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.clientGroup = text;
        formChanged();
    });
    groupMenu_ = new QMenu(this);
    groupMenu_->setObjectName(QStringLiteral("groupMenu"));
    connect(groupMenu_, &QMenu::aboutToShow, this, &ProfileEditorView::fillGroupMenu);
    groupMenuButton_ = new QToolButton;
    groupMenuButton_->setObjectName(QStringLiteral("groupMenuButton"));
    groupMenuButton_->setArrowType(Qt::DownArrow);
    groupMenuButton_->setAutoRaise(true);
    groupMenuButton_->setPopupMode(QToolButton::InstantPopup);
    // The stylesheet hides the menu indicator, since the button's own down arrow already shows
    // that a menu opens.
    groupMenuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    groupMenuButton_->setMenu(groupMenu_);
    auto *groupRow = new QHBoxLayout;
    groupRow->setSpacing(4);
    groupRow->addWidget(clientGroupField_);
    groupRow->addWidget(groupMenuButton_);

    tagsField_ = makeTextField(QStringLiteral("comma, separated, tags"), "tags");
    connect(tagsField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.tagsString = text;
        formChanged();
    });
    favoriteToggle_ = new QCheckBox(QStringLiteral("Mark as favorite"));
    favoriteToggle_->setObjectName(QStringLiteral("isFavorite"));
    connect(favoriteToggle_, &QCheckBox::toggled, this, [this](bool checked) {
        form_.isFavorite = checked;
        formChanged();
    });

    form->addRow(QStringLiteral("Environment"), environmentPicker_);
    form->addRow(QStringLiteral("Group"), groupRow);
    form->addRow(QStringLiteral("Tags"), tagsField_);
    form->addRow(favoriteToggle_);
    // Sets whether the button is shown before the context first reports a change.
    updateGroupMenuPresence();
    return section;
}

QWidget *ProfileEditorView::buildConnectionSection()
{
    QFormLayout *form = nullptr;
    QGroupBox *section = makeSection(QStringLiteral("Connection"), form);

    identityLabel_ = new MiddleElidedLabel;
    identityLabel_->setObjectName(QStringLiteral("identityLabel"));
    auto *choose = new QPushButton(QStringLiteral("Choose…"));
    choose->setObjectName(QStringLiteral("chooseIdentity"));
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &ProfileEditorView::chooseIdentityFile);
    clearIdentityButton_ = new QPushButton(QStringLiteral("Clear"));
    clearIdentityButton_->setObjectName(QStringLiteral("clearIdentity"));
    clearIdentityButton_->setAutoDefault(false);
    connect(clearIdentityButton_, &QPushButton::clicked, this, [this] {
        // With the path empty, `updateIdentityRow` shows "Use ssh-agent" again and hides this
        // button.
        form_.preferredIdentity.clear();
        formChanged();
    });
    auto *identityRow = new QHBoxLayout;
    identityRow->addWidget(identityLabel_, 1);
    identityRow->addWidget(choose);
    identityRow->addWidget(clearIdentityButton_);

    workingDirectoryField_ = makeTextField(QStringLiteral("/srv/myapp"), "workingDirectory");
    connect(workingDirectoryField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        form_.workingDirectory = text;
        formChanged();
    });
    notesField_ = new QPlainTextEdit;
    notesField_->setObjectName(QStringLiteral("notes"));
    notesField_->setPlaceholderText(QStringLiteral("Optional notes"));
    // Tab moves focus to the next field instead of typing a tab character.
    notesField_->setTabChangesFocus(true);
    connect(notesField_, &QPlainTextEdit::textChanged, this, [this] {
        form_.notes = notesField_->toPlainText();
        // The height is updated before `formChanged`, so the layout sees the new notes size.
        updateNotesHeight();
        formChanged();
    });

    form->addRow(QStringLiteral("Identity file"), identityRow);
    form->addRow(QStringLiteral("Working directory"), workingDirectoryField_);
    form->addRow(QStringLiteral("Notes"), notesField_);
    // Gives an empty notes field its one-line height from the start.
    updateNotesHeight();
    return section;
}

QWidget *ProfileEditorView::buildProductionNotice()
{
    productionNotice_ = new QWidget;
    productionNotice_->setObjectName(QStringLiteral("productionNotice"));
    auto *row = new QHBoxLayout(productionNotice_);
    auto *icon = new QLabel;
    // The icon is sized by the style and drawn at the screen's pixel ratio, so it stays sharp on
    // high-density displays.
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), systemcolors::red(),
                                    iconSize, devicePixelRatioF()));
    auto *text = new QLabel(QStringLiteral("Production servers have extra confirmation steps for "
                                           "state-changing and destructive actions."));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QPalette red = text->palette();
    red.setColor(QPalette::WindowText, systemcolors::red());
    text->setPalette(red);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    // Hidden until `formChanged` finds the production environment.
    productionNotice_->hide();
    return productionNotice_;
}

void ProfileEditorView::loadFromState()
{
    // With no profile, `form_` keeps its default values for a new server.
    if (profile_) {
        form_ = ProfileForm::from(*profile_);
    }
    showFormInFields();
    // Called explicitly, because the identity row has no field whose handler would update it, and
    // the notice, problems and button must match the loaded form.
    formChanged();
}

void ProfileEditorView::showFormInFields()
{
    // Each field writes its value back through its change handler, so work on a copy.
    const ProfileForm form = form_;
    displayNameField_->setText(form.displayName);
    sshAliasField_->setText(form.sshAlias);
    hostnameField_->setText(form.hostname);
    portField_->setText(form.portText);
    usernameField_->setText(form.username);
    const auto environment =
        std::find(allServerEnvironments.begin(), allServerEnvironments.end(), form.environment);
    environmentPicker_->setCurrentIndex(int(environment - allServerEnvironments.begin()));
    clientGroupField_->setText(form.clientGroup);
    tagsField_->setText(form.tagsString);
    favoriteToggle_->setChecked(form.isFavorite);
    workingDirectoryField_->setText(form.workingDirectory);
    notesField_->setPlainText(form.notes);
    // Puts back the loaded values exactly as they were, whatever the handlers wrote into `form_`
    // on the way.
    form_ = form;
}

void ProfileEditorView::formChanged()
{
    // The notice follows the picker at once, not only after saving.
    productionNotice_->setVisible(form_.environment == ServerEnvironment::production);
    updateIdentityRow();
    const ProfileForm::Problems problems = form_.problems();
    showProblem(displayNameProblem_, problems.displayName);
    showProblem(sshAliasProblem_, problems.sshAlias);
    showProblem(hostnameProblem_, problems.hostname);
    showProblem(portProblem_, problems.port);
    showProblem(usernameProblem_, problems.username);
    // The button is disabled while the form is invalid, and `saveProfile` checks the same
    // condition again.
    confirmButton_->setEnabled(form_.isValid());
}

QStringList ProfileEditorView::existingGroups(const std::vector<std::shared_ptr<ServerProfile>> &profiles)
{
    // The set removes names that are exactly equal. `stable_sort` then orders the rest by
    // `canonicallyLess`, and names it ranks as equal keep the set's order as separate entries.
    std::set<QString> distinct;
    for (const auto &profile : profiles) {
        distinct.insert(profile->clientGroup());
    }
    QStringList groups(distinct.begin(), distinct.end());
    std::stable_sort(groups.begin(), groups.end(), canonicallyLess);
    return groups;
}

QStringList ProfileEditorView::existingGroups() const
{
    // Fetches every profile on each call: once per context change and once per menu opening.
    return existingGroups(modelContext_.fetch<ServerProfile>());
}

void ProfileEditorView::updateGroupMenuPresence()
{
    groupMenuButton_->setVisible(!existingGroups().isEmpty());
}

void ProfileEditorView::fillGroupMenu()
{
    // The menu is rebuilt each time it opens, so it lists the groups as they are at that moment.
    groupMenu_->clear();
    for (const QString &group : existingGroups()) {
        // A bare "&" in a menu title would become a mnemonic; the name is shown as it stands.
        QAction *action =
            groupMenu_->addAction(QString(group).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The group is captured without escaping, so choosing "R&D", shown as "R&&D" in the menu,
        // puts "R&D" into the field.
        connect(action, &QAction::triggered, this, [this, group] { clientGroupField_->setText(group); });
    }
}

void ProfileEditorView::updateIdentityRow()
{
    const bool hasIdentity = !form_.preferredIdentity.isEmpty();
    identityLabel_->setText(hasIdentity ? form_.preferredIdentity : QStringLiteral("Use ssh-agent"));
    QPalette palette = identityLabel_->palette();
    // The colour comes from the sheet's palette, because the label's own palette may already hold
    // the grey set on an earlier call.
    palette.setColor(QPalette::WindowText, hasIdentity ? this->palette().color(QPalette::WindowText)
                                                       : systemcolors::secondaryText());
    identityLabel_->setPalette(palette);
    clearIdentityButton_->setVisible(hasIdentity);
}

void ProfileEditorView::updateNotesHeight()
{
    // Grows with its text from one line up to three, then scrolls.
    const int lines = std::clamp(notesField_->document()->lineCount(), 1, maximumNotesLines);
    const QMargins margins = notesField_->contentsMargins();
    const int documentMargin = qCeil(2 * notesField_->document()->documentMargin());
    // The height is the lines times the line spacing, plus the document margin at top and bottom,
    // the frame on both sides, and the top and bottom contents margins.
    notesField_->setFixedHeight(lines * notesField_->fontMetrics().lineSpacing() + documentMargin +
                                2 * notesField_->frameWidth() + margins.top() + margins.bottom());
}

void ProfileEditorView::chooseIdentityFile()
{
    auto *chooser = new QFileDialog(this, QStringLiteral("Choose Identity File"));
    chooser->setFileMode(QFileDialog::ExistingFile);
    // The chooser deletes itself when closed, whether it was accepted or cancelled.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The signal is sent only when a file is accepted, so cancelling leaves the identity
    // unchanged.
    connect(chooser, &QFileDialog::filesSelected, this, &ProfileEditorView::handleIdentityFileImport);
    // `open()` shows the chooser modal to this sheet and returns at once; the result arrives
    // through the signal.
    chooser->open();
}

void ProfileEditorView::handleIdentityFileImport(const QStringList &paths)
{
    // An empty selection changes nothing.
    if (paths.isEmpty()) {
        return;
    }
    form_.preferredIdentity = paths.first();
    formChanged();
}

void ProfileEditorView::saveProfile()
{
    // The shortcuts can call this while the confirm button is disabled, so an invalid form is
    // refused here.
    if (!form_.isValid()) {
        return;
    }
    if (profile_) {
        // An existing profile is edited in place through the shared pointer; only a new one is
        // inserted.
        form_.applyTo(*profile_);
    } else {
        modelContext_.insert(form_.makeProfile());
    }
    // A failed save leaves the change pending in the context, where the next save retries it;
    // the user is told once the sheet has closed.
    const std::optional<StoreError> error = modelContext_.save();
    // The sheet is accepted before any failure is reported, and the notice is parented to the
    // sheet's parent rather than to the sheet.
    accept();
    if (error) {
        showSaveFailure(parentWidget(), *error);
    }
}

} // namespace corvane
