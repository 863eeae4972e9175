#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace OfdTest {

// Writes a zip package in memory from entry names and contents.
QByteArray zipPackage(const QMap<QString, QByteArray> &entries);

// The parts of a one-page document (OFD.xml, Document.xml, a page, PublicRes.xml with font 1
// "Liberation Serif" and colour space 2 CMYK), with pageContent as the page's Layer
// children. Page box: 0 0 100 50 mm. Callers add or replace parts before zipping.
QMap<QString, QByteArray> onePageParts(const QByteArray &pageContent,
                                       const QByteArray &extraResources = QByteArray());

QByteArray onePageDocument(const QByteArray &pageContent,
                           const QByteArray &extraResources = QByteArray());

// Path of a real document in the shared samples folder.
QString ofdSample(const QString &fileName);

} // namespace OfdTest
