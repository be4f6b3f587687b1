#pragma once

// A real sshd on 127.0.0.1 for end-to-end tests, with keys made for the test in a temporary
// directory, and an ssh wrapper that points the real client at the test's known-hosts file
// (ssh takes its home from the password database, not from $HOME).

#include "corvane/session/SSHToolPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::testing {

class LoopbackSshd {
public:
    // With a banner, the server shows it before authentication, and the client is as talkative
    // as ssh is by default (quieter, it shows no banner).
    explicit LoopbackSshd(QByteArray banner = {})
        : banner_(std::move(banner))
    {
        if (!QFile::exists("/usr/sbin/sshd") || !directory_.isValid()) {
            error_ = "no sshd";
            return;
        }
        QDir().mkpath(homeDirectory() + "/.ssh");
        QFile::setPermissions(homeDirectory() + "/.ssh",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (::geteuid() == 0 && !QDir().mkpath("/run/sshd")) { // privilege separation needs it
            error_ = "cannot create /run/sshd";
            return;
        }
        if (!makeKey("host_ed25519") || !makeKey("client_ed25519")) {
            error_ = "ssh-keygen failed";
            return;
        }
        QFile::copy(path("client_ed25519.pub"), path("authorized_keys"));
        if (!banner_.isEmpty()) {
            writeFile("banner", banner_);
        }
        writeClientConfiguration();
        start();
    }

    ~LoopbackSshd() { stop(); }

    bool isRunning() const { return error_.isEmpty(); }
    const QString &error() const { return error_; }
    int port() const { return port_; }
    QString path(const QString &name) const { return directory_.filePath(name); }
    QString homeDirectory() const { return path("home"); }
    QString knownHostsFile() const { return homeDirectory() + "/.ssh/known_hosts"; }
    QString clientKey() const { return path("client_ed25519"); }
    QString sshWrapper() const { return path("ssh"); }
    static QString userName() { return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name); }

    // The known-hosts line of the current host key, as ssh writes it for this port.
    QByteArray knownHostsLine() const
    {
        QFile key(path("host_ed25519.pub"));
        key.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = key.readAll().trimmed().split(' ');
        return QStringLiteral("[127.0.0.1]:%1 ").arg(port_).toUtf8() + fields[0] + ' ' + fields[1] + '\n';
    }

    // Writes the current host key as the only known host, as if the user had trusted it.
    bool trustHostKey() const
    {
        QFile knownHosts(knownHostsFile());
        return knownHosts.open(QIODevice::WriteOnly) && knownHosts.write(knownHostsLine()) > 0;
    }

    // Restarts the server on the same port with a new host key.
    bool changeHostKey()
    {
        stop();
        QFile::remove(path("host_ed25519"));
        QFile::remove(path("host_ed25519.pub"));
        if (!makeKey("host_ed25519")) {
            return false;
        }
        error_.clear();
        start(port_);
        return isRunning();
    }

    void stop()
    {
        if (sshd_.state() != QProcess::NotRunning) {
            // Connection handlers end on their own once their client left; stopping the
            // listener first would orphan them.
            const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(sshd_.processId());
            for (int wait = 0; wait < 500; ++wait) {
                QFile file(children);
                if (!file.open(QIODevice::ReadOnly) || file.readAll().trimmed().isEmpty()) {
                    break;
                }
                QThread::msleep(10);
            }
            sshd_.terminate();
            if (!sshd_.waitForFinished(5000)) {
                sshd_.kill();
                sshd_.waitForFinished(5000);
            }
        }
    }

private:
    bool makeKey(const QString &name)
    {
        return QProcess::execute(defaultSshKeygenPath(), {"-q", "-t", "ed25519", "-N", "", "-C",
                                                          "calvero-test", "-f", path(name)}) == 0;
    }

    static int freePort()
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
        ::close(socket);
        return ntohs(address.sin_port);
    }

    static bool accepts(int port)
    {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(socket);
        return connected;
    }

    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }

    void writeClientConfiguration()
    {
        writeFile("ssh_config", QStringLiteral("UserKnownHostsFile %1\n"
                                               "GlobalKnownHostsFile /dev/null\n"
                                               "StrictHostKeyChecking yes\n"
                                               "BatchMode yes\n"
                                               "IdentitiesOnly yes\n"
                                               "LogLevel %2\n")
                                    .arg(knownHostsFile(), banner_.isEmpty() ? "ERROR" : "INFO")
                                    .toUtf8());
        writeFile("ssh", QStringLiteral("#!/bin/sh\nexec '%1' -F '%2' \"$@\"\n")
                             .arg(defaultSshPath(), path("ssh_config"))
                             .toUtf8());
        QFile::setPermissions(path("ssh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The account's own dotfiles (version managers and their locks among them) can keep a login
    // shell from its prompt for many seconds when tests log in side by side: a plain shell serves.
    // sshd starts it through the account's shell, and bash reads ~/.bashrc when sshd starts it
    // at the outermost level; SHLVL (set in the server's configuration) says it is not.
    void writeLoginShell()
    {
        writeFile("login-shell",
                  "#!/bin/sh\n"
                  "[ -n \"$SSH_ORIGINAL_COMMAND\" ] && exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n"
                  "exec /bin/sh -i\n");
        QFile::setPermissions(path("login-shell"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void start(int port = 0)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = port ? port : freePort();
            writeLoginShell();
            writeFile("sshd_config",
                      QStringLiteral("ListenAddress 127.0.0.1\n"
                                     "HostKey %1\n"
                                     "AuthorizedKeysFile %2\n"
                                     "StrictModes no\n"
                                     "UsePAM no\n"
                                     "PermitRootLogin yes\n"
                                     "PasswordAuthentication no\n"
                                     "KbdInteractiveAuthentication no\n"
                                     "PrintMotd no\n"
                                     "PrintLastLog no\n"
                                     "PidFile none\n"
                                     "SetEnv SHLVL=1\n"
                                     "ForceCommand %3\n"
                                     "%4")
                          .arg(path("host_ed25519"), path("authorized_keys"), path("login-shell"),
                               banner_.isEmpty() ? QString() : "Banner " + path("banner") + "\n")
                          .toUtf8());
            sshd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            sshd_.start("/usr/sbin/sshd",
                        {"-D", "-e", "-f", path("sshd_config"), "-p", QString::number(port_)});
            if (!sshd_.waitForStarted(5000)) {
                break;
            }
            for (int wait = 0; wait < 500 && sshd_.state() == QProcess::Running; ++wait) {
                if (accepts(port_)) {
                    return;
                }
                QThread::msleep(10);
            }
            stop();
        }
        error_ = "sshd did not start";
    }

    QByteArray banner_;
    QTemporaryDir directory_;
    QProcess sshd_;
    int port_ = 0;
    QString error_;
};

} // namespace corvane::testing
