// What an idle window costs: a terminal view in a shown, active window whose caret blinks, and the
// same window once it shows something else, so that no terminal is visible. Nothing is fed to the
// terminal meanwhile. For each case it prints the share of one core the process used (user and
// system time from /proc/self/stat) and its wake-ups a second (voluntary context switches of all
// its threads, from /proc/self/task/*/status), and whether the targets hold: under 1 % of a core
// for a blinking caret, and no wake-ups at all with nothing visible. Needs an X display (run it
// under xvfb-run -a); the exit status is 1 when a target is missed. An argument sets the seconds
// each case is measured (10 by default).

#include "Kestrix/view/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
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
constexpr double hiddenWakeUpsTarget = 0.0;
// Wake-ups of the first moments after a change belong to the change, not to idling.
constexpr int settleMs = 500;

struct Usage {
    double cpuSeconds = 0;
    int64_t voluntarySwitches = 0;
};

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
    return {cpuSecondsOfProcess(), voluntarySwitchesOfAllThreads()};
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
};

Figures measureIdle(int seconds)
{
    runEventLoopFor(settleMs);
    const Usage before = usageNow();
    QElapsedTimer clock;
    clock.start();
    runEventLoopFor(seconds * 1000);
    const Usage after = usageNow();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The timer that ends the measurement wakes the process once; that wake-up is the bench's.
    const int64_t switches = std::max<int64_t>(0, after.voluntarySwitches - before.voluntarySwitches - 1);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed,
            static_cast<double>(switches) / elapsed};
}

bool report(const char *name, const Figures &figures, bool held)
{
    std::printf("%-34s %6.2f %% of a core  %7.1f wake-ups/s  %s\n", name, figures.cpuPercent,
                figures.wakeUpsPerSecond, held ? "ok" : "MISSED");
    return held;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    QWidget window;
    window.resize(800, 500);
    auto *pages = new QStackedWidget(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    auto *view = new TerminalView(pages);
    auto *elsewhere = new QLabel(QStringLiteral("No terminal here"), pages);
    pages->addWidget(view);
    pages->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    view->setFocus();
    QElapsedTimer waiting;
    waiting.start();
    while (!window.isActiveWindow() && waiting.elapsed() < 3000) {
        runEventLoopFor(20);
    }
    // A blinking block caret, as a shell leaves it.
    view->feedHostOutput("$ \x1b[1 q");
    runEventLoopFor(settleMs);

    std::printf("Idle cost over %d s a case (%s platform, window %s)\n", seconds,
                qPrintable(QGuiApplication::platformName()),
                window.isActiveWindow() ? "active" : "NOT active");
    bool held = true;
    const Figures blinking = measureIdle(seconds);
    held &= report("blinking caret on screen", blinking, blinking.cpuPercent < blinkingCpuTargetPercent);

    pages->setCurrentWidget(elsewhere);
    const Figures hidden = measureIdle(seconds);
    held &= report("no terminal visible", hidden, hidden.wakeUpsPerSecond <= hiddenWakeUpsTarget);

    window.hide();
    const Figures windowHidden = measureIdle(seconds);
    held &= report("window hidden", windowHidden, windowHidden.wakeUpsPerSecond <= hiddenWakeUpsTarget);
    return held ? 0 : 1;
}
