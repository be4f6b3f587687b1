/*
 * Builds one main window around a ContentView and gives it a File menu and a Server menu.
 * Catalogue commands become actions named after their MenuCommand info, so `commandAction` can
 * find them again with findChild, and triggering one passes the command to this window's
 * ContentView. The application-level entries only emit signals for the owner to handle. Each menu
 * records where the keyboard focus was when it opened and returns it there once the menus have
 * closed.
 */
#include "corvane/ui/MainWindow.h"

#include "corvane/ui/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace corvane {

MainWindow::MainWindow(ModelContext &modelContext, SessionManager &sessionManager, QWidget *parent)
    : QMainWindow(parent)
    , content_(new ContentView(modelContext, sessionManager, this))
{
    setWindowTitle(tr("Calvero"));
    setCentralWidget(content_);
    resize(defaultSize);
    buildMenus();
}

QAction *MainWindow::commandAction(MenuCommand command) const
{
    // Returns null for a command never added through `addCommand`, because only those actions get
    // the name.
    return findChild<QAction *>(QString::fromLatin1(menuCommandInfo(command).name));
}

QAction *MainWindow::addCommand(QMenu *menu, MenuCommand command)
{
    QAction *action = menu->addAction(menuCommandTitle(command));
    action->setObjectName(QString::fromLatin1(menuCommandInfo(command).name));
    action->setShortcut(menuCommandShortcut(command));
    // A window context means that when several main windows have the same shortcuts, a key press
    // reaches only the active window.
    action->setShortcutContext(Qt::WindowShortcut);
    // The command is captured by value, so each action keeps its own command.
    connect(action, &QAction::triggered, this, [this, command] { content_->perform(command); });
    return action;
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("New Window"), this, &MainWindow::newWindowRequested);
    addCommand(file, MenuCommand::importSSHConfig);
    file->addSeparator();
    QAction *settings = file->addAction(tr("Settings…"), this, &MainWindow::settingsRequested);
    // The shortcut is parsed as portable text, so the key string means the same thing on every
    // platform.
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+,"), QKeySequence::PortableText));
    file->addSeparator();
    QAction *close = file->addAction(tr("Close Window"), this, &QWidget::close);
    close->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+W"), QKeySequence::PortableText));
    QAction *quit = file->addAction(tr("Quit"), this, &MainWindow::quitRequested);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Q"), QKeySequence::PortableText));
    // QuitRole lets a platform that has an application menu move Quit into that menu.
    quit->setMenuRole(QAction::QuitRole);

    QMenu *server = menuBar()->addMenu(tr("&Server"));
    addCommand(server, MenuCommand::openCommandPalette);
    server->addSeparator();
    addCommand(server, MenuCommand::newServer);
    addCommand(server, MenuCommand::showAuditLog);

    giveKeyboardBackAfter(file);
    giveKeyboardBackAfter(server);
}

void MainWindow::giveKeyboardBackAfter(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this] {
        // When the user moves along the bar to the next menu, focus is on the bar itself; skipping
        // that case keeps the widget recorded when the first menu opened.
        if (QApplication::focusWidget() != menuBar()) {
            focusBeforeMenu_ = QApplication::focusWidget();
        }
    });
    // A menu closed with Escape leaves the menu bar holding the keyboard, waiting for menu keys;
    // the user types on where they were, so it goes back there once no menu is open.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // Queued, so the check runs after this menu has hidden and after any menu the user moved
        // to has opened; a popup that is still open then means the keyboard stays with the menus.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The QPointer turns null if the saved widget was deleted while the menu was open.
                if (menuBar()->hasFocus() && QApplication::activePopupWidget() == nullptr &&
                    focusBeforeMenu_ && focusBeforeMenu_->isVisible()) {
                    focusBeforeMenu_->setFocus(Qt::PopupFocusReason);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace corvane
