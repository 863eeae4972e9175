#include "qtlockedfile.h"

#include <QFileInfo>

namespace SharedTools {

namespace {

// The system's text for an error code, without its final line feed.
QByteArray errorText(DWORD code)
{
    LPSTR buffer = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                   reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    QString text;
    if (buffer) {
        text = QString::fromLocal8Bit(buffer);
        LocalFree(buffer);
    }
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.toLatin1();
}

QByteArray lastErrorText()
{
    return errorText(GetLastError());
}

} // namespace

QtLockedFile::QtLockedFile() = default;

QtLockedFile::QtLockedFile(const QString &name)
    : QFile(name)
{
}

QtLockedFile::~QtLockedFile()
{
    if (isOpen())
        unlock();
    if (m_mutex) {
        if (!CloseHandle(m_mutex))
            qWarning("QtLockedFile::~QtLockedFile(): CloseHandle (mutex): %s",
                     lastErrorText().constData());
        m_mutex = nullptr;
    }
    if (m_semaphore) {
        if (!CloseHandle(m_semaphore))
            qWarning("QtLockedFile::~QtLockedFile(): CloseHandle (semaphore): %s",
                     lastErrorText().constData());
        m_semaphore = nullptr;
    }
}

QString QtLockedFile::objectName(const char *prefix) const
{
    return QLatin1String(prefix) + QFileInfo(*this).absoluteFilePath().toLower();
}

bool QtLockedFile::holdsLock() const
{
    return m_lockMode != Unlocked;
}

bool QtLockedFile::releaseSlots(int count)
{
    if (!ReleaseSemaphore(m_semaphore, count, nullptr)) {
        qWarning("QtLockedFile::unlock(): ReleaseSemaphore: %s", lastErrorText().constData());
        return false;
    }
    return true;
}

bool QtLockedFile::lock(LockKind mode, bool block)
{
    if (!isOpen()) {
        qWarning("QtLockedFile::lock(): file is not opened");
        return false;
    }
    if (mode == m_lockMode)
        return true;

    // Changing the kind of a held lock, on the same open file (unlike unlock()). Exclusive to
    // shared keeps one slot. Shared to exclusive without waiting keeps its slot while it tries
    // the others, so a failure leaves the shared lock held, as it was; a waiting upgrade gives
    // its slot back first, since two shared holders waiting for each other's slot would wait
    // for ever.
    if (m_lockMode == ExclusiveLock && mode == SharedLock) {
        if (!releaseSlots(MaxReaders - 1))
            return false;
        m_lockMode = SharedLock;
        return true;
    }
    if (m_lockMode != Unlocked && mode == Unlocked) {
        if (!releaseSlots(m_lockMode == SharedLock ? 1 : MaxReaders))
            return false;
        m_lockMode = Unlocked;
        return true;
    }
    if (m_lockMode == SharedLock && block) {
        if (!releaseSlots(1))
            return false;
        m_lockMode = Unlocked;
    }
    const int alreadyHeld = m_lockMode == SharedLock ? 1 : 0;

    const DWORD wait = block ? INFINITE : 0;
    if (!m_semaphore) {
        const QString name = objectName("QtLockedFile semaphore ");
        m_semaphore = CreateSemaphoreW(nullptr, MaxReaders, MaxReaders,
                                       reinterpret_cast<LPCWSTR>(name.utf16()));
        if (!m_semaphore) {
            qWarning("QtLockedFile::lock(): CreateSemaphore: %s", lastErrorText().constData());
            return false;
        }
    }

    bool holdsMutex = false;
    int slotCount = 1;
    if (mode == ExclusiveLock) {
        slotCount = MaxReaders;
        if (!m_mutex) {
            const QString name = objectName("QtLockedFile mutex ");
            m_mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
            if (!m_mutex) {
                qWarning("QtLockedFile::lock(): CreateMutex: %s", lastErrorText().constData());
                return false;
            }
        }
        const DWORD result = WaitForSingleObject(m_mutex, wait);
        if (result == WAIT_TIMEOUT)
            return false;
        if (result == WAIT_FAILED) {
            qWarning("QtLockedFile::lock(): WaitForSingleObject (mutex): %s",
                     lastErrorText().constData());
            return false;
        }
        holdsMutex = true; // signalled or abandoned: ours either way
    }

    for (int taken = 0; taken < slotCount - alreadyHeld; ++taken) {
        const DWORD result = WaitForSingleObject(m_semaphore, wait);
        if (result == WAIT_OBJECT_0)
            continue;
        // Whatever stopped us, the slots this call took go back, so that a failed attempt
        // never leaves part of a lock behind.
        const DWORD waitError = GetLastError();
        if (taken > 0)
            releaseSlots(taken);
        if (holdsMutex)
            ReleaseMutex(m_mutex);
        if (result != WAIT_TIMEOUT)
            qWarning("QtLockedFile::lock(): WaitForSingleObject (semaphore): %s",
                     errorText(waitError).constData());
        return false;
    }

    m_lockMode = mode;
    if (holdsMutex)
        ReleaseMutex(m_mutex);
    return true;
}

bool QtLockedFile::unlock()
{
    if (!isOpen()) {
        qWarning("QtLockedFile::unlock(): file is not opened");
        return false;
    }
    if (!holdsLock())
        return true;
    if (!releaseSlots(m_lockMode == SharedLock ? 1 : MaxReaders))
        return false;
    m_lockMode = Unlocked;
    remove();
    return true;
}

} // namespace SharedTools
