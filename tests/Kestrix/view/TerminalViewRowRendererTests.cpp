/*
 * Checks how the terminal view paints its grid into a QImage: cell backgrounds and margins,
 * selection, Kitty images and placeholders, clusters, underlines and emoji. RendererFixture feeds
 * escape sequences through the view, then draw() paints into an image pre-filled with a marker
 * colour, so any pixel the renderer skipped still shows that colour. Kitty tests either attach
 * images straight to a buffer line or, through storeQuadrantImage, fill the terminal's Kitty state
 * before feeding placeholder characters. The tests after these check two helpers directly: the
 * straight-to-premultiplied RGBA conversion and aspect-fit rectangle maths.
 */
#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/graphics/KittyGraphicsState.h"
#include "Kestrix/rendering/AppleImage.h"
#include "tests/Kestrix/view/TerminalViewTestSupport.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::ViewFixture;
using Color_ = Attribute::Color;

// Magenta fill for draw(); a pixel still this colour was not painted by the renderer.
const QColor untouched(255, 0, 255);

// A 10 × 3 grid of 8 × 15 cells; the frame is 95 wide with the scroller, and `extraHeight` below
// the last row.
struct RendererFixture : ::testing::Test {
    // Width 95 is the 10 × 8 = 80 pixel grid plus 15 for the scroller; height 45 is 3 rows of 15
    // pixels.
    explicit RendererFixture(int extraHeight = 0)
        : f(QRect(0, 0, 95, 45 + extraHeight))
    {
    }

    void feed(std::string_view text) { f.view->feedHostOutput(text); }

    // Without a dirty rectangle the whole image is painted; with one, only what the renderer
    // chooses to draw inside it changes, which the dirty-rectangle tests rely on.
    QImage draw(std::optional<QRectF> dirty = std::nullopt)
    {
        QImage image(f.view->size(), QImage::Format_ARGB32);
        image.fill(untouched);
        QPainter painter(&image);
        f.view->drawTerminalContents(painter, dirty.value_or(QRectF(image.rect())),
                                     f.terminal().buffer()->yDisp());
        return image;
    }

    // Resolves a 256-colour palette index through the view's own colour mapping, so expectations
    // follow whatever palette the view uses.
    QColor palette(uint8_t index) { return f.view->nsColor(Color_::ansi256(index), false, false, true); }
    QColor nativeBg() { return f.view->nativeBackgroundColor(); }

    // Puts the image on buffer line `row`, bypassing the escape-sequence parser.
    void attach(std::shared_ptr<AppleImage> image, int64_t row = 0)
    {
        f.terminal().buffer()->appendLineImage(std::move(image), row);
    }

    // Builds an image exactly one cell (8 × 15) in size; with kittyZ set it is marked as a Kitty
    // image with that z-index and id, otherwise it stays a plain image.
    static std::shared_ptr<AppleImage> solidImage(QColor color, std::optional<int64_t> kittyZ,
                                                  uint32_t id = 1)
    {
        QImage pixels(8, 15, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(color);
        auto image = std::make_shared<AppleImage>(pixels, 8, 15, 0);
        if (kittyZ) {
            image->kittyIsKitty = true;
            image->kittyZIndex = *kittyZ;
            image->kittyImageId = id;
        }
        return image;
    }

    ViewFixture f;
};

// The red cell sits in column 9 (x 72 to 79); x 84 and 94 lie past the 80-pixel grid and must show
// the default background, not the cell's red. Row 2 is erased with a blue background, which
// likewise ends at x 79.
TEST_F(RendererFixture, RightMarginShowsTheDefaultBackgroundBesideALastCellWithItsOwn)
{
    feed("\x1b[1;10H\x1b[41m \x1b[2;1H\x1b[44m\x1b[K");
    const QImage image = draw();
    EXPECT_EQ(image.pixelColor(9 * 8 + 4, 7), palette(1));
    EXPECT_EQ(image.pixelColor(84, 7), nativeBg());
    EXPECT_EQ(image.pixelColor(94, 7), nativeBg());
    // A whole row of colour stops at the grid too.
    EXPECT_EQ(image.pixelColor(2, 22), palette(4));
    EXPECT_EQ(image.pixelColor(79, 22), palette(4));
    EXPECT_EQ(image.pixelColor(84, 22), nativeBg());
}

// The same row ends in default-background cells, so the colour set with setNativeBackgroundColor
// fills through column 9 and on to x 94.
TEST_F(RendererFixture, DefaultBackgroundOnTheLastCellRunsOnToTheFrameEdge)
{
    f.view->setNativeBackgroundColor(QColor(10, 20, 30));
    feed("\x1b[41mab\x1b[0m");
    const QImage image = draw();
    EXPECT_EQ(image.pixelColor(4, 2), palette(1));
    EXPECT_EQ(image.pixelColor(60, 2), QColor(10, 20, 30));
    EXPECT_EQ(image.pixelColor(94, 2), QColor(10, 20, 30));
}

// Columns 1 and 2 are selected (the end column 3 is excluded), so x 12 and 20 show the selection
// colour while columns 0 and 3 keep the green background.
TEST_F(RendererFixture, SelectionColourIsPaintedInsteadOfTheCellBackground)
{
    feed("\x1b[42m    ");
    f.view->selection()->setSelection({1, 0}, {3, 0});
    const QImage image = draw();
    EXPECT_EQ(image.pixelColor(4, 1), palette(2));
    EXPECT_EQ(image.pixelColor(12, 1), f.view->selectedTextBackgroundColor());
    EXPECT_EQ(image.pixelColor(20, 1), f.view->selectedTextBackgroundColor());
    EXPECT_EQ(image.pixelColor(28, 1), palette(2));
}

TEST_F(RendererFixture, KittyImagesBelowZeroLieUnderTheTextAndTheRestOverIt)
{
    // A full block in red fills the cell, as text would.
    feed("\x1b[31m\u2588");
    // Z -1 places the green image under the red block, so the block's red shows at the cell
    // centre.
    attach(solidImage(Qt::green, -1));
    EXPECT_EQ(draw().pixelColor(4, 7), palette(1));

    // Both new images have z of at least 0 and so lie over the text; blue at z 1 is drawn last and
    // wins.
    attach(solidImage(Qt::blue, 1, 2));
    attach(solidImage(Qt::yellow, 0, 9));
    // Sorted by z: yellow (z 0) first, blue (z 1) over it.
    EXPECT_EQ(draw().pixelColor(4, 7), QColor(Qt::blue));
}

// The image is shifted 3 right and 5 down, covering x 3 to 10 and y 5 to 19, so (4, 2) and (1, 7)
// fall outside it while (10, 14) is green even though it lies in column 1.
TEST_F(RendererFixture, KittyPixelOffsetsMoveTheImageRightAndDownWithinItsCell)
{
    auto image = solidImage(Qt::green, 0);
    image->kittyPixelOffsetX = 3;
    image->kittyPixelOffsetY = 5;
    attach(image);
    const QImage drawn = draw();
    EXPECT_NE(drawn.pixelColor(4, 2), QColor(Qt::green));
    EXPECT_NE(drawn.pixelColor(1, 7), QColor(Qt::green));
    EXPECT_EQ(drawn.pixelColor(4, 7), QColor(Qt::green));
    EXPECT_EQ(drawn.pixelColor(10, 14), QColor(Qt::green));
}

TEST_F(RendererFixture, ImagesWithoutKittyPlacementAreDrawnOverTheText)
{
    // An image with no Kitty placement is drawn over the red block, unlike the z -1 image above.
    feed("\x1b[31m\u2588");
    attach(solidImage(Qt::green, std::nullopt));
    EXPECT_EQ(draw().pixelColor(4, 7), QColor(Qt::green));
}

struct TallRendererFixture : RendererFixture {
    // Seven extra pixels give a 52-pixel-high frame with a strip at y 45 to 51 under the three
    // 15-pixel rows.
    TallRendererFixture()
        : RendererFixture(7)
    {
    }
};

TEST_F(TallRendererFixture, StripBelowTheLastWholeRowShowsTheDefaultBackground)
{
    ASSERT_EQ(f.terminal().rows(), 3);
    // Red background on row 3 only; y 44 is its last pixel line, y 49 falls in the strip below the
    // grid.
    feed("\x1b[41m\x1b[3;1H\x1b[K");
    EXPECT_EQ(draw().pixelColor(40, 49), nativeBg());
    EXPECT_EQ(draw().pixelColor(40, 44), palette(1));
    // A rectangle over the first row alone leaves the strip and the rows under it alone.
    const QImage top = draw(QRectF(0, 0, 95, 10));
    EXPECT_EQ(top.pixelColor(40, 49), untouched);
    EXPECT_EQ(top.pixelColor(40, 40), untouched);
}

TEST_F(RendererFixture, DoubleHeightRowStaysInItsBandAndIsDrawnAcrossTheWholeWidth)
{
    // DEC double-height line on row 2, band y 15 to 29. The check at x 60 shows the row filled
    // inside the dirty rectangle; y 10 and y 34 lie outside the band and must not turn red.
    feed("\x1b[2;1H\x1b#3\x1b[41m\x1b[K");
    // Only the right half of the view needs drawing.
    const QImage image = draw(QRectF(48, 0, 47, 45));
    EXPECT_EQ(image.pixelColor(60, 22), palette(1));
    EXPECT_NE(image.pixelColor(60, 10), palette(1));
    EXPECT_NE(image.pixelColor(60, 34), palette(1));
}

TEST_F(RendererFixture, CellsAfterClustersAndFallbackTextSitOnTheirOwnColumns)
{
    // Row 0 is the reference; every other row differs only in its first cell. The heart is wider
    // than its cell, so the comparison starts one cell further on.
    feed("xAxWx\r\n");
    feed("e\u0301\u0323AxWx\r\n");
    feed("\u2764\uFE0EAxWx");
    const QImage image = draw();
    const QImage reference = image.copy(16, 0, 24, 15);
    EXPECT_EQ(image.copy(16, 15, 24, 15), reference);
    EXPECT_EQ(image.copy(16, 30, 24, 15), reference);
}

TEST_F(RendererFixture, UnderlinesOfEveryKindAreDrawnUnderTheirCellsInTheUnderlineColour)
{
    // Single, double, curly, dotted and dashed underlines, then strikethrough.
    const char *kinds[] = {"4", "4:2", "4:3", "4:4", "4:5", "9"};
    for (const char *kind : kinds) {
        feed("\x1b[H\x1b[2J\x1b[");
        feed(kind);
        // The SGR sets a red underline colour; the cursor moves two columns and four spaces fill
        // columns 2 to 5, that is x 16 to 47.
        feed(";58:2::255:0:0m\x1b[2C    \x1b[0m");
        const QImage image = draw();
        int red = 0;
        int redOutside = 0;
        for (int y = 0; y < 15; ++y) {
            for (int x = 0; x < 95; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                const bool isRed = pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
                // Strikethrough is not checked for red; any non-background pixel counts, so its
                // line must still stay within x 16 to 47.
                const bool isStrike = std::string_view(kind) == "9";
                const bool colour = isStrike ? pixel != nativeBg() : isRed;
                if (colour) {
                    (x >= 16 && x < 48 ? red : redOutside) += 1;
                }
            }
        }
        EXPECT_GT(red, 4) << kind;
        EXPECT_EQ(redOutside, 0) << kind;
    }
}

TEST_F(RendererFixture, PictureEmojiAreDrawnInColourAndTextStyleEmojiAsText)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_TRUE(std::ranges::any_of(families, [](const QString &family) { return family.contains("Emoji"); }))
        << "the tests' emoji face is missing: run scripts/install-deps";
    // Counts pixels in the first two columns of a row whose red and blue differ by more than 60, a
    // rough test for coloured (non-grey) ink.
    const auto colouredPixels = [&](int row) {
        const QImage image = draw();
        int coloured = 0;
        for (int y = row * 15; y < row * 15 + 15; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                coloured += std::abs(pixel.red() - pixel.blue()) > 60 ? 1 : 0;
            }
        }
        return coloured;
    };
    // Row 0 is a picture emoji, row 1 a text-default emoji forced to picture with U+FE0F, row 2
    // the same emoji with no selector, which must render without colour.
    feed("\U0001F600\r\n\u263A\uFE0F\r\n\u263A");
    EXPECT_GT(colouredPixels(0), 10);
    EXPECT_GT(colouredPixels(1), 10);
    EXPECT_EQ(colouredPixels(2), 0);
}

// A 16 × 30 picture of four quadrants, stored as Kitty image `id` with a virtual placement of
// `cols` × `rows` cells.
void storeQuadrantImage(Terminal &t, uint32_t id, uint32_t placementId, int64_t cols, int64_t rows)
{
    // Each quadrant is one cell (8 × 15), so a 2 × 2 placement shows one colour per cell.
    const QColor quadrants[2][2] = {{Qt::red, Qt::green}, {Qt::blue, Qt::yellow}};
    ImageBytes pixels;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Pixels are pushed in straight RGBA byte order, row by row.
            const QColor c = quadrants[y / 15][x / 8];
            pixels.insert(pixels.end(), {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                                         static_cast<uint8_t>(c.blue()), 255});
        }
    }
    t.kittyGraphics().state.imagesById.emplace(
        id, KittyGraphicsImage{KittyGraphicsPayload::rgba(std::move(pixels), 16, 30), 16 * 30 * 4, 1, 1});
    t.kittyGraphics().state.placementsByKey[{id, placementId}] = KittyPlacementRecord{
        .imageId = id, .placementId = placementId, .cols = cols, .rows = rows, .isVirtual = true};
}

TEST_F(RendererFixture, KittyPlaceholderCellsShowTheirSliceOfThePlacement)
{
    // Placement 2 of image 5 is virtual, so it is shown only through placeholder characters.
    storeQuadrantImage(f.terminal(), 5, 2, 2, 2);
    // Image 5 (foreground), placement 2 (underline colour): two rows of two cells from column 1.
    feed("\x1b[38;5;5;58;5;2m\x1b[1;2H\U0010EEEE\u0305\u0305\U0010EEEE"
         "\x1b[2;2H\U0010EEEE\u030D\u0305\U0010EEEE");
    const QImage image = draw();
    EXPECT_EQ(image.pixelColor(8 + 4, 7), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(16 + 4, 7), QColor(Qt::green));
    EXPECT_EQ(image.pixelColor(8 + 4, 15 + 7), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(16 + 4, 15 + 7), QColor(Qt::yellow));
    // Nothing spills out of the cells.
    EXPECT_EQ(image.pixelColor(4, 7), nativeBg());
    EXPECT_EQ(image.pixelColor(24 + 4, 15 + 7), nativeBg());
}

TEST_F(RendererFixture, KittyPlaceholdersWithoutAMatchingPlacementOrImageShowNothing)
{
    // Only 1 × 1 placement 2 exists for image 5; image 9 has a placement but no stored pixels.
    storeQuadrantImage(f.terminal(), 5, 2, 1, 1);
    f.terminal().kittyGraphics().state.placementsByKey[{9, 1}] =
        KittyPlacementRecord{.imageId = 9, .placementId = 1, .cols = 1, .rows = 1, .isVirtual = true};
    // Outside the 1 × 1 placement; another placement id; an image that is not stored; a placement of
    // the other screen.
    feed("\x1b[38;5;5;58;5;2m\U0010EEEE\u0305\u030D \x1b[58;5;3m\U0010EEEE \x1b[38;5;9;58;5;1m\U0010EEEE");
    // The last case is added only after the first three are fed; it marks placement 7 as belonging
    // to the alternate screen while the main screen is shown.
    f.terminal().kittyGraphics().state.placementsByKey[{5, 7}] = KittyPlacementRecord{
        .imageId = 5, .placementId = 7, .cols = 1, .rows = 1, .isVirtual = true, .isAlternateBuffer = true};
    feed("\x1b[38;5;5;58;5;7m \U0010EEEE");
    const QImage image = draw();
    for (int col : {0, 2, 4, 6}) {
        EXPECT_EQ(image.pixelColor(col * 8 + 4, 7), nativeBg()) << col;
    }
    // Placement id 0 takes any placement of the image.
    feed("\x1b[2;1H\x1b[38;5;5;59m\U0010EEEE");
    // The whole picture shrinks into the one cell: red at its top left, yellow at its bottom right.
    const QImage any = draw();
    EXPECT_EQ(any.pixelColor(1, 15 + 2), QColor(Qt::red));
    EXPECT_EQ(any.pixelColor(6, 15 + 12), QColor(Qt::yellow));
}

TEST(StraightRgba, ColoursArePremultipliedAndUnusableSizesGiveNothing)
{
    // One straight-alpha pixel: full red at alpha 128.
    const std::vector<uint8_t> pixel{255, 0, 0, 128};
    const auto image = imageFromStraightRgba(pixel, 1, 1);
    ASSERT_TRUE(image);
    const QRgb premultiplied = reinterpret_cast<const QRgb *>(image->constBits())[0];
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&premultiplied);
    EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
    // Byte order follows RGBA8888 in memory, so red premultiplied by 128/255 gives 128 and alpha
    // stays 128.
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[3], 128);
    // Four bytes are too few for 2 × 1 pixels; zero, negative and 2^20 × 2^20 sizes are all
    // rejected too.
    EXPECT_EQ(imageFromStraightRgba(pixel, 2, 1), std::nullopt);
    EXPECT_EQ(imageFromStraightRgba(pixel, 0, 1), std::nullopt);
    EXPECT_EQ(imageFromStraightRgba(pixel, -1, -1), std::nullopt);
    EXPECT_EQ(imageFromStraightRgba(pixel, 1 << 20, 1 << 20), std::nullopt);

    // Every alpha against every colour step, on two rows: the same bytes Qt's own conversion gives.
    std::vector<uint8_t> many;
    // 256 alphas times 7 colours is 1792 pixels of 4 bytes each.
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour : {0, 1, 127, 128, 200, 254, 255}) {
            many.insert(many.end(), {static_cast<uint8_t>(colour), static_cast<uint8_t>(255 - colour),
                                     static_cast<uint8_t>(alpha ^ colour), static_cast<uint8_t>(alpha)});
        }
    }
    // The 7168 bytes split into two rows of 896 pixels: size / 8 is the width, since each row
    // holds half of the 4-byte pixels.
    const int64_t width = static_cast<int64_t>(many.size() / 8);
    const auto converted = imageFromStraightRgba(many, width, 2);
    ASSERT_TRUE(converted);
    const QImage expected = QImage(many.data(), static_cast<int>(width), 2, static_cast<qsizetype>(width * 4),
                                   QImage::Format_RGBA8888)
                                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(*converted, expected);
}

TEST(AspectFit, ScalesToFitAndCentres)
{
    // A 20 × 10 source in a 10 × 10 box scales by 0.5 to 10 × 5 and is centred 2.5 down; a source
    // with zero width returns the target rectangle as it stands.
    EXPECT_EQ(aspectFitRect({20, 10}, {0, 0, 10, 10}), QRectF(0, 2.5, 10, 5));
    EXPECT_EQ(aspectFitRect({0, 10}, {1, 2, 10, 10}), QRectF(1, 2, 10, 10));
}

} // namespace
} // namespace kestrix
