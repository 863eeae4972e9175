#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QThread;
QT_END_NAMESPACE
class AppUpdateThread;

// Runs the updater check on a thread of its own; the thread and its worker delete themselves
// once the check is done, and nobody waits for them.
void StartAppUpdateThread();
// The same for a thread and a worker that the caller created without parent; the caller must
// not delete either of them.
void StartAppUpdateThread(QThread *thread, AppUpdateThread *worker);
