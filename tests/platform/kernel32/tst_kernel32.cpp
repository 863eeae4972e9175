/*
 * Checks the kernel32.h calls for named semaphores and mutexes, along with system message texts
 * and session ids. Tests that use a named object draw a random name for it, so runs do not meet
 * each other's objects. For the cross-process cases a helper program takes the object and prints a
 * line; the test waits for that line before it looks at the object, and may then kill the helper.
 * Last errors are read straight after the call they belong to, before another call can change
 * them.
 */
#include "kernel32.h"
#include "kernel32_diagnostics.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

// A unique object name, as UTF-16 for the calls.
struct Name
{
    Name()
        : text(QStringLiteral("tst_kernel32 ") + QUuid::createUuid().toString())
    {
    }
    // The pointer leads into text's own buffer, so it holds only while this Name lives and text is
    // unchanged.
    LPCWSTR get() const { return reinterpret_cast<LPCWSTR>(text.utf16()); }
    QString text;
};

// With the allocate flag the call expects the address of a pointer, passed as if it were a buffer,
// and stores its own allocation there. The text is copied before LocalFree releases that memory. A
// null buffer gives an empty array.
QByteArray systemText(DWORD code)
{
    LPSTR buffer = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                   reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    const QByteArray text(buffer);
    LocalFree(buffer);
    return text;
}

// A helper holding an object; killed on destruction unless it ended.
struct Holder
{
    // Another program can be named to launch the helper indirectly, as the test with a second user
    // does.
    Holder(const QStringList &arguments, const QString &program = QStringLiteral(KERNEL32_HELPER))
    {
        process.start(program, arguments);
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // Returns the next line without its newline. If none arrives within ten seconds the result is
    // empty, so the caller's comparison fails instead of hanging.
    QByteArray line()
    {
        if (!process.canReadLine())
            process.waitForReadyRead(10000);
        return process.readLine().trimmed();
    }
    // SIGKILL cannot be caught, so the helper gets no chance to release or close anything. The
    // wait lets the process be gone before the caller checks what it left behind.
    void crash()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
    QProcess process;
};

} // namespace

class tst_Kernel32 : public QObject
{
    Q_OBJECT

private slots:
    void semaphoreCountsAndPosts();
    void semaphoreOfDeadProcessComesBack();
    void objectLivesWhileHandlesExist();
    void unsupportedCountsAreRefused_data();
    void unsupportedCountsAreRefused();
    void mutexOwnershipAndRecursion();
    void mutexOfDeadOwnerIsAbandoned();
    void badHandles();
    void systemTexts();
    void sessionIsRealUser();
    void otherUsersNeverMeetOurObjects();
};

void tst_Kernel32::semaphoreCountsAndPosts()
{
    Name name;
    HANDLE a = CreateSemaphoreW(nullptr, 100, 100, name.get());
    QVERIFY(a);
    QCOMPARE(GetLastError(), DWORD(ERROR_SUCCESS));
    // Opening an existing name also succeeds; only the last error tells the two cases apart.
    HANDLE b = CreateSemaphoreW(nullptr, 100, 100, name.get());
    QVERIFY(b);
    QCOMPARE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    // 99 slots through one handle and one through the other use up all 100, which shows that both
    // handles draw on one count.
    for (int i = 0; i < 99; ++i)
        QCOMPARE(WaitForSingleObject(a, 0), DWORD(WAIT_OBJECT_0));
    QCOMPARE(WaitForSingleObject(b, INFINITE), DWORD(WAIT_OBJECT_0)); // the last free one
    QCOMPARE(WaitForSingleObject(a, 0), DWORD(WAIT_TIMEOUT));
    QCOMPARE(WaitForSingleObject(b, 0), DWORD(WAIT_TIMEOUT));
    QCOMPARE(Kernel32_FreeSemaphoreSlots(name.get(), 100), LONG(0));

    // Posting more than was taken would pass the maximum.
    QVERIFY(!ReleaseSemaphore(b, 2, nullptr));
    // The count stands at 0 of 100, yet two posts through b are refused: b itself has taken one
    // slot, and a the other 99.
    QCOMPARE(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    QVERIFY(!ReleaseSemaphore(a, 0, nullptr));
    // Starts at -1 so that the expected 0 must have been written by the call.
    LONG previous = -1;
    QVERIFY(ReleaseSemaphore(a, 10, &previous));
    QCOMPARE(previous, LONG(0));
    QCOMPARE(Kernel32_FreeSemaphoreSlots(name.get(), 100), LONG(10));

    // A blocking wait returns as soon as another handle posts.
    std::thread poster([a] {
        Sleep(100);
        ReleaseSemaphore(a, 1, nullptr);
    });
    // Drains the ten posted slots, so that the wait after the loop depends on the post from the
    // thread.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(WaitForSingleObject(b, 0), DWORD(WAIT_OBJECT_0));
    QCOMPARE(WaitForSingleObject(b, INFINITE), DWORD(WAIT_OBJECT_0));
    // The thread uses handle a, so it must end before the handle is closed.
    poster.join();
    QVERIFY(CloseHandle(a));
    QVERIFY(CloseHandle(b));
}

void tst_Kernel32::semaphoreOfDeadProcessComesBack()
{
    Name name;
    // This handle keeps the object in existence after the helper dies.
    HANDLE mine = CreateSemaphoreW(nullptr, 100, 100, name.get());
    QVERIFY(mine);
    Holder holder({ QStringLiteral("semaphore"), name.text, QStringLiteral("60") });
    QCOMPARE(holder.line(), QByteArray("taken"));
    // The helper took 60 of the 100 slots, which leaves 40.
    QCOMPARE(Kernel32_FreeSemaphoreSlots(name.get(), 100), LONG(40));
    holder.crash();
    QCOMPARE(Kernel32_FreeSemaphoreSlots(name.get(), 100), LONG(100));
    // Taking all 100 shows that real waits agree with the reported count.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(CloseHandle(mine));
}

void tst_Kernel32::objectLivesWhileHandlesExist()
{
    Name name;
    HANDLE first = CreateSemaphoreW(nullptr, 100, 100, name.get());
    HANDLE second = CreateSemaphoreW(nullptr, 100, 100, name.get());
    QVERIFY(first && second);
    QCOMPARE(WaitForSingleObject(first, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(CloseHandle(first)); // its slot goes with its handle
    QCOMPARE(Kernel32_FreeSemaphoreSlots(name.get(), 100), LONG(100));
    QVERIFY(CloseHandle(second));
    // With the last handle closed the name has no object, reported as -1 and not as a count of 0.
    QCOMPARE(Kernel32_FreeSemaphoreSlots(name.get(), 100), LONG(-1));
}

void tst_Kernel32::unsupportedCountsAreRefused_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("maximum");
    QTest::newRow("no slots") << 0 << 0;
    QTest::newRow("negative") << -1 << 100;
    QTest::newRow("initial above maximum") << 101 << 100;
    // Windows accepts an initial count below the maximum; here it is refused like the other rows.
    QTest::newRow("initial below maximum") << 50 << 100;
}

void tst_Kernel32::unsupportedCountsAreRefused()
{
    QFETCH(int, initial);
    QFETCH(int, maximum);
    Name name;
    QVERIFY(!CreateSemaphoreW(nullptr, initial, maximum, name.get()));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

void tst_Kernel32::mutexOwnershipAndRecursion()
{
    Name name;
    HANDLE a = CreateMutexW(nullptr, FALSE, name.get());
    HANDLE b = CreateMutexW(nullptr, FALSE, name.get());
    QVERIFY(a && b);
    QCOMPARE(WaitForSingleObject(a, INFINITE), DWORD(WAIT_OBJECT_0));
    QCOMPARE(WaitForSingleObject(a, 0), DWORD(WAIT_OBJECT_0)); // the owner may enter again
    // The same thread times out through its second handle: ownership here goes with the handle
    // too, whereas Windows looks at the thread alone.
    QCOMPARE(WaitForSingleObject(b, 0), DWORD(WAIT_TIMEOUT));
    QVERIFY(!Kernel32_IsMutexFree(name.get()));

    DWORD otherThreadError = 0;
    BOOL otherThreadRelease = TRUE;
    // The last error belongs to the calling thread, so it has to be fetched inside the lambda.
    // Joining at once makes both results ready for the checks below.
    std::thread([&] {
        otherThreadRelease = ReleaseMutex(a);
        otherThreadError = GetLastError();
    }).join();
    QVERIFY(!otherThreadRelease);
    QCOMPARE(otherThreadError, DWORD(ERROR_NOT_OWNER));

    QVERIFY(ReleaseMutex(a));
    QVERIFY(!Kernel32_IsMutexFree(name.get())); // entered twice, released once
    QVERIFY(ReleaseMutex(a));
    QVERIFY(Kernel32_IsMutexFree(name.get()));
    QCOMPARE(WaitForSingleObject(b, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(ReleaseMutex(b));
    // The mutex is free by now, and releasing one that is not owned fails.
    QVERIFY(!ReleaseMutex(b));
    QVERIFY(CloseHandle(a));
    QVERIFY(CloseHandle(b));
}

void tst_Kernel32::mutexOfDeadOwnerIsAbandoned()
{
    Name name;
    HANDLE mine = CreateMutexW(nullptr, FALSE, name.get());
    QVERIFY(mine);
    Holder owner({ QStringLiteral("mutex"), name.text });
    QCOMPARE(owner.line(), QByteArray("owned"));
    QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_TIMEOUT));
    owner.crash();
    // An abandoned result still grants ownership, which is why a release follows.
    QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_ABANDONED));
    QVERIFY(ReleaseMutex(mine));
    QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_OBJECT_0)); // released properly this time
    QVERIFY(ReleaseMutex(mine));
    QVERIFY(CloseHandle(mine));
}

void tst_Kernel32::badHandles()
{
    // Its address is not null, yet no create call returned it.
    int notAHandle = 0;
    QCOMPARE(WaitForSingleObject(&notAHandle, 0), DWORD(WAIT_FAILED));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    QVERIFY(!CloseHandle(&notAHandle));
    QVERIFY(!ReleaseSemaphore(&notAHandle, 1, nullptr));
    Name name;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.get());
    QVERIFY(!ReleaseSemaphore(mutex, 1, nullptr)); // a mutex is no semaphore
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    QVERIFY(CloseHandle(mutex));
    QVERIFY(!CloseHandle(mutex));
}

void tst_Kernel32::systemTexts()
{
    QCOMPARE(systemText(ERROR_TOO_MANY_POSTS),
             QByteArray("Too many posts were made to a semaphore.\r\n"));
    QCOMPARE(systemText(ERROR_INVALID_HANDLE), QByteArray("The handle is invalid.\r\n"));
    LPSTR buffer = nullptr;
    QCOMPARE(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                            0x1234567u, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr),
             DWORD(0));
    // The failed lookup leaves the pointer null, so there is nothing to free.
    QVERIFY(!buffer);
    QCOMPARE(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
}

void tst_Kernel32::sessionIsRealUser()
{
    DWORD session = 12345;
    QVERIFY(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    // The session id reported is the numeric id of the user who runs the process.
    QCOMPARE(session, DWORD(getuid()));
    QVERIFY(ProcessIdToSessionId(1, &session)); // init belongs to root
    QCOMPARE(session, DWORD(0));
}

void tst_Kernel32::otherUsersNeverMeetOurObjects()
{
    // Only root may switch to another user id.
    if (geteuid() != 0)
        QSKIP("needs root to start a process as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    // A copy of the helper that the other user may run.
    QTemporaryDir dir;
    // QTemporaryDir gives access to its owner alone; the other user needs to read and enter the
    // directory to start the copy.
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadOther | QFile::ExeOther));
    const QString helper = dir.filePath(QStringLiteral("helper"));
    QVERIFY(QFile::copy(QStringLiteral(KERNEL32_HELPER), helper));

    Name name;
    HANDLE mine = CreateSemaphoreW(nullptr, 100, 100, name.get());
    QVERIFY(mine);
    // setpriv changes the user and group ids, drops the extra groups and then runs the helper with
    // the remaining arguments.
    Holder theirs({ QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), helper, QStringLiteral("semaphore"),
                    name.text, QStringLiteral("100") },
                  setpriv);
    // The helper holds 100 slots under the very same name, so with a shared object the first wait
    // below would time out.
    QCOMPARE(theirs.line(), QByteArray("taken"));
    // They took every slot of their own object; ours are all still free.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(WaitForSingleObject(mine, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(CloseHandle(mine));
}

QTEST_GUILESS_MAIN(tst_Kernel32)
#include "tst_kernel32.moc"
