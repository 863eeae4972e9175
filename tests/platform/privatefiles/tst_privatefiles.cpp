// Folders and files where another user may have been first: what is planted at a path is
// never followed, never written and never used; a place of ours is made and kept private.

#include "privatefolder.h"
#include "sessionfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const uid_t OtherUid = 65534;

std::string local(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class tst_PrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void folders_data();
    void folders();
    void firstUsableCandidateIsChosen();
    void folderTooLongForASocketIsPassedOver();
    void logFiles_data();
    void logFiles();

private:
    // Plants what a row describes at path: "none", "link", "file", "fifo", "open" (a folder of
    // ours open to all), "foreign" (another user's folder or file), "hardlink".
    bool plant(const QString &what, const QString &path, bool folder);

    std::unique_ptr<QTemporaryDir> dir;
};

void tst_PrivateFiles::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

bool tst_PrivateFiles::plant(const QString &what, const QString &path, bool folder)
{
    const QByteArray name = QFile::encodeName(path);
    const QString target = dir->filePath(QStringLiteral("target"));
    if (what == QLatin1String("none"))
        return true;
    if (what == QLatin1String("link")) {
        if (folder)
            return QDir().mkpath(target) && QFile::link(target, path);
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write("ours\n") == 5
            && (file.close(), QFile::link(target, path));
    }
    if (what == QLatin1String("file"))
        return QFile(path).open(QIODevice::WriteOnly);
    if (what == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (what == QLatin1String("open"))
        return QDir().mkpath(path) && ::chmod(name.constData(), 0777) == 0;
    if (what == QLatin1String("hardlink")) {
        QFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write("ours\n") == 5
            && (file.close(), ::link(QFile::encodeName(target).constData(), name.constData()) == 0);
    }
    if (what == QLatin1String("foreign")) {
        if (geteuid() != 0)
            return false;
        const bool made = folder ? QDir().mkpath(path) : QFile(path).open(QIODevice::WriteOnly);
        return made && ::chown(name.constData(), OtherUid, OtherUid) == 0;
    }
    return false;
}

void tst_PrivateFiles::folders_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("usable");
    QTest::newRow("nothing there") << "none" << true;
    QTest::newRow("our folder open to all") << "open" << true;
    QTest::newRow("a link to a folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("another user's folder") << "foreign" << false;
}

void tst_PrivateFiles::folders()
{
    QFETCH(QString, planted);
    QFETCH(bool, usable);
    if (planted == QLatin1String("foreign") && geteuid() != 0)
        QSKIP("planting another user's folder needs root");
    const QString path = dir->filePath(QStringLiteral("a/b"));
    QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("a"))));
    QVERIFY(plant(planted, path, true));

    std::string why;
    QCOMPARE(PrivateFiles::ensurePrivateFolder(local(path), &why), usable);
    if (usable) {
        QCOMPARE(modeOf(path), 0700);
    } else {
        QVERIFY(!why.empty());
        // What was planted is left as it was, and a link's target is not touched.
        QVERIFY(QDir(dir->filePath(QStringLiteral("target"))).isEmpty());
    }
}

void tst_PrivateFiles::firstUsableCandidateIsChosen()
{
    const QString taken = dir->filePath(QStringLiteral("taken"));
    const QString free = dir->filePath(QStringLiteral("deeper/free"));
    QVERIFY(plant(QStringLiteral("link"), taken, true));
    const std::string a = local(taken), b = local(free);
    const char *const candidates[] = { a.c_str(), b.c_str() };
    QCOMPARE(PrivateFiles::choosePrivateFolder(candidates, 2), b);
    QCOMPARE(modeOf(free), 0700);
    const char *const none[] = { a.c_str() };
    QCOMPARE(PrivateFiles::choosePrivateFolder(none, 1), std::string());
}

// A socket path longer than the system allows cannot be listened on: such a folder would leave
// every later launch without a viewer to hand its documents to.
void tst_PrivateFiles::folderTooLongForASocketIsPassedOver()
{
    const QString free = dir->filePath(QStringLiteral("free"));
    QString deep = dir->path();
    const int room = int(sizeof(sockaddr_un::sun_path)) - 2 - PrivateFiles::MaxSocketNameLength;
    while (deep.size() <= room)
        deep += QStringLiteral("/deeper");
    QVERIFY2(free.size() <= room, "the temporary folder is too deep for this test");
    const std::string tooLong = local(deep), fits = local(free);
    const char *const candidates[] = { tooLong.c_str(), fits.c_str() };
    QCOMPARE(PrivateFiles::choosePrivateFolder(candidates, 2), fits);
    QVERIFY(!QFileInfo::exists(deep));

    // At the limit itself the folder is still taken.
    QString exact = dir->path() + QLatin1Char('/');
    exact += QString(room - exact.size(), QLatin1Char('x'));
    const std::string atLimit = local(exact);
    const char *const only[] = { atLimit.c_str() };
    QCOMPARE(PrivateFiles::choosePrivateFolder(only, 1), atLimit);
}

void tst_PrivateFiles::logFiles_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("usable");
    QTest::newRow("nothing there") << "none" << true;
    QTest::newRow("a file of ours") << "file" << true;
    QTest::newRow("a link to a file of ours") << "link" << false;
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a second name of a file") << "hardlink" << false;
    QTest::newRow("another user's file") << "foreign" << false;
}

void tst_PrivateFiles::logFiles()
{
    QFETCH(QString, planted);
    QFETCH(bool, usable);
    if (planted == QLatin1String("foreign") && geteuid() != 0)
        QSKIP("planting another user's file needs root");
    const QString path = dir->filePath(QStringLiteral("app.log"));
    QVERIFY(plant(planted, path, false));

    std::string why;
    // A FIFO without a reader would block a plain open for ever; this one returns at once.
    const int fd = PrivateFiles::openPrivateFileForAppend(local(path), false, &why);
    QCOMPARE(fd >= 0, usable);
    if (usable) {
        QCOMPARE(::write(fd, "line\n", 5), ssize_t(5));
        ::close(fd);
        QCOMPARE(modeOf(path) & 0777, 0600);
    } else {
        QVERIFY(!why.empty());
    }
    QFile target(dir->filePath(QStringLiteral("target")));
    if (target.exists()) {
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("ours\n"));
    }
}

QTEST_GUILESS_MAIN(tst_PrivateFiles)
#include "tst_privatefiles.moc"
