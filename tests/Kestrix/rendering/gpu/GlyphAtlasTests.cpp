/*
 * Tests GlyphAtlas with the fake texture factory. It covers clamping of the initial and maximum
 * sizes, shelf packing with a one-pixel gutter around every region, and growth by doubling that
 * keeps earlier regions and pixels. It also covers resets when the atlas is at its cap or growth
 * fails, the frozen state that skips glyphs, row flipping and edge repeating on upload, and the
 * size cap read from KESTRIX_ATLAS_MAX. LogCapture collects the MetalAtlas category so tests can
 * count messages. The atlas's CPU copy, data(), is compared with the fake texture's pixels.
 */
#include "Kestrix/rendering/gpu/GlyphAtlas.h"

#include "FakeGpu.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestrix {
namespace {

// A bitmap whose every pixel is distinct: alpha = 10 × row + column + 1 (rows top to bottom).
GlyphBitmap numberedBitmap(int width, int height)
{
    // For example, a 3 × 2 bitmap has rows 1 2 3 and 11 12 13. All four bytes of a pixel are
    // equal, as premultiplied gray.
    GlyphBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const auto value = static_cast<uint8_t>(10 * row + column + 1);
            bitmap.pixels.insert(bitmap.pixels.end(), {value, value, value, value});
        }
    }
    return bitmap;
}

uint8_t grayAt(const GlyphAtlas &atlas, int x, int y)
{
    // Assumes one byte per pixel and rows size() bytes long, so it applies only to grayscale
    // atlases.
    return atlas.data()[static_cast<size_t>(y) * static_cast<size_t>(atlas.size()) + static_cast<size_t>(x)];
}

const FakeTexture &fakeTexture(const GlyphAtlas &atlas)
{
    // The reference dynamic_cast throws std::bad_cast if the atlas's texture did not come from a
    // FakeTextureFactory.
    return dynamic_cast<const FakeTexture &>(atlas.texture());
}

// The texture holds the atlas's copy wherever something was uploaded; in these tests, everywhere.
void expectTextureMatchesData(const GlyphAtlas &atlas)
{
    EXPECT_EQ(fakeTexture(atlas).width(), atlas.size());
    EXPECT_TRUE(fakeTexture(atlas).pixels == atlas.data());
}

// Fills the current shelf and the rest of the atlas with 30 × 30 glyphs (32 × 32 padded).
std::vector<AtlasRegion> fillWithSquares(GlyphAtlas &atlas)
{
    std::vector<AtlasRegion> regions;
    // A 256 atlas holds 256 / 32 = 8 squares per side, 64 in all.
    const int perSide = atlas.size() / 32;
    for (int i = 0; i < perSide * perSide; ++i) {
        // Dereferences without a check, so every one of these allocations must fit without
        // growing.
        regions.push_back(*atlas.allocate(30, 30));
    }
    return regions;
}

TEST(GlyphAtlas, InitialSizeIsClampedToTheSmallestSizeAndTheCap)
{
    FakeTextureFactory device;
    // A request of 100 is raised to the 256 minimum, while the cap of 8192 stays.
    const auto small = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 100, 8192);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 256);
    EXPECT_EQ(small->maxSize(), 8192);
    EXPECT_EQ(small->data().size(), 256u * 256u);

    // A request of 1024 is limited to the cap of 512, and each pixel takes four bytes.
    const auto capped = GlyphAtlas::create(device, GlyphAtlasFormat::bgra, 1024, 512);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 512);
    EXPECT_EQ(capped->maxSize(), 512);
    EXPECT_EQ(capped->bytesPerPixel(), 4);
    EXPECT_EQ(capped->data().size(), 512u * 512u * 4u);

    // A cap of 100 below the minimum is itself raised to 256, so size and cap are both 256.
    const auto tiny = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 1024, 100);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), 256);
    EXPECT_EQ(tiny->maxSize(), 256);
}

TEST(GlyphAtlas, NoAtlasWithoutItsFirstTexture)
{
    FakeTextureFactory device;
    // Even the smallest 256 texture is refused, so create returns null.
    device.refuseAbove = 128;
    EXPECT_FALSE(GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 1024, 8192));
}

TEST(GlyphAtlas, FirstRegionSitsInsideItsGutterAndTheShelfMovesOn)
{
    FakeTextureFactory device;
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    // The region starts at (1, 1), inside its gutter. The next x is 1 + 10 + 1 = 12, and the shelf
    // is 20 + 2 = 22 high.
    EXPECT_EQ(atlas->allocate(10, 20), (AtlasRegion{1, 1, 10, 20}));
    EXPECT_EQ(atlas->nextX(), 12);
    EXPECT_EQ(atlas->nextY(), 0);
    EXPECT_EQ(atlas->rowHeight(), 22);
    // Placed at 12 + 1 = 13. The shelf keeps its height because 5 + 2 is less than 22.
    EXPECT_EQ(atlas->allocate(5, 5), (AtlasRegion{13, 1, 5, 5}));
    EXPECT_EQ(atlas->rowHeight(), 22);
    EXPECT_FALSE(atlas->didReset());
}

TEST(GlyphAtlas, EmptyOrOversizedGlyphsGetNoRegion)
{
    FakeTextureFactory device;
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 512);
    for (const auto &[width, height] :
         {std::pair{0, 5}, {5, 0}, {-1, 5}, {511, 5}, {5, 600}, {INT32_MAX, 1}}) {
        EXPECT_FALSE(atlas->allocate(width, height)) << width << " x " << height;
        EXPECT_FALSE(atlas->didReset());
    }
    EXPECT_EQ(atlas->size(), 256);
    // 510 + 2 = 512 fits only after growing to the cap.
    EXPECT_EQ(atlas->allocate(510, 510), (AtlasRegion{1, 1, 510, 510}));
    EXPECT_EQ(atlas->size(), 512);
}

TEST(GlyphAtlas, FullAtlasGrowsToTheSmallestDoublingThatFitsAndKeepsRegionsAndPixels)
{
    FakeTextureFactory device;
    LogCapture log("MetalAtlas");
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    const std::vector<AtlasRegion> regions = fillWithSquares(*atlas);
    // The last square sits at 7 × 32 + 1 = 225 on both axes.
    ASSERT_EQ(regions.size(), 64u);
    EXPECT_EQ(regions.back(), (AtlasRegion{225, 225, 30, 30}));
    atlas->upload(numberedBitmap(30, 30), regions.back());
    const std::vector<uint8_t> before = atlas->data();

    // The old area fills y 0 to 255, so the new shelf begins at y 256 and the region at 257,
    // inside its gutter.
    const std::optional<AtlasRegion> next = atlas->allocate(30, 30);
    EXPECT_EQ(next, (AtlasRegion{1, 257, 30, 30}));
    EXPECT_EQ(atlas->size(), 512);
    EXPECT_FALSE(atlas->didReset());
    // Every old pixel keeps its coordinates in the larger copy.
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(grayAt(*atlas, x, y), before[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)]);
        }
    }
    expectTextureMatchesData(*atlas);
    EXPECT_EQ(log.count("glyph atlas (grayscale) grow: 256 -> 512"), 1);

    // A glyph taller than twice the atlas skips a size.
    auto other = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    // 600 + 2 = 602 does not fit in 512, so growth goes straight to 1024.
    EXPECT_EQ(other->allocate(600, 10), (AtlasRegion{1, 1, 600, 10}));
    EXPECT_EQ(other->size(), 1024);
}

TEST(GlyphAtlas, FullAtlasAtItsCapResetsAndLogsOnceUntilItGrows)
{
    FakeTextureFactory device;
    LogCapture log("MetalAtlas");
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::bgra, 256, 256);
    const std::vector<AtlasRegion> regions = fillWithSquares(*atlas);
    GlyphBitmap bitmap = numberedBitmap(30, 30);
    atlas->upload(bitmap, regions.front());

    // At the cap of 256 there is no growth: the atlas clears its copy, restarts packing at (1, 1),
    // and reports the reset for this allocation.
    EXPECT_EQ(atlas->allocate(30, 30), (AtlasRegion{1, 1, 30, 30}));
    EXPECT_TRUE(atlas->didReset());
    EXPECT_EQ(atlas->size(), 256);
    EXPECT_EQ(atlas->nextX(), 32);
    EXPECT_TRUE(
        std::all_of(atlas->data().begin(), atlas->data().end(), [](uint8_t byte) { return byte == 0; }));
    expectTextureMatchesData(*atlas);

    // 63 more fill it again; the 64th resets once more, without a second message.
    int resets = 0;
    // didReset reports only the latest allocate. After the reset, 63 slots remain, so only the
    // 64th allocation resets.
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(atlas->allocate(30, 30));
        resets += atlas->didReset() ? 1 : 0;
    }
    EXPECT_EQ(resets, 1);
    const QString message = "glyph atlas (bgra) reset at size 256: glyph working set exceeds capacity";
    EXPECT_EQ(log.count(message), 1);
    ASSERT_FALSE(log.messages.empty());
    // The reset message is logged as a warning.
    EXPECT_EQ(log.messages.front().type, QtWarningMsg);
}

TEST(GlyphAtlas, GrowthThatTheGpuRefusesIsLoggedAndTheAtlasResets)
{
    FakeTextureFactory device;
    LogCapture log("MetalAtlas");
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    // The limit is set only after creation, so the first texture exists and only growth to 512
    // fails. Both the failure and the fallback reset are logged.
    device.refuseAbove = 256;
    fillWithSquares(*atlas);
    EXPECT_EQ(atlas->allocate(30, 30), (AtlasRegion{1, 1, 30, 30}));
    EXPECT_TRUE(atlas->didReset());
    EXPECT_EQ(atlas->size(), 256);
    EXPECT_EQ(log.count("glyph atlas (grayscale) grow to 512 failed: texture allocation"), 1);
    EXPECT_EQ(log.count("glyph atlas (grayscale) reset at size 256: glyph working set exceeds capacity"), 1);
}

TEST(GlyphAtlas, FrozenFullAtlasSkipsGlyphsAndLogsOnce)
{
    FakeTextureFactory device;
    LogCapture log("MetalAtlas");
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    fillWithSquares(*atlas);
    // A frozen atlas neither grows nor resets. Allocations simply fail, and the critical message
    // appears once across all three attempts.
    atlas->setFrozen(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(atlas->allocate(30, 30));
        EXPECT_FALSE(atlas->didReset());
    }
    EXPECT_EQ(atlas->size(), 256);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].text,
              "glyph atlas (grayscale) frozen and full; glyphs will be skipped this frame");
    EXPECT_EQ(log.messages[0].type, QtCriticalMsg);

    // After unfreezing, the same request grows the atlas as usual.
    atlas->setFrozen(false);
    EXPECT_TRUE(atlas->allocate(30, 30));
    EXPECT_EQ(atlas->size(), 512);
}

TEST(GlyphAtlas, UploadFlipsRowsAndTheGutterRepeatsTheEdges)
{
    FakeTextureFactory device;
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    const AtlasRegion region = *atlas->allocate(3, 2);
    ASSERT_EQ(region, (AtlasRegion{1, 1, 3, 2}));
    // Atlas rows run y-up, so bitmap row 0 lands on atlas row 2 and row 1 on atlas row 1.
    atlas->upload(numberedBitmap(3, 2), region);

    // Bitmap row 0 (the top: 1 2 3) lands on the upper atlas row; the gutter repeats the nearest pixel.
    const std::vector<std::vector<uint8_t>> expected = {
        {11, 11, 12, 13, 13}, // gutter below, a copy of atlas row 1
        {11, 11, 12, 13, 13}, // bitmap row 1
        {1, 1, 2, 3, 3},      // bitmap row 0
        {1, 1, 2, 3, 3},      // gutter above
    };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(grayAt(*atlas, x, y), expected[static_cast<size_t>(y)][static_cast<size_t>(x)])
                << x << "," << y;
        }
    }
    // Pixels just past the padded rectangle, to the right and above, stay zero.
    EXPECT_EQ(grayAt(*atlas, 5, 1), 0);
    EXPECT_EQ(grayAt(*atlas, 1, 4), 0);
    // Only the padded rectangle went up, and it matches.
    const FakeTexture &texture = fakeTexture(*atlas);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(texture.pixels[static_cast<size_t>(y) * 256 + static_cast<size_t>(x)],
                      grayAt(*atlas, x, y));
        }
    }
    // Texture byte 5 lies outside the padded 5 × 4 rectangle, so it keeps the fake's 0xAB fill.
    EXPECT_EQ(texture.pixels[5], 0xAB);
}

TEST(GlyphAtlas, ColourAtlasKeepsAllFourBytes)
{
    FakeTextureFactory device;
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::bgra, 256, 8192);
    const AtlasRegion region = *atlas->allocate(1, 1);
    // A 1 × 1 colour bitmap whose four bytes all differ, so swapped or dropped channels would
    // show.
    GlyphBitmap bitmap{1, 1, 0, 0, {10, 20, 30, 40}, true};
    atlas->upload(bitmap, region);
    const auto pixelAt = [&](int x, int y) {
        const size_t offset = (static_cast<size_t>(y) * 256 + static_cast<size_t>(x)) * 4;
        return std::vector<uint8_t>(atlas->data().begin() + static_cast<ptrdiff_t>(offset),
                                    atlas->data().begin() + static_cast<ptrdiff_t>(offset + 4));
    };
    // The region and its one-pixel gutter make a 3 × 3 block. All nine pixels must carry the
    // single source pixel intact.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(pixelAt(x, y), (std::vector<uint8_t>{10, 20, 30, 40})) << x << "," << y;
        }
    }
}

TEST(GlyphAtlas, BitmapsOfAnotherSizeOrShortOfPixelsAreIgnored)
{
    FakeTextureFactory device;
    auto atlas = GlyphAtlas::create(device, GlyphAtlasFormat::grayscale, 256, 8192);
    const AtlasRegion region = *atlas->allocate(3, 2);
    const int uploadsBefore = fakeTexture(*atlas).uploads;
    // A 2 × 2 bitmap does not match the 3 × 2 region.
    atlas->upload(numberedBitmap(2, 2), region);
    GlyphBitmap short_ = numberedBitmap(3, 2);
    short_.pixels.resize(10);
    // 10 bytes is short of the 3 × 2 × 4 = 24 needed.
    atlas->upload(short_, region);
    // A region at (255, 255) runs past the edge of the 256 atlas.
    atlas->upload(numberedBitmap(3, 2), AtlasRegion{255, 255, 3, 2});
    // All three uploads are dropped: no texture upload happens, and the copy stays all zero.
    EXPECT_EQ(fakeTexture(*atlas).uploads, uploadsBefore);
    EXPECT_TRUE(
        std::all_of(atlas->data().begin(), atlas->data().end(), [](uint8_t byte) { return byte == 0; }));
}

TEST(GlyphAtlas, SizeCapFromTheEnvironmentAndTheGpu)
{
    struct Case {
        std::optional<std::string_view> value;
        bool isColor;
        int maxTextureSize;
        int expected;
    };
    // Unset, the cap is 4096 for colour and 8192 for grayscale. A leading plus is accepted, small
    // or negative values are raised to 256, and large ones are limited by the GPU. Text that is
    // empty, non-numeric, has extra characters, or overflows falls back to the default.
    const Case cases[] = {
        {std::nullopt, true, 16384, 4096},
        {std::nullopt, false, 16384, 8192},
        {"100", false, 16384, 256},
        {"-7", true, 16384, 256},
        {"+2048", true, 16384, 2048},
        {"99999", false, 16384, 16384},
        {"99999", false, 8192, 8192},
        {"abc", true, 16384, 4096},
        {"", false, 16384, 8192},
        {"12px", false, 16384, 8192},
        {" 512", false, 16384, 8192},
        {"+-5", false, 16384, 8192},
        {"99999999999999999999", true, 16384, 4096},
        // Never above what the GPU makes.
        {std::nullopt, false, 4096, 4096},
        {"8192", true, 2048, 2048},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GlyphAtlas::maximumSize(c.isColor, c.maxTextureSize, c.value), c.expected)
            << (c.value ? std::string(*c.value) : "(unset)") << " colour " << c.isColor << " gpu "
            << c.maxTextureSize;
    }
}

TEST(GlyphAtlas, SizeCapReadsKestrixAtlasMax)
{
    // Save the variable first, so it can be restored after the test.
    const QByteArray saved = qgetenv("KESTRIX_ATLAS_MAX");
    qputenv("KESTRIX_ATLAS_MAX", "1000");
    // 1000 comes back unchanged, so the cap is not rounded to a power of two.
    EXPECT_EQ(GlyphAtlas::maximumSize(true, 16384), 1000);
    qunsetenv("KESTRIX_ATLAS_MAX");
    // With the variable unset, the colour default of 4096 applies.
    EXPECT_EQ(GlyphAtlas::maximumSize(true, 16384), 4096);
    if (!saved.isNull()) {
        qputenv("KESTRIX_ATLAS_MAX", saved);
    }
}

} // namespace
} // namespace kestrix
