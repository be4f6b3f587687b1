#include "corvane/ui/Sheet.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {

// How far each new window sits from the one it was asked from, as window managers cascade them.
constexpr int cascadeStep = 30;

// The room the window system's frame takes around `window`; before it is first shown a window
// has no frame yet, and will get one like `like`'s.
QSize decorationOf(const QWidget &window, const QWidget *like)
{
    const QSize own = window.frameGeometry().size() - window.size();
    if (window.testAttribute(Qt::WA_WState_Created) && !own.isNull()) {
        return own.expandedTo(QSize(0, 0));
    }
    return like != nullptr ? (like->frameGeometry().size() - like->size()).expandedTo(QSize(0, 0)) : QSize();
}

// Shrinks `window` to the frame it was fitted to, no further than its minimum.
void resizeToFrame(QWidget &window, const QRect &frame, const QSize &decoration)
{
    const QSize size = (frame.size() - decoration).expandedTo(window.minimumSize());
    if (size != window.size()) {
        window.resize(size);
    }
}

} // namespace

QRect fittedWithin(const QRect &available, const QRect &frame, const QSize &minimum)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(minimum));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(),
                               std::max(available.left(), available.right() + 1 - fitted.width())));
    fitted.moveTop(std::clamp(fitted.top(), available.top(),
                              std::max(available.top(), available.bottom() + 1 - fitted.height())));
    return fitted;
}

void centreOver(QWidget &sheet, const QWidget *over)
{
    const QWidget *window = over != nullptr ? over->window() : nullptr;
    QScreen *screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize decoration = decorationOf(sheet, window);
    // Sized first, so it is centred at the size it will have.
    QRect placed(QPoint(), sheet.size() + decoration);
    placed.setSize(placed.size().boundedTo(available.size()).expandedTo(sheet.minimumSize() + decoration));
    placed.moveCenter(window != nullptr ? window->frameGeometry().center() : available.center());
    // Whole on the screen, even when its window is partly off it.
    placed = fittedWithin(available, placed, sheet.minimumSize() + decoration);
    resizeToFrame(sheet, placed, decoration);
    sheet.move(placed.topLeft());
}

void placeNewWindow(QWidget &window, const QWidget *after)
{
    const QWidget *previous = after != nullptr ? after->window() : nullptr;
    QScreen *screen = previous != nullptr ? previous->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QSize decoration = decorationOf(window, previous);
    QRect frame(previous != nullptr ? previous->frameGeometry().topLeft() + QPoint(cascadeStep, cascadeStep)
                                    : available.topLeft(),
                window.size() + decoration);
    frame = fittedWithin(available, frame, window.minimumSize() + decoration);
    resizeToFrame(window, frame, decoration);
    if (previous != nullptr) {
        window.move(frame.topLeft());
    }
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
