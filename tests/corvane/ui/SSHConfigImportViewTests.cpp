/*
 * Tests the sheet that lists hosts from an ssh config file and imports them as server profiles
 * into a temporary store. The fixture writes config text into a temporary directory and points the
 * loader's default read at that file. shownSheet shows a sheet and waits until its background load
 * ends, and load passes a chosen path to handleConfigFileImport and waits the same way. Tests then
 * check the list's rows, flags, roles and tooltips, the import button's count, the load state and
 * error, and the stored profiles. Several tests hold a loader on a promise to see the loading
 * state, a sheet destroyed mid-load, and overlapping loads.
 */
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/SSHConfigImportView.h"
#include "corvane/ui/Sheet.h"
#include "tests/corvane/catalogue/TemporaryStore.h"
#include "tests/corvane/ui/UiTestSupport.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using calvero::testing::waitUntil;

using RawHost = SSHConfigImportView::RawHost;
using LoadedConfig = SSHConfigImportView::LoadedConfig;
using ContentState = SSHConfigImportView::ContentState;

// Gives a host with only its alias set, for loaders that return hosts without reading a file.
RawHost hostNamed(const char *alias)
{
    RawHost host;
    host.alias = QString::fromUtf8(alias);
    return host;
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT cannot be used in a function that returns
// a value; a missing widget is reported by name and null comes back.
template <class Widget> Widget *child(QWidget &parent, const char *name)
{
    auto *widget = parent.findChild<Widget *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Six rows: the "*" pattern, web, db (port only), one alias and one user that begin with "-", and
// cache; only web, db and cache can be imported.
const char *const sampleConfig = "Host *\n"
                                 "  ServerAliveInterval 30\n"
                                 "Host web\n"
                                 "  HostName web.example.com\n"
                                 "  User deploy\n"
                                 "Host db\n"
                                 "  Port 2200\n"
                                 "Host -oProxyCommand=touch_x\n"
                                 "  HostName evil\n"
                                 "Host sneaky\n"
                                 "  User -oProxyCommand=touch_x\n"
                                 "Host cache\n"
                                 "  HostName 10.0.0.9\n";

class SSHConfigImportViewTest : public ::testing::Test {
protected:
    // Opening WriteOnly truncates, so writing the same name again replaces the file; the QFile
    // closes when it goes out of scope.
    QString writeFile(const char *name, const QByteArray &bytes)
    {
        const QString path = directory.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Reads the "default" configuration from a file of the test, the way the sheet reads
    // ~/.ssh/config: a missing file has no hosts.
    SSHConfigImportView::ConfigLoader loaderWithDefault(const QString &path)
    {
        SSHConfigImportView::ConfigLoader loader = SSHConfigImportView::ConfigLoader::standard();
        // The path is captured by value, so the lambda still holds it when the sheet calls it
        // after this function has returned.
        loader.loadDefault = [path] {
            return QFile::exists(path) ? LoadedConfig{SSHConfigParser().readConfigFile(path)}
                                       : LoadedConfig{{.fileMissing = true}};
        };
        // The default path is also the name shown in the window title and the source label.
        loader.defaultPath = path;
        return loader;
    }

    std::unique_ptr<SSHConfigImportView> shownSheet(const QByteArray &defaultConfig)
    {
        // The default config is always written to "config" in the test's directory.
        auto sheet = std::make_unique<SSHConfigImportView>(
            store.context(), nullptr, loaderWithDefault(writeFile("config", defaultConfig)));
        sheet->show();
        EXPECT_TRUE(waitUntil([&] { return !sheet->isLoading(); }));
        return sheet;
    }

    static void load(SSHConfigImportView &sheet, const QString &path)
    {
        // A list with one path stands for a file picked in the chooser; an empty list stands for a
        // cancelled chooser.
        sheet.handleConfigFileImport({path});
        EXPECT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
    }

    static void select(SSHConfigImportView &sheet, std::initializer_list<int> rows)
    {
        auto *list = child<QListWidget>(sheet, "hostList");
        for (int row : rows) {
            // Rows are selected item by item; the sheet selects by alias, so other rows with the
            // same alias may follow.
            list->item(row)->setSelected(true);
        }
    }

    // Reads back whatever the import saved into the store.
    std::vector<std::shared_ptr<ServerProfile>> profiles() { return store.context().fetch<ServerProfile>(); }

    // Every file the tests write lives here and is removed with the fixture.
    QTemporaryDir directory;
    TemporaryStore store;
};

TEST_F(SSHConfigImportViewTest, ListsTheDefaultConfigOnceShown)
{
    // The gate holds the default read until set_value(), so the sheet can be seen while it is
    // still loading.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    const QString path = writeFile("config", sampleConfig);
    SSHConfigImportView::ConfigLoader loader = loaderWithDefault(path);
    // Wraps the file loader: a copy of the shared future blocks first, then the original read
    // runs.
    loader.loadDefault = [opened, load = loader.loadDefault] {
        opened.wait();
        return load();
    };
    SSHConfigImportView sheet(store.context(), nullptr, loader);
    // The title comes from defaultPath, so it is set before the sheet is shown.
    EXPECT_EQ(sheet.windowTitle(), "Import from " + path);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    auto *content = child<QStackedWidget>(sheet, "");
    sheet.show();

    // While the read is held, the loading page is shown and import stays disabled.
    EXPECT_EQ(sheet.contentState(), ContentState::loading);
    EXPECT_EQ(content->currentWidget()->objectName(), QStringLiteral("loadingPage"));
    EXPECT_FALSE(child<QPushButton>(sheet, "importButton")->isEnabled());
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));

    EXPECT_EQ(sheet.contentState(), ContentState::listed);
    auto *list = child<QListWidget>(sheet, "hostList");
    EXPECT_EQ(content->currentWidget(), list);
    // Six rows for sampleConfig, in file order, the "*" pattern included.
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("web"));
    EXPECT_EQ(list->item(1)->data(SSHConfigImportView::hostLineRole).toString(),
              QStringLiteral("web.example.com"));
    EXPECT_EQ(list->item(1)->data(SSHConfigImportView::userRole).toString(), QStringLiteral("deploy"));
    // db has no HostName, so ssh resolves the alias itself and the line shows only its port.
    EXPECT_EQ(list->item(2)->data(SSHConfigImportView::hostLineRole).toString(),
              QStringLiteral("(resolved by ssh), port 2200"));
    EXPECT_TRUE(list->item(2)->data(SSHConfigImportView::userRole).toString().isEmpty());
    // Hosts ssh would read as options are listed, with the reason, but cannot be chosen.
    for (int row : {3, 4}) {
        // Row 3's alias and row 4's user both begin with "-", and the tooltip quotes that
        // character.
        EXPECT_FALSE(list->item(row)->flags() & Qt::ItemIsSelectable) << row;
        EXPECT_TRUE(list->item(row)->toolTip().contains(QStringLiteral("“-”"))) << row;
    }
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable); // "*" is a pattern, not a server
}

// The sheet as it opens: each row shows its alias, its host with the port, and its user whole,
// with no horizontal scrolling.
TEST_F(SSHConfigImportViewTest, AtTheOpenedSizeEachRowShowsItsTextWhole)
{
    // Enough hosts that the list scrolls, which takes the width of its scroll bar.
    QByteArray config = "Host loopback\n  HostName 127.0.0.1\n  Port 2222\n  User root\n"
                        "Host web\n  HostName web.example.com\n  User admin\n"
                        "Host mail\n  User operator\n  Port 2200\n"
                        "Host v6\n  HostName ::1\n  Port 2022\n  User deploy\n";
    // Expected host lines: an IPv4 host with its port as "host:port", a host with no port given as
    // the bare name, no HostName as "(resolved by ssh), port N", and IPv6 in brackets,
    // "[::1]:2022".
    QStringList hostLines{"127.0.0.1:2222", "web.example.com", "(resolved by ssh), port 2200", "[::1]:2022"};
    // Twelve more hosts make 16 rows, enough that the list needs a vertical scroll bar.
    for (int more = 0; more < 12; ++more) {
        config += QByteArray("Host node") + QByteArray::number(more) + "\n  HostName node" +
                  QByteArray::number(more) + ".cluster.internal.example.com\n  User operator\n";
        hostLines.append(QStringLiteral("node%1.cluster.internal.example.com").arg(more));
    }
    auto sheet = shownSheet(config);
    sheet->hide();
    // Shown again through openSheet, so the checks run at the size the sheet opens with.
    openSheet(*sheet);
    auto *list = child<QListWidget>(*sheet, "hostList");
    ASSERT_EQ(list->count(), hostLines.size());
    // Lets the layout and scroll bars settle before they are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (int row = 0; row < list->count(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_EQ(index.data(SSHConfigImportView::hostLineRole).toString(), hostLines[row]);
        // rowTexts returns the texts as laid out in the row's rect, so equality with the full role
        // values means nothing was cut short.
        const SSHConfigImportView::RowTexts shown =
            SSHConfigImportView::rowTexts(*list, index, list->visualRect(index));
        EXPECT_EQ(shown.alias, index.data(Qt::DisplayRole).toString()) << row;
        EXPECT_EQ(shown.hostLine, hostLines[row]) << row;
        EXPECT_EQ(shown.user, index.data(SSHConfigImportView::userRole).toString()) << row;
        // No row is wider than the viewport, which matches the missing horizontal scroll bar.
        EXPECT_LE(list->visualRect(index).width(), list->viewport()->width()) << row;
    }
    // A screenshot is saved only when the environment variable names a folder.
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        sheet->grab().save(QString::fromLocal8Bit(shot) + "/import-sheet.png");
    }
}

TEST_F(SSHConfigImportViewTest, SaysInPlainTextWhichFileTheHostsComeFrom)
{
    // The default is ssh's own file, under the home ssh uses, whatever $HOME says.
    EXPECT_EQ(SSHConfigImportView::ConfigLoader::standard().defaultPath,
              SSHConfigParser().defaultConfigPath());
    SSHConfigImportView::ConfigLoader loader = loaderWithDefault(writeFile("config", "Host a\n"));
    // A path containing markup, to show that it is displayed as typed.
    loader.defaultPath = QStringLiteral("/home/<b>someone</b>/.ssh/config");
    SSHConfigImportView sheet(store.context(), nullptr, loader);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
    auto *source = child<QLabel>(sheet, "configSource");
    ASSERT_NE(source, nullptr);
    // Plain-text format, so the "<b>" tags appear literally rather than as bold text.
    EXPECT_EQ(source->textFormat(), Qt::PlainText);
    EXPECT_EQ(source->text(), QStringLiteral("Hosts from /home/<b>someone</b>/.ssh/config"));
    const QString chosen = writeFile("chosen", "Host b\n");
    load(sheet, chosen);
    // After a chosen file loads, the label names that file instead of the default.
    EXPECT_EQ(source->text(), QStringLiteral("Hosts from ") + chosen);
}

TEST_F(SSHConfigImportViewTest, EachNameOfAHostLineIsListedAndOnlyWhatImportsIsCounted)
{
    // One Host line with five names: a plain name, a quoted one with a blank, two patterns and a
    // negation; "'gamma'" is listed as gamma and its port 70000 is out of range.
    const auto sheet = shownSheet("Host alpha \"beta two\" web-* !old db?\n"
                                  "  HostName h\n"
                                  "Host 'gamma'\n"
                                  "  Port 70000\n"
                                  "Host delta\n");
    auto *list = child<QListWidget>(*sheet, "hostList");
    QStringList rows;
    for (int row = 0; row < list->count(); ++row) {
        rows << list->item(row)->text();
    }
    // Each name on the Host line becomes its own row, in the order written.
    EXPECT_EQ(rows, (QStringList{"alpha", "beta two", "web-*", "!old", "db?", "gamma", "delta"}));
    for (int row : {2, 3, 4}) {
        EXPECT_FALSE(list->item(row)->flags() & Qt::ItemIsSelectable) << row;
        EXPECT_EQ(list->item(row)->data(SSHConfigImportView::hostLineRole).toString(),
                  QStringLiteral("Not importable: a pattern"));
        EXPECT_TRUE(list->item(row)->toolTip().contains(QStringLiteral("pattern"))) << row;
    }
    EXPECT_FALSE(list->item(5)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(list->item(5)->data(SSHConfigImportView::hostLineRole).toString(),
              QStringLiteral("Not importable: port 70000"));
    EXPECT_FALSE(list->item(1)->flags() & Qt::ItemIsSelectable); // ssh refuses "beta two"

    auto *button = child<QPushButton>(*sheet, "importButton");
    // Only alpha and delta can be imported, so "Import All" counts 2, not the seven rows.
    EXPECT_EQ(button->text(), QStringLiteral("Import All (2)"));
    select(*sheet, {0, 6});
    // Rows 0 and 6 are alpha and delta, so the selected count is also 2.
    EXPECT_EQ(button->text(), QStringLiteral("Import Selected (2)"));
    list->clearSelection();
    EXPECT_EQ(button->text(), QStringLiteral("Import All (2)"));
    // With nothing selected, the button imports every importable host.
    button->click();

    QStringList imported;
    for (const auto &profile : profiles()) {
        imported << profile->sshAlias();
        // An imported profile's display name is its alias.
        EXPECT_EQ(profile->displayName(), profile->sshAlias());
    }
    EXPECT_EQ(imported, (QStringList{"alpha", "delta"}));
    // The HostName under the multi-name line applies to alpha.
    EXPECT_EQ(profiles()[0]->hostname(), QStringLiteral("h"));
}

TEST_F(SSHConfigImportViewTest, HostsSshRefusesAreListedWithTheReasonAndNeverImported)
{
    const auto sheet = shownSheet("Host split\n  HostName 127.0.0.1,evil.example\n"
                                  "Host spaced\n  HostName \"a b\"\n"
                                  "Host quoted\n  HostName \"a'b\"\n"
                                  "Host \"two words\"\n"
                                  "Host shell\n  User \"u;id\"\n"
                                  "Host fine\n  HostName 10.0.0.1\n");
    auto *list = child<QListWidget>(*sheet, "hostList");
    // Six rows: five that ssh refuses and one, fine, that imports.
    ASSERT_EQ(list->count(), 6);
    // Each refused row gives a short reason in its host line, and its tooltip names the field:
    // host name, SSH alias or user name.
    const struct {
        const char *row;
        const char *why;
    } refused[] = {{"Not importable: contains “,”", "The host name can’t contain “,”: ssh refuses it."},
                   {"Not importable: contains blanks", "The host name can’t contain blanks: ssh refuses it."},
                   {"Not importable: contains “'”", "The host name can’t contain “'”: ssh refuses it."},
                   {"Not importable: contains blanks", "The SSH alias can’t contain blanks: ssh refuses it."},
                   {"Not importable: contains “;”", "The user name can’t contain “;”: ssh refuses it."}};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(list->item(row)->flags() & Qt::ItemIsSelectable);
        EXPECT_EQ(list->item(row)->data(SSHConfigImportView::hostLineRole).toString(),
                  QString::fromUtf8(refused[row].row));
        EXPECT_EQ(list->item(row)->toolTip(), QString::fromUtf8(refused[row].why));
    }
    auto *button = child<QPushButton>(*sheet, "importButton");
    // Only fine counts, and it is the only profile saved, with its own host name.
    EXPECT_EQ(button->text(), QStringLiteral("Import All (1)"));
    button->click();
    ASSERT_EQ(profiles().size(), 1u);
    EXPECT_EQ(profiles()[0]->hostname(), QStringLiteral("10.0.0.1"));
}

TEST_F(SSHConfigImportViewTest, ListOfOnlyPatternsCannotBeImported)
{
    const auto sheet = shownSheet("Host *\n  User u\nHost *.example.com\n");
    auto *button = child<QPushButton>(*sheet, "importButton");
    // A list of patterns only is still listed, but the button counts 0 and is disabled.
    EXPECT_EQ(sheet->contentState(), ContentState::listed);
    EXPECT_EQ(button->text(), QStringLiteral("Import All (0)"));
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(SSHConfigImportViewTest, LoadStatesShowTheirTexts)
{
    {
        // The default file does not exist, which gives the empty state rather than an error.
        SSHConfigImportView sheet(store.context(), nullptr, loaderWithDefault(directory.filePath("absent")));
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
        EXPECT_EQ(sheet.contentState(), ContentState::empty);
        EXPECT_FALSE(sheet.loadError().has_value());
        QWidget *page = child<QStackedWidget>(sheet, "")->currentWidget();
        EXPECT_EQ(page->objectName(), QStringLiteral("emptyPage"));
        QStringList texts;
        for (const QLabel *label : page->findChildren<QLabel *>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("No Hosts Found")));
        EXPECT_TRUE(texts.contains(directory.filePath("absent") + " does not exist."))
            << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(child<QPushButton>(sheet, "importButton")->isEnabled());
        EXPECT_EQ(child<QPushButton>(sheet, "importButton")->text(), QStringLiteral("Import All (0)"));
    }
    {
        // The byte after "caf" is not valid UTF-8, so the whole read fails.
        const auto sheet = shownSheet("Host caf\xe9\n<b>bold</b>\n");
        EXPECT_EQ(sheet->contentState(), ContentState::failed);
        ASSERT_TRUE(sheet->loadError().has_value());
        // The error names the file by its base name, "config", and gives the reason.
        EXPECT_EQ(*sheet->loadError(),
                  QStringLiteral("The file “config” couldn’t be read because it isn’t valid UTF-8 text."));
        auto *description = child<QLabel>(*sheet, "errorDescription");
        // The error label shows the same text, as plain text.
        EXPECT_EQ(description->text(), *sheet->loadError());
        EXPECT_EQ(description->textFormat(), Qt::PlainText);
        EXPECT_EQ(child<QStackedWidget>(*sheet, "")->currentWidget()->objectName(),
                  QStringLiteral("errorPage"));
        EXPECT_FALSE(child<QPushButton>(*sheet, "importButton")->isEnabled());
    }
}

// One bad port anywhere makes ssh refuse the whole file, so none of its hosts could connect: the
// sheet says so in ssh's words, as plain text, and offers none of them.
TEST_F(SSHConfigImportViewTest, FileSshRefusesWholeIsToldBeforeAnyHostIsOffered)
{
    const auto sheet = shownSheet("Host a\n");
    const QString path = writeFile("refused", "Host good\n  HostName 10.0.0.1\nHost bad\n  Port abc\n");
    load(*sheet, path);
    EXPECT_EQ(sheet->contentState(), ContentState::failed);
    // The error text leads with a sentence of its own, then gives ssh's two lines, each naming the
    // path.
    EXPECT_EQ(sheet->loadError(),
              "ssh refuses this configuration as a whole, so none of its hosts could connect: " + path +
                  " line 4: Bad port 'abc'.\n" + path + ": terminating, 1 bad configuration options");
    auto *description = child<QLabel>(*sheet, "errorDescription");
    EXPECT_EQ(description->text(), *sheet->loadError());
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    // The refused file leaves the earlier list alone: one host, a.
    EXPECT_EQ(sheet->importCount(), 1) << "the hosts listed before stay, none from the refused file";
    ASSERT_EQ(sheet->rawHosts().size(), 1u);
    EXPECT_EQ(sheet->rawHosts()[0].alias, "a");

    // A later file that ssh accepts replaces the list: good and other, so 2.
    load(*sheet, writeFile("taken", "Host good\n  HostName 10.0.0.1\nHost other\n  Port 2222\n"));
    EXPECT_EQ(sheet->contentState(), ContentState::listed);
    EXPECT_EQ(sheet->importCount(), 2);
}

// $HOME for the life of a test: ssh and the import find ~/.ssh of an included path there.
class HomeElsewhere {
public:
    // Keeps the old HOME and restores it in the destructor, so the change lasts only while the
    // object lives.
    explicit HomeElsewhere(const QString &home)
        : saved_(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(home));
    }
    ~HomeElsewhere() { qputenv("HOME", saved_); }

private:
    QByteArray saved_;
};

// Gives an empty string when the notes label is missing or hidden, so a hidden note compares equal
// to nothing shown.
QString shownNotes(SSHConfigImportView &sheet)
{
    auto *notes = child<QLabel>(sheet, "configNotes");
    return notes && !notes->isHidden() ? notes->text() : QString();
}

// A chosen file is read, never run: ssh is not asked about a file whose Match lines would run a
// command, in the file or in one it includes, and the sheet says the check was not made.
TEST_F(SSHConfigImportViewTest, ChosenFileThatWouldRunACommandIsNeverGivenToSsh)
{
    const QString marker = directory.filePath("ran");
    // A quoted touch command whose only trace is the marker file it would create.
    const QByteArray touch = "\"touch " + QFile::encodeName(marker) + "\"";
    const struct {
        const char *name;
        QByteArray text;
        QByteArray included; // ~/.ssh/extra
        const char *note;
    } cases[] = {
        {"match exec", "Host web1\n  HostName 127.0.0.1\nMatch exec " + touch + "\n", "", "line 3 of"},
        {"quoted keyword, any case", "Host web1\n  HostName 127.0.0.1\n\"MATCH\" !Exec " + touch + "\n", "",
         "line 3 of"},
        {"after a carriage return", "Host web1\nMatch host *\rexec " + touch + "\n", "", "line 2 of"},
        {"in an included file", "Include extra\nHost web1\n", "Host other\nMatch exec " + touch + "\n",
         "line 2 of"},
        {"in a file ssh reads but the import cannot", "Include extra\nHost web1\n",
         "Host caf\xe9\nMatch exec " + touch + "\n", "would also read"},
        {"beside a port ssh refuses", "Host web1\n  Port abc\nHost b\nMatch exec " + touch + "\n", "",
         "line 4 of"},
    };
    const QString home = directory.filePath("home");
    const HomeElsewhere elsewhere(home);
    const auto sheet = shownSheet("Host a\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no marker and no home folder, so nothing is left over from the
        // case before.
        QFile::remove(marker);
        QDir(home).removeRecursively();
        if (!c.included.isEmpty()) {
            // The Include line names "extra", and the test expects it found under ~/.ssh of the
            // moved HOME.
            QDir().mkpath(home + "/.ssh");
            QFile extra(home + "/.ssh/extra");
            ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
            extra.write(c.included);
        }
        const QString path = writeFile("chosen", c.text);
        load(*sheet, path);
        // If the marker exists, something ran the file's command.
        EXPECT_FALSE(QFile::exists(marker)) << "a command of the file ran";
        // Even beside "Port abc", the state is listed, not failed, because ssh was not asked and
        // so could not refuse.
        EXPECT_EQ(sheet->contentState(), ContentState::listed);
        EXPECT_TRUE(
            std::ranges::any_of(sheet->rawHosts(), [](const RawHost &host) { return host.alias == "web1"; }));
        const QString notes = shownNotes(*sheet);
        EXPECT_TRUE(notes.contains(QStringLiteral("ssh was not asked whether it accepts this configuration")))
            << notes.toStdString();
        // The note says where the command sits ("line N of"), or that ssh would read a file this
        // import could not.
        EXPECT_TRUE(notes.contains(QString::fromUtf8(c.note))) << notes.toStdString();
    }
    // The same file without its command is asked about, and ssh's refusal is told.
    load(*sheet, writeFile("checked", "Host web1\n  HostName 127.0.0.1\nHost b\n  Port abc\nMatch host x\n"));
    EXPECT_EQ(sheet->contentState(), ContentState::failed);
    ASSERT_TRUE(sheet->loadError().has_value());
    EXPECT_TRUE(sheet->loadError()->contains(QStringLiteral("Bad port")));
}

// The sheet names the file it read, the files that file included and those it could not read.
TEST_F(SSHConfigImportViewTest, NamesTheFilesReadAndThoseNotRead)
{
    const QString home = directory.filePath("home");
    const HomeElsewhere elsewhere(home);
    QDir().mkpath(home + "/.ssh");
    QFile included(home + "/.ssh/included");
    ASSERT_TRUE(included.open(QIODevice::WriteOnly));
    included.write("Host inner\n  HostName 10.0.0.2\n");
    included.close();
    // A file with a byte that is not valid UTF-8, reached only through the Include line.
    QFile latin(home + "/.ssh/latin");
    ASSERT_TRUE(latin.open(QIODevice::WriteOnly));
    latin.write("Host caf\xe9\n");
    latin.close();

    const auto sheet = shownSheet("Host a\n");
    EXPECT_EQ(sheet->windowTitle(), "Import from " + directory.filePath("config"));
    // The brackets in the name test how the title shows "[*]".
    const QString chosen = writeFile("chosen [*]", "Include included latin\nHost outer\n");
    load(*sheet, chosen);
    // In a Qt window title "[*]" is the modified-state placeholder, and "[*][*]" shows a literal
    // "[*]", so the sheet doubles it.
    EXPECT_EQ(sheet->windowTitle(), "Import from " + directory.filePath("chosen [*][*]"));
    // The loading label keeps the text of the last parse.
    EXPECT_EQ(child<QLabel>(*sheet, "loadingLabel")->text(), "Parsing " + chosen + "…");
    // The source label adds the included file that was read.
    EXPECT_EQ(child<QLabel>(*sheet, "configSource")->text(),
              "Hosts from " + chosen + "\nAlso read through Include: " + home + "/.ssh/included");
    // The unreadable included file is named with its reason, and since ssh would read it too, ssh
    // was not asked.
    EXPECT_EQ(shownNotes(*sheet), "Not read: " + home +
                                      "/.ssh/latin. The file “latin” couldn’t be read because it isn’t "
                                      "valid UTF-8 text.\nssh was not asked whether it accepts this "
                                      "configuration, since ssh would also read the files that were not "
                                      "read here.");
    ASSERT_EQ(sheet->rawHosts().size(), 2u);
    // inner comes first because the Include line comes before Host outer.
    EXPECT_EQ(sheet->rawHosts()[0].alias, QStringLiteral("inner"));
    EXPECT_EQ(sheet->rawHosts()[0].hostname, QStringLiteral("10.0.0.2"));

    // A file with no hosts is named too, and leaves no notes of the one before.
    const QString empty = writeFile("empty", "# nothing\n");
    // A file with only a comment gives the empty state, names the file and clears the notes of the
    // previous load.
    load(*sheet, empty);
    EXPECT_EQ(sheet->contentState(), ContentState::empty);
    EXPECT_EQ(child<QLabel>(*sheet, "emptyDescription")->text(), "No Host entries were found in " + empty);
    EXPECT_TRUE(shownNotes(*sheet).isEmpty());
}

TEST_F(SSHConfigImportViewTest, FileChooserOpensInTheSshFolderElseTheHome)
{
    const QString home = directory.filePath("home");
    QDir().mkpath(home);
    // First without ~/.ssh, then with it, for the chooser's starting folder.
    for (const bool hasSshFolder : {false, true}) {
        if (hasSshFolder) {
            QDir().mkpath(home + "/.ssh");
        }
        SSHConfigImportView::ConfigLoader loader = loaderWithDefault(home + "/.ssh/config");
        SSHConfigImportView sheet(store.context(), nullptr, loader);
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
        EXPECT_EQ(child<QLabel>(sheet, "emptyDescription")->text(), home + "/.ssh/config does not exist.");
        // The chooser opens as a QFileDialog child of the sheet; it is rejected to close it.
        child<QPushButton>(sheet, "loadFromFile")->click();
        auto *chooser = sheet.findChild<QFileDialog *>();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->directory().absolutePath(), hasSshFolder ? home + "/.ssh" : home);
        chooser->reject();
    }
}

TEST_F(SSHConfigImportViewTest, FileLoadsKeepHostsOnFailureAndClearTheErrorOnSuccess)
{
    const auto sheet = shownSheet("Host a\n");
    // A missing chosen file fails, but the one host from before stays.
    load(*sheet, directory.filePath("missing"));
    EXPECT_EQ(sheet->contentState(), ContentState::failed);
    ASSERT_EQ(sheet->rawHosts().size(), 1u);

    // A file that is not valid UTF-8 also keeps the old hosts and reports the encoding.
    load(*sheet, writeFile("latin1", "Host caf\xe9\n"));
    EXPECT_TRUE(sheet->loadError()->contains(QStringLiteral("UTF-8")));
    EXPECT_EQ(sheet->rawHosts().size(), 1u);

    // A good file clears the error and replaces the hosts with its two.
    load(*sheet, writeFile("other", "Host b\nHost c\n"));
    EXPECT_EQ(sheet->contentState(), ContentState::listed);
    EXPECT_FALSE(sheet->loadError().has_value());
    EXPECT_EQ(sheet->rawHosts().size(), 2u);

    // An empty list does not start a load.
    sheet->handleConfigFileImport({}); // cancelled chooser
    EXPECT_FALSE(sheet->isLoading());
}

TEST_F(SSHConfigImportViewTest, ButtonTitleCountsSelectionOrEveryListedHost)
{
    const auto sheet = shownSheet(sampleConfig);
    auto *button = child<QPushButton>(*sheet, "importButton");
    EXPECT_TRUE(button->isEnabled());
    // sampleConfig has three importable hosts.
    EXPECT_EQ(button->text(), QStringLiteral("Import All (3)")); // web, db and cache
    // Rows 1 and 2 are web and db.
    select(*sheet, {1, 2});
    EXPECT_EQ(sheet->importCount(), 2);
    EXPECT_EQ(button->text(), QStringLiteral("Import Selected (2)"));
}

TEST_F(SSHConfigImportViewTest, ImportAllAppliesGroupAndEnvironmentAndSkipsStarAndRefusedHosts)
{
    // Two rounds over the same config, each one importing web, db and cache with an empty group
    // and Staging.
    for (int round = 0; round < 2; ++round) {
        const auto sheet = shownSheet(sampleConfig);
        child<QLineEdit>(*sheet, "clientGroup")->clear();
        child<QComboBox>(*sheet, "environment")->setCurrentText(QStringLiteral("Staging"));
        child<QPushButton>(*sheet, "importButton")->click();
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }

    // Reopening the store checks that the profiles were saved, not just held in memory.
    store.reopen();
    const auto imported = profiles();
    QStringList names;
    for (const auto &profile : imported) {
        names << profile->displayName();
        EXPECT_EQ(profile->environment(), ServerEnvironment::staging);
        EXPECT_TRUE(profile->clientGroup().isEmpty());
        EXPECT_EQ(profile->sortOrder(), 0);
    }
    // Importing again makes second profiles.
    EXPECT_EQ(names, (QStringList{"web", "db", "cache", "web", "db", "cache"}));
    EXPECT_EQ(imported[0]->hostname(), QStringLiteral("web.example.com"));
    EXPECT_EQ(imported[0]->username(), QStringLiteral("deploy"));
    // db's port 2200 comes through.
    EXPECT_EQ(imported[1]->port(), 2200);
}

TEST_F(SSHConfigImportViewTest, ImportSelectedTakesEveryEntryWithAChosenAliasInFileOrder)
{
    // The "*" row, then b (HostName first), a, and b again (HostName second); the HostName lines
    // belong to the Host above them even without indentation.
    const auto sheet = shownSheet("Host *\nHost b\nHostName first\nHost a\nHost b\nHostName second\n");
    select(*sheet, {3});
    auto *list = child<QListWidget>(*sheet, "hostList");
    // Selecting the second b selects the first too, since rows are matched by alias.
    EXPECT_TRUE(list->item(1)->isSelected()); // rows are identified by alias
    EXPECT_EQ(sheet->selectedAliases(), (QSet<QString>{"b"}));
    // Both b entries are counted, so 2.
    EXPECT_EQ(child<QPushButton>(*sheet, "importButton")->text(), QStringLiteral("Import Selected (2)"));
    // The group defaults to "General", and the environment checked below defaults to development.
    EXPECT_EQ(child<QLineEdit>(*sheet, "clientGroup")->text(), QStringLiteral("General"));
    sheet->importSelected();

    const auto imported = profiles();
    ASSERT_EQ(imported.size(), 2u);
    // Both b entries are imported in file order, each with its own HostName.
    EXPECT_EQ(imported[0]->hostname(), QStringLiteral("first"));
    EXPECT_EQ(imported[1]->hostname(), QStringLiteral("second"));
    EXPECT_EQ(imported[0]->environment(), ServerEnvironment::development);
    EXPECT_EQ(imported[0]->clientGroup(), QStringLiteral("General"));
}

TEST_F(SSHConfigImportViewTest, LeavingOneOfTwoRowsWithAnAliasLeavesBoth)
{
    const auto sheet = shownSheet("Host b\nHost a\nHost b\n");
    select(*sheet, {0});
    auto *list = child<QListWidget>(*sheet, "hostList");
    // Clearing one row of alias b clears the alias, so the other b row is cleared as well.
    list->item(2)->setSelected(false);
    EXPECT_TRUE(sheet->selectedAliases().isEmpty());
    EXPECT_FALSE(list->item(0)->isSelected());
}

TEST_F(SSHConfigImportViewTest, EachLoadKeepsOnlySelectedAliasesOfTheNewList)
{
    const auto sheet = shownSheet("Host a\nHost b\nHost c\n");
    select(*sheet, {0, 1});
    // The new file keeps b, adds d, and no longer has a or c.
    load(*sheet, writeFile("second", "Host b\nHost d\n"));

    // Only b stays selected; a, which is gone, is dropped from the selection.
    EXPECT_EQ(sheet->selectedAliases(), QSet<QString>{"b"});
    EXPECT_EQ(child<QPushButton>(*sheet, "importButton")->text(), QStringLiteral("Import Selected (1)"));
    auto *list = child<QListWidget>(*sheet, "hostList");
    // In the new list, b is row 0 and d is row 1.
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_FALSE(list->item(1)->isSelected());

    // A list without b leaves nothing selected, and the button goes back to counting all.
    load(*sheet, writeFile("third", "Host x\n"));
    EXPECT_TRUE(sheet->selectedAliases().isEmpty());
    EXPECT_EQ(child<QPushButton>(*sheet, "importButton")->text(), QStringLiteral("Import All (1)"));
}

TEST_F(SSHConfigImportViewTest, ImportThatCannotBeSavedIsShown)
{
    const auto sheet = shownSheet("Host a\n");
    // Makes profile writes fail with this message, which the notice must carry.
    store.refuseProfileWrites("attempt to write a readonly database");
    child<QPushButton>(*sheet, "importButton")->click();
    QMessageBox *notice = corvane::testing::shownSaveFailure();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->informativeText().contains(QStringLiteral("readonly database")));
    // The test owns the notice it was handed and deletes it.
    delete notice;
}

TEST_F(SSHConfigImportViewTest, CancelImportsNothing)
{
    const auto sheet = shownSheet(sampleConfig);
    child<QPushButton>(*sheet, "cancelButton")->click();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(profiles().empty());
    // Cancel leaves no profiles and no unsaved changes in the context.
    EXPECT_FALSE(store.context().hasChanges());
}

TEST_F(SSHConfigImportViewTest, LoadThatFinishesAfterTheSheetClosedIsDropped)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    SSHConfigImportView::ConfigLoader loader;
    // Marks when it returns, so the test knows the late load has finished.
    loader.loadDefault = [opened, returned] {
        opened.wait();
        returned->store(true);
        return LoadedConfig{{.hosts = {hostNamed("late")}}};
    };
    auto sheet = std::make_unique<SSHConfigImportView>(store.context(), nullptr, loader);
    sheet->show();
    ASSERT_TRUE(sheet->isLoading());
    sheet->reject();
    // The sheet is closed and destroyed while the read is still held.
    sheet.reset();

    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return returned->load(); }));
    // Give the finished load time to try its hand-back.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(profiles().empty());
}

TEST_F(SSHConfigImportViewTest, OnlyTheLatestOfOverlappingLoadsApplies)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    SSHConfigImportView::ConfigLoader loader = SSHConfigImportView::ConfigLoader::standard();
    // The default read is held, so a load started after it can finish first.
    loader.loadDefault = [opened] {
        opened.wait();
        return LoadedConfig{{.hosts = {hostNamed("stale")}}};
    };
    SSHConfigImportView sheet(store.context(), nullptr, loader);
    sheet.show();
    // load() returns once the sheet is no longer loading, even though the default read is still
    // held, so only the newest load counts as loading.
    load(sheet, writeFile("chosen", "Host fresh\n"));
    gate.set_value();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    // The stale default result arrives after the fresh one and is ignored, so only fresh remains.
    ASSERT_EQ(sheet.rawHosts().size(), 1u);
    EXPECT_EQ(sheet.rawHosts()[0].alias, QStringLiteral("fresh"));
}

} // namespace
} // namespace corvane
