#pragma once

#include <QString>

namespace apps {

// What the core plugin learns from the host: folders, fresh temporary names and the logging
// handle. Plugins call it through its table of virtual operations, so the order below is
// part of the plugin contract and must not change. The context is owned by the host; there is
// deliberately no virtual destructor.
class MainContext
{
public:
    virtual void *Logger() = 0;
    virtual QString AppPath() = 0;
    virtual QString UserDataPath() = 0;
    virtual QString TempPath(QString reserved) = 0;
    virtual QString ConfigPath() = 0;
    virtual QString TempFileName(const QString &suffix, QString reserved) = 0;
};

} // namespace apps
