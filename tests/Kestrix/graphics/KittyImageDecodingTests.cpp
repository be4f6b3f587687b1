/*
 * Tests the decoding layer: makeKittyGraphicsPayload turns raw or encoded bytes into a payload,
 * decodeKittyImageToRgba decodes images, and zlib inflation handles compressed direct data.
 * Inflation is checked against limits from kittyInflationLimit, an exact bound for declared pixel
 * sizes. kittyInflateZlib works on a whole buffer and is compared with kittyInflateZlibStreaming
 * as the reference. Other tests check that a requested WorkStop refuses the work and that results
 * are allocated to their exact size. Deflate bombs, built a window at a time, are checked against
 * peak resident memory to show that inflation stops at the declared size.
 */
#include "Kestrix/graphics/KittyGraphicsMedia.h"
#include "Kestrix/graphics/KittyImageDecoding.h"
#include "KittyTestImages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace kestrix {
namespace {

using testing::pngImage;
using testing::zlibCompressed;

// Only format and size are set, so every other field keeps its default, including no compression.
KittyGraphicsControl raw(int64_t format, int64_t width, int64_t height)
{
    KittyGraphicsControl control;
    control.format = format;
    control.width = width;
    control.height = height;
    return control;
}

TEST(KittyImageDecoding, RawPixelsMustMatchTheDeclaredSize)
{
    struct Case {
        KittyGraphicsControl control;
        size_t bytes;
        bool accepted;
    };
    // Format 32 needs exactly width × height × 4 bytes, and format 24 needs × 3: 2 × 2 at format
    // 32 is 16 bytes, so 15 and 17 fail. 10000 × 1 is accepted and 10001 × 1 refused. Zero or
    // negative sizes, an unknown format and an empty buffer all fail.
    const Case cases[] = {
        {raw(32, 2, 2), 16, true}, {raw(32, 2, 2), 15, false},       {raw(32, 2, 2), 17, false},
        {raw(24, 2, 2), 12, true}, {raw(24, 10000, 1), 30000, true}, {raw(24, 10001, 1), 30003, false},
        {raw(24, 0, 1), 0, false}, {raw(32, 1, -1), 4, false},       {raw(7, 1, 1), 4, false},
        {raw(32, 1, 1), 0, false},
    };
    for (const Case &each : cases) {
        const auto payload = makeKittyGraphicsPayload(each.control, ImageBytes(each.bytes));
        EXPECT_EQ(payload.has_value(), each.accepted)
            << "f=" << each.control.format << " s=" << each.control.width << " bytes " << each.bytes;
    }
}

TEST(KittyImageDecoding, RgbGainsAnOpaqueAlpha)
{
    // Three RGB bytes become four, with an alpha of 255, and the payload reports itself as RGBA.
    const auto payload = makeKittyGraphicsPayload(raw(24, 1, 1), {10, 20, 30});
    ASSERT_TRUE(payload && payload->isRgba());
    EXPECT_EQ(std::vector<uint8_t>(payload->bytes().begin(), payload->bytes().end()),
              (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(payload->width(), 1);
}

TEST(KittyImageDecoding, EncodedImagesAreKeptAsTheyCameWhenTheirSizeIsInRange)
{
    const ImageBytes small = pngImage(3, 2);
    // Format 100 with zero sizes keeps the PNG bytes unchanged, and the size is read from the PNG
    // itself.
    const auto payload = makeKittyGraphicsPayload(raw(100, 0, 0), small);
    ASSERT_TRUE(payload && payload->isPng());
    EXPECT_TRUE(std::equal(small.begin(), small.end(), payload->bytes().begin(), payload->bytes().end()));
    EXPECT_EQ(kittyEncodedImageSize(small), (KittyImageSize{3, 2}));

    // A 20000-wide PNG has a readable size but is out of range, so it is refused. Eight arbitrary
    // bytes are no image at all.
    EXPECT_FALSE(makeKittyGraphicsPayload(raw(100, 0, 0), pngImage(20000, 1)));
    EXPECT_FALSE(makeKittyGraphicsPayload(raw(100, 0, 0), {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(kittyEncodedImageSize(pngImage(20000, 1)), (KittyImageSize{20000, 1}));
}

TEST(KittyImageDecoding, EncodedImagesDecodeToStraightRgba)
{
    // Alpha 128 leaves the colour bytes unscaled, so the output is straight rather than
    // premultiplied.
    const auto decoded = decodeKittyImageToRgba(pngImage(2, 1, {200, 100, 50, 128}));
    ASSERT_TRUE(decoded && decoded->isRgba());
    EXPECT_EQ(decoded->width(), 2);
    EXPECT_EQ(decoded->height(), 1);
    EXPECT_EQ(std::vector<uint8_t>(decoded->bytes().begin(), decoded->bytes().end()),
              (std::vector<uint8_t>{200, 100, 50, 128, 200, 100, 50, 128}));
    // A width of 10001 is refused before decoding, and a four-byte signature alone does not
    // decode.
    EXPECT_FALSE(decodeKittyImageToRgba(pngImage(10001, 1)));
    EXPECT_FALSE(decodeKittyImageToRgba(std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
}

TEST(KittyImageDecoding, InflationAcceptsOnlyWholeStreamsWithinTheLimit)
{
    // 200000 copies of one byte compress to a small stream with a large output.
    const ImageBytes plain(200000, 7);
    const std::vector<uint8_t> stream = zlibCompressed(plain);
    EXPECT_EQ(kittyInflateZlib(stream), plain);

    std::vector<uint8_t> truncated(stream.begin(), stream.end() - 10);
    std::vector<uint8_t> corrupt = stream;
    // Byte 2 is the first byte after the two-byte zlib header, so flipping it damages the deflate
    // data.
    corrupt[2] ^= 0xFF;
    EXPECT_FALSE(kittyInflateZlib(truncated));
    EXPECT_FALSE(kittyInflateZlib(corrupt));
    EXPECT_FALSE(kittyInflateZlib({}));
    // A stream that inflates past the limit is refused, not inflated whole.
    EXPECT_FALSE(kittyInflateZlib(stream, {.bytes = 100000}));
    // The bound is inclusive: one byte under the output size refuses the stream, and the exact
    // size accepts it.
    EXPECT_FALSE(kittyInflateZlib(stream, {.bytes = 199999}));
    EXPECT_TRUE(kittyInflateZlib(stream, {.bytes = 200000}));
}

// Runs broken by stretches of noise, so a stream holds literals as well as near and far matches.
ImageBytes mixedPixels(size_t size)
{
    ImageBytes pixels(size);
    uint32_t noise = 12345;
    for (size_t i = 0; i < size; ++i) {
        // The top byte of this step gives noise, while alternate 4096-byte blocks hold a slowly
        // rising run of i / 64.
        noise = noise * 1103515245 + 12345;
        pixels[i] = (i / 4096) % 2 == 0 ? static_cast<uint8_t>(i / 64) : static_cast<uint8_t>(noise >> 24);
    }
    return pixels;
}

std::vector<uint8_t> joined(std::span<const uint8_t> first, std::span<const uint8_t> second)
{
    std::vector<uint8_t> bytes(first.begin(), first.end());
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// Raw pixels inflate whole into their exact size; zlib's streaming inflate is the reference. Both
// give the same bytes or both refuse, and a stream that ends short still comes back short, for the
// format check to refuse.
TEST(KittyImageDecoding, WholeBufferInflationOfRawPixelsAgreesWithStreamingInflation)
{
    // 64 × 64 RGBA is 16384 bytes. pixels holds one extra byte so the "one byte over" case exists,
    // and every expected output is a prefix of pixels.
    constexpr size_t size = 64 * 64 * 4;
    const ImageBytes pixels = mixedPixels(size + 1);
    const std::span<const uint8_t> exact = std::span(pixels).first(size);
    const std::vector<uint8_t> stream = zlibCompressed(exact, Z_BEST_COMPRESSION);
    // Skipping the two-byte zlib header leaves raw deflate data, which the dictionary case places
    // behind a different header.
    const std::span<const uint8_t> deflated = std::span(stream).subspan(2);
    std::vector<uint8_t> badChecksum = stream;
    badChecksum.back() ^= 1;
    std::vector<uint8_t> damaged = stream;
    damaged[stream.size() / 2] ^= 0x55;
    const std::vector<uint8_t> zlibHeader = {0x78, 0xDA};
    const std::vector<uint8_t> dictionaryHeader = {0x78, 0xBB, 0, 0, 0, 1};
    const ImageBytes noise = mixedPixels(8192);

    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        std::optional<size_t> inflatedSize;
    };
    // With isExactSize set, output longer than the limit fails, while output shorter comes back
    // short. Bytes after a complete stream are ignored, so "data after the stream" still gives
    // size.
    const Case cases[] = {
        {"exact size", stream, size},
        {"exact size, stored blocks", zlibCompressed(exact, Z_NO_COMPRESSION), size},
        {"exact size, fastest level", zlibCompressed(exact, Z_BEST_SPEED), size},
        {"one byte short", zlibCompressed(exact.first(size - 1)), size - 1},
        {"one byte over", zlibCompressed(pixels), std::nullopt},
        {"twice over", zlibCompressed(joined(exact, exact)), std::nullopt},
        {"data after the stream", joined(stream, stream), size},
        {"no checksum", {stream.begin(), stream.end() - 4}, std::nullopt},
        {"cut in half",
         {stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2)},
         std::nullopt},
        {"wrong checksum", badChecksum, std::nullopt},
        {"damaged", damaged, std::nullopt},
        {"preset dictionary", joined(dictionaryHeader, deflated), std::nullopt},
        {"header alone", zlibHeader, std::nullopt},
        {"garbage after a header", joined(zlibHeader, std::span(noise).subspan(4096)), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    const KittyInflationLimit limit{.bytes = static_cast<int64_t>(size), .isExactSize = true};
    for (const Case &each : cases) {
        const std::optional<ImageBytes> whole = kittyInflateZlib(each.data, limit);
        const std::optional<ImageBytes> streamed = kittyInflateZlibStreaming(each.data, limit);
        EXPECT_EQ(whole, streamed) << each.name;
        ASSERT_EQ(whole.has_value(), each.inflatedSize.has_value()) << each.name;
        if (whole) {
            EXPECT_EQ(whole->size(), *each.inflatedSize) << each.name;
            EXPECT_TRUE(std::equal(whole->begin(), whole->end(), pixels.begin())) << each.name;
        }
    }
}

// Work told to stop (given up, or its view gone) inflates no further and is refused.
TEST(KittyImageDecoding, InflationToldToStopIsRefused)
{
    // 12 MiB is exactly 1024 × 3072 × 4, so the limit fits the stream and only the stop decides
    // the outcome.
    const ImageBytes pixels(size_t{12} << 20, 9);
    const std::vector<uint8_t> stream = zlibCompressed(pixels);
    KittyGraphicsControl control = raw(32, 1024, 3072);
    control.compression = 'z';
    const KittyInflationLimit limit = kittyInflationLimit(control);
    WorkStop stop;
    stop.request();
    const WorkStop *noStop = nullptr;
    // Each call runs once with no WorkStop and once with one already requested. The empty limit
    // shows that a stop applies even without a size bound.
    for (const WorkStop *given : {noStop, static_cast<const WorkStop *>(&stop)}) {
        const bool stopped = given != nullptr;
        SCOPED_TRACE(stopped ? "told to stop" : "not told");
        EXPECT_EQ(kittyInflateZlib(stream, limit, given).has_value(), !stopped);
        EXPECT_EQ(kittyInflateZlibStreaming(stream, limit, given).has_value(), !stopped);
        EXPECT_EQ(kittyInflateZlibStreaming(stream, {}, given).has_value(), !stopped);
        EXPECT_EQ(decodeKittyDirectPayload(control, stream, given).has_value(), !stopped);
    }
}

// `count` zero bytes after `prefix`, deflated a window at a time so the test never holds them.
std::vector<uint8_t> zlibBomb(std::span<const uint8_t> prefix, size_t count)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::vector<uint8_t> out;
    std::vector<uint8_t> window(65536);
    const std::vector<uint8_t> zeros(65536, 0);
    // pump keeps calling deflate while a window comes back full, since a full window may mean more
    // output is waiting.
    const auto pump = [&](std::span<const uint8_t> input, int flush) {
        stream.next_in = const_cast<Bytef *>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        do {
            stream.next_out = window.data();
            stream.avail_out = static_cast<uInt>(window.size());
            deflate(&stream, flush);
            out.insert(out.end(), window.begin(), window.end() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    pump(prefix, Z_NO_FLUSH);
    for (size_t done = 0; done < count; done += zeros.size()) {
        // Only the last block of zeros is passed with Z_FINISH, which closes the stream.
        pump(zeros, done + zeros.size() < count ? Z_NO_FLUSH : Z_FINISH);
    }
    deflateEnd(&stream);
    return out;
}

TEST(KittyImageDecoding, InflatedImagesHoldExactlyTheirBytesAndNoMoreThanDeclared)
{
    // Sizes that are no power of two: a buffer grown by doubling would keep spare room the store
    // does not count.
    KittyGraphicsControl pixels = raw(32, 600, 600);
    pixels.compression = 'z';
    const ImageBytes exact(600 * 600 * 4, 3);
    const std::optional<ImageBytes> inflated =
        kittyInflateZlib(zlibCompressed(exact), kittyInflationLimit(pixels));
    ASSERT_TRUE(inflated);
    EXPECT_EQ(*inflated, exact);
    // A capacity equal to the size shows the buffer was allocated to its length rather than grown
    // with spare room.
    EXPECT_EQ(inflated->capacity(), inflated->size());

    const ImageBytes png = pngImage(700, 500);
    const std::optional<ImageBytes> encoded =
        kittyInflateZlib(zlibCompressed(png), kittyInflationLimit(raw(100, 0, 0)));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, png);
    EXPECT_EQ(encoded->capacity(), encoded->size());

    // One byte more than s × v pixels is refused; so is one byte less, by the format check.
    const ImageBytes oneMore(600 * 600 * 4 + 1, 3);
    const ImageBytes oneLess(600 * 600 * 4 - 1, 3);
    // oneMore is refused during inflation by the exact limit. oneLess inflates, but is then
    // refused by decodeKittyDirectPayload's size check.
    EXPECT_FALSE(kittyInflateZlib(zlibCompressed(oneMore), kittyInflationLimit(pixels)));
    EXPECT_TRUE(decodeKittyDirectPayload(pixels, zlibCompressed(exact)));
    EXPECT_FALSE(decodeKittyDirectPayload(pixels, zlibCompressed(oneMore)));
    EXPECT_FALSE(decodeKittyDirectPayload(pixels, zlibCompressed(oneLess)));
}

int64_t peakResidentKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is a peak in kilobytes, so a difference between two readings measures how
    // far the bombs raised the peak.
    return usage.ru_maxrss;
}

TEST(KittyImageDecoding, InflationStopsAtWhatTheDeclaredImageNeeds)
{
    const ImageBytes png = pngImage(2, 3);
    const std::vector<uint8_t> pngStream = zlibCompressed(png);
    const ImageBytes pixels(2 * 3 * 4, 9);
    const std::vector<uint8_t> pixelStream = zlibCompressed(pixels);
    KittyGraphicsControl compressed = raw(32, 2, 3);
    compressed.compression = 'z';
    EXPECT_TRUE(decodeKittyDirectPayload(compressed, pixelStream));
    compressed.height = 2;
    // With a height of 2 the image needs 16 bytes, and the 24-byte stream is one row too long, so
    // it is refused.
    EXPECT_FALSE(decodeKittyDirectPayload(compressed, pixelStream));

    KittyGraphicsControl encoded = raw(100, 0, 0);
    encoded.compression = 'z';
    EXPECT_TRUE(decodeKittyDirectPayload(encoded, pngStream));
    // "S" bounds what a file medium reads, never what a direct transmission inflates to.
    encoded.dataSize = 1;
    EXPECT_TRUE(decodeKittyDirectPayload(encoded, pngStream));
}

TEST(KittyImageDecoding, ACompressionBombStopsAtTheDeclaredSize)
{
    // 64 MiB of zeros each, in about 64 KiB of payload: behind 4 declared bytes of raw pixels and
    // behind the header of a 1 × 1 PNG.
    constexpr size_t bombSize = 64 * 1024 * 1024;
    const ImageBytes smallPng = pngImage(1, 1);
    KittyGraphicsControl rawPixels = raw(32, 1, 1);
    KittyGraphicsControl encoded = raw(100, 0, 0);
    const std::pair<KittyGraphicsControl, std::span<const uint8_t>> bombs[] = {
        {rawPixels, {}},
        {encoded, std::span(smallPng).first(33)},
    };
    // The peak is read before the bombs, so the check below measures growth only.
    const int64_t before = peakResidentKilobytes();
    for (auto [control, prefix] : bombs) {
        control.compression = 'z';
        EXPECT_FALSE(decodeKittyDirectPayload(control, zlibBomb(prefix, bombSize)));
    }
    // A bound stops each within a few windows; inflating a bomb whole would take all of it.
    EXPECT_LT(peakResidentKilobytes() - before, 16 * 1024);
}

} // namespace
} // namespace kestrix
