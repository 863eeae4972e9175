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
// clipboard. A page's text is read once, when it is first searched. Meant for background jobs:
// several threads may use one object at once, and each call takes the job's cancel flag, with
// which it ends early (an invalid match, an empty text) and keeps no half-read page.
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
    ~TextSearch();

    // The next occurrence after from (or before it, backwards), wrapping round the document
    // once; an invalid match when there is none. An invalid from starts at startPage. Case and
    // compatibility forms do not count: Ａ finds a, ０ finds 0, ￥ finds ¥, and the other way
    // round. The match's offset and boxes are those of the original text.
    Match find(const QString &text, const Match &from, int startPage, bool backwards,
               const Ofd::CancelFlag *cancel = nullptr);

    // The page's text in reading order, a line per row of text.
    QString pageText(int page, const Ofd::CancelFlag *cancel = nullptr);

private:
    QVector<Ofd::TextRun> runs(int page, const Ofd::CancelFlag *cancel);
    static Match matchAt(const QVector<Ofd::TextRun> &runs, int page, int run, int offset,
                         int length);

    const std::shared_ptr<const Ofd::Document> m_document;
    // The pages read so far, behind a standard mutex (kept out of this header, which the
    // Windows build of the plugin reads without one).
    struct ReadPages;
    const std::unique_ptr<ReadPages> m_read;
};
