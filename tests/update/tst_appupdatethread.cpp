/*
 * Tests the update worker in three ways: through its meta-object, in this process with no updater
 * present, and in a helper program started from a scratch folder. Both kinds of run compare a
 * whole list of events with the expected one, so a missing, extra or misplaced event fails. For
 * the helper, each data row joins a folder layout and a mode with the lines it must print; the
 * test builds the layout, starts the program along the chosen path and compares its output.
 */
#include "appupdatethread.h"
#include "pluginsearchpaths.h"
#include "startappupdate.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <mutex>

// Stands in for the desktop shell: records every URL handed to QDesktopServices::openUrl.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Returns the list by value under the lock, so a caller can read it while open() appends on
    // another thread.
    QList<QUrl> urls() const
    {
        QMutexLocker locker(&m_mutex);
        return m_urls;
    }

public slots:
    // QDesktopServices finds this by the name given to setUrlHandler, so it must stay an invokable
    // method called "open" that takes one QUrl.
    void open(const QUrl &url)
    {
        QMutexLocker locker(&m_mutex);
        m_urls.append(url);
    }

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_urls;
};

class tst_AppUpdateThread : public QObject
{
    Q_OBJECT

private slots:
    void metaObject();
    void withoutUpdater();
    void startedProgram_data();
    void startedProgram();
};

void tst_AppUpdateThread::metaObject()
{
    // The launcher connects by signature strings, so names, kinds and order are the interface.
    const QMetaObject &meta = AppUpdateThread::staticMetaObject;
    QCOMPARE(meta.className(), "AppUpdateThread");
    QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
    // The offset skips what QObject contributes, so one more signal, slot or invokable method in
    // the class fails here.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);

    // moc lists signals before slots, which puts the signal at the offset itself and the slot one
    // after it.
    const QMetaMethod quit = meta.method(meta.methodOffset());
    QCOMPARE(quit.methodSignature(), QByteArray("Signal_Quit()"));
    QCOMPARE(quit.methodType(), QMetaMethod::Signal);
    QCOMPARE(quit.access(), QMetaMethod::Public);

    const QMetaMethod update = meta.method(meta.methodOffset() + 1);
    QCOMPARE(update.methodSignature(), QByteArray("Slot_AppUpdate()"));
    QCOMPARE(update.methodType(), QMetaMethod::Slot);
    QCOMPARE(update.access(), QMetaMethod::Public);
    QCOMPARE(update.returnType(), int(QMetaType::Void));

    AppUpdateThread worker;
    // QObject refuses to move an object with a parent to another thread.
    QVERIFY(worker.parent() == nullptr);
}

void tst_AppUpdateThread::withoutUpdater()
{
    // This program's folder is its own, so nothing else puts an updater beside it.
    QVERIFY2(!QFileInfo::exists(CanonicalAppDir() + "/AppUpdate.exe"),
             qPrintable(CanonicalAppDir()));

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    // A failing check returns early; the guard still unregisters the handler, and does so before
    // the recorder is destroyed.
    const auto unsetHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });

    auto *thread = new QThread;
    auto *worker = new AppUpdateThread;
    // These turn null on deletion, so the end of each object can be seen without touching the raw
    // pointers.
    QPointer<QThread> threadAlive(thread);
    QPointer<AppUpdateThread> workerAlive(worker);
    QSignalSpy quitSpy(worker, SIGNAL(Signal_Quit()));
    QVERIFY(quitSpy.isValid());

    // A std::mutex rather than a QMutex: its pthread calls are what ThreadSanitizer sees, while
    // QMutex waits on futexes inside Qt that it cannot.
    std::mutex mutex;
    QStringList events;
    QThread *quitThread = nullptr;
    const auto record = [&](const QString &event) {
        const std::lock_guard<std::mutex> locker(mutex);
        events.append(event);
    };
    connect(
        worker, &AppUpdateThread::Signal_Quit, worker,
        [&] {
            {
                // This inner scope releases the mutex before record() takes it again; std::mutex
                // is not recursive.
                const std::lock_guard<std::mutex> locker(mutex);
                quitThread = QThread::currentThread();
            }
            record("quit");
        },
        Qt::DirectConnection);
    // The thread object belongs to the main thread, so without a direct connection this event
    // would be queued there and could be recorded out of order.
    connect(
        thread, &QThread::finished, thread, [&] { record("finished"); }, Qt::DirectConnection);
    connect(worker, &QObject::destroyed, [&] { record("worker destroyed"); });
    connect(thread, &QObject::destroyed, [&] { record("thread destroyed"); });

    // Connections are made first, because the worker may emit as soon as the thread runs. Nothing
    // here deletes either object; the checks below require both to be gone.
    StartAppUpdateThread(thread, worker);

    // The wait also runs the main event loop, which a deferred deletion of the thread object
    // depends on.
    QTRY_VERIFY(threadAlive.isNull());
    QVERIFY(workerAlive.isNull());
    QCOMPARE(quitSpy.count(), 1);
    QVERIFY(recorder.urls().isEmpty());
    // Read under the mutex the other thread wrote under.
    const std::lock_guard<std::mutex> locker(mutex);
    QCOMPARE(events, QStringList({ "quit", "finished", "worker destroyed", "thread destroyed" }));
    // Only addresses are compared, since the thread object is already deleted.
    QVERIFY(quitThread == thread);
    QVERIFY(quitThread != QThread::currentThread());
}

namespace {

enum class Updater { None, File, Folder };

// One arrangement on disk: inApp is what lies beside the real program, besideStart what lies
// beside a program link. besideStart is read only for ProgramLink.
struct Layout
{
    Updater inApp;
    Updater besideStart;
    // How the program is reached: directly, through a link to its folder, or through a link to
    // the program file placed in another folder.
    enum { Direct, FolderLink, ProgramLink } start;
};

// Returns true for None as well, since having nothing to create is a success.
bool MakeUpdater(const QString &dir, Updater kind)
{
    const QString path = dir + "/AppUpdate.exe";
    switch (kind) {
    case Updater::None:
        return true;
    case Updater::Folder:
        return QDir().mkpath(path);
    case Updater::File:
        break;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("MZ") == 2;
}

} // namespace

// QFETCH and addColumn keep the value by its meta type; the macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Layout)

void tst_AppUpdateThread::startedProgram_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("expected");

    // {url} stands for the local-file URL of the canonical program folder + "/AppUpdate.exe".
    const QStringList opened = { "open {url} on update", "quit on update", "finished on update",
                                 "worker destroyed on update", "thread destroyed on main" };
    // Drops the first line, so the four events from "quit" on remain.
    const QStringList notOpened = opened.mid(1);
    // In plain mode the helper watches only the thread that opened the URL, so no quit, finished
    // or worker line appears.
    const QStringList plainOpened = { "open {url} on update", "thread destroyed on main" };

    QTest::newRow("file") << Layout { Updater::File, Updater::None, Layout::Direct } << "wired"
                          << opened;
    QTest::newRow("folder") << Layout { Updater::Folder, Updater::None, Layout::Direct } << "wired"
                            << opened;
    QTest::newRow("file, folder link")
        << Layout { Updater::File, Updater::None, Layout::FolderLink } << "wired" << opened;
    // The program's real folder has no updater here, so one beside the link must not be opened.
    QTest::newRow("only beside a program link")
        << Layout { Updater::None, Updater::File, Layout::ProgramLink } << "wired" << notOpened;
    QTest::newRow("program link, updater in target folder")
        << Layout { Updater::File, Updater::None, Layout::ProgramLink } << "wired" << opened;
    QTest::newRow("launcher wiring, file")
        << Layout { Updater::File, Updater::None, Layout::Direct } << "plain" << plainOpened;
    QTest::newRow("launcher wiring, folder, folder link")
        << Layout { Updater::Folder, Updater::None, Layout::FolderLink } << "plain" << plainOpened;
}

void tst_AppUpdateThread::startedProgram()
{
    QFETCH(Layout, layout);
    QFETCH(QString, mode);
    QFETCH(QStringList, expected);

    // The program's own folder is the application folder, so a copy of the helper is run from
    // a scratch folder that holds the updater.
    const QFileInfo helper(QStringLiteral(UPDATE_HELPER));
    QVERIFY(helper.isExecutable());
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString appDir = scratch.filePath("app");
    QVERIFY(QDir().mkpath(appDir));
    const QString copy = appDir + '/' + helper.fileName();
    QVERIFY(QFile::copy(helper.filePath(), copy));
    QVERIFY(QFile::setPermissions(copy, helper.permissions()));
    QVERIFY(MakeUpdater(appDir, layout.inApp));

    QString program = copy;
    // With a folder link, "link" points to "app" and the program starts as link/<helper name>,
    // while the expected URL still names "app".
    if (layout.start == Layout::FolderLink) {
        QVERIFY(QFile::link(appDir, scratch.filePath("link")));
        program = scratch.filePath("link/") + helper.fileName();
    } else if (layout.start == Layout::ProgramLink) {
        const QString linkDir = scratch.filePath("elsewhere");
        QVERIFY(QDir().mkpath(linkDir));
        program = linkDir + '/' + helper.fileName();
        QVERIFY(QFile::link(copy, program));
        QVERIFY(MakeUpdater(linkDir, layout.besideStart));
    }

    // The canonical path also resolves links in the temporary folder's own path, and the encoded
    // form matches what the helper prints.
    const QString url = QString::fromUtf8(
        QUrl::fromLocalFile(QDir(appDir).canonicalPath() + "/AppUpdate.exe").toEncoded());
    expected.replaceInStrings("{url}", url);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The copy cannot reach the build's own libraries through its relative run path.
    environment.insert("LD_LIBRARY_PATH",
                       QStringLiteral(BUILD_LIBRARY_DIR ":")
                           + environment.value("LD_LIBRARY_PATH"));
    process.setProcessEnvironment(environment);
    // The scratch folder itself holds no updater, so one looked up through the working directory
    // would not be found.
    process.setWorkingDirectory(scratch.path());
    process.start(program, { mode });
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, errors.constData());
    QVERIFY2(process.exitCode() == 0, errors.constData());

    // Skipping empty parts removes the piece after the last newline.
    const QStringList events
        = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(events, expected);
}

QTEST_MAIN(tst_AppUpdateThread)
#include "tst_appupdatethread.moc"
