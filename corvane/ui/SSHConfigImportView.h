#pragma once

#include "Kestrix/core/Lifeline.h"
#include "Kestrix/view/MainTaskQueue.h"
#include "corvane/catalogue/SSHConfigParser.h"
#include "corvane/catalogue/ServerEnvironment.h"
#include "corvane/session/SSHToolPaths.h"

#include <QDialog>
#include <QSet>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QItemSelection;
class QLabel;
class QLineEdit;
class QModelIndex;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace corvane {

class ModelContext;

// The sheet that turns the host entries of an ssh client configuration into server profiles.
// It reads ~/.ssh/config when it first comes on screen; the user may load another file, pick
// some or all hosts, and give the new profiles a group and an environment.
//
// Each load runs on a detached thread of its own (startLoad): it reads the file (16 MiB at most; a
// pipe or device is refused) and asks `ssh -G` whether ssh refuses it, then posts the hosts or the
// reason on the sheet's own queue (loadResults_) holding a watch of the sheet. Only the latest load's
// generation applies its result; one the sheet no longer takes dies on the thread.
class SSHConfigImportView : public QDialog {
    Q_OBJECT

public:
    using RawHost = SSHConfigParser::RawHost;

    // What a load gives the sheet: the file and the files it includes, and why ssh was not
    // asked whether it refuses them (empty when it was, or when there was nothing to ask).
    struct LoadedConfig {
        SSHConfigParser::ConfigRead read;
        QString notCheckedReason = {};
    };

    // Where the hosts come from. Both run on a background thread, so they must not touch
    // anything the main thread uses; a read failure throws. `defaultPath` is the file that
    // `loadDefault` reads, as the sheet names it.
    struct ConfigLoader {
        std::function<LoadedConfig()> loadDefault;
        std::function<LoadedConfig(const QString &path)> loadFile;
        QString defaultPath = {};

        // The files as ssh at `sshPath` reads them: a file it refuses whole fails to load, with
        // its words. ssh is never asked about a file that may run a command while it is read.
        static ConfigLoader standard(const QString &sshPath = defaultSshPath());
    };

    // Item data of a host row beside its alias (the display text).
    static constexpr int hostLineRole = Qt::UserRole + 1; // the host name, or who resolves it
    static constexpr int userRole = Qt::UserRole + 2;

    // What a host row shows in `rect`: each text whole when it fits, else cut with an ellipsis.
    // The alias and the host line lead, the user trails.
    struct RowTexts {
        QString alias;
        QString hostLine;
        QString user;
    };
    static RowTexts rowTexts(const QWidget &list, const QModelIndex &index, const QRect &rect);
    // The host line of a host: its name (or who resolves it) and the port when it is not 22.
    static QString hostLine(const RawHost &host);

    // What the content area shows, in order of precedence.
    enum class ContentState { loading, failed, listed, empty };

    explicit SSHConfigImportView(ModelContext &modelContext, QWidget *parent = nullptr,
                                 ConfigLoader loader = ConfigLoader::standard());
    ~SSHConfigImportView() override;

    void loadDefaultConfig();
    // The paths the file chooser returned; an empty list (cancelled) changes nothing.
    void handleConfigFileImport(const QStringList &paths);
    void loadConfigFile(const QString &path);
    // Inserts a profile for each chosen host, saves, and closes the sheet.
    void importSelected();

    const std::vector<RawHost> &rawHosts() const { return rawHosts_; }
    const QSet<QString> &selectedAliases() const { return selectedAliases_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &loadError() const { return loadError_; }
    // The file the listed hosts were read from (before the first load, the one about to be).
    const QString &sourcePath() const { return sourcePath_; }
    ContentState contentState() const;
    // The listed hosts the import button would turn into profiles: the selected ones, or all,
    // without those that cannot be imported (patterns, option-like values, impossible ports).
    std::vector<RawHost> hostsToImport() const;
    // The number on the import button: exactly the profiles an import would make.
    int64_t importCount() const;
    QString importButtonTitle() const;

signals:
    // A load's result has been applied (or it failed); for anyone waiting on it.
    void loadFinished();

protected:
    void showEvent(QShowEvent *event) override;

    // Where the file chooser opens: the default file's folder (~/.ssh), else the one above it.
    QString chooserDirectory() const;

private:
    using LoadResult = std::variant<LoadedConfig, QString>;
    enum class LoadKind { defaultConfig, chosenFile };

    void buildLayout();
    QWidget *buildOptions();
    QWidget *buildLoadingPage();
    QWidget *buildHostList();
    void startLoad(std::function<LoadedConfig()> load, LoadKind kind, const QString &path);
    void finishLoad(uint64_t generation, LoadKind kind, const QString &path, LoadResult result);
    void showSource(const LoadedConfig &loaded);
    QString shownDefaultPath() const;
    void fillHostList();
    void showSelectionInList();
    void listSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void chooseConfigFile();
    void updateContent();

    ModelContext &modelContext_;
    ConfigLoader loader_;
    SSHConfigParser parser_;
    uint64_t loadGeneration_ = 0;
    bool hasLoadedOnShow_ = false;
    bool syncingSelection_ = false; // the list is being made to show the set

    std::vector<RawHost> rawHosts_;
    QSet<QString> selectedAliases_;
    QString clientGroup_ = QStringLiteral("General");
    ServerEnvironment environment_ = ServerEnvironment::development;
    bool useSSHG_ = true; // shown and kept, but nothing reads it yet
    bool isLoading_ = false;
    std::optional<QString> loadError_;
    QString sourcePath_;
    bool sourceMissing_ = false; // nothing stands at `sourcePath_`

    QLineEdit *clientGroupField_ = nullptr;
    QComboBox *environmentPicker_ = nullptr;
    QCheckBox *useSSHGToggle_ = nullptr;
    QLabel *sourceLabel_ = nullptr;
    QLabel *notesLabel_ = nullptr;
    QLabel *loadingLabel_ = nullptr;
    QLabel *emptyDescription_ = nullptr;
    QStackedWidget *content_ = nullptr;
    QWidget *loadingPage_ = nullptr;
    QWidget *errorPage_ = nullptr;
    QLabel *errorDescription_ = nullptr;
    QListWidget *hostList_ = nullptr;
    QWidget *emptyPage_ = nullptr;
    QPushButton *importButton_ = nullptr;
    // Where a load's thread hands its result back, while the sheet lives: a load that ends after
    // it closed hands nothing to anybody, and a result queued before goes with the queue.
    kestrix::MainTaskQueue loadResults_;
    kestrix::Lifeline<SSHConfigImportView> lifeline_{this};
};

} // namespace corvane
