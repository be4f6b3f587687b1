#include "corvane/catalogue/StoreLock.h"

#include "corvane/catalogue/StoreFailureText.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

StoreError inUseError(const QString &shownPath)
{
    return storeError(shownPath, StoreAccess::opening,
                      {QStringLiteral("another Calvero is using it"),
                       QStringLiteral("Use the Calvero that is already open, or quit it")});
}

StoreError cannotLockError(const QString &shownPath, const QString &lockPath, int error)
{
    const StoreProblem cause =
        error == ELOOP || error == EINVAL
            ? StoreProblem{QStringLiteral("it is not a regular file"), QStringLiteral("Move it away")}
            : storeProblemOf(0, error, qt_error_string(error), lockPath);
    return storeError(
        shownPath, StoreAccess::opening,
        {QStringLiteral("its lock file %1 cannot be used: %2").arg(lockPath, cause.reason), cause.remedy});
}

struct OpenedLockFile {
    int descriptor = -1;
    int error = 0;     // the errno of a failed open
    bool made = false; // this call created it
};

// The lock file as it is named now: created when missing, never through a link, and never anything
// but a plain file.
OpenedLockFile openLockFile(const QByteArray &path)
{
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const int made = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0600);
    if (made >= 0 || errno != EEXIST) {
        return {made, made >= 0 ? 0 : errno, true};
    }
    const int found = ::open(path.constData(), flags);
    return {found, found >= 0 ? 0 : errno, false};
}

bool sameFile(int descriptor, const QByteArray &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(descriptor, &held) == 0 && ::stat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

std::variant<StoreLock, StoreError> StoreLock::take(const QString &storeFile, const QString &shownPath,
                                                    const std::function<void()> &afterOpen)
{
    const QString path = storeFile + QLatin1String(lockFileSuffix);
    const QByteArray encoded = QFile::encodeName(path);
    // A holder removes the file as it lets go, so the file locked may no longer be the one named:
    // then the lock is worth nothing and is taken again on the file that stands there now.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const OpenedLockFile opened = openLockFile(encoded);
        if (opened.descriptor < 0) {
            if (opened.error == ENOENT && !opened.made) {
                continue; // removed by its holder since it was found
            }
            return cannotLockError(shownPath, path, opened.error);
        }
        const int descriptor = opened.descriptor;
        const bool made = opened.made;
        struct stat info {};
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(descriptor);
            return cannotLockError(shownPath, path, EINVAL);
        }
        if (afterOpen) {
            afterOpen();
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (made && error != EWOULDBLOCK) {
                ::unlink(encoded.constData());
            }
            ::close(descriptor);
            return error == EWOULDBLOCK ? inUseError(shownPath) : cannotLockError(shownPath, path, error);
        }
        if (sameFile(descriptor, encoded)) {
            return StoreLock(descriptor, path, made);
        }
        ::close(descriptor);
    }
    return inUseError(shownPath);
}

StoreLock::StoreLock(int descriptor, QString path, bool made)
    : descriptor_(descriptor)
    , path_(std::move(path))
    , removeFile_(made)
{
}

StoreLock::StoreLock(StoreLock &&other) noexcept
    : descriptor_(other.descriptor_)
    , path_(std::move(other.path_))
    , removeFile_(other.removeFile_)
{
    other.descriptor_ = -1;
}

StoreLock::~StoreLock()
{
    if (descriptor_ < 0) {
        return;
    }
    // Removed while still held, so no one takes a lock on a file that is about to go.
    if (removeFile_) {
        ::unlink(QFile::encodeName(path_).constData());
    }
    ::close(descriptor_);
}

} // namespace corvane
