/*
 * Checks that decodeHostImage and hostImageSize accept images within their declared size and
 * refuse the rest. Refused inputs are files whose header declares more than a bound, whose data
 * could not fill the declared raster, or whose format is not read at all. Most test inputs are
 * built by letting Qt encode a small image and then patching its header bytes, so each case
 * differs from a valid file only in the fields under test. The last test checks that
 * convertedOnThisThread, converting in bands, gives exactly what one QImage::convertToFormat
 * gives.
 */
#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"
#include "fixtures/HostImageWriting.h"
#include "tests/Kestrix/graphics/KittyTestImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {
namespace {

using testing::filteredRows;
using testing::rgbaPngInflatingTo;

std::vector<uint8_t> encodedAs(const QImage &image, const char *format)
{
    // The image is saved through a QBuffer over a QByteArray, so the format's own Qt writer
    // produces the bytes that are then copied out as a vector.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {data.begin(), data.end()};
}

// A BMP whose header declares width × height, with no pixels after it.
std::vector<uint8_t> bmpHeaderOnly(int32_t width, int32_t height)
{
    std::vector<uint8_t> bmp = encodedAs(QImage(2, 2, QImage::Format_RGB32), "BMP");
    // The BMP info header keeps width at offset 18 and height at offset 22 as little-endian 32-bit
    // integers. For 20000 (0x4E20), bytes 18 to 21 become 0x20, 0x4E, 0, 0.
    for (int i = 0; i < 4; ++i) {
        bmp[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (8 * i));
        bmp[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(height >> (8 * i));
    }
    // 54 bytes is the 14-byte file header plus the 40-byte info header, so every pixel byte is
    // dropped and only the declared size remains.
    bmp.resize(54);
    return bmp;
}

TEST(HostImageDecoding, ImagesAreDecodedOnlyWithinWhatTheirHeaderDeclares)
{
    QImage sample(16, 30, QImage::Format_ARGB32);
    sample.fill(QColor(200, 40, 10, 255));
    // The rows of a 16 x 30 image are followed by 32 MiB of zeros, so the PNG's compressed data
    // inflates far past what its header declares.
    std::vector<uint8_t> bomb = filteredRows(16, 30, 0x80);
    bomb.resize(bomb.size() + 32 * 1024 * 1024, 0);
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
        bool decodes;
    };
    const Case cases[] = {
        {"PNG", encodedAs(sample, "PNG"), true},
        {"PNG with 32 MiB of image data past its rows", rgbaPngInflatingTo(16, 30, bomb), false},
        {"PNG of 20000 x 1", rgbaPngInflatingTo(20000, 1, filteredRows(20000, 1, 1)), false},
        {"BMP", encodedAs(sample, "BMP"), true},
        {"BMP declaring 20000 x 20000", bmpHeaderOnly(20000, 20000), false},
        {"BMP declaring 10000 x 10001", bmpHeaderOnly(10000, 10001), false},
        {"no image", std::vector<uint8_t>(40, 120), false},
    };
    for (const Case &each : cases) {
        const std::optional<QImage> image = decodeHostImage(each.data);
        EXPECT_EQ(image.has_value(), each.decodes) << each.name;
        // Size and colour are checked only for cases that decode; pixel (3, 3) lies inside the 16
        // x 30 sample.
        if (image) {
            EXPECT_EQ(image->size(), QSize(16, 30)) << each.name;
            EXPECT_EQ(image->pixelColor(3, 3), QColor(200, 40, 10)) << each.name;
        }
    }
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// A BMP of width × height, 8 bits a pixel coded RLE8, whose pixels end at once (an end of bitmap).
std::vector<uint8_t> rle8BmpEndingAtOnce(int32_t width, int32_t height)
{
    QImage indexed(2, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    indexed.fill(0);
    std::vector<uint8_t> bmp = encodedAs(indexed, "BMP");
    // Bytes 10 and 11 hold the low 16 bits of the BMP's pixel-data offset, which is where the
    // colour table ends and the coded pixels begin.
    const size_t pixelsAt = bmp[10] | size_t{bmp[11]} << 8;
    for (int i = 0; i < 4; ++i) {
        bmp[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (8 * i));
        bmp[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(height >> (8 * i));
    }
    // Byte 28 sets 8 bits a pixel and byte 30 sets compression 1, which is RLE8 in the BMP info
    // header.
    bmp[28] = 8;
    bmp[30] = 1;
    // Everything from the pixel offset on is cut, and only the two-byte escape is appended, so a
    // 5000 x 5000 raster is backed by two bytes of pixels.
    bmp.resize(pixelsAt);
    bmp.insert(bmp.end(), {0, 1});
    return bmp;
}

// An icon file whose one entry, of width × height, is a PNG.
std::vector<uint8_t> icoHoldingPng(uint8_t width, uint8_t height, const std::vector<uint8_t> &png)
{
    const auto size = static_cast<uint32_t>(png.size());
    // The icon directory is reserved 0, type 1, one entry. The entry then gives width, height, no
    // palette, a reserved byte, one plane and 32 bits a pixel.
    std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, width, height, 0, 0, 1, 0, 32, 0};
    // The entry's data size is written little-endian. Its data offset is 22, the 6-byte directory
    // header plus the 16-byte entry, so the PNG starts right after.
    ico.insert(ico.end(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24), 22, 0, 0, 0});
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

TEST(HostImageDecoding, RastersTheirDataCouldNotCodeAreRefused)
{
    // Each case declares a raster far larger than its few bytes could code, such as 5500 x 5500
    // from one GIF pixel.
    const std::array<uint8_t, 3> red = {200, 40, 10};
    const std::vector<uint8_t> rows(100, 0);
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"GIF of 5500 x 5500 coding one pixel", fixtures::oneColourGif({5500, 5500, 5500, 5500, 1}, red)},
        {"GIF whose 5500 x 5500 screen holds a frame of 1 x 1",
         fixtures::oneColourGif({5500, 5500, 1, 1, 1}, red)},
        {"GIF whose 0 x 5500 screen holds a frame of 5500 x 1",
         fixtures::oneColourGif({0, 5500, 5500, 1, 1}, red)},
        {"JPEG of 5500 x 5500 cut after four bytes", fixtures::truncatedJpeg(5500, 5500)},
        {"PNG of 10000 x 10000 with 100 bytes of rows", rgbaPngInflatingTo(10000, 10000, rows)},
        {"BMP of 5000 x 5000 whose RLE ends at once", rle8BmpEndingAtOnce(5000, 5000)},
        {"XBM of 5000 x 5000 with one byte",
         bytesOf("#define i_width 5000\n#define i_height 5000\nstatic char i_bits[] = {0x00};\n")},
        // Formats read by nothing: no size bounds what drawing an SVG costs, and an ICO's entry
        // may be a PNG that Qt's reader would inflate however far it goes.
        {"SVG", bytesOf("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='30'/>")},
        {"ICO holding a PNG", icoHoldingPng(16, 30, encodedAs(filled(16, 30, QColor(200, 40, 10)), "PNG"))},
    };
    // Both calls must refuse, so neither decoding nor layout reserves room for a raster the data
    // cannot back.
    for (const Case &each : cases) {
        EXPECT_FALSE(decodeHostImage(each.data)) << each.name;
        // Refused from the header alone, so no room is laid out for it either.
        EXPECT_FALSE(hostImageSize(each.data)) << each.name;
    }
}

TEST(HostImageDecoding, ImagesOfEveryFormatReadAsSmallAsTheyComeDecode)
{
    // Each case is one colour, so even 2000 x 2000 inputs stay small once encoded and must still
    // decode.
    const QColor red(200, 40, 10);
    const QColor gray(90, 90, 90);
    const QColor black(0, 0, 0);
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
        QSize size;
        QColor colour;
    };
    // Images of one colour: a large one is as small as its format makes it.
    const Case cases[] = {
        {"GIF", fixtures::oneColourGif({16, 30, 16, 30, 16 * 30}, {200, 40, 10}), {16, 30}, red},
        {"GIF of 2000 x 2000",
         fixtures::oneColourGif({2000, 2000, 2000, 2000, 2000 * 2000}, {200, 40, 10}),
         {2000, 2000},
         red},
        {"JPEG", encodedAs(filled(16, 30, red), "JPEG"), {16, 30}, red},
        {"JPEG of 2000 x 2000", encodedAs(filled(2000, 2000, red), "JPEG"), {2000, 2000}, red},
        {"gray JPEG of 2000 x 2000",
         encodedAs(filled(2000, 2000, gray).convertToFormat(QImage::Format_Grayscale8), "JPEG"),
         {2000, 2000},
         gray},
        {"PNG of 2000 x 2000", encodedAs(filled(2000, 2000, red), "PNG"), {2000, 2000}, red},
        {"PBM of 2000 x 2000", encodedAs(filled(2000, 2000, black), "PBM"), {2000, 2000}, black},
        {"PGM", encodedAs(filled(16, 30, gray), "PGM"), {16, 30}, gray},
        {"PPM", encodedAs(filled(16, 30, red), "PPM"), {16, 30}, red},
        {"XBM", encodedAs(filled(16, 30, black), "XBM"), {16, 30}, black},
        {"XPM", encodedAs(filled(16, 30, red), "XPM"), {16, 30}, red},
    };
    for (const Case &each : cases) {
        const std::optional<QImage> image = decodeHostImage(each.data);
        // ASSERT stops the test at the first failing case, because the lines after it read through
        // the optional image.
        ASSERT_TRUE(image) << each.name << ", " << each.data.size() << " bytes";
        EXPECT_EQ(image->size(), each.size) << each.name;
        // The size an image is laid out at before it is decoded is the size it decodes to.
        EXPECT_EQ(hostImageSize(each.data), std::optional(each.size)) << each.name;
        // The bottom-right pixel is checked so that a decode which stopped after its first rows
        // would show the wrong colour.
        const QColor colour = image->pixelColor(each.size.width() - 1, each.size.height() - 1);
        // JPEG comes back within a step or two of the colour it was given.
        EXPECT_LE(std::abs(colour.red() - each.colour.red()) +
                      std::abs(colour.green() - each.colour.green()) +
                      std::abs(colour.blue() - each.colour.blue()),
                  6)
            << each.name << ": " << colour.name().toStdString();
    }
}

// Bands of rows converted one by one must give the pixels one conversion gives: odd widths, a band
// of a single row wider than a band, and a colour table.
TEST(HostImageDecoding, ALargeImageConvertedOnTheCallingThreadMatchesOneConversion)
{
    struct Case {
        int width;
        int height;
        QImage::Format from;
        QImage::Format to;
    };
    // The widths 1001 and 517 are odd. The 140001-pixel ARGB32 row is 560004 bytes, so a single
    // row spans more than a band.
    const std::array cases{
        Case{1001, 301, QImage::Format_RGBA8888, QImage::Format_RGBA8888_Premultiplied},
        Case{517, 400, QImage::Format_Indexed8, QImage::Format_ARGB32_Premultiplied},
        Case{140001, 3, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case &c : cases) {
        QImage source(c.width, c.height, c.from);
        if (c.from == QImage::Format_Indexed8) {
            QList<QRgb> table;
            for (int i = 0; i < 256; ++i) {
                // Alpha varies with the index, so premultiplying each table entry gives a
                // different result per index and a wrong lookup would show.
                table.push_back(qRgba(i, 255 - i, (i * 7) % 256, (i * 13) % 256));
            }
            source.setColorTable(table);
        }
        for (int y = 0; y < c.height; ++y) {
            uchar *row = source.scanLine(y);
            for (qsizetype x = 0; x < source.bytesPerLine(); ++x) {
                // Every byte of each row is filled, padding included, with a value depending on
                // both x and y, so a band written to the wrong rows differs.
                row[x] = static_cast<uchar>((x * 31 + y * 17) % 251);
            }
        }
        const QImage converted = convertedOnThisThread(source, c.to);
        EXPECT_EQ(converted.format(), c.to) << c.width;
        // QImage equality compares pixel data, so this demands exact agreement with converting the
        // whole image at once.
        EXPECT_EQ(converted, source.convertToFormat(c.to)) << c.width;
    }
}

} // namespace
} // namespace kestrix
