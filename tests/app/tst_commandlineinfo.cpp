/*
 * Checks which command lines are answered with a text instead of starting the viewer, first by
 * calling ReadCommandLineInfo directly, then by running the built executable where it has no
 * display. Both tests take their rows from a _data function and compare against the same Usage and
 * Version texts, so the function and the program are held to the same bytes. The second test shows
 * that the answer is given before any application object is needed.
 */
#include "commandlineinfo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// Compared byte for byte, final line break included, so a change to the help text has to be made
// here too.
const QByteArray Usage = "Usage: vadirurazeva [FILE.ofd ...]\n"
                         "Opens OFD documents in the running viewer, or starts the viewer with "
                         "them.\n"
                         "While a viewer runs, later launches hand their files to it and exit.\n"
                         "\n"
                         "  -h, --help     show this help and exit\n"
                         "  -v, --version  show the version and exit\n";
// The version as the top-level CMakeLists.txt sets it.
const QByteArray Version = "vadirurazeva " EXPECTED_VERSION "\n";

} // namespace

class tst_CommandLineInfo : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void withoutDisplay_data();
    void withoutDisplay();
};

void tst_CommandLineInfo::read_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("--help") << QStringList { "--help" } << true << Usage;
    QTest::newRow("-h") << QStringList { "-h" } << true << Usage;
    QTest::newRow("--version") << QStringList { "--version" } << true << Version;
    QTest::newRow("-v") << QStringList { "-v" } << true << Version;
    // Everything else is a launch, its arguments handed to the viewer as they are.
    QTest::newRow("no argument") << QStringList {} << false << QByteArray();
    QTest::newRow("a document") << QStringList { "a.ofd" } << false << QByteArray();
    // A request counts only when it stands alone: with a second argument, even another request or
    // the same one again, the whole command line is a launch.
    QTest::newRow("--help before a document")
        << QStringList { "--help", "a.ofd" } << false << QByteArray();
    QTest::newRow("--version after a document")
        << QStringList { "a.ofd", "--version" } << false << QByteArray();
    QTest::newRow("both requests")
        << QStringList { "--version", "--help" } << false << QByteArray();
    QTest::newRow("twice") << QStringList { "-v", "-v" } << false << QByteArray();
    QTest::newRow("other case") << QStringList { "--Version" } << false << QByteArray();
    QTest::newRow("-V") << QStringList { "-V" } << false << QByteArray();
    QTest::newRow("single dash long") << QStringList { "-help" } << false << QByteArray();
    QTest::newRow("with a value") << QStringList { "--help=all" } << false << QByteArray();
    // An empty argument is still an argument: argc is 2 here, against 1 in the "no argument" row.
    QTest::newRow("empty argument") << QStringList { "" } << false << QByteArray();
}

void tst_CommandLineInfo::read()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, handled);
    QFETCH(QByteArray, text);

    // Owns the UTF-8 bytes that argv merely points at, so it has to live until the call has
    // returned.
    std::vector<QByteArray> storage { QByteArrayLiteral("/usr/bin/vadirurazeva") };
    for (const QString &argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &argument : storage)
        argv.push_back(argument.constData());
    argv.push_back(nullptr); // as main gets it

    // The count leaves out the closing null: for "--help" argc is 2 while argv has three entries.
    const CommandLineInfo info = ReadCommandLineInfo(int(storage.size()), argv.data());
    QCOMPARE(info.handled, handled);
    QCOMPARE(info.text, text);
}

void tst_CommandLineInfo::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output"); // empty: a launch, which cannot start here

    QTest::newRow("--version") << QStringList { "--version" } << Version;
    QTest::newRow("-v") << QStringList { "-v" } << Version;
    QTest::newRow("--help") << QStringList { "--help" } << Usage;
    QTest::newRow("-h") << QStringList { "-h" } << Usage;
    // Shows that this environment has no display: a launch fails making its application object.
    QTest::newRow("launch") << QStringList { "--help", "a.ofd" } << QByteArray();
}

// The real executable, in an environment where no application object can be made.
void tst_CommandLineInfo::withoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt chooses its platform from these. One left over from the tester's session, such as
    // QT_QPA_PLATFORM=offscreen, could let the launch row make its application object after all.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    // A new, empty folder, so the relative name a.ofd matches no file.
    viewer.setWorkingDirectory(dir.path());
    viewer.start(QStringLiteral(VIEWER_EXECUTABLE), arguments);
    QVERIFY2(viewer.waitForFinished(30000), "the viewer did not end");
    const QByteArray out = viewer.readAllStandardOutput();
    const QByteArray err = viewer.readAllStandardError();

    // A launch may end with a non-zero code or by a signal, since Qt aborts when it can load no
    // platform plugin. Either passes; only a normal end with code 0 fails.
    if (output.isEmpty()) {
        QVERIFY2(viewer.exitStatus() != QProcess::NormalExit || viewer.exitCode() != 0,
                 "a launch started without a display");
        QVERIFY2(out.isEmpty(), out.constData());
        return;
    }
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    QCOMPARE(out, output);
    // Nothing may reach standard error either, so a Qt warning printed on the way to the answer
    // fails the row.
    QVERIFY2(err.isEmpty(), err.constData());
}

QTEST_GUILESS_MAIN(tst_CommandLineInfo)
#include "tst_commandlineinfo.moc"
