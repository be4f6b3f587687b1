#include "corvane/ui/Sheet.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Sheet, AFrameIsFittedWithinTheScreenMovedAndShrunkAsLittleAsNeeded)
{
    const QRect available(0, 30, 1280, 970); // a 1000-pixel-high screen under a 30-pixel panel
    struct Case {
        QRect frame;
        QSize minimum;
        QRect fitted;
    };
    const Case cases[] = {
        {{100, 100, 800, 600}, {}, {100, 100, 800, 600}},          // already whole: left alone
        {{300, 250, 1202, 785}, {}, {78, 215, 1202, 785}},         // off the bottom right: moved in
        {{-50, 0, 400, 300}, {}, {0, 30, 400, 300}},               // off the top left, under the panel
        {{0, 30, 1202, 2000}, {}, {0, 30, 1202, 970}},             // taller than the screen: shrunk
        {{500, 500, 1400, 900}, {}, {0, 100, 1280, 900}},          // wider than the screen: shrunk
        {{500, 500, 400, 300}, {400, 1200}, {500, 30, 400, 1200}}, // cannot shrink: top on screen
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fittedWithin(available, c.frame, c.minimum), c.fitted)
            << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x" << c.frame.height();
    }
}

TEST(Sheet, ASheetLargerThanTheScreenOpensWholeOnIt)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDialog sheet(&window);
    sheet.setMinimumSize(200, 150);
    const QRect available = window.screen()->availableGeometry();
    sheet.resize(available.size() + QSize(400, 600));
    openSheet(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_TRUE(available.contains(sheet.frameGeometry()))
        << sheet.frameGeometry().width() << "x" << sheet.frameGeometry().height();
    sheet.reject();
}

// A new window steps down and right of the one it was asked from, and stays whole on the screen
// when that one is in the screen's corner.
TEST(Sheet, ANewWindowCascadesFromItsWindowWholeOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget previous;
    previous.resize(available.width() / 2, available.height() / 2);
    previous.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&previous));
    for (const bool inTheCorner : {false, true}) {
        previous.move(inTheCorner
                          ? available.bottomRight() -
                                QPoint(previous.frameGeometry().width(), previous.frameGeometry().height()) +
                                QPoint(1, 1)
                          : available.topLeft());
        QWidget window;
        window.resize(previous.size());
        placeNewWindow(window, &previous);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(available.contains(window.frameGeometry())) << inTheCorner;
        if (!inTheCorner) {
            EXPECT_EQ(window.frameGeometry().topLeft(), previous.frameGeometry().topLeft() + QPoint(30, 30));
        }
    }
}

} // namespace
} // namespace corvane
