#include "Kestrix/rendering/CellTextPainter.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrix {
namespace {

// Cells of 8 x 15 with the baseline 4 above the bottom.
const CellTextPainter::Grid grid{8, 15, 4};
constexpr double baseline = 11;

QFont textFont(int pixelSize = 13)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixelSize);
    return font;
}

bool hasEmojiFace()
{
    return std::ranges::any_of(QFontDatabase::families(),
                               [](const QString &family) { return family.contains(QLatin1String("Emoji")); });
}

TEST(CellTextPainter, AClustersGlyphsAreCutToItsOwnCells)
{
    // A font far larger than the cell: the shaped cluster in column 1 overflows on every side.
    CellTextPainter painter(grid);
    QImage image(24, 45, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    const std::vector<SegmentCell> cells{{1, QStringLiteral("W\u0301\u0323")}};
    p.translate(0, 15);
    painter.drawRun(p, textFont(40), cells, 1, baseline);
    p.end();
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inked = image.pixelColor(x, y) != QColor(Qt::black);
            const bool inCell = x >= 8 && x < 16 && y >= 15 && y < 30;
            (inCell ? inside : outside) += inked ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST(CellTextPainter, ScalarsNoFontHasLeaveNoBoxes)
{
    // U+0364 and U+0354 are in none of the tests' faces; the marks that are keep their places.
    CellTextPainter painter(grid);
    const QPointF origin(8, baseline);
    const auto placed =
        painter.layOutText(textFont(), QStringLiteral("Z\u0364\u0311\u0324\u0354"), origin, 1);
    ASSERT_FALSE(placed.empty());
    for (const CellTextPainter::PlacedGlyph &glyph : placed) {
        EXPECT_NE(glyph.glyph, 0u);
        EXPECT_EQ(glyph.clip, std::make_optional(QRectF(8, 0, 8, 15)));
    }
    EXPECT_EQ(painter.layOutText(textFont(), QStringLiteral("Z\u0311\u0324"), origin, 1).size(),
              placed.size());
}

TEST(CellTextPainter, PicturesComeFromTheEmojiFaceAndJoinedSequencesAsOneGlyph)
{
    ASSERT_TRUE(hasEmojiFace()) << "the tests' emoji face is missing: run scripts/install-deps";
    struct Case {
        QString text;
        bool picture;
    };
    const Case cases[] = {
        {QStringLiteral("\u2615"), true},                           // a picture by default
        {QStringLiteral("\u2714\uFE0F"), true},                     // a picture by its selector
        {QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"), true}, // joined by the face
        {QStringLiteral("\U0001F44D\U0001F3FD"), true},             // with a skin tone
        {QStringLiteral("\u2615\uFE0E"), false},                    // text by its selector
        {QStringLiteral("\u2714\uFE0E"), false},
    };
    CellTextPainter painter(grid);
    for (const Case &c : cases) {
        const auto placed = painter.layOutText(textFont(), c.text, QPointF(0, baseline), 2);
        ASSERT_FALSE(placed.empty()) << c.text.toStdString();
        EXPECT_EQ(placed[0].font.familyName().contains(QLatin1String("Emoji")), c.picture)
            << c.text.toStdString();
        if (c.picture) {
            EXPECT_EQ(placed.size(), 1u) << c.text.toStdString();
        }
    }
}

TEST(CellTextPainter, ANarrowPictureCharacterIsDrawnFromTheEmojiFace)
{
    ASSERT_TRUE(hasEmojiFace()) << "the tests' emoji face is missing: run scripts/install-deps";
    // The cell's own face has U+2615 in black and white; the run's direct path must not take it.
    CellTextPainter painter(grid);
    const std::vector<SegmentCell> cells{{0, QStringLiteral("a")}, {1, QStringLiteral("\u2615")}};
    const auto placed = painter.layOutRun(textFont(), cells, 1, baseline);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_FALSE(placed[0].font.familyName().contains(QLatin1String("Emoji")));
    EXPECT_FALSE(placed[0].clip);
    EXPECT_TRUE(placed[1].font.familyName().contains(QLatin1String("Emoji")));
}

bool samePlacement(const std::vector<CellTextPainter::PlacedGlyph> &a,
                   const std::vector<CellTextPainter::PlacedGlyph> &b)
{
    return std::ranges::equal(a, b, [](const auto &x, const auto &y) {
        return x.font == y.font && x.glyph == y.glyph && x.origin == y.origin && x.scale == y.scale &&
               x.clip == y.clip;
    });
}

TEST(CellTextPainter, AClusterLaidOutAgainAfterAScreenfulOfOthersLandsAsItDidFirst)
{
    // More distinct clusters than a screen of 200 x 80 cells holds, so what was shaped first has
    // moved to the older table by the time it is asked for again; the same text in another font is
    // shaped on its own.
    CellTextPainter painter(grid);
    const QPointF origin(8, baseline);
    const QString text = QStringLiteral("q\u0301\u0323");
    const auto first = painter.layOutText(textFont(), text, origin, 1);
    const auto larger = painter.layOutText(textFont(26), text, origin, 1);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(samePlacement(first, larger));
    for (char16_t base = 0x4E00; base < 0x4E00 + 17000; ++base) {
        painter.layOutText(textFont(), QString(QChar(base)) + QChar(0x301), origin, 2);
    }
    EXPECT_TRUE(samePlacement(painter.layOutText(textFont(), text, origin, 1), first));
    EXPECT_TRUE(samePlacement(painter.layOutText(textFont(26), text, origin, 1), larger));
}

} // namespace
} // namespace kestrix
