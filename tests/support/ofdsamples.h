#pragma once

// The real OFD documents some tests read. They are not part of the repository: they sit in a
// folder beside the clone (OFD_SAMPLES_DIR, chosen when configuring), and the same variable in
// the environment names another folder when the tests run. Without them, the tests that read
// them skip with the reason below; everything else runs on packages the tests build.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtTest>

namespace OfdSamples {

inline QString folder()
{
    const QByteArray fromEnvironment = qgetenv("OFD_SAMPLES_DIR");
    return QDir::cleanPath(fromEnvironment.isEmpty() ? QStringLiteral(OFD_SAMPLES_DIR)
                                                     : QString::fromLocal8Bit(fromEnvironment));
}

inline QString path(const QString &fileName)
{
    return QDir(folder()).filePath(fileName);
}

inline bool present()
{
    return QFileInfo(folder()).isDir();
}

// The skip reason, one line naming the folder that was looked for.
inline QByteArray missingReason()
{
    return "the real OFD documents are not at " + QDir::toNativeSeparators(folder()).toLocal8Bit()
        + " (set OFD_SAMPLES_DIR to their folder; see the README)";
}

} // namespace OfdSamples

// Ends the current test function (or data function) as skipped when the samples are missing.
#define SKIP_WITHOUT_OFD_SAMPLES()                                                                 \
    do {                                                                                           \
        if (!OfdSamples::present())                                                                \
            QSKIP(OfdSamples::missingReason().constData());                                        \
    } while (false)

// Rows of a data table that are made from a real document carry tags starting with this; the
// test function skips them without the samples, and runs the table's other rows.
#define OFD_SAMPLE_ROW "real document: "

#define SKIP_SAMPLE_ROW_WITHOUT_OFD_SAMPLES()                                                      \
    do {                                                                                           \
        if (QByteArray(QTest::currentDataTag()).startsWith(OFD_SAMPLE_ROW))                        \
            SKIP_WITHOUT_OFD_SAMPLES();                                                            \
    } while (false)
