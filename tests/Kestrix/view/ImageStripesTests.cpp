#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/view/ImageStripes.h"

#include "tests/support/QtGlobalPoolHeld.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace kestrix {
namespace {

// Every pixel differs from its neighbours, so any change in where a band samples shows.
QImage patterned(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = qRgba((x * 37 + y * 11) & 0xff, (x * 5 + y * 91) & 0xff, (x ^ y) & 0xff, 0xff);
        }
    }
    return image;
}

// The plain fit: one draw of the whole image.
QImage fittedInOneDraw(const QImage &image, QSizeF size, double ratio)
{
    QImage scaled(static_cast<int>(std::ceil(size.width() * ratio)),
                  static_cast<int>(std::ceil(size.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(ratio);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(aspectFitRect(image.deviceIndependentSize(), QRectF(QPointF(0, 0), size)), image);
    return scaled;
}

TEST(ImageStripes, AFitDrawnInBandsHasThePixelsOfOneDraw)
{
    struct Fit {
        QSize image;
        QSizeF size;
        double ratio;
    };
    const Fit fits[] = {
        {{300, 500}, {90, 250}, 1},
        {{500, 300}, {333, 101}, 1.25},
        {{64, 700}, {40, 190.5}, 2},
        {{7, 3}, {200, 150}, 1.5},
    };
    for (const Fit &fit : fits) {
        SCOPED_TRACE(::testing::Message()
                     << fit.image.width() << "x" << fit.image.height() << " at " << fit.ratio);
        const QImage image = patterned(fit.image.width(), fit.image.height());
        EXPECT_EQ(fitImage(image, fit.size, fit.ratio), fittedInOneDraw(image, fit.size, fit.ratio));
    }
}

// The stripes of one image share one block of pixels: each holds its own band, a change to one leaves
// the others alone, and one kept alone keeps its pixels after the others and the image have gone.
TEST(ImageStripes, AStripeKeepsItsOwnBandWhateverBecomesOfTheOthers)
{
    std::vector<QImage> stripes;
    std::vector<QImage> bands;
    {
        const QImage image = patterned(120, 90);
        stripes = cutImageStripes(image, {false, QSizeF(120, 90), 10, 1, 9});
        for (int top = 0; top < 90; top += 10) {
            bands.push_back(image.copy(0, top, 120, 10));
        }
    }
    ASSERT_EQ(stripes.size(), bands.size());
    for (size_t i = 0; i < stripes.size(); ++i) {
        EXPECT_EQ(stripes[i], bands[i]) << "stripe " << i;
    }
    stripes[4].fill(Qt::red);
    EXPECT_EQ(stripes[3], bands[3]);
    EXPECT_EQ(stripes[5], bands[5]);
    const QImage last = stripes.back();
    stripes.clear();
    EXPECT_EQ(last, bands.back());
}

// Qt's smooth scaling splits large draws onto its global pool and waits for them. With the global
// pool's only thread held, such a split could not end; a fit and cut that stays on its own thread ends.
TEST(ImageStripes, FittingAndCuttingALargeImageLeavesQtsGlobalPoolIdle)
{
    struct Cut {
        QSize image;
        StripeCut cut;
    };
    const Cut cuts[] = {
        // A 4000 x 4000 image fitted at twice the density, 50 stripes of 80 device pixels.
        {{4000, 4000}, {true, QSizeF(1000, 800), 16, 2, 50}},
        // Drawn at its own size, a cell of 100 device pixels high.
        {{4000, 4000}, {false, QSizeF(4000, 4000), 50, 2, 80}},
        // A narrow, tall image widened before it is stretched.
        {{4, 4000}, {false, QSizeF(2000, 1000), 20, 1, 50}},
    };
    calvero::testing::QtGlobalPoolHeld pool;
    for (const Cut &each : cuts) {
        SCOPED_TRACE(::testing::Message() << each.image.width() << "x" << each.image.height());
        const QImage image = patterned(each.image.width(), each.image.height());
        size_t stripes = 0;
        EXPECT_TRUE(pool.endsWhileHeld([&] { stripes = cutImageStripes(image, each.cut).size(); }));
        EXPECT_EQ(stripes, static_cast<size_t>(each.cut.rows));
    }
}

} // namespace
} // namespace kestrix
