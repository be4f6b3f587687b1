#pragma once

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrix {

// How a placed image is cut into stripes one cell high: drawn `size` (device-independent pixels)
// at `scale` device pixels a point, fitted inside that size with its aspect kept or stretched to it.
struct StripeCut {
    bool fitted = false;
    QSizeF size;
    double cellHeight = 0;
    double scale = 1;
    int64_t rows = 0;
};

// A new image of `size` with `image` fitted inside it, centred; null when either has no area.
QImage fitImage(const QImage &image, QSizeF size, double devicePixelRatio);

// The stripes of `image` cut as `cut` says, from the top; none when fitting fails. Pure work on
// images, so it may run on any thread. Every stripe's pixels lie in one block, freed with the last
// holder of a stripe or of `pixels`, when given.
std::vector<QImage> cutImageStripes(const QImage &image, const StripeCut &cut,
                                    std::shared_ptr<const void> *pixels = nullptr);

} // namespace kestrix
