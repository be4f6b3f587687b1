/*
 * These tests cover three things: the cache that decodes stored Kitty images, the reader of an
 * image's pixel size, and the grouping of virtual placements. Payloads are put into a
 * KittyGraphicsState with storeKittyImage, then asked of a KittyImageDecodeCache by image id. The
 * tests check its byte budget, its reuse of a decoded image (same cacheKey) and how keepOnlyStored
 * lets entries go. Images larger than largestDecodedAtOnce are handed to a ManualWorkExecutor,
 * whose jobs wait until runAll, so each test sees exactly what was queued and when it runs.
 */
#include "Kestrix/rendering/KittyPlaceholderImages.h"
#include "tests/support/KittyImages.h"
#include "tests/support/ManualWorkExecutor.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// Raw RGBA payload of width × height × 4 bytes, each 200; a 4 × 4 image is 64 bytes.
KittyGraphicsPayload rgba(int64_t width, int64_t height)
{
    return KittyGraphicsPayload::rgba(ImageBytes(static_cast<size_t>(width * height * 4), 200), width,
                                      height);
}

TEST(KittyImageDecodeCache, EachImageIsDecodedOnceAndImagesBeyondTheBudgetAreNotShown)
{
    KittyGraphicsState state;
    storeKittyImage(state, 1, rgba(4, 4));
    storeKittyImage(state, 2, solidPng(QSize(4, 4)));
    storeKittyImage(state, 3, rgba(4, 4));
    storeKittyImage(state, 4, KittyGraphicsPayload::png({1, 2, 3}));
    // Room for two 4 × 4 images.
    KittyImageDecodeCache images(2 * 4 * 4 * 4);
    const std::optional<QImage> first = images.image(1, state);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(4, 4));
    // An equal cacheKey on a second ask shows the cached QImage is returned rather than a new
    // decode.
    EXPECT_EQ(first->cacheKey(), images.image(1, state)->cacheKey());
    EXPECT_EQ(images.image(2, state)->pixelColor(0, 0), QColor(Qt::green));
    // Images 1 and 2 already fill the 128-byte budget, so the third 64-byte image is refused
    // rather than evicting one.
    EXPECT_EQ(images.image(3, state), std::nullopt);
    // Three bytes are no valid PNG, so decoding fails and nothing is shown.
    EXPECT_EQ(images.image(4, state), std::nullopt);
    EXPECT_EQ(images.image(9, state), std::nullopt);
    // Only the two decoded images count; refused and failed ones add nothing.
    EXPECT_EQ(images.decodedBytes(), 2 * 4 * 4 * 4);
}

TEST(KittyImageDecodeCache, AnImageIsDecodedAgainOnlyWhenSentAnewAndGoesWithTheStore)
{
    KittyGraphicsState state;
    storeKittyImage(state, 1, solidPng(QSize(4, 4)));
    storeKittyImage(state, 2, rgba(8, 8));
    // A 256-byte budget: the 64-byte first image leaves 192, too little for the 8 × 8 image's 256.
    KittyImageDecodeCache images(8 * 8 * 4);
    const qint64 first = images.image(1, state)->cacheKey();
    EXPECT_EQ(images.image(1, state)->cacheKey(), first);
    // The second does not fit beside the first until the first is sent anew and then dropped.
    EXPECT_EQ(images.image(2, state), std::nullopt);
    storeKittyImage(state, 1, solidPng(QSize(4, 4)), 2);
    // Storing id 1 again makes the cache decode it afresh, giving a new cacheKey.
    EXPECT_NE(images.image(1, state)->cacheKey(), first);
    state.imagesById.erase(1);
    // keepOnlyStored drops every entry whose id left the store, freeing the 64 bytes so image 2
    // now fits.
    images.keepOnlyStored(state);
    EXPECT_EQ(images.decodedBytes(), 0);
    EXPECT_EQ(images.image(2, state)->size(), QSize(8, 8));
}

TEST(KittyImageDecodeCache, ALargeImageIsDecodedElsewhereAndShownOnceReady)
{
    using testing::ManualWorkExecutor;
    // Just past what is decoded at once, and a small one beside it.
    const int64_t side = 1025;
    // 1025 × 1025 = 1,050,625 pixels, above the limit for decoding on the calling thread.
    ASSERT_GT(side * side, KittyImageDecodeCache::largestDecodedAtOnce);
    KittyGraphicsState state;
    storeKittyImage(state, 1, rgba(side, side));
    storeKittyImage(state, 2, rgba(4, 4));
    ManualWorkExecutor executor;
    int readies = 0;
    {
        KittyImageDecodeCache images;
        // The callback is run once a decode handed to the executor finishes; readies counts those
        // calls.
        images.decodeLargeImagesElsewhere(&executor, [&] { ++readies; });
        EXPECT_EQ(images.image(1, state), std::nullopt);
        EXPECT_EQ(images.image(1, state), std::nullopt) << "asked again while it decodes";
        // Both asks for image 1 queued a single job between them.
        ASSERT_EQ(executor.jobs.size(), 1u);
        EXPECT_EQ(images.image(2, state)->size(), QSize(4, 4));
        executor.runAll();
        EXPECT_EQ(readies, 1);
        EXPECT_EQ(images.image(1, state)->size(), QSize(side, side));
        // (1,050,625 + 16) × 4 = 4,202,564 bytes for the large and the small image together.
        EXPECT_EQ(images.decodedBytes(), (side * side + 16) * 4);

        // A cache gone before its decode ends hears nothing of it; the image sent before is let go
        // of on a worker.
        storeKittyImage(state, 1, rgba(side, side), 2);
        EXPECT_EQ(images.image(1, state), std::nullopt);
    }
    // The new decode of id 1 and the release of its earlier image are both queued.
    ASSERT_EQ(executor.jobs.size(), 2u);
    executor.runAll();
    // The second decode finished after the cache was destroyed, so the callback was not run again.
    EXPECT_EQ(readies, 1);
}

// A decoded image of megabytes is handed back on a worker whichever way the cache lets go of it: the
// store no longer holds it, it was sent anew, or the cache goes. Small ones go at once.
TEST(KittyImageDecodeCache, LargeDecodedImagesAreLetGoOfOnAWorker)
{
    using testing::ManualWorkExecutor;
    const int64_t side = 1025;
    // One way of letting image 1 go, and whether its pixels should be released by a queued job.
    struct Case {
        const char *name;
        int64_t side;
        void (*letGo)(KittyGraphicsState &, std::optional<KittyImageDecodeCache> &);
        bool onAWorker;
    };
    const Case cases[] = {
        {"no longer stored", side,
         [](KittyGraphicsState &state, std::optional<KittyImageDecodeCache> &images) {
             state.imagesById.erase(1);
             images->keepOnlyStored(state);
         },
         true},
        {"sent anew", side,
         [](KittyGraphicsState &state, std::optional<KittyImageDecodeCache> &images) {
             storeKittyImage(state, 1, rgba(4, 4), 2);
             images->keepOnlyStored(state);
         },
         true},
        {"the cache goes", side,
         [](KittyGraphicsState &, std::optional<KittyImageDecodeCache> &images) { images.reset(); }, true},
        {"small, no longer stored", 4,
         [](KittyGraphicsState &state, std::optional<KittyImageDecodeCache> &images) {
             state.imagesById.erase(1);
             images->keepOnlyStored(state);
         },
         false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        KittyGraphicsState state;
        storeKittyImage(state, 1, rgba(each.side, each.side));
        ManualWorkExecutor executor;
        // Held in an optional so the "the cache goes" case can destroy it mid-test.
        std::optional<KittyImageDecodeCache> images(std::in_place);
        images->decodeLargeImagesElsewhere(&executor, [] {});
        // For the large side this queues the decode; the small one is decoded at once, and runAll
        // below has nothing to run.
        images->image(1, state);
        executor.runAll();
        const std::optional<QImage> shown = images->image(1, state);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(executor.jobs.empty());
        each.letGo(state, images);
        EXPECT_EQ(executor.jobs.size(), each.onAWorker ? 1u : 0u);
        // While the release job waits, the cache's copy still shares shown's pixels, so shown is
        // not detached.
        EXPECT_EQ(shown->isDetached(), !each.onAWorker);
        executor.runAll();
        // Once the job has run, shown holds the last reference either way.
        EXPECT_TRUE(shown->isDetached());
    }
}

// A size comes from raw dimensions or an encoded header; invalid data, a zero size and a width of
// 2^40 all give nothing.
TEST(KittyImagePixelSize, RawSizesAndEncodedHeadersAreReadWithoutDecoding)
{
    EXPECT_EQ(kittyImagePixelSize(rgba(3, 2)), QSize(3, 2));
    EXPECT_EQ(kittyImagePixelSize(solidPng(QSize(7, 5))), QSize(7, 5));
    EXPECT_EQ(kittyImagePixelSize(KittyGraphicsPayload::png({1, 2, 3})), std::nullopt);
    EXPECT_EQ(kittyImagePixelSize(KittyGraphicsPayload::rgba({}, 0, 0)), std::nullopt);
    EXPECT_EQ(kittyImagePixelSize(KittyGraphicsPayload::rgba({}, int64_t{1} << 40, 1)), std::nullopt);
}

TEST(VirtualPlacements, OnlyVirtualPlacementsOfTheScreenByImageInPlacementIdOrder)
{
    KittyGraphicsState state;
    for (const uint32_t placementId : {9u, 2u, 5u}) {
        state.placementsByKey[{1, placementId}] =
            KittyPlacementRecord{.imageId = 1, .placementId = placementId, .isVirtual = true};
    }
    // Not virtual, so it must not appear in the result.
    state.placementsByKey[{1, 3}] = KittyPlacementRecord{.imageId = 1, .placementId = 3};
    state.placementsByKey[{2, 1}] =
        KittyPlacementRecord{.imageId = 2, .placementId = 1, .isVirtual = true, .isAlternateBuffer = true};
    const VirtualPlacements normal = virtualPlacementsByImage(state, false);
    // Image 2's only placement is on the alternate screen, so the normal screen has one image.
    ASSERT_EQ(normal.size(), 1u);
    std::vector<uint32_t> ids;
    for (const KittyPlacementRecord &record : normal.at(1)) {
        ids.push_back(record.placementId);
    }
    // Inserted as 9, 2, 5, they come back sorted by placement id.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 5, 9}));
    EXPECT_EQ(virtualPlacementsByImage(state, true).at(2).size(), 1u);
}

} // namespace
} // namespace kestrix
