// The context with the real logging library: the handle it stores really writes where the
// launcher says it does.

#include "appmaincontext.h"
#include "dararere.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_ContextLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultLoggerFileInTempFolder();
    void refusedConfigurationWritesToReaderLog();

private:
    // A file that cannot be opened gives an empty array, so a missing log shows up as a failed
    // content check in the calling test.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_sandbox;
    QString m_tmp;
};

void tst_ContextLogger::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    m_tmp = m_sandbox.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(m_tmp));
    // Both variables are set before the first context is made, because the user data root is
    // computed once per process and a later change would not reach it.
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_sandbox.filePath(QStringLiteral("data"))));
}

void tst_ContextLogger::defaultLoggerFileInTempFolder()
{
    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    QVERIFY(context->Logger());

    DARarere_Write(context->Logger(), DARARERE_INFO, "written through the context's handle");
    DARarere_Write(context->Logger(), DARARERE_DEBUG, "below the default level");

    const QString logFile = m_tmp + QStringLiteral("/velmor/vadirurazeva/vadirurazeva.log");
    QCOMPARE(QDir::fromNativeSeparators(context->TempPath(QString())) + "/vadirurazeva.log",
             logFile);
    // Read while the context is still alive, so the line has to be in the file without the logger
    // being closed first.
    const QByteArray content = readAll(logFile);
    QVERIFY2(content.contains("[INFO] written through the context's handle\n"),
             content.constData());
    // This check counts only together with the one above: an empty or missing log would pass it
    // too.
    QVERIFY(!content.contains("below the default level"));
}

void tst_ContextLogger::refusedConfigurationWritesToReaderLog()
{
    // The first context serves only to learn the configuration folder. It is deleted before the
    // file is written, so the next CreateMainContext starts afresh and meets the refused appender
    // type.
    const QString configDir = CreateMainContext(QString())->ConfigPath();
    delete GetMainContext();
    QVERIFY(QDir().mkpath(configDir));
    QFile config(configDir + QStringLiteral("/vllog.conf"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("sizerolling=nosuchappender\nFileName=never.log\n");
    config.close();

    const std::unique_ptr<AppMainContext> context(CreateMainContext(QString()));
    // Removed before the checks below, since a failing check leaves the function early and the
    // file would stay behind.
    QVERIFY(config.remove());
    QVERIFY(context->Logger());

    DARarere_Write(context->Logger(), DARARERE_WARN, "written to the fallback");
    const QString tempFolder = m_tmp + QStringLiteral("/velmor/vadirurazeva");
    QVERIFY(!QFile::exists(tempFolder + QStringLiteral("/never.log")));
    const QByteArray content = readAll(tempFolder + QStringLiteral("/READER.log"));
    QVERIFY2(content.contains("[WARN] written to the fallback\n"), content.constData());
}

QTEST_GUILESS_MAIN(tst_ContextLogger)
#include "tst_contextlogger.moc"
