/*
 * Feeds sixel data to a Terminal as a DCS string with final byte q and checks the rasters it hands
 * to its delegate. BitmapDelegate records each raster it receives, and SixelFixture wraps each
 * test's data in the escape sequence and returns the single raster it produced. Pixels are
 * compared as RGBA byte quads, and default colours are built from the terminal's ANSI palette.
 * Each decode appends to the same delegate, so tests clear its list before decoding again.
 */
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/graphics/SixelDcsHandler.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrix {
namespace {

// One raster as the delegate received it: four bytes per pixel, rows stored one after another.
struct Bitmap {
    std::vector<uint8_t> bytes;
    int64_t width = 0;
    int64_t height = 0;

    // The offset is (row × width + col) × 4; for width 2, col 1 and row 3 it is (6 + 1) × 4 = 28.
    std::array<uint8_t, 4> at(int64_t col, int64_t row) const
    {
        const auto i = static_cast<size_t>((row * width + col) * 4);
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
};

class BitmapDelegate final : public TerminalDelegate {
public:
    // Copies the shared bytes into a vector of its own, so a recorded raster keeps the pixels it
    // was handed.
    void terminalBitmapImage(Terminal &, const SharedBytes &pixels, int64_t width, int64_t height) override
    {
        bitmaps.push_back({{pixels.bytes.begin(), pixels.bytes.end()}, width, height});
    }
    std::vector<Bitmap> bitmaps;
};

struct SixelFixture : ::testing::Test {
    BitmapDelegate delegate;
    Terminal terminal{&delegate, TerminalOptions{}};

    // Expects exactly one raster per call; if none arrived it returns an empty Bitmap, so the
    // caller's size checks fail instead of indexing into nothing.
    Bitmap decode(std::string_view sixel)
    {
        terminal.feedString("\x1bPq" + std::string(sixel) + "\x1b\\");
        EXPECT_EQ(delegate.bitmaps.size(), 1u);
        return delegate.bitmaps.empty() ? Bitmap{} : delegate.bitmaps.back();
    }

    // Palette channels are 16-bit, so shifting right by 8 keeps the high byte (0xFFFF becomes
    // 255), and alpha is always opaque.
    std::array<uint8_t, 4> defaultColor(size_t index) const
    {
        const Color &c = terminal.defaultAnsiColors().at(index);
        return {static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                static_cast<uint8_t>(c.blue >> 8), 255};
    }
};

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba transparent{0, 0, 0, 0};

TEST_F(SixelFixture, DecodesRastersOfTheSizeTheSixelsReach)
{
    struct Case {
        std::string_view data;
        int64_t width;
        int64_t height;
        Rgba everyPixel;
    };
    // Space 2 gives RGB percentages and space 1 gives hue, lightness and saturation; here hue 0
    // paints blue, 120 red and 240 green, while the undefined register 999 paints transparent.
    const Case cases[] = {
        {"#0;2;100;0;0#0~~-", 2, 6, red},
        {"#0;2;100;0;0#0~~", 2, 6, red},
        {"#0;2;0;0;100#0!5~", 5, 6, blue},
        {"#1;1;0;50;100#1~", 1, 6, blue},
        {"#1;1;120;50;100#1~", 1, 6, red},
        {"#1;1;240;50;100#1~", 1, 6, green},
        {"#999~", 1, 6, transparent},
        // Raster attributes before the first colour are not read.
        {"\"1;1;40;40#0;2;0;100;0#0~~", 2, 6, green},
        // Only the bits set reach down: "A" (2) ends at row 2.
        {"#0;2;100;0;0#0A", 1, 2, transparent},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.data);
        delegate.bitmaps.clear();
        const Bitmap bitmap = decode(each.data);
        ASSERT_EQ(bitmap.width, each.width);
        ASSERT_EQ(bitmap.height, each.height);
        ASSERT_EQ(bitmap.bytes.size(), static_cast<size_t>(each.width * each.height * 4));
        // Only the case ending in "A" has pixels that differ by row, so it is checked row by row
        // instead of by edge columns.
        if (each.data.back() != 'A') {
            for (int64_t row = 0; row < bitmap.height; ++row) {
                EXPECT_EQ(bitmap.at(0, row), each.everyPixel);
                EXPECT_EQ(bitmap.at(bitmap.width - 1, row), each.everyPixel);
            }
        } else {
            EXPECT_EQ(bitmap.at(0, 0), transparent);
            EXPECT_EQ(bitmap.at(0, 1), red);
        }
    }
}

TEST_F(SixelFixture, RegistersFallBackToTheDefaultColoursAndUnknownSpacesDefineNothing)
{
    EXPECT_EQ(decode("#3~").at(0, 0), defaultColor(3));
    delegate.bitmaps.clear();
    // Space 5 defines nothing, so register 0 keeps its default colour down to row 5.
    EXPECT_EQ(decode("#0;5;1;2;3#0~").at(0, 5), defaultColor(0));
    delegate.bitmaps.clear();
    // "?" is a sixel with no bits set: it widens the raster by one column but reaches no row, so
    // the height stays 0.
    const Bitmap grey = decode("#2;2;50;50;50#2?");
    EXPECT_EQ(grey.width, 1);
    EXPECT_EQ(grey.height, 0);
}

TEST_F(SixelFixture, LaterPassesOverpaintAndANumberlessColourEndsTheImage)
{
    // "$" returns to the band's first column, so the second colour paints over the first in the
    // same pixels.
    const Bitmap overpainted = decode("#0;2;100;0;0#0~$#1;2;0;100;0#1~");
    EXPECT_EQ(overpainted.width, 1);
    EXPECT_EQ(overpainted.at(0, 3), green);

    delegate.bitmaps.clear();
    // The bare "#" ends the image, so the "~" after it paints nothing and the width stays 1.
    const Bitmap stopped = decode("#0;2;100;0;0#0~#~");
    EXPECT_EQ(stopped.width, 1);
    EXPECT_EQ(stopped.height, 6);
    EXPECT_EQ(stopped.at(0, 0), red);
}

TEST_F(SixelFixture, SixelsBeforeAnyColourPaintWithRegisterZero)
{
    struct Case {
        std::string_view data;
        int64_t width;
        int64_t height;
    };
    // Monochrome encoders select no colour; some give the raster attributes first.
    const Case cases[] = {
        {"~~~~", 4, 6},
        {"~~~-~~", 3, 12},
        {"\"1;1;4;6~~~~-", 4, 6},
        {"!3~$-~", 3, 12},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.data);
        delegate.bitmaps.clear();
        const Bitmap bitmap = decode(each.data);
        ASSERT_EQ(bitmap.width, each.width);
        ASSERT_EQ(bitmap.height, each.height);
        EXPECT_EQ(bitmap.at(0, 0), defaultColor(0));
        // 11 % height is row 11 for the 12-row images and row 5 for the 6-row ones, the last row
        // either way.
        EXPECT_EQ(bitmap.at(0, 11 % each.height), defaultColor(0));
    }
    delegate.bitmaps.clear();
    const Bitmap mixed = decode("~#1;2;100;0;0#1~");
    ASSERT_EQ(mixed.width, 2);
    EXPECT_EQ(mixed.at(0, 5), defaultColor(0));
    EXPECT_EQ(mixed.at(1, 5), red);
}

TEST_F(SixelFixture, DataWithoutSixelsHandsOverAnEmptyRaster)
{
    for (std::string_view data : {"", "\"1;1;10;10", "#0;2;100;0;0$-"}) {
        delegate.bitmaps.clear();
        const Bitmap empty = decode(data);
        EXPECT_EQ(empty.width, 0) << data;
        EXPECT_EQ(empty.height, 0) << data;
        EXPECT_TRUE(empty.bytes.empty()) << data;
    }
}

TEST_F(SixelFixture, ColourListsSkipOneSeparatorAndEndAtTheSecond)
{
    // "#1;;2" selects register 1 and defines nothing; the "2" that follows is skipped.
    const Bitmap bitmap = decode("#1;2;0;0;100#1;;2~");
    EXPECT_EQ(bitmap.at(0, 0), blue);
}

TEST(SixelHls, ConvertsHueLightnessAndSaturation)
{
    // The packed result has red in the high byte and blue in the low byte; zero saturation at
    // lightness 50 gives grey 0x7F in each channel.
    EXPECT_EQ(SixelDcsHandler::sixelHlsToRgb(0, 50, 100), 0x0000FFu);
    EXPECT_EQ(SixelDcsHandler::sixelHlsToRgb(120, 50, 100), 0xFF0000u);
    EXPECT_EQ(SixelDcsHandler::sixelHlsToRgb(240, 50, 100), 0x00FF00u);
    EXPECT_EQ(SixelDcsHandler::sixelHlsToRgb(0, 50, 0), 0x7F7F7Fu);
    EXPECT_EQ(SixelDcsHandler::sixelHlsToRgb(360, 100, 100), 0xFFFFFFu);
}

TEST_F(SixelFixture, HostileExtentsRepeatsAndRegistersStayBounded)
{
    // A repeat count far beyond any screen, a colour number that overflows, bands far below.
    std::string hostile = "#99999999999999999999;2;100;0;0#99999999999999999999!99999999999999999999~";
    for (int band = 0; band < 1000; ++band) {
        hostile += "-";
    }
    hostile += "~";
    const Bitmap bitmap = decode(hostile);
    // The overflowing repeat count is clamped to the widest raster, and the thousand bands are cut
    // to stay within the pixel bound.
    EXPECT_EQ(bitmap.width, SixelDcsHandler::maximumWidth);
    EXPECT_LE(bitmap.width * bitmap.height, SixelDcsHandler::maximumPixels);
    EXPECT_EQ(bitmap.bytes.size(), static_cast<size_t>(bitmap.width * bitmap.height * 4));
    // The huge register is never defined, so it paints transparent.
    EXPECT_EQ(bitmap.at(0, 0), transparent);
}

TEST_F(SixelFixture, PaintingStopsOnceItHasCoveredTheRasterManyTimes)
{
    // Each "$!64~" paints the whole 64 × 6 raster again; far more repeats than any image needs.
    std::string data = "#0;2;100;0;0#0";
    // 200,000 passes over 64 × 6 pixels each paint far more pixels than the raster holds.
    for (int pass = 0; pass < 200'000; ++pass) {
        data += "$!64~";
    }
    data += "$#1;2;0;100;0#1~";
    const Bitmap bitmap = decode(data);
    EXPECT_EQ(bitmap.width, 64);
    // The last colour comes after the painting budget ran out.
    EXPECT_EQ(bitmap.at(0, 0), red);
}

TEST(SixelWithoutDelegate, DropsTheRaster)
{
    // With no delegate the raster is discarded, and the text after the string terminator still
    // lands at the first cell.
    Terminal terminal(nullptr, TerminalOptions{});
    terminal.feedString("\x1bPq#0;2;100;0;0#0~~\x1b\\ok");
    EXPECT_EQ(terminal.characterAt(0, 0), "o");
}

} // namespace
} // namespace kestrix
