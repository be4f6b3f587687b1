// What an idle window costs: a window with two terminal views, as two sessions in tabs, one shown
// with a blinking caret in the focused view of the active window (measured before the caret's idle
// limit stops it), then past that limit; then the same window with the caret hidden by the host, with the
// keyboard in another widget, behind another active window, showing no terminal, and hidden. Nothing is fed
// to the terminals meanwhile. For each case it prints the share of one core the process used (user and system
// time from /proc/self/stat), its wake-ups a second (voluntary context switches of all its threads, from
// /proc/self/task/*/status) and the widgets it painted a second, and whether the targets hold: under 1 % of a
// core for a blinking caret, and in every other case no paint and no timer (at most one wake-up). Needs an X
// display with a window manager, so that windows are activated as on a desktop (xvfb-run -a sh -c
// 'openbox & sleep 1; IdleCostBench'); the exit status is 1 when a target is missed. An argument
// sets the seconds each case is measured (10 by default).

#include "Kestrix/view/CaretView.h"
#include "Kestrix/view/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace kestrix;

namespace {

constexpr double blinkingCpuTargetPercent = 1.0;
// Idle means no timer and no paint. One wake-up a case is allowed: a late word from the window
// manager or the X server about the change just made, which no timer of the program repeats.
constexpr double idleWakeUpsAllowed = 1.0;
// Wake-ups of the first moments after a change belong to the change, not to idling.
constexpr int settleMs = 500;

struct Usage {
    double cpuSeconds = 0;
    int64_t voluntarySwitches = 0;
    int64_t paints = 0;
};

// Counts the paint events of every widget: what reaches the X server as drawing.
class PaintCounter : public QObject {
public:
    int64_t paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

PaintCounter *paintCounter = nullptr;

double cpuSecondsOfProcess()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int64_t voluntarySwitchesOfAllThreads()
{
    int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return total;
}

Usage usageNow()
{
    return {cpuSecondsOfProcess(), voluntarySwitchesOfAllThreads(), paintCounter->paints};
}

// Sleeps in the event loop as the application does, waking only for what is due.
void runEventLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double cpuPercent;
    double wakeUpsPerSecond;
    double paintsPerSecond;
};

Figures measureIdleMs(int milliseconds)
{
    runEventLoopFor(settleMs);
    const Usage before = usageNow();
    QElapsedTimer clock;
    clock.start();
    runEventLoopFor(milliseconds);
    const Usage after = usageNow();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The timer that ends the measurement wakes the process once; that wake-up is the bench's.
    const int64_t switches = std::max<int64_t>(0, after.voluntarySwitches - before.voluntarySwitches - 1);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed, static_cast<double>(switches) / elapsed,
            static_cast<double>(after.paints - before.paints) / elapsed};
}

Figures measureIdle(int seconds)
{
    return measureIdleMs(seconds * 1000);
}

bool report(const char *name, const Figures &figures, bool held)
{
    std::printf("%-34s %6.2f %% of a core  %7.1f wake-ups/s  %6.1f paints/s  %s\n", name, figures.cpuPercent,
                figures.wakeUpsPerSecond, figures.paintsPerSecond, held ? "ok" : "MISSED");
    return held;
}

bool waitUntilActive(QWidget &window)
{
    QElapsedTimer waiting;
    waiting.start();
    while (!window.isActiveWindow() && waiting.elapsed() < 3000) {
        runEventLoopFor(20);
    }
    return window.isActiveWindow();
}

bool idles(const char *name, const Figures &figures, int seconds)
{
    return report(name, figures,
                  figures.paintsPerSecond == 0 && figures.wakeUpsPerSecond * seconds <= idleWakeUpsAllowed);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    PaintCounter counter;
    paintCounter = &counter;
    application.installEventFilter(&counter);

    QWidget window;
    window.resize(800, 500);
    auto *pages = new QStackedWidget(&window);
    // Takes the keyboard without a blinking cursor of its own.
    auto *field = new QPushButton(QStringLiteral("Elsewhere"), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    layout->addWidget(pages);
    auto *view = new TerminalView(pages);
    auto *otherSession = new TerminalView(pages);
    auto *elsewhere = new QLabel(QStringLiteral("No terminal here"), pages);
    pages->addWidget(view);
    pages->addWidget(otherSession);
    pages->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    view->setFocus();
    const bool active = waitUntilActive(window);
    // Blinking block carets, as a shell leaves them.
    view->feedHostOutput("$ \x1b[1 q");
    otherSession->feedHostOutput("$ \x1b[1 q");
    runEventLoopFor(settleMs);

    std::printf("Idle cost over %d s a case (%s platform, window %s)\n", seconds,
                qPrintable(QGuiApplication::platformName()), active ? "active" : "NOT active");
    bool held = true;
    // The caret blinks for its idle limit after the output above; measured inside it.
    const int blinkingMs =
        std::min<int>(seconds * 1000, int(CaretView::blinkIdleLimitMs) - 2 * settleMs - settleMs);
    const Figures blinking = measureIdleMs(blinkingMs);
    held &= report("blinking caret, active window", blinking, blinking.cpuPercent < blinkingCpuTargetPercent);
    // Past the limit it stands still until input, focus or output.
    runEventLoopFor(int(CaretView::blinkIdleLimitMs) + CaretView::blinkStepMs);
    held &= idles("caret left idle past its limit", measureIdle(seconds), seconds);

    view->feedHostOutput("\x1b[?25l");
    held &= idles("caret hidden by the host", measureIdle(seconds), seconds);
    view->feedHostOutput("\x1b[?25h");

    field->setFocus();
    held &= idles("keyboard in another widget", measureIdle(seconds), seconds);
    view->setFocus();

    QLabel other(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    const bool otherActive = waitUntilActive(other);
    held &= idles(otherActive ? "another window active" : "another window (NOT active)", measureIdle(seconds),
                  seconds);
    other.hide();
    window.activateWindow();
    waitUntilActive(window);

    pages->setCurrentWidget(elsewhere);
    held &= idles("no terminal visible", measureIdle(seconds), seconds);

    window.hide();
    held &= idles("window hidden", measureIdle(seconds), seconds);
    return held ? 0 : 1;
}
