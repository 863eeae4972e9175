#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QCoreApplication;
QT_END_NAMESPACE

// A SIGTERM or SIGINT (a logout, `kill`, Ctrl+C in the terminal) quits the application's event
// loop, so that the viewer ends through its normal teardown: the plugins shut down, and its
// entry, socket and files leave the session. Nothing on Windows, which sends no such signals.
void QuitOnTerminationSignals(QCoreApplication *application);
