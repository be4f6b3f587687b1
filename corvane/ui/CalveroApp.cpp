#include "corvane/ui/CalveroApp.h"

#include "corvane/catalogue/AuditLogger.h"
#include "corvane/catalogue/ModelContainer.h"
#include "corvane/session/SessionManager.h"
#include "corvane/ui/AppDelegate.h"
#include "corvane/ui/MainWindow.h"
#include "corvane/ui/SavesAtQuit.h"
#include "corvane/ui/ScrollBarStyle.h"
#include "corvane/ui/SettingsPlaceholderView.h"
#include "corvane/ui/Sheet.h"
#include "corvane/ui/StoreFailureNotice.h"

#include <QApplication>

namespace corvane {

CalveroApp::CalveroApp(QApplication &application)
    : CalveroApp(application, SessionManager::shared())
{
}

CalveroApp::CalveroApp(QApplication &application, SessionManager &sessionManager)
    : application_(application)
    , sessionManager_(sessionManager)
    , delegate_(std::make_unique<AppDelegate>(sessionManager_))
{
    configureApplication(application_);
    windows_.append(makeWindow());
    placeNewWindow(*windows_.front(), nullptr);
    tellStoreFailures(sharedModelContainer().mainContext(), AuditLogger::shared());
}

CalveroApp::~CalveroApp()
{
    for (const QPointer<MainWindow> &window : windows_) {
        delete window.data();
    }
    // The shared manager outlives the application, and a session's terminal view cannot be
    // deleted once the application is gone: the sessions end here, their views with them. Quit
    // has disconnected them already.
    sessionManager_.releaseSessions();
}

void CalveroApp::configureApplication(QApplication &application)
{
    // No organisation name: the store then lives directly under ~/.local/share/Calvero.
    application.setApplicationName(QStringLiteral("Calvero"));
    application.setApplicationDisplayName(QStringLiteral("Calvero"));
    applyScrollBarStyle(application);
}

MainWindow *CalveroApp::makeWindow()
{
    // Opened on the first window; a store that cannot be opened ends the process here, once
    // the user has read why, before any window shows.
    if (const StoreError *error = sharedModelContainerError()) {
        tellOpenFailure(*error);
    }
    ModelContainer &container = sharedModelContainer();
    if (!savesAtQuit_) {
        savesAtQuit_ =
            std::make_unique<SavesAtQuit>(container.mainContext(), AuditLogger::shared(), *delegate_);
    }
    auto *window = new MainWindow(container.mainContext(), sessionManager_);
    savesAtQuit_->guardClose(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &MainWindow::newWindowRequested, window, [this, window] { newWindow(window); });
    QObject::connect(window, &MainWindow::settingsRequested, window,
                     [this, window] { showSettings(window); });
    QObject::connect(
        window, &MainWindow::quitRequested, window, [this, window] { savesAtQuit_->quit(window); },
        Qt::QueuedConnection);
    return window;
}

void CalveroApp::tellStoreFailures(ModelContext &context, AuditLogger &auditLogger)
{
    // Each is told once until the store works again, over whichever window is in front. Queued:
    // a fetch fails in the middle of a view's re-query, which a notice must not interrupt.
    QObject::connect(
        &context, &ModelContext::fetchFailed, delegate_.get(),
        [](const StoreError &error) { showFetchFailure(QApplication::activeWindow(), error); },
        Qt::QueuedConnection);
    // The whole store is checked after the first window shows; damage found then is told here.
    QObject::connect(
        &context, &ModelContext::storeDamaged, delegate_.get(),
        [](const StoreError &error) { showStoreDamaged(QApplication::activeWindow(), error); },
        Qt::QueuedConnection);
    QObject::connect(
        &auditLogger, &AuditLogger::writeFailed, delegate_.get(),
        [&auditLogger](const StoreError &error) {
            showAuditLogFailure(QApplication::activeWindow(), error, auditLogger);
        },
        Qt::QueuedConnection);
}

MainWindow &CalveroApp::newWindow(const QWidget *after)
{
    windows_.removeAll(nullptr);
    if (after == nullptr && !windows_.isEmpty()) {
        after = windows_.back();
    }
    MainWindow *window = makeWindow();
    placeNewWindow(*window, after);
    windows_.append(window);
    window->show();
    return *window;
}

QList<MainWindow *> CalveroApp::windows() const
{
    QList<MainWindow *> open;
    for (const QPointer<MainWindow> &window : windows_) {
        if (window) {
            open.append(window);
        }
    }
    return open;
}

SettingsPlaceholderView &CalveroApp::showSettings(const QWidget *over)
{
    if (!settings_) {
        settings_ = std::make_unique<SettingsPlaceholderView>();
        // With no main window left open, closing it quits.
        savesAtQuit_->guardClose(settings_.get());
    }
    if (!settings_->isVisible()) {
        centreOver(*settings_, over != nullptr ? over : QApplication::activeWindow());
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return *settings_;
}

int CalveroApp::run()
{
    if (!windows_.isEmpty() && windows_.front()) {
        windows_.front()->show();
    }
    return application_.exec();
}

} // namespace corvane
