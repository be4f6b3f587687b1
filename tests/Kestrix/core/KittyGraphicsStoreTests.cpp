/*
 * Exercises the terminal's Kitty image store: images inserted under an id, their bytes counted
 * against a cache limit, and eviction that removes unused images before ones still in use, each
 * group oldest access first. Replies are framed in seven- or eight-bit controls. Inflating or
 * cropping that is too large for the parsing thread goes to a work executor, and input is held
 * until that work finishes. Most tests read and write the terminal's graphics state directly. The
 * executor tests feed one stream to a terminal that works inline and to one with a
 * ManualWorkExecutor, then require identical replies, screens and stored bytes.
 */
#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/graphics/KittyPlacementImage.h"
#include "Kestrix/model/Base64.h"
#include "ReportingDelegate.h"
#include "tests/Kestrix/graphics/KittyTestImages.h"
#include "tests/support/ManualWorkExecutor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <zlib.h>

namespace kestrix {
namespace {

using testing::ManualWorkExecutor;
using testing::TerminalWithHost;

// A line image marked as Kitty with the given image id, so the store counts that image as in use;
// size, column and setCol are inert because only the id matters here.
class KittyCellImage : public KittyPlacementImage {
public:
    explicit KittyCellImage(std::optional<uint32_t> imageId)
    {
        kittyIsKitty = true;
        kittyImageId = imageId;
    }
    int64_t pixelWidth() const override { return 1; }
    int64_t pixelHeight() const override { return 1; }
    int64_t col() const override { return 0; }
    void setCol(int64_t) override {}
};

// Zero-filled RGBA of exactly `bytes` bytes, as a (bytes / 4) × 1 image: 400 gives 100 × 1. Byte
// counts in these tests are what the store weighs against its limit.
KittyGraphicsPayload imageOfSize(int64_t bytes)
{
    return KittyGraphicsPayload::rgba(ImageBytes(static_cast<size_t>(bytes)), bytes / 4, 1);
}

// Sorted, so that comparisons do not depend on the order in which the map yields its entries.
std::vector<uint32_t> storedIds(const Terminal &terminal)
{
    std::vector<uint32_t> ids;
    for (const auto &[id, image] : terminal.kittyGraphics().state.imagesById) {
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A 1000-byte limit, so a 600- and a 500-byte image cannot both stay. `state` is a reference into
// the live terminal, so tests can inspect it and seed it.
struct StoreFixture : ::testing::Test {
    StoreFixture() { host.terminal.setKittyImageCacheLimitBytes(1000); }
    TerminalWithHost host;
    Terminal &terminal = host.terminal;
    KittyGraphicsState &state = host.terminal.kittyGraphics().state;
};

// Ids, placement ids and access ticks all start at 1; nothing is mid-upload and no placement is
// under way.
TEST_F(StoreFixture, AStoreStartsEmpty)
{
    EXPECT_TRUE(state.imagesById.empty());
    EXPECT_EQ(state.nextImageId, 1u);
    EXPECT_EQ(state.nextPlacementId, 1u);
    EXPECT_EQ(state.nextImageAccessTick, 1u);
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(terminal.kittyGraphics().placementContext);
}

TEST_F(StoreFixture, StoringUnderAnIdInUseReplacesTheImageAndItsBytes)
{
    // The 400 bytes of the first image leave the total when the second takes its id. The second
    // insert receives access tick 2 because the first took tick 1.
    terminal.kittyGraphics().insertImage(imageOfSize(400), 5, std::nullopt);
    terminal.kittyGraphics().insertImage(imageOfSize(100), 5, std::nullopt);
    EXPECT_EQ(state.totalImageBytes, 100);
    EXPECT_EQ(state.imagesById.at(5).lastAccessTick, 2u);
}

TEST_F(StoreFixture, EvictionDropsTheOldestUnusedImageFirst)
{
    // 600 bytes under image number 7, then 500 more: 1100 exceeds 1000. Neither image is in use,
    // so the one with the older tick goes, and its image-number entry goes with it.
    terminal.kittyGraphics().insertImage(imageOfSize(600), 1, 7);
    terminal.kittyGraphics().insertImage(imageOfSize(500), 2, std::nullopt);
    EXPECT_EQ(storedIds(terminal), (std::vector<uint32_t>{2}));
    EXPECT_EQ(state.totalImageBytes, 500);
    EXPECT_FALSE(state.imageNumbers.contains(7));
}

TEST_F(StoreFixture, ALookupCountsAsUseForEviction)
{
    // Three 400-byte images total 1200. The lookup gives image 1 a tick newer than image 2's, so
    // image 2 is the oldest unused image and is evicted. A lookup of an unknown id returns null.
    terminal.kittyGraphics().insertImage(imageOfSize(400), 1, std::nullopt);
    terminal.kittyGraphics().insertImage(imageOfSize(400), 2, std::nullopt);
    ASSERT_NE(terminal.kittyGraphics().lookupImage(1), nullptr);
    terminal.kittyGraphics().insertImage(imageOfSize(400), 3, std::nullopt);
    EXPECT_EQ(storedIds(terminal), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(terminal.kittyGraphics().lookupImage(9), nullptr);
}

TEST_F(StoreFixture, ImagesInUseGoOnlyWhenUnusedOnesCannotMakeRoom)
{
    terminal.kittyGraphics().insertImage(imageOfSize(600), 1, std::nullopt);
    // A cell image on row 0 of the normal buffer puts image 1 in use.
    terminal.normalBuffer()->appendLineImage(std::make_shared<KittyCellImage>(1), 0);
    // The newest image is the only unused one, so it goes itself.
    terminal.kittyGraphics().insertImage(imageOfSize(500), 2, std::nullopt);
    EXPECT_EQ(storedIds(terminal), (std::vector<uint32_t>{1}));
    // With every image in use (image 4 by a placement record), the oldest in use goes.
    state.placementsByKey[{4, 1}] = KittyPlacementRecord{.imageId = 4, .placementId = 1};
    terminal.kittyGraphics().insertImage(imageOfSize(700), 4, std::nullopt);
    EXPECT_EQ(storedIds(terminal), (std::vector<uint32_t>{4}));
    EXPECT_EQ(state.totalImageBytes, 700);
}

// A host that does what the view does with a Kitty image: label a cell image on the cursor line.
class PlacingDelegate : public testing::ReportingDelegate {
public:
    // Acts like a view. When the terminal hands over a bitmap while a Kitty placement is under
    // way, it labels the cursor's absolute row (y + yBase) with that image's id, and so marks the
    // image as in use.
    void terminalBitmapImage(Terminal &source, const SharedBytes &, int64_t, int64_t) override
    {
        if (const auto &context = source.kittyGraphics().placementContext) {
            source.buffer()->appendLineImage(std::make_shared<KittyCellImage>(context->imageId),
                                             source.buffer()->y() + source.buffer()->yBase());
        }
    }
};

// The same case as the fixture test, driven through the protocol. Image 1 is placed and so in use.
// Image 2 is still acknowledged with OK but evicted at once, leaving 600 bytes.
TEST(KittyGraphicsStore, AnImageShownOnScreenOutlastsANewerUnusedOne)
{
    PlacingDelegate delegate;
    TerminalOptions options = testing::optionsOfSize(10, 5);
    options.kittyImageCacheLimitBytes = 1000;
    Terminal terminal(&delegate, options);
    const auto transmit = [&terminal](std::string_view command, int64_t bytes) {
        // Zero pixels as base64, with width bytes / 4 and height 1: 600 bytes become s=150,v=1.
        const std::string pixels = Base64::encode(std::vector<uint8_t>(static_cast<size_t>(bytes)));
        terminal.feedString("\x1b_G" + std::string(command) + ",s=" + std::to_string(bytes / 4) + ",v=1;" +
                            pixels + "\x1b\\");
    };
    transmit("a=t,i=1", 600);
    terminal.feedString("\x1b_Ga=p,i=1\x1b\\");
    // Cleared so that only the reply to image 2 is compared.
    delegate.sent.clear();
    transmit("a=t,i=2", 500);
    EXPECT_EQ(delegate.sent, "\x1b_Gi=2;OK\x1b\\");
    EXPECT_EQ(storedIds(terminal), (std::vector<uint32_t>{1}));
    EXPECT_EQ(terminal.kittyGraphics().state.totalImageBytes, 600);
}

TEST(KittyGraphicsStore, CompressedTransmissionsKeepTheStoreWithinItsLimit)
{
    PlacingDelegate delegate;
    TerminalOptions options = testing::optionsOfSize(10, 5);
    constexpr int64_t limit = 100000;
    options.kittyImageCacheLimitBytes = limit;
    Terminal terminal(&delegate, options);
    const KittyGraphicsState &state = terminal.kittyGraphics().state;
    // Sides that are no power of two, every fifth image shown, and some ids sent again.
    for (int i = 0; i < 40; ++i) {
        // Sides run from 37 to 154 in steps of 3. The largest, 154 × 154 × 4 = 94,864 bytes, fits
        // the 100,000 limit on its own. Ids 1 + i % 17 recur, a=T (placing) falls on every fifth
        // image, and q=2 silences replies.
        const int side = 37 + i * 3;
        const std::vector<uint8_t> pixels(static_cast<size_t>(side * side * 4), static_cast<uint8_t>(i));
        // compressBound is zlib's worst case for the output, and the buffer is trimmed to the
        // actual size afterwards.
        uLongf size = compressBound(pixels.size());
        std::vector<uint8_t> compressed(size);
        ASSERT_EQ(compress(compressed.data(), &size, pixels.data(), pixels.size()), Z_OK);
        compressed.resize(size);
        const std::string keys = std::string("a=") + (i % 5 == 0 ? "T" : "t") +
                                 ",o=z,q=2,i=" + std::to_string(1 + i % 17) + ",s=" + std::to_string(side) +
                                 ",v=" + std::to_string(side);
        terminal.feedString("\x1b_G" + keys + ";" + Base64::encode(compressed) + "\x1b\\");

        // After every image, the running total must equal the sum of the payloads actually held,
        // each image's byteSize must match its payload, and the total must stay within the limit.
        int64_t held = 0;
        for (const auto &[id, image] : state.imagesById) {
            held += static_cast<int64_t>(image.payload.bytes().size());
            EXPECT_EQ(image.byteSize, static_cast<int64_t>(image.payload.bytes().size()));
        }
        EXPECT_EQ(state.totalImageBytes, held) << "after image " << i;
        EXPECT_LE(state.totalImageBytes, limit) << "after image " << i;
    }
}

// The text of each buffer line, so that two terminals' screens can be compared whole.
std::vector<std::string> screenText(Terminal &terminal)
{
    std::vector<std::string> text;
    for (int64_t row = 0; row < terminal.buffer()->lines().count(); ++row) {
        text.push_back(terminal.buffer()->lines()[row].translateToString(true));
    }
    return text;
}

// Raw pixels of 1,100 x 1,000 sent compressed, then text and a request: more to inflate than the
// parsing thread takes on.
std::string largeCompressedImageThenText()
{
    // 4,400,000 identical bytes compress to little but inflate to a lot. The trailing text and the
    // device-attributes request \x1b[c check that output and replies after the image keep their
    // order.
    const std::vector<uint8_t> pixels(size_t{1100} * 1000 * 4, 7);
    uLongf size = compressBound(pixels.size());
    std::vector<uint8_t> compressed(size);
    EXPECT_EQ(compress(compressed.data(), &size, pixels.data(), pixels.size()), Z_OK);
    compressed.resize(size);
    return "\x1b_Ga=T,o=z,i=9,s=1100,v=1000;" + Base64::encode(compressed) + "\x1b\\after\x1b[c";
}

TEST(KittyGraphicsStore, ALargeInflationRunsElsewhereAndWhatFollowsWaitsInOrder)
{
    const std::string stream = largeCompressedImageThenText();
    PlacingDelegate atOnceHost;
    // The reference terminal has no executor, so it does all the work inline.
    Terminal atOnce(&atOnceHost, testing::optionsOfSize(10, 5));
    atOnce.feedString(stream);

    PlacingDelegate laterHost;
    Terminal later(&laterHost, testing::optionsOfSize(10, 5));
    ManualWorkExecutor executor;
    later.setWorkExecutor(&executor);
    // What follows the image waits with its feeder while the image is being inflated.
    const size_t taken = testing::feedUntilHeld(later, stream);
    EXPECT_LT(taken, stream.size());
    EXPECT_EQ(testing::feedUntilHeld(later, std::string_view(stream).substr(taken)), 0u);
    EXPECT_TRUE(later.isHoldingInput());
    EXPECT_EQ(laterHost.sent, "");
    EXPECT_TRUE(later.kittyGraphics().state.imagesById.empty());
    EXPECT_EQ(screenText(later)[0], "");
    ASSERT_EQ(executor.jobs.size(), 1u);

    // Running the job releases the hold. The rest of the stream is then consumed whole, and the
    // replies, screen and stored pixels match the reference terminal.
    executor.runAll();
    EXPECT_FALSE(later.isHoldingInput());
    EXPECT_EQ(testing::feedUntilHeld(later, std::string_view(stream).substr(taken)), stream.size() - taken);
    EXPECT_EQ(laterHost.sent, atOnceHost.sent);
    EXPECT_EQ(screenText(later), screenText(atOnce));
    const auto &stored = later.kittyGraphics().state.imagesById;
    ASSERT_EQ(stored.count(9), 1u);
    EXPECT_TRUE(std::ranges::equal(stored.at(9).payload.bytes(),
                                   atOnce.kittyGraphics().state.imagesById.at(9).payload.bytes()));
    // Small images are inflated at once.
    later.feedString("\x1b_Ga=t,o=z,q=2,i=4,s=1,v=1;eJxjYGBgAAAABAAB\x1b\\");
    EXPECT_FALSE(later.isHoldingInput());
    EXPECT_TRUE(executor.jobs.empty());
}

TEST(KittyGraphicsStore, ACropOfAnEncodedImageRunsElsewhereAndWhatFollowsWaitsInOrder)
{
    // A stored PNG placed cropped, and one that does not decode: each placement, with its reply or
    // error, the text and the request after it, as at once.
    const ImageBytes png = testing::pngImage(8, 8);
    // Image 5 is an 8 × 8 PNG placed with a 4 × 4 crop at (2, 2). Image 6 holds bytes that do not
    // decode as a PNG. Each placement queues one job, and each is followed by text, with a request
    // at the end.
    const std::string placements = "\x1b_Ga=p,i=5,x=2,y=2,w=4,h=4\x1b\\one\x1b_Ga=p,i=6,w=2\x1b\\two\x1b[c";
    const auto fed = [&](Terminal &terminal) {
        terminal.kittyGraphics().insertImage(KittyGraphicsPayload::png(png), 5, std::nullopt);
        terminal.kittyGraphics().insertImage(KittyGraphicsPayload::png({1, 2, 3}), 6, std::nullopt);
        terminal.feedString(placements);
    };
    PlacingDelegate atOnceHost;
    Terminal atOnce(&atOnceHost, testing::optionsOfSize(10, 5));
    fed(atOnce);
    ASSERT_NE(atOnceHost.sent.find("i=5;OK"), std::string::npos);

    PlacingDelegate laterHost;
    Terminal later(&laterHost, testing::optionsOfSize(10, 5));
    ManualWorkExecutor executor;
    later.setWorkExecutor(&executor);
    fed(later);
    // The second placement is parsed only after the first job runs, so the jobs are queued and run
    // one at a time, with input held before each.
    for (int crop = 0; crop < 2; ++crop) {
        EXPECT_TRUE(later.isHoldingInput());
        ASSERT_EQ(executor.jobs.size(), 1u);
        executor.runAll();
    }
    EXPECT_FALSE(later.isHoldingInput());
    EXPECT_EQ(laterHost.sent, atOnceHost.sent);
    EXPECT_EQ(screenText(later), screenText(atOnce));
    // Both terminals must also end up referencing the same images.
    EXPECT_EQ(later.kittyGraphics().referencedImageIds(), atOnce.kittyGraphics().referencedImageIds());
}

TEST(KittyGraphicsStore, ATerminalGoneBeforeItsImageIsInflatedTakesNothingOfIt)
{
    ManualWorkExecutor executor;
    {
        PlacingDelegate host;
        Terminal terminal(&host, testing::optionsOfSize(10, 5));
        terminal.setWorkExecutor(&executor);
        terminal.feedString(largeCompressedImageThenText());
        ASSERT_TRUE(terminal.isHoldingInput());
    }
    executor.runAll();
}

TEST(KittyGraphicsStore, ChunkedTransmitAndDisplayShowsTheJoinedImage)
{
    PlacingDelegate delegate;
    Terminal terminal(&delegate, testing::optionsOfSize(10, 5));
    // The three pieces join into the same base64 text as a whole one-pixel upload under the first
    // chunk's keys, and one OK follows the final chunk.
    terminal.feedString("\x1b_Ga=T,i=3,s=1,v=1,m=1;AAA\x1b\\");
    terminal.feedString("\x1b_Gm=1;AA\x1b\\");
    terminal.feedString("\x1b_Gm=0;A==\x1b\\");
    EXPECT_EQ(delegate.sent, "\x1b_Gi=3;OK\x1b\\");
    EXPECT_EQ(terminal.kittyGraphics().referencedImageIds(), (std::unordered_set<uint32_t>{3}));
}

TEST(KittyGraphicsStore, TransmitAndDisplayWithoutAnIdShowsButNeitherStoresNorAnswers)
{
    PlacingDelegate delegate;
    Terminal terminal(&delegate, testing::optionsOfSize(10, 5));
    // Without an id, the image is still placed on a line, but it is neither kept in the store nor
    // acknowledged.
    terminal.feedString("\x1b_Ga=T,s=1,v=1;AAAAAA==\x1b\\");
    EXPECT_EQ(delegate.sent, "");
    EXPECT_TRUE(terminal.kittyGraphics().state.imagesById.empty());
    EXPECT_TRUE(terminal.buffer()->hasLinesWithImages());
}

TEST(KittyGraphicsStore, EveryTransmissionGivesTheImageANewRevision)
{
    PlacingDelegate delegate;
    Terminal terminal(&delegate, testing::optionsOfSize(10, 5));
    // The same id, size and data twice: a renderer must still see the second image as new.
    terminal.feedString("\x1b_Ga=t,q=2,i=5,s=1,v=1;AAAAAA==\x1b\\");
    const uint64_t first = terminal.kittyGraphics().state.imagesById.at(5).revision;
    terminal.feedString("\x1b_Ga=t,q=2,i=5,s=1,v=1;AAAAAA==\x1b\\");
    const uint64_t second = terminal.kittyGraphics().state.imagesById.at(5).revision;
    EXPECT_NE(first, second);
    EXPECT_EQ(terminal.kittyGraphics().state.transmissionRevision, second);
    EXPECT_EQ(terminal.kittyGraphics().state.imagesById.size(), 1u);
}

TEST(KittyGraphicsStore, CacheLimitIsClampedToItsRange)
{
    struct Case {
        int64_t limit;
        int64_t storedBytes;
    };
    // A limit of 0 or -5 keeps nothing, so the 4000-byte image is evicted on insert. A limit of
    // 5,000,000,000 keeps it.
    for (const Case &each : {Case{0, 0}, Case{-5, 0}, Case{5000000000, 4000}}) {
        TerminalWithHost host;
        host.terminal.setKittyImageCacheLimitBytes(each.limit);
        host.terminal.kittyGraphics().insertImage(imageOfSize(4000), 1, std::nullopt);
        EXPECT_EQ(host.terminal.kittyGraphics().state.totalImageBytes, each.storedBytes) << each.limit;
    }
}

TEST(KittyGraphicsReplies, RepliesNameTheImageAsTheProtocolDoes)
{
    struct Case {
        KittyGraphicsControl control;
        bool isError;
        std::string expected;
    };
    const KittyGraphicsControl both{.imageId = 3, .imageNumber = 4, .placementId = 2};
    const Case cases[] = {
        {both, true, "\x1b_Gi=3;EINVAL: bad payload\x1b\\"},
        {KittyGraphicsControl{.imageNumber = 4}, true, "\x1b_GI=4;EINVAL: bad payload\x1b\\"},
        {both, false, "\x1b_Gi=3,I=4,p=2;OK\x1b\\"},
        // A command that names no image by "i" or "I" is never answered.
        {KittyGraphicsControl{.placementId = 2}, true, ""},
        {KittyGraphicsControl{.placementId = 2}, false, ""},
        {KittyGraphicsControl{}, false, ""},
        {KittyGraphicsControl{.suppressResponses = 2}, true, ""},
        {KittyGraphicsControl{.suppressResponses = 1}, false, ""},
    };
    for (const Case &each : cases) {
        TerminalWithHost host;
        if (each.isError) {
            host.terminal.kittyGraphics().sendError(each.control, "EINVAL: bad payload");
        } else {
            host.terminal.kittyGraphics().sendOk(each.control, each.control.imageId, each.control.imageNumber,
                                                 each.control.placementId);
        }
        EXPECT_EQ(host.delegate.sent, each.expected);
    }
}

TEST(KittyGraphicsReplies, EightBitControlsFrameRepliesWithC1Bytes)
{
    TerminalWithHost host;
    // After this, replies open with the single byte 0x9F and close with 0x9C instead of ESC
    // sequences.
    host.terminal.feedString("\x1b G"); // S8C1T
    host.terminal.kittyGraphics().sendOk(KittyGraphicsControl{.imageId = 1}, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(host.delegate.sent, "\x9fGi=1;OK\x9c");
}

} // namespace
} // namespace kestrix
