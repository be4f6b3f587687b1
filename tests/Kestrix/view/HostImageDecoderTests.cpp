#include "Kestrix/view/HostImageDecoder.h"

#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"
#include "tests/support/WaitUntil.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrix {
namespace {

using calvero::testing::spinFor;
using calvero::testing::waitUntil;

std::vector<uint8_t> pngOf(QColor colour, int width = 4, int height = 4)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    image.save(&buffer, "PNG");
    return {encoded.begin(), encoded.end()};
}

// Decodes run when the test says, on the main thread; each result and give-up is recorded in order.
struct ManualDecoder {
    explicit ManualDecoder(HostImageDecoder::Limits limits = {})
        : decoder(std::make_unique<HostImageDecoder>(limits, [this](WorkPiece piece) {
            stops.push_back(piece.stop);
            submitted.push_back([piece = std::move(piece)] {
                piece.work();
                piece.done();
            });
        }))
    {
        decoder->tellOfGivingUp([this] { ++told; });
    }

    void decode(QColor colour, int64_t pixels = 16)
    {
        decoder->decode(SharedBytes::copyOf(pngOf(colour)), pixels, cut,
                        [this](std::optional<HostImageDecoder::Decoded> decoded) {
                            results.push_back(decoded ? decoded->image.pixelColor(0, 0).name()
                                                      : QStringLiteral("given up"));
                        });
    }

    // Runs the next submitted decode and waits for its result on the main thread.
    void runNext()
    {
        ASSERT_FALSE(submitted.empty());
        std::function<void()> decode = std::move(submitted.front());
        submitted.erase(submitted.begin());
        const qsizetype before = results.size();
        decode();
        ASSERT_TRUE(waitUntil([&] { return results.size() > before; }));
    }

    // Two stripes of 4 x 2 points.
    StripeCut cut{false, QSizeF(4, 4), 2, 1, 2};
    std::vector<std::function<void()>> submitted;
    std::vector<std::shared_ptr<WorkStop>> stops;
    QStringList results;
    // Images given up for want of room, told of.
    int told = 0;
    std::unique_ptr<HostImageDecoder> decoder;
};

TEST(HostImageDecoder, ImagesAreDecodedOneAtATimeAndHandedBackInOrder)
{
    ManualDecoder m;
    m.decode(Qt::red);
    m.decode(Qt::green);
    m.decode(Qt::blue);
    EXPECT_EQ(m.submitted.size(), 1u);
    EXPECT_EQ(m.decoder->waitingImages(), 2u);
    for (int i = 0; i < 3; ++i) {
        m.runNext();
        EXPECT_LE(m.submitted.size(), 1u);
    }
    EXPECT_EQ(m.results, (QStringList{"#ff0000", "#00ff00", "#0000ff"}));
    EXPECT_TRUE(m.decoder->isIdle());
}

TEST(HostImageDecoder, TheOldestWaitingImagesAreGivenUpForTheNewest)
{
    // Two may wait: a third waiting gives up the first.
    ManualDecoder byCount({.waitingImages = 2, .waitingBytes = 1 << 20, .pixelsPerSecond = 1 << 30});
    byCount.decode(Qt::red); // decoding
    byCount.decode(Qt::green);
    byCount.decode(Qt::blue);
    byCount.decode(Qt::white);
    ASSERT_TRUE(waitUntil([&] { return byCount.results.size() == 1; }));
    byCount.runNext();
    byCount.runNext();
    byCount.runNext();
    EXPECT_EQ(byCount.results, (QStringList{"given up", "#ff0000", "#0000ff", "#ffffff"}));
    EXPECT_EQ(byCount.told, 1);

    // 100 bytes may wait: a second 60 gives up the first, and 200 alone are given up at once.
    ManualDecoder byBytes({.waitingImages = 8, .waitingBytes = 100, .pixelsPerSecond = 1 << 30});
    byBytes.decode(Qt::red);
    for (const auto &[name, size] : {std::pair{"first", 60}, {"second", 60}, {"large", 200}}) {
        byBytes.decoder->decode(
            SharedBytes::copyOf(std::vector<uint8_t>(size_t(size), 0)), 16, byBytes.cut,
            [&results = byBytes.results, name](std::optional<HostImageDecoder::Decoded> decoded) {
                results.push_back(QString::fromLatin1(name) + (decoded ? " shown" : " not shown"));
            });
    }
    ASSERT_TRUE(waitUntil([&] { return byBytes.results.size() == 2; }));
    EXPECT_EQ(byBytes.decoder->waitingImages(), 1u);
    byBytes.runNext();
    byBytes.runNext();
    EXPECT_EQ(byBytes.results,
              (QStringList{"first not shown", "large not shown", "#ff0000", "second not shown"}));
    // Bytes that do not decode are not given up: nothing to tell of them.
    EXPECT_EQ(byBytes.told, 2);
}

TEST(HostImageDecoder, PixelsBeyondTheRateWaitTheirTurn)
{
    // A second's worth is spent on the first image: the second starts about a second later.
    ManualDecoder m({.waitingImages = 8, .waitingBytes = 1 << 20, .pixelsPerSecond = 10000});
    m.decode(Qt::red, 10000);
    m.decode(Qt::green, 10000);
    m.runNext();
    spinFor(300);
    EXPECT_TRUE(m.submitted.empty());
    ASSERT_TRUE(waitUntil([&] { return !m.submitted.empty(); }, 5000));
    m.runNext();
    EXPECT_EQ(m.results, (QStringList{"#ff0000", "#00ff00"}));
}

// The decode under way is told to stop when its decoder goes, and decoding and converting stop at
// their next check.
TEST(HostImageDecoder, NothingComesBackOnceTheDecoderIsGoneAndItsDecodeIsToldToStop)
{
    ManualDecoder m;
    m.decode(Qt::red);
    m.decode(Qt::green);
    std::vector<std::function<void()>> submitted = std::move(m.submitted);
    ASSERT_EQ(m.stops.size(), 1u);
    ASSERT_TRUE(m.stops.front());
    EXPECT_FALSE(m.stops.front()->requested());
    m.decoder.reset();
    EXPECT_TRUE(m.stops.front()->requested());
    submitted.front()();
    spinFor(50);
    EXPECT_TRUE(m.results.isEmpty());

    WorkStop stopped;
    stopped.request();
    const std::vector<uint8_t> png = pngOf(Qt::red);
    EXPECT_TRUE(decodeHostImage(png));
    EXPECT_FALSE(decodeHostImage(png, &stopped));
    const std::vector<uint8_t> pixels(size_t{600} * 600 * 4, 0x80);
    EXPECT_TRUE(imageFromStraightRgba(pixels, 600, 600));
    EXPECT_FALSE(imageFromStraightRgba(pixels, 600, 600, &stopped));
}

} // namespace
} // namespace kestrix
