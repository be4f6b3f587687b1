#pragma once

#include "corvane/session/BoundedProcessRun.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace corvane {

class HostKeyVerifier;

// The look-up of a host in the known-hosts files: ssh-keygen run on each file in turn, without
// blocking the event loop, until one knows the host.
class HostKeyLookup : public QObject {
    Q_OBJECT

public:
    // ssh-keygen only reads a local file; a run slower than this is stuck and counts as not found.
    static constexpr int timeoutMilliseconds = 30000;

    // The files and the tool are the verifier's as they stand now.
    HostKeyLookup(const HostKeyVerifier &verifier, const QString &host, int64_t port);

    // Starts the first run; `finished` may come before this returns when there is nothing to run.
    void start();
    // Once finished: whether one of the files knows the host.
    bool isKnown() const { return known_; }

signals:
    void finished();

private:
    void lookUpNext();
    void runFinished(bool found);

    const QString sshKeygenPath_;
    const QStringList files_;
    const QString host_;
    const int64_t port_;
    qsizetype next_ = 0;
    // The run of the file being looked up; a run still going is killed with the lookup.
    std::unique_ptr<BoundedProcessRun> run_;
    bool known_ = false;
};

} // namespace corvane
