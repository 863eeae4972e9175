#pragma once

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <csignal>

// A running helper process, read line by line; ended when it goes out of scope.
class HelperProcess
{
public:
    explicit HelperProcess(const QStringList &arguments)
    {
        process.setProgram(QStringLiteral(SINGLEAPP_HELPER));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~HelperProcess()
    {
        // Asked first, so that an instance detaches from its list: a list whose last holder is
        // killed stays behind in the system after its temporary folder is gone.
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    // The next line of output, or an empty string after timeoutMs.
    QByteArray nextLine(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!process.canReadLine()) {
            if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
                return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
        }
        return process.readLine().trimmed();
    }
    void closeInput() { process.closeWriteChannel(); }
    bool finish(int timeoutMs = 10000)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(timeoutMs);
    }
    void crash()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
    QProcess process;
};

inline QString hexText(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}
