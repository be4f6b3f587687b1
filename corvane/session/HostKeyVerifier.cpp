#include "corvane/session/HostKeyVerifier.h"

#include "corvane/catalogue/SSHUserHome.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

QString systemErrorText(const QString &path, int error)
{
    return path + QStringLiteral(": ") + qt_error_string(error);
}

// 0 once every byte is written, else the errno of the write that failed.
int writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count > 0) {
            written += count;
        } else if (count == -1 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// Whether a line break must come first: the file has bytes and its last one is not a line
// feed. A new or empty file starts with the block itself.
bool needsLeadingLineFeed(int fd, off_t size)
{
    if (size == 0) {
        return false;
    }
    char last = 0;
    ssize_t count;
    do {
        count = ::pread(fd, &last, 1, size - 1);
    } while (count == -1 && errno == EINTR);
    return count == 1 && last != '\n';
}

// Held for the whole of one append, so another Calvero appending at the same moment cannot
// decide its line break from a file that is about to change.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(int fd)
        : fd_(fd)
    {
        while (::flock(fd_, LOCK_EX) == -1 && errno == EINTR) {
        }
    }
    ~ExclusiveFileLock() { ::flock(fd_, LOCK_UN); }

    ExclusiveFileLock(const ExclusiveFileLock &) = delete;
    ExclusiveFileLock &operator=(const ExclusiveFileLock &) = delete;

private:
    int fd_;
};

// The block as whole lines: ended by a line feed, with a line break before it when the file's
// last line lacks one.
QByteArray appendedBytes(int fd, off_t size, const QString &block)
{
    QByteArray bytes;
    if (needsLeadingLineFeed(fd, size)) {
        bytes += '\n';
    }
    bytes += block.toUtf8();
    if (!bytes.endsWith('\n')) {
        bytes += '\n';
    }
    return bytes;
}

struct OpenedFile {
    int fd = -1;
    int error = 0; // the errno of a failed open, read before anything else can change it
};

// Read and write: the last byte decides whether a line break comes first. Never a controlling
// terminal, and never a wait for a reader, should something other than a file have taken its place.
OpenedFile openForAppend(const QByteArray &path)
{
    const int fd =
        ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    return {fd, fd == -1 ? errno : 0};
}

// 0 when the folder is there (made now or before), else why it could not be made.
int makePrivateFolder(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A key appended to a device, a pipe or a directory is not kept, and ssh would never find it.
QString notARegularFileText(const QString &path)
{
    return path + QStringLiteral(" is not a regular file, so the key can’t be kept there. Replace it with a "
                                 "regular file (or remove it) and try again.");
}

// Whatever the path names, following links; nothing when it does not exist yet.
std::optional<mode_t> fileTypeAt(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mode & S_IFMT;
}

} // namespace

HostKeyVerifier::HostKeyVerifier(QString sshKeygenPath, QString homeDirectory)
    : sshKeygenPath_(std::move(sshKeygenPath))
    , homeDirectory_(std::move(homeDirectory))
    , knownHostsFiles_{QDir(sshDirectoryPath()).filePath(QStringLiteral("known_hosts"))}
{
}

QString HostKeyVerifier::sshDirectoryPath() const
{
    const QString home = homeDirectory_.isEmpty() ? sshUserHome() : homeDirectory_;
    return QDir(home).filePath(QStringLiteral(".ssh"));
}

void HostKeyVerifier::setKnownHostsFiles(QStringList files)
{
    knownHostsFiles_ = std::move(files);
}

QString HostKeyVerifier::knownHostsPath() const
{
    return knownHostsFiles_.value(0);
}

QString HostKeyVerifier::knownHostsPathIfNotDefault() const
{
    const QString path = knownHostsPath();
    return path == QDir(sshDirectoryPath()).filePath(QStringLiteral("known_hosts")) ? QString() : path;
}

QString HostKeyVerifier::lookupTarget(const QString &host, int64_t port)
{
    return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QStringList HostKeyVerifier::scanArguments(const QString &host, int64_t port)
{
    QStringList arguments{QStringLiteral("-H")};
    if (port != 22) {
        arguments << QStringLiteral("-p") << QString::number(port);
    }
    arguments << host;
    return arguments;
}

QStringList HostKeyVerifier::filesToLookUp() const
{
    QStringList files;
    for (const QString &file : knownHostsFiles_) {
        // ssh-keygen would wait for a writer on a pipe until its bound; a device or directory
        // holds no keys either. A missing file is left to ssh-keygen, which finds nothing there.
        if (const std::optional<mode_t> type = fileTypeAt(file); !type || *type == S_IFREG) {
            files.append(file);
        }
    }
    return files;
}

QStringList HostKeyVerifier::lookupArguments(const QString &file, const QString &host, int64_t port)
{
    return {QStringLiteral("-f"), file, QStringLiteral("-F"), lookupTarget(host, port)};
}

std::optional<QString> HostKeyVerifier::appendToKnownHosts(const QString &block) const
{
    if (block.isEmpty()) {
        return std::nullopt;
    }
    const QString path = knownHostsPath();
    if (path.isEmpty()) {
        return QStringLiteral("ssh is set to keep no known-hosts file (UserKnownHostsFile none), so the key "
                              "can’t be kept. Name a file in your ssh configuration and try again.");
    }
    if (const std::optional<mode_t> type = fileTypeAt(path); type && *type != S_IFREG) {
        return notARegularFileText(path);
    }
    OpenedFile file = openForAppend(QFile::encodeName(path));
    const QString directory = sshDirectoryPath();
    if (file.error == ENOENT && QFileInfo(path).absolutePath() == QFileInfo(directory).absoluteFilePath()) {
        // A user who never ran ssh has no ~/.ssh yet: it is made private, as ssh makes it.
        if (const int error = makePrivateFolder(QFile::encodeName(directory)); error != 0) {
            return systemErrorText(directory, error);
        }
        file = openForAppend(QFile::encodeName(path));
    }
    if (file.fd == -1) {
        return systemErrorText(path, file.error);
    }
    const int fd = file.fd;
    std::optional<QString> error;
    {
        const ExclusiveFileLock lock(fd);
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            error = systemErrorText(path, errno);
        } else if (!S_ISREG(status.st_mode)) {
            error = notARegularFileText(path); // it changed since it was looked at
        } else if (const int writeError = writeAll(fd, appendedBytes(fd, status.st_size, block))) {
            error = systemErrorText(path, writeError);
            // A torn line would be read as a broken key; the file goes back to what it was.
            while (::ftruncate(fd, status.st_size) == -1 && errno == EINTR) {
            }
        }
    }
    ::close(fd);
    return error;
}

} // namespace corvane
