#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace corvane {

// SIGTERM, SIGHUP and SIGINT (a desktop's logout, `kill`, Ctrl+C where Calvero was started) quit it
// as File > Quit does, on the window's thread: the handler only writes a byte to a pipe that a
// notifier watches. From the first signal the quit has a bound of some seconds; past it, or at a
// second signal, the process ends at once, so a stuck quit never outlives a logout.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    static constexpr unsigned defaultBoundSeconds = 5;
    static constexpr int handledSignals[] = {SIGTERM, SIGHUP, SIGINT};
    // The status of a process ended by the bound or a second signal: as the shell reports a signal.
    static constexpr int exitStatusAfter(int signal) { return 128 + signal; }

    // Takes over the signals until destroyed; one at a time in a process. `quit` runs on this
    // object's thread at the first signal (QCoreApplication::quit while it is unset).
    explicit QuitSignals(unsigned boundSeconds = defaultBoundSeconds, QObject *parent = nullptr);
    // Gives the signals back as they were, and lifts a bound still running.
    ~QuitSignals() override;

    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
    // The first signal taken, or 0.
    static int receivedSignal();

private:
    void signalArrived();

    std::function<void()> quit_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(handledSignals) + 1] = {}; // the quit signals, then SIGALRM
};

} // namespace corvane
