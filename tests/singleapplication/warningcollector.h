/*
 * Installs its own Qt message handler for an object's lifetime and puts the earlier one back
 * afterwards, so code in scope can inspect what was logged.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the warnings (and worse) written while it lives, instead of printing them.
class WarningCollector
{
public:
    WarningCollector()
    {
        previous = qInstallMessageHandler(&WarningCollector::handle);
        current() = this;
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QStringList warnings;

private:
    static WarningCollector *&current()
    {
        static WarningCollector *collector = nullptr;
        return collector;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Debug and info messages are dropped: neither stored nor passed to the previous handler.
        if (type != QtDebugMsg && type != QtInfoMsg && current())
            current()->warnings << message;
    }
    QtMessageHandler previous;
};
