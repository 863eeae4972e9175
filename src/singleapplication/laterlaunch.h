#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

QT_BEGIN_NAMESPACE
class QSharedMemory;
QT_END_NAMESPACE

namespace SharedTools {

// A launch that looks for the running instance of an application in the user's session and, if
// there is one, hands its text over, without joining the instance list and without a window
// system: it needs only a QCoreApplication. A launch that finds none becomes an instance
// itself, through QtSingleApplication, which checks again once it is in the list.
class LaterLaunch
{
public:
    explicit LaterLaunch(const QString &appId);
    ~LaterLaunch();

    // Whether a live instance was found.
    bool instanceRunning() const { return running != -1; }
    // Hands the text to that instance, or to the next live one when it has gone. True once one
    // acknowledged it or took it whole; otherwise *refusingPid is a live instance that would
    // not take it, or -1 when none is left.
    bool handOver(const QString &message, int timeout, qint64 *refusingPid);

private:
    Q_DISABLE_COPY(LaterLaunch)

    QString appId;
    std::unique_ptr<QSharedMemory> list;
    qint64 running = -1;
};

} // namespace SharedTools
