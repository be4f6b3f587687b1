/*
 * Checks that the application's scroll bar style draws the thumb darker than its track, for a
 * vertical and then a horizontal bar. A scroll area with content far longer than itself is shown.
 * Its bar is grabbed as an image with the thumb at each end of the range. The mean lightness of
 * the quarter holding the thumb is then compared with the opposite quarter.
 */
#include "corvane/ui/ScrollBarStyle.h"

#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Mean lightness of the scroll bar's first or last quarter along its length.
double meanLightness(const QImage &image, Qt::Orientation orientation, bool start)
{
    const int length = orientation == Qt::Vertical ? image.height() : image.width();
    // The start quarter begins at 0 and the end quarter at length minus a quarter: for a bar 283
    // pixels long the quarter is 70, so the end runs over 213 to 282.
    const int from = start ? 0 : length - length / 4;
    double sum = 0;
    int count = 0;
    for (int along = from; along < from + length / 4; ++along) {
        for (int across = 0; across < (orientation == Qt::Vertical ? image.width() : image.height());
             ++across) {
            const QPoint point = orientation == Qt::Vertical ? QPoint(across, along) : QPoint(along, across);
            sum += QColor(image.pixel(point)).lightnessF();
            ++count;
        }
    }
    return sum / count;
}

TEST(ScrollBarStyle, TheThumbIsDrawnDarkerThanItsTrackWhereverTheContentIs)
{
    corvane::applyScrollBarStyle(*qApp);
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollArea area;
        auto *content = new QWidget;
        content->setFixedSize(orientation == Qt::Vertical ? QSize(100, 2000) : QSize(2000, 100));
        area.setWidget(content);
        area.resize(300, 300);
        area.show();
        QScrollBar *bar = orientation == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
        // The 2000-pixel content overflows the 300-pixel area, so a positive maximum shows the bar
        // has room for the thumb to move.
        ASSERT_GT(bar->maximum(), 0);

        // Grabbed within the area: the bar's track is transparent over what lies behind it.
        const QRect barRect(bar->mapTo(&area, QPoint(0, 0)), bar->size());
        bar->setValue(0);
        QImage atStart = area.grab(barRect).toImage();
        // At value 0 the thumb sits in the first quarter, so that quarter must read darker than
        // the last.
        EXPECT_LT(meanLightness(atStart, orientation, true), meanLightness(atStart, orientation, false))
            << "orientation " << orientation;

        bar->setValue(bar->maximum());
        QImage atEnd = area.grab(barRect).toImage();
        EXPECT_LT(meanLightness(atEnd, orientation, false), meanLightness(atEnd, orientation, true))
            << "orientation " << orientation;
    }
    // Clears the application style sheet so tests that follow see the default scroll bars.
    qApp->setStyleSheet(QString());
}

} // namespace
