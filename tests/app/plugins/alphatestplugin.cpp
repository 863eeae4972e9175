#include "testplugin.h"

// A plugin beside the core one, loaded after it.
class AlphaTestPlugin : public TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ExtensionSystem_IPlugin_iid)
public:
    AlphaTestPlugin()
        : TestPlugin(QStringLiteral("Alpha"))
    {
    }
};

#include "alphatestplugin.moc"
