// Prints the canonical application folder and the plugin search paths built from it, one a
// line, so that a test can start this program through links and dotted paths.
#include "pluginsearchpaths.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString appDir = CanonicalAppDir();
    QTextStream out(stdout);
    out.setCodec("UTF-8");
    out << appDir << '\n';
    for (const QString &path : PluginSearchPaths(appDir))
        out << path << '\n';
    return 0;
}
