#include "corvane/ui/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {
namespace {

// A signal handler reaches nothing but what lives at file scope: the pipe's writing end, the
// first signal and the bound. They belong to the one QuitSignals alive.
int signalWriteEnd = -1;
volatile sig_atomic_t firstSignal = 0;
unsigned quitBoundSeconds = QuitSignals::defaultBoundSeconds;

// Async-signal-safe only: the quit itself runs on the window's thread.
void onQuitSignal(int signal)
{
    if (firstSignal != 0) {
        ::_exit(QuitSignals::exitStatusAfter(signal)); // asked again while quitting
    }
    const int savedErrno = errno;
    firstSignal = signal;
    ::alarm(quitBoundSeconds);
    const char byte = 1;
    (void)!::write(signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

void onQuitBoundPassed(int)
{
    ::_exit(QuitSignals::exitStatusAfter(firstSignal != 0 ? firstSignal : SIGALRM));
}

void install(int signal, void (*handler)(int), struct sigaction *previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the window's thread goes on with what it was doing
    ::sigaction(signal, &action, previous);
}

} // namespace

QuitSignals::QuitSignals(unsigned boundSeconds, QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(signalWriteEnd == -1);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // the signals keep their default: the process ends as before
    }
    readEnd_ = ends[0];
    signalWriteEnd = ends[1];
    firstSignal = 0;
    quitBoundSeconds = boundSeconds;
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::signalArrived);
    size_t slot = 0;
    for (const int signal : handledSignals) {
        install(signal, onQuitSignal, &previous_[slot++]);
    }
    install(SIGALRM, onQuitBoundPassed, &previous_[slot]);
}

QuitSignals::~QuitSignals()
{
    if (readEnd_ < 0) {
        return;
    }
    size_t slot = 0;
    for (const int signal : handledSignals) {
        ::sigaction(signal, &previous_[slot++], nullptr);
    }
    ::alarm(0);
    ::sigaction(SIGALRM, &previous_[slot], nullptr);
    notifier_.reset();
    ::close(readEnd_);
    ::close(signalWriteEnd);
    signalWriteEnd = -1;
    firstSignal = 0;
}

int QuitSignals::receivedSignal()
{
    return firstSignal;
}

void QuitSignals::signalArrived()
{
    char bytes[16];
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    if (quit_) {
        quit_();
    } else {
        QCoreApplication::quit();
    }
}

} // namespace corvane
