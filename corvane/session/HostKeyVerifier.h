#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvane {

// The known-hosts files and the system tools that read them: ssh-keygen to look a host up and
// the append of keys the user trusted. A file is only ever appended to.
class HostKeyVerifier {
public:
    // An empty home means the user's home directory as ssh finds it: the one of the password
    // database, not $HOME. Until told otherwise (`setKnownHostsFiles`), the files are ssh's
    // default, ~/.ssh/known_hosts under that home.
    HostKeyVerifier(QString sshKeygenPath, QString homeDirectory);

    QString sshDirectoryPath() const;
    // The files as ssh names them for a connection ("userknownhostsfile" of `ssh -G`): a host is
    // looked up in all of them, and a trusted key goes to the first, as ssh does. An empty list
    // ("none") knows no host and keeps no key.
    void setKnownHostsFiles(QStringList files);
    const QStringList &knownHostsFiles() const { return knownHostsFiles_; }
    // The file a trusted key goes to: the first; empty when there is none.
    QString knownHostsPath() const;
    // The same, but empty when it is ssh-keygen's default (~/.ssh/known_hosts), which needs no naming.
    QString knownHostsPathIfNotDefault() const;

    // The host as the known-hosts file names it: bare on port 22, else "[host]:port".
    static QString lookupTarget(const QString &host, int64_t port);
    static QStringList scanArguments(const QString &host, int64_t port);

    const QString &sshKeygenPath() const { return sshKeygenPath_; }
    // The known-hosts files ssh-keygen looks a host up in (`HostKeyLookup`), in order: a path that
    // names anything but a regular file knows no host and is left out.
    QStringList filesToLookUp() const;
    // ssh-keygen's arguments that look the host up in one file.
    static QStringList lookupArguments(const QString &file, const QString &host, int64_t port);

    // Appends the block as whole lines: after a line break when the file's last line lacks
    // one, and ended by a line feed; no blank line is added. A missing ~/.ssh is made with
    // mode 0700 (no other folder is made); an existing one is left as it is. Appends of several processes
    // take turns. Existing bytes, the file's mode and a symlink stay as they are; a write that fails part-way
    // is undone. A known-hosts path that names anything but a regular file (a link to /dev/null, a pipe, a
    // directory) is refused. Returns the error text when the file cannot be written.
    std::optional<QString> appendToKnownHosts(const QString &block) const;

private:
    QString sshKeygenPath_;
    QString homeDirectory_;
    QStringList knownHostsFiles_;
};

} // namespace corvane
