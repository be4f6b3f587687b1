/*
 * Runs a helper program asynchronously under a QProcess, with a single-shot timer as its deadline.
 * Output and error bytes are gathered as ready-read signals arrive. Exit, failure to start, the
 * deadline or oversized output all lead to `finish`, which acts only once: it stops the timer,
 * kills a live process and emits `finished`.
 */
#include "corvane/session/BoundedProcessRun.h"

#include <algorithm>

namespace corvane {

BoundedProcessRun::BoundedProcessRun(qsizetype maximumOutputSize, int timeoutMilliseconds,
                                     qsizetype keptErrorSize)
    : maximumOutputSize_(maximumOutputSize)
    , timeoutMilliseconds_(timeoutMilliseconds)
    , keptErrorSize_(keptErrorSize)
{
    // With nothing kept, errors go to the null device so an unread pipe cannot fill and stall the
    // program.
    if (keptErrorSize_ > 0) {
        connect(&process_, &QProcess::readyReadStandardError, this, &BoundedProcessRun::collectErrors);
    } else {
        process_.setStandardErrorFile(QProcess::nullDevice());
    }
    if (maximumOutputSize_ > 0) {
        connect(&process_, &QProcess::readyReadStandardOutput, this, &BoundedProcessRun::collectOutput);
    } else {
        process_.setStandardOutputFile(QProcess::nullDevice());
    }
    // Remaining bytes are read before judging the exit. If they push the output past its limit,
    // `collectOutput` fails the run first and the later `finish(true)` does nothing.
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        collectOutput();
        if (keptErrorSize_ > 0) {
            collectErrors();
        }
        finish(status == QProcess::NormalExit && exitCode == 0);
    });
    // Only a failure to start is handled here; other errors are left to the exit handler or the
    // deadline.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            finish(false);
        }
    });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { finish(false); });
}

BoundedProcessRun::~BoundedProcessRun()
{
    stopProcess();
}

void BoundedProcessRun::start(const QString &program, const QStringList &arguments,
                              const std::optional<QByteArray> &input)
{
    // Set before `start`, since redirection takes effect when the process starts.
    if (!input) {
        process_.setStandardInputFile(QProcess::nullDevice());
    }
    // The deadline starts before the process, so start-up time counts against the timeout.
    deadline_.start(timeoutMilliseconds_);
    process_.start(program, arguments);
    if (input) {
        process_.write(*input);
        process_.closeWriteChannel();
    }
}

void BoundedProcessRun::collectOutput()
{
    // Needed because the exit handler calls this even when output goes to the null device.
    if (maximumOutputSize_ == 0) {
        return;
    }
    output_ += process_.readAllStandardOutput();
    // With a limit of 1024, a read bringing the total to 1500 fails the run; the output is then
    // incomplete.
    if (output_.size() > maximumOutputSize_) {
        finish(false);
    }
}

void BoundedProcessRun::collectErrors()
{
    // Read all, so the program never waits on a full pipe; keep only the first bytes.
    const QByteArray errors = process_.readAllStandardError();
    // With 100 bytes kept, 80 held and a 50-byte chunk, 20 are kept; once full, nothing more is
    // added.
    errorOutput_ += errors.first(std::min(errors.size(), keptErrorSize_ - errorOutput_.size()));
}

void BoundedProcessRun::finish(bool succeeded)
{
    // Exit, start failure, deadline and oversized output can each arrive; only the first counts.
    if (done_) {
        return;
    }
    done_ = true;
    deadline_.stop();
    stopProcess();
    emit finished(succeeded);
}

void BoundedProcessRun::stopProcess()
{
    // Disconnected first so the signals caused by the kill cannot re-enter `finish`.
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // Waits for the killed process, so none is left running when the object goes.
        process_.waitForFinished();
    }
}

} // namespace corvane
