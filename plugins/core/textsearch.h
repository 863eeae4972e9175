#pragma once

#include "ofd/render.h"

#include <QHash>
#include <QRectF>
#include <QVector>

#include <memory>

namespace Ofd {
class Document;
}

// Finds text in a document's TextCodes, page after page, and gives the text of a page for the
// clipboard. A page's text is read once, when it is first searched.
class TextSearch
{
public:
    struct Match
    {
        int page = -1;
        int run = 0;
        int offset = 0; // in the run's text
        QVector<QRectF> boxesMm;
        bool isValid() const { return page >= 0; }
    };

    explicit TextSearch(std::shared_ptr<const Ofd::Document> document);

    // The next occurrence after from (or before it, backwards), case-insensitive, wrapping
    // round the document once; an invalid match when there is none. An invalid from starts at
    // startPage.
    Match find(const QString &text, const Match &from, int startPage, bool backwards);

    // The page's text in reading order, a line per row of text.
    QString pageText(int page);

private:
    const QVector<Ofd::TextRun> &runs(int page);
    Match matchAt(int page, int run, int offset, int length);

    std::shared_ptr<const Ofd::Document> m_document;
    QHash<int, QVector<Ofd::TextRun>> m_runs;
};
