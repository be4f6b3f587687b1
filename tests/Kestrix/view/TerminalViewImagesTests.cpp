#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/model/Base64.h"
#include "Kestrix/rendering/AppleImage.h"
#include "tests/Kestrix/graphics/KittyTestImages.h"
#include "tests/Kestrix/view/TerminalViewTestSupport.h"
#include "tests/support/ForwardingTaskQueue.h"
#include "tests/support/WaitUntil.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::ViewFixture;
using Position = std::pair<int64_t, int64_t>;

// 16 × 30: red on top, blue below; two cells wide and two rows high at scale 1.
QImage twoBandImage()
{
    QImage image(16, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 15, 16, 15, Qt::blue);
    return image;
}

std::vector<std::shared_ptr<AppleImage>> stripesOn(Terminal &t, int64_t row)
{
    std::vector<std::shared_ptr<AppleImage>> stripes;
    const BufferLine &line = t.buffer()->lines()[row];
    if (line.images) {
        for (const auto &each : *line.images) {
            stripes.push_back(std::dynamic_pointer_cast<AppleImage>(each));
        }
    }
    return stripes;
}

int64_t stripeCount(Terminal &t)
{
    int64_t count = 0;
    for (int64_t row = 0; row < t.buffer()->lines().count(); ++row) {
        count += static_cast<int64_t>(stripesOn(t, row).size());
    }
    return count;
}

struct ImagesFixture : ::testing::Test {
    // 10 × 6 cells of 8 × 15; the frame is 95 × 90.
    ViewFixture f{ViewFixture::gridFrame(10, 6)};

    QImage draw()
    {
        QImage image(f.view->size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        f.view->drawTerminalContents(painter, QRectF(image.rect()), f.terminal().buffer()->yDisp());
        return image;
    }

    // Encoded images are decoded on the view's executor; their stripes show them once that is done.
    void decoded()
    {
        ASSERT_TRUE(calvero::testing::waitUntil([&] {
            f.runWork();
            return f.view->imageDecoder().isIdle();
        }));
    }
};

TEST_F(ImagesFixture, SizeRequestsGiveTheStripeWidthAndCount)
{
    using R = ImageSizeRequest;
    struct Case {
        R width;
        R height;
        bool preserve;
        double scale;
        int64_t stripeWidth;
        int64_t stripes;
    };
    const Case cases[] = {
        {R::automatic(), R::automatic(), true, 1, 16, 2},
        // Automatic sizes are the image's pixels shown as device pixels.
        {R::automatic(), R::automatic(), true, 2, 8, 1},
        {R::cells(4), R::automatic(), true, 1, 32, 4},
        {R::automatic(), R::cells(1), true, 1, 8, 1},
        {R::pixels(8), R::pixels(45), false, 1, 8, 3},
        {R::percent(50), R::automatic(), false, 1, 47, 2},
        {R::pixels(40), R::pixels(15), true, 1, 40, 1},
        // A host cannot ask for an image of unbounded size.
        {R::pixels(int64_t{1} << 40), R::pixels(int64_t{1} << 40), false, 1, 4096, 274},
        {R::pixels(0), R::automatic(), true, 1, 0, 0},
        {R::pixels(-5), R::pixels(-5), false, 1, 0, 0},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(::testing::Message() << each.stripeWidth << " x " << each.stripes);
        f.backingScale = each.scale;
        f.view->resetFontMetrics();
        f.terminal().feedString("\x1b[H\x1b[2J\x1b[3J");
        f.view->placeImage(twoBandImage(), each.width, each.height, each.preserve);
        EXPECT_EQ(stripeCount(f.terminal()), each.stripes);
        if (each.stripes > 0) {
            EXPECT_EQ(stripesOn(f.terminal(), 0).at(0)->pixelWidth(), each.stripeWidth);
        }
    }
}

TEST_F(ImagesFixture, StripesShowSuccessiveBandsAndTheCursorEndsBelowAtItsColumn)
{
    f.terminal().feedString("\x1b[2;3H");
    f.view->placeImage(twoBandImage(), ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
    EXPECT_EQ(f.terminal().cursorPosition(), Position(2, 3));
    ASSERT_EQ(stripesOn(f.terminal(), 1).size(), 1u);
    EXPECT_EQ(stripesOn(f.terminal(), 1)[0]->col(), 2);
    const QImage drawn = draw();
    EXPECT_EQ(drawn.pixelColor(2 * 8 + 4, 15 + 7), QColor(Qt::red));
    EXPECT_EQ(drawn.pixelColor(2 * 8 + 12, 30 + 14), QColor(Qt::blue));
    EXPECT_NE(drawn.pixelColor(2 * 8 + 4, 45 + 2), QColor(Qt::blue));
}

TEST_F(ImagesFixture, AnImageAtTheBottomScrollsTheScreenAndRepaintsEveryRow)
{
    f.terminal().feedString("\x1b[6;1Htop");
    f.terminal().resetDirtyRows();
    f.terminal().feedString("\x1b[6;1H");
    f.view->placeImage(twoBandImage(), ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
    EXPECT_EQ(f.terminal().dirtyRowRange(), Position(0, 6));
    EXPECT_EQ(f.terminal().cursorPosition(), Position(0, 5));
    // Both stripes went up with their lines: the second sits just above the cursor.
    const Buffer &b = *f.terminal().buffer();
    EXPECT_EQ(stripesOn(f.terminal(), b.yBase() + 4).size(), 1u);
    EXPECT_EQ(stripesOn(f.terminal(), b.yBase() + 3).size(), 1u);
}

TEST_F(ImagesFixture, ImagesPlacedOverAndOverInOnePlaceKeepOnlyTheNewestWithinTheBudget)
{
    // A budget of a few placements of two stripes each, where a host drew hundreds: the oldest go
    // whole, and the newest (green) shows.
    f.terminal().setKittyImageCacheLimitBytes(10000);
    const auto placeAtHome = [&](const QImage &image) {
        f.terminal().feedString("\x1b[H");
        f.view->placeImage(image, ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
    };
    for (int i = 0; i < 300; ++i) {
        placeAtHome(twoBandImage());
    }
    QImage green(16, 30, QImage::Format_ARGB32_Premultiplied);
    green.fill(Qt::green);
    placeAtHome(green);
    const auto top = stripesOn(f.terminal(), 0);
    EXPECT_GE(top.size(), 2u);
    EXPECT_LE(top.size(), 5u);
    EXPECT_EQ(stripesOn(f.terminal(), 1).size(), top.size());
    EXPECT_EQ(stripeCount(f.terminal()), 2 * static_cast<int64_t>(top.size()));
    EXPECT_EQ(top.back()->image().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(draw().pixelColor(4, 7), QColor(Qt::green));
}

TEST_F(ImagesFixture, ImagesInTheScrollbackGoOldestFirstBeyondTheBudget)
{
    f.terminal().setKittyImageCacheLimitBytes(10000);
    for (int i = 0; i < 40; ++i) {
        f.view->placeImage(twoBandImage(), ImageSizeRequest::automatic(), ImageSizeRequest::automatic(),
                           true);
    }
    // The lines that keep images are the last ones placed on, right above the cursor.
    Buffer &b = *f.terminal().buffer();
    std::vector<int64_t> withImages;
    for (int64_t row = 0; row < b.lines().count(); ++row) {
        if (!stripesOn(f.terminal(), row).empty()) {
            withImages.push_back(row);
        }
    }
    ASSERT_GE(withImages.size(), 2u);
    EXPECT_LE(withImages.size(), 10u);
    EXPECT_EQ(withImages.back(), b.yBase() + b.y() - 1);
    EXPECT_EQ(withImages.back() - withImages.front() + 1, static_cast<int64_t>(withImages.size()));
    EXPECT_EQ(b.linesWithImagesCount(), static_cast<int64_t>(withImages.size()));
}

TEST_F(ImagesFixture, AnImageStretchedFarShowsWhatStretchingItInOneStepShows)
{
    // Two pixels, red and blue, stretched some 2,000 times across a row of 4,096 points: the stripe
    // is made from a widened copy, and must match the image stretched straight into the stripe.
    QImage tiny(2, 1, QImage::Format_ARGB32_Premultiplied);
    tiny.setPixelColor(0, 0, Qt::red);
    tiny.setPixelColor(1, 0, Qt::blue);
    f.view->placeImage(tiny, ImageSizeRequest::pixels(4096), ImageSizeRequest::cells(1), false);
    const auto stripes = stripesOn(f.terminal(), 0);
    ASSERT_EQ(stripes.size(), 1u);
    const QImage &stripe = stripes[0]->image();
    ASSERT_EQ(stripe.size(), QSize(4096, 15));
    QImage straight(stripe.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&straight);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(straight.rect()), tiny);
    }
    for (int x = 0; x < stripe.width(); x += 64) {
        SCOPED_TRACE(x);
        const QColor made = stripe.pixelColor(x, 7);
        const QColor expected = straight.pixelColor(x, 7);
        EXPECT_NEAR(made.red(), expected.red(), 8);
        EXPECT_NEAR(made.blue(), expected.blue(), 8);
    }
    EXPECT_EQ(stripe.pixelColor(100, 7), QColor(Qt::red));
    EXPECT_EQ(stripe.pixelColor(4000, 7), QColor(Qt::blue));
}

TEST_F(ImagesFixture, InlinePngFromTheHostIsPlacedAndUndecodableDataIsNot)
{
    QByteArray png;
    QBuffer buffer(&png);
    twoBandImage().save(&buffer, "PNG");
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    f.view->feedHostOutput("\x1b]1337;File=inline=1:" + Base64::encode(bytes) + "\x07");
    EXPECT_EQ(stripeCount(f.terminal()), 2);

    f.view->feedHostOutput("\x1b]1337;File=inline=1:" +
                           Base64::encode(std::vector<uint8_t>(40, static_cast<uint8_t>(120))) + "\x07");
    EXPECT_EQ(stripeCount(f.terminal()), 2);
}

TEST_F(ImagesFixture, AnEncodedImageShownAgainShowsItsOwnPictureWhateverCameBetween)
{
    // The last image decoded is reused for the same bytes: two bitmaps of one length but other
    // pixels, and an undecodable one between, must each show as themselves.
    const auto bitmap = [](QColor colour) {
        QImage image(8, 15, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        image.save(&buffer, "BMP");
        return std::vector<uint8_t>(encoded.begin(), encoded.end());
    };
    const std::vector<uint8_t> red = bitmap(Qt::red);
    const std::vector<uint8_t> blue = bitmap(Qt::blue);
    ASSERT_EQ(red.size(), blue.size());
    const std::vector<uint8_t> broken(red.size(), static_cast<uint8_t>(120));
    std::vector<QRgb> shown;
    for (const std::vector<uint8_t> *bytes : {&red, &red, &blue, &broken, &red}) {
        f.terminal().feedString("\x1b[H\x1b[2J");
        f.view->placeImage(*bytes, ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
        decoded();
        const auto stripes = stripesOn(f.terminal(), 0);
        shown.push_back(stripes.empty() ? 0 : stripes[0]->image().pixel(2, 2));
    }
    EXPECT_EQ(shown,
              (std::vector<QRgb>{qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), 0, qRgb(255, 0, 0)}));
}

TEST_F(ImagesFixture, TheSameImagePlacedAgainAtTheSameSizeSharesItsStripesAndNothingElseDoes)
{
    const auto placeAt = [&](int row, const QImage &image, ImageSizeRequest width) {
        f.terminal().feedString("\x1b[" + std::to_string(row) + ";1H");
        f.view->placeImage(image, width, ImageSizeRequest::automatic(), true);
        return stripesOn(f.terminal(), f.terminal().buffer()->yBase() + row - 1).back();
    };
    const QImage image = twoBandImage();
    const auto first = placeAt(1, image, ImageSizeRequest::automatic());
    const auto again = placeAt(4, image, ImageSizeRequest::automatic());
    EXPECT_EQ(first->image().constBits(), again->image().constBits());
    const auto wider = placeAt(1, image, ImageSizeRequest::cells(4));
    EXPECT_EQ(wider->pixelWidth(), 32);
    EXPECT_NE(wider->image().constBits(), first->image().constBits());
    QImage repainted = image;
    repainted.setPixelColor(0, 0, Qt::green);
    const auto other = placeAt(4, repainted, ImageSizeRequest::automatic());
    EXPECT_EQ(other->image().pixelColor(0, 0), QColor(Qt::green));
    // The same size in points on a display of twice the pixels.
    EXPECT_EQ(placeAt(1, repainted, ImageSizeRequest::cells(2))->image().devicePixelRatio(), 1);
    f.backingScale = 2;
    f.view->resetFontMetrics();
    EXPECT_EQ(placeAt(1, repainted, ImageSizeRequest::cells(2))->image().devicePixelRatio(), 2);
}

TEST_F(ImagesFixture, EncodedImagesHoldingMoreThanTheirHeaderDeclaresAreNotPlaced)
{
    // A 16 × 30 PNG whose image data runs 32 MiB past its rows, and one declaring 20000 × 1 pixels:
    // neither is placed, whether it comes as an inline file or a Kitty transmission.
    std::vector<uint8_t> bombRows = testing::filteredRows(16, 30, 0x80);
    bombRows.resize(bombRows.size() + 32 * 1024 * 1024, 0);
    const std::vector<uint8_t> images[] = {
        testing::rgbaPngInflatingTo(16, 30, bombRows),
        testing::rgbaPngInflatingTo(20000, 1, testing::filteredRows(20000, 1, 1)),
    };
    for (const std::vector<uint8_t> &image : images) {
        f.view->feedHostOutput("\x1b]1337;File=inline=1:" + Base64::encode(image) + "\x07");
        f.view->feedHostOutput("\x1b_Ga=T,f=100,q=2,i=4;" + Base64::encode(image) + "\x1b\\");
    }
    decoded();
    EXPECT_EQ(stripeCount(f.terminal()), 0);
    // The same image with its rows alone is placed both ways.
    const std::vector<uint8_t> plain =
        testing::rgbaPngInflatingTo(16, 30, testing::filteredRows(16, 30, 0x80));
    f.view->feedHostOutput("\x1b]1337;File=inline=1:" + Base64::encode(plain) + "\x07");
    f.view->feedHostOutput("\x1b_Ga=T,f=100,q=2,i=4;" + Base64::encode(plain) + "\x1b\\");
    EXPECT_EQ(stripeCount(f.terminal()), 4);
}

TEST_F(ImagesFixture, AnImageDecodedLaterShowsInTheCellsItWasGivenThoughItsLinesScrolledMeanwhile)
{
    // The decode waits until the test runs it: the text after the image and ten more lines come
    // first, and scroll the image's lines up into the scrollback.
    std::vector<std::function<void()>> decodes;
    f.view->setImageDecoder(
        std::make_unique<HostImageDecoder>(HostImageDecoder::Limits{}, [&](WorkPiece piece) {
            decodes.push_back([piece = std::move(piece)] {
                piece.work();
                piece.done();
            });
        }));
    QByteArray png;
    QBuffer buffer(&png);
    twoBandImage().save(&buffer, "PNG");
    f.view->feedHostOutput("\x1b[2;3H\x1b]1337;File=inline=1:" +
                           Base64::encode(std::vector<uint8_t>(png.begin(), png.end())) + "\x07" + "after");
    // Laid out from its header at once: two rows from the cursor, the text below them.
    Buffer &b = *f.terminal().buffer();
    EXPECT_EQ(b.lines()[3].translateToString(true).substr(2), "after");
    ASSERT_EQ(stripesOn(f.terminal(), 1).size(), 1u);
    EXPECT_TRUE(stripesOn(f.terminal(), 1)[0]->image().isNull());
    f.view->feedHostOutput(std::string(10, '\n'));
    ASSERT_GT(f.terminal().buffer()->yBase(), 3);

    ASSERT_EQ(decodes.size(), 1u);
    decodes.front()();
    decoded();
    const auto top = stripesOn(f.terminal(), 1);
    const auto bottom = stripesOn(f.terminal(), 2);
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(bottom.size(), 1u);
    EXPECT_EQ(top[0]->col(), 2);
    EXPECT_EQ(top[0]->image().pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(bottom[0]->image().pixelColor(3, 3), QColor(Qt::blue));
    // The same pixels as the image placed already decoded.
    f.terminal().feedString("\x1b[H");
    f.view->placeImage(twoBandImage(), ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
    const int64_t placedRow = f.terminal().buffer()->yBase();
    EXPECT_EQ(stripesOn(f.terminal(), placedRow).back()->image(), top[0]->image());
}

TEST_F(ImagesFixture, AFullResetStopsTheDecodeUnderWayAndDropsThoseWaiting)
{
    std::vector<WorkPiece> decodes;
    f.view->setImageDecoder(std::make_unique<HostImageDecoder>(
        HostImageDecoder::Limits{}, [&](WorkPiece piece) { decodes.push_back(std::move(piece)); }));
    QByteArray png;
    QBuffer buffer(&png);
    twoBandImage().save(&buffer, "PNG");
    const std::string image =
        "\x1b]1337;File=inline=1:" + Base64::encode(std::vector<uint8_t>(png.begin(), png.end())) + "\x07";
    f.view->feedHostOutput(image + image);
    ASSERT_EQ(decodes.size(), 1u);
    ASSERT_TRUE(decodes.front().stop);
    EXPECT_FALSE(decodes.front().stop->requested());

    // The images the two decodes were for go with the reset: the one under way is told to stop and
    // the one waiting never starts.
    f.view->feedHostOutput(std::string{'\x1b', 'c'});
    EXPECT_TRUE(decodes.front().stop->requested());
    decodes.front().work();
    decodes.front().done();
    calvero::testing::spinFor(50);
    EXPECT_EQ(decodes.size(), 1u);
    EXPECT_TRUE(f.view->imageDecoder().isIdle());
    EXPECT_EQ(stripeCount(f.terminal()), 0);

    // An image after the reset is decoded and shown.
    f.view->feedHostOutput(image);
    ASSERT_EQ(decodes.size(), 2u);
    EXPECT_FALSE(decodes.back().stop->requested());
    decodes.back().work();
    decodes.back().done();
    ASSERT_TRUE(calvero::testing::waitUntil([&] { return f.view->imageDecoder().isIdle(); }));
    ASSERT_EQ(stripesOn(f.terminal(), 0).size(), 1u);
    EXPECT_EQ(stripesOn(f.terminal(), 0)[0]->image().pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(ImagesFixture, ALargeBitmapIsMadeOnAWorkerWithThePixelsOfOneMadeAtOnce)
{
    // Kitty pixels of more than the view makes at once: laid out at once, the text after them drawn
    // at once, and the stripes filled when the worker is done.
    std::vector<std::function<void()>> makes;
    f.view->setImageDecoder(
        std::make_unique<HostImageDecoder>(HostImageDecoder::Limits{}, [&](WorkPiece piece) {
            makes.push_back([piece = std::move(piece)] {
                piece.work();
                piece.done();
            });
        }));
    const int width = 1200;
    const int height = 1000;
    ASSERT_GT(int64_t{width} * height, TerminalView::largestBitmapMadeAtOnce);
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const bool top = i < pixels.size() / 2;
        pixels[i] = top ? 255 : 0;
        pixels[i + 1] = static_cast<uint8_t>(i / 4 % width);
        pixels[i + 2] = top ? 0 : 255;
        pixels[i + 3] = 255;
    }
    f.view->feedHostOutput("\x1b[2;3H\x1b_Ga=T,f=32,s=1200,v=1000,c=4,r=2,q=2;" + Base64::encode(pixels) +
                           "\x1b\\ok");
    // The payload itself is copied elsewhere, with what follows it held until then.
    f.runWork();
    Buffer &b = *f.terminal().buffer();
    EXPECT_EQ(b.lines()[2].translateToString(true).substr(6), "ok");
    ASSERT_EQ(stripesOn(f.terminal(), 1).size(), 1u);
    EXPECT_TRUE(stripesOn(f.terminal(), 1)[0]->image().isNull());

    ASSERT_EQ(makes.size(), 1u);
    makes.front()();
    decoded();
    f.terminal().feedString("\x1b[5;1H");
    f.view->placeImage(*imageFromStraightRgba(pixels, width, height), ImageSizeRequest::cells(4),
                       ImageSizeRequest::cells(2), false);
    for (const int64_t row : {1, 2}) {
        SCOPED_TRACE(row);
        const auto made = stripesOn(f.terminal(), row);
        const auto atOnce = stripesOn(f.terminal(), row + 3);
        ASSERT_EQ(made.size(), 1u);
        ASSERT_EQ(atOnce.size(), 1u);
        EXPECT_FALSE(made[0]->image().isNull());
        EXPECT_EQ(made[0]->image(), atOnce[0]->image());
    }
}

TEST_F(ImagesFixture, TheStripesOfALargeImageAreLetGoOfOnAWorker)
{
    // Two images drawn from small ones: stripes of 38 MB and of 9.6 MB. Once the reset has taken them
    // off the lines and the view's cache of the last stripes has gone, the large one's pixels go to a
    // worker; the small one's are freed where they are.
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (const int height : {2400, 600}) {
        f.view->placeImage(image, ImageSizeRequest::pixels(4000), ImageSizeRequest::pixels(height), false);
    }
    f.runWork();
    ASSERT_TRUE(f.work.jobs.empty());
    f.view->feedHostOutput("\x1b"
                           "c");
    EXPECT_TRUE(calvero::testing::waitUntil(
        [&] {
            f.advance(20);
            return !f.work.jobs.empty();
        },
        5000));
    calvero::testing::spinFor(100);
    f.advance(20);
    EXPECT_EQ(f.work.jobs.size(), 1u);
    f.runWork();
}

TEST_F(ImagesFixture, AViewClosedWhileItsImagesDecodeLetsThemGo)
{
    // One decode under way on the view's own pool and more waiting, and its terminal held for a
    // large inflation, when the view goes: nothing of them may reach the view afterwards, and the
    // sanitizer sees nothing leak.
    const std::vector<uint8_t> large =
        testing::rgbaPngInflatingTo(2000, 2000, testing::filteredRows(2000, 2000, 0x40));
    const std::vector<uint8_t> pixels(size_t{1100} * 1000 * 4, 7);
    ManualTaskQueue queue;
    {
        TerminalViewEnvironment environment;
        environment.mainQueue = &queue;
        TerminalView closing(nullptr, ViewFixture::gridFrame(10, 6), std::nullopt, environment);
        for (int i = 0; i < 3; ++i) {
            closing.feedHostOutput("\x1b]1337;File=inline=1:" + Base64::encode(large) + "\x07");
        }
        closing.feedHostOutput("\x1b_Ga=T,o=z,s=1100,v=1000;" +
                               Base64::encode(testing::zlibCompressed(pixels)) + "\x1b\\after");
        EXPECT_FALSE(closing.imageDecoder().isIdle());
        EXPECT_TRUE(closing.getTerminal().isHoldingInput());
    }
    queue.runPending();
    queue.advance(Terminal::longestHold);
}

// The images a closing view's terminal stores, and the one the view kept, may hold hundreds of
// megabytes: they go to a worker to be let go of, not with the view on the window's thread.
TEST(TerminalViewClosing, AClosedViewHandsItsStoredAndKeptImagesToAWorker)
{
    ManualTaskQueue queue;
    testing::ManualWorkExecutor work;
    TerminalViewEnvironment environment;
    environment.mainQueue = &queue;
    environment.workExecutor = &work;
    auto *view = new TerminalView(nullptr, ViewFixture::gridFrame(40, 20), std::nullopt, environment);
    const std::vector<uint8_t> pixels(size_t{200} * 100 * 4, 7);
    view->feedHostOutput("\x1b_Ga=T,q=2,i=5,f=32,s=200,v=100;" + Base64::encode(pixels) + "\x1b\\");
    for (int round = 0; round < 10 && (!work.jobs.empty() || queue.hasPending()); ++round) {
        work.runAll();
        queue.runPending();
    }
    const auto &stored = view->getTerminal().kittyGraphics().state.imagesById;
    ASSERT_TRUE(stored.contains(5));
    const std::weak_ptr<const void> bytes = stored.at(5).payload.sharedBytes().owner;
    ASSERT_TRUE(work.jobs.empty());

    delete view;
    EXPECT_FALSE(bytes.expired());
    EXPECT_FALSE(work.jobs.empty());
    work.runAll();
    EXPECT_TRUE(bytes.expired());
}

TEST_F(ImagesFixture, SixelWiderThanTheViewShrinksToItsWidthAndANarrowOneKeepsItsSize)
{
    // 200 × 6 and 20 × 6 pixels of red.
    f.view->feedHostOutput("\x1bPq#0;2;100;0;0#0!200~\x1b\\");
    ASSERT_EQ(stripesOn(f.terminal(), 0).size(), 1u);
    EXPECT_EQ(stripesOn(f.terminal(), 0)[0]->pixelWidth(), f.view->width());

    f.view->feedHostOutput("\x1bPq#0;2;100;0;0#0!20~\x1b\\");
    ASSERT_EQ(stripesOn(f.terminal(), 1).size(), 1u);
    EXPECT_EQ(stripesOn(f.terminal(), 1)[0]->pixelWidth(), 20);
    EXPECT_EQ(draw().pixelColor(10, 15 + 3), QColor(Qt::red));
}

TEST_F(ImagesFixture, TranslucentBitmapPixelsBlendWithWhatIsBelow)
{
    f.view->setNativeBackgroundColor(Qt::black);
    const std::vector<uint8_t> halfRed{255, 0, 0, 128};
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16 * 15; ++i) {
        bytes.insert(bytes.end(), halfRed.begin(), halfRed.end());
    }
    f.view->terminalBitmapImage(f.terminal(), SharedBytes::copyOf(bytes), 16, 15);
    const QColor drawn = draw().pixelColor(4, 7);
    EXPECT_NEAR(drawn.red(), 128, 2);
    EXPECT_EQ(drawn.green(), 0);
}

TEST_F(ImagesFixture, ABitmapShownAgainIsItselfAndTheSameBytesInOtherSizesAreNot)
{
    // 16 x 15 pixels, red then blue halves of the bytes: as 16 x 15 the top rows are red; the same
    // bytes as 8 x 30 are two cells high; other bytes of the same size show their own colour.
    const auto pixels = [](std::initializer_list<QRgb> halves) {
        std::vector<uint8_t> bytes;
        for (const QRgb colour : halves) {
            for (int i = 0; i < 16 * 15 / 2; ++i) {
                bytes.insert(bytes.end(),
                             {static_cast<uint8_t>(qRed(colour)), static_cast<uint8_t>(qGreen(colour)),
                              static_cast<uint8_t>(qBlue(colour)), 255});
            }
        }
        return bytes;
    };
    const std::vector<uint8_t> redBlue = pixels({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    const std::vector<uint8_t> green = pixels({qRgb(0, 255, 0), qRgb(0, 255, 0)});
    struct Placement {
        const std::vector<uint8_t> *bytes;
        int64_t width;
        int64_t height;
        int64_t stripes;
        QRgb topLeft;
    };
    const Placement placements[] = {
        {&redBlue, 16, 15, 1, qRgb(255, 0, 0)}, {&redBlue, 16, 15, 1, qRgb(255, 0, 0)},
        {&redBlue, 8, 30, 2, qRgb(255, 0, 0)},  {&green, 8, 30, 2, qRgb(0, 255, 0)},
        {&redBlue, 16, 15, 1, qRgb(255, 0, 0)},
    };
    for (const Placement &each : placements) {
        SCOPED_TRACE(::testing::Message() << each.width << " x " << each.height);
        f.terminal().feedString("\x1b[H\x1b[2J\x1b[3J");
        f.view->terminalBitmapImage(f.terminal(), SharedBytes::copyOf(*each.bytes), each.width, each.height);
        EXPECT_EQ(stripeCount(f.terminal()), each.stripes);
        const auto top = stripesOn(f.terminal(), 0);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_EQ(top[0]->pixelWidth(), each.width);
        EXPECT_EQ(top[0]->image().pixel(1, 1), each.topLeft);
    }
}

TEST_F(ImagesFixture, KittyPlacementsLabelTheirStripesAndAreRecordedUnderBothIds)
{
    Terminal &t = f.terminal();
    t.feedString("\x1b[2;4H");
    // The context the terminal holds while it hands a Kitty placement's pixels to the view.
    t.kittyGraphics().placementContext = KittyPlacementContext{.imageId = 7,
                                                               .imageNumber = 70,
                                                               .placementId = 3,
                                                               .zIndex = -2,
                                                               .widthRequest = ImageSizeRequest::cells(3),
                                                               .heightRequest = ImageSizeRequest::cells(2),
                                                               .preserveAspectRatio = false,
                                                               .pixelOffsetX = 1,
                                                               .pixelOffsetY = 2};
    // RGBA pixels arrive as a bitmap and take the placement's size requests.
    f.view->terminalBitmapImage(t, SharedBytes::copyOf(std::vector<uint8_t>(4 * 4 * 4, 255)), 4, 4);
    t.kittyGraphics().placementContext.reset();

    for (int64_t row : {1, 2}) {
        const auto stripes = stripesOn(t, row);
        ASSERT_EQ(stripes.size(), 1u);
        const AppleImage &stripe = *stripes[0];
        EXPECT_TRUE(stripe.kittyIsKitty);
        EXPECT_EQ(stripe.pixelWidth(), 24);
        EXPECT_EQ(stripe.kittyImageId, 7u);
        EXPECT_EQ(stripe.kittyImageNumber, 70u);
        EXPECT_EQ(stripe.kittyPlacementId, 3u);
        EXPECT_EQ(stripe.kittyZIndex, -2);
        EXPECT_EQ(std::tuple(stripe.kittyCol, stripe.kittyRow, stripe.kittyCols, stripe.kittyRows),
                  std::tuple(3, 1, 3, 2));
        EXPECT_EQ(std::pair(stripe.kittyPixelOffsetX, stripe.kittyPixelOffsetY), Position(1, 2));
    }
    const auto record = t.kittyGraphics().state.placementsByKey.find({7, 3});
    ASSERT_NE(record, t.kittyGraphics().state.placementsByKey.end());
    EXPECT_EQ(std::tuple(record->second.col, record->second.row, record->second.cols, record->second.rows),
              std::tuple(3, 1, 3, 2));
    EXPECT_FALSE(record->second.isVirtual);
    EXPECT_FALSE(record->second.isAlternateBuffer);
    // Cursor movement 0: right of the image on its last row.
    EXPECT_EQ(t.cursorPosition(), Position(6, 2));
}

TEST_F(ImagesFixture, KittyPlacementsWithoutAPlacementIdAreNotRecordedAndOtherImagesAreNotLabelled)
{
    Terminal &t = f.terminal();
    t.kittyGraphics().placementContext = KittyPlacementContext{.imageId = 7, .cursorPolicy = 1};
    f.view->placeImage(twoBandImage(), ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
    t.kittyGraphics().placementContext.reset();
    EXPECT_TRUE(t.kittyGraphics().state.placementsByKey.empty());
    EXPECT_TRUE(stripesOn(t, 0).at(0)->kittyIsKitty);
    // Only the line feeds between the stripes moved the cursor.
    EXPECT_EQ(t.cursorPosition(), Position(0, 1));

    f.view->placeImage(twoBandImage(), ImageSizeRequest::automatic(), ImageSizeRequest::automatic(), true);
    EXPECT_FALSE(stripesOn(t, 2).at(0)->kittyIsKitty);
    EXPECT_EQ(stripesOn(t, 2).at(0)->kittyImageId, std::nullopt);
}

TEST(ImageScaling, FitsTheImageInsideAndReportsPixelSizes)
{
    const QImage scaled = TerminalView::scale(twoBandImage(), QSizeF(32, 30), 2);
    EXPECT_EQ(scaled.size(), QSize(64, 60));
    EXPECT_EQ(scaled.deviceIndependentSize(), QSizeF(32, 30));
    // Centred: transparent margins left and right of a 16-wide picture.
    EXPECT_EQ(scaled.pixelColor(4, 10).alpha(), 0);
    EXPECT_EQ(scaled.pixelColor(32, 10), QColor(Qt::red));
    EXPECT_EQ(scaled.pixelColor(32, 50), QColor(Qt::blue));
    EXPECT_EQ(TerminalView::imagePixelSize(twoBandImage()), std::pair(16.0, 30.0));
    EXPECT_EQ(TerminalView::imagePixelSize(QImage()), std::nullopt);
}

} // namespace
} // namespace kestrix

namespace kestrix {
namespace {

// The view's queue, counting what its workers post once `counting` is set.
class QueueHearingWorkers final : public testing::ForwardingTaskQueue {
public:
    void async(Task task) override
    {
        if (counting && std::this_thread::get_id() != windowsThread) {
            ++postsFromWorkers;
        }
        inner.async(std::move(task));
    }

    const std::thread::id windowsThread = std::this_thread::get_id();
    std::atomic<bool> counting = false;
    std::atomic<int> postsFromWorkers = 0;
};

// A view closed while its own workers decode returns without waiting for them; the decode ends on
// its own later and reaches nothing of the view, its queue included.
TEST(TerminalViewClosing, AViewClosedWhileItDecodesWaitsForNoneAndHearsNothingAfter)
{
    QueueHearingWorkers queue;
    QImage picture(2000, 2000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    picture.save(&buffer, "PNG");
    const std::string file =
        "\x1b]1337;File=inline=1:" + Base64::encode(std::vector<uint8_t>(png.begin(), png.end())) + "\x07";
    QWidget window;
    TerminalViewEnvironment environment;
    environment.mainQueue = &queue;
    auto *view = new TerminalView(&window, QRect(0, 0, 400, 300), std::nullopt, environment);
    view->feedHostOutput(file);
    // A worker may post while the view is being taken down (the decode may even end first); once
    // the delete has returned, nothing more may come.
    delete view;
    queue.counting = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(queue.postsFromWorkers, 0);
}

} // namespace
} // namespace kestrix
