#pragma once

#include "Kestrix/graphics/DcsHandler.h"
#include "Kestrix/graphics/ImageBytes.h"
#include "Kestrix/model/Color.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kestrix {

// A decoded Sixel image: RGBA rows of `width` pixels, `height` rows.
struct SixelImage {
    ImageBytes pixels;
    int64_t width = 0;
    int64_t height = 0;
};

// Decodes one Sixel image (DCS q ... ST) into RGBA pixels and hands them to its sink when the string
// ends: at once, or, when it was given somewhere else to decode and the image is worth it, there.
// Colour registers start empty for every image; undefined ones fall back to the default colours it
// was given, or to transparent beyond them.
class SixelDcsHandler final : public DcsHandler {
public:
    static constexpr uint8_t poundChar = 35;
    // A host chooses the extent freely: pixels beyond these bounds are dropped, so the raster and the
    // painting work stay bounded whatever the data says.
    static constexpr int64_t maximumWidth = 4096;
    static constexpr int64_t maximumHeight = 4096;
    static constexpr int64_t maximumPixels = 3072 * 3072;
    // Real images paint each pixel about once; painting stops after this many times the raster.
    static constexpr int64_t paintingBudgetPerPixel = 16;
    // Registers at or above this are never defined.
    static constexpr int64_t colorRegisterCount = 65536;

    // Decoding walks the data twice and paints a raster zeroed once: 0.04-0.12 ms a megabyte of
    // raster in reused memory, some 4.7 ms a megabyte in memory fresh from the system (past malloc's
    // 128 KiB mapping threshold), against 12-16 us and a turn of the event loop to move the work
    // elsewhere (KittyImageBench at-once). Up to these, an image is decoded at once.
    static constexpr int64_t largestRasterDecodedAtOnce = int64_t{16} * 1024;
    static constexpr size_t largestDataDecodedAtOnce = size_t{64} * 1024;

    // Receives the finished image.
    using ImageSink = std::function<void(SixelImage image)>;
    // Runs `decode` on another thread and hands its image to the sink afterwards, in order.
    using Elsewhere = std::function<void(std::function<SixelImage()> decode)>;

    // `defaultColors` must outlive the handler; a decode elsewhere takes a copy of them.
    SixelDcsHandler(const std::vector<Color> &defaultColors, ImageSink sink, Elsewhere elsewhere = {});

    void unhook() override;

    // The image `data` (a Sixel string's payload) paints. Pure: runs on any thread.
    static SixelImage decode(std::span<const uint8_t> data, const std::vector<Color> &defaultColors);
    // Whether decoding `data` at once would hold the thread longer than moving the work elsewhere:
    // walks the data only when it is small.
    static bool isWorthDecodingElsewhere(std::span<const uint8_t> data);

    // Hue in degrees (blue at 0), lightness and saturation in percent, as red << 16 | green << 8 | blue.
    static uint32_t sixelHlsToRgb(int64_t hue, int64_t lightness, int64_t saturation);

private:
    const std::vector<Color> &defaultColors_;
    ImageSink sink_;
    Elsewhere elsewhere_;
};

} // namespace kestrix
