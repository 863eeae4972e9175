/*
 * Writes its own lifecycle calls to the shared test log under TEST_PLUGIN_NAME, so a test can
 * compare the order of calls across several plugins.
 */
#include "recorderplugin.h"

#include "testlog.h"

namespace {
void Record(const char *call)
{
    TestLog::Append(QStringLiteral(TEST_PLUGIN_NAME ".") + QLatin1String(call));
}
} // namespace

RecorderPlugin::RecorderPlugin()
{
    Record("created");
}

RecorderPlugin::~RecorderPlugin()
{
    Record("deleted");
}

bool RecorderPlugin::Initialize(const QStringList &arguments, QString *errorString)
{
    Record("Initialize");
    // An empty argument list adds no entry, so the expected logs need an arguments line only where
    // arguments were set.
    if (!arguments.isEmpty())
        TestLog::Append(QStringLiteral(TEST_PLUGIN_NAME ".arguments=")
                        + arguments.join(QLatin1Char('|')));
#ifdef TEST_PLUGIN_FAIL_INITIALIZE
    *errorString = QStringLiteral("refused by " TEST_PLUGIN_NAME);
    return false;
#else
    Q_UNUSED(errorString)
    return true;
#endif
}

void RecorderPlugin::ExtensionsInitialized()
{
    Record("ExtensionsInitialized");
}

void RecorderPlugin::AboutToShutdown()
{
    Record("AboutToShutdown");
}
