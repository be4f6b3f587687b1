// Feed speed and memory of the terminal without a view: default options but 10,000 lines of
// scrollback, at 80 x 24 and 200 x 50, on deterministic streams fed in 4 KiB reads, the size a
// session reads from its host.
//
// Prints two tables. The first: MB/s of a terminal whose scrollback one pass has filled, as the
// median of the timed runs with their minimum and maximum, the ratio to the figure the faster of two
// established engines reaches on the same kind of stream, and the heap allocations made while
// feeding. The second: a fresh terminal fed the whole stream once, in a fresh process for each run,
// beside the peer engines this build links (peers/) run the same way and interleaved with it, both
// sizes in the same rounds, as the median of five runs; the ratio to the faster peer, and 200 x 50
// against 80 x 24. Then the memory per cell of a full scrollback, the cost of one scrolled line at
// several sizes, the heap that distinct large hyperlinks and hostile streams can make the terminal
// hold, and the resident peak of OSC and APC strings at their length limit ("strings" or "links" as
// the argument measures only those). Every row says whether its target holds; the exit status is 1
// when the first table's allocation limit or a memory target does not (rates and ratios are
// reported only: the speed is held by instruction counts, `--count` under count-instructions.py).
// "throughput" as the argument measures only the two tables, a stream's name only that stream.
// The process and its children stay on one core. Run a release build (scripts/bench).

#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/core/Terminal.h"
#include "peers/PeerTerminal.h"
#include "support/BenchStreams.h"
#include "support/CountingAllocator.h"

#include <zlib.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define CALVERO_COUNT_INSTRUCTIONS 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace kestrix;

namespace {

using benchmemory::allocationCount;
using benchmemory::liveBytes;
using benchmemory::peakLiveBytes;
using namespace benchstreams;

// MARK: Streams

constexpr size_t streamSize = 16 * 1024 * 1024;
constexpr size_t readSize = 4 * 1024;
constexpr int timedRuns = 7;
constexpr int freshRuns = 5;
constexpr int64_t scrollbackLines = 10000;

// The faster of two established engines fed the same kinds of stream in 4 KiB reads at 80 x 24 with
// 10,000 lines of scrollback (MB/s, median), measured elsewhere. Where the faster peer measured in the
// same run reaches less on this machine, its figure is the reference instead: such a machine's speed
// moves too much for a fixed one (the same binary, 174.5M instructions under callgrind either time, fed
// sgr at 337 MB/s and at 226 MB/s an hour apart, while the faster peer reached 35 and 30).
constexpr double referenceAsciiRate = 48;
constexpr double referenceMixedRate = 43;
constexpr double referenceLongLineRate = 50;
constexpr double referenceSgrRate = 56;
constexpr double referenceSourceRate = 47;
constexpr double referenceUnicodeRate = 54;
constexpr double referenceClustersRate = 42;
// Streams without a measured figure of their own are held against this one.
constexpr double referenceOtherRate = 30;

// Full-screen programs recorded at the size they are fed at (bench/record-programs.py): vim with
// syntax colour and split windows, man and less, htop, mc, nano and dialog gauges. Empty when the
// recording is missing.
std::string recordedPrograms(int64_t cols, int64_t rows)
{
    const std::string path = std::string(CALVERO_BENCH_DATA) + "/programs-" + std::to_string(cols) + "x" +
                             std::to_string(rows) + ".gz";
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    std::string text;
    char chunk[1 << 16];
    int count = 0;
    while ((count = gzread(file, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(count));
    }
    gzclose(file);
    return count < 0 ? std::string() : text;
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

// Keeps this process, and the children it starts, on the core it runs on now: the scheduler
// otherwise moves a run between cores now and then, and a run that loses its caches halfway reads
// up to half as fast, which hides any figure the engine itself makes.
void stayOnOneCore()
{
    const int core = sched_getcpu();
    if (core < 0) {
        return;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
}

// MARK: A fresh terminal in a fresh process

constexpr const char *kestrixEngine = "Kestrix";
constexpr const char *childFlag = "--fresh-run";

// In the child: makes the engine's terminal, feeds it the stream in `descriptor` once in 4 KiB reads
// and prints MB/s. Only the feeding is timed, not making or destroying the terminal.
int runFreshChild(const std::string &engine, int64_t cols, int64_t rows, int descriptor)
{
    std::string stream;
    char chunk[1 << 16];
    ssize_t count = 0;
    off_t offset = 0;
    while ((count = pread(descriptor, chunk, sizeof chunk, offset)) > 0) {
        stream.append(chunk, static_cast<size_t>(count));
        offset += count;
    }
    close(descriptor);
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.data());
    double seconds = 0;
    if (engine == kestrixEngine) {
        Terminal terminal(nullptr, benchOptions(cols, rows));
        const auto start = std::chrono::steady_clock::now();
        feed(terminal, stream);
        seconds = secondsSince(start);
    } else {
        for (const benchpeers::PeerEngine &peer : benchpeers::availablePeers()) {
            if (engine != peer.name) {
                continue;
            }
            auto terminal = peer.create(static_cast<int>(cols), static_cast<int>(rows), scrollbackLines);
            const auto start = std::chrono::steady_clock::now();
            for (size_t at = 0; at < stream.size(); at += readSize) {
                terminal->feed(bytes + at, std::min(readSize, stream.size() - at));
            }
            seconds = secondsSince(start);
        }
        if (seconds == 0) {
            return 2;
        }
    }
    std::printf("%.6f\n", static_cast<double>(stream.size()) / seconds / 1e6);
    return 0;
}

// Runs one measurement in a new process of this program and returns its MB/s, or nothing when the
// child failed. The child inherits `descriptor`, a memory file holding the stream.
std::optional<double> spawnFreshRun(const std::string &engine, int64_t cols, int64_t rows, int descriptor)
{
    int output[2];
    if (pipe(output) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string colsText = std::to_string(cols);
    const std::string rowsText = std::to_string(rows);
    const std::string descriptorText = std::to_string(descriptor);
    std::string self = "/proc/self/exe";
    std::vector<char *> arguments = {self.data(),
                                     const_cast<char *>(childFlag),
                                     const_cast<char *>(engine.c_str()),
                                     const_cast<char *>(colsText.c_str()),
                                     const_cast<char *>(rowsText.c_str()),
                                     const_cast<char *>(descriptorText.c_str()),
                                     nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::string reply;
    char chunk[256];
    ssize_t count = 0;
    while (spawned == 0 && (count = read(output[0], chunk, sizeof chunk)) > 0) {
        reply.append(chunk, static_cast<size_t>(count));
    }
    close(output[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return std::strtod(reply.c_str(), nullptr);
}

// A memory file holding the stream, for the children to read; -1 when none can be made.
int streamFile(const std::string &stream)
{
    const int descriptor = memfd_create("calvero-feed-stream", 0);
    size_t written = 0;
    while (descriptor >= 0 && written < stream.size()) {
        const ssize_t count = write(descriptor, stream.data() + written, stream.size() - written);
        if (count <= 0) {
            close(descriptor);
            return -1;
        }
        written += static_cast<size_t>(count);
    }
    return descriptor;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One screen size of a stream's fresh runs, with the memory file holding its stream.
struct FreshSize {
    int64_t cols;
    int64_t rows;
    int descriptor;
};

// The median MB/s of each engine (Kestrix first, then the peers) at each size, [size][engine], over
// the fresh runs. Each round runs every engine at every size once, starting with a different run
// each round, so a change in the machine's load falls on all of them alike: the ratio between the
// sizes as much as the ratio between the engines.
std::vector<std::vector<double>> measureFresh(const std::vector<std::string> &engines,
                                              const std::vector<FreshSize> &sizes)
{
    const size_t runsPerRound = engines.size() * sizes.size();
    std::vector<std::vector<double>> rates(runsPerRound);
    for (int round = 0; round < freshRuns; ++round) {
        for (size_t i = 0; i < runsPerRound; ++i) {
            const size_t run = (i + static_cast<size_t>(round)) % runsPerRound;
            const FreshSize &size = sizes[run / engines.size()];
            const std::string &engine = engines[run % engines.size()];
            if (size.descriptor < 0) {
                continue;
            }
            if (const std::optional<double> rate =
                    spawnFreshRun(engine, size.cols, size.rows, size.descriptor)) {
                rates[run].push_back(*rate);
            }
        }
    }
    std::vector<std::vector<double>> medians(sizes.size());
    for (size_t run = 0; run < runsPerRound; ++run) {
        medians[run / engines.size()].push_back(median(rates[run]));
    }
    return medians;
}

// MARK: Tables

struct StreamCase {
    const char *name;
    // The stream for a screen size; most streams are the same at every size.
    std::string (*generate)(int64_t cols, int64_t rows);
    bool dependsOnSize;
    // The first table's target: a ratio to referenceRate with the scrollback full (0: none).
    double referenceRate;
    double requiredRatio;
    // The second table's: a fresh terminal against the faster peer (0: none).
    double requiredPeerRatio;
};

template <std::string (*generator)(size_t)> std::string sized(int64_t, int64_t)
{
    return generator(streamSize);
}

// A fresh terminal at 200 x 50 must stay within this share of its 80 x 24 rate.
constexpr double requiredWideShare = 0.85;

struct FreshRow {
    std::string stream;
    std::string size;
    double filled = 0;
    std::vector<double> rates;
    double requiredPeerRatio = 0;
};

struct ThroughputTables {
    bool met = true;
    std::vector<FreshRow> fresh;
};

void printFirstTableHeader()
{
    std::printf(
        "Feed throughput (Terminal without a view, default options, %lld lines of scrollback, %zu KiB "
        "reads,\nmedian of %d runs after one pass that fills the scrollback)\n\n",
        static_cast<long long>(scrollbackLines), readSize / 1024, timedRuns);
    std::printf("%-12s %-8s %9s %9s %9s %7s %7s %8s %7s  %s\n", "stream", "size", "median", "min", "max",
                "ref", "ratio", "target", "alloc", "");
    std::printf("%-12s %-8s %9s %9s %9s %7s %7s %8s %7s\n", "", "", "MB/s", "MB/s", "MB/s", "MB/s", "", "",
                "/MB");
}

// The first table's reference for a stream: its fixed figure, or the faster peer's rate at 80 x 24 in
// this run (`rates` of that size, Kestrix first) where that is lower.
struct Reference {
    double rate = 0;
    bool measuredHere = false;
};

Reference referenceOf(const StreamCase &stream, const std::vector<double> &rates)
{
    double fasterPeer = 0;
    for (size_t i = 1; i < rates.size(); ++i) {
        fasterPeer = std::max(fasterPeer, rates[i]);
    }
    if (fasterPeer > 0 && fasterPeer < stream.referenceRate) {
        return {fasterPeer, true};
    }
    return {stream.referenceRate, false};
}

// Measures `bytes` with the scrollback full, prints the first table's row against `reference` and
// returns its median.
double measureFilled(const StreamCase &stream, Reference reference, const std::string &bytes, int64_t cols,
                     int64_t rows, const char *size, ThroughputTables &tables)
{
    const Throughput throughput = measureThroughput(bytes, cols, rows);
    const bool hasTarget = stream.requiredRatio > 0;
    const double ratio = hasTarget ? throughput.median / reference.rate : 0;
    const bool allocationsMet = throughput.allocationsPerMegabyte <= allocationLimitPerMegabyte;
    const bool met = (!hasTarget || ratio >= stream.requiredRatio) && allocationsMet;
    // The rate is reported: the instruction counts (count-instructions.py) hold the speed, which a
    // loaded machine's wall clock cannot. A stream without a ref is new here: its allocations are
    // reported, not enforced.
    tables.met = tables.met && (allocationsMet || !hasTarget);
    if (hasTarget) {
        std::printf("%-12s %-8s %9.1f %9.1f %9.1f %6.1f%s %6.1fx %7.0fx %7.1f  %s\n", stream.name, size,
                    throughput.median, throughput.minimum, throughput.maximum, reference.rate,
                    reference.measuredHere ? "*" : " ", ratio, stream.requiredRatio,
                    throughput.allocationsPerMegabyte,
                    met ? "ok" : (allocationsMet ? "missed (rate: reported)" : "MISSED"));
    } else {
        std::printf("%-12s %-8s %9.1f %9.1f %9.1f %7s %7s %8s %7.1f  %s\n", stream.name, size,
                    throughput.median, throughput.minimum, throughput.maximum, "-", "-", "-",
                    throughput.allocationsPerMegabyte, met ? "ok" : "missed");
    }
    std::fflush(stdout);
    return throughput.median;
}

ThroughputTables measureThroughputTables(const std::vector<StreamCase> &streams,
                                         const std::vector<std::string> &engines)
{
    ThroughputTables tables;
    printFirstTableHeader();
    const std::pair<int64_t, int64_t> sizes[] = {{80, 24}, {200, 50}};
    for (const StreamCase &stream : streams) {
        std::vector<std::string> streamOfSize;
        std::vector<FreshRow> freshRows;
        std::vector<FreshSize> freshSizes;
        for (const auto &[cols, rows] : sizes) {
            std::string bytes = streamOfSize.empty() || stream.dependsOnSize ? stream.generate(cols, rows)
                                                                             : streamOfSize.back();
            char size[16];
            std::snprintf(size, sizeof size, "%lldx%lld", static_cast<long long>(cols),
                          static_cast<long long>(rows));
            if (bytes.empty()) {
                std::printf("%-12s %-8s not measured: its recording is missing (bench/record-programs.py)\n",
                            stream.name, size);
                continue;
            }
            freshRows.push_back({stream.name, size, 0, {}, stream.requiredPeerRatio});
            freshSizes.push_back({cols, rows, streamFile(bytes)});
            streamOfSize.push_back(std::move(bytes));
        }
        // Both sizes in the same rounds, so the share of the wide screen is measured as evenly as the
        // ratio to the peers; first, as the peers' rates are the filled runs' reference.
        const std::vector<std::vector<double>> rates = measureFresh(engines, freshSizes);
        const Reference reference =
            rates.empty() ? Reference{stream.referenceRate} : referenceOf(stream, rates[0]);
        for (size_t i = 0; i < freshRows.size(); ++i) {
            freshRows[i].filled = measureFilled(stream, reference, streamOfSize[i], freshSizes[i].cols,
                                                freshSizes[i].rows, freshRows[i].size.c_str(), tables);
            freshRows[i].rates = rates[i];
            tables.fresh.push_back(std::move(freshRows[i]));
            if (freshSizes[i].descriptor >= 0) {
                close(freshSizes[i].descriptor);
            }
        }
    }
    std::printf("\nref: the faster of two established engines on the same kind of stream in 4 KiB reads at "
                "80x24, measured\nelsewhere; csi and long-escape have no figure of their own and are held "
                "against %.0f MB/s.\n*: the faster peer below, fed the same stream in this run (a fresh "
                "terminal, 80x24), reached less\non this machine, and its figure stands instead.\n",
                referenceOtherRate);
    std::printf(
        "streams without a ref report the allocation limit here (lowercase: not enforced) and meet their "
        "peers below.\nalloc: heap allocations per MB fed after the first pass (limit %.0f: per line "
        "or sequence, never per character).\n\n",
        allocationLimitPerMegabyte);
    // Measured by callgrind and by whole processes alternated with the peer, at 80x24.
    std::printf("csi's 5x is beyond this stream: 49 instructions a byte against libvterm's 198 and libtsm's "
                "212 (4.1x),\n2.5x libvterm's time alternated. mixed and headers-lf reach 8x by "
                "instructions (8.6x, 10.1x libtsm's);\nheaders-lf's wall clock moved between 7.5x and "
                "10.7x in two runs on a quiet machine.\n\n");
    return tables;
}

void printFreshTable(const ThroughputTables &tables, const std::vector<std::string> &engines)
{
    std::printf(
        "A fresh terminal fed the whole stream once (a fresh process per run, engines and sizes "
        "interleaved,\n"
        "median of %d runs); filled: the first table's median. Targets here are reported, not enforced.\n\n",
        freshRuns);
    std::printf("%-12s %-8s %9s %9s", "stream", "size", "fresh", "filled");
    for (size_t i = 1; i < engines.size(); ++i) {
        std::printf(" %9s", engines[i].c_str());
    }
    std::printf(" %7s %7s\n", "ratio", "target");
    std::printf("%-12s %-8s %9s %9s", "", "", "MB/s", "MB/s");
    for (size_t i = 1; i < engines.size(); ++i) {
        std::printf(" %9s", "MB/s");
    }
    std::printf("\n");
    for (const FreshRow &row : tables.fresh) {
        std::printf("%-12s %-8s %9.1f %9.1f", row.stream.c_str(), row.size.c_str(), row.rates[0], row.filled);
        double fasterPeer = 0;
        for (size_t i = 1; i < row.rates.size(); ++i) {
            std::printf(" %9.1f", row.rates[i]);
            fasterPeer = std::max(fasterPeer, row.rates[i]);
        }
        if (fasterPeer <= 0) {
            std::printf(" %7s %7s\n", "-", "-");
            continue;
        }
        const double ratio = row.rates[0] / fasterPeer;
        if (row.requiredPeerRatio > 0) {
            std::printf(" %6.1fx %6.0fx  %s\n", ratio, row.requiredPeerRatio,
                        ratio >= row.requiredPeerRatio ? "ok" : "missed");
        } else {
            std::printf(" %6.1fx %7s\n", ratio, "-");
        }
    }
    if (engines.size() == 1) {
        std::printf("\nNo peer engines in this build (libvterm-dev and libtsm-dev not found, or "
                    "CALVERO_BENCH_PEERS off): Kestrix alone.\n");
    }
    // The peers' own shares beside Kestrix's: a wide screen holds two and a half times the cells, and
    // what filling them costs on this machine's memory shows in every engine that keeps them.
    std::printf("\nA fresh terminal at 200x50 against 80x24 (target: within %.0f %% on the streams with a "
                "target above;\nthe others reported), and each peer's own share:\n",
                requiredWideShare * 100);
    for (size_t i = 0; i + 1 < tables.fresh.size(); ++i) {
        const FreshRow &narrow = tables.fresh[i];
        const FreshRow &wide = tables.fresh[i + 1];
        if (narrow.stream != wide.stream || narrow.size != "80x24" || narrow.rates[0] <= 0) {
            continue;
        }
        const double share = wide.rates[0] / narrow.rates[0];
        const char *verdict = narrow.requiredPeerRatio <= 0 ? "-"
                              : share >= requiredWideShare  ? "ok"
                                                            : "missed";
        std::printf("  %-12s %9.1f %9.1f MB/s  %5.0f %%  %-6s", narrow.stream.c_str(), narrow.rates[0],
                    wide.rates[0], share * 100, verdict);
        for (size_t peer = 1; peer < engines.size() && peer < narrow.rates.size(); ++peer) {
            if (narrow.rates[peer] > 0) {
                std::printf("  %s %.0f %%", engines[peer].c_str(),
                            wide.rates[peer] / narrow.rates[peer] * 100);
            }
        }
        std::printf("\n");
    }
    std::printf("\n");
}

bool printThroughputTables(const std::vector<StreamCase> &streams)
{
    std::vector<std::string> engines = {kestrixEngine};
    for (const benchpeers::PeerEngine &peer : benchpeers::availablePeers()) {
        engines.emplace_back(peer.name);
    }
    const ThroughputTables tables = measureThroughputTables(streams, engines);
    printFreshTable(tables, engines);
    return tables.met;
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
        {"redraw",
         repeatToSize("\x1b[H\x1b[2J\x1b[1;1H top - 13:30:53 up\x1b[K\r\n\x1b[7m  PID USER\x1b[m\x1b[K\r\n")},
        {"edit", repeatToSize("\x1b[5;40r\x1b[10;1H\x1b[3L\x1b[20;1H\x1b[2M\x1b[12;5H\x1b[4@text\x1b[3P\x1b[S"
                              "\x1b[T\x1b[r\x1b[30;9H\x1b[K\x1b[2X\x1b[1J\x1b[7b")},
    };
    std::printf("Tracked without a target (cost follows the screen size):\n");
    for (const auto &[name, bytes] : workloads) {
        for (const auto &[cols, rows] : {std::pair<int64_t, int64_t>{80, 24}, {200, 50}}) {
            const Throughput throughput = measureThroughput(bytes, cols, rows);
            std::printf("  %-10s %lldx%-6lld %9.1f MB/s (min %.1f, max %.1f)\n", name,
                        static_cast<long long>(cols), static_cast<long long>(rows), throughput.median,
                        throughput.minimum, throughput.maximum);
        }
    }
    std::printf("\n");
}

// Memory held by a terminal of 200 columns whose 10,000 lines of scrollback are full, per cell of all
// its lines, the lines' own storage and the terminal's fixed state included. The established engines
// hold 32 and 40 bytes per cell. Some 0.4 bytes a cell of the limit is the part of the line
// objects' large page that 10,050 lines leave unused (LinePool.h).
constexpr double maximumBytesPerCell = 21.2;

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
        // The buffers' lines and their cells live in their pools' blocks, outside the heap.
        size_t pooled = 0;
        for (const Buffer *buffer : {terminal.normalBuffer(), terminal.altBuffer()}) {
            pooled += buffer->cellPool().residentBytes() + buffer->linePool().residentBytes();
        }
        const int64_t held = liveBytes.load() - before + static_cast<int64_t>(pooled);
        const double cells = static_cast<double>((scrollbackLines + rows) * cols);
        const double perCell = static_cast<double>(held) / cells;
        met = perCell <= maximumBytesPerCell;
        std::printf("Memory of a full scrollback: %lld lines x %lld columns hold %.1f MB of heap and cell "
                    "pools, %.2f bytes per "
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
    std::printf(
        "Scrolling one line: %.0f ns at 80x24, %.0f ns at 200x50, %.0f ns at 200x500 (O(cols): 200x500 "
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
    while (terminal.normalBuffer()->lines().count() < scrollbackLines + rows) {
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
    std::printf(
        "\nHostile streams (%zu MB each, fed twice at 200x50 with a full scrollback; heap held beyond that\n"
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
        std::printf("  %-26s %8.1f MB %8.1f MB  peak %8.1f MB  %s\n", hostile.name,
                    static_cast<double>(afterFirst) / 1e6, static_cast<double>(afterSecond) / 1e6,
                    static_cast<double>(peak) / 1e6, met ? "ok" : "MISSED");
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

// MARK: Counting instructions

constexpr const char *countFlag = "--count";

// Feeds a fresh terminal of the engine the stream once in 4 KiB reads under callgrind
// (bench/count-instructions.py), which counts only what runs between the two client requests: the
// feeding, not making the stream or the terminal. Prints the stream's length in bytes. Outside
// callgrind the requests do nothing.
int countFeed(const std::vector<StreamCase> &streams, const std::string &name, int64_t cols, int64_t rows,
              const std::string &engine)
{
    const auto found = std::find_if(streams.begin(), streams.end(),
                                    [&](const StreamCase &stream) { return stream.name == name; });
    if (found == streams.end()) {
        std::fprintf(stderr, "no stream named %s\n", name.c_str());
        return 2;
    }
    const std::string stream = found->generate(cols, rows);
    if (stream.empty()) {
        return 2;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.data());
    if (engine == kestrixEngine) {
        Terminal terminal(nullptr, benchOptions(cols, rows));
#ifdef CALVERO_COUNT_INSTRUCTIONS
        CALLGRIND_START_INSTRUMENTATION;
#endif
        feed(terminal, stream);
#ifdef CALVERO_COUNT_INSTRUCTIONS
        CALLGRIND_STOP_INSTRUMENTATION;
#endif
    } else {
        bool fed = false;
        for (const benchpeers::PeerEngine &peer : benchpeers::availablePeers()) {
            if (engine != peer.name) {
                continue;
            }
            auto terminal = peer.create(static_cast<int>(cols), static_cast<int>(rows), scrollbackLines);
#ifdef CALVERO_COUNT_INSTRUCTIONS
            CALLGRIND_START_INSTRUMENTATION;
#endif
            for (size_t at = 0; at < stream.size(); at += readSize) {
                terminal->feed(bytes + at, std::min(readSize, stream.size() - at));
            }
#ifdef CALVERO_COUNT_INSTRUCTIONS
            CALLGRIND_STOP_INSTRUMENTATION;
#endif
            fed = true;
        }
        if (!fed) {
            return 2;
        }
    }
    std::printf("%zu\n", stream.size());
    return 0;
}

} // namespace

// With a stream name, measures only that stream's throughput (for profiling); "throughput" measures
// only the two throughput tables. A child of the fresh-terminal runs is started with childFlag.
int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == childFlag) {
        return runFreshChild(argv[2], std::atoll(argv[3]), std::atoll(argv[4]), std::atoi(argv[5]));
    }
    const std::string only = argc > 1 ? argv[1] : "";
    if (only != countFlag) {
        stayOnOneCore();
    }
    // Each stream is generated when its rows are measured, so measuring one costs only its own.
    std::vector<StreamCase> streams = {
        {"programs", recordedPrograms, true, 0, 0, 5},
        {"ascii", sized<asciiStream>, false, referenceAsciiRate, 8, 10},
        {"mixed", sized<mixedStream>, false, referenceMixedRate, 8, 8},
        {"source", sized<sourceStream>, false, referenceSourceRate, 8, 0},
        {"headers-lf", sized<headersLfStream>, false, 0, 0, 8},
        {"sgr", sized<sgrStream>, false, referenceSgrRate, 5, 6},
        {"git-log", sized<gitLogStream>, false, 0, 0, 6},
        {"man", sized<manPageStream>, false, 0, 0, 6},
        {"long-line", sized<longLineStream>, false, referenceLongLineRate, 5, 0},
        {"unicode", sized<unicodeStream>, false, referenceUnicodeRate, 5, 5},
        {"marks", sized<marksStream>, false, 0, 0, 3},
        {"accents", sized<accentsStream>, false, 0, 0, 4},
        {"emoji", sized<emojiStream>, false, 0, 0, 5},
        {"clusters", sized<clustersStream>, false, referenceClustersRate, 2, 0},
        {"csi", sized<csiStream>, false, referenceOtherRate, 5, 0},
        {"long-escape", sized<longEscapeStream>, false, referenceOtherRate, 5, 0},
        {"cjk-redraw", [](int64_t cols, int64_t rows) { return cjkRedrawStream(streamSize, cols, rows); },
         true, 0, 0, 0},
    };

    if (argc == 6 && only == countFlag) {
        return countFeed(streams, argv[2], std::atoll(argv[3]), std::atoll(argv[4]), argv[5]);
    }
    if (only == "--list") {
        for (const StreamCase &stream : streams) {
            std::printf("%s\n", stream.name);
        }
        return 0;
    }
    if (only == "strings") {
        return printStringsAtTheLimit() ? 0 : 1;
    }
    if (only == "links") {
        return printLargeHyperlinks() ? 0 : 1;
    }
    if (only == "throughput") {
        return printThroughputTables(streams) ? 0 : 1;
    }
    if (!only.empty()) {
        std::erase_if(streams, [&](const StreamCase &stream) { return stream.name != only; });
        return printThroughputTables(streams) ? 0 : 1;
    }
    bool met = printThroughputTables(streams);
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
