#include "Kestrix/graphics/SixelDcsHandler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kestrix {

namespace {

// Colours are packed as red << 24 | green << 16 | blue << 8 | alpha.
constexpr uint32_t opaque = 0xFF;
// Numbers in the data saturate here; every use bounds them further.
constexpr int64_t largestNumber = 1'000'000'000;
// A colour command uses its first five numbers; the rest are read and dropped.
constexpr size_t keptColorNumbers = 5;

bool isDigit(uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

bool isSixel(uint8_t byte)
{
    return byte >= '?' && byte <= '~';
}

int64_t percentToByte(int64_t percent)
{
    return std::clamp<int64_t>(percent, 0, 100) * 255 / 100;
}

// The count of a repeat introducer "!" whose digits start at `i`; `i` ends past them. The count
// saturates at `limit`.
int64_t readRepeatCount(std::span<const uint8_t> bytes, size_t &i, int64_t limit)
{
    int64_t repeat = 0;
    for (; i < bytes.size() && isDigit(bytes[i]); ++i) {
        repeat = std::min(repeat * 10 + (bytes[i] - '0'), limit);
    }
    return repeat;
}

// A colour command: the numbers after "#" and where decoding continues.
struct ColorCommand {
    std::vector<int64_t> numbers;
    size_t next = 0;
};

ColorCommand readColorCommand(std::span<const uint8_t> bytes, size_t start)
{
    ColorCommand command;
    size_t i = start;
    while (true) {
        size_t digits = i;
        if (digits < bytes.size() && bytes[digits] == ';') {
            ++digits;
        }
        if (digits >= bytes.size() || !isDigit(bytes[digits])) {
            break;
        }
        int64_t number = 0;
        for (i = digits; i < bytes.size() && isDigit(bytes[i]); ++i) {
            number = std::min(number * 10 + (bytes[i] - '0'), largestNumber);
        }
        if (command.numbers.size() < keptColorNumbers) {
            command.numbers.push_back(number);
        }
    }
    command.next = i;
    return command;
}

// The one reading of the drawing data, which both the measuring and the painting pass walk so that
// they cannot disagree on where a sixel lands. The walker keeps the position; `visitor` is told
//   colorCommand(numbers)       a "#" with at least one number,
//   sixel(bits, x, y, repeat)   a sixel `repeat` columns wide at (x, y), before the position moves,
//   rowEnds(x)                  the position leaves column x at "$", "-" or the end of the data,
// and the walk stops early once visitor.isDone() holds. A "#" without a number ends the data.
template <typename Visitor> void walkSixelData(std::span<const uint8_t> bytes, Visitor &visitor)
{
    int64_t x = 0;
    int64_t y = 0;
    int64_t repeat = 1;
    size_t i = 0;
    while (i < bytes.size() && !visitor.isDone()) {
        const uint8_t byte = bytes[i];
        if (byte == SixelDcsHandler::poundChar) {
            const ColorCommand command = readColorCommand(bytes, i + 1);
            if (command.numbers.empty()) {
                break;
            }
            visitor.colorCommand(command.numbers);
            i = command.next;
            continue;
        }
        if (isSixel(byte)) {
            visitor.sixel(static_cast<uint8_t>(byte - '?'), x, y, repeat);
            x = std::min(x + repeat, SixelDcsHandler::maximumWidth);
            repeat = 1;
        } else if (byte == '$') {
            visitor.rowEnds(x);
            x = 0;
        } else if (byte == '-') {
            visitor.rowEnds(x);
            y = std::min<int64_t>(y + 6, SixelDcsHandler::maximumHeight);
            x = 0;
        } else if (byte == '!' && i + 1 < bytes.size() && isDigit(bytes[i + 1])) {
            ++i;
            repeat = readRepeatCount(bytes, i, SixelDcsHandler::maximumWidth);
            continue;
        }
        ++i;
    }
    visitor.rowEnds(x);
}

// Decodes in two passes over the data: the first finds the raster's extent, the second paints it.
class SixelDecoder {
public:
    explicit SixelDecoder(const std::vector<Color> &defaultColors)
        : defaultColors_(defaultColors)
    {
    }

    SixelImage decode(std::span<const uint8_t> data)
    {
        measure(data);
        // Zeroed once at its final size: unpainted pixels are transparent.
        image_.pixels.assign(static_cast<size_t>(image_.width * image_.height * 4), 0);
        paint(data);
        return std::move(image_);
    }

    // The raster's extent, bounded.
    void measure(std::span<const uint8_t> data)
    {
        struct Extent {
            int64_t width = 0;
            int64_t height = 0;

            bool isDone() const { return false; }
            void colorCommand(std::span<const int64_t>) {}
            void sixel(uint8_t bits, int64_t, int64_t y, int64_t)
            {
                if (bits != 0) {
                    height =
                        std::max(height, std::min(y + std::bit_width(bits), SixelDcsHandler::maximumHeight));
                }
            }
            void rowEnds(int64_t x) { width = std::max(width, x); }
        } extent;
        walkSixelData(data, extent);
        image_.width = extent.width;
        image_.height = extent.height;
        if (image_.width > 0 && image_.width * image_.height > SixelDcsHandler::maximumPixels) {
            image_.height = SixelDcsHandler::maximumPixels / image_.width;
        }
    }

    int64_t rasterPixels() const { return image_.width * image_.height; }

private:
    void paint(std::span<const uint8_t> data)
    {
        struct Painter {
            SixelDecoder &decoder;
            // Sixels before any colour selection paint with register 0: monochrome encoders select none.
            uint32_t color = decoder.resolveRegister(0);

            bool isDone() const { return decoder.paintingBudget_ <= 0; }
            void colorCommand(std::span<const int64_t> numbers)
            {
                if (numbers.size() > 1) {
                    decoder.defineColor(numbers);
                }
                color = decoder.resolveRegister(numbers.front());
            }
            void sixel(uint8_t bits, int64_t x, int64_t y, int64_t repeat)
            {
                decoder.paintSixel(bits, x, y, repeat, color);
            }
            void rowEnds(int64_t) {}
        } painter{*this};
        paintingBudget_ =
            std::max<int64_t>(SixelDcsHandler::paintingBudgetPerPixel * rasterPixels(), 1 << 20);
        walkSixelData(data, painter);
    }

    void paintSixel(uint8_t bits, int64_t x, int64_t y, int64_t repeat, uint32_t color)
    {
        const int64_t columns = std::min(repeat, image_.width - x);
        if (bits == 0 || columns <= 0) {
            return;
        }
        const uint8_t rgba[4] = {static_cast<uint8_t>(color >> 24), static_cast<uint8_t>(color >> 16),
                                 static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)};
        for (int j = 0; j < 6; ++j) {
            const int64_t row = y + j;
            if ((bits & (1 << j)) == 0 || row >= image_.height) {
                continue;
            }
            uint8_t *pixel = image_.pixels.data() + (row * image_.width + x) * 4;
            for (int64_t c = 0; c < columns; ++c, pixel += 4) {
                std::copy_n(rgba, 4, pixel);
            }
            paintingBudget_ -= columns;
        }
    }

    uint32_t resolveRegister(int64_t index) const
    {
        if (const auto defined = palette_.find(index); defined != palette_.end()) {
            return defined->second;
        }
        if (index >= 0 && index < static_cast<int64_t>(defaultColors_.size())) {
            const Color &c = defaultColors_[static_cast<size_t>(index)];
            return static_cast<uint32_t>(c.red >> 8) << 24 | static_cast<uint32_t>(c.green >> 8) << 16 |
                   static_cast<uint32_t>(c.blue >> 8) << 8 | opaque;
        }
        return 0;
    }

    // A colour command's numbers (register, colour space, three components); fewer than five numbers
    // or an unknown space define nothing.
    void defineColor(std::span<const int64_t> parameters)
    {
        if (parameters.size() < 5 || parameters[0] < 0 ||
            parameters[0] >= SixelDcsHandler::colorRegisterCount) {
            return;
        }
        uint32_t rgb = 0;
        switch (parameters[1]) {
        case 1:
            rgb = SixelDcsHandler::sixelHlsToRgb(std::clamp<int64_t>(parameters[2], 0, 360),
                                                 std::clamp<int64_t>(parameters[3], 0, 100),
                                                 std::clamp<int64_t>(parameters[4], 0, 100));
            break;
        case 2:
            rgb = static_cast<uint32_t>(percentToByte(parameters[2]) << 16 |
                                        percentToByte(parameters[3]) << 8 | percentToByte(parameters[4]));
            break;
        default:
            return;
        }
        palette_[parameters[0]] = rgb << 8 | opaque;
    }

    const std::vector<Color> &defaultColors_;
    std::unordered_map<int64_t, uint32_t> palette_;
    SixelImage image_;
    int64_t paintingBudget_ = 0;
};

} // namespace

SixelDcsHandler::SixelDcsHandler(const std::vector<Color> &defaultColors, ImageSink sink, Elsewhere elsewhere)
    : defaultColors_(defaultColors)
    , sink_(std::move(sink))
    , elsewhere_(std::move(elsewhere))
{
}

void SixelDcsHandler::unhook()
{
    if (elsewhere_ && isWorthDecodingElsewhere(data())) {
        elsewhere_([data = takeData(), colors = defaultColors_] { return decode(data, colors); });
        return;
    }
    SixelImage image = decode(data(), defaultColors_);
    if (sink_) {
        sink_(std::move(image));
    }
}

SixelImage SixelDcsHandler::decode(std::span<const uint8_t> data, const std::vector<Color> &defaultColors)
{
    return SixelDecoder(defaultColors).decode(data);
}

bool SixelDcsHandler::isWorthDecodingElsewhere(std::span<const uint8_t> data)
{
    if (data.size() > largestDataDecodedAtOnce) {
        return true;
    }
    // A few bytes may ask for a large raster ("!4000~"): the extent decides.
    const std::vector<Color> noColors;
    SixelDecoder measuring(noColors);
    measuring.measure(data);
    return measuring.rasterPixels() > largestRasterDecodedAtOnce;
}

uint32_t SixelDcsHandler::sixelHlsToRgb(int64_t hue, int64_t lightness, int64_t saturation)
{
    if (saturation == 0) {
        const auto grey = static_cast<uint32_t>(percentToByte(lightness));
        return grey << 16 | grey << 8 | grey;
    }
    // Sixel puts blue at 0 degrees; turned so that red is at 0.
    const auto h = static_cast<double>((hue + 240) % 360);
    const auto l = static_cast<double>(lightness);
    const double c = (1 - std::abs(2 * l / 100 - 1)) * static_cast<double>(saturation) * 0.5;
    const double largest = l + c;
    const double smallest = l - c;
    const double d = largest - smallest;
    double red = smallest;
    double green = smallest;
    double blue = smallest;
    switch (static_cast<int>(h / 60)) {
    case 0:
        red = largest, green = smallest + h / 60 * d;
        break;
    case 1:
        red = smallest + (120 - h) / 60 * d, green = largest;
        break;
    case 2:
        green = largest, blue = smallest + (h - 120) / 60 * d;
        break;
    case 3:
        green = smallest + (240 - h) / 60 * d, blue = largest;
        break;
    case 4:
        red = smallest + (h - 240) / 60 * d, blue = largest;
        break;
    default:
        red = largest, blue = smallest + (360 - h) / 60 * d;
        break;
    }
    const auto channel = [](double percent) {
        return static_cast<uint32_t>(percentToByte(static_cast<int64_t>(percent)));
    };
    return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

} // namespace kestrix
