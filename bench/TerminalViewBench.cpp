// The path a user waits on: a real terminal view, made for a session the way the application makes
// it and shown in a window (the offscreen platform unless QT_QPA_PLATFORM says otherwise), fed the
// host's output in 4 KiB pieces through the session's output sink while the event loop runs.
//
// Prints the view's feed rate against the bare terminal's on the same bytes, how often the view
// painted meanwhile, the time to paint a full 200 x 50 screen of coloured text at scale 1 and 2, the
// area and time of the repaint after one changed row, how long a key pressed while a host floods
// output takes to reach that host through the session's pseudo-terminal, and, while a host sends
// heavy or hostile streams (huge and malformed images, thousands of images, resets, a text flood)
// through that pseudo-terminal, the longest the window's thread went without a turn, how long keys
// took meanwhile and the resident peak. Every figure with a target says whether it holds; the exit
// status is 1 when one does not. Run a release build (scripts/bench); an argument (feed, paint, row,
// keys or gaps) runs that section alone, and "gaps" with a part of a stream's name (gaps GIF) runs
// the streams so named.

#include "Kestrix/core/Terminal.h"
#include "Kestrix/model/LargeFrees.h"
#include "Kestrix/rendering/AppleImage.h"
#include "Kestrix/rendering/HostImageDecoding.h"
#include "Kestrix/view/TerminalView.h"
#include "Kestrix/view/TerminalViewDelegate.h"
#include "corvane/catalogue/AuditSink.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "fixtures/PngWriting.h"
#include "support/BenchStreams.h"
#include "support/ImageStreams.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrix;

namespace {

constexpr int64_t benchCols = 200;
constexpr int64_t benchRows = 50;
constexpr size_t chunkSize = 4096;
// What the session reads per wake-up of its pseudo-terminal before it lets the event loop run.
constexpr int chunksPerWakeUp = 16;
constexpr size_t feedStreamSize = 24 * 1024 * 1024;
constexpr int feedRuns = 9;
constexpr int paintRuns = 40;
constexpr int keyPresses = 30;
constexpr double frameMs = 1000.0 / 60.0;

constexpr double feedRatioTarget = 0.80;
constexpr double fullRepaintTargetMs = 8.0;

// The environment that makes this program the host of the key and gap sections: the stream it
// writes, where it reports the keys it reads, and whether it writes the stream once (else forever).
constexpr const char *hostStreamVariable = "CALVERO_VIEW_BENCH_HOST_STREAM";
constexpr const char *hostReportVariable = "CALVERO_VIEW_BENCH_HOST_REPORT";
constexpr const char *hostOnceVariable = "CALVERO_VIEW_BENCH_HOST_ONCE";
// Set for a host whose remote side reads slowly, so input waits unread (a read each hostSlowReadMs).
constexpr const char *hostSlowVariable = "CALVERO_VIEW_BENCH_HOST_SLOW";
constexpr int hostSlowReadMs = 10;
// A host outlives no run of the bench, even one that hangs.
constexpr unsigned hostLifetimeSeconds = 600;
// What tells a host that writes its stream once to begin (a key no user types unawares).
constexpr unsigned char goByte = 0x02;

// The gap section: a timer on the window's thread ticks this often, and a longer wait between its
// ticks is time something else held the thread.
constexpr int gapTickMs = 10;
constexpr double longGapMs = 50;
constexpr double largestGapTargetMs = 50;
constexpr double keyP99TargetMs = 100;
constexpr int streamBoundMs = 120 * 1000;
// What the allocator may keep of a large image once it is gone: freed buffers go back to the system.
constexpr double largestKeptMegabytes = 32;
// Gaps and keys are measured on after the stream's last byte was shown: the work it left behind
// (paints, images still being decoded) holds the thread too.
constexpr int afterStreamMs = 1000;
// How long keys pressed during a stream may take to reach the host once it is over, and how long a
// host may take to start.
constexpr int keyDrainMs = 5000;
constexpr int hostStartMs = 10000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

const char *verdict(bool met)
{
    return met ? "pass" : "FAIL";
}

// MARK: Streams

// Its own seed, so its bytes differ from the feed bench's streams.
constexpr uint64_t streamSeed = 0x2545F4914F6CDD1DULL;
using benchstreams::Random;

const char *const words[] = {"request", "handled",       "in",      "ms",     "cache",      "miss",
                             "for",     "user",          "session", "closed", "0x7f3a",     "200",
                             "GET",     "/api/v2/items", "ok",      "retry",  "connection", "timeout",
                             "42",      "worker",        "queue"};

std::string colourFor(Random &random)
{
    char sgr[48];
    switch (random.below(5)) {
    case 0:
        std::snprintf(sgr, sizeof sgr, "\x1b[%um", 31 + random.below(7));
        break;
    case 1:
        std::snprintf(sgr, sizeof sgr, "\x1b[1;%um", 91 + random.below(7));
        break;
    case 2:
        std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%um", random.below(256));
        break;
    case 3:
        std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%u;%u;%um", random.below(256), random.below(256),
                      random.below(256));
        break;
    default:
        std::snprintf(sgr, sizeof sgr, "\x1b[48;5;%u;38;5;%um", 232 + random.below(8), 250 + random.below(6));
        break;
    }
    return sgr;
}

// Logs and listings in many colours: coloured words, backgrounds, tabs, a few cursor moves and
// erasures, now and then a scroll region, lines of varying length up to the full width.
std::string mixedColouredStream(size_t size)
{
    Random random(streamSeed);
    std::string text;
    text.reserve(size + 4096);
    int line = 0;
    while (text.size() < size) {
        ++line;
        const uint32_t wordCount = 4 + random.below(28);
        for (uint32_t i = 0; i < wordCount; ++i) {
            if (random.below(3) != 0) {
                text += colourFor(random);
            }
            text += words[random.below(std::size(words))];
            text += random.below(6) == 0 ? "\x1b[m\t" : "\x1b[m ";
        }
        if (random.below(10) == 0) {
            text += "\x1b[2A\x1b[7C\x1b[1;35m*\x1b[m\x1b[2B";
        }
        if (random.below(16) == 0) {
            text += "\x1b[150G\x1b[32mdone\x1b[m\x1b[K";
        }
        text += "\r\n";
        if (line % 500 == 0) {
            text += "\x1b[5;30r\x1b[30;1H";
            for (int i = 0; i < 8; ++i) {
                text += "\x1b[48;5;236m progress " + std::to_string(i) + "\x1b[K\x1b[m\n";
            }
            text += "\x1b[r\x1b[50;1H";
        }
    }
    return text;
}

// One full screen: every cell of every row holds a coloured character, words in changing colours
// on a few backgrounds, some bold; the cursor ends on the last row without scrolling.
std::string colouredPage(int64_t cols, int64_t rows)
{
    Random random(streamSeed);
    std::string text = "\x1b[H\x1b[2J";
    for (int64_t row = 0; row < rows; ++row) {
        text += "\x1b[" + std::to_string(row + 1) + ";1H";
        int64_t column = 0;
        while (column < cols) {
            text += colourFor(random);
            const std::string word = words[random.below(std::size(words))];
            const auto take =
                static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(word.size()) + 1, cols - column));
            text += (word + "_").substr(0, take);
            column += static_cast<int64_t>(take);
            text += "\x1b[m";
        }
    }
    return text;
}

// MARK: The host

// Run as the session's "ssh": writes the stream to the terminal over and over, or once when the
// bench sends goByte and then waits, and reports every byte it reads (the user's keys) with the
// monotonic time it arrived. The report appears once the stream is loaded and the terminal is raw
// and read. The host ends when the terminal closes, and after hostLifetimeSeconds whatever happens.
int runHost(const char *streamPath, const char *reportPath, bool once, bool slow)
{
    ::alarm(hostLifetimeSeconds);
    QFile streamFile(QString::fromLocal8Bit(streamPath));
    if (!streamFile.open(QIODevice::ReadOnly)) {
        return 2;
    }
    const QByteArray stream = streamFile.readAll();
    if (stream.isEmpty()) {
        return 2;
    }
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    const int report = ::open(reportPath, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (report < 0) {
        return 2;
    }
    static std::atomic<bool> go = !once;
    // Bytes are read as they come, as ssh reads its terminal, and those read together arrived
    // together; a read and a write a byte would make this host a second busy loop beside the
    // window while a large input drains.
    std::thread([report, slow] {
        unsigned char bytes[4096];
        std::string lines;
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            const std::string arrived = ' ' + std::to_string(monotonicNs()) + '\n';
            lines.clear();
            for (ssize_t i = 0; i < count; ++i) {
                if (bytes[i] == goByte) {
                    go = true;
                    go.notify_all();
                }
                lines += std::to_string(bytes[i]);
                lines += arrived;
            }
            if (::write(report, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
                break;
            }
            if (slow) {
                std::this_thread::sleep_for(std::chrono::milliseconds(hostSlowReadMs));
            }
        }
        ::_exit(0); // the terminal is gone
    }).detach();
    go.wait(false);
    do {
        qsizetype offset = 0;
        while (offset < stream.size()) {
            const ssize_t written = ::write(STDOUT_FILENO, stream.constData() + offset,
                                            static_cast<size_t>(stream.size() - offset));
            if (written < 0) {
                return 0; // the terminal is gone
            }
            offset += written;
        }
    } while (!once);
    for (;;) {
        ::pause();
    }
}

// When the host read each letter it reported, in order.
std::vector<int64_t> hostKeyArrivals(const QString &reportPath)
{
    std::vector<int64_t> arrivals;
    QFile report(reportPath);
    if (!report.open(QIODevice::ReadOnly)) {
        return arrivals;
    }
    const QList<QByteArray> lines = report.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        const int byte = fields.size() == 2 ? fields[0].toInt() : 0;
        if (byte >= 'a' && byte <= 'z') {
            arrivals.push_back(fields[1].toLongLong());
        }
    }
    return arrivals;
}

// MARK: The view under test

class SilentAuditSink final : public corvane::AuditSink {
public:
    void log(const QString &, const QString &, corvane::RiskLevel, const corvane::ServerProfile &) override {}
};

// Counts and times the view's paints and keeps the areas they covered. Paints of more than half the
// view are counted apart: under a flood those are the frames, the small ones the caret's moves and
// blinks (which show the text under it again).
class PaintProbe final : public QObject {
public:
    double viewHeight = 0;
    int paints = 0;
    int screenPaints = 0;
    double paintMs = 0;
    QRegion painted;
    // When each key press reached the view.
    std::vector<int64_t> keysSeenAt;

    void reset()
    {
        paints = 0;
        screenPaints = 0;
        paintMs = 0;
        painted = QRegion();
        keysSeenAt.clear();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            keysSeenAt.push_back(monotonicNs());
            return false;
        }
        if (event->type() != QEvent::Paint) {
            return false;
        }
        const QRegion &region = static_cast<QPaintEvent *>(event)->region();
        painted += region;
        if (region.boundingRect().height() > viewHeight / 2) {
            ++screenPaints;
        }
        const auto start = Clock::now();
        watched->event(event);
        paintMs += msSince(start);
        ++paints;
        return true;
    }
};

// Runs the event loop for a while.
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

struct Bench {
    SilentAuditSink audit;
    QTemporaryDir home;
    std::unique_ptr<corvane::SSHSession> session;
    QWidget window;
    TerminalView *view = nullptr;
    PaintProbe probe;

    bool setUp(const QString &hostProgram)
    {
        corvane::SSHSessionConfiguration configuration;
        configuration.sshPath = hostProgram;
        configuration.homeDirectory = home.path();
        configuration.auditSink = &audit;
        auto profile = std::make_shared<corvane::ServerProfile>(QStringLiteral("bench"), QString(),
                                                                QStringLiteral("bench.invalid"));
        session = std::make_unique<corvane::SSHSession>(profile, configuration);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        corvane::TerminalViewRepresentable &representable =
            corvane::TerminalViewRepresentable::forSession(*session);
        representable.embed(window);
        view = &representable.view();
        window.show();
        spin(50);
        const QSizeF cell = *view->cellDimension();
        const double scroller = 1000 - view->widthExcludingScroller(1000);
        window.resize(static_cast<int>(std::ceil(cell.width() * benchCols + scroller)),
                      static_cast<int>(std::ceil(cell.height() * benchRows)));
        spin(100);
        probe.viewHeight = view->height();
        view->installEventFilter(&probe);
        const Terminal &terminal = view->getTerminal();
        if (terminal.cols() != benchCols || terminal.rows() != benchRows) {
            std::printf("The view did not reach %lld x %lld (it is %lld x %lld).\n",
                        static_cast<long long>(benchCols), static_cast<long long>(benchRows),
                        static_cast<long long>(terminal.cols()), static_cast<long long>(terminal.rows()));
            return false;
        }
        return true;
    }

    double cellHeight() const { return view->cellDimension()->height(); }

    // Feeds as the session does: through its output sink, a few 4 KiB pieces per turn of the event loop.
    double feedThroughView(const std::string &stream)
    {
        size_t offset = 0;
        QEventLoop loop;
        QTimer reader;
        reader.setInterval(0);
        const auto start = Clock::now();
        double elapsedMs = 0;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            for (int i = 0; i < chunksPerWakeUp && offset < stream.size(); ++i) {
                const size_t length = std::min(chunkSize, stream.size() - offset);
                session->handleOutput(QByteArrayView(stream.data() + offset, static_cast<qsizetype>(length)));
                offset += length;
            }
            if (offset >= stream.size()) {
                elapsedMs = msSince(start);
                reader.stop();
                loop.quit();
            }
        });
        reader.start();
        loop.exec();
        return elapsedMs;
    }
};

double feedBare(Terminal &terminal, const std::string &stream)
{
    const auto start = Clock::now();
    for (size_t offset = 0; offset < stream.size(); offset += chunkSize) {
        const size_t length = std::min(chunkSize, stream.size() - offset);
        terminal.feedBytes({reinterpret_cast<const uint8_t *>(stream.data() + offset), length});
    }
    return msSince(start);
}

// MARK: Sections

bool printFeedRates(Bench &bench)
{
    const std::string stream = mixedColouredStream(feedStreamSize);
    Terminal bare(nullptr, bench.view->getTerminal().options());
    feedBare(bare, stream);
    bench.feedThroughView(stream);
    spin(50);

    // Each view run follows a bare run and is compared with it, so a change of the machine's load
    // between runs moves both sides of a ratio alike.
    std::vector<double> bareRates;
    std::vector<double> viewRates;
    std::vector<double> ratios;
    std::vector<double> paintsPerSecond;
    std::vector<double> paintShares;
    const double megabytes = static_cast<double>(stream.size()) / 1e6;
    for (int run = 0; run < feedRuns; ++run) {
        bareRates.push_back(megabytes / (feedBare(bare, stream) / 1000));
        bench.probe.reset();
        const double viewMs = bench.feedThroughView(stream);
        viewRates.push_back(megabytes / (viewMs / 1000));
        ratios.push_back(viewRates.back() / bareRates.back());
        paintsPerSecond.push_back(bench.probe.screenPaints / (viewMs / 1000));
        paintShares.push_back(bench.probe.paintMs / viewMs);
        spin(50);
    }
    const double bareRate = median(bareRates);
    const double viewRate = median(viewRates);
    const double ratio = median(ratios);
    const double paintRate = median(paintsPerSecond);
    // Paced drawing: never more than one paint per frame (and a little slack for the timer).
    const bool paced = paintRate <= 1000.0 / frameMs * 1.1;
    std::printf("Feed of %.1f MB of mixed coloured text in 4 KiB pieces at %lld x %lld, median of %d runs\n",
                megabytes, static_cast<long long>(benchCols), static_cast<long long>(benchRows), feedRuns);
    std::printf("  bare terminal            %8.1f MB/s\n", bareRate);
    std::printf("  view, through the sink   %8.1f MB/s   %5.1f %% of bare (median of the runs' ratios)   "
                "target >= %.0f %%   %s\n",
                viewRate, ratio * 100, feedRatioTarget * 100, verdict(ratio >= feedRatioTarget));
    std::printf(
        "  screen paints            %8.1f per second (all paints %.0f %% of the time)   target <= one per "
        "frame   %s\n",
        paintRate, median(paintShares) * 100, verdict(paced));
    return ratio >= feedRatioTarget && paced;
}

struct PaintTimes {
    double renderer = 0;
    double widget = 0;
};

double timeRendererPaint(TerminalView &view, double scale)
{
    QImage image(QSize(static_cast<int>(view.width() * scale), static_cast<int>(view.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    const QRectF whole(0, 0, view.width(), view.height());
    const int64_t yDisp = view.getTerminal().buffer()->yDisp();
    std::vector<double> times;
    for (int run = 0; run < paintRuns + 3; ++run) {
        QPainter painter(&image);
        const auto start = Clock::now();
        view.drawTerminalContents(painter, whole, yDisp);
        painter.end();
        if (run >= 3) {
            times.push_back(msSince(start));
        }
    }
    return median(times);
}

double timeWidgetRepaint(TerminalView &view, const QRect &area)
{
    std::vector<double> times;
    for (int run = 0; run < paintRuns + 3; ++run) {
        const auto start = Clock::now();
        view.repaint(area);
        if (run >= 3) {
            times.push_back(msSince(start));
        }
    }
    return median(times);
}

bool printFullRepaint(Bench &bench)
{
    bench.view->feedHostOutput(colouredPage(benchCols, benchRows));
    spin(100);
    const double scale1 = timeRendererPaint(*bench.view, 1);
    const double scale2 = timeRendererPaint(*bench.view, 2);
    const double widget = timeWidgetRepaint(*bench.view, bench.view->rect());
    std::printf("\nFull repaint of %lld x %lld cells of coloured text, median of %d\n",
                static_cast<long long>(benchCols), static_cast<long long>(benchRows), paintRuns);
    std::printf("  row renderer, scale 1    %8.2f ms\n", scale1);
    std::printf("  row renderer, scale 2    %8.2f ms\n", scale2);
    std::printf("  the shown view, scale 1  %8.2f ms   target <= %.0f ms   %s\n", widget, fullRepaintTargetMs,
                verdict(widget <= fullRepaintTargetMs));
    return widget <= fullRepaintTargetMs;
}

bool printOneRowChange(Bench &bench)
{
    constexpr int64_t changedRow = 20; // 0-based screen row
    const std::string home = "\x1b[" + std::to_string(changedRow + 1) + ";1H";
    // The cursor waits on the row first, so only the row's own change is left to draw.
    bench.view->feedHostOutput(home);
    spin(100);
    bench.probe.reset();
    bench.view->feedHostOutput(home + "\x1b[38;5;208mthis row changed\x1b[m\x1b[K" + home);
    spin(100);
    const QRect area = bench.probe.painted.boundingRect();
    const double ch = bench.cellHeight();
    const auto firstRow = static_cast<int64_t>(std::floor(area.top() / ch));
    const auto lastRow = static_cast<int64_t>(std::ceil((area.bottom() + 1) / ch)) - 1;
    // The changed row's band, and the one row below that the view redraws with it for glyphs that
    // reach below their cell.
    const bool onlyThatRow = !area.isEmpty() && firstRow == changedRow && lastRow <= changedRow + 1 &&
                             area.width() <= bench.view->width();
    const int paints = bench.probe.paints;
    const double rowPaint = timeWidgetRepaint(*bench.view, area.isEmpty() ? QRect() : area);
    std::printf("\nOne changed row (screen row %lld)\n", static_cast<long long>(changedRow));
    std::printf("  paints                   %8d in 100 ms (the row's update and the caret's blink)\n",
                paints);
    std::printf("  area repainted           x %d..%d, y %d..%d: rows %lld..%lld of %lld   target: that row "
                "(and the row below)   %s\n",
                area.left(), area.right(), area.top(), area.bottom(), static_cast<long long>(firstRow),
                static_cast<long long>(lastRow), static_cast<long long>(benchRows), verdict(onlyThatRow));
    std::printf("  time to repaint it       %8.2f ms\n", rowPaint);
    return onlyThatRow;
}

bool writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qsizetype>(bytes.size())) ==
               static_cast<qsizetype>(bytes.size());
}

// Keys pressed while the host floods the terminal, timed from the press until the host read them.
bool printKeysDuringFlood(Bench &bench)
{
    QTemporaryDir files;
    const QString streamPath = files.filePath(QStringLiteral("stream"));
    const QString reportPath = files.filePath(QStringLiteral("report"));
    if (!files.isValid() || !writeFile(streamPath, mixedColouredStream(4 * 1024 * 1024))) {
        return false;
    }
    qputenv(hostStreamVariable, streamPath.toLocal8Bit());
    qputenv(hostReportVariable, reportPath.toLocal8Bit());
    qunsetenv(hostOnceVariable);
    qunsetenv(hostSlowVariable);
    if (std::optional<QString> error = bench.session->launchSSH()) {
        std::printf("\nThe flooding host did not start: %s\n", qPrintable(*error));
        return false;
    }
    spin(500);
    bench.probe.reset();
    std::vector<int64_t> pressedAt;
    const auto floodStart = Clock::now();
    for (int press = 0; press < keyPresses; ++press) {
        const QChar letter(QLatin1Char(static_cast<char>('a' + press % 26)));
        pressedAt.push_back(monotonicNs());
        QCoreApplication::postEvent(bench.view, new QKeyEvent(QEvent::KeyPress, Qt::Key_A + press % 26,
                                                              Qt::NoModifier, QString(letter)));
        QCoreApplication::postEvent(bench.view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A + press % 26,
                                                              Qt::NoModifier, QString(letter)));
        spin(40 + press * 7 % 30);
    }
    spin(300);
    const double floodMs = msSince(floodStart);
    const int paints = bench.probe.screenPaints;
    bench.session->disconnect();

    const std::vector<int64_t> arrivals = hostKeyArrivals(reportPath);
    std::vector<double> latencies;
    for (size_t i = 0; i < std::min(arrivals.size(), pressedAt.size()); ++i) {
        latencies.push_back(static_cast<double>(arrivals[i] - pressedAt[i]) / 1e6);
    }
    // Where the wait is: before the window's thread takes the key, or between its write and the host.
    std::vector<double> toView;
    std::vector<double> viewToHost;
    const std::vector<int64_t> &seenAt = bench.probe.keysSeenAt;
    for (size_t i = 0; i < std::min(seenAt.size(), pressedAt.size()); ++i) {
        toView.push_back(static_cast<double>(seenAt[i] - pressedAt[i]) / 1e6);
        if (i < arrivals.size()) {
            viewToHost.push_back(static_cast<double>(arrivals[i] - seenAt[i]) / 1e6);
        }
    }
    std::printf("\nKeys pressed while the host floods the terminal (%d presses, through the session's "
                "pseudo-terminal)\n",
                keyPresses);
    if (latencies.size() != pressedAt.size()) {
        std::printf("  only %zu of %zu keys reached the host   FAIL\n", latencies.size(), pressedAt.size());
        return false;
    }
    const double p90 = percentile(latencies, 0.9);
    const double paintRate = paints / (floodMs / 1000);
    const bool paced = paintRate <= 1000.0 / frameMs * 1.1;
    std::printf("  screen paints meanwhile  %8.1f per second   target <= one per frame   %s\n", paintRate,
                verdict(paced));
    std::printf("  press to host            median %.2f ms, 90th percentile %.2f ms, worst %.2f ms   "
                "target: 90th percentile <= one frame (%.1f ms)   %s\n",
                median(latencies), p90, percentile(latencies, 1.0), frameMs, verdict(p90 <= frameMs));
    std::printf(
        "    press to the view        median %.2f ms, 90th percentile %.2f ms; from there to the host "
        "median %.2f ms, 90th percentile %.2f ms\n",
        median(toView), percentile(toView, 0.9), median(viewToHost), percentile(viewToHost, 0.9));
    return p90 <= frameMs && paced;
}

// MARK: Gaps under heavy streams

// The resident peak counts from now on (5 in clear_refs resets VmHWM).
void resetResidentPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly)) {
        clearRefs.write("5");
    }
}

double statusMegabytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return 0;
}

double residentPeakMegabytes()
{
    return statusMegabytes("VmHWM:");
}

// The window thread's pulse: a timer whose late ticks show how long something else held the thread.
class GapMeter {
public:
    double largestMs = 0;
    int longGaps = 0;

    GapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(gapTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        last_ = Clock::now();
        timer_.start();
    }

    // The wait since the last tick counts too: the thread may have been held up to the end.
    void stop()
    {
        tick();
        timer_.stop();
    }

private:
    void tick()
    {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
        largestMs = std::max(largestMs, gap);
        longGaps += gap > longGapMs ? 1 : 0;
    }

    QTimer timer_;
    Clock::time_point last_;
};

// A user typing while a stream runs. The presses come from a thread of their own, at times the
// window's thread does not choose, as a keyboard's do, and are timed from then.
class KeyPresser {
public:
    explicit KeyPresser(QWidget *view)
        : view_(view)
    {
        // A key event names the keyboard, which is made on first use and must be made on this thread.
        QInputDevice::primaryKeyboard();
    }
    ~KeyPresser() { stop(); }

    void start()
    {
        thread_ = std::thread([this] { run(); });
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Once stopped.
    const std::vector<int64_t> &pressedAt() const { return pressedAt_; }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (int press = 0; !stopping_; ++press) {
            const auto key = static_cast<Qt::Key>(Qt::Key_A + press % 26);
            const QString letter(QChar(u'a' + press % 26));
            pressedAt_.push_back(monotonicNs());
            QCoreApplication::postEvent(view_, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, letter));
            QCoreApplication::postEvent(view_,
                                        new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, letter));
            wake_.wait_for(lock, std::chrono::milliseconds(25 + press * 7 % 30),
                           [this] { return stopping_; });
        }
    }

    QWidget *view_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<int64_t> pressedAt_;
};

struct HeavyStream {
    const char *name;
    std::function<std::string()> make;
    // Done on the window's thread right after the stream starts, for rows that are the user's
    // action rather than the host's output; such a row times no keys (a refused input notice
    // holds them back).
    std::function<void(Bench &)> act = {};
    // For rows of images that must all be shown within twice the time their decoding takes on one
    // core: that time, in milliseconds, measured here.
    std::function<double()> decodeMs = {};
};

// How long decoding `count` images like `png` takes on this thread.
double decodingMs(const std::vector<uint8_t> &png, int count)
{
    const auto start = Clock::now();
    (void)decodeHostImage(png);
    return msSince(start) * count;
}

// A Sixel image whose raster attributes declare 4000 x 4000 and whose 667 bands each paint one row
// of sixels 4000 wide: some 6 KB that paint a raster of the largest size a Sixel image may have.
// `variant` shifts the colours, so images of one stream differ.
std::string largeSixel(int variant)
{
    std::string sixel = "\x1bPq\"1;1;4000;4000";
    for (int band = 0; band < 667; ++band) {
        sixel += "#" + std::to_string((band + variant) % 16) + "!4000~-";
    }
    return sixel + "\x1b\\";
}

// The clipboard holds 15.5 MiB while 1 MiB pasted before still waits for the host: the paste is
// refused, and what counts is how long the window's thread took to find that out.
constexpr qsizetype waitingPasteBytes = qsizetype{1} << 20;
constexpr qsizetype refusedPasteBytes = qsizetype{31} << 19;

void pasteBeyondRoom(Bench &bench)
{
    bench.view->paste();
}

std::string repeated(int count, const std::function<std::string(int)> &make)
{
    std::string stream;
    for (int i = 0; i < count; ++i) {
        stream += make(i);
    }
    return stream;
}

// A PNG of side x side pixels of noise: its file is as large as its pixels (2048: 16 MiB).
std::vector<uint8_t> noisePng(uint32_t side)
{
    std::vector<uint8_t> pixels(size_t{side} * side * 4);
    uint32_t state = side;
    for (uint8_t &byte : pixels) {
        state = state * 1664525 + 1013904223;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return fixtures::encodedRgbaPng(pixels, side, side);
}

// A stored image of side x side raw pixels of one colour, sent compressed.
std::string storedRgba(uint32_t side, std::string_view keys)
{
    const std::vector<uint8_t> pixels(size_t{side} * side * 4, 0x40);
    return imagestreams::kittyTransmission(std::string(keys) + ",s=" + std::to_string(side) +
                                               ",v=" + std::to_string(side),
                                           fixtures::zlibCompressed(pixels, Z_BEST_COMPRESSION));
}

// Made when run, one at a time, so none is kept on disk or in memory longer than its run.
std::vector<HeavyStream> heavyStreams()
{
    using namespace imagestreams;
    const auto kittyPng = [](const std::vector<uint8_t> &png) {
        return kittyTransmission("a=T,f=100,q=2", png);
    };
    // Each PNG has a text of its own: the view keeps the last image it decoded for the same bytes.
    const auto png = [](uint32_t side, const std::string &text) { return gradientPng(side, side, text); };
    return {
        {"Kitty PNG 10000x10000", [=] { return kittyPng(png(10000, "Kitty")); }},
        {"OSC 1337 PNG 10000x10000", [=] { return inlineImageFile(png(10000, "OSC 1337")); }},
        {"Kitty PNG 10000x10000 cropped",
         [=] {
             return kittyTransmission("a=T,f=100,q=2,x=10,y=10,w=5000,h=5000", png(10000, "Kitty crop"));
         }},
        // One command each, the payload's text decoded where the image is.
        {"Kitty PNG 16 MiB, one command", [=] { return kittyUnchunked("a=T,f=100,q=2", noisePng(2048)); }},
        {"Kitty PNG 32 MiB, one command", [=] { return kittyUnchunked("a=T,f=100,q=2", noisePng(2900)); }},
        {"Kitty RGBA 8000x8000 stored, deleted",
         [] { return storedRgba(8000, "a=t,f=32,o=z,q=2,i=77") + "\x1b_Ga=d,d=I,i=77,q=2\x1b\\"; }},
        {"Kitty RGBA 8000x8000 stored, RIS",
         [] {
             return storedRgba(8000, "a=t,f=32,o=z,q=2,i=78") + "\x1b"
                                                                "c";
         }},
        {"Kitty PNG 5000x5000", [=] { return kittyPng(png(5000, "Kitty")); }},
        {"OSC 1337 PNG 5000x5000", [=] { return inlineImageFile(png(5000, "OSC 1337")); }},
        {"Kitty 20 PNGs 5000x5000",
         [=] {
             return repeated(20, [=](int i) { return kittyPng(png(5000, "Kitty " + std::to_string(i))); });
         },
         {},
         [=] { return decodingMs(png(5000, "Kitty 0"), 20); }},
        {"OSC 1337 20 PNGs 5000x5000",
         [=] {
             return repeated(
                 20, [=](int i) { return inlineImageFile(png(5000, "OSC 1337 " + std::to_string(i))); });
         },
         {},
         [=] { return decodingMs(png(5000, "OSC 1337 0"), 20); }},
        {"OSC 1337 GIF 5500x5500, 1 pixel", [] { return inlineImageFile(oversizedGif(5500)); }},
        {"OSC 1337 20 such GIFs",
         [] {
             return repeated(
                 20, [](int i) { return inlineImageFile(oversizedGif(5500, static_cast<uint8_t>(i))); });
         }},
        {"OSC 1337 JPEG 5500x5500, cut", [] { return inlineImageFile(truncatedJpeg(5500)); }},
        {"OSC 1337 20 such JPEGs",
         [] {
             return repeated(
                 20, [](int i) { return inlineImageFile(truncatedJpeg(5500, static_cast<uint8_t>(i + 1))); });
         }},
        {"Kitty 2048 RGBA 512x512 o=z",
         [] {
             return repeated(2048, [](int i) {
                 std::vector<uint8_t> pixels(512 * 512 * 4);
                 for (size_t p = 0; p < pixels.size(); p += 4) {
                     pixels[p] = static_cast<uint8_t>(i);
                     pixels[p + 1] = static_cast<uint8_t>(i >> 8);
                     pixels[p + 2] = 0x80;
                     pixels[p + 3] = 0xFF;
                 }
                 return kittyTransmission("a=T,f=32,o=z,q=2,s=512,v=512",
                                          fixtures::zlibCompressed(pixels, Z_BEST_SPEED));
             });
         }},
        {"Kitty RGBA 10000x10000 o=z",
         [] {
             std::vector<uint8_t> pixels(size_t{10000} * 10000 * 4, 0x40);
             return kittyTransmission("a=T,f=32,o=z,q=2,s=10000,v=10000",
                                      fixtures::zlibCompressed(pixels, Z_BEST_COMPRESSION));
         }},
        {"Kitty RGBA 3000x3000",
         [] {
             std::vector<uint8_t> pixels(size_t{3000} * 3000 * 4, 0x40);
             return kittyTransmission("a=T,f=32,q=2,s=3000,v=3000", pixels);
         }},
        {"Sixel 4000x4000, 667 bands", [] { return largeSixel(0); }},
        {"Sixel 20 such", [] { return repeated(20, largeSixel); }},
        {"paste 15.5 MiB refused, 1 MiB waits", [] { return std::string("pasting\r\n"); }, pasteBeyondRoom},
        {"RIS, 1 MiB", [] { return repeated(512 * 1024, [](int) {
                                return std::string{'\x1b', 'c'};
                            }); }},
        {"coloured text, 16 MiB", [] { return mixedColouredStream(16 * 1024 * 1024); }},
    };
}

struct GapRun {
    // The whole stream was shown within the bound.
    bool shown = false;
    double wallMs = 0;
    double largestGapMs = 0;
    int longGaps = 0;
    size_t keysPressed = 0;
    std::vector<double> keyLatencies;
    double peakMegabytes = 0;
    // For a row that acts: how long the action held the thread, and the input waiting before it.
    double actMs = 0;
    qsizetype pendingBeforeAct = 0;
};

// The notices a row's action opened, closed as their button would.
void closeNotices()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *notice = qobject_cast<QMessageBox *>(window); notice && notice->isVisible()) {
            notice->done(QMessageBox::Ok);
        }
    }
}

// Runs one stream through a host on the session's pseudo-terminal until the title it ends with is
// shown (and afterStreamMs more), or streamBoundMs.
GapRun runHeavyStream(Bench &bench, const HeavyStream &heavy, const std::string &stream, int index,
                      const QTemporaryDir &files)
{
    GapRun run;
    // A fresh screen without the images of the stream before: CAN ends a string left open, RIS the
    // rest, and the view lets its caches of the last image placed go after two seconds unused.
    bench.view->feedHostOutput(std::string{'\x18', '\x1b', 'c'});
    spin(2500);
    const QString marker = QStringLiteral("calvero-gaps-%1").arg(index);
    const QString streamPath = files.filePath(QStringLiteral("stream"));
    const QString reportPath = files.filePath(QStringLiteral("report"));
    QFile::remove(reportPath);
    if (!writeFile(streamPath, stream + "\x1b]2;" + marker.toStdString() + "\x07")) {
        return run;
    }
    qputenv(hostStreamVariable, streamPath.toLocal8Bit());
    qputenv(hostReportVariable, reportPath.toLocal8Bit());
    qputenv(hostOnceVariable, "1");
    // A row that acts on input left waiting needs a remote side that leaves it waiting.
    if (heavy.act) {
        qputenv(hostSlowVariable, "1");
    } else {
        qunsetenv(hostSlowVariable);
    }
    resetResidentPeak();

    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    Clock::time_point start;
    // Shown once the text after the stream has come and every image it held has been decoded and
    // placed; the measuring goes on for a while after that.
    QTimer placed;
    placed.setInterval(10);
    QObject::connect(&placed, &QTimer::timeout, &loop, [&] {
        if (bench.view->imageDecoder().isIdle()) {
            placed.stop();
            run.shown = true;
            run.wallMs = msSince(start);
            QTimer::singleShot(afterStreamMs, &loop, &QEventLoop::quit);
        }
    });
    const QMetaObject::Connection ended =
        QObject::connect(bench.session.get(), &corvane::SSHSession::titleChanged, &loop, [&] {
            if (!run.shown && !placed.isActive() && bench.session->title() == marker) {
                placed.start();
            }
        });
    // The host is started and ready before the clock starts: starting it forks the window's process,
    // and the copy-on-write faults the next paint takes after that are the launch's cost.
    const std::optional<QString> error = bench.session->launchSSH();
    QElapsedTimer starting;
    starting.start();
    while (!error && !QFile::exists(reportPath) && starting.elapsed() < hostStartMs) {
        spin(10);
    }
    if (error || !QFile::exists(reportPath)) {
        std::printf("  the host did not start%s\n", error ? qPrintable(": " + *error) : "");
        QObject::disconnect(ended);
        bench.session->disconnect();
        return run;
    }
    if (heavy.act) {
        // The clipboard is filled, and the paste that waits made, before anything is timed.
        QGuiApplication::clipboard()->setText(QString(refusedPasteBytes, QLatin1Char('p')));
        bench.view->insertText(std::string(static_cast<size_t>(waitingPasteBytes), 'w'), true);
    }
    bench.view->repaint();
    spin(300);
    GapMeter gaps;
    KeyPresser keys(bench.view);
    gaps.start();
    if (!heavy.act) {
        keys.start();
    }
    start = Clock::now();
    bench.session->send(QByteArray(1, static_cast<char>(goByte)));
    if (heavy.act) {
        run.pendingBeforeAct = bench.session->pendingInputSize();
        const auto acting = Clock::now();
        heavy.act(bench);
        run.actMs = msSince(acting);
    }
    bound.start(streamBoundMs);
    loop.exec();
    keys.stop();
    gaps.stop();
    QObject::disconnect(ended);
    run.largestGapMs = gaps.largestMs;
    run.longGaps = gaps.longGaps;

    const std::vector<int64_t> &pressedAt = keys.pressedAt();
    std::vector<int64_t> arrivals = hostKeyArrivals(reportPath);
    QElapsedTimer draining;
    draining.start();
    while (arrivals.size() < pressedAt.size() && draining.elapsed() < keyDrainMs) {
        spin(20);
        arrivals = hostKeyArrivals(reportPath);
    }
    run.keysPressed = pressedAt.size();
    for (size_t i = 0; i < std::min(arrivals.size(), pressedAt.size()); ++i) {
        run.keyLatencies.push_back(static_cast<double>(arrivals[i] - pressedAt[i]) / 1e6);
    }
    run.peakMegabytes = residentPeakMegabytes();
    bench.session->disconnect();
    if (heavy.act) {
        closeNotices(); // what the user would have read and closed before typing again
    }
    spin(100);
    return run;
}

// Whether `name` holds one of the '|'-separated parts of `names`.
bool namedIn(std::string_view name, std::string_view names)
{
    for (;;) {
        const size_t bar = names.find('|');
        if (name.find(names.substr(0, bar)) != std::string_view::npos) {
            return true;
        }
        if (bar == std::string_view::npos) {
            return false;
        }
        names.remove_prefix(bar + 1);
    }
}

// How long the window's thread is held while a host sends heavy or hostile streams: those whose name
// holds `only`.
bool printGapsUnderHeavyStreams(Bench &bench, std::string_view only)
{
    QTemporaryDir files;
    if (!files.isValid()) {
        return false;
    }
    // Qt's reader warns of every cut JPEG on the error output, between the rows.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
    std::printf(
        "\nThe window's thread while the host sends heavy or hostile streams at %lld x %lld, through the "
        "session's pseudo-terminal\n",
        static_cast<long long>(benchCols), static_cast<long long>(benchRows));
    std::printf(
        "  (a %d ms timer's largest gap and keys pressed from another thread every 25-55 ms, until %d ms "
        "after the stream and its images were shown; targets: largest gap < %.0f ms, key p99 < %.0f ms)\n",
        gapTickMs, afterStreamMs, largestGapTargetMs, keyP99TargetMs);
    std::printf("  %-32s %10s %8s %10s %9s %10s %8s\n", "stream", "bytes", "wall s", "gap ms", "gaps>50",
                "key p99", "peak MB");
    bool met = true;
    int index = 0;
    for (const HeavyStream &heavy : heavyStreams()) {
        if (!namedIn(heavy.name, only)) {
            continue;
        }
        const std::string stream = heavy.make();
        // Timed before the stream, while nothing else runs.
        const double decodeMs = heavy.decodeMs ? heavy.decodeMs() : 0;
        const GapRun run = runHeavyStream(bench, heavy, stream, ++index, files);
        const bool keysArrived = run.keyLatencies.size() == run.keysPressed;
        const double keyP99 = percentile(run.keyLatencies, 0.99);
        const bool shownInTime = !heavy.decodeMs || (run.shown && run.wallMs <= 2 * decodeMs);
        const bool rowMet = run.shown && run.largestGapMs < largestGapTargetMs && keysArrived &&
                            keyP99 < keyP99TargetMs && shownInTime;
        char wall[32];
        char keys[32];
        if (run.shown) {
            std::snprintf(wall, sizeof wall, "%.2f", run.wallMs / 1000);
        } else {
            std::snprintf(wall, sizeof wall, ">%d", streamBoundMs / 1000);
        }
        if (keysArrived) {
            std::snprintf(keys, sizeof keys, "%.1f", keyP99);
        } else {
            std::snprintf(keys, sizeof keys, "%zu lost", run.keysPressed - run.keyLatencies.size());
        }
        std::printf("  %-32s %10zu %8s %10.1f %9d %10s %8.0f   %s%s\n", heavy.name, stream.size(), wall,
                    run.largestGapMs, run.longGaps, keys, run.peakMegabytes, verdict(rowMet),
                    run.shown ? "" : " (not shown in time)");
        if (heavy.decodeMs) {
            std::printf(
                "  %-32s all shown in %.2f s, decoding them on one core takes %.2f s: target <= twice "
                "that   %s\n",
                "", run.wallMs / 1000, decodeMs / 1000, verdict(shownInTime));
        }
        if (heavy.act) {
            std::printf("  %-32s %10s %8s %10.1f   (the paste itself, %.1f MiB waiting before it)\n", "", "",
                        "", run.actMs, static_cast<double>(run.pendingBeforeAct) / (1 << 20));
        }
        std::fflush(stdout);
        met = rowMet && met;
    }
    return met;
}

// How long closing a view holds the window's thread while its decodes run: 10 Kitty and 10 OSC 1337
// PNGs of 5000 x 5000 fed to a view of its own (its own workers), closed 1.5 s in.
bool printClosingDuringDecodes()
{
    using namespace imagestreams;
    std::string stream;
    for (int i = 0; i < 10; ++i) {
        stream += kittyTransmission("a=T,f=100,q=2", gradientPng(5000, 5000, "closing " + std::to_string(i)));
        stream += inlineImageFile(gradientPng(5000, 5000, "closing file " + std::to_string(i)));
    }
    QWidget window;
    window.resize(800, 600);
    auto *view = new TerminalView(&window, QRect(0, 0, 800, 600));
    window.show();
    view->feedHostOutput(stream);
    spin(1500);
    const bool decoding = !view->imageDecoder().isIdle();
    const auto start = Clock::now();
    delete view;
    const double closeMs = msSince(start);
    const bool met = closeMs < largestGapTargetMs;
    std::printf("  %-32s %10zu %8s %10.1f %9s %10s %8s   %s%s\n", "closing a view during 20 decodes",
                stream.size(), "", closeMs, "", "", "", verdict(met),
                decoding ? "" : " (no decode ran at the close)");
    std::fflush(stdout);
    return met;
}

// Waits, the event loop running, until `view` parsed all it was fed and made every image, or the bound.
bool waitUntilImagesMade(TerminalView &view)
{
    QElapsedTimer waiting;
    waiting.start();
    spin(100);
    while ((view.getTerminal().isHoldingInput() || !view.imageDecoder().isIdle()) &&
           waiting.elapsed() < streamBoundMs) {
        spin(20);
    }
    return !view.getTerminal().isHoldingInput() && view.imageDecoder().isIdle();
}
// How long closing a view holds the window's thread: the close itself, and the longest gap between
// turns of the event loop in the two seconds after it.
struct ClosingHold {
    double closeMs;
    double largestMs;
    int longGaps;
};

ClosingHold closeMeasuringTheWindow(TerminalView *view)
{
    GapMeter gaps;
    gaps.start();
    const auto start = Clock::now();
    delete view;
    const double closeMs = msSince(start);
    spin(2000);
    gaps.stop();
    return {closeMs, std::max(closeMs, gaps.largestMs), gaps.longGaps};
}

// How long closing a view that stores a 256 MB Kitty image and shows a 36 MB one holds the window's
// thread, the close itself and the two seconds after while workers free them.
bool printClosingWithALargeStore()
{
    using namespace imagestreams;
    const std::string stream =
        storedRgba(8000, "a=T,f=32,o=z,q=2,i=5") +
        kittyTransmission("a=T,f=32,q=2,s=3000,v=3000", std::vector<uint8_t>(size_t{3000} * 3000 * 4, 0x40));
    QWidget window;
    window.resize(800, 600);
    auto *view = new TerminalView(&window, QRect(0, 0, 800, 600));
    window.show();
    view->feedHostOutput(stream);
    const bool shown = waitUntilImagesMade(*view);
    spin(300);
    const ClosingHold hold = closeMeasuringTheWindow(view);
    const double closeMs = hold.closeMs;
    const double largestHold = hold.largestMs;
    const bool met = shown && largestHold < largestGapTargetMs;
    std::printf("  %-32s %10zu %8s %10.1f %9d %10s %8s   %s  (the close itself %.1f ms)%s\n",
                "closing a view, 290 MB stored", stream.size(), "", largestHold, hold.longGaps, "", "",
                verdict(met), closeMs, shown ? "" : " (not shown in time)");
    std::fflush(stdout);
    return met;
}

// Counts the images a view gives up and tells of.
struct GivenUpCounter final : TerminalViewDelegate {
    void terminalSizeChanged(TerminalView &, int64_t, int64_t) override {}
    void titleChanged(TerminalView &, const std::string &) override {}
    void currentDirectoryChanged(TerminalView &, const std::optional<std::string> &) override {}
    void sendToHost(TerminalView &, std::span<const uint8_t>, HostInput) override {}
    void scrollPositionChanged(TerminalView &, double) override {}
    void openLink(TerminalView &, const std::string &, const std::map<std::string, std::string> &) override {}
    void ringBell(TerminalView &) override {}
    void pasteNotSent(TerminalView &, size_t) override {}
    void copyToClipboard(TerminalView &, std::span<const uint8_t>) override {}
    std::optional<std::vector<uint8_t>> readClipboard(TerminalView &) override { return std::nullopt; }
    void workGivenUp(TerminalView &, GivenUpWork) override { ++told; }
    void inlineImagePayload(TerminalView &, std::span<const uint8_t>) override {}
    void rowsUpdated(TerminalView &, int64_t, int64_t) override {}
    int told = 0;
};

// Twenty 4000 x 4000 Sixels in one stream, a 64 MB bitmap each: every one is shown, or given up and
// told of; none is lost without a word. The view is narrow, so every image's rows stay in the
// scrollback.
bool printTwentySixels()
{
    constexpr int images = 20;
    const std::string stream = repeated(images, largeSixel);
    QWidget window;
    window.resize(200, 600);
    auto *view = new TerminalView(&window, QRect(0, 0, 200, 600));
    GivenUpCounter counter;
    view->setTerminalDelegate(&counter);
    window.show();
    const auto start = Clock::now();
    view->feedHostOutput(stream);
    const bool done = waitUntilImagesMade(*view);
    const double wallMs = msSince(start);
    std::set<uint64_t> shown;
    const Buffer &buffer = *std::as_const(view->getTerminal()).buffer();
    for (int64_t row = 0; row < buffer.lines().count(); ++row) {
        if (const BufferLine &line = buffer.lines()[row]; line.images) {
            for (const auto &each : *line.images) {
                if (const auto *stripe = dynamic_cast<const AppleImage *>(each.get());
                    stripe != nullptr && !stripe->image().isNull()) {
                    shown.insert(stripe->placement());
                }
            }
        }
    }
    view->setTerminalDelegate(nullptr);
    delete view;
    const int lost = images - static_cast<int>(shown.size()) - counter.told;
    const bool met = done && lost == 0;
    std::printf("  %-32s %10zu %8.2f %10s %9s %10s %8s   %s  (%zu shown, %d given up and told, %d lost)%s\n",
                "twenty Sixels, none lost", stream.size(), wallMs / 1000, "", "", "", "", verdict(met),
                shown.size(), counter.told, lost, done ? "" : " (not done in time)");
    std::fflush(stdout);
    return met;
}

// A closed view's decode stops: a 10000 x 10000 PNG, whose decoding takes seconds, fed to a view of
// its own that is closed a second in. The process's resident size two seconds later, against what it
// was before the view: a decode left running would hold its 400 MB of pixels.
bool printClosedViewsDecodeStopping()
{
    using namespace imagestreams;
    const std::string stream = kittyTransmission("a=T,f=100,q=2", gradientPng(10000, 10000, "closed"));
    malloc_trim(0);
    const double before = statusMegabytes("VmRSS:");
    QWidget window;
    window.resize(800, 600);
    auto *view = new TerminalView(&window, QRect(0, 0, 800, 600));
    window.show();
    view->feedHostOutput(stream);
    spin(1000);
    const bool decoding = view->getTerminal().isHoldingInput() || !view->imageDecoder().isIdle();
    const ClosingHold hold = closeMeasuringTheWindow(view);
    const double grown = statusMegabytes("VmRSS:") - before;
    const double largestHold = hold.largestMs;
    const bool met = largestHold < largestGapTargetMs && grown < largestKeptMegabytes;
    std::printf("  %-32s %10zu %8s %10.1f %9d %10s %8.0f   %s  (resident MB more than before the view, 2 s "
                "after its close; target: under %.0f)%s\n",
                "a closed view's decode stops", stream.size(), "", largestHold, hold.longGaps, "", grown,
                verdict(met), largestKeptMegabytes, decoding ? "" : " (no decode ran at the close)");
    std::fflush(stdout);
    return met;
}

// What the allocator keeps of a 10000 x 10000 image once it is gone: the resident size after the
// image was shown and a reset let go of it, less the same after malloc_trim gave back what it could.
// Large buffers go back to the system when they are freed, so little is left for the trim.
bool printResidentKeptAfterLargeImage()
{
    using namespace imagestreams;
    const std::string stream = kittyTransmission("a=T,f=100,q=2", gradientPng(10000, 10000, "kept"));
    QWidget window;
    window.resize(800, 600);
    auto *view = new TerminalView(&window, QRect(0, 0, 800, 600));
    window.show();
    view->feedHostOutput(stream);
    QElapsedTimer waiting;
    waiting.start();
    spin(100);
    while (!view->imageDecoder().isIdle() && waiting.elapsed() < streamBoundMs) {
        spin(20);
    }
    const bool shown = view->imageDecoder().isIdle();
    spin(500);
    const auto resetting = Clock::now();
    view->feedHostOutput(std::string{'\x1b', 'c'});
    const double resetMs = msSince(resetting);
    // The view lets its caches of the last image placed go after two seconds unused.
    GapMeter gaps;
    gaps.start();
    spin(3000);
    gaps.stop();
    const double before = statusMegabytes("VmRSS:");
    malloc_trim(0);
    const double after = statusMegabytes("VmRSS:");
    delete view;
    const double kept = before - after;
    const double largestHold = std::max(resetMs, gaps.largestMs);
    const bool met = shown && kept < largestKeptMegabytes && largestHold < largestGapTargetMs;
    std::printf(
        "  %-32s %10zu %8s %10.1f %9s %10s %8.0f   %s  (the reset and after; resident %.0f MB, %.0f MB "
        "after a trim; target: under %.0f MB kept)%s\n",
        "10000x10000 PNG gone, MB kept", stream.size(), "", largestHold, "", "", kept, verdict(met), before,
        after, largestKeptMegabytes, shown ? "" : " (not shown in time)");
    std::fflush(stdout);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *stream = std::getenv(hostStreamVariable)) {
        const char *report = std::getenv(hostReportVariable);
        return report != nullptr ? runHost(stream, report, std::getenv(hostOnceVariable) != nullptr,
                                           std::getenv(hostSlowVariable) != nullptr)
                                 : 2;
    }
    // As the application does.
    kestrix::returnLargeFreesToTheSystem();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Bench bench;
    if (!bench.home.isValid() || !bench.setUp(QCoreApplication::applicationFilePath())) {
        return 1;
    }
    // One section alone when named: feed, paint, row, keys or gaps (then, when given, only the streams
    // whose name holds the next argument, or one of its '|'-separated parts).
    const std::string only = argc > 1 ? argv[1] : "";
    const auto runs = [&](const char *section) { return only.empty() || only == section; };
    bool met = true;
    if (runs("feed")) {
        met = printFeedRates(bench) && met;
    }
    if (runs("paint") || runs("row")) {
        met = printFullRepaint(bench) && met;
    }
    if (runs("row")) {
        met = printOneRowChange(bench) && met;
    }
    if (runs("keys")) {
        met = printKeysDuringFlood(bench) && met;
    }
    if (runs("gaps")) {
        const std::string_view streams = argc > 2 ? argv[2] : "";
        met = printGapsUnderHeavyStreams(bench, streams) && met;
        if (namedIn("closing a view during 20 decodes", streams)) {
            met = printClosingDuringDecodes() && met;
        }
        if (namedIn("10000x10000 PNG gone, MB kept", streams)) {
            met = printResidentKeptAfterLargeImage() && met;
        }
        if (namedIn("closing a view, 290 MB stored", streams)) {
            met = printClosingWithALargeStore() && met;
        }
        if (namedIn("twenty Sixels, none lost", streams)) {
            met = printTwentySixels() && met;
        }
        if (namedIn("a closed view's decode stops", streams)) {
            met = printClosedViewsDecodeStopping() && met;
        }
    }

    std::printf("\n%s\n", met ? "All targets met." : "Some targets missed.");
    return met ? 0 : 1;
}
