#include "debpackagebuild.h"
#include "ofdbuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QtTest>

#include <unistd.h>

// Checks the Debian package, made from this build tree as debpackagebuild.h says. The package is
// unpacked with dpkg-deb into a scratch root and checked as a user gets it from `apt install`:
// the files and where they go, the package's fields, stripped binaries and their debug symbols,
// the manual pages, the AppStream data, the desktop entry, the MIME type and the theme icons,
// lintian's verdict; and the installed programs run: the converter renders a page, and the
// viewer, started through the usr/bin symlink under a private X server, takes the paths of a
// second launch that then ends.

namespace {

const QString Root = QStringLiteral("root");
const QString Source = QStringLiteral("source");
const QString Package = QStringLiteral("vadirurazeva");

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

// The package names of a relation field ("a (>= 1) | b, c" gives a, b, c).
QStringList RelationNames(const QString &field)
{
    QStringList names;
    const QRegularExpression name(QStringLiteral("^\\s*([a-z0-9][a-z0-9+.-]*)"));
    for (const QString &clause : field.split(QRegularExpression(QStringLiteral("[,|]"))))
        names << name.match(clause).captured(1);
    return names;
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
    void buildDependencies();
    void lintian();
    void installedFiles_data();
    void installedFiles();
    void launcherLink();
    void libraryPaths_data();
    void libraryPaths();
    void strippedWithDebugSymbols_data();
    void strippedWithDebugSymbols();
    void manualPages_data();
    void manualPages();
    void themeIcons_data();
    void themeIcons();
    void desktopEntry_data();
    void desktopEntry();
    void desktopEntryPointsIntoPackage();
    void desktopEntryValidates();
    void metainfo();
    void metainfoValidates();
    void mimeType();
    void installedCommand_data();
    void installedCommand();
    void installedConverter();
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
    QString m_debugPackage;
    QStringList m_debugFiles;
    QString m_privateDir;
    QMap<QString, QString> m_control;
    QProcess m_xserver;
    QProcess m_viewer;
    QByteArray m_viewerOutput;
    QString m_display;
};

void tst_DebPackage::initTestCase()
{
    if (QStringLiteral(DPKG_DEB).isEmpty() || QStringLiteral(DH).isEmpty()
        || QStringLiteral(MAKE).isEmpty())
        QSKIP("dpkg-deb, dh or make not found: install dpkg-dev and debhelper (tools/deps.sh)");
    QVERIFY(m_scratch.isValid());
    QVERIFY(m_shortTmp.isValid());
    const QString debian = m_scratch.filePath(Source + QStringLiteral("/debian"));
    QVERIFY(CopyPackagingFiles(QStringLiteral(SOURCE_DIR "/debian"), debian));
    QVERIFY(QFileInfo(debian + QStringLiteral("/rules")).isExecutable());
    QVERIFY(MakePackage(m_scratch.filePath(Source), Package));

    // dh_builddeb writes the packages beside the source folder.
    const QDir out(m_scratch.path());
    const QStringList packages = out.entryList({ QStringLiteral("*.deb") }, QDir::Files);
    const QString name = Package + QStringLiteral("_" VERSION "_");
    const QString debugName = Package + QStringLiteral("-dbgsym_" VERSION "_");
    for (const QString &file : packages) {
        if (file.startsWith(name))
            m_package = out.filePath(file);
        else if (file.startsWith(debugName))
            m_debugPackage = out.filePath(file);
    }
    QVERIFY2(packages.size() == 2 && !m_package.isEmpty() && !m_debugPackage.isEmpty(),
             qPrintable(packages.join(QLatin1Char(' '))));

    const Result fields = Run(QStringLiteral(DPKG_DEB), { QStringLiteral("--field"), m_package });
    QVERIFY2(fields.ok, fields.output.constData());
    m_control = ControlFields(fields.output);
    const Result extract
        = Run(QStringLiteral(DPKG_DEB),
              { QStringLiteral("--extract"), m_package, m_scratch.filePath(Root) });
    QVERIFY2(extract.ok, extract.output.constData());
    const Result debugFiles
        = Run(QStringLiteral(DPKG_DEB), { QStringLiteral("--contents"), m_debugPackage });
    QVERIFY2(debugFiles.ok, debugFiles.output.constData());
    for (const QString &line : QString::fromUtf8(debugFiles.output).split(QLatin1Char('\n')))
        m_debugFiles << line.section(QLatin1Char(' '), -1);

    // The private folder is where the command links to.
    const QFileInfo launcher(rootPath(QStringLiteral("usr/bin/vadirurazeva")));
    m_privateDir = QDir(m_scratch.filePath(Root)).relativeFilePath(launcher.canonicalPath());
}

void tst_DebPackage::control_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Package") << "Package"
                             << "vadirurazeva";
    QTest::newRow("Version") << "Version" << VERSION;
    QTest::newRow("Section") << "Section"
                             << "text";
    // The runtime packages of what the launcher, its libraries, the plugin and the converter
    // link, as dh_shlibdeps finds them.
    for (const char *dependency : { "libqt5core5a", "libqt5gui5", "libqt5widgets5",
                                    "libqt5network5", "libqt5printsupport5", "libquazip1-qt5-1" })
        QTest::addRow("Depends %s", dependency) << "Depends" << dependency;
    // What the renderer substitutes for fonts a document does not embed, and image formats.
    for (const char *recommendation : { "fonts-noto-cjk", "fonts-arphic-ukai", "fonts-arphic-uming",
                                        "fonts-liberation2", "qt5-image-formats-plugins" })
        QTest::addRow("Recommends %s", recommendation) << "Recommends" << recommendation;
}

void tst_DebPackage::control()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QVERIFY2(m_control.contains(field), qPrintable(field + QStringLiteral(" missing")));
    if (field == QLatin1String("Depends") || field == QLatin1String("Recommends"))
        QVERIFY2(RelationNames(m_control.value(field)).contains(expected),
                 qPrintable(m_control.value(field)));
    else
        QCOMPARE(m_control.value(field), expected);
}

// Everything debian/control names for the build is a package, installed here.
void tst_DebPackage::buildDependencies()
{
    if (QStringLiteral(DPKG_CHECKBUILDDEPS).isEmpty())
        QSKIP("dpkg-checkbuilddeps not found: install dpkg-dev (tools/deps.sh)");
    const Result check = Run(QStringLiteral(DPKG_CHECKBUILDDEPS), {}, m_scratch.filePath(Source));
    QVERIFY2(check.ok, check.output.constData());
}

// Debian's own checks of a package: no error and no warning.
void tst_DebPackage::lintian()
{
    if (QStringLiteral(LINTIAN).isEmpty())
        QSKIP("lintian not found: install lintian (tools/deps.sh)");
    // debian/rules compiles with dpkg-buildflags, which always include -g, so the debug files
    // that dh_strip splits off hold debugging data. This package takes this build's binaries as
    // they are: from a build without -g (Release) the debug files hold only symbol tables, as
    // lintian then says for each. That one verdict counts only where the build has the data.
    bool debugInfo = false;
    for (const char *binary : { "vadirurazeva", "libextensionsystem.so", "libdararere.so",
                                "addons/libCore.so", "ofd-render" }) {
        const Result sections = Run(QStringLiteral(READELF),
                                    { QStringLiteral("--wide"), QStringLiteral("--section-headers"),
                                      QStringLiteral(BUILD_DIR "/bin/") + QLatin1String(binary) });
        QVERIFY2(sections.ok, sections.output.constData());
        debugInfo = debugInfo || sections.output.contains(" .debug_info ");
    }
    QStringList arguments { QStringLiteral("--fail-on"), QStringLiteral("error,warning") };
    if (!debugInfo)
        arguments << QStringLiteral("--suppress-tags")
                  << QStringLiteral("debug-file-with-no-debug-symbols");
    const Result check
        = Run(QStringLiteral(LINTIAN), arguments + QStringList { m_package, m_debugPackage });
    QVERIFY2(check.ok, check.output.constData());
    const QRegularExpression tag(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption);
    QVERIFY2(!tag.match(QString::fromUtf8(check.output)).hasMatch(), check.output.constData());
}

void tst_DebPackage::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    const QString p = m_privateDir;
    QTest::newRow("launcher") << p + "/vadirurazeva" << true;
    QTest::newRow("plugin framework") << p + "/libextensionsystem.so" << false;
    QTest::newRow("logging library") << p + "/libdararere.so" << false;
    QTest::newRow("core plugin") << p + "/addons/libCore.so" << false;
    QTest::newRow("core plugin description") << p + "/addons/Core.pluginspec" << false;
    QTest::newRow("core translation") << p + "/languages/core_zh_CN.qm" << false;
    QTest::newRow("converter") << "usr/bin/ofd-render" << true;
    QTest::newRow("desktop entry") << "usr/share/applications/vadirurazeva.desktop" << false;
    QTest::newRow("AppStream data")
        << "usr/share/metainfo/com.velmor.vadirurazeva.metainfo.xml" << false;
    QTest::newRow("MIME definition") << "usr/share/mime/packages/vadirurazeva-ofd.xml" << false;
    QTest::newRow("scalable icon")
        << "usr/share/icons/hicolor/scalable/apps/vadirurazeva.svg" << false;
    QTest::newRow("copyright") << "usr/share/doc/vadirurazeva/copyright" << false;
    QTest::newRow("changelog") << "usr/share/doc/vadirurazeva/changelog.gz" << false;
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
    QCOMPARE(m_privateDir, QStringLiteral("usr/" PRIVATE_DIR));
    QCOMPARE(
        link.canonicalFilePath(),
        QFileInfo(rootPath(m_privateDir + QStringLiteral("/vadirurazeva"))).canonicalFilePath());
}

void tst_DebPackage::libraryPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("runPaths");
    const QString build = QStringLiteral(BUILD_DIR "/bin");
    const QStringList origin { QStringLiteral("$ORIGIN") };
    const QStringList parent { QStringLiteral("$ORIGIN/..") };
    QTest::newRow("launcher") << rootPath(m_privateDir + "/vadirurazeva") << origin;
    QTest::newRow("core plugin") << rootPath(m_privateDir + "/addons/libCore.so") << parent;
    QTest::newRow("converter") << rootPath("usr/bin/ofd-render") << QStringList();
    // The build tree is laid out as installed and runs the same way: no empty entry, which
    // would make the loader look in the current folder first.
    QTest::newRow("launcher in the build") << build + "/vadirurazeva" << origin;
    QTest::newRow("plugin framework in the build") << build + "/libextensionsystem.so" << origin;
    QTest::newRow("logging library in the build") << build + "/libdararere.so" << origin;
    QTest::newRow("core plugin in the build") << build + "/addons/libCore.so" << parent;
    QTest::newRow("converter in the build") << build + "/ofd-render" << QStringList();
}

// Each binary finds the private libraries relative to itself, wherever the tree lies, and
// nothing points back into the build folder.
void tst_DebPackage::libraryPaths()
{
    QFETCH(QString, path);
    QFETCH(QStringList, runPaths);
    const Result dynamic = Run(QStringLiteral(READELF), { QStringLiteral("--dynamic"), path });
    QVERIFY2(dynamic.ok, dynamic.output.constData());
    QVERIFY2(dynamic.output.contains("(NEEDED)"), dynamic.output.constData());
    QStringList found;
    const QRegularExpression entry(QStringLiteral("\\((?:RUNPATH|RPATH)\\).*\\[(.*)\\]"));
    for (const QString &line : QString::fromUtf8(dynamic.output).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch())
            found << match.captured(1);
    }
    QCOMPARE(found, runPaths);
}

void tst_DebPackage::strippedWithDebugSymbols_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &file :
         { m_privateDir + "/vadirurazeva", m_privateDir + "/libextensionsystem.so",
           m_privateDir + "/libdararere.so", m_privateDir + "/addons/libCore.so",
           QStringLiteral("usr/bin/ofd-render") })
        QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
}

// Every binary is stripped of its symbol table and debugging data, which the -dbgsym package
// holds under the binary's build id.
void tst_DebPackage::strippedWithDebugSymbols()
{
    QFETCH(QString, path);
    const Result sections = Run(QStringLiteral(READELF),
                                { QStringLiteral("--wide"), QStringLiteral("--section-headers"),
                                  QStringLiteral("--notes"), rootPath(path) });
    QVERIFY2(sections.ok, sections.output.constData());
    const QString text = QString::fromUtf8(sections.output);
    QVERIFY2(text.contains(QLatin1String(" .dynsym ")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String(" .symtab ")), qPrintable(path));
    QVERIFY2(!text.contains(QLatin1String(" .debug_info ")), qPrintable(path));

    const QRegularExpressionMatch id
        = QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]{2})([0-9a-f]+)")).match(text);
    QVERIFY2(id.hasMatch(), qPrintable(text));
    const QString debugFile = QStringLiteral("./usr/lib/debug/.build-id/%1/%2.debug")
                                  .arg(id.captured(1), id.captured(2));
    QVERIFY2(m_debugFiles.contains(debugFile), qPrintable(debugFile));
}

void tst_DebPackage::manualPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("mentions");
    // The paths are the installation's, here under /usr (see MakePackage).
    const QString privateDir = QStringLiteral("/usr/" PRIVATE_DIR "/");
    QTest::newRow("vadirurazeva")
        << "vadirurazeva"
        << QStringList { "--help",     "--version", "EXIT STATUS",          "ravlinapp.ini",
                         "ofd-render", privateDir,  "/usr/bin/vadirurazeva" };
    QTest::newRow("ofd-render") << "ofd-render"
                                << QStringList { "--dpi",       "--page",    "--info",
                                                 "--help",      "--version", "EXIT STATUS",
                                                 "vadirurazeva" };
}

// The pages are installed compressed, in section 1, titled with their command and the
// version, and document the options, the exit codes and each other.
void tst_DebPackage::manualPages()
{
    QFETCH(QString, page);
    QFETCH(QStringList, mentions);
    const QString path = rootPath(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(page));
    QVERIFY2(QFileInfo(path).isFile(),
             qPrintable(path + QStringLiteral(" missing (scdoc builds it: tools/deps.sh)")));
    const Result text = Run(QStringLiteral(GZIP), { QStringLiteral("-dc"), path });
    QVERIFY2(text.ok, text.output.constData());
    // roff writes a hyphen-minus as \- and breaks words with \&.
    QString roff = QString::fromUtf8(text.output);
    roff.remove(QStringLiteral("\\&")).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY2(roff.contains(QStringLiteral(".TH \"%1\" \"1\"").arg(page)), qPrintable(roff));
    QVERIFY2(roff.contains(QStringLiteral("\"vadirurazeva " VERSION "\"")), qPrintable(roff));
    for (const QString &mention : mentions)
        QVERIFY2(roff.contains(mention), qPrintable(mention));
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
    const QList<QPair<QString, QString>> keys {
        { "Type", "Application" },
        { "Name", "vadirurazeva" },
        { "Name[zh_CN]", "vadirurazeva 版式阅读器" },
        { "Comment", "View OFD documents" },
        { "Comment[zh_CN]", "查看 OFD 文档" },
        { "Keywords[zh_CN]", "OFD;文档;阅读器;版式;发票;电子文件;" },
        { "Exec", "vadirurazeva %F" },
        { "Icon", "vadirurazeva" },
        { "MimeType", "application/ofd;" },
        { "Categories", "Office;Viewer;" },
        // Later launches hand over to the one window instead of opening another.
        { "SingleMainWindow", "true" },
    };
    for (const auto &key : keys)
        QTest::newRow(qPrintable(key.first)) << key.first << key.second;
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
    QString path = rootPath(QStringLiteral("usr/share/applications/vadirurazeva.desktop"));
    // SingleMainWindow came with version 1.5 of the Desktop Entry specification; a validator of
    // an earlier version (Debian 12 has 1.4) takes it for an unknown key, so it checks the
    // rest of the entry.
    const Result help = Run(QStringLiteral(DESKTOP_FILE_VALIDATE), { QStringLiteral("--help") });
    const QRegularExpressionMatch specification
        = QRegularExpression(QStringLiteral("specification (\\d+\\.\\d+)"))
              .match(QString::fromUtf8(help.output));
    QVERIFY2(specification.hasMatch(), help.output.constData());
    if (QVersionNumber::fromString(specification.captured(1)) < QVersionNumber(1, 5)) {
        QFile entry(path);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QByteArray text = entry.readAll();
        QVERIFY(text.contains("\nSingleMainWindow=true\n"));
        text.replace("\nSingleMainWindow=true\n", "\n");
        path = m_scratch.filePath(QStringLiteral("vadirurazeva.desktop"));
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QCOMPARE(copy.write(text), text.size());
    }
    const Result result = Run(QStringLiteral(DESKTOP_FILE_VALIDATE), { path });
    QVERIFY2(result.ok, result.output.constData());
    // It reports hints and warnings on a zero exit; the entry should have none.
    QVERIFY2(result.output.trimmed().isEmpty(), result.output.constData());
}

// The AppStream data names what the package installs: its desktop entry, its commands, its
// MIME type, and the package's version as the latest release.
void tst_DebPackage::metainfo()
{
    const QString id = QStringLiteral("com.velmor.vadirurazeva");
    QFile file(rootPath(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(id)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QMap<QString, QStringList> values; // element name: texts, in order
    QString firstRelease;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("release") && firstRelease.isEmpty())
            firstRelease = xml.attributes().value(QStringLiteral("version")).toString();
        if (name == QLatin1String("id") || name == QLatin1String("launchable")
            || name == QLatin1String("binary") || name == QLatin1String("mediatype"))
            values[name] << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(values.value(QStringLiteral("id")), QStringList { id });
    QCOMPARE(firstRelease, QStringLiteral(VERSION));

    const QStringList launchables = values.value(QStringLiteral("launchable"));
    QCOMPARE(launchables.size(), 1);
    const QMap<QString, QString> entry
        = DesktopEntry(rootPath(QStringLiteral("usr/share/applications/") + launchables.first()));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(values.value(QStringLiteral("mediatype")),
             entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts));

    const QStringList binaries = values.value(QStringLiteral("binary"));
    QCOMPARE(binaries.size(), 2);
    for (const QString &binary : binaries)
        QVERIFY2(QFileInfo(rootPath(QStringLiteral("usr/bin/") + binary)).isExecutable(),
                 qPrintable(binary));
}

void tst_DebPackage::metainfoValidates()
{
    if (QStringLiteral(APPSTREAMCLI).isEmpty())
        QSKIP("appstreamcli not found: install appstream (tools/deps.sh)");
    const Result result = Run(
        QStringLiteral(APPSTREAMCLI),
        { QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"),
          QStringLiteral("--no-color"),
          rootPath(QStringLiteral("usr/share/metainfo/com.velmor.vadirurazeva.metainfo.xml")) });
    QVERIFY2(result.ok, result.output.constData());
    // Pedantic: not even a hint or an informational note.
    QVERIFY2(!QRegularExpression(QStringLiteral("^[EWIP]: "), QRegularExpression::MultilineOption)
                  .match(QString::fromUtf8(result.output))
                  .hasMatch(),
             result.output.constData());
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

void tst_DebPackage::installedCommand_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("start");
    QTest::newRow("--version") << "--version"
                               << "vadirurazeva " VERSION "\n";
    QTest::newRow("--help") << "--help"
                            << "Usage: vadirurazeva [FILE.ofd ...]\n";
}

// The command in usr/bin, without a display, answers for the package's version and prints
// the usage that its manual page shows.
void tst_DebPackage::installedCommand()
{
    QFETCH(QString, argument);
    QFETCH(QString, start);
    QProcessEnvironment environment = ToolEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Result result = Run(rootPath(QStringLiteral("usr/bin/vadirurazeva")), { argument },
                              QString(), environment, 60000);
    QVERIFY2(result.ok, result.output.constData());
    QVERIFY2(result.output.startsWith(start.toUtf8()), result.output.constData());
}

// The installed converter, with nothing of the build on its paths, describes a document and
// renders its page: a blue square 10 mm from the top left corner of a 100 x 50 mm page.
void tst_DebPackage::installedConverter()
{
    const QString document = m_scratch.filePath(QStringLiteral("square.ofd"));
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = OfdTest::onePageDocument(
        "<ofd:PathObject ID=\"20\" Boundary=\"10 10 10 10\" Fill=\"true\" Stroke=\"false\">"
        "<ofd:FillColor Value=\"0 0 255\"/><ofd:AbbreviatedData>M 0 0 L 10 0 L 10 10 L 0 10 C"
        "</ofd:AbbreviatedData></ofd:PathObject>");
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    QProcessEnvironment environment = ToolEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    const QString converter = rootPath(QStringLiteral("usr/bin/ofd-render"));
    const Result info
        = Run(converter, { QStringLiteral("--info"), document }, QString(), environment, 60000);
    QVERIFY2(info.ok, info.output.constData());
    const QJsonArray pages = QJsonDocument::fromJson(info.output).object().value("pages").toArray();
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().toObject().value("widthMm").toDouble(), 100.0);

    // 254 dots per inch: 10 pixels a millimetre.
    const QString png = m_scratch.filePath(QStringLiteral("square.png"));
    const Result render
        = Run(converter, { QStringLiteral("--dpi"), QStringLiteral("254"), document, png },
              QString(), environment, 60000);
    QVERIFY2(render.ok, render.output.constData());
    const QImage image(png);
    QCOMPARE(image.size(), QSize(1000, 500));
    QCOMPARE(image.pixelColor(150, 150), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(50, 50), QColor(Qt::white));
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
