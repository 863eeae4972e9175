/*
 * Runs KeyReadMayDeserialize over small INI texts and compares its verdict with the one expected
 * for a given key. A data row holds a text, a key and the verdict; the test function first swaps
 * the damaged value in for its marker. Where the verdict is false, the same text goes to disk and
 * a real QSettings reads the key, so a wrong false would end the process instead of failing a
 * comparison.
 */
#include "inisafety.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A count of 2^31 - 1 list entries: Qt's reader would allocate until the process ends.
const QByteArray Damaged = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";

} // namespace

class tst_IniSafety : public QObject
{
    Q_OBJECT

private slots:
    void keyRead_data();
    void keyRead();
};

void tst_IniSafety::keyRead_data()
{
    QTest::addColumn<QByteArray>("text"); // "$BAD" stands for the damaged value
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("refused");

    // QSettings writes a group named General as "[%General]", since a plain "[General]" section
    // holds the keys without a group.
    const QString override = QStringLiteral("General/OverrideLanguage");
    QTest::newRow("the key itself")
        << QByteArray("[%General]\nOverrideLanguage=$BAD\n") << override << true;
    QTest::newRow("beside the key in its group")
        << QByteArray("[%General]\nOverrideLanguage=zh_CN\nSaved=$BAD\n") << override << true;
    QTest::newRow("group written twice")
        << QByteArray("[%General]\nOverrideLanguage=zh_CN\n[Other]\nK=1\n[%General]\nSaved=$BAD\n")
        << override << true;
    // %47 is the escape for 'G', so both headers name one group.
    QTest::newRow("group name escaped")
        << QByteArray("[%47eneral]\nSaved=$BAD\n[%General]\nOverrideLanguage=zh_CN\n") << override
        << true;
    // The trailing backslash continues the value, so "[Other]" is text and Saved still falls in
    // General.
    QTest::newRow("header inside a continued value")
        << QByteArray("[%General]\nOverrideLanguage=zh_CN\nText=a\\\n[Other]\nSaved=$BAD\n")
        << override << true;
    QTest::newRow("header after an open quote")
        << QByteArray("[%General]\nOverrideLanguage=zh_CN\nText=\"a\n[Other]\nSaved=$BAD\n")
        << override << true;
    // "General/Override" is a prefix of the key's text though it ends inside a name, and that is
    // enough for a refusal. Compare "General/x" below, which is no prefix.
    QTest::newRow("section named like the start of the key")
        << QByteArray("[General/Override]\nSaved=$BAD\n") << override << true;
    QTest::newRow("key outside every group")
        << QByteArray("OverrideLanguage=$BAD\n") << QStringLiteral("OverrideLanguage") << true;
    // What a read of the key leaves alone is no concern of it: these are read below.
    QTest::newRow("another group")
        << QByteArray("[%General]\nOverrideLanguage=zh_CN\n[Other]\nSaved=$BAD\n") << override
        << false;
    QTest::newRow("outside every group")
        << QByteArray("Saved=$BAD\n[%General]\nOverrideLanguage=zh_CN\n") << override << false;
    QTest::newRow("the [General] section")
        << QByteArray("[General]\nSaved=$BAD\n[%General]\nOverrideLanguage=zh_CN\n") << override
        << false;
    QTest::newRow("a group below another name")
        << QByteArray("[%General]\nOverrideLanguage=zh_CN\n[General/x]\nSaved=$BAD\n") << override
        << false;
    QTest::newRow("grouped value, key outside every group")
        << QByteArray("OverrideLanguage=zh_CN\n[%General]\nSaved=$BAD\n")
        << QStringLiteral("OverrideLanguage") << false;
    // A doubled at sign stands for a literal one, so Qt returns the text and decodes nothing.
    QTest::newRow("Qt's escape for a leading at sign")
        << QByteArray("[%General]\nOverrideLanguage=@@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n")
        << override << false;
    QTest::newRow("plain values") << QByteArray("[%General]\nOverrideLanguage=zh_CN, @home\n")
                                  << override << false;
}

void tst_IniSafety::keyRead()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, key);
    QFETCH(bool, refused);

    text.replace("$BAD", Damaged);
    QCOMPARE(KeyReadMayDeserialize(text, key), refused);
    if (refused)
        return;

    // Passed means safe: Qt reads the key here, and a damaged value reached would end the test.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the text before QSettings opens the file by name.
    file.close();
    const QSettings settings(fileName, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    // An invalid value would mean the key was not found, so a row expecting false must define its
    // key.
    QVERIFY(value.isValid());
}

QTEST_GUILESS_MAIN(tst_IniSafety)

#include "tst_inisafety.moc"
