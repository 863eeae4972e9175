#pragma once

#include <QFile>

#include "kernel32.h"

namespace SharedTools {

// A QFile with a cross-process advisory lock: up to MaxReaders shared holders, or one
// exclusive holder. The lock is a pair of named kernel objects derived from the file's
// absolute path (case-insensitively), not a file-system lock; releasing it closes and deletes
// the file.
class QtLockedFile : public QFile
{
public:
    enum LockKind { Unlocked = 0, SharedLock = 1, ExclusiveLock = 2 };

    QtLockedFile();
    explicit QtLockedFile(const QString &name);
    ~QtLockedFile() override;

    bool lock(LockKind mode, bool block = true);
    bool unlock();
    bool holdsLock() const;

    static constexpr int MaxReaders = 100;

private:
    Q_DISABLE_COPY(QtLockedFile)
    bool releaseSlots(int count);
    QString objectName(const char *prefix) const;

    HANDLE m_semaphore = nullptr;
    HANDLE m_mutex = nullptr;
    LockKind m_lockMode = Unlocked;
};

} // namespace SharedTools
