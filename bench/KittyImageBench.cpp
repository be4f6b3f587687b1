// Time and memory of Kitty images a host sends: a stream of many compressed raw images, single
// large images, and hostile PNGs (image data that inflates far past what the header declares, a
// header that declares more pixels than any image may have). Then images of every format the view
// decodes (OSC 1337 files as well as Kitty PNGs): files of a few bytes that declare a large raster,
// and large images of one colour that are legitimately small. The inputs are made here.
//
// Prints each figure with its target and whether it holds; the exit status is 1 when one does not.
// Run a release build.

#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/graphics/KittyGraphicsMedia.h"
#include "Kestrix/graphics/KittyImageCrop.h"
#include "Kestrix/graphics/KittyImageDecoding.h"
#include "Kestrix/graphics/SixelDcsHandler.h"
#include "Kestrix/model/Base64.h"
#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"
#include "Kestrix/view/ImageStripes.h"
#include "fixtures/HostImageWriting.h"
#include "fixtures/PngWriting.h"
#include "support/CountingAllocator.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <new>
#include <optional>
#include <string>
#include <time.h>
#include <vector>
#include <zlib.h>

namespace {

using benchmemory::liveBytes;
using benchmemory::peakLiveBytes;

using namespace kestrix;
using Clock = std::chrono::steady_clock;

constexpr double megabyte = 1024.0 * 1024.0;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this process has used, which a busy machine does not stretch as it does the
// time on the clock.
double processorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

const char *verdict(bool met)
{
    return met ? "ok" : "MISSED";
}

// MARK: Inputs

// `count` zero bytes deflated as a zlib stream, without holding them all at once.
std::vector<uint8_t> deflatedZeros(uint64_t count)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out;
    std::vector<uint8_t> window(1 << 16);
    uint64_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const auto piece = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
            stream.next_in = const_cast<Bytef *>(zeros.data());
            stream.avail_in = piece;
            left -= piece;
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        }
        stream.next_out = window.data();
        stream.avail_out = static_cast<uInt>(window.size());
        const int status = deflate(&stream, flush);
        out.insert(out.end(), window.begin(), window.end() - stream.avail_out);
        if (status == Z_STREAM_END) {
            break;
        }
    } while (true);
    deflateEnd(&stream);
    return out;
}

// A PNG of width × height, one colour but for a line of another, the way an encoder writes it.
std::vector<uint8_t> encodedPng(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t{width} * height * 4, 0x40);
    std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(pixels.size() / 2), width * 4, 0xC0);
    return fixtures::encodedRgbaPng(pixels, width, height);
}

std::string kittyCommand(const std::string &keys, std::span<const uint8_t> data)
{
    std::string command = "\x1b_G" + keys + ";";
    const std::string payload = Base64::encode(data);
    command += payload;
    command += "\x1b\\";
    return command;
}

// Raw RGBA pixels of one image in the stream: a colour of its own.
std::vector<uint8_t> streamImagePixels(int index, int side)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<uint8_t>(index);
        pixels[i + 1] = static_cast<uint8_t>(index >> 8);
        pixels[i + 2] = 0x80;
        pixels[i + 3] = 0xFF;
    }
    return pixels;
}

void feed(Terminal &terminal, const std::string &bytes)
{
    terminal.parser().parse({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
}

TerminalOptions benchOptions()
{
    TerminalOptions options;
    options.cols = 80;
    options.rows = 24;
    return options;
}

// MARK: Measures

// Images of side × side RGBA sent compressed, every 64th placed: the time, the bytes the store keeps
// and the heap it holds, at the end and at its peak. Heap figures allow 1% over the limit for the
// allocator's own rounding (a page per large block) and the store's tables; a buffer that keeps
// spare room past its image shows as far more.
bool measureStream(int imageCount, int side, std::optional<double> targetMilliseconds)
{
    const int64_t imageBytes = int64_t{side} * side * 4;

    std::vector<std::string> commands;
    size_t wireBytes = 0;
    for (int i = 0; i < imageCount; ++i) {
        const std::vector<uint8_t> compressed =
            fixtures::zlibCompressed(streamImagePixels(i, side), Z_BEST_COMPRESSION);
        const char action = i % 64 == 63 ? 'T' : 't';
        const std::string sides = ",s=" + std::to_string(side) + ",v=" + std::to_string(side);
        commands.push_back(
            kittyCommand(std::string("a=") + action + ",f=32,o=z,q=2" + sides + ",i=" + std::to_string(i + 1),
                         compressed));
        wireBytes += commands.back().size();
    }

    Terminal terminal(nullptr, benchOptions());
    const int64_t limit = terminal.options().kittyImageCacheLimitBytes;
    const int64_t allowance = limit / 100;
    const int64_t liveBefore = liveBytes.load();
    peakLiveBytes.store(liveBefore);
    const auto start = Clock::now();
    const double processorStart = processorMilliseconds();
    for (const std::string &command : commands) {
        feed(terminal, command);
    }
    const double elapsed = millisecondsSince(start);
    const double processor = processorMilliseconds() - processorStart;
    const int64_t retained = liveBytes.load() - liveBefore;
    const int64_t peak = peakLiveBytes.load() - liveBefore;
    const int64_t stored = terminal.kittyGraphics().state.totalImageBytes;

    const bool timeMet = !targetMilliseconds || elapsed < *targetMilliseconds;
    const bool storedMet = stored <= limit;
    const bool retainedMet = retained <= limit + allowance;
    const bool peakMet = peak <= limit + imageBytes + allowance;
    std::printf("\nStream of %d images of %d x %d RGBA, o=z (%.1f MB on the wire, %.0f MB decoded):\n",
                imageCount, side, side, static_cast<double>(wireBytes) / megabyte,
                static_cast<double>(imageCount) * static_cast<double>(imageBytes) / megabyte);
    if (targetMilliseconds) {
        std::printf(
            "  time            %9.0f ms   target < %.0f ms                  %s  (processor %.0f ms)\n",
            elapsed, *targetMilliseconds, verdict(timeMet), processor);
    } else {
        std::printf("  time            %9.0f ms   (processor %.0f ms)\n", elapsed, processor);
    }
    std::printf("  store bytes     %9.1f MB   target <= %.1f MB (limit)          %s\n",
                static_cast<double>(stored) / megabyte, static_cast<double>(limit) / megabyte,
                verdict(storedMet));
    std::printf("  heap retained   %9.1f MB   target <= %.1f MB (limit + 1%%)     %s\n",
                static_cast<double>(retained) / megabyte, static_cast<double>(limit + allowance) / megabyte,
                verdict(retainedMet));
    std::printf("  heap peak       %9.1f MB   target <= %.1f MB (+ 1 image, 1%%) %s\n",
                static_cast<double>(peak) / megabyte,
                static_cast<double>(limit + imageBytes + allowance) / megabyte, verdict(peakMet));
    return timeMet && storedMet && retainedMet && peakMet;
}

struct SingleImage {
    std::string name;
    std::string keys;
    std::vector<uint8_t> data;
    int64_t decodedBytes;
};

// One raw image sent compressed and stored: its time per MB decoded, and its heap peak.
bool measureSingleTransmission(const SingleImage &image)
{
    constexpr double targetPerMegabyte = 50;
    const std::string command = kittyCommand(image.keys, image.data);
    Terminal terminal(nullptr, benchOptions());
    const int64_t liveBefore = liveBytes.load();
    peakLiveBytes.store(liveBefore);
    const auto start = Clock::now();
    feed(terminal, command);
    const double elapsed = millisecondsSince(start);
    const int64_t peak = peakLiveBytes.load() - liveBefore;
    const double decodedMegabytes = static_cast<double>(image.decodedBytes) / megabyte;
    const double perMegabyte = elapsed / decodedMegabytes;
    const bool stored = terminal.kittyGraphics().state.totalImageBytes == image.decodedBytes;
    const bool met = stored && perMegabyte < targetPerMegabyte;
    std::printf("  %-34s %8.1f ms  %6.2f ms/MB  peak %7.1f MB  %s\n", image.name.c_str(), elapsed,
                perMegabyte, static_cast<double>(peak) / megabyte, stored ? verdict(met) : "NOT STORED");
    return met;
}

std::optional<KittyGraphicsPayload> decodePngForBench(std::span<const uint8_t> png)
{
    return decodeKittyImageToRgba(png);
}

// One encoded image decoded to pixels, as a placement needs it.
bool measureSingleDecode(const std::string &name, const std::vector<uint8_t> &png, int64_t decodedBytes)
{
    constexpr double targetPerMegabyte = 50;
    const int64_t liveBefore = liveBytes.load();
    peakLiveBytes.store(liveBefore);
    const auto start = Clock::now();
    const std::optional<KittyGraphicsPayload> pixels = decodePngForBench(png);
    const double elapsed = millisecondsSince(start);
    const int64_t peak = peakLiveBytes.load() - liveBefore;
    const double perMegabyte = elapsed / (static_cast<double>(decodedBytes) / megabyte);
    const bool met = pixels.has_value() && perMegabyte < targetPerMegabyte;
    std::printf("  %-34s %8.1f ms  %6.2f ms/MB  peak %7.1f MB  %s\n", name.c_str(), elapsed, perMegabyte,
                static_cast<double>(peak) / megabyte, pixels ? verdict(met) : "NOT DECODED");
    return met;
}

bool measureSingleImages()
{
    std::printf("\nSingle images (target < 50 ms per MB decoded):\n");
    bool allMet = true;
    for (const int side : {512, 4000}) {
        const int64_t decoded = int64_t{side} * side * 4;
        std::vector<uint8_t> pixels = streamImagePixels(side, side);
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(pixels.size() / 2), side * 4, 0x11);
        const std::vector<uint8_t> compressed = fixtures::zlibCompressed(pixels, Z_BEST_COMPRESSION);
        const std::string name = "RGBA " + std::to_string(side) + " x " + std::to_string(side) + ", o=z (" +
                                 std::to_string(compressed.size() / 1024) + " KB)";
        const std::string keys =
            "a=t,f=32,o=z,q=2,i=1,s=" + std::to_string(side) + ",v=" + std::to_string(side);
        allMet = measureSingleTransmission({name, keys, compressed, decoded}) && allMet;
    }
    for (const uint32_t side : {64u, 1000u, 5000u}) {
        const std::vector<uint8_t> png = encodedPng(side, side);
        const std::string name = "PNG " + std::to_string(side) + " x " + std::to_string(side) + " decoded (" +
                                 std::to_string(png.size() / 1024) + " KB)";
        allMet = measureSingleDecode(name, png, int64_t{side} * side * 4) && allMet;
    }
    return allMet;
}

// A refused input: how long the refusal takes.
bool measureRefusal(const std::string &name, const std::vector<uint8_t> &png)
{
    constexpr double targetMilliseconds = 50;
    const auto start = Clock::now();
    const std::optional<KittyGraphicsPayload> pixels = decodePngForBench(png);
    const double elapsed = millisecondsSince(start);
    const bool met = !pixels && elapsed < targetMilliseconds;
    std::printf("  %-44s %8.1f ms  target < %.0f ms, refused  %s\n", name.c_str(), elapsed,
                targetMilliseconds, pixels ? "NOT REFUSED" : verdict(met));
    return met;
}

bool measureHostilePngs()
{
    std::printf("\nHostile PNGs:\n");
    constexpr uint64_t bombBytes = uint64_t{1} << 30;
    const std::vector<uint8_t> bomb = fixtures::rgbaPngWithImageData(64, 64, deflatedZeros(bombBytes));
    const std::vector<uint8_t> wire = fixtures::zlibCompressed(bomb, Z_BEST_COMPRESSION);
    bool allMet = measureRefusal(
        "64 x 64, image data inflating to 1 GiB (" + std::to_string(wire.size()) + " B o=z)", bomb);
    // Every row present, then far more: the header's size decides, not the data.
    const std::vector<uint8_t> oversize =
        fixtures::rgbaPngWithImageData(20000, 20000, deflatedZeros(20000ull * 80001));
    allMet = measureRefusal("20000 x 20000 declared (" + std::to_string(oversize.size() / 1024) + " KB)",
                            oversize) &&
             allMet;

    // The same bomb through the terminal, transmitted and placed.
    Terminal terminal(nullptr, benchOptions());
    const std::string command = kittyCommand("a=T,f=100,o=z,q=2,i=7", wire);
    const auto start = Clock::now();
    feed(terminal, command);
    const double elapsed = millisecondsSince(start);
    const bool met = elapsed < 50;
    std::printf("  %-44s %8.1f ms  target < 50 ms           %s\n", "the bomb transmitted and placed (a=T)",
                elapsed, verdict(met));
    return met && allMet;
}

// MARK: Images of other formats

// A figure of this process's memory from /proc/self/status ("VmRSS:", "VmHWM:"), in bytes.
int64_t statusBytes(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stoll(line.substr(key.size())) * 1024;
        }
    }
    return 0;
}

// Qt's readers allocate with malloc, which the counting heap does not see: their peak shows in the
// resident peak, which writing 5 to clear_refs sets back to the resident size.
void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A BMP of width × height, 8 bits a pixel coded RLE8, whose pixel data is an end of bitmap at once.
std::vector<uint8_t> bmpEndingAtOnce(int32_t width, int32_t height)
{
    std::vector<uint8_t> bmp = {'B', 'M'};
    const auto append32 = [&bmp](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bmp.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    const uint32_t pixelsAt = 14 + 40 + 256 * 4;
    append32(pixelsAt + 2);
    append32(0);
    append32(pixelsAt);
    append32(40);
    append32(static_cast<uint32_t>(width));
    append32(static_cast<uint32_t>(height));
    append32(1 | 8 << 16); // one plane, 8 bits a pixel
    append32(1);           // RLE8
    for (int i = 0; i < 5; ++i) {
        append32(0);
    }
    for (uint32_t i = 0; i < 256; ++i) {
        append32(i * 0x010101);
    }
    bmp.insert(bmp.end(), {0, 1});
    return bmp;
}

std::vector<uint8_t> bytesOf(const std::string &text)
{
    return {text.begin(), text.end()};
}

std::vector<uint8_t> encodedByQt(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {data.begin(), data.end()};
}

struct Decoded {
    bool decoded = false;
    double milliseconds = 0;
    double processorMilliseconds = 0;
    double heapPeakMegabytes = 0;
    double residentPeakMegabytes = 0;
};

// `data` decoded `times` over as the view decodes a host's image.
Decoded decodeRepeatedly(const std::vector<uint8_t> &data, int times)
{
    const int64_t residentBefore = statusBytes("VmRSS:");
    resetResidentPeak();
    const int64_t liveBefore = liveBytes.load();
    peakLiveBytes.store(liveBefore);
    Decoded result;
    const auto start = Clock::now();
    const double processorStart = processorMilliseconds();
    for (int i = 0; i < times; ++i) {
        result.decoded = decodeHostImage(data).has_value();
    }
    result.milliseconds = millisecondsSince(start);
    result.processorMilliseconds = processorMilliseconds() - processorStart;
    result.heapPeakMegabytes = static_cast<double>(peakLiveBytes.load() - liveBefore) / megabyte;
    result.residentPeakMegabytes =
        static_cast<double>(std::max<int64_t>(0, statusBytes("VmHWM:") - residentBefore)) / megabyte;
    return result;
}

// Files of a few bytes declaring a large raster, twenty of each: refused, and quickly, whatever
// the format.
bool measureHostileHostImages()
{
    constexpr int times = 20;
    constexpr double targetMilliseconds = 50;
    // The memory the sections before freed goes back to the system, so that a raster costs the
    // page faults it costs in a process that never held it.
    malloc_trim(0);
    std::printf(
        "\nImages declaring far more than their data holds, %d of each (target: refused, < %.0f ms):\n",
        times, targetMilliseconds);
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
    };
    const std::vector<uint8_t> rows(100, 0);
    const Case cases[] = {
        {"GIF 5500 x 5500, one pixel coded", fixtures::oneColourGif({5500, 5500, 5500, 5500, 1}, {9, 9, 9})},
        {"GIF screen 5500 x 5500, frame 1 x 1", fixtures::oneColourGif({5500, 5500, 1, 1, 1}, {9, 9, 9})},
        {"JPEG 5500 x 5500, cut after 4 bytes", fixtures::truncatedJpeg(5500, 5500)},
        {"PNG 10000 x 10000, 100 bytes of rows",
         fixtures::rgbaPngWithImageData(10000, 10000, fixtures::zlibCompressed(rows))},
        {"BMP RLE8 5000 x 5000, ending at once", bmpEndingAtOnce(5000, 5000)},
        {"XBM 5000 x 5000, one byte",
         bytesOf("#define i_width 5000\n#define i_height 5000\nstatic char i_bits[] = {0x00};\n")},
        {"SVG 5500 x 5500, one rectangle",
         bytesOf("<svg xmlns='http://www.w3.org/2000/svg' width='5500' height='5500'>"
                 "<rect width='5500' height='5500' fill='red'/></svg>")},
    };
    bool allMet = true;
    for (const Case &each : cases) {
        const Decoded decoded = decodeRepeatedly(each.data, times);
        const bool met = !decoded.decoded && decoded.milliseconds < targetMilliseconds;
        std::printf(
            "  %-38s %5zu B %8.1f ms (processor %8.1f ms)  heap peak %6.1f MB  resident peak %6.1f MB  %s\n",
            each.name.c_str(), each.data.size(), decoded.milliseconds, decoded.processorMilliseconds,
            decoded.heapPeakMegabytes, decoded.residentPeakMegabytes,
            decoded.decoded ? "NOT REFUSED" : verdict(met));
        allMet = allMet && met;
    }
    return allMet;
}

// Large images of one colour, as small as their formats make them: each still decoded.
bool measureCompressibleHostImages()
{
    std::printf("\nLarge images of one colour (target: decoded):\n");
    QImage plain(4000, 4000, QImage::Format_RGB32);
    plain.fill(QColor(200, 40, 10));
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"GIF 4000 x 4000", fixtures::oneColourGif({4000, 4000, 4000, 4000, 4000u * 4000u}, {200, 40, 10})},
        {"JPEG 4000 x 4000", encodedByQt(plain, "JPEG")},
        {"PNG 4000 x 4000", encodedByQt(plain, "PNG")},
        {"PBM 4000 x 4000", encodedByQt(plain, "PBM")},
    };
    bool allMet = true;
    for (const Case &each : cases) {
        const Decoded decoded = decodeRepeatedly(each.data, 1);
        std::printf("  %-38s %7zu B (%5.0f pixels a byte) %8.1f ms (processor %6.1f ms)  %s\n",
                    each.name.c_str(), each.data.size(),
                    4000.0 * 4000.0 / static_cast<double>(each.data.size()), decoded.milliseconds,
                    decoded.processorMilliseconds, decoded.decoded ? "ok" : "NOT DECODED");
        allMet = allMet && decoded.decoded;
    }
    return allMet;
}

} // namespace

// MARK: Work done at once against work moved elsewhere

// The time this thread has run, which neither other threads nor a busy machine's waiting count in.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The first of a few runs of `work` (into memory fresh from the system, as a new image's is) or the
// least of them, in this thread's milliseconds.
double leastMilliseconds(const std::function<void()> &work, bool first = false)
{
    malloc_trim(0);
    double least = 1e9;
    for (int run = 0; run < 7; ++run) {
        const double start = threadMilliseconds();
        work();
        const double took = threadMilliseconds() - start;
        if (first) {
            return took;
        }
        least = std::min(least, took);
    }
    return least;
}

// What the thread that parses pays per megabyte (or million pixels) for each kind of image work if
// it does the work at once, and what moving one piece of work to a worker costs it: the figures
// the thresholds of work done at once come from (KittyGraphics, SixelDcsHandler, TerminalView).
void measureWorkAtOnce()
{
    std::printf("\nWork at once, this thread's time (least of 7, or the first run where said):\n");
    // As a view's executor does: a pool of its own, the end queued back to this thread.
    QThreadPool pool;
    const auto roundTrip = [&pool] {
        std::atomic<bool> done = false;
        pool.start([&done] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&done] { done = true; }, Qt::QueuedConnection);
        });
        while (!done) {
            QCoreApplication::processEvents();
        }
    };
    const double moved = leastMilliseconds([&] {
                             for (int i = 0; i < 100; ++i) {
                                 roundTrip();
                             }
                         }) /
                         100;
    std::printf("  %-44s %8.1f us\n", "moving one piece of work elsewhere and back", moved * 1000);
    for (const int side : {128, 256, 512, 1024}) {
        const auto pixels = static_cast<size_t>(side) * side;
        const double megabytes = static_cast<double>(pixels * 4) / megabyte;
        const std::vector<uint8_t> raw(pixels * 4, 0x40);
        const std::vector<uint8_t> compressed = fixtures::zlibCompressed(raw, Z_BEST_SPEED);
        KittyGraphicsControl control;
        control.format = 32;
        control.width = side;
        control.height = side;
        const double copy =
            leastMilliseconds([&] { (void)loadKittyPayload(control, raw, KittyLocalMedia::refused); });
        control.compression = 'z';
        const double inflate =
            leastMilliseconds([&] { (void)loadKittyPayload(control, compressed, KittyLocalMedia::refused); });
        const KittyGraphicsPayload image =
            KittyGraphicsPayload::rgba(ImageBytes(raw.begin(), raw.end()), side, side);
        const double crop = leastMilliseconds([&] { (void)cropKittyImage(image, 1, 1, side - 2, side - 2); });
        std::string sixel = "#1;2;100;0;0#1";
        for (int band = 0; band < side / 6; ++band) {
            sixel += "!" + std::to_string(side) + "~-";
        }
        const std::vector<uint8_t> sixelData(sixel.begin(), sixel.end());
        const std::vector<Color> colors;
        const double sixelDecode =
            leastMilliseconds([&] { (void)SixelDcsHandler::decode(sixelData, colors); });
        const double made = leastMilliseconds([&] {
            const std::optional<QImage> made = imageFromStraightRgba(raw, side, side);
            (void)cutImageStripes(*made, {false, QSizeF(side, side), 17, 1, (side + 16) / 17});
        });
        const double freshInflate = leastMilliseconds(
            [&] { (void)loadKittyPayload(control, compressed, KittyLocalMedia::refused); }, true);
        std::printf("  %4d x %-4d (%5.2f MB of pixels)\n", side, side, megabytes);
        std::printf("    %-42s %8.3f ms  %6.2f ms/MB\n", "o=z into fresh memory (first run)", freshInflate,
                    freshInflate / megabytes);
        std::printf("    %-42s %8.3f ms  %6.2f ms/MB\n", "raw pixels loaded (copied)", copy,
                    copy / megabytes);
        std::printf("    %-42s %8.3f ms  %6.2f ms/MB\n", "o=z inflated and loaded", inflate,
                    inflate / megabytes);
        std::printf("    %-42s %8.3f ms  %6.2f ms/MB\n", "cropped", crop, crop / megabytes);
        std::printf("    %-42s %8.3f ms  %6.2f ms/MB\n", "Sixel decoded", sixelDecode,
                    sixelDecode / megabytes);
        std::printf("    %-42s %8.3f ms  %6.2f ms/MB\n", "view: made into an image and cut", made,
                    made / megabytes);
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QGuiApplication app(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "at-once") {
        measureWorkAtOnce();
        return 0;
    }
    bool allMet = measureStream(2048, 512, 5000);
    // A side whose pixels are no power of two: a buffer grown by doubling keeps up to half again.
    allMet = measureStream(512, 600, std::nullopt) && allMet;
    allMet = measureSingleImages() && allMet;
    allMet = measureHostilePngs() && allMet;
    allMet = measureHostileHostImages() && allMet;
    allMet = measureCompressibleHostImages() && allMet;
    std::printf("\n%s\n", allMet ? "All targets met." : "Some targets MISSED.");
    return allMet ? 0 : 1;
}
