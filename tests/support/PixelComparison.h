#pragma once

// Pixel by pixel looks at pictures: how far one renderer's output lies from another's, and how many
// pixels of a picture match a test's idea of ink.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kestrix {

enum class ComparedChannels { color, colorAndAlpha };

// The largest difference between two pixels in any one channel.
inline int largestChannelDifference(QRgb a, QRgb b, ComparedChannels channels = ComparedChannels::color)
{
    const int color = std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    return channels == ComparedChannels::color ? color : std::max(color, std::abs(qAlpha(a) - qAlpha(b)));
}

// How far apart two pictures are over the pixels added to it.
struct PixelDifference {
    int worst = 0;
    // The first pixel, row by row, that is `worst` apart.
    QPoint worstAt;
    double total = 0;
    int64_t pixels = 0;

    void add(QPoint at, int difference)
    {
        total += difference;
        ++pixels;
        if (difference > worst) {
            worst = difference;
            worstAt = at;
        }
    }
    double mean() const { return pixels == 0 ? 0 : total / static_cast<double>(pixels); }
};

// Calls visit(point, difference) for every pixel of `area`, row by row; both pictures must hold it.
template <typename Visit>
void forEachPixelDifference(const QImage &a, const QImage &b, const QRect &area, Visit visit,
                            ComparedChannels channels = ComparedChannels::color)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            visit(QPoint(x, y), largestChannelDifference(a.pixel(x, y), b.pixel(x, y), channels));
        }
    }
}

inline PixelDifference comparePixels(const QImage &a, const QImage &b, const QRect &area,
                                     ComparedChannels channels = ComparedChannels::color)
{
    PixelDifference difference;
    forEachPixelDifference(
        a, b, area, [&](QPoint at, int d) { difference.add(at, d); }, channels);
    return difference;
}

// Over the whole of `a`, which `b` must be at least as large as.
inline PixelDifference comparePixels(const QImage &a, const QImage &b,
                                     ComparedChannels channels = ComparedChannels::color)
{
    return comparePixels(a, b, a.rect(), channels);
}

// How many pixels of `area` satisfy matches(QColor).
template <typename Matches> int countPixels(const QImage &image, const QRect &area, Matches matches)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += matches(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

template <typename Matches> int countPixels(const QImage &image, Matches matches)
{
    return countPixels(image, image.rect(), matches);
}

} // namespace kestrix
