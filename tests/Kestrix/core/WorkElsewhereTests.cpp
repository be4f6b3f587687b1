#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/graphics/SixelDcsHandler.h"
#include "Kestrix/model/Base64.h"
#include "ReportingDelegate.h"
#include "fixtures/PngWriting.h"
#include "tests/support/ManualWorkExecutor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <zlib.h>

namespace kestrix {
namespace {

using testing::ManualWorkExecutor;

// A host that notes each image it is handed with where the cursor stood, and each release.
class ImageNotingDelegate : public testing::ReportingDelegate {
public:
    struct Shown {
        std::optional<uint32_t> imageId;
        int64_t col = 0;
        int64_t row = 0;
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const Shown &) const = default;
    };
    void terminalBitmapImage(Terminal &source, const SharedBytes &, int64_t width, int64_t height) override
    {
        const auto &context = source.kittyGraphics().placementContext;
        shown.push_back({context ? context->imageId : std::nullopt, source.buffer()->x(),
                         source.buffer()->y(), width, height});
    }
    void terminalInlineImage(Terminal &source, const SharedBytes &data, ImageSizeRequest, ImageSizeRequest,
                             bool) override
    {
        files.push_back({{data.bytes.begin(), data.bytes.end()}, source.buffer()->x(), source.buffer()->y()});
    }
    void terminalReleasedInput(Terminal &) override { ++releases; }
    void terminalGaveUpWork(Terminal &) override { ++givenUp; }

    struct File {
        std::vector<uint8_t> bytes;
        int64_t col = 0;
        int64_t row = 0;
        bool operator==(const File &) const = default;
    };
    std::vector<Shown> shown;
    std::vector<File> files;
    int releases = 0;
    int givenUp = 0;
};

std::vector<std::string> screenText(Terminal &terminal)
{
    std::vector<std::string> text;
    for (int64_t row = 0; row < terminal.buffer()->lines().count(); ++row) {
        text.push_back(terminal.buffer()->lines()[row].translateToString(true));
    }
    return text;
}

std::string compressed(size_t bytes, uint8_t value)
{
    const std::vector<uint8_t> pixels(bytes, value);
    uLongf size = compressBound(pixels.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, pixels.data(), pixels.size()), Z_OK);
    out.resize(size);
    return Base64::encode(out);
}

// Raw pixels of 1,100 x 1,000 sent compressed: more to inflate, and to crop, than the parsing
// thread takes on.
std::string largeCompressedImage(std::string_view keys)
{
    return "\x1b_G" + std::string(keys) + ",o=z,s=1100,v=1000;" + compressed(size_t{1100} * 1000 * 4, 7) +
           "\x1b\\";
}

std::string smallCompressedImage(uint32_t id)
{
    return "\x1b_Ga=T,o=z,i=" + std::to_string(id) + ",s=40,v=30;" + compressed(40 * 30 * 4, uint8_t(id)) +
           "\x1b\\";
}

// A Sixel image of a few bytes whose raster is too large to paint at once.
std::string largeSixel()
{
    constexpr int64_t width = 1000;
    const int64_t bands = SixelDcsHandler::largestRasterDecodedAtOnce / (width * 6) + 1;
    std::string sixel = "\x1bPq\"1;1;1000;1000";
    for (int64_t band = 0; band < bands; ++band) {
        sixel += "#" + std::to_string(band % 8) + "!" + std::to_string(width) + "~-";
    }
    return sixel + "\x1b\\";
}

// Raw pixels, uncompressed, more than the parsing thread copies at once, sent in 4096-byte chunks.
std::string largeRawImage(std::string_view keys)
{
    const int64_t side = 8;
    const int64_t height = KittyGraphics::largestCopyAtOnce / (side * 4) + 1;
    std::vector<uint8_t> pixels(static_cast<size_t>(side * height * 4));
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 7);
    }
    const std::string payload = Base64::encode(pixels);
    std::string stream;
    for (size_t at = 0; at < payload.size(); at += 4096) {
        const bool last = at + 4096 >= payload.size();
        const std::string keysOfChunk =
            at == 0 ? std::string(keys) + ",f=32,s=8,v=" + std::to_string(height) + (last ? "" : ",m=1")
                    : (last ? "m=0" : "m=1");
        stream += "\x1b_G" + keysOfChunk + ";" + payload.substr(at, 4096) + "\x1b\\";
    }
    return stream;
}

// Bytes that neither repeat nor compress.
std::vector<uint8_t> noise(size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    uint32_t state = 12345;
    for (uint8_t &byte : data) {
        state = state * 1103515245 + 12345;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return data;
}

// Raw pixels of 100 x 200 in one APC string, their Base64 more than the parsing thread decodes at once;
// `spoil` is appended to the text.
std::string largeUnchunkedImage(std::string_view keys, std::string_view spoil = {})
{
    return "\x1b_G" + std::string(keys) + ",f=32,s=100,v=200;" + Base64::encode(noise(100 * 200 * 4)) +
           std::string(spoil) + "\x1b\\";
}

// A PNG whose Base64 is more than the parsing thread decodes at once, whole or in chunks of `chunk`
// characters.
std::string largePng(std::string_view keys, size_t chunk = std::string::npos)
{
    const std::string payload = Base64::encode(fixtures::encodedRgbaPng(noise(150 * 150 * 4), 150, 150));
    EXPECT_GT(payload.size(), largestBase64DecodedAtOnce);
    std::string stream;
    for (size_t at = 0; at < payload.size(); at += chunk) {
        const bool last = chunk >= payload.size() - at;
        const std::string more = last ? "m=0" : "m=1";
        const std::string keysOfChunk = at == 0 ? std::string(keys) + ",f=100" + (last ? "" : ",m=1") : more;
        stream += "\x1b_G" + keysOfChunk + ";" + payload.substr(at, chunk) + "\x1b\\";
    }
    return stream;
}

// An OSC 1337 image file of `bytes` bytes, more Base64 than the parsing thread decodes at once.
std::string largeInlineFile(size_t bytes, std::string_view spoil = {})
{
    std::vector<uint8_t> file(bytes);
    for (size_t i = 0; i < file.size(); ++i) {
        file[i] = static_cast<uint8_t>(i * 13);
    }
    std::string text = Base64::encode(file);
    text.replace(text.size() / 2, spoil.size(), spoil);
    return "\x1b]1337;File=inline=1:" + text + "\x07";
}

struct Fed {
    std::string sent;
    std::vector<std::string> screen;
    int64_t cursorX = 0;
    int64_t cursorY = 0;
    std::vector<ImageNotingDelegate::Shown> shown;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> stored;
    std::vector<KittyPlacementKey> placements;
    std::vector<ImageNotingDelegate::File> files;
};

Fed outcome(Terminal &terminal, const ImageNotingDelegate &host)
{
    Fed fed{
        host.sent, screenText(terminal), terminal.buffer()->x(), terminal.buffer()->y(), host.shown, {}, {},
        host.files};
    for (const auto &[id, image] : terminal.kittyGraphics().state.imagesById) {
        fed.stored.emplace_back(
            id, std::vector<uint8_t>(image.payload.bytes().begin(), image.payload.bytes().end()));
    }
    std::ranges::sort(fed.stored);
    for (const auto &[key, record] : terminal.kittyGraphics().state.placementsByKey) {
        fed.placements.push_back(key);
    }
    std::ranges::sort(fed.placements, {},
                      [](const KittyPlacementKey &key) { return std::pair(key.imageId, key.placementId); });
    return fed;
}

struct HeldStream {
    const char *name;
    std::string stream;
    // Where the cursor ends, when the row checks it beyond the two feeds agreeing.
    std::optional<std::pair<int64_t, int64_t>> cursorAfter;
    // The sizes of the image files the host is handed.
    std::vector<size_t> files = {};
};

// Each stream fed at once (no executor), and fed in the pieces a session reads with its long work
// left for later and run a job at a time: the host sees the same replies, screen, stored images
// and placements either way.
TEST(WorkElsewhere, StreamsFedAtOnceOrWithWorkLeftForLaterEndAlike)
{
    std::string threeSmall;
    for (uint32_t id = 1; id <= 3; ++id) {
        threeSmall += smallCompressedImage(id) + "x" + std::to_string(id);
    }
    EXPECT_LE(threeSmall.size(), 4096u);
    const std::vector<HeldStream> rows = {
        // The crop of the inflated image holds again inside the inflation's hold.
        {"nested hold", largeCompressedImage("a=T,i=9,x=0,y=0,w=8,h=8,c=3,r=2") + "\x1b[cafter",
         std::pair<int64_t, int64_t>{8, 1}},
        {"three images in one piece", threeSmall + "\x1b[c", std::nullopt},
        {"transmit only, then text", largeCompressedImage("a=t,i=4") + "prompt$ ", std::nullopt},
        {"quiet image, then a request", largeCompressedImage("a=T,i=5,q=2") + "\x1b[5n", std::nullopt},
        {"Sixel raster", largeSixel() + "below\x1b[c", std::nullopt},
        {"raw image over the threshold, in chunks", largeRawImage("a=T,i=6") + "text\x1b[c", std::nullopt},
        {"raw image in one string over the Base64 threshold", largeUnchunkedImage("a=T,i=3") + "text\x1b[c",
         std::nullopt},
        {"malformed Base64 over the threshold", largeUnchunkedImage("a=t,i=13", "A") + "\x1b[c",
         std::nullopt},
        {"query over the threshold", largeUnchunkedImage("a=q,i=14") + "\x1b[c", std::nullopt},
        {"transmission naming an id and a number", largeUnchunkedImage("a=t,i=15,I=4") + "\x1b[c",
         std::nullopt},
        {"placement with a large payload", largeUnchunkedImage("a=p,i=13") + "\x1b[c", std::nullopt},
        {"PNG in one string", largePng("a=t,i=11") + "\x1b[c", std::nullopt},
        {"PNG in small chunks, its size not declared", largePng("a=t,i=12", 4096) + "\x1b[c", std::nullopt},
        {"PNG in one large chunk and a small one", largePng("a=t,i=16", 80'000) + "\x1b[c", std::nullopt},
        // Its string spans many reads: the parser hands it over whole.
        {"inline file over the threshold, then text",
         largeInlineFile(100'000) + "after\x1b[c",
         std::pair<int64_t, int64_t>{5, 0},
         {100'000}},
        {"inline file that is not Base64",
         largeInlineFile(100'000, "!") + "after\x1b[c",
         std::pair<int64_t, int64_t>{5, 0},
         {}},
    };
    for (const HeldStream &row : rows) {
        SCOPED_TRACE(row.name);
        ImageNotingDelegate atOnceHost;
        atOnceHost.cellSize = CellPixelSize{10, 20};
        Terminal atOnce(&atOnceHost, testing::optionsOfSize(10, 5));
        atOnce.feedString(row.stream);

        ImageNotingDelegate laterHost;
        laterHost.cellSize = CellPixelSize{10, 20};
        Terminal later(&laterHost, testing::optionsOfSize(10, 5));
        ManualWorkExecutor executor;
        later.setWorkExecutor(&executor);
        // Work that only frees ends with nothing, and holds nothing.
        int jobs = 0;
        const auto runOldest = [&] {
            jobs += executor.jobs.front().done ? 1 : 0;
            executor.runOldest();
        };
        // What a held terminal does not take waits with its feeder, as a session's output does.
        for (size_t at = 0; at < row.stream.size(); at += 4096) {
            std::string_view piece = std::string_view(row.stream).substr(at, 4096);
            while (!(piece = piece.substr(testing::feedUntilHeld(later, piece))).empty()) {
                ASSERT_TRUE(later.isHoldingInput());
                runOldest();
            }
        }
        while (!executor.jobs.empty() && jobs < 100) {
            runOldest();
        }
        EXPECT_FALSE(later.isHoldingInput());
        EXPECT_EQ(laterHost.releases, jobs);

        const Fed expected = outcome(atOnce, atOnceHost);
        const Fed got = outcome(later, laterHost);
        EXPECT_EQ(got.sent, expected.sent);
        EXPECT_EQ(got.screen, expected.screen);
        EXPECT_EQ(std::pair(got.cursorX, got.cursorY), std::pair(expected.cursorX, expected.cursorY));
        EXPECT_EQ(got.shown, expected.shown);
        EXPECT_EQ(got.stored, expected.stored);
        EXPECT_EQ(got.placements, expected.placements);
        EXPECT_EQ(got.files, expected.files);
        std::vector<size_t> fileSizes;
        for (const ImageNotingDelegate::File &file : got.files) {
            fileSizes.push_back(file.bytes.size());
        }
        EXPECT_EQ(fileSizes, row.files);
        if (row.cursorAfter) {
            EXPECT_EQ(std::pair(got.cursorX, got.cursorY), *row.cursorAfter);
        }
    }
}

TEST(WorkElsewhere, TheCropOfAnInflatedImageHoldsUntilItIsPlacedAndAnswered)
{
    ImageNotingDelegate host;
    host.cellSize = CellPixelSize{10, 20};
    Terminal terminal(&host, testing::optionsOfSize(10, 5));
    ManualWorkExecutor executor;
    terminal.setWorkExecutor(&executor);
    terminal.feedString(largeCompressedImage("a=T,i=9,x=0,y=0,w=8,h=8,c=3,r=2") + "\x1b[cafter");

    executor.runAll();
    // The inflation's end started the crop: the input is still held.
    EXPECT_TRUE(terminal.isHoldingInput());
    EXPECT_EQ(screenText(terminal)[0], "");
    ASSERT_EQ(executor.jobs.size(), 1u);
    executor.runAll();
    EXPECT_FALSE(terminal.isHoldingInput());
    EXPECT_EQ(screenText(terminal)[1].find("after"), 3u);
    const size_t ok = host.sent.find("i=9;OK");
    ASSERT_NE(ok, std::string::npos);
    EXPECT_LT(ok, host.sent.find("\x1b[?"));
}

// Work that a worker has run for the bound is given up: the host hears why, the user is told
// (through the delegate), the text behind it is parsed, the work is told to stop, and its late
// result is ignored.
TEST(WorkElsewhere, WorkRunningForTheBoundIsGivenUpForTakingTooLongAndToldToStop)
{
    const std::string timedOut = "ETIMEDOUT: image took too long to load";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {largeCompressedImage("a=T,i=9"), "\x1b_Gi=9;" + timedOut + "\x1b\\"},
        {largeCompressedImage("a=q,i=8"), "\x1b_Gi=8;" + timedOut + "\x1b\\"},
        {largeCompressedImage("a=T,i=7,q=2"), ""},
        {largeInlineFile(100'000), ""},
        {largeSixel(), ""},
    };
    for (const auto &[stream, reply] : rows) {
        SCOPED_TRACE(reply);
        ManualTaskQueue queue;
        ImageNotingDelegate host;
        Terminal terminal(&host, testing::optionsOfSize(10, 5), &queue);
        ManualWorkExecutor executor;
        terminal.setWorkExecutor(&executor);
        terminal.feedString(stream + "after");
        ASSERT_EQ(executor.jobs.size(), 1u);
        executor.startAll();
        queue.advance(Terminal::longestHold - std::chrono::milliseconds(1));
        EXPECT_TRUE(terminal.isHoldingInput());
        EXPECT_FALSE(executor.jobs[0].stop->requested());

        queue.advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(terminal.isHoldingInput());
        EXPECT_EQ(host.sent, reply);
        EXPECT_EQ(host.givenUp, 1);
        EXPECT_TRUE(executor.jobs[0].stop->requested());
        EXPECT_EQ(screenText(terminal)[0], "after");
        EXPECT_EQ(host.releases, 1);
        // The late result is ignored.
        executor.runAll();
        EXPECT_TRUE(terminal.kittyGraphics().state.imagesById.empty());
        EXPECT_TRUE(host.shown.empty());
        EXPECT_TRUE(host.files.empty());
        EXPECT_EQ(host.releases, 1);
    }
}

// Waiting for a worker is no fault of the work: however long the pool stays busy or starved, the
// bound counts only from the start, and the image is shown.
TEST(WorkElsewhere, WorkWaitingForAWorkerIsNeverGivenUp)
{
    ManualTaskQueue queue;
    ImageNotingDelegate host;
    host.cellSize = CellPixelSize{10, 20};
    Terminal terminal(&host, testing::optionsOfSize(10, 5), &queue);
    ManualWorkExecutor executor;
    terminal.setWorkExecutor(&executor);
    terminal.feedString(largeCompressedImage("a=T,i=9") + "after");
    queue.advance(3 * Terminal::longestHold);
    EXPECT_TRUE(terminal.isHoldingInput());
    EXPECT_EQ(host.givenUp, 0);

    executor.startAll();
    queue.advance(Terminal::longestHold - std::chrono::milliseconds(1));
    executor.runAll();
    EXPECT_FALSE(terminal.isHoldingInput());
    EXPECT_EQ(host.sent, "\x1b_Gi=9;OK\x1b\\");
    EXPECT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.givenUp, 0);
}

// On a CPU shared with a busier program the work runs slowly through no fault of its own: its own
// running time counts, and only time it ran, or a wait far past any decode, gives it up.
TEST(WorkElsewhere, WorkStarvedOfACpuWhileRunningIsGivenUpOnlyForTheTimeItRan)
{
    using namespace std::chrono_literals;
    for (const bool ranOut : {true, false}) {
        ManualTaskQueue queue;
        ImageNotingDelegate host;
        host.cellSize = CellPixelSize{10, 20};
        Terminal terminal(&host, testing::optionsOfSize(10, 5), &queue);
        ManualWorkExecutor executor;
        std::chrono::nanoseconds ran{0};
        executor.runningClock = [&] { return ran; };
        terminal.setWorkExecutor(&executor);
        terminal.feedString(largeCompressedImage("a=T,i=9") + "after");
        executor.startAll();
        for (int second = 1; second <= 30; ++second) {
            ran = std::chrono::milliseconds(second * 300);
            queue.advance(1s);
        }
        EXPECT_TRUE(terminal.isHoldingInput()) << "9 s run in 30 s";
        EXPECT_EQ(host.givenUp, 0);
        if (!ranOut) {
            for (auto waited = 30s; waited <= Terminal::longestHoldWaiting + 10s; waited += 1s) {
                queue.advance(1s);
            }
            EXPECT_EQ(host.givenUp, 1) << "waited past any decode";
            continue;
        }
        ran = Terminal::longestHold;
        queue.advance(1s);
        EXPECT_EQ(host.givenUp, 1);
        EXPECT_FALSE(terminal.isHoldingInput());
        EXPECT_NE(host.sent.find("ETIMEDOUT"), std::string::npos) << host.sent;
    }
}

// A hold that ends takes its bound's timer with it: nothing stale is left to run.
TEST(WorkElsewhere, HoldsThatEndedLeaveNoTimersBehind)
{
    ManualTaskQueue queue;
    ImageNotingDelegate host;
    Terminal terminal(&host, testing::optionsOfSize(10, 5), &queue);
    ManualWorkExecutor executor;
    terminal.setWorkExecutor(&executor);
    const std::string file = largeInlineFile(100'000);
    for (int image = 0; image < 200; ++image) {
        terminal.feedString(file);
        ASSERT_TRUE(terminal.isHoldingInput());
        executor.runAll();
    }
    EXPECT_FALSE(terminal.isHoldingInput());
    EXPECT_EQ(host.files.size(), 200u);
    EXPECT_EQ(queue.advance(Terminal::longestHold), 0);
    EXPECT_FALSE(queue.hasPending());
}

// Dropped outright, or by a full reset the host asks for: either way a host waiting for the release
// hears it once, and a drop with nothing held tells it nothing.
TEST(WorkElsewhere, DroppedHeldInputIsNeverParsedAndItsWorkNeverLands)
{
    struct Drop {
        const char *name;
        void (*drop)(Terminal &);
    };
    const Drop drops[] = {
        {"dropHeldInput", [](Terminal &t) { t.dropHeldInput(); }},
        {"hardReset", [](Terminal &t) { t.hardReset(); }},
    };
    for (const Drop &drop : drops) {
        ImageNotingDelegate host;
        Terminal terminal(&host, testing::optionsOfSize(10, 5));
        ManualWorkExecutor executor;
        terminal.setWorkExecutor(&executor);
        terminal.feedString(largeCompressedImage("a=T,i=9") + "old");
        EXPECT_EQ(testing::feedUntilHeld(terminal, "older"), 0u) << drop.name;
        drop.drop(terminal);
        EXPECT_FALSE(terminal.isHoldingInput()) << drop.name;
        EXPECT_EQ(host.releases, 1) << drop.name;
        drop.drop(terminal);
        EXPECT_EQ(host.releases, 1) << drop.name;
        terminal.feedString("new");
        executor.runAll();
        EXPECT_EQ(screenText(terminal)[0], "new") << drop.name;
        EXPECT_EQ(host.sent, "") << drop.name;
        EXPECT_TRUE(terminal.kittyGraphics().state.imagesById.empty()) << drop.name;
    }
}

// A host that outlives the terminal hears its input released, and nothing of the work after.
TEST(WorkElsewhere, ATerminalGoneWhileHeldTakesNothingOfItsWork)
{
    ManualWorkExecutor executor;
    ManualTaskQueue queue;
    ImageNotingDelegate host;
    {
        Terminal terminal(&host, testing::optionsOfSize(10, 5), &queue);
        terminal.setWorkExecutor(&executor);
        terminal.feedString(largeCompressedImage("a=T,i=9,x=0,y=0,w=8,h=8") + "after");
        ASSERT_TRUE(terminal.isHoldingInput());
    }
    EXPECT_EQ(host.releases, 1);
    executor.runAll();
    queue.advance(Terminal::longestHold);
    EXPECT_EQ(host.releases, 1);
    EXPECT_EQ(host.givenUp, 0);
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(host.sent, "");
}

// A feeder that asks to stop after each string command gets back the bytes after it.
TEST(WorkElsewhere, AFeedStopsAfterAStringCommandWhenAsked)
{
    testing::TerminalWithHost host;
    const std::string stream = "one\x1b]0;title\x07two\x1b_Gq=2\x1b\\three";
    int asked = 0;
    const std::function<bool()> stop = [&] {
        ++asked;
        return true;
    };
    const ByteSpan bytes(reinterpret_cast<const uint8_t *>(stream.data()), stream.size());
    const size_t first = host.terminal.feedBytesUntil(bytes, stop);
    EXPECT_EQ(stream.substr(0, first), "one\x1b]0;title\x07");
    const size_t second = host.terminal.feedBytesUntil(bytes.subspan(first), stop);
    EXPECT_EQ(stream.substr(first, second), "two\x1b_Gq=2\x1b");
    const size_t third = host.terminal.feedBytesUntil(bytes.subspan(first + second), stop);
    EXPECT_EQ(first + second + third, stream.size());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(screenText(host.terminal)[0], "onetwothre");
}

// A held terminal takes nothing, however much it is offered: the feeder keeps its bytes and feeds
// them again after the release. A feed that meets a command that holds stops after it and hands
// back the rest, so nothing of a feeder's is copied to wait in the terminal.
TEST(WorkElsewhere, AHeldTerminalTakesNothingAndTheFeederKeepsItsBytes)
{
    ImageNotingDelegate host;
    Terminal terminal(&host, testing::optionsOfSize(10, 5));
    ManualWorkExecutor executor;
    terminal.setWorkExecutor(&executor);
    const auto feed = [&](std::string_view text) { return testing::feedUntilHeld(terminal, text); };
    // The string ends at the ESC of its terminator; the backslash goes back with the rest.
    const std::string image = largeCompressedImage("a=T,i=9,x=0,y=0,w=8,h=8,c=3,r=2");
    EXPECT_EQ(feed(image + "after"), image.size() - 1);
    ASSERT_TRUE(terminal.isHoldingInput());
    EXPECT_EQ(feed(std::string(16 * 1024 * 1024, 'x')), 0u);
    EXPECT_EQ(feed("\\after"), 0u);

    while (!executor.jobs.empty()) {
        executor.runAll();
    }
    ASSERT_FALSE(terminal.isHoldingInput());
    EXPECT_EQ(feed("\\after"), 6u);
    std::string shown;
    for (const std::string &row : screenText(terminal)) {
        shown += row + "|";
    }
    EXPECT_EQ(shown, std::string("|\0\0\0after||||", 13)) << "nothing offered while held was kept";
}

using WorkElsewhereDeathTest = ::testing::Test;

// A feeder that cannot be told how much was taken has no business feeding a held terminal.
TEST_F(WorkElsewhereDeathTest, FeedingAHeldTerminalWithoutTakingBytesBackIsCaught)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ImageNotingDelegate host;
    Terminal terminal(&host, testing::optionsOfSize(10, 5));
    ManualWorkExecutor executor;
    terminal.setWorkExecutor(&executor);
    terminal.feedString(largeCompressedImage("a=T,i=9"));
    ASSERT_TRUE(terminal.isHoldingInput());
    EXPECT_DEBUG_DEATH(terminal.feedString("more"), "fed while held");
}

// A large stored image goes back to the system on the host's executor, whatever lets go of it; a
// small one, and every one without an executor, at once.
TEST(WorkElsewhere, LargeStoredImagesAreFreedAsWorkAndSmallOnesAtOnce)
{
    const std::string small = "\x1b_Ga=t,q=2,i=5,f=32,s=2,v=2;" + std::string(22, 'A') + "==\x1b\\";
    const std::string large = largeUnchunkedImage("a=t,q=2,i=5");
    struct Case {
        const char *name;
        const std::string &image;
        std::string freeing;
        bool withExecutor;
        bool freedAsWork;
    };
    const Case cases[] = {
        {"deleted with its data", large, "\x1b_Ga=d,d=I,i=5\x1b\\", true, true},
        {"reset", large,
         "\x1b"
         "c",
         true, true},
        {"replaced", large, small, true, true},
        {"small, deleted", small, "\x1b_Ga=d,d=I,i=5\x1b\\", true, false},
        {"small, reset", small,
         "\x1b"
         "c",
         true, false},
        {"without an executor", large, "\x1b_Ga=d,d=I,i=5\x1b\\", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageNotingDelegate host;
        Terminal terminal(&host, testing::optionsOfSize(10, 5));
        ManualWorkExecutor executor;
        if (c.withExecutor) {
            terminal.setWorkExecutor(&executor);
        }
        terminal.feedString(c.image);
        while (!executor.jobs.empty()) {
            executor.runAll();
        }
        const auto &images = terminal.kittyGraphics().state.imagesById;
        ASSERT_TRUE(images.contains(5));
        const std::weak_ptr<const void> bytes = images.at(5).payload.sharedBytes().owner;
        terminal.feedString(c.freeing);
        EXPECT_FALSE(terminal.isHoldingInput());
        EXPECT_EQ(bytes.expired(), !c.freedAsWork);
        EXPECT_EQ(executor.jobs.size(), c.freedAsWork ? 1u : 0u);
        executor.runAll();
        EXPECT_TRUE(bytes.expired());
    }
}

TEST(WorkElsewhere, ImagesWorthMovingHoldTheInputAndSmallOnesDoNot)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {largeSixel(), true},
        {largeRawImage("a=t,q=2,i=7"), true},
        {"\x1bPq#1!8~-!8~\x1b\\", false},
        {"\x1b_Ga=t,q=2,i=8,f=32,s=2,v=2;" + std::string(22, 'A') + "==\x1b\\", false},
        {smallCompressedImage(9), false},
        // Its Base64 is decoded elsewhere, and found malformed there.
        {largeUnchunkedImage("a=t,i=10", "A"), true},
        {largeUnchunkedImage("a=q,i=10"), true},
        {largePng("a=t,i=10", 80'000), true},
        {largePng("a=t,i=10", 1000).substr(0, 1200), false},
        // Nothing to decode.
        {largeUnchunkedImage("a=p,i=10"), false},
    };
    for (const auto &[stream, held] : cases) {
        SCOPED_TRACE(stream.substr(0, 40));
        ImageNotingDelegate host;
        Terminal terminal(&host, testing::optionsOfSize(10, 5));
        ManualWorkExecutor executor;
        terminal.setWorkExecutor(&executor);
        terminal.feedString(stream);
        EXPECT_EQ(terminal.isHoldingInput(), held);
        while (!executor.jobs.empty()) {
            executor.runAll();
        }
        EXPECT_FALSE(terminal.isHoldingInput());
    }
}

} // namespace
} // namespace kestrix
