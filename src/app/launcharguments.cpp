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
