#include <QProcess>
#include <QtTest>

// The logging library is built apart from the launcher, possibly by another compiler, so the
// record between them must have the same 32-bit layout in every build. The layout is asserted
// at compile time in loggerconfiglayout32.c; this test compiles that file for the 32-bit
// targets Debian can build for, as C and as C++.
class tst_LoggerConfigLayout : public QObject
{
    Q_OBJECT

private slots:
    void layout32_data();
    void layout32();
};

void tst_LoggerConfigLayout::layout32_data()
{
    QTest::addColumn<QString>("compiler");
    QTest::addColumn<QStringList>("arguments");

    const QStringList asC { QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-std=c11") };
    const QStringList asCxx { QStringLiteral("-x"), QStringLiteral("c++"),
                              QStringLiteral("-std=c++17") };
    const QString mingw = QStringLiteral(MINGW_CXX);
    const QString host = QStringLiteral(HOST_CXX);
    const QStringList m32 { QStringLiteral("-m32") };

    QTest::newRow("Windows i686, C") << mingw << asC;
    QTest::newRow("Windows i686, C++") << mingw << asCxx;
    QTest::newRow("Linux i386, C") << host << m32 + asC;
    QTest::newRow("Linux i386, C++") << host << m32 + asCxx;
}

void tst_LoggerConfigLayout::layout32()
{
    QFETCH(QString, compiler);
    QFETCH(QStringList, arguments);
    if (compiler.isEmpty())
        QSKIP("i686-w64-mingw32-g++ not found: install g++-mingw-w64-i686 (tools/deps.sh)");

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(compiler,
                  arguments
                      + QStringList { QStringLiteral("-fsyntax-only"), QStringLiteral("-Wall"),
                                      QStringLiteral("-Wextra"), QStringLiteral("-pedantic"),
                                      QStringLiteral("-Werror"), QStringLiteral("-I"),
                                      QStringLiteral(LOGGING_INCLUDE),
                                      QStringLiteral(LAYOUT_SOURCE) });
    QVERIFY2(process.waitForStarted(), qPrintable(compiler + QStringLiteral(" does not start")));
    QVERIFY(process.waitForFinished(120000));
    const QByteArray output = process.readAll();
    if (arguments.contains(QStringLiteral("-m32")) && output.contains("bits/")
        && output.contains("No such file"))
        QSKIP("g++ -m32 has no 32-bit C library headers: install g++-multilib (tools/deps.sh)");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             output.constData());
}

QTEST_GUILESS_MAIN(tst_LoggerConfigLayout)
#include "tst_loggerconfiglayout.moc"
