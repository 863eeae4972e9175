#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

// The viewer's target is 32-bit Windows, but its Windows code paths (the kernel calls of the
// locked file, the session lookup of the local peer, anything under Q_OS_WIN) are never
// compiled by the Linux build. Qt for Windows is not packaged by Debian; Qt's headers are the
// same for every platform apart from a few configuration headers, though, so this test
// compiles each translation unit of the Windows executable, its libraries and the core plugin
// with Debian's MinGW-w64 cross compiler (-fsyntax-only) against the real Windows headers and
// the installed Qt headers, with the include folders and definitions CMake uses for them
// (windows_units.txt). Qt then takes its Q_OS_WIN branches, kernel32.h includes <windows.h>,
// and a misspelled call, a wrong argument type or a warning in Windows-only code fails.

namespace {

struct Unit
{
    QString source;
    QStringList includes;
    QStringList definitions;
};

QVector<Unit> ReadUnits(const QString &path, QString *error)
{
    QVector<Unit> units;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return units;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        const QString kind = line.left(tab);
        const QString value = line.mid(tab + 1).trimmed();
        if (kind == QLatin1String("unit")) {
            units.append(Unit { value, {}, {} });
        } else if (value.isEmpty() || units.isEmpty()) {
            continue;
        } else if (kind == QLatin1String("I") && !units.last().includes.contains(value)) {
            units.last().includes.append(value);
        } else if (kind == QLatin1String("D") && !units.last().definitions.contains(value)) {
            units.last().definitions.append(value);
        }
    }
    return units;
}

bool InProject(const QString &path)
{
    const QString source = QDir::cleanPath(QStringLiteral(PROJECT_SOURCE)) + QLatin1Char('/');
    const QString binary = QDir::cleanPath(QStringLiteral(PROJECT_BINARY)) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(path) + QLatin1Char('/');
    return clean.startsWith(source) || clean.startsWith(binary);
}

// Flags of a Windows compile; headers from outside the project are system headers, so
// their own warnings do not count.
QStringList WindowsArguments(const Unit &unit)
{
    QStringList arguments { QStringLiteral("-std=c++17"), QStringLiteral("-fsyntax-only"),
                            QStringLiteral("-Wall"),      QStringLiteral("-Wextra"),
                            QStringLiteral("-Werror"),    QStringLiteral("-DUNICODE"),
                            QStringLiteral("-D_UNICODE") };
    for (const QString &definition : unit.definitions)
        arguments << QStringLiteral("-D") + definition;
    for (const QString &include : unit.includes)
        arguments << (InProject(include) ? QStringLiteral("-I") : QStringLiteral("-isystem"))
                  << include;
    return arguments;
}

QString Compile(const QString &compiler, const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(compiler, arguments);
    *ok = false;
    if (!process.waitForStarted())
        return compiler + QStringLiteral(" does not start");
    if (!process.waitForFinished(300000))
        return compiler + QStringLiteral(" does not finish");
    *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAll());
}

const Unit *FindUnit(const QVector<Unit> &units, const QString &endsWith)
{
    for (const Unit &unit : units) {
        if (unit.source.endsWith(endsWith))
            return &unit;
    }
    return nullptr;
}

} // namespace

class tst_WindowsBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void targetIsWindows();
    void sources_data();
    void sources();
    void catchesWhatTheLinuxBuildAccepts();

private:
    QString m_compiler;
    QVector<Unit> m_units;
    QVector<QString> m_outputs;
    QVector<bool> m_passed;
};

void tst_WindowsBuild::initTestCase()
{
    m_compiler = QStringLiteral(MINGW_CXX);
    if (m_compiler.isEmpty())
        QSKIP("i686-w64-mingw32-g++ not found: install g++-mingw-w64-i686 (tools/deps.sh)");
    QString error;
    m_units = ReadUnits(QStringLiteral(UNITS_FILE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The calls this check exists for must stay in it whatever else the targets hold.
    for (const char *required :
         { "src/singleapplication/qtlockedfile.cpp", "src/singleapplication/qtlocalpeer.cpp",
           "platform/kernel32/kernel32_win.cpp", "src/app/main.cpp" })
        QVERIFY2(FindUnit(m_units, QLatin1String(required)), required);

    // The units are independent: compile them side by side, one per core.
    const int limit = qMax(1, QThread::idealThreadCount());
    std::vector<std::unique_ptr<QProcess>> processes;
    m_outputs.resize(m_units.size());
    m_passed.fill(false, m_units.size());
    for (int i = 0; i < m_units.size(); ++i) {
        processes.emplace_back(new QProcess);
        processes.back()->setProcessChannelMode(QProcess::MergedChannels);
    }
    auto start = [&](int i) {
        processes[size_t(i)]->start(m_compiler,
                                    WindowsArguments(m_units.at(i)) << m_units.at(i).source);
    };
    for (int i = 0; i < qMin(limit, m_units.size()); ++i)
        start(i);
    for (int i = 0; i < m_units.size(); ++i) {
        QProcess &process = *processes[size_t(i)];
        if (!process.waitForFinished(300000))
            m_outputs[i] = m_compiler + QStringLiteral(" did not finish");
        else
            m_outputs[i] = QString::fromLocal8Bit(process.readAll());
        m_passed[i] = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (i + limit < m_units.size())
            start(i + limit);
    }
}

// The Windows branches are only checked if the headers really take them.
void tst_WindowsBuild::targetIsWindows()
{
    const Unit *peer = FindUnit(m_units, QStringLiteral("src/singleapplication/qtlocalpeer.cpp"));
    QVERIFY(peer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile probe(dir.filePath(QStringLiteral("probe.cpp")));
    QVERIFY(probe.open(QIODevice::WriteOnly));
    probe.write("#include \"kernel32.h\"\n"
                "#include <QtGlobal>\n"
                "#ifndef _WINDOWS_\n#error kernel32.h did not include windows.h\n#endif\n"
                "#ifndef Q_OS_WIN\n#error Qt does not see Windows\n#endif\n"
                "static_assert(QT_POINTER_SIZE == 4, \"not 32-bit\");\n"
                "static_assert(sizeof(DWORD) == 4 && sizeof(HANDLE) == 4, \"kernel types\");\n");
    probe.close();
    Unit unit = *peer;
    unit.source = probe.fileName();
    bool ok = false;
    const QString output = Compile(m_compiler, WindowsArguments(unit) << unit.source, &ok);
    QVERIFY2(ok, qPrintable(output));
}

void tst_WindowsBuild::sources_data()
{
    QTest::addColumn<int>("index");
    const QDir project(QStringLiteral(PROJECT_SOURCE));
    for (int i = 0; i < m_units.size(); ++i)
        QTest::newRow(qPrintable(project.relativeFilePath(m_units.at(i).source))) << i;
}

void tst_WindowsBuild::sources()
{
    QFETCH(int, index);
    QVERIFY2(m_passed.at(index), qPrintable(m_outputs.at(index)));
}

void tst_WindowsBuild::catchesWhatTheLinuxBuildAccepts()
{
    const QStringList arguments { QStringLiteral("-std=c++17"), QStringLiteral("-fsyntax-only"),
                                  QStringLiteral("-I"),
                                  QStringLiteral(PROJECT_SOURCE "/platform/kernel32"),
                                  QStringLiteral(WRONG_CALL_SOURCE) };
    bool ok = false;
    QString output = Compile(QStringLiteral(HOST_CXX), arguments, &ok);
    QVERIFY2(ok, qPrintable(output));
    output = Compile(m_compiler, arguments, &ok);
    QVERIFY2(!ok, "the Windows headers accepted a name of the wrong character type");
    QVERIFY2(output.contains(QLatin1String("CreateSemaphoreW")), qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_WindowsBuild)
#include "tst_windowsbuild.moc"
