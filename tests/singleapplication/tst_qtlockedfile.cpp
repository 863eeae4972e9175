/*
 * Checks a file lock that is built on a named semaphore of 100 slots and a named mutex, both keyed
 * by the file's lower-cased absolute path. A shared lock costs one slot and an exclusive lock all
 * 100, so the tests compare the number of free slots as well as the results of lock() and
 * unlock(). Cases between processes start a helper that prints "locked" once it holds the lock and
 * keeps it until its input is closed or it is killed. Reading that line first is what puts the two
 * processes in a known order.
 */
#include "helperprocess.h"
#include "kernel32_diagnostics.h"
#include "qtlockedfile.h"
#include "warningcollector.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using SharedTools::QtLockedFile;

class tst_QtLockedFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lockOnClosedFileFails();
    void relockingSameKindIsImmediate();
    void unlockWithoutLockKeepsFile();
    void unlockAfterWriteLockRemovesFile();
    void failedAttemptLeavesCountsAlone_data();
    void failedAttemptLeavesCountsAlone();
    void hundredReadersThenNoMore();
    void pathsDifferingInCaseShareOneLock();
    void destructorGivesLockBack();
    void helperLockBlocksOthers_data();
    void helperLockBlocksOthers();
    void blockingWriteLockWaitsForReader();
    void failedUpgradeKeepsSharedLock();
    void killedHolderReleasesLock();

private:
    QString path(const QString &name) const { return dir->filePath(name); }
    // Builds the semaphore's name from the path, so prefix and lower-casing must match those of
    // the lock exactly. The result is -1 when no such semaphore exists, otherwise 100 less the
    // slots taken: 98 with two readers, 0 with a writer.
    static LONG freeSlots(const QString &file)
    {
        const QString name = QLatin1String("QtLockedFile semaphore ")
            + QFileInfo(file).absoluteFilePath().toLower();
        return Kernel32_FreeSemaphoreSlots(reinterpret_cast<LPCWSTR>(name.utf16()), 100);
    }
    // Shows whether an attempt gave the mutex back; one left taken after a failed lock() would
    // hold up later callers.
    static bool mutexFree(const QString &file)
    {
        const QString name
            = QLatin1String("QtLockedFile mutex ") + QFileInfo(file).absoluteFilePath().toLower();
        return Kernel32_IsMutexFree(reinterpret_cast<LPCWSTR>(name.utf16()));
    }

    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test runs this before each test function and each data row. Replacing the pointer deletes the
// previous folder, so a file name used twice, as in the data-driven tests, starts without a file
// and under a new path.
void tst_QtLockedFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_QtLockedFile::lockOnClosedFileFails()
{
    QtLockedFile file(path(QStringLiteral("closed")));
    WarningCollector collector;
    QVERIFY(!file.lock(QtLockedFile::ExclusiveLock, false));
    QCOMPARE(collector.warnings,
             QStringList { QStringLiteral("QtLockedFile::lock(): file is not opened") });
    QVERIFY(!file.holdsLock());
    QCOMPARE(freeSlots(file.fileName()), LONG(-1)); // no kernel object was made
}

void tst_QtLockedFile::relockingSameKindIsImmediate()
{
    QtLockedFile file(path(QStringLiteral("twice")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
    // All 100 slots are already taken, so a second real acquisition could not succeed without
    // waiting; true here means the lock already held was recognised.
    QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
    QCOMPARE(freeSlots(file.fileName()), LONG(0));
    QVERIFY(file.unlock());
    // One unlock() ends both lock() calls, so locks do not nest. A count of 100 instead of -1 also
    // shows that the semaphore outlives the unlock while the file object exists.
    QCOMPARE(freeSlots(file.fileName()), LONG(100));
}

void tst_QtLockedFile::unlockWithoutLockKeepsFile()
{
    QtLockedFile file(path(QStringLiteral("plain")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Without a lock, unlock() succeeds and leaves the file open and on disk, unlike the release
    // of an exclusive lock.
    QVERIFY(file.unlock());
    QVERIFY(file.isOpen());
    QVERIFY(QFileInfo::exists(file.fileName()));
}

void tst_QtLockedFile::unlockAfterWriteLockRemovesFile()
{
    QtLockedFile file(path(QStringLiteral("written")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.lock(QtLockedFile::ExclusiveLock, true));
    QVERIFY(file.holdsLock());
    // Releasing an exclusive lock also closes and deletes the file, so the object has to be opened
    // again before another lock(), and a second unlock() fails with a warning.
    QVERIFY(file.unlock());
    QVERIFY(!file.holdsLock());
    QVERIFY(!file.isOpen());
    QVERIFY(!QFileInfo::exists(file.fileName()));

    WarningCollector collector;
    QVERIFY(!file.unlock());
    QCOMPARE(collector.warnings,
             QStringList { QStringLiteral("QtLockedFile::unlock(): file is not opened") });
}

void tst_QtLockedFile::failedAttemptLeavesCountsAlone_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("attempt");
    // The count that the holder alone accounts for: 100 - 1 = 99 for a reader, 0 for a writer.
    QTest::addColumn<int>("freeAfter");
    QTest::newRow("write while reading")
        << int(QtLockedFile::SharedLock) << int(QtLockedFile::ExclusiveLock) << 99;
    QTest::newRow("read while writing")
        << int(QtLockedFile::ExclusiveLock) << int(QtLockedFile::SharedLock) << 0;
    QTest::newRow("write while writing")
        << int(QtLockedFile::ExclusiveLock) << int(QtLockedFile::ExclusiveLock) << 0;
}

void tst_QtLockedFile::failedAttemptLeavesCountsAlone()
{
    QFETCH(int, held);
    QFETCH(int, attempt);
    QFETCH(int, freeAfter);
    const QString name = path(QStringLiteral("shared"));
    QtLockedFile holder(name);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QVERIFY(holder.lock(QtLockedFile::LockKind(held), false));

    QtLockedFile other(name);
    QVERIFY(other.open(QIODevice::ReadWrite));
    WarningCollector collector;
    // A writer that meets a reader finds 99 slots where it needs 100; whatever it took on the way
    // must be back when lock() returns.
    QVERIFY(!other.lock(QtLockedFile::LockKind(attempt), false));
    // Being refused is an ordinary outcome, so it must not warn as locking a closed file does.
    QVERIFY(collector.warnings.isEmpty());
    QVERIFY(!other.holdsLock());
    QCOMPARE(freeSlots(name), LONG(freeAfter));
    QVERIFY(mutexFree(name));
}

void tst_QtLockedFile::hundredReadersThenNoMore()
{
    const QString name = path(QStringLiteral("readers"));
    std::vector<std::unique_ptr<QtLockedFile>> readers;
    for (int i = 0; i < 100; ++i) {
        readers.push_back(std::make_unique<QtLockedFile>(name));
        QVERIFY(readers.back()->open(QIODevice::ReadWrite));
        QVERIFY2(readers.back()->lock(QtLockedFile::SharedLock, false),
                 qPrintable(QString::number(i)));
    }
    QtLockedFile extra(name);
    QVERIFY(extra.open(QIODevice::ReadWrite));
    QVERIFY(!extra.lock(QtLockedFile::SharedLock, false));
    QVERIFY(!extra.lock(QtLockedFile::ExclusiveLock, false));

    // Destroying one reader frees exactly one slot, which the extra reader can then take; the two
    // refusals before must not have used any up.
    readers.pop_back();
    QVERIFY(extra.lock(QtLockedFile::SharedLock, false));
}

void tst_QtLockedFile::pathsDifferingInCaseShareOneLock()
{
    // Both spellings give the same lower-cased object name, so they compete for one lock whether
    // or not the file system sees one file.
    QtLockedFile upper(path(QStringLiteral("Abc-lockfile")));
    QtLockedFile lower(path(QStringLiteral("abc-lockfile")));
    QVERIFY(upper.open(QIODevice::ReadWrite));
    QVERIFY(lower.open(QIODevice::ReadWrite));
    QVERIFY(upper.lock(QtLockedFile::ExclusiveLock, false));
    QVERIFY(!lower.lock(QtLockedFile::SharedLock, false));
    QVERIFY(upper.unlock());
    QVERIFY(lower.lock(QtLockedFile::ExclusiveLock, false));
}

void tst_QtLockedFile::destructorGivesLockBack()
{
    const QString name = path(QStringLiteral("destroyed"));
    {
        // No unlock() is called in this scope, so the destructor has to release the lock and
        // delete the file.
        QtLockedFile file(name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.lock(QtLockedFile::ExclusiveLock, false));
        QCOMPARE(freeSlots(name), LONG(0));
    }
    QVERIFY(!QFileInfo::exists(name));
    // The last handle is gone, so the object itself is gone with it.
    QCOMPARE(freeSlots(name), LONG(-1));
    QtLockedFile again(name);
    QVERIFY(again.open(QIODevice::ReadWrite));
    QVERIFY(again.lock(QtLockedFile::ExclusiveLock, false));
}

void tst_QtLockedFile::helperLockBlocksOthers_data()
{
    QTest::addColumn<QString>("helperMode");
    QTest::addColumn<bool>("readAllowed");
    QTest::addColumn<int>("freeWhileHeld");
    QTest::newRow("helper reads") << QStringLiteral("shared") << true << 99;
    QTest::newRow("helper writes") << QStringLiteral("exclusive") << false << 0;
}

void tst_QtLockedFile::helperLockBlocksOthers()
{
    QFETCH(QString, helperMode);
    QFETCH(bool, readAllowed);
    QFETCH(int, freeWhileHeld);
    const QString name = path(QStringLiteral("crossprocess"));
    HelperProcess helper({ QStringLiteral("lock"), name, helperMode });
    QCOMPARE(helper.nextLine(), QByteArray("locked"));
    QCOMPARE(freeSlots(name), LONG(freeWhileHeld));

    QtLockedFile mine(name);
    QVERIFY(mine.open(QIODevice::ReadWrite));
    WarningCollector collector;
    // The exclusive attempt comes first, while this object holds nothing; after a shared lock it
    // would test an upgrade instead.
    QVERIFY(!mine.lock(QtLockedFile::ExclusiveLock, false));
    QCOMPARE(mine.lock(QtLockedFile::SharedLock, false), readAllowed);
    QVERIFY(collector.warnings.isEmpty());
    // Next to a reading helper this process takes a second slot, 99 - 1 = 98; next to a writing
    // one the count stays 0.
    QCOMPARE(freeSlots(name), LONG(readAllowed ? freeWhileHeld - 1 : freeWhileHeld));
    QVERIFY(mutexFree(name));
}

void tst_QtLockedFile::blockingWriteLockWaitsForReader()
{
    const QString name = path(QStringLiteral("waiting"));
    HelperProcess reader({ QStringLiteral("lock"), name, QStringLiteral("shared") });
    QCOMPARE(reader.nextLine(), QByteArray("locked"));
    QtLockedFile writer(name);
    QVERIFY(writer.open(QIODevice::ReadWrite));
    QVERIFY(!writer.lock(QtLockedFile::ExclusiveLock, false));
    reader.closeInput(); // the reader lets go once it sees the end of its input
    // Called before finish(), because waiting for the helper's exit first would leave nothing for
    // the blocking call to wait for.
    QVERIFY(writer.lock(QtLockedFile::ExclusiveLock, true));
    QVERIFY(reader.finish());
    QCOMPARE(reader.process.exitCode(), 0);
}

// A reader that cannot become the writer at once is still a reader afterwards, and a writer
// that steps down keeps its reader's slot.
void tst_QtLockedFile::failedUpgradeKeepsSharedLock()
{
    const QString name = path(QStringLiteral("upgrade"));
    HelperProcess other({ QStringLiteral("lock"), name, QStringLiteral("shared") });
    QCOMPARE(other.nextLine(), QByteArray("locked"));
    QtLockedFile mine(name);
    QVERIFY(mine.open(QIODevice::ReadWrite));
    QVERIFY(mine.lock(QtLockedFile::SharedLock, false));
    QVERIFY(!mine.lock(QtLockedFile::ExclusiveLock, false));
    QVERIFY(mine.holdsLock());
    // Two readers leave 100 - 2 = 98, so the refused upgrade gave up neither this object's slot
    // nor the helper's.
    QCOMPARE(freeSlots(name), LONG(98));
    QVERIFY(mutexFree(name));

    other.closeInput();
    QVERIFY(other.finish());
    // The upgrade does not wait, so the helper must have ended first. It adds the other 99 slots
    // to the one already held; stepping down afterwards returns those 99.
    QVERIFY(mine.lock(QtLockedFile::ExclusiveLock, false));
    QCOMPARE(freeSlots(name), LONG(0));
    QVERIFY(mine.lock(QtLockedFile::SharedLock, false));
    QCOMPARE(freeSlots(name), LONG(99));
}

void tst_QtLockedFile::killedHolderReleasesLock()
{
    const QString name = path(QStringLiteral("crashed"));
    HelperProcess holder({ QStringLiteral("lock"), name, QStringLiteral("exclusive") });
    QCOMPARE(holder.nextLine(), QByteArray("locked"));
    QtLockedFile mine(name);
    QVERIFY(mine.open(QIODevice::ReadWrite));
    QVERIFY(!mine.lock(QtLockedFile::ExclusiveLock, false));

    // A killed process runs neither unlock() nor a destructor, yet the next attempt must succeed
    // without waiting and the count must be whole again: 0 while held, 100 after unlock().
    holder.crash();
    QVERIFY(mine.lock(QtLockedFile::ExclusiveLock, false));
    QCOMPARE(freeSlots(name), LONG(0));
    QVERIFY(mine.unlock());
    QCOMPARE(freeSlots(name), LONG(100));
}

// A core application without a GUI is enough here. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_QtLockedFile)
#include "tst_qtlockedfile.moc"
