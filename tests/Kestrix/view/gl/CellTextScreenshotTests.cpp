// Screenshots of cell text from both renderers at scale 1 and 2: a cluster no font fully covers stays
// in its cell, and text shown as a picture comes from the colour emoji face, joined sequences whole.
// Runs on a real X server with OpenGL 3.3; the pictures are saved to the temporary folder.
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"
#include "Kestrix/view/MetalView.h"
#include "Kestrix/view/TerminalViewMetalFrame.h"
#include "tests/Kestrix/view/TerminalViewTestSupport.h"
#include "tests/support/PixelComparison.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrix {
namespace {

using testing::ViewFixture;

constexpr int cols = 12;
constexpr int rows = 4;
constexpr int cellWidth = 8;
constexpr int cellHeight = 15;

// Row 0: a letter with marks two of which no font has, then a bar; row 1 the same without the marks;
// row 2: a hot beverage, a heavy check mark with the emoji selector and the rainbow flag sequence.
constexpr std::string_view screen = "\x1b[?25l"
                                    "Z\u0364\u0311\u0324\u0354|\r\n"
                                    "Z|\r\n"
                                    "\u2615 \u2714\uFE0F \U0001F3F3\uFE0F\u200D\U0001F308";

// The pixels of cells [first, first + count) of a row, at the picture's scale.
QImage cells(const QImage &picture, int row, int first, int count, int scale)
{
    return picture.copy(first * cellWidth * scale, row * cellHeight * scale, count * cellWidth * scale,
                        cellHeight * scale);
}

bool isColoured(QColor pixel)
{
    const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
    const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
    return high - low > 24;
}

struct CellTextScreenshots : ::testing::Test {
    CellTextScreenshots()
        : f(ViewFixture::gridFrame(cols, rows))
    {
        f.view->feedHostOutput(screen);
    }

    QImage paintedByQPainter(int scale)
    {
        QImage image(f.view->size() * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        f.view->drawTerminalContents(painter, QRectF(f.view->rect()), f.terminal().buffer()->yDisp());
        painter.end();
        image.setDevicePixelRatio(1);
        return image;
    }

    // The view's frame as the GPU renderer builds it at the scale, drawn into a surface of that many
    // pixels per point.
    QImage drawnOnTheGpu(int scale)
    {
        MetalView surface;
        surface.resize(f.view->size() * scale);
        MetalTerminalRenderer renderer(nullptr, &surface);
        surface.setDelegate(&renderer);
        surface.grabFramebuffer();
        EXPECT_TRUE(renderer.isReady());
        renderer.setClearColor(f.view->nativeBackgroundColor());
        renderer.setFrameBuilder(
            [&](double) { return renderer.buildFrameDrawData(scale, makeMetalFrameSource(*f.view)); });
        return surface.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    void expectCellText(const QImage &picture, int scale, const QString &name)
    {
        picture.save(
            QDir::temp().filePath(QStringLiteral("kestrix-cell-text-%1-%2x.png").arg(name).arg(scale)));
        SCOPED_TRACE(name.toStdString() + " at scale " + std::to_string(scale));
        // The marks no font has leave the bar and every cell after it as they are without the marks.
        EXPECT_TRUE(cells(picture, 0, 1, cols - 1, scale) == cells(picture, 1, 1, cols - 1, scale))
            << "the cluster reaches into the cells after it";

        if (!hasEmojiFace()) {
            return;
        }
        const QImage beverage = cells(picture, 2, 0, 2, scale);
        EXPECT_GT(countPixels(beverage, isColoured), 10 * scale * scale);
        const QImage check = cells(picture, 2, 3, 2, scale);
        EXPECT_GT(countPixels(check, isColoured), 10 * scale * scale);
        // The joined flag: its left cell holds the red top and the violet bottom stripes, where the
        // parts drawn one beside the other would show the white flag.
        const QImage flagLeft = cells(picture, 2, 6, 1, scale);
        EXPECT_GT(
            countPixels(flagLeft, [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }),
            2 * scale * scale);
        EXPECT_GT(countPixels(flagLeft,
                              [](QColor c) { return c.blue() > 120 && c.red() < 160 && c.green() < 100; }),
                  2 * scale * scale);
        EXPECT_EQ(countPixels(flagLeft,
                              [](QColor c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; }),
                  0);
    }

    static bool hasEmojiFace()
    {
        return std::ranges::any_of(QFontDatabase::families(), [](const QString &family) {
            return family.contains(QLatin1String("Emoji"));
        });
    }

    ViewFixture f;
};

TEST_F(CellTextScreenshots, QPainterKeepsClustersInTheirCellsAndDrawsPicturesFromTheEmojiFace)
{
    for (const int scale : {1, 2}) {
        expectCellText(paintedByQPainter(scale), scale, QStringLiteral("qpainter"));
    }
}

TEST_F(CellTextScreenshots, GpuKeepsClustersInTheirCellsAndDrawsPicturesFromTheEmojiFace)
{
    for (const int scale : {1, 2}) {
        expectCellText(drawnOnTheGpu(scale), scale, QStringLiteral("gpu"));
    }
}

} // namespace
} // namespace kestrix
