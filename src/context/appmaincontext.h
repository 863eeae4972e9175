#pragma once

#include "maincontext.h"

class AppMainContext : public apps::MainContext
{
public:
    explicit AppMainContext(const QString &appPath);

    void *Logger() override;
    QString AppPath() override;
    QString UserDataPath() override;
    QString TempPath(QString reserved) override;
    QString ConfigPath() override;
    QString TempFileName(const QString &suffix, QString reserved) override;

    virtual ~AppMainContext();

private:
    Q_DISABLE_COPY(AppMainContext)
    QString m_appPath;
    void *m_logger = nullptr;
};

// Creates the process-wide context; the caller owns it and deletes it as an AppMainContext.
AppMainContext *CreateMainContext(const QString &appPath);
// The context made by CreateMainContext, or null before it ran or after it was deleted.
AppMainContext *GetMainContext();
