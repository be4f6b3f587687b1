// Throughput of the screen model's print paths, the cost of scrolling into a large scrollback, of
// switching to the alternate screen and back, and of a full reset beside a clear and a soft reset.
// Prints one line per measurement; run a release build for meaningful numbers.

#include "Kestrix/core/Terminal.h"
#include "Kestrix/model/Buffer.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include <sys/resource.h>

using namespace kestrix;

namespace {

void lineFeed(Buffer &buffer)
{
    buffer.setX(0);
    if (buffer.y() == buffer.scrollBottom()) {
        buffer.scroll(false);
    } else {
        buffer.setY(buffer.y() + 1);
    }
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long minorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void benchAsciiLines(std::optional<int64_t> scrollback, const char *label)
{
    Buffer buffer(80, 24, 8, scrollback);
    buffer.fillViewportRows();
    buffer.modes().wraparound = true;
    Attribute attribute;
    attribute.bg = Attribute::Color::defaultInvertedColor();
    std::string line(72, 'x');
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(line.data()), line.size());
    const int lines = 2'000'000;
    // A growing ring costs the same for its last lines as for its first: timed apart, the two ends
    // show it. Each new line's cells are fresh memory, so the page faults a line tell what growing
    // costs beyond the printing.
    const int end = lines / 10;
    const long faultsBefore = minorPageFaults();
    auto start = std::chrono::steady_clock::now();
    double firstLines = 0;
    std::chrono::steady_clock::time_point lastStart;
    for (int i = 0; i < lines; ++i) {
        buffer.putAsciiRun(bytes, 0, attribute);
        lineFeed(buffer);
        if (i + 1 == end) {
            firstLines = secondsSince(start);
        } else if (i + 1 == lines - end) {
            lastStart = std::chrono::steady_clock::now();
        }
    }
    double seconds = secondsSince(start);
    double lastLines = secondsSince(lastStart);
    double megabytes = static_cast<double>(lines) * static_cast<double>(line.size() + 1) / 1e6;
    std::printf(
        "ascii lines, %s: %.1f MB/s, %.1f ns per line (first and last tenth %.0f and %.0f), %.3f page "
        "faults per line, %lld slots allocated\n",
        label, megabytes / seconds, seconds * 1e9 / lines, firstLines * 1e9 / end, lastLines * 1e9 / end,
        static_cast<double>(minorPageFaults() - faultsBefore) / lines,
        static_cast<long long>(buffer.lines().allocatedSlots()));
}

void benchWideCharacters()
{
    Buffer buffer(80, 24, 8, 1000);
    buffer.fillViewportRows();
    buffer.modes().wraparound = true;
    CharData wide;
    wide.setValue(0x4E2D, 2);
    const int characters = 10'000'000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < characters; ++i) {
        buffer.putCharacter(wide);
    }
    double seconds = secondsSince(start);
    std::printf("wide characters: %.1f ns per character\n", seconds * 1e9 / characters);
}

// Every full-screen program's start and exit: to the alternate screen, a little text, and back with
// the alternate screen cleared. Page faults show memory given back and taken again on each switch.
void benchScreenSwitches(int64_t cols, int64_t rows)
{
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = 10'000;
    Terminal terminal(nullptr, options);
    const std::string roundTrip = "\x1b[?1049hx\x1b[?1049l";
    terminal.feedString(roundTrip);
    const int switches = 1'000;
    const long faultsBefore = minorPageFaults();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < switches; ++i) {
        terminal.feedString(roundTrip);
    }
    double seconds = secondsSince(start);
    std::printf("alternate screen at %lldx%lld: %.1f us per switch there and back, %.2f page faults each\n",
                static_cast<long long>(cols), static_cast<long long>(rows), seconds * 1e6 / switches,
                static_cast<double>(minorPageFaults() - faultsBefore) / switches);
}

// A host may send RIS as often as it likes, and the window runs on one thread: a reset should cost
// about what homing, clearing the screen and a soft reset (DECSTR) cost, measured beside it. Each
// stream is fed in 4 KiB reads, as a session reads its host.
void benchResets(int64_t cols, int64_t rows)
{
    struct Stream {
        const char *name;
        std::string unit;
    };
    const Stream streams[] = {
        {"RIS", "\x1b"
                "c"},
        {"CUP ED DECSTR", "\x1b[H\x1b[2J\x1b[!p"},
    };
    for (const Stream &stream : streams) {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        options.scrollback = 10'000;
        Terminal terminal(nullptr, options);
        std::string read;
        while (read.size() + stream.unit.size() <= 4096) {
            read += stream.unit;
        }
        const int64_t perRead = static_cast<int64_t>(read.size() / stream.unit.size());
        terminal.feedString(read);
        const int reads = 2'000;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < reads; ++i) {
            terminal.feedString(read);
        }
        double seconds = secondsSince(start);
        std::printf("%s at %lldx%lld: %.0f ns each\n", stream.name, static_cast<long long>(cols),
                    static_cast<long long>(rows), seconds * 1e9 / static_cast<double>(reads * perRead));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // "resets" as the argument measures only those.
    if (argc > 1 && std::string_view(argv[1]) == "resets") {
        benchResets(80, 24);
        benchResets(200, 50);
        return 0;
    }
    // First, while the allocator still has the thresholds a fresh process starts with: freeing the
    // big blocks of the rows below raises them.
    benchScreenSwitches(80, 24);
    benchScreenSwitches(200, 50);
    benchResets(80, 24);
    benchResets(200, 50);
    benchAsciiLines(std::nullopt, "no scrollback");
    benchAsciiLines(10'000, "10000 lines of scrollback");
    benchAsciiLines(std::numeric_limits<int64_t>::max(), "unlimited scrollback (first 2M lines)");
    benchWideCharacters();
    return 0;
}
