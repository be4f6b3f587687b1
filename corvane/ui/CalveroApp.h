#pragma once

#include "corvane/ui/MainWindow.h"

#include <QList>
#include <QPointer>

#include <memory>

class QApplication;

namespace corvane {

class AppDelegate;
class AuditLogger;
class ModelContext;
class SavesAtQuit;
class SessionManager;
class SettingsPlaceholderView;

// The root of the application: names it, opens main windows over the one shared store and
// session manager, keeps the settings window, tells the user when the store cannot be opened,
// read or take the audit trail, tries the saves that failed before it quits, and disconnects
// every session when it quits. What it made goes with it, the sessions' terminals included, while
// the application still exists.
class CalveroApp {
public:
    // Over the shared session manager, as the program runs.
    explicit CalveroApp(QApplication &application);
    CalveroApp(QApplication &application, SessionManager &sessionManager);
    ~CalveroApp();

    CalveroApp(const CalveroApp &) = delete;
    CalveroApp &operator=(const CalveroApp &) = delete;

    static void configureApplication(QApplication &application);

    // The first window opened at start-up.
    MainWindow &mainWindow() { return *windows_.front(); }
    // A new main window with its own selection, search and sheets; shown a step down and right
    // of `after` (by default the last one opened), whole on its screen.
    MainWindow &newWindow(const QWidget *after = nullptr);
    QList<MainWindow *> windows() const;
    // The settings window, built on first use and then kept; shown over the middle of the
    // window it was asked from.
    SettingsPlaceholderView &showSettings(const QWidget *over = nullptr);
    AppDelegate &delegate() { return *delegate_; }
    SavesAtQuit &savesAtQuit() { return *savesAtQuit_; }

    int run();

private:
    MainWindow *makeWindow();
    void tellStoreFailures(ModelContext &context, AuditLogger &auditLogger);

    QApplication &application_;
    SessionManager &sessionManager_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<SavesAtQuit> savesAtQuit_;
    QList<QPointer<MainWindow>> windows_;
    std::unique_ptr<SettingsPlaceholderView> settings_;
};

} // namespace corvane
