#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Builds the Debian package from this build tree with CPack, unpacks it with dpkg-deb into a
// scratch root and checks what a user gets from `apt install`: the files and where they go,
// the package's dependencies, the desktop entry, the MIME type, the theme icons, and the
// installed viewer itself, started through the usr/bin symlink under a private X server:
// a second launch hands its paths to the running viewer and ends.

namespace {

const QString Root = QStringLiteral("root");
const QString PrivateDir = QStringLiteral("usr/lib/vadirurazeva");

struct Result
{
    bool ok = false;
    QByteArray output;
};

Result Run(const QString &program, const QStringList &arguments,
           const QString &workingDirectory = QString(), int timeout = 120000)
{
    Result result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        result.output = (program + QStringLiteral(" does not start")).toUtf8();
        return result;
    }
    if (!process.waitForFinished(timeout)) {
        result.output = (program + QStringLiteral(" does not finish")).toUtf8();
        return result;
    }
    result.output = process.readAll();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

// "Key: value" lines; continuation lines (starting with a blank) are left out.
QMap<QString, QString> ControlFields(const QByteArray &text)
{
    QMap<QString, QString> fields;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && !line.startsWith(QLatin1Char(' ')))
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return fields;
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> DesktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (inGroup && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

} // namespace

class tst_DebPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void control_data();
    void control();
    void installedFiles_data();
    void installedFiles();
    void launcherLink();
    void libraryPaths_data();
    void libraryPaths();
    void themeIcons_data();
    void themeIcons();
    void desktopEntry_data();
    void desktopEntry();
    void desktopEntryPointsIntoPackage();
    void desktopEntryValidates();
    void mimeType();
    void installedViewer();
    void cleanup();

private:
    QString rootPath(const QString &relative) const
    {
        return m_scratch.filePath(Root + QLatin1Char('/') + relative);
    }
    QStringList processEnvironment() const;
    QString visibleWindow(qint64 pid) const;

    QTemporaryDir m_scratch;
    // The viewer's local socket lives in its runtime folder, and a socket path has room for 107
    // bytes only: that folder stays short however deep the build folder is.
    QTemporaryDir m_shortTmp { QStringLiteral("/tmp/vdeb-XXXXXX") };
    QString m_package;
    QMap<QString, QString> m_control;
    QProcess m_xserver;
    QProcess m_viewer;
    QByteArray m_viewerOutput;
    QString m_display;
};

void tst_DebPackage::initTestCase()
{
    if (QStringLiteral(DPKG_DEB).isEmpty())
        QSKIP("dpkg-deb not found: install dpkg-dev (tools/deps.sh)");
    QVERIFY(m_scratch.isValid());
    QVERIFY(m_shortTmp.isValid());
    const QString out = m_scratch.filePath(QStringLiteral("out"));
    // CPack installs the build tree into a staging folder below -B, so the run leaves the
    // build folder as it was.
    const Result cpack
        = Run(QStringLiteral(CPACK),
              { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                QStringLiteral(CPACK_CONFIG), QStringLiteral("-B"), out },
              QStringLiteral(BUILD_DIR), 600000);
    QVERIFY2(cpack.ok, cpack.output.constData());
    const QStringList packages
        = QDir(out).entryList({ QStringLiteral("vadirurazeva_*.deb") }, QDir::Files);
    QCOMPARE(packages.size(), 1);
    m_package = QDir(out).filePath(packages.first());

    const Result fields = Run(QStringLiteral(DPKG_DEB), { QStringLiteral("--field"), m_package });
    QVERIFY2(fields.ok, fields.output.constData());
    m_control = ControlFields(fields.output);
    const Result extract
        = Run(QStringLiteral(DPKG_DEB),
              { QStringLiteral("--extract"), m_package, m_scratch.filePath(Root) });
    QVERIFY2(extract.ok, extract.output.constData());
}

void tst_DebPackage::control_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Package") << "Package"
                             << "vadirurazeva";
    QTest::newRow("Version") << "Version"
                             << "5.1.21.0625";
    // The runtime packages of what the launcher, its libraries and the plugin link.
    for (const char *dependency :
         { "libqt5core5a", "libqt5gui5", "libqt5widgets5", "libqt5network5", "liblog4cpp5v5" })
        QTest::addRow("Depends %s", dependency) << "Depends" << dependency;
}

void tst_DebPackage::control()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QVERIFY2(m_control.contains(field), qPrintable(field + QStringLiteral(" missing")));
    if (field != QLatin1String("Depends")) {
        QCOMPARE(m_control.value(field), expected);
        return;
    }
    QStringList names;
    const QRegularExpression name(QStringLiteral("^\\s*([a-z0-9][a-z0-9+.-]*)"));
    for (const QString &clause : m_control.value(field).split(QRegularExpression("[,|]")))
        names << name.match(clause).captured(1);
    QVERIFY2(names.contains(expected), qPrintable(m_control.value(field)));
}

void tst_DebPackage::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("launcher") << PrivateDir + "/vadirurazeva" << true;
    QTest::newRow("plugin framework") << PrivateDir + "/libextensionsystem.so" << false;
    QTest::newRow("logging library") << PrivateDir + "/libdararere.so" << false;
    QTest::newRow("core plugin") << PrivateDir + "/addons/libCore.so" << false;
    QTest::newRow("core plugin description") << PrivateDir + "/addons/Core.pluginspec" << false;
    QTest::newRow("core translation") << PrivateDir + "/languages/core_zh_CN.qm" << false;
    QTest::newRow("desktop entry") << "usr/share/applications/vadirurazeva.desktop" << false;
    QTest::newRow("MIME definition") << "usr/share/mime/packages/vadirurazeva-ofd.xml" << false;
    QTest::newRow("scalable icon")
        << "usr/share/icons/hicolor/scalable/apps/vadirurazeva.svg" << false;
}

void tst_DebPackage::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(rootPath(path));
    QVERIFY2(info.isFile(), qPrintable(path + QStringLiteral(" missing")));
    QVERIFY(info.size() > 0);
    QCOMPARE(info.isExecutable(), executable);
}

// The launcher finds addons/ and languages/ beside its canonical folder, so the command in
// usr/bin must be a link to the private folder, relative so that it holds in any root.
void tst_DebPackage::launcherLink()
{
    const QFileInfo link(rootPath(QStringLiteral("usr/bin/vadirurazeva")));
    QVERIFY(link.isSymLink());
    const QByteArray target = QFile::encodeName(link.filePath());
    char buffer[4096] = {};
    const ssize_t length = readlink(target.constData(), buffer, sizeof buffer - 1);
    QVERIFY(length > 0);
    QVERIFY2(!QDir::isAbsolutePath(QString::fromLocal8Bit(buffer, int(length))), buffer);
    QCOMPARE(link.canonicalFilePath(),
             QFileInfo(rootPath(PrivateDir + QStringLiteral("/vadirurazeva"))).canonicalFilePath());
}

void tst_DebPackage::libraryPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("runPath");
    const QString build = QStringLiteral(BUILD_DIR "/bin");
    QTest::newRow("launcher") << rootPath(PrivateDir + "/vadirurazeva") << "$ORIGIN";
    QTest::newRow("core plugin") << rootPath(PrivateDir + "/addons/libCore.so") << "$ORIGIN/..";
    // The build tree is laid out as installed and runs the same way: no empty entry, which
    // would make the loader look in the current folder first.
    QTest::newRow("launcher in the build") << build + "/vadirurazeva"
                                           << "$ORIGIN";
    QTest::newRow("plugin framework in the build") << build + "/libextensionsystem.so"
                                                   << "$ORIGIN";
    QTest::newRow("logging library in the build") << build + "/libdararere.so"
                                                  << "$ORIGIN";
    QTest::newRow("core plugin in the build") << build + "/addons/libCore.so"
                                              << "$ORIGIN/..";
}

// Each binary finds the private libraries relative to itself, wherever the tree lies, and
// nothing points back into the build folder.
void tst_DebPackage::libraryPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, runPath);
    const Result dynamic = Run(QStringLiteral(READELF), { QStringLiteral("--dynamic"), path });
    QVERIFY2(dynamic.ok, dynamic.output.constData());
    QStringList runPaths;
    const QRegularExpression entry(QStringLiteral("\\((?:RUNPATH|RPATH)\\).*\\[(.*)\\]"));
    for (const QString &line : QString::fromUtf8(dynamic.output).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            runPaths << match.captured(1);
    }
    QCOMPARE(runPaths, QStringList { runPath });
}

void tst_DebPackage::themeIcons_data()
{
    QTest::addColumn<int>("size");
    for (int size : { 16, 32, 48, 64, 128, 256 })
        QTest::addRow("%dx%d", size, size) << size;
}

void tst_DebPackage::themeIcons()
{
    QFETCH(int, size);
    const QString path
        = rootPath(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/vadirurazeva.png").arg(size));
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
}

void tst_DebPackage::desktopEntry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Type") << "Type"
                          << "Application";
    QTest::newRow("Name") << "Name"
                          << "vadirurazeva";
    QTest::newRow("Exec") << "Exec"
                          << "vadirurazeva %F";
    QTest::newRow("Icon") << "Icon"
                          << "vadirurazeva";
    QTest::newRow("MimeType") << "MimeType"
                              << "application/ofd;";
    QTest::newRow("Categories") << "Categories"
                                << "Office;Viewer;";
}

void tst_DebPackage::desktopEntry()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QMap<QString, QString> entry
        = DesktopEntry(rootPath(QStringLiteral("usr/share/applications/vadirurazeva.desktop")));
    QCOMPARE(entry.value(key), expected);
}

// What the entry names must be in the package: the command, the icon and the MIME type.
void tst_DebPackage::desktopEntryPointsIntoPackage()
{
    const QMap<QString, QString> entry
        = DesktopEntry(rootPath(QStringLiteral("usr/share/applications/vadirurazeva.desktop")));
    const QString command = entry.value(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0);
    QVERIFY(!command.isEmpty());
    QVERIFY2(QFileInfo(rootPath(QStringLiteral("usr/bin/") + command)).isExecutable(),
             qPrintable(command));
    const QString icon = entry.value(QStringLiteral("Icon"));
    QVERIFY(QFile::exists(
        rootPath(QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png").arg(icon))));

    QDirIterator definitions(rootPath(QStringLiteral("usr/share/mime/packages")),
                             { QStringLiteral("*.xml") }, QDir::Files);
    QByteArray allDefinitions;
    while (definitions.hasNext()) {
        QFile file(definitions.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        allDefinitions += file.readAll();
    }
    const QStringList mimeTypes
        = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(!mimeTypes.isEmpty());
    for (const QString &mimeType : mimeTypes)
        QVERIFY2(allDefinitions.contains("type=\"" + mimeType.toUtf8() + '"'),
                 qPrintable(mimeType));
}

void tst_DebPackage::desktopEntryValidates()
{
    if (QStringLiteral(DESKTOP_FILE_VALIDATE).isEmpty())
        QSKIP("desktop-file-validate not found: install desktop-file-utils (tools/deps.sh)");
    const Result result
        = Run(QStringLiteral(DESKTOP_FILE_VALIDATE),
              { rootPath(QStringLiteral("usr/share/applications/vadirurazeva.desktop")) });
    QVERIFY2(result.ok, result.output.constData());
    // It reports hints and warnings on a zero exit; the entry should have none.
    QVERIFY2(result.output.trimmed().isEmpty(), result.output.constData());
}

// The MIME database as the package's trigger rebuilds it: *.ofd is application/ofd, a ZIP
// container underneath.
void tst_DebPackage::mimeType()
{
    if (QStringLiteral(UPDATE_MIME_DATABASE).isEmpty())
        QSKIP("update-mime-database not found: install shared-mime-info (tools/deps.sh)");
    // Both the update and QMimeDatabase look in the data folders; QMimeDatabase reads them
    // once, on first use, which is here.
    qputenv("XDG_DATA_DIRS",
            QFile::encodeName(rootPath(QStringLiteral("usr/share"))) + ":/usr/share");
    const Result update
        = Run(QStringLiteral(UPDATE_MIME_DATABASE), { rootPath(QStringLiteral("usr/share/mime")) });
    QVERIFY2(update.ok, update.output.constData());
    QVERIFY2(update.output.trimmed().isEmpty(), update.output.constData());

    QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("/nowhere/report.ofd"),
                                                    QMimeDatabase::MatchExtension);
    QCOMPARE(type.name(), QStringLiteral("application/ofd"));
    QVERIFY(type.inherits(QStringLiteral("application/zip")));
    QVERIFY(type.suffixes().contains(QStringLiteral("ofd")));
}

QStringList tst_DebPackage::processEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_scratch.filePath(QStringLiteral("home"));
    const QString runtime = m_shortTmp.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), m_shortTmp.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // As once installed: the package's theme icons and MIME data are found.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"),
                       rootPath(QStringLiteral("usr/share")) + QStringLiteral(":/usr/share"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Paths outside ASCII reach the viewer's argument list only in a UTF-8 locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
    environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    return environment.toStringList();
}

// The id of a mapped window of the process, or an empty text while there is none.
QString tst_DebPackage::visibleWindow(qint64 pid) const
{
    QProcess search;
    search.setEnvironment(processEnvironment());
    search.start(QStringLiteral(XDOTOOL),
                 { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--pid"), QString::number(pid) });
    if (!search.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(search.readAllStandardOutput())
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

void tst_DebPackage::installedViewer()
{
    if (QStringLiteral(XVFB).isEmpty() || QStringLiteral(XDOTOOL).isEmpty()
        || QStringLiteral(XPROP).isEmpty())
        QSKIP("Xvfb, xdotool or xprop not found: install xvfb, xdotool and x11-utils "
              "(tools/deps.sh)");

    // The X server picks a free display and writes its number to standard output.
    m_xserver.start(QStringLiteral(XVFB),
                    { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1024x768x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QVERIFY(m_xserver.waitForStarted());
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += m_xserver.readAllStandardOutput()).contains('\n'), 30000);
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    const QString command = rootPath(QStringLiteral("usr/bin/vadirurazeva"));
    m_viewer.setEnvironment(processEnvironment());
    m_viewer.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_viewer, &QProcess::readyRead, this,
            [this] { m_viewerOutput += m_viewer.readAll(); });
    m_viewer.start(command, QStringList());
    QVERIFY(m_viewer.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(m_viewerOutput.contains("Core: open request: \n"),
                              m_viewerOutput.constData(), 60000);

    // The main window is mapped and carries the plugin's icon.
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = visibleWindow(m_viewer.processId())).isEmpty(), 30000);
    QProcess xprop;
    xprop.setEnvironment(processEnvironment());
    xprop.start(QStringLiteral(XPROP),
                { QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON") });
    QVERIFY(xprop.waitForFinished(10000));
    const QByteArray icon = xprop.readAllStandardOutput();
    QVERIFY2(QRegularExpression(QStringLiteral("Icon \\((\\d+) x \\1\\)"))
                 .match(QString::fromLatin1(icon))
                 .hasMatch(),
             icon.left(200).constData());

    // A second launch with documents (a blank and characters outside ASCII in the names)
    // hands them to the running viewer and ends with 0.
    const QString documents = m_scratch.filePath(QStringLiteral("documents"));
    QVERIFY(QDir().mkpath(documents));
    const QStringList paths { documents + QStringLiteral("/annual report.ofd"),
                              documents + QStringLiteral("/通知.ofd") };
    QProcess second;
    second.setEnvironment(processEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(command, paths);
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, second.readAll().constData());

    const QByteArray expected
        = QStringLiteral("Core: open request: %1\n").arg(paths.join(QStringLiteral(", "))).toUtf8();
    QTRY_VERIFY2_WITH_TIMEOUT(m_viewerOutput.contains(expected), m_viewerOutput.constData(), 30000);
    QCOMPARE(m_viewer.state(), QProcess::Running);

    // The installed viewer quits from its File menu's shortcut and ends with 0 (and so leaves
    // nothing of its instance list behind).
    QProcess quit;
    quit.setEnvironment(processEnvironment());
    quit.start(QStringLiteral(XDOTOOL),
               { QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                 QStringLiteral("key"), QStringLiteral("ctrl+q") });
    QVERIFY(quit.waitForFinished(10000));
    QCOMPARE(quit.exitCode(), 0);
    QVERIFY2(m_viewer.waitForFinished(30000), m_viewerOutput.constData());
    QCOMPARE(m_viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_viewer.exitCode(), 0);
}

// Ends what the viewer test started, also when it failed half-way.
void tst_DebPackage::cleanup()
{
    for (QProcess *process : { &m_viewer, &m_xserver }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
}

QTEST_GUILESS_MAIN(tst_DebPackage)
#include "tst_debpackage.moc"
