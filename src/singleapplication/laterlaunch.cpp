#include "laterlaunch.h"

#include "instancelist.h"

#include <QSet>
#include <QSharedMemory>

namespace SharedTools {

LaterLaunch::LaterLaunch(const QString &appId)
    : appId(appId)
{
    // Only an existing list is read: where there is none, no instance runs, and making one
    // is the business of the launch that becomes the instance.
    QString problem;
    list.reset(openInstanceList(appId, false, nullptr, &problem));
    running = firstLiveInstance(list.get(), appId, -1, QSet<qint64>());
}

LaterLaunch::~LaterLaunch() = default;

bool LaterLaunch::handOver(const QString &message, int timeout, qint64 *refusingPid)
{
    QSet<qint64> refused;
    if (deliverToFirstLive(list.get(), appId, -1, &running, message, timeout, &refused)
        != QtLocalPeer::NotSent)
        return true;
    *refusingPid = refusingInstance(appId, refused);
    return false;
}

} // namespace SharedTools
