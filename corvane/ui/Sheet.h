#pragma once

#include <QDialog>
#include <QPointer>

namespace corvane {

// `frame` made no larger than `available` (but no smaller than `minimum`), then moved as little
// as needed to lie whole within it; a frame larger than the screen keeps its top-left corner on it.
QRect fittedWithin(const QRect &available, const QRect &frame, const QSize &minimum);
// Puts a window of its own (a settings window, a sheet) over the middle of `over`'s window,
// shrunk and moved as little as needed to be whole on that window's screen.
void centreOver(QWidget &sheet, const QWidget *over);
// Places a new main window a step down and right of `after`, whole on `after`'s screen; with no
// `after`, only keeps its size within the primary screen and leaves the place to the window manager.
void placeNewWindow(QWidget &window, const QWidget *after);
// Opens a sheet over the middle of its parent's window; Escape closes it, as any dialog. When
// it closes, the keyboard goes back to the window under it: to the widget that had it before,
// or to the one the sheet's own work gave it to (a session it opened).
void openSheet(QDialog &sheet);
// Whether the user is in `widget`'s window or in a sheet over it.
bool userIsInWindowOf(const QWidget &widget);

// Presents a window-modal sheet held in `slot`, unless one is shown there already. When the
// sheet closes, by its own buttons or by the window manager, the slot empties and the sheet
// is deleted.
template <class SheetType, class MakeSheet>
SheetType *presentSheet(QObject *owner, QPointer<SheetType> &slot, MakeSheet makeSheet)
{
    if (slot) {
        return slot;
    }
    SheetType *sheet = makeSheet();
    slot = sheet;
    QObject::connect(sheet, &QDialog::finished, owner, [&slot, sheet] {
        if (slot == sheet) {
            slot = nullptr;
        }
        sheet->deleteLater();
    });
    openSheet(*sheet);
    return sheet;
}

} // namespace corvane
