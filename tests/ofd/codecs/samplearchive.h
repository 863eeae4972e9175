#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace OfdTest {

// Path of a real document in the shared samples folder.
QString samplePath(const QString &sampleFile);

// Names of the entries of a sample package whose names end with `suffix` (any letter case).
QStringList sampleEntryNames(const QString &sampleFile, const QString &suffix);

// Bytes of one entry of a sample package; empty when it cannot be read.
QByteArray sampleEntry(const QString &sampleFile, const QString &entryName);

// Names of the entries of a ZIP archive held in memory; empty when it is not one.
QStringList zipEntryNames(const QByteArray &zip);

} // namespace OfdTest
