#include "launcharguments.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool looksLikeOptionOrUrl(const QString &argument)
{
    // A single letter before the colon is a drive on Windows, not a scheme.
    static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return argument.startsWith(QLatin1Char('-')) || url.match(argument).hasMatch();
}

} // namespace

QStringList AbsolutePathArguments(const QStringList &arguments, const QString &workingDir)
{
    QStringList result = arguments;
    if (workingDir.isEmpty())
        return result;
    const QDir dir(workingDir);
    // The first entry is the program itself, which the running instance does not open.
    for (int i = 1; i < result.size(); ++i) {
        const QString &argument = result.at(i);
        if (argument.isEmpty() || !QFileInfo(argument).isRelative())
            continue;
        // Links are kept as named: the running instance resolves them as this launch would.
        const QString path = QDir::cleanPath(dir.absoluteFilePath(argument));
        if (QFileInfo::exists(path) || !looksLikeOptionOrUrl(argument))
            result[i] = path;
    }
    return result;
}

QStringList WithoutQtGuiOptions(const QStringList &arguments)
{
    // As QGuiApplication and QApplication read them on X11 and elsewhere, with one dash or two.
    static const QStringList withValue {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("geometry"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("title"),
        QStringLiteral("qwindowicon"),     QStringLiteral("icon"),
        QStringLiteral("display"),         QStringLiteral("name"),
        QStringLiteral("session"),         QStringLiteral("style"),
        QStringLiteral("stylesheet"),
    };
    static const QStringList flags {
        QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
        QStringLiteral("dograb"),  QStringLiteral("sync"),
    };
    QStringList result;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            result.append(argument);
            continue;
        }
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const int equals = name.indexOf(QLatin1Char('='));
        const bool valueAttached = equals >= 0;
        if (valueAttached)
            name.truncate(equals);
        if (flags.contains(name) && !valueAttached)
            continue;
        if (withValue.contains(name)) {
            // The value follows as the next argument unless it is attached with '='.
            if (!valueAttached && i + 1 < arguments.size())
                ++i;
            continue;
        }
        result.append(argument);
    }
    return result;
}
