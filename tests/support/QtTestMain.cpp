// Test entry for Qt tests: one QApplication on the offscreen platform, so widgets can be
// created and laid out without a display.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the fonts the tests were written against, with none of the system's or the user's
    // font configuration: another machine's fonts would change what the drawing tests see.
    qputenv("FONTCONFIG_FILE", CALVERO_TEST_FONTCONFIG);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calvero"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
