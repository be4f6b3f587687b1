#include "Kestrix/rendering/HostImageDecoding.h"
#include "tests/Kestrix/graphics/KittyTestImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

using testing::filteredRows;
using testing::rgbaPngInflatingTo;

std::vector<uint8_t> encodedAs(const QImage &image, const char *format)
{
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
    for (int i = 0; i < 4; ++i) {
        bmp[18 + static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (8 * i));
        bmp[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(height >> (8 * i));
    }
    bmp.resize(54);
    return bmp;
}

TEST(HostImageDecoding, ImagesAreDecodedOnlyWithinWhatTheirHeaderDeclares)
{
    QImage sample(16, 30, QImage::Format_ARGB32);
    sample.fill(QColor(200, 40, 10, 255));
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
        if (image) {
            EXPECT_EQ(image->size(), QSize(16, 30)) << each.name;
            EXPECT_EQ(image->pixelColor(3, 3), QColor(200, 40, 10)) << each.name;
        }
    }
}

} // namespace
} // namespace kestrix
