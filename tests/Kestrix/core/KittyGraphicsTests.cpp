/*
 * Exercises Kitty graphics commands fed as APC strings. Chunked uploads join under the first
 * chunk's keys, and a delete drops a pending upload. The file, temporary-file and shared-memory
 * media are refused alike unless allowed. Base64 is decoded incrementally within a byte limit,
 * replies are checked per action, and image numbers, id wrap-around, instant eviction, C1 framing
 * and reset are covered. Each command goes through `host.reply`, and the result is compared with a
 * framed reply built by `reply`; KittyGraphicsPending is also driven directly.
 */
#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/graphics/KittyGraphicsPending.h"
#include "Kestrix/model/Base64.h"
#include "ReportingDelegate.h"
#include "fixtures/PngWriting.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrix {
namespace {

using testing::TerminalWithHost;

// One 1 × 1 RGBA pixel, as base64.
constexpr std::string_view onePixel = "AAAAAA==";

// A view over the text's own bytes, with no copy, so the text must outlive the span.
std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// The same framing as `reply`; the two names only separate what is sent from what is expected.
std::string apc(std::string_view command)
{
    return "\x1b_G" + std::string(command) + "\x1b\\";
}

std::string reply(std::string_view text)
{
    return "\x1b_G" + std::string(text) + "\x1b\\";
}

TEST(KittyGraphics, ChunksJoinUnderTheFirstChunksKeys)
{
    TerminalWithHost host;
    // The first chunk's keys (transmit, id 1, 1 × 1) rule. The later chunks' a=x, i=9 and q=1 are
    // ignored, the reply names image 1, and 4 bytes, one RGBA pixel, are stored.
    EXPECT_EQ(host.reply(apc("a=t,i=1,s=1,v=1,m=1;AAA")), "");
    EXPECT_EQ(host.reply(apc("a=x,i=9,q=1,m=1;AAA")), "");
    EXPECT_EQ(host.reply(apc("a=q,i=9,m=0;==")), reply("i=1;OK"));
    EXPECT_FALSE(host.terminal.kittyGraphics().state.pending);
    EXPECT_EQ(host.terminal.kittyGraphics().state.totalImageBytes, 4);
}

TEST(KittyGraphics, TheFirstChunksQuietKeyDecidesTheReply)
{
    TerminalWithHost host;
    // The first chunk's q=2 still silences the reply when the last chunk carries no q of its own.
    host.reply(apc("a=t,i=1,q=2,m=1;AAA"));
    EXPECT_EQ(host.reply(apc("a=t,i=1;AA")), "");
}

TEST(KittyGraphics, ADeleteDropsAPendingUpload)
{
    TerminalWithHost host;
    host.reply(apc("a=t,i=1,m=1;AAAA"));
    // A delete with d=a also discards the partial upload, without a reply.
    EXPECT_EQ(host.reply(apc("a=d,d=a")), "");
    EXPECT_FALSE(host.terminal.kittyGraphics().state.pending);
    // The next final chunk stands on its own.
    EXPECT_EQ(host.reply(apc("a=t,i=2;AA==")), reply("i=2;EINVAL: bad payload"));
}

TEST(KittyGraphics, FileTransmissionsAreNeverChunked)
{
    TerminalWithHost host;
    host.terminal.setAllowsKittyLocalMedia(true);
    // With t=f, m=1 does not start a pending upload; the payload is taken as a path at once, and
    // is rejected.
    EXPECT_EQ(host.reply(apc("a=t,t=f,i=4,m=1;L25vbmU=")), reply("i=4;EINVAL: bad path"));
    EXPECT_FALSE(host.terminal.kittyGraphics().state.pending);
}

// A file the temporary-file medium would accept and a shared-memory object, each holding one valid
// 1 × 1 RGBA pixel, so that reading either would store an image.
struct LocalMediaFixture : ::testing::Test {
    LocalMediaFixture()
    {
        // mkdtemp fills in the X's in place and returns a fresh directory.
        char name[] = "/tmp/kestrix-tty-graphics-protocol-XXXXXX";
        directory = ::mkdtemp(name);
        file = directory / "pixel";
        std::ofstream(file, std::ios::binary) << std::string_view("\x01\x02\x03\x04", 4);
        // O_EXCL makes the create fail if an object of this per-process name already exists.
        const int fd = ::shm_open(sharedMemory.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        (void)!::write(fd, "\x01\x02\x03\x04", 4);
        ::close(fd);
    }
    ~LocalMediaFixture() override
    {
        std::filesystem::remove_all(directory);
        ::shm_unlink(sharedMemory.c_str());
    }

    // A read-only open is enough to tell whether a medium unlinked the object.
    bool sharedMemoryExists() const
    {
        const int fd = ::shm_open(sharedMemory.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    }
    // Paths and object names travel base64-encoded in the payload, as the protocol sends them.
    static std::string named(const std::string &name) { return Base64::encode(bytesOf(name)); }
    std::string readFile() const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path directory;
    std::filesystem::path file;
    std::string sharedMemory = "/kestrix-local-media-" + std::to_string(::getpid());
};

TEST_F(LocalMediaFixture, RefusedLocalMediaTouchNothingAndAnswerAlikeForAnyName)
{
    const std::string missingFile = (directory / "missing").string();
    const std::string refusal = reply("i=1;EPERM: transmission medium not allowed");
    // Files that exist, are missing, or are sensitive, a temporary file, shared memory, and a
    // compressed file command with no name all get the same EPERM. The reply therefore says
    // nothing about which names exist.
    const std::string commands[] = {
        "a=t,i=1,t=f;" + named(file.string()),
        "a=t,i=1,t=f;" + named(missingFile),
        "a=T,i=1,t=f;" + named("/etc/shadow"),
        "a=t,i=1,t=f;" + named("/proc/self/status"),
        "a=t,i=1,t=t;" + named(file.string()),
        "a=t,i=1,t=t;" + named(missingFile),
        "a=T,i=1,t=t,s=1,v=1;" + named(file.string()),
        "a=t,i=1,t=s;" + named(sharedMemory),
        "a=t,i=1,t=s;" + named("/kestrix-missing"),
        "a=t,i=1,t=s,f=100;" + named(sharedMemory),
        "a=t,i=1,t=f,o=z;",
    };
    TerminalWithHost host;
    for (const std::string &command : commands) {
        EXPECT_EQ(host.reply(apc(command)), refusal) << command;
    }
    EXPECT_TRUE(host.terminal.kittyGraphics().state.imagesById.empty());
    // The temporary-file medium would delete its file and the shared-memory medium would unlink
    // its object; neither happened.
    EXPECT_EQ(readFile(), std::string_view("\x01\x02\x03\x04", 4));
    EXPECT_TRUE(sharedMemoryExists());
    // The direct medium is unaffected.
    EXPECT_EQ(host.reply(apc("a=t,i=2,s=1,v=1;" + std::string(onePixel))), reply("i=2;OK"));
}

TEST_F(LocalMediaFixture, AllowedLocalMediaReadFilesAndSharedMemory)
{
    TerminalOptions options = testing::optionsOfSize(10, 5);
    options.allowsKittyLocalMedia = true;
    TerminalWithHost host(options);
    // t=f reads and leaves the file. t=t reads and then deletes it, and t=s reads and unlinks the
    // shared-memory object.
    EXPECT_EQ(host.reply(apc("a=t,i=1,s=1,v=1,t=f;" + named(file.string()))), reply("i=1;OK"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(host.reply(apc("a=t,i=2,s=1,v=1,t=t;" + named(file.string()))), reply("i=2;OK"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(host.reply(apc("a=t,i=3,s=1,v=1,t=s;" + named(sharedMemory))), reply("i=3;OK"));
    EXPECT_FALSE(sharedMemoryExists());
}

TEST(KittyGraphics, AnUploadIsDecodedAsItArrivesAndNeverHeldPastTheLimit)
{
    KittyGraphicsPending upload;
    for (int chunk = 0; chunk < 3; ++chunk) {
        // Each "AAAA" decodes to 3 bytes. Three chunks hold 9 against a limit of 10, and the
        // buffer never reserves past the limit.
        upload.appendChunk(bytesOf("AAAA"), 10);
        EXPECT_LE(upload.capacity(), 10u);
    }
    EXPECT_EQ(upload.size(), 9u);
    // 9 + 3 = 12 exceeds 10, so the upload is marked refused rather than truncated.
    upload.appendChunk(bytesOf("AAAA"), 10);
    EXPECT_TRUE(upload.isRefused);
    // What a refused upload held goes to its owner to free, and nothing more is kept.
    size_t held = 0;
    for (const std::vector<uint8_t> &piece : upload.dropData()) {
        held += piece.size();
    }
    EXPECT_EQ(held, 9u);
    EXPECT_EQ(upload.size(), 0u);
    upload.appendChunk(bytesOf("AA=="), 10);
    EXPECT_EQ(upload.size(), 0u);

    TerminalWithHost host;
    // The refused upload is installed as the terminal's pending one, with id 3 set so that its
    // final chunk gets a named error.
    host.terminal.kittyGraphics().state.pending = upload;
    host.terminal.kittyGraphics().state.pending->control.imageId = 3;
    EXPECT_EQ(host.reply(apc("m=0;AA==")), reply("i=3;EINVAL: bad payload"));
    EXPECT_FALSE(host.terminal.kittyGraphics().state.pending);
}

// However an upload is cut, its pieces join to the payload decoded whole; one of raw pixels holds its
// declared size from its first chunk on, and no upload reserves more than twice what it holds.
TEST(KittyGraphics, AnUploadCutAnywhereJoinsToItsWholePayload)
{
    // 8000 bytes in a varied pattern, so misplaced or dropped bytes would show in the comparison.
    std::vector<uint8_t> pixels(50 * 40 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>(i * 31 + i / 7);
    }
    const std::string text = Base64::encode(pixels);
    KittyGraphicsControl declared;
    declared.width = 50;
    declared.height = 40;
    KittyGraphicsControl encoded;
    encoded.format = 100;
    // `declared` keeps the default format with a 50 × 40 size. `encoded` is format 100 with no
    // size. Chunk sizes range from 4 bytes up to the whole text.
    for (const KittyGraphicsControl &control : {declared, encoded}) {
        for (const size_t chunk : {size_t{4}, size_t{100}, size_t{1024}, size_t{6000}, text.size()}) {
            SCOPED_TRACE(::testing::Message() << "format " << control.format << ", chunks of " << chunk);
            KittyGraphicsPending upload(control);
            for (size_t at = 0; at < text.size(); at += chunk) {
                upload.appendChunk(bytesOf(std::string_view(text).substr(at, chunk)));
                // With raw pixels, capacity is reserved for all 8000 bytes from the first chunk,
                // with at most 4 spare. Otherwise it grows with what arrives, bounded by twice the
                // held size plus one chunk.
                if (control.format == 32) {
                    EXPECT_GE(upload.capacity(), pixels.size());
                    EXPECT_LE(upload.capacity(), pixels.size() + 4);
                } else {
                    EXPECT_LE(upload.capacity(), 2 * upload.size() + chunk);
                }
            }
            EXPECT_EQ(upload.takeData(), pixels);
        }
    }
}

TEST(KittyGraphics, EachChunkMayEndInPadding)
{
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    // Two pixels of 4 bytes each, 1 × 2, sent the ways clients split them.
    const Case cases[] = {
        // Every chunk encoded on its own, padding included.
        {{"a=T,i=1,s=1,v=2,m=1;AAAAAA==", "m=0;AAAAAA=="}, reply("i=1;OK")},
        {{"a=T,i=1,s=1,v=2,m=1;AAAA", "m=1;AAA=", "m=0;AAAA"}, reply("i=1;OK")},
        // One text cut anywhere, a quartet running on into the next chunk.
        {{"a=T,i=1,s=1,v=2,m=1;AAAAA", "m=0;AAAAAA="}, reply("i=1;OK")},
        {{"a=T,i=1,s=1,v=2,m=1;AAAAAAA\r\n", "m=1;AAA\n", "m=0;A="}, reply("i=1;OK")},
        // Padding inside a chunk ends it; a text that stops inside a quartet is malformed.
        {{"a=T,i=1,s=1,v=2,m=1;AAAAAA==AAAAAA==", "m=0;"}, reply("i=1;EINVAL: bad payload")},
        {{"a=T,i=1,s=1,v=2,m=1;AAAAAAAAAAA", "m=0;"}, reply("i=1;EINVAL: bad payload")},
        // Without "i" the image shows and nothing answers.
        {{"a=T,f=32,s=1,v=2,m=1;AAAAAA==", "m=0;AAAAAA=="}, ""},
    };
    for (const Case &each : cases) {
        TerminalWithHost host;
        std::string replies;
        for (const std::string &chunk : each.chunks) {
            replies += host.reply(apc(chunk));
        }
        EXPECT_EQ(replies, each.expected) << each.chunks.front();
    }
}

// A zlib stream of a 32 × 32 PNG of 4,196 bytes whose pixels are stored, not deflated, as base64,
// and the stream's length in bytes, a few per cent of the image's.
std::pair<std::string, size_t> compressedPng()
{
    // 32 rows of one filter byte plus 32 × 4 zero bytes, 4128 bytes in all, stored without deflate
    // inside the PNG. The whole PNG is then zlib-compressed, so its size shrinks to the stream
    // length returned for use as S.
    const std::vector<uint8_t> rows(32 * (1 + 32 * 4), 0);
    const std::vector<uint8_t> png =
        fixtures::rgbaPngWithImageData(32, 32, fixtures::zlibCompressed(rows, Z_NO_COMPRESSION));
    const std::vector<uint8_t> stream = fixtures::zlibCompressed(png);
    return {Base64::encode(stream), stream.size()};
}

TEST(KittyGraphics, RepliesByAction)
{
    struct Case {
        std::string command;
        std::string expected;
    };
    const std::string pixel(onePixel);
    const auto [png, pngStreamSize] = compressedPng();
    const std::string streamSize = std::to_string(pngStreamSize);
    const Case cases[] = {
        {"a=x,i=3", reply("i=3;EINVAL: unsupported action")},
        {"a=x,I=4,i=3", reply("i=3;EINVAL: unsupported action")},
        {"a=x,I=4", reply("I=4;EINVAL: unsupported action")},
        // Without "i" or "I" nothing is answered, error or not.
        {"a=x,p=2", ""},
        {"a=t,t=x;" + pixel, ""},
        {"a=q,s=1,v=1;" + pixel, ""},
        {"a=T,s=2,v=2;" + pixel, ""},
        {"a=p,p=3", ""},
        {"a=Q,i=3", reply("i=3;EINVAL: unsupported action")},
        {"a=q,i=31,s=1,v=1,q=1;" + pixel, ""},
        {"a=q,i=31,q=2;AA", ""},
        {"a=q,i=31,p=4,s=1,v=1;" + pixel, reply("i=31,p=4;OK")},
        {"a=q,i=31,t=f,s=1,v=1;" + pixel, reply("i=31;OK")},
        {"a=q,i=31,s=2,v=1;" + pixel, reply("i=31;EINVAL: bad payload")},
        {"a=t,i=1,I=2;" + pixel, reply("i=1;EINVAL: i and I are mutually exclusive")},
        {"a=T,i=1,I=2;" + pixel, reply("i=1;EINVAL: i and I are mutually exclusive")},
        {"a=t,s=1,v=1;" + pixel, ""},
        {"", ""},
        {"a=t,i=6,t=x;" + pixel, reply("i=6;ENOTSUP: unsupported transmission")},
        {"a=t,i=5,s=1,v=1,p=7;" + pixel, reply("i=5,p=7;OK")},
        // "S" is what a file medium reads: a direct transmission ignores it.
        {"a=t,f=100,o=z,i=1,S=" + streamSize + ";" + png, reply("i=1;OK")},
        {"a=t,f=100,o=z,i=1,S=1;" + png, reply("i=1;OK")},
        {"a=q,f=100,o=z,i=1,S=" + streamSize + ";" + png, reply("i=1;OK")},
        {"a=t,i=1,s=1,v=1,S=1;" + pixel, reply("i=1;OK")},
    };
    for (const Case &each : cases) {
        TerminalWithHost host;
        EXPECT_EQ(host.reply(apc(each.command)), each.expected) << each.command;
    }
}

TEST(KittyGraphics, QueriesStoreNothing)
{
    TerminalWithHost host;
    // A query checks the payload and replies, but keeps nothing.
    host.reply(apc("a=q,i=31,s=1,v=1;" + std::string(onePixel)));
    EXPECT_TRUE(host.terminal.kittyGraphics().state.imagesById.empty());
}

TEST(KittyGraphics, ImageNumbersTakeTheNextIdAndMoveToTheNewestImage)
{
    TerminalWithHost host;
    const std::string command = apc("a=t,I=7,s=1,v=1;" + std::string(onePixel));
    // Each upload under I=7 takes the next free id, 1 and then 2; the number then points to the
    // newest, and image 1 stays stored.
    EXPECT_EQ(host.reply(command), reply("i=1,I=7;OK"));
    EXPECT_EQ(host.reply(command), reply("i=2,I=7;OK"));
    const KittyGraphicsState &state = host.terminal.kittyGraphics().state;
    EXPECT_EQ(state.imageNumbers.at(7), 2u);
    EXPECT_TRUE(state.imagesById.contains(1));
    EXPECT_EQ(state.nextImageId, 3u);
}

TEST(KittyGraphics, ImageIdsSkipZeroWhenTheCounterWraps)
{
    TerminalWithHost host;
    // The top id is used once, and the counter then skips 0, so the next image is 1.
    host.terminal.kittyGraphics().state.nextImageId = 0xFFFFFFFF;
    const std::string command = apc("a=t,I=7,s=1,v=1;" + std::string(onePixel));
    EXPECT_EQ(host.reply(command), reply("i=4294967295,I=7;OK"));
    EXPECT_EQ(host.reply(command), reply("i=1,I=7;OK"));
}

TEST(KittyGraphics, AnImageEvictedAtOnceIsStillAcknowledged)
{
    TerminalWithHost host;
    // Limit 0 evicts the image as soon as it is stored, yet the transmission is still
    // acknowledged.
    host.terminal.setKittyImageCacheLimitBytes(0);
    EXPECT_EQ(host.reply(apc("a=t,i=1,s=1,v=1;" + std::string(onePixel))), reply("i=1;OK"));
    EXPECT_TRUE(host.terminal.kittyGraphics().state.imagesById.empty());
}

TEST(KittyGraphics, EightBitControlsFrameGraphicsReplies)
{
    TerminalWithHost host;
    host.terminal.feedString("\x1b G"); // S8C1T
    // Error replies also use the C1 framing once eight-bit controls are on.
    EXPECT_EQ(host.reply(apc("a=x,i=3")), "\x9fGi=3;EINVAL: unsupported action\x9c");
}

TEST(KittyGraphics, ResetEmptiesTheStoreButKeepsCountersAndUpload)
{
    TerminalWithHost host;
    host.reply(apc("a=t,I=7,s=1,v=1;" + std::string(onePixel)));
    host.reply(apc("a=t,i=9,m=1;AAAA"));
    // Clearing empties the images, numbers, byte total and access ticks. The id counter stays at
    // 2, so ids are not reused, and the pending upload for image 9 survives.
    host.terminal.kittyGraphics().clear();
    const KittyGraphicsState &state = host.terminal.kittyGraphics().state;
    EXPECT_TRUE(state.imagesById.empty());
    EXPECT_TRUE(state.imageNumbers.empty());
    EXPECT_EQ(state.totalImageBytes, 0);
    EXPECT_EQ(state.nextImageAccessTick, 1u);
    EXPECT_EQ(state.nextImageId, 2u);
    EXPECT_TRUE(state.pending);
}

} // namespace
} // namespace kestrix
