#pragma once

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>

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

// onePageParts with an invoice's extras: an attachment list of these files (name as the list
// writes it, and contents), stored as Doc_0/Attachs/file_N.xml in Format "xml", and tagFile as
// the document's one custom tag file when it is not empty.
QMap<QString, QByteArray> invoiceParts(const QByteArray &pageContent,
                                       const QVector<QPair<QString, QByteArray>> &attachments,
                                       const QByteArray &tagFile = QByteArray());

// Path of a real document in the samples folder (see ofdsamples.h; tests that read one skip
// with SKIP_WITHOUT_OFD_SAMPLES() where the folder is missing).
QString ofdSample(const QString &fileName);

// A page of a built document: its PhysicalBox in mm and its Layer children.
struct BuiltPage
{
    QSizeF sizeMm;
    QByteArray content;
};

// The parts of a document of these pages, each with a PhysicalBox of its own, with the
// resources of onePageParts (font 1 "Liberation Serif"). DocInfo: this title, author "Tests",
// created 2024-05-06. isSigned adds a signature list naming one signature, so the document
// says it is signed (its signature file is absent, so no seal is drawn).
QMap<QString, QByteArray> pagesParts(const QVector<BuiltPage> &pages, const QString &title,
                                     bool isSigned = false);

QByteArray pagesDocument(const QVector<BuiltPage> &pages, const QString &title,
                         bool isSigned = false);

// A black TextObject with its first baseline origin at originMm: characters sizeMm high, each
// sizeMm right of the one before (DeltaX), so where a character lies depends on no font.
QByteArray textObject(int id, const QString &text, const QPointF &originMm, qreal sizeMm);

// A rectangle filled in the RGB colour "r g b".
QByteArray filledRectangle(int id, const QRectF &boxMm, const QByteArray &rgb = "0 0 0");

// A page of sizeMm with a black block over its middle (10 % to 90 % across, 20 % to 85 % down)
// and "Page <pageNumber>" above it: ink wherever it is shown, and text the engine reads.
BuiltPage numberedPage(int pageNumber, const QSizeF &sizeMm);

// count numbered pages of sizeMm.
QByteArray numberedPagesDocument(int count, const QSizeF &sizeMm, const QString &title,
                                 bool isSigned = false);

// A black PNG image of this size.
QByteArray blackPng(const QSize &size);

// Writes bytes to path, whose folder exists; the file's canonical path, or an empty string
// when it could not be written.
QString writeDocument(const QString &path, const QByteArray &bytes);

} // namespace OfdTest
