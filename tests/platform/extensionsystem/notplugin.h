#pragma once

#include <QObject>

// A valid Qt plugin whose root object is no IPlugin.
class NotAnIPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "velmor.vadirurazeva.tests.NotAnIPlugin/1.0")
};
