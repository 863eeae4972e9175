#pragma once

#include <QObject>

// Starts the updater beside the executable, if it is installed, on a thread of its own.
class AppUpdateThread : public QObject
{
    Q_OBJECT
public:
    AppUpdateThread();
    ~AppUpdateThread() override;

signals:
    void Signal_Quit();

public slots:
    void Slot_AppUpdate();
};
