#include "fontsubstitution.h"

#include <QHash>

namespace Ofd {

namespace {

// Installed substitutes by style. Each list ends with a face that covers every Chinese
// character, as documents often name a Latin font for mixed text; positions come from the
// document, so coverage matters more than metrics.
const QStringList &songSubstitutes()
{
    static const QStringList families { QStringLiteral("Noto Serif CJK SC"),
                                        QStringLiteral("AR PL UMing CN") };
    return families;
}

const QStringList &kaiSubstitutes()
{
    static const QStringList families { QStringLiteral("AR PL UKai CN"),
                                        QStringLiteral("Noto Serif CJK SC") };
    return families;
}

const QStringList &fangSongSubstitutes()
{
    // Debian has no FangSong face for simplified Chinese (cwTeX's covers traditional only).
    // Kai is the closer one: FangSong's strokes are thin, of even width and rise to the right,
    // like Kai's, where Song's are thick and thin with triangular ends. It also keeps FangSong
    // body text apart from the Song of titles, as official documents set them.
    static const QStringList families { QStringLiteral("AR PL UKai CN"),
                                        QStringLiteral("Noto Serif CJK SC") };
    return families;
}

const QStringList &heiSubstitutes()
{
    static const QStringList families { QStringLiteral("Noto Sans CJK SC") };
    return families;
}

const QStringList &serifSubstitutes()
{
    static const QStringList families { QStringLiteral("Liberation Serif"),
                                        QStringLiteral("Noto Serif CJK SC") };
    return families;
}

const QStringList &sansSubstitutes()
{
    static const QStringList families { QStringLiteral("Liberation Sans"),
                                        QStringLiteral("Noto Sans CJK SC") };
    return families;
}

const QStringList &monoSubstitutes()
{
    static const QStringList families { QStringLiteral("Liberation Mono"),
                                        QStringLiteral("Noto Sans Mono CJK SC") };
    return families;
}

// Names as normalised by normalisedName().
const QHash<QString, const QStringList *> &knownFonts()
{
    static const QHash<QString, const QStringList *> table = [] {
        QHash<QString, const QStringList *> fonts;
        const auto add = [&](const QStringList &names, const QStringList &families) {
            for (const QString &name : names)
                fonts.insert(name, &families);
        };
        add({ "宋体",         "simsun",         "新宋体",         "nsimsun",
              "stsong",       "华文宋体",       "stsongti",       "songti",
              "songtisc",     "adobesong",      "adobesongstd",   "方正书宋",
              "方正书宋简体", "fzshusong",      "fzssjw",         "中易宋体",
              "明体",         "细明体",         "mingliu",        "pmingliu",
              "小标宋体",     "小标宋",         "方正小标宋",     "方正小标宋简体",
              "方正小标宋简", "fzxiaobiaosong", "fzxbsjw",        "fzxiaobiaosongb05s",
              "方正大标宋",   "方正大标宋简体", "fzdbsjw",        "华文中宋",
              "stzhongsong",  "notoserifcjksc", "sourcehanserif", "思源宋体",
              "arplumingcn" },
            songSubstitutes());
        add({ "楷体", "kaiti", "楷体gb2312", "kaitigb2312", "华文楷体", "stkaiti", "方正楷体",
              "方正楷体简体", "fzkai", "fzkaiz03", "fzktjw", "标楷体", "dfkaisb", "arplukaicn" },
            kaiSubstitutes());
        add({ "仿宋", "fangsong", "仿宋gb2312", "fangsonggb2312", "华文仿宋", "stfangsong",
              "方正仿宋", "方正仿宋简体", "fzfangsong", "fzfsjw" },
            fangSongSubstitutes());
        add({ "黑体",          "simhei",        "华文黑体",
              "stheiti",       "stxihei",       "华文细黑",
              "方正黑体",      "方正黑体简体",  "fzhei",
              "fzhtjw",        "微软雅黑",      "microsoftyahei",
              "msyahei",       "yahei",         "等线",
              "dengxian",      "苹方",          "pingfangsc",
              "思源黑体",      "sourcehansans", "sourcehansanscn",
              "notosanscjksc", "方正兰亭黑",    "fzlantinghei" },
            heiSubstitutes());
        add({ "timesnewroman", "timesnewromanps", "times", "timesroman", "georgia", "cambria",
              "liberationserif", "serif" },
            serifSubstitutes());
        add({ "arial", "helvetica", "calibri", "verdana", "tahoma", "segoeui", "arialunicode",
              "liberationsans", "sans", "sansserif" },
            sansSubstitutes());
        add({ "couriernew", "courier", "consolas", "couriernewps", "liberationmono", "monospace",
              "mono" },
            monoSubstitutes());
        return fonts;
    }();
    return table;
}

// A subset's name starts with a tag of six capitals and a plus sign ("FAPYJO+SimSun").
QString withoutSubsetTag(const QString &name)
{
    if (name.size() < 8 || name.at(6) != QLatin1Char('+'))
        return name;
    for (int i = 0; i < 6; ++i) {
        if (name.at(i) < QLatin1Char('A') || name.at(i) > QLatin1Char('Z'))
            return name;
    }
    return name.mid(7);
}

// Lower case, without a subset tag, a style after a comma, spaces, dashes, dots and
// underscores.
QString normalisedName(const QString &name)
{
    const QString lower = withoutSubsetTag(name).section(QLatin1Char(','), 0, 0).toLower();
    QString result;
    result.reserve(lower.size());
    for (const QChar c : lower) {
        if (!c.isSpace() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            result.append(c);
    }
    return result;
}

// Style and encoding words and numbers at the end of a name ("ArialMT", "SimSun-Bold",
// "楷体_GB2312", "FZXiaoBiaoSong-B05S", Founder's CID names such as "FZFSJW--GB1-0").
QString withoutStyle(QString name)
{
    static const char *const suffixes[] = {
        "bold",     "italic", "oblique", "regular", "roman", "light", "medium", "semibold",
        "demibold", "black",  "heavy",   "normal",  "psmt",  "ps",    "mt",     "std",
        "pro",      "gb2312", "gbk",     "gb18030", "extb",  "sc",    "cn",     "gb",
    };
    for (bool shortened = true; shortened;) {
        shortened = false;
        for (const char *suffix : suffixes) {
            const QLatin1String word(suffix);
            if (name.size() > word.size() && name.endsWith(word)) {
                name.chop(word.size());
                shortened = true;
            }
        }
        // A number, perhaps with one letter after it.
        int end = name.size();
        if (end > 1 && name.at(end - 1).isLetter() && name.at(end - 2).isDigit())
            --end;
        int start = end;
        while (start > 0 && name.at(start - 1).isDigit())
            --start;
        if (start < end && start > 0) {
            name.truncate(start);
            shortened = true;
        }
    }
    return name;
}

const QStringList *lookUp(const QString &name)
{
    const QString normalised = normalisedName(name);
    if (normalised.isEmpty())
        return nullptr;
    const auto &fonts = knownFonts();
    if (const auto *families = fonts.value(normalised))
        return families;
    return fonts.value(withoutStyle(normalised));
}

// For names of no known font: the kind of face the name suggests.
const QStringList *guess(const QString &name)
{
    const QString n = normalisedName(name);
    if (n.isEmpty())
        return nullptr;
    if (n.contains(QStringLiteral("楷")) || n.contains(QStringLiteral("kai")))
        return &kaiSubstitutes();
    if (n.contains(QStringLiteral("仿")) || n.contains(QStringLiteral("fang")))
        return &fangSongSubstitutes();
    if (n.contains(QStringLiteral("黑")) || n.contains(QStringLiteral("hei"))
        || n.contains(QStringLiteral("yahei")) || n.contains(QStringLiteral("gothic")))
        return &heiSubstitutes();
    if (n.contains(QStringLiteral("宋")) || n.contains(QStringLiteral("song"))
        || n.contains(QStringLiteral("明")) || n.contains(QStringLiteral("ming")))
        return &songSubstitutes();
    if (n.contains(QStringLiteral("mono")) || n.contains(QStringLiteral("courier")))
        return &monoSubstitutes();
    if (n.contains(QStringLiteral("times")) || n.contains(QStringLiteral("serif")))
        return n.contains(QStringLiteral("sans")) ? &sansSubstitutes() : &serifSubstitutes();
    if (n.contains(QStringLiteral("sans")) || n.contains(QStringLiteral("arial"))
        || n.contains(QStringLiteral("helvetica")))
        return &sansSubstitutes();
    return nullptr;
}

} // namespace

QStringList substituteFamilies(const QString &fontName, const QString &familyName)
{
    const QStringList *families = lookUp(fontName);
    if (!families)
        families = lookUp(familyName);
    if (!families)
        families = guess(fontName);
    if (!families)
        families = guess(familyName);
    // Most Chinese documents are set in Song; it also covers Latin text.
    QStringList result = families ? *families : songSubstitutes();
    for (const QString &fallback :
         { QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC") }) {
        if (!result.contains(fallback))
            result.append(fallback);
    }
    return result;
}

} // namespace Ofd
