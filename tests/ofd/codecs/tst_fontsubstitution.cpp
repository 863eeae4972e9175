/*
 * Checks which font families Ofd::substituteFamilies() proposes for the names that documents use.
 * One table-driven test compares the first two families of each list and the Chinese coverage of
 * the whole. Another requires the proposed families to be installed, and the last takes the first
 * installed family as a viewer would and looks for simplified Chinese characters in the face
 * itself. The first test needs no fonts on the system, while the other two depend on what is
 * installed.
 */
#include "codecs/fontsubstitution.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QtTest>

class TestFontSubstitution : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its rows by the _data suffix, so the two slots must be renamed
    // together. It runs the test slot once per row.
    void substitutes_data();
    void substitutes();
    void substitutesAreInstalled();
    void styleFaces_data();
    void styleFaces();
};

void TestFontSubstitution::substitutes_data()
{
    // Values in each row are streamed in the order of these columns, and their types must match
    // too: font name, family name, then the first two families expected.
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("familyName");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // The expected lists start with these spellings, which must equal the family names exactly.
    // Song names expect serifCjk then ming, Kai and FangSong names kai then serifCjk, Hei names
    // sansCjk then serifCjk.
    const QString serifCjk = "Noto Serif CJK SC";
    const QString sansCjk = "Noto Sans CJK SC";
    const QString ming = "AR PL UMing CN";
    const QString kai = "AR PL UKai CN";
    QTest::newRow("宋体") << "宋体"
                          << "" << serifCjk << ming;
    QTest::newRow("SimSun") << "SimSun"
                            << "" << serifCjk << ming;
    QTest::newRow("STSong") << "STSong"
                            << "" << serifCjk << ming;
    // A subset font carries six capitals and a plus sign before its name; with them the result
    // must be the same as for plain SimSun.
    QTest::newRow("subset tag") << "FAPYJO+SimSun"
                                << "" << serifCjk << ming;
    QTest::newRow("小标宋体") << "小标宋体"
                              << "" << serifCjk << ming;
    QTest::newRow("方正小标宋简体") << "方正小标宋简体"
                                    << "" << serifCjk << ming;
    QTest::newRow("SimSun-ExtB") << "SimSun-ExtB"
                                 << "" << serifCjk << ming;
    QTest::newRow("AdobeSongStd-Light") << "AdobeSongStd-Light"
                                        << "" << serifCjk << ming;
    // A digit after a known name must not send it to the Song fallback: the sans faces are still
    // expected.
    QTest::newRow("Arial2 is not Aria") << "Arial2"
                                        << ""
                                        << "Liberation Sans" << sansCjk;
    QTest::newRow("FZXiaoBiaoSong-B05S") << "FZXiaoBiaoSong-B05S"
                                         << "" << serifCjk << ming;
    QTest::newRow("楷体") << "楷体"
                          << "" << kai << serifCjk;
    QTest::newRow("KaiTi") << "KaiTi"
                           << "" << kai << serifCjk;
    QTest::newRow("楷体_GB2312") << "楷体_GB2312"
                                 << "" << kai << serifCjk;
    QTest::newRow("KaiTi_GB2312") << "KaiTi_GB2312"
                                  << "" << kai << serifCjk;
    QTest::newRow("黑体") << "黑体"
                          << "" << sansCjk << serifCjk;
    // The style after the comma plays no part in choosing families, so this expects the same as
    // plain SimHei.
    QTest::newRow("SimHei bold") << "SimHei,Bold"
                                 << "" << sansCjk << serifCjk;
    // No FangSong face for simplified Chinese in Debian: Kai is the closest.
    QTest::newRow("仿宋") << "仿宋"
                          << "" << kai << serifCjk;
    QTest::newRow("仿宋_GB2312") << "仿宋_GB2312"
                                 << "" << kai << serifCjk;
    QTest::newRow("FangSong") << "FangSong"
                              << "" << kai << serifCjk;
    QTest::newRow("FangSong_GB2312") << "FangSong_GB2312"
                                     << "" << kai << serifCjk;
    QTest::newRow("STFangsong") << "STFangsong"
                                << "" << kai << serifCjk;
    // Founder's CID-keyed names: 方正仿宋, 方正小标宋, 方正黑体, 方正楷体.
    QTest::newRow("FZFSJW--GB1-0") << "FZFSJW--GB1-0"
                                   << "" << kai << serifCjk;
    QTest::newRow("FZXBSJW--GB1-0") << "FZXBSJW--GB1-0"
                                    << "" << serifCjk << ming;
    QTest::newRow("FZHTJW--GB1-0") << "FZHTJW--GB1-0"
                                   << "" << sansCjk << serifCjk;
    QTest::newRow("FZKTJW--GB1-0") << "FZKTJW--GB1-0"
                                   << "" << kai << serifCjk;
    QTest::newRow("等线") << "等线"
                          << "" << sansCjk << serifCjk;
    QTest::newRow("微软雅黑") << "微软雅黑"
                              << "" << sansCjk << serifCjk;
    QTest::newRow("Microsoft YaHei") << "Microsoft YaHei"
                                     << "" << sansCjk << serifCjk;
    // A Latin name puts a Latin face first and a CJK face of similar style second, so Chinese
    // characters in the same text still find glyphs.
    QTest::newRow("Courier New") << "Courier New"
                                 << ""
                                 << "Liberation Mono"
                                 << "Noto Sans Mono CJK SC";
    // PostScript names run the words together and add endings such as PSMT or MT; they must lead
    // to the same families as the spaced name.
    QTest::newRow("CourierNewPSMT") << "CourierNewPSMT"
                                    << ""
                                    << "Liberation Mono"
                                    << "Noto Sans Mono CJK SC";
    QTest::newRow("Times New Roman") << "Times New Roman"
                                     << ""
                                     << "Liberation Serif" << serifCjk;
    QTest::newRow("TimesNewRomanPS-BoldMT") << "TimesNewRomanPS-BoldMT"
                                            << ""
                                            << "Liberation Serif" << serifCjk;
    QTest::newRow("times new roman in capitals") << "TIMES NEW ROMAN"
                                                 << ""
                                                 << "Liberation Serif" << serifCjk;
    QTest::newRow("Helvetica-Bold") << "Helvetica-Bold"
                                    << ""
                                    << "Liberation Sans" << sansCjk;
    QTest::newRow("Arial") << "Arial"
                           << ""
                           << "Liberation Sans" << sansCjk;
    QTest::newRow("ArialMT") << "ArialMT"
                             << ""
                             << "Liberation Sans" << sansCjk;
    QTest::newRow("Arial,BoldItalic") << "Arial,BoldItalic"
                                      << ""
                                      << "Liberation Sans" << sansCjk;
    QTest::newRow("Calibri") << "Calibri"
                             << ""
                             << "Liberation Sans" << sansCjk;
    // F1 says nothing about style, so the family name KaiTi decides. The next row is the opposite
    // case: SimHei is recognised, and the same KaiTi is ignored.
    QTest::newRow("family decides for an unknown name") << "F1"
                                                        << "KaiTi" << kai << serifCjk;
    QTest::newRow("name decides over the family") << "SimHei"
                                                  << "KaiTi" << sansCjk << serifCjk;
    // The name as a whole is unlike the others here, but the word Hei in it is enough to choose
    // the sans faces.
    QTest::newRow("guessed from a word in the name") << "HYb1gj-Hei"
                                                     << "" << sansCjk << serifCjk;
    QTest::newRow("guessed 楷") << "方正新楷"
                                << "" << kai << serifCjk;
    QTest::newRow("unknown falls back to Song") << "Wingdings"
                                                << "" << serifCjk << ming;
    // Empty font and family names must still give a usable list, the same one as for an unknown
    // name.
    QTest::newRow("no name at all") << ""
                                    << "" << serifCjk << ming;
}

void TestFontSubstitution::substitutes()
{
    QFETCH(QString, fontName);
    QFETCH(QString, familyName);
    QFETCH(QString, first);
    QFETCH(QString, second);

    QStringList families = Ofd::substituteFamilies(fontName, familyName);
    // Guards the two at() calls below, which require a valid index; a failed QVERIFY leaves the
    // function at once.
    QVERIFY(families.size() >= 2);
    QCOMPARE(families.at(0), first);
    QCOMPARE(families.at(1), second);
    // Every list ends in faces that cover Chinese text, each named once.
    QVERIFY(families.contains("Noto Serif CJK SC"));
    QVERIFY(families.contains("Noto Sans CJK SC"));
    // removeDuplicates() returns how many entries it removed, so zero means that no family was
    // named twice. It changes the list, which is why the list is not const.
    QCOMPARE(families.removeDuplicates(), 0);
}

// The packages the build depends on provide every family a substitution can name.
void TestFontSubstitution::substitutesAreInstalled()
{
    const QStringList installed = QFontDatabase().families();
    QStringList named;
    // One name for each Chinese style and each Latin kind, and an empty one for the fallback.
    for (const char *name :
         { "宋体", "楷体", "仿宋", "黑体", "Courier New", "Times New Roman", "Arial", "" })
        named += Ofd::substituteFamilies(QString::fromUtf8(name), QString());
    named.removeDuplicates();
    // The union is four Chinese faces (Noto Serif, Noto Sans, UMing, UKai), three Liberation faces
    // and Noto Sans Mono. A family added to or dropped from these lists changes the count, and
    // this number must follow.
    QCOMPARE(named.size(), 8);
    for (const QString &family : qAsConst(named))
        QVERIFY2(installed.contains(family), qPrintable(family + " is not installed"));
}

void TestFontSubstitution::styleFaces_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("family"); // the installed face it is drawn with
    // Used only in the skip message, to tell the reader what to install.
    QTest::addColumn<QString>("package"); // the Debian package of that face
    const QString song = "Noto Serif CJK SC";
    const QString kai = "AR PL UKai CN";
    const QString hei = "Noto Sans CJK SC";
    const QString noto = "fonts-noto-cjk";
    const QString ukai = "fonts-arphic-ukai";
    // The name serves both as the row's label and, decoded from UTF-8, as its font name, so a
    // failure shows which document name is concerned.
    for (const char *name : { "宋体", "SimSun", "小标宋体", "方正小标宋简体" })
        QTest::newRow(name) << QString::fromUtf8(name) << song << noto;
    // FangSong has no face of its own for simplified Chinese in Debian: it takes Kai's.
    for (const char *name : { "仿宋", "仿宋_GB2312", "FangSong", "FangSong_GB2312", "楷体",
                              "楷体_GB2312", "KaiTi", "STKaiti" })
        QTest::newRow(name) << QString::fromUtf8(name) << kai << ukai;
    for (const char *name : { "黑体", "SimHei" })
        QTest::newRow(name) << QString::fromUtf8(name) << hei << noto;
}

// The names documents use for the four styles are drawn with an installed face of that style,
// the first installed one a substitution names, which covers simplified Chinese.
void TestFontSubstitution::styleFaces()
{
    QFETCH(QString, fontName);
    QFETCH(QString, family);
    QFETCH(QString, package);
    const QStringList installed = QFontDatabase().families();
    // A missing face skips just this row instead of failing it. Past this point the expected
    // family is installed, so a mismatch below means that the substitution order is wrong.
    if (!installed.contains(family))
        QSKIP(qPrintable(family + " is not installed; " + package + " provides it"));
    const QStringList families = Ofd::substituteFamilies(fontName, QString());
    // Walks the list in order of preference and stops at the first installed family, so families
    // that are absent are passed over.
    const auto first = std::find_if(families.begin(), families.end(),
                                    [&](const QString &f) { return installed.contains(f); });
    // Must come before the iterator is dereferenced, as the end iterator points at no family.
    QVERIFY(first != families.end());
    QCOMPARE(*first, family);
    QFont font(family);
    font.setPixelSize(64);
    // Keeps Qt from filling gaps with glyphs of other fonts, so that the check concerns this face
    // alone.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont face = QRawFont::fromFont(font);
    // Font matching may quietly return another family than the one asked for; the character checks
    // would then say nothing about the expected face.
    QCOMPARE(face.familyName(), family);
    // Several of these are simplified forms, such as 这 and 汉, which a face made for another region
    // may lack.
    for (const QChar c : QStringLiteral("这是国家标准简体汉字"))
        QVERIFY2(face.supportsCharacter(c), qPrintable(family + " lacks " + QString(c)));
}

// Creates the application object before the tests run; the font classes used here need a GUI
// application.
QTEST_MAIN(TestFontSubstitution)
#include "tst_fontsubstitution.moc"
