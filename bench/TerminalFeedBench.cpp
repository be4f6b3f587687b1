// Feed speed and memory of the terminal without a view: default options but 10,000 lines of
// scrollback, at 80 x 24 and 200 x 50, on deterministic streams fed in 4 KiB reads, the size a
// session reads from its host.
//
// Prints one table: MB/s as the median of the timed runs with their minimum and maximum, the ratio
// to the figure the faster of two established engines reaches on the same kind of stream, and the
// heap allocations made while feeding; then the memory per cell of a full scrollback, the cost of
// one scrolled line at several sizes, the heap that distinct large hyperlinks and hostile streams can
// make the terminal hold, and the resident peak of OSC and APC strings at their length limit
// ("strings" or "links" as the argument measures only those). Every row says whether its target
// holds; the exit status is 1 when one does not. Run a release build (scripts/bench).

#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/core/Terminal.h"
#include "support/CountingAllocator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

using namespace kestrix;

namespace {

using benchmemory::allocationCount;
using benchmemory::liveBytes;
using benchmemory::peakLiveBytes;

// MARK: Streams

constexpr size_t streamSize = 16 * 1024 * 1024;
constexpr size_t readSize = 4 * 1024;
constexpr int timedRuns = 7;
constexpr int64_t scrollbackLines = 10000;

// The faster of two established engines fed the same kinds of stream in 4 KiB reads at 80 x 24 with
// 10,000 lines of scrollback (MB/s, median).
constexpr double referenceAsciiRate = 48;
constexpr double referenceMixedRate = 43;
constexpr double referenceLongLineRate = 50;
constexpr double referenceSgrRate = 56;
constexpr double referenceSourceRate = 47;
constexpr double referenceUnicodeRate = 54;
constexpr double referenceClustersRate = 42;
// Streams without a measured figure of their own are held against this one.
constexpr double referenceOtherRate = 30;

// A small deterministic generator, so every run and every machine sees the same bytes.
class Random {
public:
    uint32_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t below(uint32_t bound) { return next() % bound; }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

const char *const words[] = {"the",     "quick", "brown",  "fox",    "jumps",  "over",     "lazy",
                             "dog",     "server", "request", "handled", "in",     "ms",       "cache",
                             "miss",    "for",   "user",   "session", "closed", "0x7f3a",   "200",
                             "GET",     "/api/v2/items", "ok", "retry", "connection", "timeout", "42"};

void appendWords(std::string &text, Random &random, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += random.pick(words);
    }
}

// Short lines of plain text, as a build log or a file listing prints them.
std::string asciiStream()
{
    Random random;
    std::string text;
    while (text.size() < streamSize) {
        appendWords(text, random, 2 + static_cast<int>(random.below(10)));
        text += "\r\n";
    }
    return text;
}

void appendUtf8(std::string &text, uint32_t scalar)
{
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | (scalar >> 6));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | (scalar >> 12));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (scalar >> 18));
        text += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// A lowercase letter followed by the given number of marks drawn from the 112 combining diacritical
// marks (U+0300 to U+036F).
void appendMarkedLetter(std::string &text, Random &random, uint32_t marks)
{
    text += static_cast<char>('a' + random.below(26));
    for (uint32_t i = 0; i < marks; ++i) {
        appendUtf8(text, 0x300 + random.below(112));
    }
}

// Words of CJK ideographs, Hangul syllables, emoji (with skin tones, ZWJ sequences and flags among
// them) and letters carrying zero to two random combining marks.
std::string unicodeStream()
{
    const char *const emoji[] = {
        "\xf0\x9f\x98\x80",                                   // grinning face
        "\xf0\x9f\x8e\x89",                                   // party popper
        "\xe2\x9c\x85",                                       // check mark button
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",                   // thumbs up, medium skin tone
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",       // woman technologist (ZWJ)
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d\xf0\x9f"
        "\x91\xa6",                                           // family of four (ZWJ)
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",                   // flag DE
        "\xe2\x9d\xa4\xef\xb8\x8f",                           // red heart with emoji presentation
    };
    Random random;
    std::string text;
    int column = 0;
    while (text.size() < streamSize) {
        const uint32_t kind = random.below(4);
        const int length = 1 + static_cast<int>(random.below(6));
        for (int i = 0; i < length; ++i) {
            switch (kind) {
            case 0:
                appendUtf8(text, 0x4E00 + random.below(0x5200)); // CJK unified ideographs
                column += 2;
                break;
            case 1:
                appendUtf8(text, 0xAC00 + random.below(11172)); // Hangul syllables
                column += 2;
                break;
            case 2:
                text += random.pick(emoji);
                column += 2;
                break;
            default:
                appendMarkedLetter(text, random, random.below(3));
                column += 1;
                break;
            }
        }
        if (column > 64) {
            text += "\r\n";
            column = 0;
        } else {
            text += ' ';
            column += 1;
        }
    }
    return text;
}

// Nothing but letters that carry one or two random combining marks: 26 x (112 + 112 x 112), about
// 330,000 distinct clusters, nearly all of which occur.
std::string clustersStream()
{
    Random random;
    std::string text;
    while (text.size() < streamSize) {
        const int length = 20 + static_cast<int>(random.below(60));
        for (int i = 0; i < length; ++i) {
            appendMarkedLetter(text, random, 1 + random.below(2));
        }
        text += "\r\n";
    }
    return text;
}

// One line of `x` that never ends: the cursor wraps at every right margin.
std::string longLineStream()
{
    return std::string(streamSize, 'x');
}

// A coloured directory listing, as `ls --color` prints it: every name in its own colour, reset
// after it, two blanks between names.
std::string sgrStream()
{
    const char *const colours[] = {"01;34", "01;32", "01;36", "00;31", "01;35", "40;33;01", "30;42", "37;41",
                                   "34;42", "01;31", "00;36", "00;32"};
    const char *const extensions[] = {"", ".c", ".h", ".o", ".tar.gz", ".png", ".sh", ".md", ".so.1", ".txt"};
    Random random;
    std::string text;
    while (text.size() < streamSize) {
        text += "\x1b[0m";
        for (int entry = 0; entry < 5; ++entry) {
            std::string name = random.pick(words);
            if (random.below(4) == 0) {
                name += '_';
                name += random.pick(words);
            }
            name += random.pick(extensions);
            text += "\x1b[";
            text += random.pick(colours);
            text += 'm';
            text += name;
            text += "\x1b[0m";
            if (entry < 4) {
                text += "  ";
            }
        }
        text += "\r\n";
    }
    return text;
}

// C declarations in the style of system headers (comments, guards, macros, structures and
// prototypes, indented with tabs and spaces) with the CRLF line ends a terminal device hands on.
std::string sourceStream()
{
    const char *const types[] = {"int", "unsigned int", "size_t", "const char *", "void *", "long",
                                 "struct stat *", "uint32_t", "ssize_t", "double", "unsigned char", "off_t"};
    const char *const names[] = {"buffer", "length", "flags", "offset", "count", "handle", "mode",
                                 "result", "status", "index", "limit", "timeout", "options", "path"};
    const char *const verbs[] = {"read", "write", "open", "close", "get", "set", "find", "copy", "parse", "map"};
    Random random;
    std::string text;
    int unit = 0;
    while (text.size() < streamSize) {
        ++unit;
        const std::string prefix = std::string("lib") + random.pick(names);
        text += "/*\r\n * " + prefix + ": ";
        appendWords(text, random, 6 + static_cast<int>(random.below(6)));
        text += ".\r\n */\r\n\r\n#ifndef _" + prefix + "_" + std::to_string(unit) + "_H\r\n#define _" + prefix + "_" +
                std::to_string(unit) + "_H 1\r\n\r\n#include <stddef.h>\r\n\r\n";
        for (int i = 0; i < 4; ++i) {
            char macro[128];
            std::snprintf(macro, sizeof macro, "#define %s_%s_%u\t\t0x%04x\t/* %s */\r\n", prefix.c_str(),
                          random.pick(names), random.below(64), random.below(65536), random.pick(words));
            text += macro;
        }
        text += "\r\nstruct " + prefix + "_" + random.pick(names) + " {\r\n";
        const int fields = 3 + static_cast<int>(random.below(6));
        for (int i = 0; i < fields; ++i) {
            text += '\t';
            text += random.pick(types);
            text += ' ';
            text += random.pick(names);
            text += "_" + std::to_string(i) + ";\t/* ";
            appendWords(text, random, 2 + static_cast<int>(random.below(4)));
            text += " */\r\n";
        }
        text += "};\r\n\r\n";
        const int prototypes = 4 + static_cast<int>(random.below(6));
        for (int i = 0; i < prototypes; ++i) {
            text += "extern ";
            text += random.pick(types);
            text += ' ' + prefix + '_' + random.pick(verbs) + '_' + random.pick(names) + " (";
            const int parameters = 1 + static_cast<int>(random.below(4));
            for (int p = 0; p < parameters; ++p) {
                if (p > 0) {
                    text += ",\r\n\t\t\t";
                }
                text += random.pick(types);
                text += " __";
                text += random.pick(names);
            }
            text += ") __THROW __nonnull ((1));\r\n";
        }
        text += "\r\n#endif /* _" + prefix + "_" + std::to_string(unit) + "_H */\r\n";
    }
    return text;
}

// SGR changes and cursor moves every few characters, as a full-screen program redraws.
std::string csiStream()
{
    const char *const sequences[] = {"\x1b[1m",     "\x1b[0m",      "\x1b[31m",        "\x1b[1;32m",
                                     "\x1b[38;5;208m", "\x1b[48;5;17m", "\x1b[38;2;10;200;30m", "\x1b[m",
                                     "\x1b[4m",     "\x1b[7m",      "\x1b[3C",         "\x1b[2D",
                                     "\x1b[A",      "\x1b[B",       "\x1b[12G",        "\x1b[K"};
    Random random;
    std::string text;
    int column = 0;
    while (text.size() < streamSize) {
        text += random.pick(sequences);
        const int run = 2 + static_cast<int>(random.below(5));
        for (int i = 0; i < run; ++i) {
            text += static_cast<char>('a' + random.below(26));
        }
        column += run;
        if (random.below(12) == 0) {
            text += "\x1b[" + std::to_string(1 + random.below(24)) + ";" + std::to_string(1 + random.below(80)) +
                    "H";
        }
        if (column > 60) {
            text += "\r\n";
            column = 0;
        }
    }
    return text;
}

// Large OSC titles and hyperlinks and large DCS strings between short lines of text.
std::string longEscapeStream()
{
    Random random;
    std::string text;
    while (text.size() < streamSize) {
        std::string payload;
        const size_t length = 512 + random.below(3584);
        while (payload.size() < length) {
            payload += random.pick(words);
            payload += '-';
        }
        switch (random.below(4)) {
        case 0:
            text += "\x1b]2;" + payload + "\x07";
            break;
        case 1:
            text += "\x1b]8;;https://example.invalid/" + payload + "\x1b\\link\x1b]8;;\x1b\\";
            break;
        case 2:
            // An unknown DCS: parsed and skipped.
            text += "\x1bP1;2|" + payload + "\x1b\\";
            break;
        default:
            text += "\x1b]0;" + payload + "\x1b\\";
            break;
        }
        appendWords(text, random, 4);
        text += "\r\n";
    }
    return text;
}

// Log lines with 16, 256 and direct colours, tabs, cursor moves, scroll regions and clears.
std::string mixedStream()
{
    const char *const levels[] = {"\x1b[32mINFO\x1b[0m", "\x1b[33mWARN\x1b[0m", "\x1b[1;31mERROR\x1b[0m",
                                  "\x1b[36mDEBUG\x1b[0m"};
    Random random;
    std::string text;
    int line = 0;
    while (text.size() < streamSize) {
        ++line;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "\x1b[38;5;%um2026-12-10 14:%02u:%02u.%03u\x1b[m\t", 240 + random.below(16),
                      random.below(60), random.below(60), random.below(1000));
        text += stamp;
        text += random.pick(levels);
        text += '\t';
        char colour[48];
        std::snprintf(colour, sizeof colour, "\x1b[38;2;%u;%u;%um", random.below(256), random.below(256),
                      random.below(256));
        text += colour;
        text += "[worker-";
        text += std::to_string(random.below(16));
        text += "]\x1b[39m ";
        appendWords(text, random, 3 + static_cast<int>(random.below(9)));
        if (random.below(8) == 0) {
            text += "\x1b[2A\x1b[5C*\x1b[2B";
        }
        if (random.below(16) == 0) {
            text += "\x1b[60G\x1b[1;35mdone\x1b[m\x1b[K";
        }
        text += "\r\n";
        if (line % 400 == 0) {
            // A status program: a scroll region, a few lines inside it, then back to the full screen.
            text += "\x1b[3;20r\x1b[20;1H";
            for (int i = 0; i < 6; ++i) {
                text += "\x1b[48;5;236m progress " + std::to_string(i) + "\x1b[K\x1b[m\n";
            }
            text += "\x1b[r\x1b[24;1H";
        }
        if (line % 2000 == 0) {
            text += "\x1b[H\x1b[2J";
        }
    }
    return text;
}

// MARK: Measuring

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TerminalOptions benchOptions(int64_t cols, int64_t rows)
{
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollbackLines;
    return options;
}

void feed(Terminal &terminal, const std::string &stream)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.data());
    for (size_t offset = 0; offset < stream.size(); offset += readSize) {
        terminal.feedBytes(ByteSpan(bytes + offset, std::min(readSize, stream.size() - offset)));
    }
}

struct Throughput {
    double median = 0;
    double minimum = 0;
    double maximum = 0;
    // Heap allocations per MB fed over all timed runs, the scrollback already full.
    double allocationsPerMegabyte = 0;
};

Throughput measureThroughput(const std::string &stream, int64_t cols, int64_t rows)
{
    Terminal terminal(nullptr, benchOptions(cols, rows));
    // The first pass fills the scrollback, so the timed passes run in the steady state.
    feed(terminal, stream);
    std::vector<double> rates;
    const int64_t allocationsBefore = allocationCount.load();
    for (int run = 0; run < timedRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        feed(terminal, stream);
        rates.push_back(static_cast<double>(stream.size()) / secondsSince(start) / 1e6);
    }
    const int64_t allocations = allocationCount.load() - allocationsBefore;
    std::sort(rates.begin(), rates.end());
    Throughput result;
    result.median = rates[rates.size() / 2];
    result.minimum = rates.front();
    result.maximum = rates.back();
    result.allocationsPerMegabyte =
        static_cast<double>(allocations) / (static_cast<double>(stream.size()) * timedRuns / 1e6);
    return result;
}

// At most one allocation per 1,000 bytes fed: lines that join a growing scrollback, titles and links
// may allocate, a character never does.
constexpr double allocationLimitPerMegabyte = 1000;

struct StreamCase {
    const char *name;
    std::string (*generate)();
    double referenceRate;
    double requiredRatio;
};

bool printThroughputTable(const std::vector<StreamCase> &streams)
{
    bool allMet = true;
    std::printf("Feed throughput (Terminal without a view, default options, %lld lines of scrollback, %zu KiB "
                "reads,\nmedian of %d runs after one pass that fills the scrollback)\n\n",
                static_cast<long long>(scrollbackLines), readSize / 1024, timedRuns);
    std::printf("%-12s %-8s %9s %9s %9s %7s %7s %8s %7s  %s\n", "stream", "size", "median", "min", "max",
                "ref", "ratio", "target", "alloc", "");
    std::printf("%-12s %-8s %9s %9s %9s %7s %7s %8s %7s\n", "", "", "MB/s", "MB/s", "MB/s", "MB/s", "", "", "/MB");
    const std::pair<int64_t, int64_t> sizes[] = {{80, 24}, {200, 50}};
    for (const StreamCase &stream : streams) {
        const std::string bytes = stream.generate();
        for (const auto &[cols, rows] : sizes) {
            const Throughput throughput = measureThroughput(bytes, cols, rows);
            const double ratio = throughput.median / stream.referenceRate;
            const bool met = ratio >= stream.requiredRatio &&
                             throughput.allocationsPerMegabyte <= allocationLimitPerMegabyte;
            allMet = allMet && met;
            char size[16];
            std::snprintf(size, sizeof size, "%lldx%lld", static_cast<long long>(cols), static_cast<long long>(rows));
            std::printf("%-12s %-8s %9.1f %9.1f %9.1f %7.0f %6.1fx %7.0fx %7.1f  %s\n", stream.name, size,
                        throughput.median, throughput.minimum, throughput.maximum, stream.referenceRate, ratio,
                        stream.requiredRatio, throughput.allocationsPerMegabyte, met ? "ok" : "MISSED");
        }
    }
    std::printf("\nref: the faster of two established engines on the same kind of stream in 4 KiB reads at 80x24;\n"
                "csi and long-escape have no figure of their own and are held against %.0f MB/s.\n"
                "alloc: heap allocations per MB fed after the first pass (limit %.0f: per line or sequence, never "
                "per character).\n\n",
                referenceOtherRate, allocationLimitPerMegabyte);
    return allMet;
}

// Workloads whose cost follows the screen rather than the bytes (whole-screen clears, an editor's
// line and cell edits in a scroll region): tracked, with no target.
void printTrackedWorkloads()
{
    auto repeatToSize = [](const std::string &unit) {
        std::string text;
        while (text.size() < streamSize / 4) {
            text += unit;
        }
        return text;
    };
    const std::pair<const char *, std::string> workloads[] = {
        {"redraw", repeatToSize("\x1b[H\x1b[2J\x1b[1;1H top - 13:30:53 up\x1b[K\r\n\x1b[7m  PID USER\x1b[m\x1b[K\r\n")},
        {"edit", repeatToSize("\x1b[5;40r\x1b[10;1H\x1b[3L\x1b[20;1H\x1b[2M\x1b[12;5H\x1b[4@text\x1b[3P\x1b[S"
                              "\x1b[T\x1b[r\x1b[30;9H\x1b[K\x1b[2X\x1b[1J\x1b[7b")},
    };
    std::printf("Tracked without a target (cost follows the screen size):\n");
    for (const auto &[name, bytes] : workloads) {
        for (const auto &[cols, rows] : {std::pair<int64_t, int64_t>{80, 24}, {200, 50}}) {
            const Throughput throughput = measureThroughput(bytes, cols, rows);
            std::printf("  %-10s %lldx%-6lld %9.1f MB/s (min %.1f, max %.1f)\n", name, static_cast<long long>(cols),
                        static_cast<long long>(rows), throughput.median, throughput.minimum, throughput.maximum);
        }
    }
    std::printf("\n");
}

// Heap held by a terminal of 200 columns whose 10,000 lines of scrollback are full, per cell of all
// its lines, the lines' own storage and the terminal's fixed state included. The established engines
// hold 32 and 40 bytes per cell.
constexpr double maximumBytesPerCell = 20.7;

bool printMemoryPerCell()
{
    const int64_t cols = 200;
    const int64_t rows = 50;
    const int64_t before = liveBytes.load();
    bool met = false;
    {
        Terminal terminal(nullptr, benchOptions(cols, rows));
        std::string line(cols - 1, 'x');
        line += "\r\n";
        for (int64_t i = 0; i < scrollbackLines + rows + 10; ++i) {
            terminal.feedString(line);
        }
        const int64_t held = liveBytes.load() - before;
        const double cells = static_cast<double>((scrollbackLines + rows) * cols);
        const double perCell = static_cast<double>(held) / cells;
        met = perCell <= maximumBytesPerCell;
        std::printf("Memory of a full scrollback: %lld lines x %lld columns hold %.1f MB of heap, %.2f bytes per "
                    "cell (target <= %.1f, line overhead included): %s\n",
                    static_cast<long long>(scrollbackLines + rows), static_cast<long long>(cols),
                    static_cast<double>(held) / 1e6, perCell, maximumBytesPerCell, met ? "ok" : "MISSED");
    }
    return met;
}

// The cost of one line feed at the bottom of the screen with a full scrollback. It must follow the
// width and not the height: scrolling turns the ring instead of moving the rows.
double nanosecondsPerScroll(int64_t cols, int64_t rows)
{
    Terminal terminal(nullptr, benchOptions(cols, rows));
    const std::string feeds(scrollbackLines + rows, '\n');
    terminal.feedString(feeds);
    const int lines = 400000;
    const std::string batch(lines, '\n');
    const auto start = std::chrono::steady_clock::now();
    terminal.feedString(batch);
    return secondsSince(start) * 1e9 / lines;
}

bool printScrollCost()
{
    const double narrowShort = nanosecondsPerScroll(80, 24);
    const double wideShort = nanosecondsPerScroll(200, 50);
    const double wideTall = nanosecondsPerScroll(200, 500);
    // Ten times the rows at the same width must not cost ten times as much.
    const bool met = wideTall <= 2 * wideShort;
    std::printf("Scrolling one line: %.0f ns at 80x24, %.0f ns at 200x50, %.0f ns at 200x500 (O(cols): 200x500 "
                "within 2x of 200x50): %s\n",
                narrowShort, wideShort, wideTall, met ? "ok" : "MISSED");
    return met;
}

// Re-wrapping a full scrollback: 10,000 lines of 200-column text, wrapped lines among them, taken to
// 80 columns and back. Reflow walks each line once in each direction.
bool printReflowCost()
{
    const int64_t cols = 200;
    const int64_t rows = 50;
    Terminal terminal(nullptr, benchOptions(cols, rows));
    Random random;
    std::string text;
    while (terminal.normalBuffer->lines().count() < scrollbackLines + rows) {
        text.clear();
        appendWords(text, random, 5 + static_cast<int>(random.below(60)));
        terminal.feedString(text + "\r\n");
    }
    const auto start = std::chrono::steady_clock::now();
    terminal.resizeScreen(80, rows);
    const double narrower = secondsSince(start) * 1e3;
    const auto back = std::chrono::steady_clock::now();
    terminal.resizeScreen(cols, rows);
    const double wider = secondsSince(back) * 1e3;
    const bool met = narrower + wider < 100;
    std::printf("Reflow of a full scrollback (%lld lines): 200 -> 80 columns %.1f ms, back to 200 %.1f ms "
                "(target < 100 ms together): %s\n",
                static_cast<long long>(scrollbackLines + rows), narrower, wider, met ? "ok" : "MISSED");
    return met;
}

// Distinct links near their length limit on an 80 x 24 terminal without scrollback: only the links
// still on the screen can be wanted, so the heap the terminal and the shared payload table keep must
// follow the screen, not the number of links sent. Runs before the hostile streams, which use up the
// process's payload codes.
bool printLargeHyperlinks()
{
    const int linkCount = 20000;
    const int64_t heldLimit = 32 * 1024 * 1024;
    TerminalOptions options = benchOptions(80, 24);
    options.scrollback = 0;
    const int64_t before = liveBytes.load();
    peakLiveBytes.store(before);
    int64_t held = 0;
    double seconds = 0;
    {
        Terminal terminal(nullptr, options);
        Random random;
        const std::string padding(7900, 'p');
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < linkCount; ++i) {
            terminal.feedString("\x1b]8;;https://example.invalid/" + std::to_string(random.next()) + "/" +
                                padding + "\x1b\\text\x1b]8;;\x1b\\ ");
        }
        seconds = secondsSince(start);
        held = liveBytes.load() - before;
    }
    const int64_t peak = peakLiveBytes.load() - before;
    const bool met = held <= heldLimit && peak <= heldLimit;
    std::printf(
        "\nLarge hyperlinks: %d distinct 7.9 KB links at 80x24 without scrollback in %.0f ms hold %.1f MB "
        "(peak %.1f MB, target <= %lld MB): %s\n",
        linkCount, seconds * 1e3, static_cast<double>(held) / 1e6, static_cast<double>(peak) / 1e6,
        static_cast<long long>(heldLimit / (1024 * 1024)), met ? "ok" : "MISSED");
    return met;
}

// Streams that try to make the terminal hold ever more memory. Each goes into a terminal whose
// scrollback is already full and is fed twice; the heap held after the second pass must be no larger
// than after the first (within 1 MB), and the peak stays bounded.
bool printHostileStreams()
{
    const size_t size = 48 * 1024 * 1024;
    struct Hostile {
        const char *name;
        std::string prefix;
        std::string unit;
    };
    const Hostile cases[] = {
        {"unterminated OSC", "\x1b]2;", "abcdefghijklmnop"},
        {"unterminated DCS", "\x1bP1;2|", "abcdefghijklmnop"},
        {"endless CSI parameters", "\x1b[", "1;22;333;4444;"},
        {"endless combining marks", "e", "\xcc\x81\xcc\x82\xcc\x83"},
        {"endless ZWJ chain", "", "\xf0\x9f\x91\xa9\xe2\x80\x8d"},
        {"new hyperlink every cell", "", ""},
        {"new title every line", "", ""},
    };
    const int64_t peakLimit = 160 * 1024 * 1024;
    bool allMet = true;
    std::printf("\nHostile streams (%zu MB each, fed twice at 200x50 with a full scrollback; heap held beyond that\n"
                "after each pass, and the peak):\n",
                size / (1024 * 1024));
    for (const Hostile &hostile : cases) {
        std::string stream = hostile.prefix;
        Random random;
        while (stream.size() < size) {
            if (std::string(hostile.name) == "new hyperlink every cell") {
                stream += "\x1b]8;;https://example.invalid/" + std::to_string(random.next()) + "\x1b\\x";
            } else if (std::string(hostile.name) == "new title every line") {
                stream += "\x1b]2;title " + std::to_string(random.next()) + "\x07\r\n";
            } else {
                stream += hostile.unit;
            }
        }
        Terminal terminal(nullptr, benchOptions(200, 50));
        terminal.feedString(std::string(scrollbackLines + 50, '\n'));
        const int64_t before = liveBytes.load();
        peakLiveBytes.store(before);
        feed(terminal, stream);
        const int64_t afterFirst = liveBytes.load() - before;
        feed(terminal, stream);
        const int64_t afterSecond = liveBytes.load() - before;
        const int64_t peak = peakLiveBytes.load() - before;
        const bool met = afterSecond <= afterFirst + 1024 * 1024 && peak <= peakLimit;
        allMet = allMet && met;
        std::printf("  %-26s %8.1f MB %8.1f MB  peak %8.1f MB  %s\n", hostile.name, static_cast<double>(afterFirst) / 1e6,
                    static_cast<double>(afterSecond) / 1e6, static_cast<double>(peak) / 1e6, met ? "ok" : "MISSED");
    }
    return allMet;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1 when it cannot be read.
int64_t processMemory(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    int64_t bytes = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            bytes = std::strtoll(line + length + 1, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(status);
    return bytes;
}

// Starts the resident high-water mark again from the current resident size.
bool resetPeakResidentSize()
{
    std::FILE *clearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (clearRefs == nullptr) {
        return false;
    }
    const bool written = std::fputs("5", clearRefs) >= 0;
    return std::fclose(clearRefs) == 0 && written;
}

// OSC and APC strings of exactly the length the parser keeps, fed in 64 KiB reads: the resident
// memory they take at their peak, beyond what the process held before, stays near that length.
bool printStringsAtTheLimit()
{
    const size_t limit = EscapeSequenceParser::maximumStringLength;
    const int64_t peakLimit = static_cast<int64_t>(limit) + 8 * 1024 * 1024;
    const size_t readSize = 64 * 1024;
    struct Kind {
        const char *name;
        std::string introducer;
    };
    const Kind kinds[] = {{"OSC", "\x1b]1337;"}, {"APC", "\x1b_G"}};
    std::printf("\nStrings at the %zu MB limit (resident peak beyond the start, target at most %lld MB):\n",
                limit / (1024 * 1024), static_cast<long long>(peakLimit / (1024 * 1024)));
    bool allMet = true;
    const std::vector<uint8_t> filler(readSize, 'A');
    for (const Kind &kind : kinds) {
        EscapeSequenceParser parser(nullptr);
        if (!resetPeakResidentSize()) {
            std::printf("  %-4s cannot reset the resident peak here: not measured\n", kind.name);
            continue;
        }
        const int64_t before = processMemory("VmRSS");
        // The first read brings one byte less than a full read into the string (the code or command
        // byte counts towards it): a buffer that doubles from there ends just short of the limit,
        // the worst case for the last step of its growth.
        const size_t escapeAndFinal = 2;
        std::string start = kind.introducer;
        start.append(readSize - 1 - (start.size() - escapeAndFinal), 'A');
        parser.parse({reinterpret_cast<const uint8_t *>(start.data()), start.size()});
        size_t collected = readSize - 1;
        while (collected < limit) {
            const size_t count = std::min(readSize, limit - collected);
            parser.parse({filler.data(), count});
            collected += count;
        }
        const uint8_t terminator[] = {0x1b, '\\'};
        parser.parse(terminator);
        const int64_t peak = processMemory("VmHWM") - before;
        const bool met = before >= 0 && peak <= peakLimit;
        allMet = allMet && met;
        std::printf("  %-4s peak %8.1f MB  %s\n", kind.name, static_cast<double>(peak) / (1024 * 1024),
                    met ? "ok" : "MISSED");
    }
    return allMet;
}

} // namespace

// With a stream name, measures only that stream's throughput (for profiling).
int main(int argc, char **argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    // Each stream is generated when its rows are measured, so measuring one costs only its own.
    std::vector<StreamCase> streams = {
        {"ascii", asciiStream, referenceAsciiRate, 8},
        {"mixed", mixedStream, referenceMixedRate, 8},
        {"source", sourceStream, referenceSourceRate, 8},
        {"sgr", sgrStream, referenceSgrRate, 5},
        {"long-line", longLineStream, referenceLongLineRate, 5},
        {"unicode", unicodeStream, referenceUnicodeRate, 5},
        {"clusters", clustersStream, referenceClustersRate, 2},
        {"csi", csiStream, referenceOtherRate, 5},
        {"long-escape", longEscapeStream, referenceOtherRate, 5},
    };

    if (only == "strings") {
        return printStringsAtTheLimit() ? 0 : 1;
    }
    if (only == "links") {
        return printLargeHyperlinks() ? 0 : 1;
    }
    if (!only.empty()) {
        std::erase_if(streams, [&](const StreamCase &stream) { return stream.name != only; });
        return printThroughputTable(streams) ? 0 : 1;
    }
    bool met = printThroughputTable(streams);
    printTrackedWorkloads();
    met = printMemoryPerCell() && met;
    met = printScrollCost() && met;
    met = printReflowCost() && met;
    met = printLargeHyperlinks() && met;
    met = printHostileStreams() && met;
    met = printStringsAtTheLimit() && met;
    std::printf("\n%s\n", met ? "All targets met." : "Some targets missed.");
    return met ? 0 : 1;
}
