#include "Kestrix/rendering/gpu/CoreTextGlyphRasterizer.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace kestrix {
namespace {

// The first glyph of text in the monospace font (or the fallback that supplies it).
std::pair<quint32, QRawFont>
glyphOf(const QString &text, const QString &family = QStringLiteral("DejaVu Sans Mono"), int pixelSize = 26)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    EXPECT_FALSE(runs.isEmpty());
    if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty()) {
        return {0, QRawFont::fromFont(font)};
    }
    return {runs.front().glyphIndexes().front(), runs.front().rawFont()};
}

TEST(CoreTextGlyphRasterizer, SpaceHasNoBitmap)
{
    const auto [glyph, font] = glyphOf(QStringLiteral(" "));
    EXPECT_FALSE(CoreTextGlyphRasterizer().rasterize(glyph, font));
}

TEST(CoreTextGlyphRasterizer, LetterIsWhiteCoverageWithItsInkBox)
{
    const auto [glyph, font] = glyphOf(QStringLiteral("g"));
    const std::optional<GlyphBitmap> bitmap = CoreTextGlyphRasterizer().rasterize(glyph, font);
    ASSERT_TRUE(bitmap);
    EXPECT_FALSE(bitmap->isColor);
    const QRectF bounds = font.boundingRect(glyph);
    EXPECT_EQ(bitmap->bearingX, static_cast<int>(std::floor(bounds.left())));
    // A descender: the ink starts below the baseline.
    EXPECT_EQ(bitmap->bearingY, static_cast<int>(std::floor(-bounds.bottom())));
    EXPECT_LT(bitmap->bearingY, 0);
    EXPECT_EQ(bitmap->width, static_cast<int>(std::ceil(bounds.right()) - std::floor(bounds.left())));
    EXPECT_EQ(bitmap->height, static_cast<int>(std::ceil(-bounds.top()) - std::floor(-bounds.bottom())));
    ASSERT_EQ(bitmap->pixels.size(), static_cast<size_t>(bitmap->width * bitmap->height * 4));
    int opaque = 0;
    for (size_t i = 0; i < bitmap->pixels.size(); i += 4) {
        // Premultiplied white: every channel equals alpha.
        EXPECT_EQ(bitmap->pixels[i], bitmap->pixels[i + 3]);
        opaque += bitmap->pixels[i + 3] == 255 ? 1 : 0;
    }
    EXPECT_GT(opaque, 10);
    // The bitmap's rows run top to bottom: the descender's tail is in the lower rows, the bowl above.
    const auto rowInk = [&](int row) {
        int sum = 0;
        for (int x = 0; x < bitmap->width; ++x) {
            sum += bitmap->pixels[static_cast<size_t>((row * bitmap->width + x) * 4 + 3)];
        }
        return sum;
    };
    EXPECT_GT(rowInk(0), 0);
    EXPECT_GT(rowInk(bitmap->height - 1), 0);
}

TEST(CoreTextGlyphRasterizer, EmojiIsColour)
{
    const auto [glyph, font] = glyphOf(QStringLiteral("😀"), QStringLiteral("Noto Color Emoji"));
    const std::optional<GlyphBitmap> bitmap = CoreTextGlyphRasterizer().rasterize(glyph, font);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->isColor);
}

TEST(CoreTextGlyphRasterizer, FontSmoothingOffDrawsHardEdges)
{
    const auto [glyph, font] = glyphOf(QStringLiteral("o"));
    CoreTextGlyphRasterizer rasterizer;
    const auto partialPixels = [&] {
        const std::optional<GlyphBitmap> bitmap = rasterizer.rasterize(glyph, font);
        EXPECT_TRUE(bitmap);
        int partial = 0;
        for (size_t i = 3; bitmap && i < bitmap->pixels.size(); i += 4) {
            partial += bitmap->pixels[i] != 0 && bitmap->pixels[i] != 255 ? 1 : 0;
        }
        return partial;
    };
    EXPECT_GT(partialPixels(), 0);
    rasterizer.fontSmoothing = false;
    EXPECT_EQ(partialPixels(), 0);
}

TEST(CoreTextGlyphRasterizer, GrayGlyphOfAColourFontIsNotColour)
{
    // Drawn in white, a glyph without colours of its own stays gray even with smoothing off.
    const auto [glyph, font] = glyphOf(QStringLiteral("#"), QStringLiteral("DejaVu Sans"));
    CoreTextGlyphRasterizer rasterizer;
    rasterizer.fontSmoothing = false;
    const std::optional<GlyphBitmap> bitmap = rasterizer.rasterize(glyph, font);
    ASSERT_TRUE(bitmap);
    EXPECT_FALSE(bitmap->isColor);
}

TEST(CoreTextGlyphRasterizer, AGlyphAtAFractionalOriginIsDrawnAsQPainterDrawsItThere)
{
    // A Latin letter and an ideograph from the fallback face, as a wide cell centres it: between
    // pixels. The bitmap, put at its bearing from the whole pixel, covers what QPainter covers.
    const std::pair<quint32, QRawFont> glyphs[] = {
        glyphOf(QStringLiteral("l"), QStringLiteral("DejaVu Sans Mono"), 13),
        glyphOf(QStringLiteral("\u6F22"), QStringLiteral("DejaVu Sans Mono"), 13)};
    const QPoint pixel(20, 30);
    for (const auto &[glyph, font] : glyphs) {
        // QPainter moves a glyph by no finer steps than quarters of a pixel, so the renderer keeps a
        // bitmap for each quarter and draws an origin between two with the one below.
        for (const double fraction : {0.0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9}) {
            const double quarter = std::floor(fraction * 4) / 4;
            SCOPED_TRACE(testing::Message() << font.familyName().toStdString() << " at +" << fraction);
            QImage painted(48, 48, QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            QPainter painter(&painted);
            painter.setPen(Qt::white);
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes({glyph});
            run.setPositions({QPointF(0, 0)});
            painter.drawGlyphRun(QPointF(pixel) + QPointF(fraction, 0), run);
            painter.end();

            const std::optional<GlyphBitmap> bitmap =
                CoreTextGlyphRasterizer().rasterize(glyph, font, 1, 1, quarter);
            ASSERT_TRUE(bitmap);
            QImage placed(48, 48, QImage::Format_ARGB32_Premultiplied);
            placed.fill(Qt::transparent);
            // The bearing is y-up from the origin to the bitmap's lower-left corner.
            const int left = pixel.x() + bitmap->bearingX;
            const int top = pixel.y() - bitmap->bearingY - bitmap->height;
            for (int y = 0; y < bitmap->height; ++y) {
                for (int x = 0; x < bitmap->width; ++x) {
                    const uint8_t alpha =
                        bitmap->pixels[static_cast<size_t>((y * bitmap->width + x) * 4 + 3)];
                    placed.setPixel(left + x, top + y, qRgba(alpha, alpha, alpha, alpha));
                }
            }
            int worst = 0;
            for (int y = 0; y < painted.height(); ++y) {
                for (int x = 0; x < painted.width(); ++x) {
                    worst =
                        std::max(worst, std::abs(qAlpha(painted.pixel(x, y)) - qAlpha(placed.pixel(x, y))));
                }
            }
            EXPECT_EQ(worst, 0);
        }
    }
}

} // namespace
} // namespace kestrix
