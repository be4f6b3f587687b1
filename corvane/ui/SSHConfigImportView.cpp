/*
 * Reads an ssh client configuration off the main thread, lists its Host entries in a custom-drawn
 * list, and turns the chosen ones into server profiles saved through the model context. The
 * constructor builds a stacked content area with a loading page, an error page, the host list and
 * an empty page; updateContent picks among them from contentState. The first showEvent starts the
 * default load. startLoad bumps a generation counter and runs the loader on a detached thread,
 * which posts its result back to finishLoad; a result whose generation is no longer current is
 * dropped. Selection is kept as a set of aliases, and syncingSelection_ stops the widget's own
 * selection signals from rewriting that set while the list is refilled. importSelected builds
 * profiles from hostsToImport, inserts them, saves and accepts the dialog.
 */
#include "corvane/ui/SSHConfigImportView.h"

#include "corvane/catalogue/ModelContext.h"
#include "corvane/catalogue/SSHCommandLineValue.h"
#include "corvane/catalogue/SSHUserHome.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHConfigRefusal.h"
#include "corvane/ui/StoreFailureNotice.h"
#include "corvane/ui/Symbols.h"
#include "corvane/ui/SystemColors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

namespace corvane {

namespace {

// Layout constants: rowMargin insets each row on all sides and also separates the leading texts
// from the user name; rowLineSpacing is the gap between the alias line and the host line.
constexpr QSize minimumSheetSize{540, 480};
constexpr int optionsHeight = 180;
constexpr int rowMargin = 6;
constexpr int rowLineSpacing = 2;

// Two points smaller than the body, whichever way the body font is sized.
QFont captionFont(const QFont &body)
{
    QFont caption = body;
    // pointSizeF() is -1 when the font was sized in pixels, so the branch follows whichever unit
    // is set. The floor of 1 keeps tiny fonts usable, e.g. a 2.5pt body gives a 1pt caption, not
    // 0.5pt.
    if (body.pointSizeF() > 0) {
        caption.setPointSizeF(std::max(1.0, body.pointSizeF() - 2));
    } else {
        caption.setPixelSize(std::max(1, body.pixelSize() - 2));
    }
    return caption;
}

// A monospaced system font at exactly the caption's size, in the same unit (points or pixels) the
// caption uses, so host names line up by character and still match the caption height.
QFont monospacedCaptionFont(const QFont &body)
{
    const QFont size = captionFont(body);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (size.pointSizeF() > 0) {
        caption.setPointSizeF(size.pointSizeF());
    } else {
        caption.setPixelSize(size.pixelSize());
    }
    return caption;
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Scales the colour's existing alpha rather than replacing it, so a palette colour that is
    // already translucent stays proportionally fainter: alpha 0.8 with 0.6 gives 0.48.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// The row's parts: the alias over its host line on the leading side, the user name trailing.
struct RowGeometry {
    QRect alias;
    QRect hostLine;
    QRect user;
};

// The three fonts a row uses, all derived from one base font, so paint, sizeHint and rowTexts
// measure with identical fonts and agree on what fits.
struct RowFonts {
    QFont body;
    QFont caption;
    QFont host;

    explicit RowFonts(const QFont &font)
        : body(font)
        , caption(captionFont(font))
        , host(monospacedCaptionFont(font))
    {
    }
};

// Each part gets the width its text needs; only when the row is too narrow for all of them does
// the leading side give way first, down to what the user name leaves it.
RowGeometry rowGeometry(const RowFonts &fonts, const QModelIndex &index, const QRect &rect)
{
    // Example: a 312px wide row leaves a 300px area. A user name needing 180px is capped at 150
    // (half the area), and the alias and host line get 300 - (150 + 6) = 144px. With no user name
    // the leading side gets all 300px and no gap is reserved.
    const QRect area = rect.adjusted(rowMargin, rowMargin, -rowMargin, -rowMargin);
    const QString user = index.data(SSHConfigImportView::userRole).toString();
    const int userWidth =
        user.isEmpty()
            ? 0
            : std::min(qCeil(QFontMetricsF(fonts.caption).horizontalAdvance(user)), area.width() / 2);
    const int leadingWidth = std::max(0, area.width() - (userWidth > 0 ? userWidth + rowMargin : 0));
    const int bodyHeight = QFontMetrics(fonts.body).height();
    RowGeometry geometry;
    geometry.alias = QRect(area.left(), area.top(), leadingWidth, bodyHeight);
    // The host line sits under the alias, separated by rowLineSpacing; sizeHint sums the same
    // heights, so the two lines fill the row exactly.
    geometry.hostLine = QRect(area.left(), area.top() + bodyHeight + rowLineSpacing, leadingWidth,
                              QFontMetrics(fonts.host).height());
    // QRect::right() is left + width - 1, so right() + 1 is the first pixel past the area; the
    // user rect ends flush with the trailing edge and spans the full inner height so it centres
    // vertically.
    geometry.user = QRect(area.right() + 1 - userWidth, area.top(), userWidth, area.height());
    return geometry;
}

// Each of the three item texts is fitted to the width of its own rect from rowGeometry, using the
// font it will be drawn in.
SSHConfigImportView::RowTexts shownTexts(const RowFonts &fonts, const QModelIndex &index,
                                         const RowGeometry &geometry)
{
    // Whole whenever its advance fits: eliding to a width equal to the text's own can still cut it.
    const auto fitted = [](const QFont &font, const QString &text, int width) {
        // The floating-point advance is compared so a text whose width is, for example, 99.6px is
        // kept whole in a 100px rect rather than sent through elidedText.
        return QFontMetricsF(font).horizontalAdvance(text) <= width
                   ? text
                   : QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    };
    return {
        fitted(fonts.body, index.data(Qt::DisplayRole).toString(), geometry.alias.width()),
        fitted(fonts.host, index.data(SSHConfigImportView::hostLineRole).toString(),
               geometry.hostLine.width()),
        fitted(fonts.caption, index.data(SSHConfigImportView::userRole).toString(), geometry.user.width())};
}

// One host row, drawn across the list's whole width. Painted text is never interpreted,
// whatever the file holds.
class HostRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the item background (selection, hover), then draws the three texts
    // itself. Unselected rows fade the host line to 60% and the user to 35% of the text colour;
    // selected rows draw everything in the highlighted-text colour so it stays readable on the
    // highlight. The painter state is saved and restored so the fonts and pens set here do not
    // leak to later rows.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget *widget = item.widget;
        // Without a widget there is no style to ask, so only the texts are drawn, with no panel
        // behind them.
        QStyle *style = widget ? widget->style() : nullptr;
        if (style) {
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        }
        const bool enabled = item.state & QStyle::State_Enabled;
        const bool selected = item.state & QStyle::State_Selected;
        // Disabled rows (hosts that cannot be imported) take the disabled palette group, so they
        // read as greyed out.
        const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
        const QColor primary =
            item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = selected ? primary : withAlpha(primary, 0.6);
        const QColor tertiary = selected ? primary : withAlpha(primary, 0.35);

        const RowFonts fonts(item.font);
        const RowGeometry geometry = rowGeometry(fonts, index, item.rect);
        const SSHConfigImportView::RowTexts texts = shownTexts(fonts, index, geometry);
        painter->save();
        painter->setFont(fonts.caption);
        painter->setPen(tertiary);
        painter->drawText(geometry.user, Qt::AlignRight | Qt::AlignVCenter, texts.user);
        painter->setFont(fonts.body);
        painter->setPen(primary);
        painter->drawText(geometry.alias, Qt::AlignLeft | Qt::AlignVCenter, texts.alias);
        painter->setFont(fonts.host);
        painter->setPen(secondary);
        painter->drawText(geometry.hostLine, Qt::AlignLeft | Qt::AlignVCenter, texts.hostLine);
        painter->restore();
    }

    // No width of its own: the list makes each row as wide as itself, and the texts fit that.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Height is alias line + spacing + host line + top and bottom margins, matching
        // rowGeometry's vertical layout; it depends only on the font, which lets the list use
        // uniform item sizes.
        const RowFonts fonts(option.font);
        return {0, QFontMetrics(fonts.body).height() + rowLineSpacing + QFontMetrics(fonts.host).height() +
                       2 * rowMargin};
    }
};

// A centred panel that says why there is nothing to list and offers one way on.
QWidget *makeUnavailablePanel(const QIcon &icon, const QString &title, QLabel *description,
                              QPushButton *action)
{
    // Stretches above and below centre the block vertically. The caller passes in the description
    // label and the button and keeps the label pointer, so the text can be changed later without
    // rebuilding the panel; both labels are plain text so file paths and messages are shown
    // literally.
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->addStretch();
    auto *iconLabel = new QLabel;
    iconLabel->setPixmap(icon.pixmap(48, 48));
    iconLabel->setAlignment(Qt::AlignCenter);
    auto *titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleLabel->setFont(titleFont);
    description->setTextFormat(Qt::PlainText);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    // Not auto-default, so focusing this button does not take Return away from the dialog's import
    // button.
    action->setAutoDefault(false);
    layout->addWidget(iconLabel);
    layout->addWidget(titleLabel);
    layout->addWidget(description);
    layout->addWidget(action, 0, Qt::AlignCenter);
    layout->addStretch();
    return panel;
}

struct ImportProblem {
    QString shortText; // shown in the row
    QString fullText;  // its tool tip
};

// Why a listed host cannot become a profile, or nothing when it can.
std::optional<ImportProblem> importProblem(const SSHConfigParser::RawHost &host)
{
    // Checks run in a fixed order and the first match decides the row's text: a pattern alias,
    // then a port ssh rejects, then any other value problem from sshValuesProblem.
    if (SSHConfigParser::isHostPattern(host.alias)) {
        return ImportProblem{
            QStringLiteral("Not importable: a pattern"),
            QStringLiteral("“%1” is a pattern that matches hosts, not one server, so it can’t be imported.")
                .arg(host.alias)};
    }
    if (!host.refusedPort.isEmpty()) {
        // ssh refuses the whole file over such a port ("Bad port").
        return ImportProblem{QStringLiteral("Not importable: port ") + host.refusedPort,
                             portProblem(host.port).value_or(CommandLineValueProblem{}).message};
    }
    if (const std::optional<CommandLineValueProblem> problem =
            sshValuesProblem(host.alias, host.hostname, host.user, host.port)) {
        return ImportProblem{QStringLiteral("Not importable: ") + problem->summary, problem->message};
    }
    return std::nullopt;
}

// The single test for "can become a profile", shared by checkedBySsh and hostsToImport;
// fillHostList disables rows with the same importProblem, so disabled rows, the button count and
// the import agree.
bool isImportable(const SSHConfigParser::RawHost &host)
{
    return !importProblem(host);
}

// Why ssh must not be asked about a configuration: asking runs what it would run reading it.
std::optional<QString> reasonNotToAskSsh(const SSHConfigParser::ConfigRead &read)
{
    // The Match exec case is checked first and names its file and line; the unread-files case only
    // applies when no such line was found.
    const QString notAsked = QStringLiteral("ssh was not asked whether it accepts this configuration");
    if (read.commandLine) {
        return notAsked + QStringLiteral(": line %1 of %2 may run a command when ssh reads it (Match exec).")
                              .arg(read.commandLine->line)
                              .arg(read.commandLine->path);
    }
    if (read.sshReadsUnseenText) {
        return notAsked + QStringLiteral(", since ssh would also read the files that were not read here.");
    }
    return std::nullopt;
}

// ssh refuses a whole file over one bad line: the hosts are then not offered at all, since every
// one of them would fail. Any host that could be imported serves to ask ssh, unless reading the
// file could run a command written in it.
SSHConfigImportView::LoadedConfig checkedBySsh(SSHConfigParser::ConfigRead read, const QString &sshPath,
                                               const QString &configFile)
{
    // The first importable host's alias is what ssh is asked about. With no importable host
    // nothing is asked and notCheckedReason stays empty. A refusal throws SSHConfigReadError,
    // which startLoad catches and turns into the error page's text.
    SSHConfigImportView::LoadedConfig loaded{std::move(read)};
    const auto asked = std::ranges::find_if(loaded.read.hosts, isImportable);
    if (asked == loaded.read.hosts.end()) {
        return loaded;
    }
    if (std::optional<QString> reason = reasonNotToAskSsh(loaded.read)) {
        loaded.notCheckedReason = std::move(*reason);
    } else if (const std::optional<QString> refusal = sshConfigRefusal(sshPath, configFile, asked->alias)) {
        throw SSHConfigReadError(*refusal);
    }
    return loaded;
}

// A list of paths as a note shows it: the first few, and how many more.
QString shownPaths(const QStringList &paths)
{
    constexpr qsizetype shown = 10;
    // Example: 13 paths show the first 10 joined by commas followed by " and 3 more"; with 4 paths
    // all 4 are shown and nothing is appended.
    QString text = paths.first(std::min(shown, paths.size())).join(QStringLiteral(", "));
    if (paths.size() > shown) {
        text += QStringLiteral(" and %1 more").arg(paths.size() - shown);
    }
    return text;
}

// Notes on what a load left out: the files not read, and a check of ssh's not made.
QString loadNotes(const SSHConfigImportView::LoadedConfig &loaded)
{
    QStringList notes;
    for (const SSHConfigParser::UnreadFile &unread : loaded.read.unreadFiles) {
        notes << QStringLiteral("Not read: %1. %2").arg(unread.path, unread.reason);
    }
    // unreadFileCount can exceed the listed unreadFiles; e.g. a count of 7 with 5 listed adds "2
    // more files were not read.". The joined text is empty when there is nothing to note, which
    // hides the label in showSource.
    if (const int64_t more = loaded.read.unreadFileCount - int64_t(loaded.read.unreadFiles.size());
        more > 0) {
        notes << QStringLiteral("%1 more files were not read.").arg(more);
    }
    if (!loaded.notCheckedReason.isEmpty()) {
        notes << loaded.notCheckedReason;
    }
    return notes.join(QLatin1Char('\n'));
}

} // namespace

SSHConfigImportView::ConfigLoader SSHConfigImportView::ConfigLoader::standard(const QString &sshPath)
{
    // Each call creates its own SSHConfigParser and captures only sshPath by value, so the
    // background thread shares nothing with the sheet. The default load passes an empty config
    // file to sshConfigRefusal, while a chosen file passes its path.
    return {[sshPath] { return checkedBySsh(SSHConfigParser().readDefaultConfig(), sshPath, {}); },
            [sshPath](const QString &path) {
                return checkedBySsh(SSHConfigParser().readConfigFile(path), sshPath, path);
            },
            SSHConfigParser().defaultConfigPath()};
}

SSHConfigImportView::RowTexts SSHConfigImportView::rowTexts(const QWidget &list, const QModelIndex &index,
                                                            const QRect &rect)
{
    // Uses the same fonts and geometry that paint uses, taken from the list's own font, so a
    // caller can see what a row of that size would show.
    const RowFonts fonts(list.font());
    return shownTexts(fonts, index, rowGeometry(fonts, index, rect));
}

QString SSHConfigImportView::hostLine(const RawHost &host)
{
    // Examples: no hostname on port 2222 gives "(resolved by ssh), port 2222"; "db1" on port 22
    // gives "db1"; "fe80::1" on port 2200 gives "[fe80::1]:2200".
    if (host.hostname.isEmpty()) {
        return host.port == 22 ? QStringLiteral("(resolved by ssh)")
                               : QStringLiteral("(resolved by ssh), port %1").arg(host.port);
    }
    if (host.port == 22) {
        return host.hostname;
    }
    // An IPv6 address is bracketed, so its own colons are not read as the port's.
    const QString name =
        host.hostname.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host.hostname) : host.hostname;
    return QStringLiteral("%1:%2").arg(name).arg(host.port);
}

SSHConfigImportView::SSHConfigImportView(ModelContext &modelContext, QWidget *parent, ConfigLoader loader)
    : QDialog(parent)
    , modelContext_(modelContext)
    , loader_(std::move(loader))
{
    // sourcePath_ is set before buildLayout and showSource so the title and the empty panel
    // already name the default file. With no hosts and no load running, updateContent shows the
    // empty page until the first showEvent starts the load.
    sourcePath_ = shownDefaultPath();
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumSheetSize);
    buildLayout();
    showSource({});
    updateContent();
}

SSHConfigImportView::~SSHConfigImportView() = default;

void SSHConfigImportView::buildLayout()
{
    // Each page goes into the stack once here; updateContent switches between them by widget
    // pointer, so the order they are added in does not matter.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildOptions());
    // ssh's own file, under the home ssh uses, which need not be $HOME: said whole.
    sourceLabel_ = new QLabel;
    sourceLabel_->setObjectName(QStringLiteral("configSource"));
    sourceLabel_->setTextFormat(Qt::PlainText);
    sourceLabel_->setWordWrap(true);
    sourceLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(sourceLabel_);
    notesLabel_ = new QLabel;
    notesLabel_->setObjectName(QStringLiteral("configNotes"));
    notesLabel_->setTextFormat(Qt::PlainText);
    notesLabel_->setWordWrap(true);
    notesLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(notesLabel_);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    content_ = new QStackedWidget;
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content_->addWidget(buildLoadingPage());

    errorDescription_ = new QLabel;
    errorDescription_->setObjectName(QStringLiteral("errorDescription"));
    auto *chooseFile = new QPushButton(QStringLiteral("Choose File…"));
    chooseFile->setObjectName(QStringLiteral("chooseFile"));
    connect(chooseFile, &QPushButton::clicked, this, &SSHConfigImportView::chooseConfigFile);
    errorPage_ = makeUnavailablePanel(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                      QStringLiteral("Cannot Read Config"), errorDescription_, chooseFile);
    errorPage_->setObjectName(QStringLiteral("errorPage"));
    content_->addWidget(errorPage_);

    content_->addWidget(buildHostList());

    auto *loadFromFile = new QPushButton(QStringLiteral("Load from File…"));
    loadFromFile->setObjectName(QStringLiteral("loadFromFile"));
    connect(loadFromFile, &QPushButton::clicked, this, &SSHConfigImportView::chooseConfigFile);
    emptyDescription_ = new QLabel;
    emptyDescription_->setObjectName(QStringLiteral("emptyDescription"));
    emptyPage_ =
        makeUnavailablePanel(symbols::icon(QStringLiteral("server.rack"), systemcolors::secondaryText()),
                             QStringLiteral("No Hosts Found"), emptyDescription_, loadFromFile);
    emptyPage_->setObjectName(QStringLiteral("emptyPage"));
    content_->addWidget(emptyPage_);
    layout->addWidget(content_, 1);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Built while no hosts are loaded yet, so the first title reads "Import All (0)";
    // updateContent refreshes it after every change.
    importButton_ = buttons->addButton(importButtonTitle(), QDialogButtonBox::AcceptRole);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setDefault(true);
    connect(importButton_, &QPushButton::clicked, this, &SSHConfigImportView::importSelected);
    layout->addWidget(buttons);

    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Ctrl+Return and Ctrl+Enter (keypad) both press the import button visibly, so the
        // shortcut goes through the same clicked path as the mouse.
        connect(new QShortcut(keys, this), &QShortcut::activated, importButton_, &QPushButton::animateClick);
    }
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape), this), &QShortcut::activated, this,
            &QDialog::reject);
}

QWidget *SSHConfigImportView::buildOptions()
{
    auto *options = new QGroupBox(QStringLiteral("Options"));
    options->setFixedHeight(optionsHeight);
    auto *form = new QFormLayout(options);

    // Each control writes straight into its member through a lambda, and each starts from that
    // member's default, so the members always hold what the form shows.
    clientGroupField_ = new QLineEdit(clientGroup_);
    clientGroupField_->setObjectName(QStringLiteral("clientGroup"));
    clientGroupField_->setPlaceholderText(QStringLiteral("General"));
    // Lifts QLineEdit's default 32767-character limit, so a long group name is never silently cut.
    clientGroupField_->setMaxLength(std::numeric_limits<int>::max());
    connect(clientGroupField_, &QLineEdit::textChanged, this,
            [this](const QString &text) { clientGroup_ = text; });

    environmentPicker_ = new QComboBox;
    environmentPicker_->setObjectName(QStringLiteral("environment"));
    for (ServerEnvironment environment : allServerEnvironments) {
        environmentPicker_->addItem(title(environment));
    }
    // Selects the picker entry at the position of environment_ in allServerEnvironments; the
    // entries were added in that same order just above.
    environmentPicker_->setCurrentIndex(
        int(std::find(allServerEnvironments.begin(), allServerEnvironments.end(), environment_) -
            allServerEnvironments.begin()));
    connect(environmentPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The bounds check ignores -1, which the combo box reports when it has no current item.
        if (index >= 0 && index < int(allServerEnvironments.size())) {
            environment_ = allServerEnvironments[size_t(index)];
        }
    });

    useSSHGToggle_ = new QCheckBox(QStringLiteral("Resolve via ssh -G (recommended)"));
    useSSHGToggle_->setObjectName(QStringLiteral("useSSHG"));
    useSSHGToggle_->setChecked(useSSHG_);
    connect(useSSHGToggle_, &QCheckBox::toggled, this, [this](bool checked) { useSSHG_ = checked; });

    form->addRow(QStringLiteral("Group"), clientGroupField_);
    form->addRow(QStringLiteral("Default environment"), environmentPicker_);
    form->addRow(useSSHGToggle_);
    return options;
}

QWidget *SSHConfigImportView::buildLoadingPage()
{
    loadingPage_ = new QWidget;
    loadingPage_->setObjectName(QStringLiteral("loadingPage"));
    auto *layout = new QVBoxLayout(loadingPage_);
    layout->addStretch();
    auto *progress = new QProgressBar;
    progress->setRange(0, 0); // busy, with no known end
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    loadingLabel_ = new QLabel;
    loadingLabel_->setObjectName(QStringLiteral("loadingLabel"));
    loadingLabel_->setTextFormat(Qt::PlainText);
    loadingLabel_->setAlignment(Qt::AlignCenter);
    loadingLabel_->setWordWrap(true);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addWidget(loadingLabel_);
    layout->addStretch();
    return loadingPage_;
}

QWidget *SSHConfigImportView::buildHostList()
{
    hostList_ = new QListWidget;
    hostList_->setObjectName(QStringLiteral("hostList"));
    // ExtendedSelection lets Shift and Ctrl pick ranges and several rows; an empty selection still
    // means "all" in hostsToImport.
    hostList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    hostList_->setItemDelegate(new HostRowDelegate(hostList_));
    hostList_->setUniformItemSizes(true);
    // A row too narrow for its texts cuts them with an ellipsis; scrolling sideways would take the
    // user names, on the trailing side, out of sight.
    hostList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(hostList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SSHConfigImportView::listSelectionChanged);
    return hostList_;
}

void SSHConfigImportView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The sheet reads the default configuration once, when it first comes on screen.
    if (!hasLoadedOnShow_) {
        hasLoadedOnShow_ = true;
        loadDefaultConfig();
    }
}

void SSHConfigImportView::loadDefaultConfig()
{
    // The displayed default path becomes sourcePath_ once this load succeeds.
    startLoad(loader_.loadDefault, LoadKind::defaultConfig, shownDefaultPath());
}

void SSHConfigImportView::handleConfigFileImport(const QStringList &paths)
{
    if (paths.isEmpty()) {
        return;
    }
    loadConfigFile(paths.first());
}

void SSHConfigImportView::loadConfigFile(const QString &path)
{
    // The file loader and the path are copied into the closure so the thread never reads the
    // sheet's members.
    startLoad([load = loader_.loadFile, path] { return load(path); }, LoadKind::chosenFile, path);
}

QString SSHConfigImportView::shownDefaultPath() const
{
    return loader_.defaultPath.isEmpty() ? QStringLiteral("~/.ssh/config") : loader_.defaultPath;
}

// The title, the header and the empty panel name the file the listed hosts were read from.
void SSHConfigImportView::showSource(const LoadedConfig &loaded)
{
    // "[*]" in a title stands for the modified mark; doubled, it is shown as itself.
    QString title = QStringLiteral("Import from ") + sourcePath_;
    setWindowTitle(title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    QString source = QStringLiteral("Hosts from ") + sourcePath_;
    if (!loaded.read.includedFiles.isEmpty()) {
        source += QStringLiteral("\nAlso read through Include: ") + shownPaths(loaded.read.includedFiles);
    }
    sourceLabel_->setText(source);
    const QString notes = loadNotes(loaded);
    notesLabel_->setText(notes);
    notesLabel_->setVisible(!notes.isEmpty());
    emptyDescription_->setText(sourceMissing_
                                   ? QStringLiteral("%1 does not exist.").arg(sourcePath_)
                                   : QStringLiteral("No Host entries were found in %1").arg(sourcePath_));
}

void SSHConfigImportView::startLoad(std::function<LoadedConfig()> load, LoadKind kind, const QString &path)
{
    isLoading_ = true;
    // The generation is bumped before updateContent so the loading page shows at once. The thread
    // captures only a watch of the sheet, the result queue, the loader and copies of its
    // arguments. Every failure becomes a QString result: SSHConfigReadError's own message, another
    // std::exception's what() decoded from the local 8-bit encoding, or a generic sentence. An
    // empty loader yields an empty LoadedConfig.
    loadingLabel_->setText(QStringLiteral("Parsing %1…").arg(path));
    // Only the latest load may apply its result; an older one that ends later is dropped.
    const uint64_t generation = ++loadGeneration_;
    updateContent();
    std::thread([sheet = lifeline_.watch(), &results = loadResults_, load = std::move(load), generation, kind,
                 path] {
        LoadResult result;
        try {
            result = load ? load() : LoadedConfig();
        } catch (const SSHConfigReadError &error) {
            result = error.message();
        } catch (const std::exception &error) {
            result = QString::fromLocal8Bit(error.what());
        } catch (...) {
            result = QStringLiteral("The configuration couldn’t be read.");
        }
        // The result goes through loadResults_, so finishLoad runs on the sheet's side rather than
        // on this thread; detaching means closing the sheet never waits for a slow read or ssh.
        sheet.post(results,
                   [generation, kind, path, result = std::move(result)](SSHConfigImportView &view) mutable {
                       view.finishLoad(generation, kind, path, std::move(result));
                   });
    }).detach();
}

void SSHConfigImportView::finishLoad(uint64_t generation, LoadKind kind, const QString &path,
                                     LoadResult result)
{
    // Example: the user picks a file (generation 2) while the default load (generation 1) still
    // runs. When 1 finishes it is dropped, isLoading_ stays true, and only 2's result is applied.
    if (generation != loadGeneration_) {
        return;
    }
    isLoading_ = false;
    // On success the hosts, source path and missing flag are all replaced together. On failure the
    // previous hosts and source stay as they were and only loadError_ is set; contentState ranks
    // failed above listed, so the error page shows.
    if (auto *loaded = std::get_if<LoadedConfig>(&result)) {
        rawHosts_ = std::move(loaded->read.hosts);
        sourcePath_ = path;
        sourceMissing_ = loaded->read.fileMissing;
        showSource(*loaded);
        // A default load leaves an earlier error standing; a chosen file that loads clears it.
        if (kind == LoadKind::chosenFile) {
            loadError_.reset();
        }
    } else {
        loadError_ = std::get<QString>(result);
    }
    // Only aliases of the current list stay selected, so the button never counts hosts that
    // are gone.
    QSet<QString> listed;
    for (const RawHost &host : rawHosts_) {
        listed.insert(host.alias);
    }
    selectedAliases_.intersect(listed);
    fillHostList();
    updateContent();
    emit loadFinished();
}

// The guard keeps clear() and the refill from reaching listSelectionChanged, which would otherwise
// strip the alias set. QScopedValueRollback restores the previous value on exit, so the nested
// guard in showSelectionInList leaves it set until this returns.
void SSHConfigImportView::fillHostList()
{
    const QScopedValueRollback syncing(syncingSelection_, true);
    hostList_->clear();
    for (const RawHost &host : rawHosts_) {
        auto *item = new QListWidgetItem(host.alias, hostList_);
        item->setData(hostLineRole, hostLine(host));
        item->setData(userRole, host.user);
        // A row that cannot be imported shows the problem's short text in place of its host line
        // and the full text as a tool tip.
        if (const std::optional<ImportProblem> problem = importProblem(host)) {
            // Listed, so the user sees it was read and why it stays out, but never chosen.
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            item->setData(hostLineRole, problem->shortText);
            item->setToolTip(problem->fullText);
        }
    }
    showSelectionInList();
}

void SSHConfigImportView::showSelectionInList()
{
    const QScopedValueRollback syncing(syncingSelection_, true);
    for (int row = 0; row < hostList_->count(); ++row) {
        QListWidgetItem *item = hostList_->item(row);
        // Only selectable rows are selected, so an alias that belongs to both an importable row
        // and a disabled row never marks the disabled one.
        item->setSelected((item->flags() & Qt::ItemIsSelectable) && selectedAliases_.contains(item->text()));
    }
}

void SSHConfigImportView::listSelectionChanged(const QItemSelection &selected,
                                               const QItemSelection &deselected)
{
    // Rows are identified by alias: choosing or leaving a row puts its alias in or out of the
    // set, and every row with that alias follows.
    if (syncingSelection_) {
        return;
    }
    // Deselections are applied before selections, so an alias that leaves one row and joins
    // another in the same change stays in the set. Example: two rows both aliased "web"; selecting
    // one adds "web", and showSelectionInList then selects the other too.
    for (const QModelIndex &index : deselected.indexes()) {
        selectedAliases_.remove(index.data(Qt::DisplayRole).toString());
    }
    for (const QModelIndex &index : selected.indexes()) {
        selectedAliases_.insert(index.data(Qt::DisplayRole).toString());
    }
    showSelectionInList();
    updateContent();
}

void SSHConfigImportView::chooseConfigFile()
{
    // open() shows the chooser without blocking this call, and WA_DeleteOnClose frees it once it
    // closes. Only existing files can be picked, and the chosen paths arrive through
    // filesSelected.
    auto *chooser = new QFileDialog(this, QStringLiteral("Choose SSH Config File"), chooserDirectory());
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::filesSelected, this, &SSHConfigImportView::handleConfigFileImport);
    chooser->open();
}

QString SSHConfigImportView::chooserDirectory() const
{
    // Example: a default of "/u/.ssh/config" gives "/u/.ssh" when that folder exists, else "/u".
    // Without a loader default, sshUserConfigPath supplies the file.
    const QFileInfo config(loader_.defaultPath.isEmpty() ? sshUserConfigPath() : loader_.defaultPath);
    const QFileInfo sshFolder(config.path());
    return sshFolder.isDir() ? sshFolder.filePath() : sshFolder.path();
}

SSHConfigImportView::ContentState SSHConfigImportView::contentState() const
{
    // The order sets the precedence: a running load hides an error, and an error hides any hosts
    // still held from an earlier load.
    if (isLoading_) {
        return ContentState::loading;
    }
    if (loadError_) {
        return ContentState::failed;
    }
    return rawHosts_.empty() ? ContentState::empty : ContentState::listed;
}

std::vector<SSHConfigImportView::RawHost> SSHConfigImportView::hostsToImport() const
{
    std::vector<RawHost> chosen;
    for (const RawHost &host : rawHosts_) {
        // An empty selection means every host. Example: 5 hosts, 2 of them patterns, nothing
        // selected gives 3; selecting one pattern and one plain host gives 1.
        const bool wanted = selectedAliases_.isEmpty() || selectedAliases_.contains(host.alias);
        if (wanted && isImportable(host)) {
            chosen.push_back(host);
        }
    }
    return chosen;
}

int64_t SSHConfigImportView::importCount() const
{
    // Recomputed from hostsToImport each time, so the button count can never drift from what an
    // import would make.
    return int64_t(hostsToImport().size());
}

QString SSHConfigImportView::importButtonTitle() const
{
    return QStringLiteral("Import %1 (%2)")
        .arg(selectedAliases_.isEmpty() ? QStringLiteral("All") : QStringLiteral("Selected"))
        .arg(importCount());
}

void SSHConfigImportView::updateContent()
{
    switch (contentState()) {
    case ContentState::loading:
        content_->setCurrentWidget(loadingPage_);
        break;
    case ContentState::failed:
        errorDescription_->setText(*loadError_);
        content_->setCurrentWidget(errorPage_);
        break;
    case ContentState::listed:
        content_->setCurrentWidget(hostList_);
        break;
    case ContentState::empty:
        content_->setCurrentWidget(emptyPage_);
        break;
    }
    importButton_->setText(importButtonTitle());
    // With nothing to import the button is disabled; the empty check in importSelected still
    // covers calls that bypass the button.
    importButton_->setEnabled(importCount() > 0);
}

void SSHConfigImportView::importSelected()
{
    const std::vector<RawHost> chosen = hostsToImport();
    if (chosen.empty()) {
        return;
    }
    // Profiles are made with the group from the form, then each one gets the chosen environment
    // before it is inserted into the context.
    for (const std::shared_ptr<ServerProfile> &profile : parser_.makeProfiles(chosen, clientGroup_)) {
        profile->setEnvironment(environment_);
        modelContext_.insert(profile);
    }
    // A failed save leaves the new profiles pending in the context, where the next save
    // retries; the user is told once the sheet has closed.
    const std::optional<StoreError> error = modelContext_.save();
    // The sheet is accepted before any failure is shown, and the notice is parented to the sheet's
    // parent, so it appears over the window the user returns to.
    accept();
    if (error) {
        showSaveFailure(parentWidget(), *error);
    }
}

} // namespace corvane
