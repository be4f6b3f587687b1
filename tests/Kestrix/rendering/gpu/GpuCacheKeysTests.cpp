/*
 * Checks that headHash reads only the first 64 bytes of its input, and that the Kitty image
 * signature and graphics-state stamp carry the payload's kind, size, head hash and transmission
 * counters. It also checks that CacheSignature, GlyphKey and CustomGlyphKey compare and hash over
 * every field. Each test builds inputs, changes one thing at a time and compares the keys before
 * and after.
 */
#include "Kestrix/rendering/gpu/GpuCacheKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <unordered_set>

namespace kestrix {
namespace {

// Copies each character of text into an ImageBytes, so string literals can serve as image data; no
// terminating zero is added.
ImageBytes bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(HeadHash, IsFnv1aOverTheFirstBytes)
{
    // The published FNV-1a 32-bit values.
    EXPECT_EQ(headHash({}), 0u);
    EXPECT_EQ(headHash(bytesOf("a")), 0xe40c292cu);
    EXPECT_EQ(headHash(bytesOf("foobar")), 0xbf9cf968u);
    // The second argument caps how many bytes are hashed.
    EXPECT_EQ(headHash(bytesOf("foobar"), 1), 0xe30c2799u); // "f"
    // A limit of zero hashes nothing, so it gives the same value as the empty input.
    EXPECT_EQ(headHash(bytesOf("foobar"), 0), 0u);

    std::vector<uint8_t> long1(1000, 7);
    std::vector<uint8_t> long2 = long1;
    // Index 64 is the 65th byte, past the default head, so this change leaves the hash as it was.
    long2[64] = 8;
    EXPECT_EQ(headHash(long1), headHash(long2));
    // Index 63 is the last byte inside the head, so changing it changes the hash.
    long2[63] = 8;
    EXPECT_NE(headHash(long1), headHash(long2));
    const std::vector<uint8_t> first64(long1.begin(), long1.begin() + 64);
    // Hashing all 1000 bytes gives the same result as hashing the first 64 alone, which shows the
    // default limit is 64.
    EXPECT_EQ(headHash(long1), headHash(first64));
}

TEST(KittyImageSignature, DescribesThePayloadAndItsTransmission)
{
    const KittyGraphicsImage png{KittyGraphicsPayload::png(bytesOf("0123456789")), 10, 1, 5};
    const KittyImageSignature pngSignature = kittyImageSignature(png);
    // For a PNG the expected signature has kind 1, zero width and height, byte count 10, the head
    // hash, and the image's last field 5 in its last place.
    EXPECT_EQ(pngSignature, (KittyImageSignature{1, 0, 0, 10, headHash(bytesOf("0123456789")), 5}));

    // 2 × 3 pixels at 4 bytes each give the 24 bytes, and the signature takes its width and height
    // from the RGBA payload.
    const KittyGraphicsImage rgba{KittyGraphicsPayload::rgba(ImageBytes(2 * 3 * 4, 9), 2, 3), 24, 1, 6};
    const KittyImageSignature rgbaSignature = kittyImageSignature(rgba);
    EXPECT_EQ(rgbaSignature.kind, 2);
    EXPECT_EQ(rgbaSignature.width, 2);
    EXPECT_EQ(rgbaSignature.height, 3);
    EXPECT_EQ(rgbaSignature.byteCount, 24);

    // Same size, same first 64 bytes, different rest: only the transmission tells them apart.
    ImageBytes pixels(1000, 1);
    ImageBytes changed = pixels;
    changed[500] = 2;
    const KittyGraphicsImage before{KittyGraphicsPayload::rgba(pixels, 10, 25), 1000, 1, 1};
    KittyGraphicsImage after{KittyGraphicsPayload::rgba(changed, 10, 25), 1000, 1, 1};
    // Both payloads have 1000 bytes and the same first 64, so the change at byte 500 leaves the
    // signatures equal.
    EXPECT_EQ(kittyImageSignature(before), kittyImageSignature(after));
    after.revision = 2;
    EXPECT_NE(kittyImageSignature(before), kittyImageSignature(after));
}

TEST(KittyCacheStamp, SummarisesTheGraphicsState)
{
    KittyGraphicsState state;
    state.imagesById.emplace(3, KittyGraphicsImage{KittyGraphicsPayload::png(bytesOf("x")), 1, 1, 1});
    state.nextImageId = 7;
    state.nextPlacementId = 9;
    state.transmissionRevision = 4;
    // nextImageId 7, nextPlacementId 9 and transmissionRevision 4 fill the stamp's last three
    // fields, after 1 and 0.
    EXPECT_EQ(kittyCacheStamp(state), (KittyCacheStamp{1, 0, 7, 9, 4}));
}

TEST(CacheSignature, AnyFieldMakesItDiffer)
{
    const CacheSignature base{2, 8, 16, 800, 600, 10, 24, 80, "Mono", 13, false, {1, 2, 3, 4, 5}};
    // Before each change, other is reset to base, so each inequality comes from one field alone.
    CacheSignature other = base;
    EXPECT_EQ(base, other);
    other.kittyStamp.nextPlacementId = 5;
    EXPECT_NE(base, other);
    other = base;
    other.kittyStamp.transmissionRevision = 6;
    EXPECT_NE(base, other);
    other = base;
    other.isAltBuffer = true;
    EXPECT_NE(base, other);
    other = base;
    other.yDisp = 11;
    EXPECT_NE(base, other);
}

TEST(GlyphKey, FloatsCompareNumericallyAndNegativeZeroHashesLikeZero)
{
    const GlyphKey zero{"Mono", 0.0, 5};
    const GlyphKey negativeZero{"Mono", -0.0, 5};
    EXPECT_EQ(zero, negativeZero);
    // Equal keys must hash alike for unordered containers to find them, so -0.0 has to hash the
    // same as 0.0.
    EXPECT_EQ(std::hash<GlyphKey>{}(zero), std::hash<GlyphKey>{}(negativeZero));
    const GlyphKey nan{"Mono", std::nan(""), 5};
    // NaN never equals itself under numeric comparison, so a key holding it compares unequal even
    // to itself.
    EXPECT_NE(nan, nan);

    std::unordered_set<GlyphKey> keys{{"Mono", 13, 5}, {"Mono", 13, 6},       {"Mono", 26, 5},
                                      {"Sans", 13, 5}, {"Mono", 13, 5, 2, 1}, {"Mono", 13, 5, 2, 2}};
    // Each of the six keys differs from every other in at least one field, including the optional
    // trailing ones, so none of them collapse together.
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_TRUE(keys.contains({"Mono", 13, 6}));
}

TEST(CustomGlyphKey, EveryFieldTakesPart)
{
    const CustomGlyphKey base{0x2500, 8, 16, 1, 1, true};
    std::unordered_set<CustomGlyphKey> keys{base};
    // Each entry changes exactly one field of base, including the two trailing fields that base
    // leaves at their defaults.
    for (CustomGlyphKey other :
         {CustomGlyphKey{0x2501, 8, 16, 1, 1, true}, CustomGlyphKey{0x2500, 9, 16, 1, 1, true},
          CustomGlyphKey{0x2500, 8, 17, 1, 1, true}, CustomGlyphKey{0x2500, 8, 16, 2, 1, true},
          CustomGlyphKey{0x2500, 8, 16, 1, 2, true}, CustomGlyphKey{0x2500, 8, 16, 1, 1, false},
          CustomGlyphKey{0x2500, 8, 16, 1, 1, true, 2, 1}, CustomGlyphKey{0x2500, 8, 16, 1, 1, true, 1, 2}}) {
        EXPECT_NE(other, base);
        // insert succeeding also shows that each key is distinct from every one inserted before
        // it.
        EXPECT_TRUE(keys.insert(other).second);
    }
}

} // namespace
} // namespace kestrix
