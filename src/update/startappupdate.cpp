/*
 * Chains the check by signals: started() runs it, its Signal_Quit() ends the event loop, and
 * finished() frees both objects.
 */
#include "startappupdate.h"

#include "appupdatethread.h"

#include <QThread>

void StartAppUpdateThread()
{
    StartAppUpdateThread(new QThread, new AppUpdateThread);
}

void StartAppUpdateThread(QThread *thread, AppUpdateThread *worker)
{
    worker->moveToThread(thread);
    QObject::connect(worker, SIGNAL(Signal_Quit()), thread, SLOT(quit()));
    // Deferred deletions still run in a thread after finished(), so the worker goes there.
    QObject::connect(thread, SIGNAL(finished()), worker, SLOT(deleteLater()));
    QObject::connect(thread, SIGNAL(finished()), thread, SLOT(deleteLater()));
    QObject::connect(thread, SIGNAL(started()), worker, SLOT(Slot_AppUpdate()));
    thread->start(QThread::InheritPriority);
}
