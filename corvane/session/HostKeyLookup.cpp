/*
 * Runs ssh-keygen on one known-hosts file at a time. Each run's result either ends the lookup,
 * when the host is found, or starts the run on the next file. Running out of files ends it with
 * the host unknown.
 */
#include "corvane/session/HostKeyLookup.h"

#include "corvane/session/HostKeyVerifier.h"

namespace corvane {

HostKeyLookup::HostKeyLookup(const HostKeyVerifier &verifier, const QString &host, int64_t port)
    : sshKeygenPath_(verifier.sshKeygenPath())
    , files_(verifier.filesToLookUp())
    , host_(host)
    , port_(port)
{
}

void HostKeyLookup::start()
{
    lookUpNext();
}

void HostKeyLookup::lookUpNext()
{
    // next_ only grows, so each file is looked up at most once, in the verifier's order.
    if (next_ == files_.size()) {
        emit finished();
        return;
    }
    const QString &file = files_.at(next_++);
    if (run_) {
        // Inside the last run's own signal: it goes from the event loop.
        run_->disconnect(this);
        run_.release()->deleteLater();
    }
    run_ = std::make_unique<BoundedProcessRun>(0, timeoutMilliseconds);
    connect(run_.get(), &BoundedProcessRun::finished, this, &HostKeyLookup::runFinished);
    run_->start(sshKeygenPath_, HostKeyVerifier::lookupArguments(file, host_, port_));
}

void HostKeyLookup::runFinished(bool found)
{
    // A found host ends the search at once, and later files are never run.
    if (found) {
        known_ = true;
        emit finished();
        return;
    }
    lookUpNext();
}

} // namespace corvane
