#pragma once

#include "corvane/catalogue/StoreError.h"

#include <QString>

#include <functional>
#include <variant>

namespace corvane {

// One Calvero process owns a store: it holds an exclusive lock on a file beside the store for as
// long as it has the store open. The kernel drops the lock when the process ends however it ends,
// so a lock left by a killed Calvero is simply taken over. SQLite's own locks on the store file are
// left alone: this lock lives on a file of its own. A holder removes the file as it lets go, so a lock
// once taken is checked to be on the file still named, and taken again when it is not.
class StoreLock {
public:
    static constexpr const char *lockFileSuffix = ".lock";

    // Takes the lock of `storeFile` (the file a link to the store leads to); `shownPath` is the path
    // the user knows the store by. The reason when another Calvero holds it or it cannot be taken.
    // `afterOpen`, when given, runs each time the lock file has been opened and is not yet locked:
    // the moment another Calvero may let go of it and remove it.
    static std::variant<StoreLock, StoreError> take(const QString &storeFile, const QString &shownPath,
                                                    const std::function<void()> &afterOpen = {});

    StoreLock(StoreLock &&other) noexcept;
    StoreLock &operator=(StoreLock &&) = delete;
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    // Lets go of the lock. Its file goes with it when this lock made it or the store was used; a
    // refused store keeps what stood beside it.
    ~StoreLock();

    // The store was opened under this lock: its file is removed when the lock is let go.
    void removeFileWhenReleased() { removeFile_ = true; }
    const QString &filePath() const { return path_; }

private:
    StoreLock(int descriptor, QString path, bool made);

    int descriptor_;
    QString path_;
    bool removeFile_;
};

} // namespace corvane
