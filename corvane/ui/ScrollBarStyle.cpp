/*
 * Styles every scroll bar in the application through one application-wide style sheet: a 12 px
 * transparent track, a rounded, semi-transparent dark thumb that darkens on hover or press, and no
 * arrow buttons.
 */
#include "corvane/ui/ScrollBarStyle.h"

#include <QApplication>

namespace corvane {

void applyScrollBarStyle(QApplication &application)
{
    // Setting the sheet replaces any application style sheet set before it.
    application.setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 12px; margin: 0; }"
        "QScrollBar:horizontal { background: transparent; height: 12px; margin: 0; }"
        "QScrollBar::handle { background: rgba(0, 0, 0, 90); border-radius: 4px; margin: 2px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: rgba(0, 0, 0, 140); }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}

} // namespace corvane
