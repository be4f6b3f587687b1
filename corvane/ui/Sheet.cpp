#include "corvane/ui/Sheet.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace corvane {

void centreOver(QWidget &sheet, const QWidget *over)
{
    const QWidget *window = over != nullptr ? over->window() : nullptr;
    QScreen *screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // Before it is first shown a window has no frame yet: it will get one like its owner's.
    QSize frame = sheet.frameGeometry().size();
    if (!sheet.testAttribute(Qt::WA_WState_Created) || frame == sheet.size()) {
        const QSize decoration =
            window != nullptr ? window->frameGeometry().size() - window->size() : QSize();
        frame = sheet.size() + decoration.expandedTo(QSize(0, 0));
    }
    QRect placed(QPoint(), frame);
    placed.moveCenter(window != nullptr ? window->frameGeometry().center() : available.center());
    // Whole on the screen, even when its window is partly off it.
    placed.moveLeft(std::clamp(placed.left(), available.left(),
                               std::max(available.left(), available.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), available.top(),
                              std::max(available.top(), available.bottom() + 1 - placed.height())));
    sheet.move(placed.topLeft());
}

namespace {

// Whether `window` is `base` or a sheet opened over it, at any depth.
bool isOver(const QWidget *window, const QWidget &base)
{
    for (const QWidget *level = window; level != nullptr; level = level->parentWidget()) {
        if (level->window() == base.window()) {
            return true;
        }
        level = level->window();
    }
    return false;
}

void returnKeyboard(const QDialog &sheet, const QPointer<QWidget> &before)
{
    QWidget *owner = sheet.parentWidget() != nullptr ? sheet.parentWidget()->window() : nullptr;
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    // The user moved to another of our windows while the sheet was open: it keeps the keyboard.
    const QWidget *active = QApplication::activeWindow();
    if (active != nullptr && active->isVisible() && !isOver(active, *owner)) {
        return;
    }
    // The window remembers the last widget given the keyboard, even while the sheet had it.
    QWidget *target = owner->focusWidget() != nullptr ? owner->focusWidget() : before.data();
    owner->activateWindow();
    if (target != nullptr && target->window() == owner && target->isVisible() && target->isEnabled()) {
        target->setFocus(Qt::ActiveWindowFocusReason);
    }
}

} // namespace

bool userIsInWindowOf(const QWidget &widget)
{
    const QWidget *active = QApplication::activeWindow();
    return active == nullptr || isOver(active, widget);
}

void openSheet(QDialog &sheet)
{
    const QPointer<QWidget> before = QApplication::focusWidget();
    QObject::connect(&sheet, &QDialog::finished, &sheet, [&sheet, before] { returnKeyboard(sheet, before); });
    // Sized as showing it would size it, so it is centred at the size it will have.
    if (!sheet.testAttribute(Qt::WA_Resized)) {
        sheet.adjustSize();
    }
    centreOver(sheet, sheet.parentWidget());
    sheet.open();
}

} // namespace corvane
