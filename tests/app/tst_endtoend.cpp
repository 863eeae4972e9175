// The real viewer on a real X display: what a user sees and does.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "inkpixels.h"
#include "ofdbuilder.h"
#include "shortruntimefolder.h"

namespace {

const int ProcessBound = 30000;

// An X window dump (xwd) of a TrueColor window, 24 or 32 bits a pixel, as an image.
QImage ReadXwd(const QByteArray &dump)
{
    if (dump.size() < 100)
        return QImage();
    auto field = [&dump](int index) {
        const auto *bytes = reinterpret_cast<const uchar *>(dump.constData()) + 4 * index;
        return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8
            | bytes[3];
    };
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const quint32 colours = field(19);
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    const quint32 bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || byteOrder != 0 || width == 0
        || height == 0 || bytesPerLine < width * bytesPerPixel
        || start + qint64(bytesPerLine) * height > dump.size())
        return QImage();
    // Least significant byte first: blue, green, red.
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto *line
            = reinterpret_cast<const uchar *>(dump.constData()) + start + qint64(y) * bytesPerLine;
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar *pixel = line + x * bytesPerPixel;
            out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    return image;
}

} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void laterLaunchForwardsAndCtrlQQuits();
    void documentsShowAsPagesInTabs();
    void noPluginShowsBoxAndEndsWithOne();

private:
    // A user of its own: HOME, temporary and XDG folders in root, its session's sockets in
    // runtime, on the test's display.
    QProcessEnvironment UserEnvironment(const QString &root, const QString &runtime) const;
    // Waits for a visible window with exactly this title and returns its id.
    QString FindWindow(const QString &title, const QProcessEnvironment &env);
    // The window's title as the X server has it.
    QString WindowName(const QString &window, const QProcessEnvironment &env);
    // Focuses the window and types the keys there, as a user would.
    void PressKeys(const QString &window, const QString &keys, const QProcessEnvironment &env);

    QProcess m_xvfb;
    QString m_display;
};

void tst_EndToEnd::initTestCase()
{
    for (const char *tool : { "Xvfb", "xdotool" })
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing; tools/deps.sh installs it")
                                .arg(QLatin1String(tool))));
    // -displayfd makes the server pick a free display and write its number, so tests running
    // side by side never share a display.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1024x768x24") });
    QByteArray number;
    while (!number.endsWith('\n') && m_xvfb.waitForReadyRead(ProcessBound))
        number += m_xvfb.readAllStandardOutput();
    QVERIFY2(number.endsWith('\n'), m_xvfb.readAllStandardError().constData());
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

void tst_EndToEnd::cleanupTestCase()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished(ProcessBound);
}

QProcessEnvironment tst_EndToEnd::UserEnvironment(const QString &root, const QString &runtime) const
{
    const QString temp = root + QStringLiteral("/tmp");
    QDir().mkpath(temp);
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/home/cache"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString tst_EndToEnd::FindWindow(const QString &title, const QProcessEnvironment &env)
{
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"),
                 { QStringLiteral("search"), QStringLiteral("--sync"),
                   QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QLatin1Char('^') + title + QLatin1Char('$') });
    if (!search.waitForFinished(ProcessBound) || search.exitCode() != 0)
        return QString();
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first();
}

QString tst_EndToEnd::WindowName(const QString &window, const QProcessEnvironment &env)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), window });
    if (!xdotool.waitForFinished(ProcessBound))
        return QString();
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

void tst_EndToEnd::PressKeys(const QString &window, const QString &keys,
                             const QProcessEnvironment &env)
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"),
                  { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                    QStringLiteral("key"), keys });
    QVERIFY(xdotool.waitForFinished(ProcessBound));
    QCOMPARE(xdotool.exitCode(), 0);
}

void tst_EndToEnd::laterLaunchForwardsAndCtrlQQuits()
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/XXXXXX"));
    QTemporaryDir runtime(ShortRuntimeFolderTemplate());
    QVERIFY(root.isValid() && runtime.isValid());
    const QProcessEnvironment env = UserEnvironment(root.path(), runtime.path());

    QProcess viewer;
    QByteArray viewerErrors;
    connect(&viewer, &QProcess::readyReadStandardError,
            [&] { viewerErrors += viewer.readAllStandardError(); });
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(VIEWER_EXECUTABLE), QStringList());
    const QString window = FindWindow(QStringLiteral("vadirurazeva"), env);
    QVERIFY2(!window.isEmpty(), viewerErrors.constData());

    // Documents as a file manager would pass them: absolute, with a space, not ASCII.
    const QStringList documents { root.path() + QStringLiteral("/my report.ofd"),
                                  root.path() + QStringLiteral("/\u62a5\u544a.ofd") };
    QProcess later;
    later.setProcessEnvironment(env);
    later.start(QStringLiteral(VIEWER_EXECUTABLE), documents);
    QVERIFY(later.waitForFinished(ProcessBound));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);

    const QByteArray line
        = "Core: open request: " + documents.join(QStringLiteral(", ")).toUtf8() + '\n';
    QTRY_VERIFY_WITH_TIMEOUT(viewerErrors.contains(line), ProcessBound);
    const auto logged = [&] {
        QFile log(root.path() + QStringLiteral("/tmp/velmor/vadirurazeva/vadirurazeva.log"));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(line);
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), ProcessBound);

    PressKeys(window, QStringLiteral("ctrl+q"), env);
    QVERIFY(viewer.waitForFinished(ProcessBound));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
}

// Two documents at start and a third from a later launch: the third in front with its first
// page on the screen; an open document again shows its tab, and a missing one an error in a tab
// of its own, with the viewer still there.
void tst_EndToEnd::documentsShowAsPagesInTabs()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty(),
             "xwd is missing; tools/deps.sh installs it (x11-apps)");
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/XXXXXX"));
    QTemporaryDir runtime(ShortRuntimeFolderTemplate());
    QVERIFY(root.isValid() && runtime.isValid());
    const QProcessEnvironment env = UserEnvironment(root.path(), runtime.path());
    // Documents whose every page is largely ink, so a page on the screen is plain to see.
    const auto write = [&root](const QString &name, int pages, const QSizeF &sizeMm) {
        return OfdTest::writeDocument(root.filePath(name),
                                      OfdTest::numberedPagesDocument(pages, sizeMm, name));
    };
    const QString invoice = write(QStringLiteral("invoice.ofd"), 1, QSizeF(210, 140));
    const QString certificate = write(QStringLiteral("certificate.ofd"), 2, QSizeF(210, 297));
    const QString elevenPages = write(QStringLiteral("eleven pages.ofd"), 11, QSizeF(210, 297));
    QVERIFY(!invoice.isEmpty() && !certificate.isEmpty() && !elevenPages.isEmpty());

    QProcess viewer;
    QByteArray viewerErrors;
    connect(&viewer, &QProcess::readyReadStandardError,
            [&] { viewerErrors += viewer.readAllStandardError(); });
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(VIEWER_EXECUTABLE), { certificate, invoice });
    const auto painted = [&](const QString &path) {
        return viewerErrors.contains("Core: first page painted: " + path.toUtf8() + '\n');
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(invoice), ProcessBound);
    const QString window = FindWindow(QStringLiteral(".* – vadirurazeva"), env);
    QVERIFY2(!window.isEmpty(), viewerErrors.constData());

    const auto launch = [&](const QString &path) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(QStringLiteral(VIEWER_EXECUTABLE), { path });
        return later.waitForFinished(ProcessBound) && later.exitStatus() == QProcess::NormalExit
            && later.exitCode() == 0;
    };
    QVERIFY(launch(elevenPages));
    QTRY_VERIFY_WITH_TIMEOUT(painted(elevenPages), ProcessBound);
    QTRY_COMPARE_WITH_TIMEOUT(WindowName(window, env),
                              QStringLiteral("eleven pages.ofd – vadirurazeva"), ProcessBound);

    // What a person sees: the page's own ink in the page area (right of the side panel, under
    // the tool bar), seen through the X server.
    QProcess xwd;
    xwd.setProcessEnvironment(env);
    const auto screenInk = [&] {
        xwd.start(QStringLiteral("xwd"),
                  { QStringLiteral("-silent"), QStringLiteral("-id"), window });
        if (!xwd.waitForFinished(ProcessBound))
            return -1;
        const QImage screen = ReadXwd(xwd.readAllStandardOutput());
        if (screen.isNull())
            return -1;
        return InkPixels(screen,
                         QRect(screen.width() * 3 / 10, screen.height() / 4,
                               screen.width() * 6 / 10, screen.height() / 2));
    };
    QTRY_VERIFY_WITH_TIMEOUT(screenInk() > 2000, ProcessBound);

    // A document already open: its tab comes to the front, and it is on the screen without a
    // second tab painting it anew.
    QVERIFY(launch(invoice));
    QTRY_COMPARE_WITH_TIMEOUT(WindowName(window, env), QStringLiteral("invoice.ofd – vadirurazeva"),
                              ProcessBound);
    QTRY_VERIFY_WITH_TIMEOUT(screenInk() > 2000, ProcessBound);
    QCOMPARE(viewerErrors.count("Core: first page painted: " + invoice.toUtf8()), 1);

    // A file that does not exist: a tab that says so, and the viewer lives on.
    const QString missing = root.path() + QStringLiteral("/missing.ofd");
    QVERIFY(launch(missing));
    QTRY_COMPARE_WITH_TIMEOUT(WindowName(window, env), QStringLiteral("missing.ofd – vadirurazeva"),
                              ProcessBound);
    QCOMPARE(viewer.state(), QProcess::Running);

    PressKeys(window, QStringLiteral("ctrl+q"), env);
    QVERIFY(viewer.waitForFinished(ProcessBound));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
}

void tst_EndToEnd::noPluginShowsBoxAndEndsWithOne()
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/XXXXXX"));
    QTemporaryDir runtime(ShortRuntimeFolderTemplate());
    QVERIFY(root.isValid() && runtime.isValid());
    const QProcessEnvironment env = UserEnvironment(root.path(), runtime.path());

    // The executable and its libraries without the addons folder; the libraries are found
    // beside the executable, and the user's own plugin folder is empty.
    const QFileInfo installed(QStringLiteral(VIEWER_EXECUTABLE));
    const QString appDir = root.path() + QStringLiteral("/app");
    QVERIFY(QDir().mkpath(appDir));
    QStringList files(installed.fileName());
    files += installed.dir().entryList({ QStringLiteral("lib*.so*") }, QDir::Files);
    for (const QString &file : files)
        QVERIFY(QFile::copy(installed.dir().filePath(file), appDir + QLatin1Char('/') + file));

    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(appDir + QLatin1Char('/') + installed.fileName(), QStringList());
    const QString box = FindWindow(QStringLiteral("vadirurazeva"), env);
    QVERIFY2(!box.isEmpty(), viewer.readAllStandardError().constData());
    // The box holds the start-up until the user answers it.
    QVERIFY(!viewer.waitForFinished(0));

    PressKeys(box, QStringLiteral("Return"), env);
    QVERIFY(viewer.waitForFinished(ProcessBound));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 1);
}

QTEST_GUILESS_MAIN(tst_EndToEnd)

#include "tst_endtoend.moc"
