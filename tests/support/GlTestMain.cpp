// Test entry for OpenGL tests: a QApplication on a real X server (the test runs under
// xvfb-run) with a 3.3 core profile as the default surface format.
#include <QApplication>
#include <QSurfaceFormat>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Only the fonts the tests were written against, with none of the system's or the user's
    // font configuration: another machine's fonts would change what the drawing tests see.
    qputenv("FONTCONFIG_FILE", CALVERO_TEST_FONTCONFIG);
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calvero"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
