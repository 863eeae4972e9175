/*
 * Table-driven checks of two functions that rewrite a launch's command line: one turns file
 * arguments into absolute paths, the other drops the options Qt's GUI classes read. Qt Test runs
 * initTestCase first, which fills the temporary folder the path rows refer to; then each test
 * function runs once per row of its matching _data function. The option rows work on strings alone
 * and touch no files. In both tables the first entry, the program, has to come back unchanged.
 */
#include "launcharguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_LaunchArguments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void absolutePathArguments_data();
    void absolutePathArguments();
    void withoutQtGuiOptions_data();
    void withoutQtGuiOptions();

private:
    // Lives as long as the test object and removes the whole tree when destroyed.
    QTemporaryDir m_dir;
};

// The launch's working folder is "work" in a folder holding:
//   work/d.ofd  work/a b.ofd  work/文档.ofd  work/sub/e.ofd  work/link.ofd -> d.ofd
//   work/dangling.ofd -> nowhere  work/-x.ofd  other.ofd
void tst_LaunchArguments::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("work/sub")));
    // mkpath must come first, since opening a file for writing creates the file but not its
    // folder. The files stay empty because the rows compare names, never contents.
    for (const char *name : { "work/d.ofd", "work/a b.ofd", "work/\u6587\u6863.ofd",
                              "work/sub/e.ofd", "work/-x.ofd", "other.ofd" }) {
        QFile file(m_dir.filePath(QString::fromUtf8(name)));
        QVERIFY2(file.open(QIODevice::WriteOnly), name);
    }
    // The link stores the relative target as text, so it resolves against work/, where d.ofd lies,
    // and not against the test's current folder.
    QVERIFY(QFile::link(QStringLiteral("d.ofd"), m_dir.filePath(QStringLiteral("work/link.ofd"))));
    QVERIFY(QFile::link(QStringLiteral("nowhere"),
                        m_dir.filePath(QStringLiteral("work/dangling.ofd"))));
}

void tst_LaunchArguments::absolutePathArguments_data()
{
    // "$ROOT" stands for the folder that holds "work"; the first entry is the program.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no argument") << QStringList { "vadirurazeva" }
                                 << QStringList { "vadirurazeva" };
    // "sub" exists in work/, so converting the first entry by mistake would show up as
    // $ROOT/work/sub.
    QTest::newRow("program is left as started")
        << QStringList { "sub", "d.ofd" } << QStringList { "sub", "$ROOT/work/d.ofd" };
    QTest::newRow("file") << QStringList { "v", "d.ofd" }
                          << QStringList { "v", "$ROOT/work/d.ofd" };
    QTest::newRow("file with a blank")
        << QStringList { "v", "a b.ofd" } << QStringList { "v", "$ROOT/work/a b.ofd" };
    QTest::newRow("file with a Chinese name") << QStringList { "v", "\u6587\u6863.ofd" }
                                              << QStringList { "v", "$ROOT/work/\u6587\u6863.ofd" };
    QTest::newRow("folder") << QStringList { "v", "sub" } << QStringList { "v", "$ROOT/work/sub" };
    QTest::newRow("dotted path, cleaned")
        << QStringList { "v", "./sub/../sub/e.ofd" } << QStringList { "v", "$ROOT/work/sub/e.ofd" };
    QTest::newRow("outside the working folder")
        << QStringList { "v", "../other.ofd" } << QStringList { "v", "$ROOT/other.ofd" };
    // Resolving the link would give $ROOT/work/d.ofd instead.
    QTest::newRow("link kept as named")
        << QStringList { "v", "link.ofd" } << QStringList { "v", "$ROOT/work/link.ofd" };
    QTest::newRow("several, in order")
        << QStringList { "v", "d.ofd", "--flag", "sub/e.ofd" }
        << QStringList { "v", "$ROOT/work/d.ofd", "--flag", "$ROOT/work/sub/e.ofd" };
    // A name of nothing is made absolute too, so that the error names the file meant.
    QTest::newRow("missing file") << QStringList { "v", "none.ofd" }
                                  << QStringList { "v", "$ROOT/work/none.ofd" };
    // "gone" does not exist, so "gone/.." has to cancel out in the text alone, without help from
    // the file system.
    QTest::newRow("missing file in a missing folder")
        << QStringList { "v", "gone/../none/x.ofd" }
        << QStringList { "v", "$ROOT/work/none/x.ofd" };
    // QFile::exists follows links and reports false here, yet the name still becomes absolute.
    QTest::newRow("dangling link")
        << QStringList { "v", "dangling.ofd" } << QStringList { "v", "$ROOT/work/dangling.ofd" };
    QTest::newRow("option") << QStringList { "v", "--new-window" }
                            << QStringList { "v", "--new-window" };
    QTest::newRow("short option") << QStringList { "v", "-p" } << QStringList { "v", "-p" };
    QTest::newRow("URL to nothing") << QStringList { "v", "https://example.org/a.ofd" }
                                    << QStringList { "v", "https://example.org/a.ofd" };
    // Joined to the folder, an empty argument would turn into the folder itself.
    QTest::newRow("empty argument") << QStringList { "v", "" } << QStringList { "v", "" };
    QTest::newRow("absolute path")
        << QStringList { "v", "$ROOT/other.ofd" } << QStringList { "v", "$ROOT/other.ofd" };
    // The "./" survives: an absolute path passes through as given, whereas relative ones are
    // cleaned.
    QTest::newRow("absolute path to nothing") << QStringList { "v", "$ROOT/work/./none.ofd" }
                                              << QStringList { "v", "$ROOT/work/./none.ofd" };
    // Stays as it is although work/d.ofd exists, because the whole text "file:d.ofd" names no file
    // there.
    QTest::newRow("URL") << QStringList { "v", "file:d.ofd" } << QStringList { "v", "file:d.ofd" };
    // A file whose name only looks like an option or a URL is still that file.
    QTest::newRow("existing file named like an option")
        << QStringList { "v", "-x.ofd" } << QStringList { "v", "$ROOT/work/-x.ofd" };
    // No such file exists, so the single letter before the colon must not count as a URL scheme.
    QTest::newRow("drive-like name is a path")
        << QStringList { "v", "c:none.ofd" } << QStringList { "v", "$ROOT/work/c:none.ofd" };
}

void tst_LaunchArguments::absolutePathArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);

    const QString root = m_dir.path();
    // The temporary path differs per run, so it is filled in here. QFETCH made local copies, which
    // may be changed in place.
    arguments.replaceInStrings(QStringLiteral("$ROOT"), root);
    expected.replaceInStrings(QStringLiteral("$ROOT"), root);
    QCOMPARE(AbsolutePathArguments(arguments, root + QStringLiteral("/work")), expected);
}

void tst_LaunchArguments::withoutQtGuiOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("none") << QStringList { "v", "a.ofd", "--flag" }
                          << QStringList { "v", "a.ofd", "--flag" };
    // The value must go with its option, or "xcb" would remain and look like a document.
    QTest::newRow("platform and its value")
        << QStringList { "v", "-platform", "xcb", "a.ofd" } << QStringList { "v", "a.ofd" };
    // An attached value uses up no further entry, so "a.ofd" stays, while "-display" takes ":1"
    // along.
    QTest::newRow("two dashes, value attached")
        << QStringList { "v", "--style=fusion", "a.ofd", "-display", ":1" }
        << QStringList { "v", "a.ofd" };
    // Flags have no value: "a.ofd" right after "-reverse" must survive.
    QTest::newRow("flags") << QStringList { "v", "-reverse", "a.ofd", "--sync" }
                           << QStringList { "v", "a.ofd" };
    // Only Qt's own names: similar ones are the plugins' to read.
    QTest::newRow("other options stay")
        << QStringList { "v", "-platforms", "-reverse=1", "--new-window", "b.ofd" }
        << QStringList { "v", "-platforms", "-reverse=1", "--new-window", "b.ofd" };
    // There is no entry after "-title" to drop, so removal has to stop at the list's end.
    QTest::newRow("value missing at the end")
        << QStringList { "v", "a.ofd", "-title" } << QStringList { "v", "a.ofd" };
    // If the first entry were examined, both entries would vanish.
    QTest::newRow("program named like an option")
        << QStringList { "-platform", "a.ofd" } << QStringList { "-platform", "a.ofd" };
}

// What QApplication would have taken for itself, a later launch leaves out before handing over.
void tst_LaunchArguments::withoutQtGuiOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(WithoutQtGuiOptions(arguments), expected);
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_LaunchArguments)

#include "tst_launcharguments.moc"
