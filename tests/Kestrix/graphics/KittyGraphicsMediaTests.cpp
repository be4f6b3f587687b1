/*
 * Tests how loadKittyPayload turns a control and a payload into an image or an error string for
 * each medium: direct data, files, temporary files and shared memory. The outcome helpers reduce a
 * result to its error text, or "" for an image, so each case is a string comparison, and every
 * load passes KittyLocalMedia::allowed. File tests run in KittyMediaFiles, which gives each test a
 * fresh /tmp directory and removes it afterwards. Shared-memory tests use SharedMemory objects,
 * which unlink themselves on destruction if the loader has not. Besides the outcome, the tests
 * check side effects: which files and objects a load leaves behind.
 */
#include "Kestrix/graphics/KittyGraphicsErrors.h"
#include "Kestrix/graphics/KittyGraphicsMedia.h"
#include "Kestrix/model/Base64.h"
#include "KittyTestImages.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrix {
namespace {

namespace fs = std::filesystem;
using testing::bytesOf;

// Width and height default to 1, so at format 32 an image is exactly four bytes, which is the size
// most cases send.
KittyGraphicsControl control(char transmission, int64_t format = 32, int64_t width = 1, int64_t height = 1)
{
    KittyGraphicsControl result;
    result.transmission = transmission;
    result.format = format;
    result.width = width;
    result.height = height;
    return result;
}

// The error text, or "" for an image.
std::string outcome(const KittyPayloadResult &result)
{
    // An error is held as a std::string_view. Any other alternative of the variant counts as a
    // loaded image.
    if (const auto *message = std::get_if<std::string_view>(&result)) {
        return std::string(*message);
    }
    return "";
}

std::string outcome(const KittyGraphicsControl &command, std::string_view payload)
{
    return outcome(loadKittyPayload(command, bytesOf(payload), KittyLocalMedia::allowed));
}

void writeFile(const fs::path &path, std::string_view contents)
{
    // The temporary stream is closed at the end of the statement, so the contents are on disk
    // before the loader reads them.
    std::ofstream(path, std::ios::binary) << contents;
}

// A scratch directory under /tmp whose name carries the temporary-file marker.
struct KittyMediaFiles : ::testing::Test {
    KittyMediaFiles()
    {
        // mkdtemp fills in the X's in place, so the buffer must be writable. Files under this name
        // pass the temporary-path check, while the plain "kestrix-media" name used later does not.
        char name[] = "/tmp/kestrix-tty-graphics-protocol-XXXXXX";
        directory = ::mkdtemp(name);
    }
    // remove_all also clears what the tests create here, such as the symlink, the fifo and the
    // subdirectory.
    ~KittyMediaFiles() override { fs::remove_all(directory); }

    fs::path file(std::string_view name, std::string_view contents)
    {
        const fs::path path = directory / name;
        writeFile(path, contents);
        return path;
    }

    fs::path directory;
};

// A direct transmission with "S" (the size a file medium reads) and optionally "o=z".
KittyGraphicsControl directWithSize(int64_t format, int64_t size, bool compressed = false)
{
    KittyGraphicsControl result = control('d', format);
    result.dataSize = size;
    if (compressed) {
        result.compression = 'z';
    }
    return result;
}

TEST(KittyGraphicsMedia, DirectMediumChecksTheData)
{
    struct Case {
        KittyGraphicsControl control;
        std::string payload;
        std::string expected;
    };
    // A 32 × 32 PNG of 4,196 bytes with its pixels stored, not deflated: it compresses to a few
    // per cent of its size, so an "S" of the compressed size is far less than the image.
    const std::vector<uint8_t> png = fixtures::rgbaPngWithImageData(
        32, 32, testing::zlibCompressed(testing::filteredRows(32, 32, 200), Z_NO_COMPRESSION));
    const std::vector<uint8_t> stream = testing::zlibCompressed(png);
    const std::string pngText(png.begin(), png.end());
    const std::string streamText(stream.begin(), stream.end());
    const auto streamSize = static_cast<int64_t>(stream.size());
    const auto pngSize = static_cast<int64_t>(png.size());
    // Format 32 at the default 1 × 1 needs exactly four bytes, so "abcd" loads while "" and "abc"
    // are bad payloads. With an S of 1 or pngSize - 1, the compressed stream still yields the
    // whole PNG.
    const Case cases[] = {
        {control('d'), "abcd", ""},
        {control('d'), "", "EINVAL: bad payload"},
        {control('d'), "abc", "EINVAL: bad payload"},
        {control('x'), "abcd", "ENOTSUP: unsupported transmission"},
        // "S" belongs to file media: the data alone bounds a direct transmission, whatever S says.
        {directWithSize(100, streamSize, true), streamText, ""},
        {directWithSize(100, pngSize - 1, true), streamText, ""},
        {directWithSize(100, 1, true), streamText, ""},
        {directWithSize(100, 1), pngText, ""},
        {directWithSize(32, 1), "abcd", ""},
        {directWithSize(32, 100), "abcd", ""},
        {directWithSize(32, 4), "abc", "EINVAL: bad payload"},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(outcome(each.control, each.payload), each.expected) << each.payload;
    }
}

TEST(KittyGraphicsMedia, CompressionIsZlibOrNothing)
{
    const std::vector<uint8_t> pixels = {1, 2, 3, 4};
    const std::vector<uint8_t> stream = testing::zlibCompressed(pixels);
    KittyGraphicsControl command = control('d');
    command.compression = 'z';
    EXPECT_EQ(outcome(command, std::string(stream.begin(), stream.end())), "");
    // Dropping the last two bytes cuts into the stream's trailing checksum, so the stream is
    // incomplete and is refused.
    EXPECT_EQ(outcome(command, std::string(stream.begin(), stream.end() - 2)), "EINVAL: bad payload");
    // Any compression letter other than 'z' is refused, even when the data is four valid raw
    // bytes.
    command.compression = 'x';
    EXPECT_EQ(outcome(command, std::string(pixels.begin(), pixels.end())), "EINVAL: bad payload");
}

TEST(KittyGraphicsMedia, TemporaryDirectoriesAreWholePathComponents)
{
    EXPECT_TRUE(isAllowedKittyTempPath("/tmp/a"));
    EXPECT_TRUE(isAllowedKittyTempPath("/dev/shm/a"));
    // "/tmpfoo" begins with the same characters as "/tmp" but is a different component, so it is
    // refused.
    EXPECT_FALSE(isAllowedKittyTempPath("/tmpfoo/a"));
    EXPECT_FALSE(isAllowedKittyTempPath("/home/a"));
}

TEST_F(KittyMediaFiles, FilePathsOutsideImageAreasAreRefused)
{
    fs::create_symlink("/proc/self/status", directory / "link");
    fs::create_directory(directory / "sub");
    ::mkfifo((directory / "fifo").c_str(), 0600);
    struct Case {
        std::string path;
        std::string expected;
    };
    // A symlink, a device, a procfs path, a missing file, an embedded NUL and a non-ASCII byte all
    // fail as bad paths. A directory and a fifo get past the path check but give a bad payload.
    const Case cases[] = {
        {"/proc/self/status", "EINVAL: bad path"},
        {(directory / "link").string(), "EINVAL: bad path"},
        {"/dev/null", "EINVAL: bad path"},
        {(directory / "missing").string(), "EINVAL: bad path"},
        {std::string("/tmp/a\0b", 8), "EINVAL: bad path"},
        {"/tmp/\xff", "EINVAL: bad path"},
        {(directory / "sub").string(), "EINVAL: bad payload"},
        // Not read, so it cannot block the terminal.
        {(directory / "fifo").string(), "EINVAL: bad payload"},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(outcome(control('f'), each.path), each.expected) << each.path;
    }
}

TEST_F(KittyMediaFiles, FileReadsHonourOffsetAndSize)
{
    // Two junk bytes come before eight data bytes, so an offset of 2 selects "ABCDEFGH".
    const fs::path path = file("pixels", "xxABCDEFGH");
    struct Case {
        int64_t offset;
        int64_t size;
        std::optional<std::string> expected;
    };
    // A size of 0 reads to the end of the file, and a size past the end is cut to what remains:
    // offset 9 gives "H". An offset exactly at the end gives "" but one past it fails, and so does
    // any negative offset or size.
    const Case cases[] = {
        {2, 0, "ABCDEFGH"},    {2, 4, "ABCD"},        {9, 100, "H"},         {10, 0, ""},
        {11, 0, std::nullopt}, {-1, 0, std::nullopt}, {0, -1, std::nullopt},
    };
    for (const Case &each : cases) {
        const auto bytes = readKittyFile(path.string(), each.offset, each.size, false);
        const std::optional<std::string> text =
            bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
        EXPECT_EQ(text, each.expected) << each.offset << " " << each.size;
    }
    // From offset 2 the file gives eight bytes, which is exactly a 1 × 2 image at four bytes per
    // pixel. The 'f' medium leaves the file in place.
    KittyGraphicsControl command = control('f', 32, 1, 2);
    command.dataOffset = 2;
    EXPECT_EQ(outcome(command, path.string()), "");
    EXPECT_TRUE(fs::exists(path));
    command.dataOffset = 11;
    EXPECT_EQ(outcome(command, path.string()), "EINVAL: bad payload");
}

TEST_F(KittyMediaFiles, TemporaryFilesAreDeletedOnceOpened)
{
    const fs::path good = file("good", "ABCD");
    const fs::path bad = file("bad", "ABC");
    // Both files are gone afterwards, so deletion happens whether or not the contents form a valid
    // image.
    EXPECT_EQ(outcome(control('t'), good.string()), "");
    EXPECT_EQ(outcome(control('t'), bad.string()), "EINVAL: bad payload");
    EXPECT_FALSE(fs::exists(good));
    EXPECT_FALSE(fs::exists(bad));
}

TEST(KittyGraphicsMedia, TemporaryFilesMustCarryTheMarker)
{
    char name[] = "/tmp/kestrix-media-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::write(fd, "ABCD", 4);
    ::close(fd);
    // The file is in /tmp but its name lacks the marker, so it is refused and, unlike accepted
    // temporary files, left in place. The test then removes it itself.
    EXPECT_EQ(outcome(control('t'), name), "EINVAL: bad temp path");
    EXPECT_TRUE(fs::exists(name));
    fs::remove(name);
}

// A shared-memory object made for one test, removed afterwards if the code under test left it.
struct SharedMemory {
    explicit SharedMemory(std::string_view contents)
        : name("/kestrix-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter))
    {
        // O_EXCL makes creation fail rather than silently reuse a leftover object with the same
        // name.
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ::write(fd, contents.data(), contents.size());
        ::close(fd);
    }
    ~SharedMemory() { ::shm_unlink(name.c_str()); }

    bool exists() const
    {
        // Existence is probed with a read-only open; a failed open means the loader unlinked the
        // object.
        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    }

    std::string name;
    static inline int counter = 0;
};

TEST(KittyGraphicsMedia, SharedMemoryIsReadOnceAndUnlinked)
{
    // dataOffset 2 skips the two leading bytes, and format 100 with zero sizes takes its size from
    // the PNG. The second load fails because the first one unlinked the object.
    const ImageBytes png = testing::pngImage(2, 2);
    const SharedMemory object(std::string("xx") + std::string(png.begin(), png.end()));
    KittyGraphicsControl command = control('s', 100, 0, 0);
    command.dataOffset = 2;
    EXPECT_EQ(outcome(command, object.name), "");
    EXPECT_FALSE(object.exists());
    EXPECT_EQ(outcome(command, object.name), "EINVAL: bad payload");
}

TEST(KittyGraphicsMedia, SharedMemoryRangesFollowTheDeclaredPixels)
{
    struct Case {
        KittyGraphicsControl control;
        std::string contents;
        std::string expected;
        bool unlinked;
    };
    KittyGraphicsControl shifted = control('s', 32, 1, 1);
    shifted.dataOffset = 1;
    KittyGraphicsControl shortened = control('s', 100, 0, 0);
    shortened.dataSize = 3;
    // The read length is width × height × bytes per pixel: a 1 × 1 image at format 32 reads 4 of
    // the 6 bytes and succeeds. A 2 × 1 image needs 8 of 4 bytes and fails, but the object is
    // still unlinked. A zero width or an unknown format fails with the object untouched. An offset
    // that leaves 3 of 4 bytes, or an S of 3 on a PNG, fails after the unlink.
    const Case cases[] = {
        {control('s', 32, 1, 1), "ABCDEF", "", true},
        {control('s', 24, 1, 1), "ABC", "", true},
        {control('s', 32, 2, 1), "ABCD", "EINVAL: bad payload", true},
        {control('s', 24, 0, 1), "ABC", "EINVAL: bad payload", false},
        {control('s', 7, 1, 1), "ABCD", "EINVAL: bad payload", false},
        {shifted, "ABCD", "EINVAL: bad payload", true},
        {shortened, "ABCDEF", "EINVAL: bad payload", true},
    };
    for (const Case &each : cases) {
        const SharedMemory object(each.contents);
        EXPECT_EQ(outcome(each.control, object.name), each.expected) << each.contents;
        EXPECT_EQ(object.exists(), !each.unlinked) << each.contents;
    }
    // A name with an embedded NUL and a name with no object behind it both give a bad payload, not
    // a bad path.
    EXPECT_EQ(outcome(control('s'), std::string("/a\0b", 4)), "EINVAL: bad payload");
    EXPECT_EQ(outcome(control('s'), "/kestrix-test-missing"), "EINVAL: bad payload");
}

TEST(KittyGraphicsMedia, SharedMemoryThatIsNoObjectIsNeitherReadNorRemoved)
{
    // The fifo is made directly in /dev/shm so that it has a shared-memory name, and the test is
    // skipped where that directory does not exist.
    if (!fs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no /dev/shm";
    }
    const std::string name = "kestrix-test-fifo-" + std::to_string(::getpid());
    const fs::path path = fs::path("/dev/shm") / name;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The fifo is refused and still exists afterwards, so the reader neither consumed nor unlinked
    // it.
    EXPECT_EQ(readKittySharedMemory(name, std::nullopt, 0, 0), std::nullopt);
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);
}

} // namespace
} // namespace kestrix
