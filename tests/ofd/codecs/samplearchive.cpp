/*
 * Reads ZIP packages from the samples folder or from memory, opening the archive anew on each
 * call, and reports a failure to open as an empty result.
 */
#include "samplearchive.h"

#include "ofdsamples.h"

#include <QBuffer>
#include <QDir>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace OfdTest {

QString samplePath(const QString &sampleFile)
{
    return OfdSamples::path(sampleFile);
}

QStringList sampleEntryNames(const QString &sampleFile, const QString &suffix)
{
    QuaZip zip(samplePath(sampleFile));
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    QStringList names;
    const QStringList all = zip.getFileNameList();
    for (const QString &name : all) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            names.append(name);
    }
    // Sorting makes the result independent of the order in which the archive stores its entries.
    names.sort();
    return names;
}

QByteArray sampleEntry(const QString &sampleFile, const QString &entryName)
{
    QuaZip zip(samplePath(sampleFile));
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entryName))
        return {};
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList zipEntryNames(const QByteArray &zipData)
{
    // Declared before the archive object, so the buffer is destroyed after the reader that points
    // at it.
    QBuffer buffer;
    buffer.setData(zipData);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    return zip.getFileNameList();
}

} // namespace OfdTest
