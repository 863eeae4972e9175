#include "textsearch.h"

#include "ofd/document.h"

#include <algorithm>
#include <mutex>

namespace {

// A text with its compatibility forms folded (full-width Ａ and ０ to A and 0, ￥ to ¥, ligatures
// to their letters) and its case folded, a character at a time, with where each folded unit
// came from: a match in the folded text is a match of the original's whole characters.
struct FoldedText
{
    QString text;
    QVector<int> start; // per folded unit: the first UTF-16 unit of its original character
    QVector<int> end; // per folded unit: just past that character

    explicit FoldedText(const QString &original)
    {
        text.reserve(original.size());
        start.reserve(original.size());
        end.reserve(original.size());
        for (int i = 0; i < original.size();) {
            const int length = original.at(i).isHighSurrogate() && i + 1 < original.size()
                    && original.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
            const QString character = original.mid(i, length);
            // Most text is plain already: no table lookup for it.
            const QString folded = character.at(0).unicode() < 0x80
                ? character.toCaseFolded()
                : character.normalized(QString::NormalizationForm_KD).toCaseFolded();
            for (int unit = 0; unit < folded.size(); ++unit) {
                start.append(i);
                end.append(i + length);
            }
            text += folded;
            i += length;
        }
    }

    // The first folded unit from an original offset on.
    int fromOriginal(int offset) const
    {
        return int(std::lower_bound(start.cbegin(), start.cend(), offset) - start.cbegin());
    }
};

QString Folded(const QString &text)
{
    return FoldedText(text).text;
}

} // namespace

struct TextSearch::ReadPages
{
    std::mutex mutex;
    QHash<int, QVector<Ofd::TextRun>> runs; // under mutex
};

TextSearch::TextSearch(std::shared_ptr<const Ofd::Document> document)
    : m_document(std::move(document))
    , m_read(std::make_unique<ReadPages>())
{
}

TextSearch::~TextSearch() = default;

// Read outside the lock, so that one slow page holds up no other caller; two threads that read
// the same page at once both keep the same text.
QVector<Ofd::TextRun> TextSearch::runs(int page, const Ofd::CancelFlag *cancel)
{
    {
        std::lock_guard<std::mutex> locker(m_read->mutex);
        const auto it = m_read->runs.constFind(page);
        if (it != m_read->runs.constEnd())
            return *it;
    }
    const QVector<Ofd::TextRun> read = Ofd::pageText(*m_document, page, cancel);
    if (Ofd::cancelled(cancel))
        return {};
    std::lock_guard<std::mutex> locker(m_read->mutex);
    m_read->runs.insert(page, read);
    return read;
}

TextSearch::Match TextSearch::matchAt(const QVector<Ofd::TextRun> &runs, int page, int run,
                                      int offset, int length)
{
    Match match;
    match.page = page;
    match.run = run;
    match.offset = offset;
    const Ofd::TextRun &textRun = runs[run];
    // Character boxes count whole characters; the text counts UTF-16 units.
    const int first = textRun.text.left(offset).toUcs4().size();
    const int count = textRun.text.mid(offset, length).toUcs4().size();
    for (int i = first; i < first + count && i < textRun.charBoxesMm.size(); ++i)
        match.boxesMm.append(textRun.charBoxesMm[i]);
    if (match.boxesMm.isEmpty())
        match.boxesMm.append(textRun.boxMm);
    return match;
}

TextSearch::Match TextSearch::find(const QString &text, const Match &from, int startPage,
                                   bool backwards, const Ofd::CancelFlag *cancel)
{
    const int pages = m_document->pageCount();
    if (text.isEmpty() || pages == 0)
        return Match();
    const QString needle = Folded(text);
    const int firstPage = from.isValid() ? from.page : qBound(0, startPage, pages - 1);
    // Every page once, then the starting page again for what lies before (or after) from.
    for (int step = 0; step <= pages; ++step) {
        const int page
            = backwards ? (firstPage - step + pages) % pages : (firstPage + step) % pages;
        const QVector<Ofd::TextRun> pageRuns = runs(page, cancel);
        if (Ofd::cancelled(cancel))
            return Match();
        const int count = pageRuns.size();
        for (int r = 0; r < count; ++r) {
            const int run = backwards ? count - 1 - r : r;
            const FoldedText runText(pageRuns[run].text);
            int position;
            if (backwards) {
                // -1 searches from the end of the run.
                int before = -1;
                if (step == 0 && from.isValid()) {
                    if (run > from.run)
                        continue;
                    if (run == from.run && from.offset == 0)
                        continue;
                    if (run == from.run)
                        before = runText.fromOriginal(from.offset) - 1;
                }
                position = runText.text.lastIndexOf(needle, before);
            } else {
                int after = 0;
                if (step == 0 && from.isValid()) {
                    if (run < from.run)
                        continue;
                    if (run == from.run)
                        after = runText.fromOriginal(from.offset + 1);
                }
                position = runText.text.indexOf(needle, after);
            }
            // Back to the original text: the whole characters the match covers.
            int length = 0;
            if (position >= 0) {
                length = runText.end[position + needle.size() - 1] - runText.start[position];
                position = runText.start[position];
            }
            // On the second visit of the starting page only what the first visit skipped.
            if (position >= 0 && step == pages && from.isValid()) {
                const bool skippedBefore = backwards
                    ? (run > from.run || (run == from.run && position >= from.offset))
                    : (run < from.run || (run == from.run && position <= from.offset));
                if (!skippedBefore)
                    continue;
            }
            if (position >= 0)
                return matchAt(pageRuns, page, run, position, length);
        }
    }
    return Match();
}

QString TextSearch::pageText(int page, const Ofd::CancelFlag *cancel)
{
    QVector<Ofd::TextRun> ordered = runs(page, cancel);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Ofd::TextRun &a, const Ofd::TextRun &b) {
                         return a.boxMm.center().y() < b.boxMm.center().y();
                     });
    // Runs whose middles lie within half a line of a row's first run share its row; a row
    // reads left to right.
    QVector<QVector<Ofd::TextRun>> rows;
    for (const Ofd::TextRun &run : qAsConst(ordered)) {
        if (!rows.isEmpty()) {
            const Ofd::TextRun &head = rows.last().first();
            const qreal tolerance = qMax(head.boxMm.height(), run.boxMm.height()) / 2;
            if (run.boxMm.center().y() - head.boxMm.center().y() <= tolerance) {
                rows.last().append(run);
                continue;
            }
        }
        rows.append({ run });
    }
    QStringList lines;
    for (QVector<Ofd::TextRun> &row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const Ofd::TextRun &a, const Ofd::TextRun &b) {
            return a.boxMm.left() < b.boxMm.left();
        });
        QString line;
        for (int i = 0; i < row.size(); ++i) {
            // A gap wider than half the text's height is a space between words or columns.
            if (i > 0 && row[i].boxMm.left() - row[i - 1].boxMm.right() > row[i].boxMm.height() / 2)
                line += QLatin1Char(' ');
            line += row[i].text;
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}
