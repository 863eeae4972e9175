/*
 * Lays the pages out in one column, scrolls and zooms over it, and paints what is in view from
 * images the renderer supplies. Page rectangles are kept in content coordinates, sorted from top
 * to bottom, and the scroll bar values turn them into viewport ones. A change of document, zoom or
 * size goes through relayout, which rebuilds the rectangles and then puts an anchor point back in
 * its place. Painting asks for the images; a missing one is queued, and pageReady brings a repaint
 * that finds it. Signals blocked on the view mean that a scroll must not change the current page.
 */
#include "pageview.h"

#include "pagerenderer.h"

#include "ofd/document.h"
#include "ofd/documentdata.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Stands between pages, around the column and in the fit calculation. The searches that give a gap
// to the page above it rely on the layout using this same value.
const int Gap = 12;
const int ShadowOffset = 3;
const QColor ViewBackground(0x8a, 0x8d, 0x91);
const QColor PageShadow(0, 0, 0, 70);
const QColor PlaceholderColor(0xee, 0xee, 0xee);
const QColor HighlightColor(255, 190, 0, 110);
// A place shown for a moment, apart from the found text.
const QColor FlashColor(230, 40, 40, 70);
const int FlashMilliseconds = 1500;
const QColor NoticeBackground(0xff, 0xf4, 0xce);
const QColor NoticeText(0xa0, 0x20, 0x20);
// A page is rendered at most this large; beyond it (a big page at a high zoom) the image is
// drawn enlarged, which keeps one page from taking the whole cache.
const qreal MaxRenderPixels = 32.0 * 1024 * 1024;
// A zoom within this ratio of a level counts as that level, so that a step from 99.99 % goes
// past 100 %.
const qreal LevelTolerance = 1.001;

// Moves one level for each step, up when steps is positive and down when negative; from 1.0, two
// steps up give 1.1 and then 1.25. A step past either end of the list gives the level at that end.
qreal NextLevel(qreal zoom, int steps)
{
    const QVector<qreal> &levels = PageView::zoomLevels();
    for (; steps > 0; --steps) {
        auto above = std::find_if(levels.cbegin(), levels.cend(),
                                  [zoom](qreal level) { return level > zoom * LevelTolerance; });
        zoom = above == levels.cend() ? levels.last() : *above;
    }
    for (; steps < 0; ++steps) {
        auto below = std::find_if(levels.crbegin(), levels.crend(),
                                  [zoom](qreal level) { return level < zoom / LevelTolerance; });
        zoom = below == levels.crend() ? levels.first() : *below;
    }
    return zoom;
}

} // namespace

PageView::PageView(PageRenderer *renderer, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_renderer(renderer)
{
    // With the bar always there, fitting the width cannot make it appear and disappear in turn.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    connect(m_renderer, &PageRenderer::pageReady, this, &PageView::pageReady);
}

// Starts at the top of the first page. A null document leaves the view with no pages.
void PageView::setDocument(const std::shared_ptr<const Ofd::Document> &document, quint64 documentId)
{
    m_document = document;
    m_documentId = documentId;
    m_pageSizesMm.clear();
    for (int i = 0; document && i < document->pageCount(); ++i)
        m_pageSizesMm.append(document->pageSizeMm(i));
    // relayout writes the rectangles by index, so there must be one for each page size before it
    // runs.
    m_pageRects.resize(m_pageSizesMm.size());
    m_damage.clear();
    m_currentPage = 0;
    // The first page counts as announced already, so opening a document does not emit
    // currentPageChanged for it.
    m_announcedPage = 0;
    // Moves matter only where there are stamps to point at.
    viewport()->setMouseTracking(document && !document->data().seals.isEmpty());
    relayout();
    verticalScrollBar()->setValue(0);
}

// Out-of-range numbers go to the nearest page, which lets the key handler ask for one page before
// the first or after the last.
void PageView::goToPage(int page)
{
    if (m_pageRects.isEmpty())
        return;
    page = qBound(0, page, m_pageRects.size() - 1);
    {
        // Blocks this view's signals, not the scroll bar's: the view still scrolls, but
        // scrollContentsBy sees the block and leaves the current page alone. The block must end
        // before announcePage, or its signal would be lost.
        const QSignalBlocker blocker(this);
        verticalScrollBar()->setValue(m_pageRects[page].top() - Gap);
    }
    // The page asked for is the current one even where the end of the document keeps it from
    // reaching the top.
    m_currentPage = page;
    viewport()->update();
    announcePage();
}

const QVector<qreal> &PageView::zoomLevels()
{
    static const QVector<qreal> levels { 0.25, 0.33, 0.5,  0.67, 0.75, 0.9, 1.0, 1.1,
                                         1.25, 1.5,  1.75, 2.0,  3.0,  4.0, 6.0, 8.0 };
    return levels;
}

void PageView::setZoomMode(ZoomMode mode)
{
    applyZoom(m_zoom, mode);
}

void PageView::setZoom(qreal zoom)
{
    applyZoom(zoom, FixedZoom);
}

void PageView::zoomIn()
{
    applyZoom(NextLevel(m_zoom, 1), FixedZoom);
}

void PageView::zoomOut()
{
    applyZoom(NextLevel(m_zoom, -1), FixedZoom);
}

// Every zoom change comes through here. In the fitting modes the zoom passed in is only a starting
// value, since relayout works out its own; that is why the comparison for zoomChanged waits until
// after the layout.
void PageView::applyZoom(qreal zoom, ZoomMode mode, const QPoint *pointer)
{
    const qreal before = m_zoom;
    const ZoomMode modeBefore = m_zoomMode;
    // Must be measured before m_zoom changes, while the rectangles still match what is on the
    // screen.
    const Anchor anchor = pointer ? anchorAt(*pointer) : Anchor();
    m_zoomMode = mode;
    m_zoom = qBound(MinimumZoom, zoom, MaximumZoom);
    if (anchor.page >= 0)
        relayout(anchor);
    else
        relayout();
    if (!qFuzzyCompare(before, m_zoom) || modeBefore != m_zoomMode)
        emit zoomChanged();
}

// Boxes are in millimetres from the page's top-left. The view scrolls to the middle of the
// rectangle around all of them; an empty list scrolls nowhere and just removes the old marks.
void PageView::setHighlights(int page, const QVector<QRectF> &boxesMm)
{
    m_highlightPage = page;
    m_highlightsMm = boxesMm;
    if (!boxesMm.isEmpty()) {
        QRectF united;
        for (const QRectF &box : boxesMm)
            united = united.united(box);
        showArea(page, united);
    }
    viewport()->update();
}

void PageView::showArea(int page, const QRectF &boxMm)
{
    if (page < 0 || page >= m_pageRects.size())
        return;
    const qreal scale = pixelsPerMm();
    const QRect page0 = m_pageRects[page];
    const int x = page0.left() + int(boxMm.center().x() * scale);
    const int y = page0.top() + int(boxMm.center().y() * scale);
    const QRect visible(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                        viewport()->width(), viewport()->height());
    // Only the box's centre is tested, against a view shortened at the bottom by the box's height.
    // With a view 600 pixels high and a box of 40, a centre in the upper 560 stays where it is;
    // one lower down is brought to the middle. The scroll bars clamp values beyond their ranges.
    if (!visible.adjusted(0, 0, 0, -int(boxMm.height() * scale)).contains(x, y)) {
        horizontalScrollBar()->setValue(x - viewport()->width() / 2);
        verticalScrollBar()->setValue(y - viewport()->height() / 2);
    }
}

// A signature may have stamps on several pages; the one on the earliest page is shown, and among
// several there, the first in the list.
void PageView::showSeal(const QString &signaturePath)
{
    if (!m_document)
        return;
    const Ofd::Seal *first = nullptr;
    for (const Ofd::Seal &seal : m_document->data().seals) {
        if (seal.signaturePath == signaturePath && (!first || seal.pageIndex < first->pageIndex))
            first = &seal;
    }
    if (!first || first->pageIndex >= m_pageRects.size())
        return;
    // Stamps stand in the page's own coordinates, whose origin is its box's.
    const QPointF origin = m_document->pageBoxMm(first->pageIndex).topLeft();
    // With a page box starting at (10, 20), a stamp at (110, 70) lies at (100, 50) from the page's
    // top-left, which is what showArea expects.
    showArea(first->pageIndex, first->boundary.translated(-origin));
}

void PageView::flashArea(int page, const QRectF &boxMm)
{
    if (page < 0 || page >= m_pageRects.size())
        return;
    // Made at the first flash and then reused. Starting it again while it runs restarts the full
    // time, so an earlier flash cannot cut a later one short.
    if (!m_flashTimer) {
        m_flashTimer = new QTimer(this);
        m_flashTimer->setSingleShot(true);
        m_flashTimer->setInterval(FlashMilliseconds);
        connect(m_flashTimer, &QTimer::timeout, this, [this] {
            // No page has this number, so the paint code's range check skips the flash.
            m_flashPage = -1;
            viewport()->update();
        });
    }
    m_flashPage = page;
    m_flashMm = boxMm;
    showArea(page, boxMm);
    m_flashTimer->start();
    viewport()->update();
}

void PageView::clearHighlights()
{
    setHighlights(-1, {});
}

QRect PageView::pageRectInViewport(int page) const
{
    if (page < 0 || page >= m_pageRects.size())
        return QRect();
    return m_pageRects[page].translated(-horizontalScrollBar()->value(),
                                        -verticalScrollBar()->value());
}

// At 96 dpi this is about 3.78, so a page 210 mm wide takes about 794 pixels at zoom 1.
qreal PageView::actualSizePixelsPerMm() const
{
    return logicalDpiX() / 25.4;
}

qreal PageView::pixelsPerMm() const
{
    return m_zoom * actualSizePixelsPerMm();
}

// Records which page a viewport point is on and how far across and down it, so that relayout can
// bring that spot back under the point at another zoom. The fractions go below 0 or above 1 for a
// point outside the page.
PageView::Anchor PageView::anchorAt(const QPoint &viewportPoint) const
{
    Anchor anchor;
    if (m_pageRects.isEmpty())
        return anchor;
    const QPoint point
        = viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // The page at the point, or the one above the gap it is in.
    auto it = std::lower_bound(m_pageRects.cbegin(), m_pageRects.cend(), point.y(),
                               [](const QRect &page, int y) { return page.bottom() + Gap < y; });
    // A point below the last page finds no entry and takes the last page.
    anchor.page = qMin(int(it - m_pageRects.cbegin()), m_pageRects.size() - 1);
    const QRect &page = m_pageRects[anchor.page];
    anchor.fraction = QPointF(qreal(point.x() - page.left()) / qMax(1, page.width()),
                              qreal(point.y() - page.top()) / qMax(1, page.height()));
    anchor.at = viewportPoint;
    anchor.horizontal = true;
    return anchor;
}

void PageView::relayout()
{
    // Where the top of the view is, as a fraction of the current page, to come back to.
    Anchor anchor;
    anchor.page = m_currentPage;
    anchor.at = QPoint(0, Gap);
    // Rectangles fresh from a resize have no height, and dividing by it must be avoided.
    if (anchor.page < m_pageRects.size() && m_pageRects[anchor.page].height() > 0) {
        // With the page's top at 12, its height 800 and the bar at 400, the fraction is 0.5. If
        // the height doubles, relayout puts the bar at 12 + 800 - 12 = 800, the same place in the
        // page.
        anchor.fraction.setY(
            qreal(verticalScrollBar()->value() + Gap - m_pageRects[anchor.page].top())
            / m_pageRects[anchor.page].height());
    }
    relayout(anchor);
}

// Works in a fixed order: the zoom for a fitting mode, the rectangles, the scroll ranges, and last
// the scroll position from the anchor.
void PageView::relayout(const Anchor &anchor)
{
    // Scroll bars that move while the pages are laid out would tell of pages from a layout
    // half made: the current page is settled once the anchor is back in place.
    QSignalBlocker blocker(this);

    // Fitting goes by the widest and the tallest page of the whole document, which need not be the
    // same page, so the zoom stays the same while scrolling through pages of mixed sizes.
    qreal widestMm = 0, tallestMm = 0;
    for (const QSizeF &size : qAsConst(m_pageSizesMm)) {
        widestMm = qMax(widestMm, size.width());
        tallestMm = qMax(tallestMm, size.height());
    }
    const qreal actual = actualSizePixelsPerMm();
    if (widestMm > 0 && m_zoomMode != FixedZoom) {
        // A view 1000 pixels wide and a widest page of 210 mm at 96 dpi give 976 / 793.7, a zoom
        // of about 1.23.
        qreal fit = (viewport()->width() - 2 * Gap) / (widestMm * actual);
        if (m_zoomMode == FitPage)
            fit = qMin(fit, (viewport()->height() - 2 * Gap) / (tallestMm * actual));
        m_zoom = qBound(MinimumZoom, fit, MaximumZoom);
    }

    const qreal scale = pixelsPerMm();
    int contentWidth = int(std::ceil(widestMm * scale)) + 2 * Gap;
    // Fitted pages fit: rounding must not add a horizontal scroll bar for a pixel.
    if (m_zoomMode != FixedZoom)
        contentWidth = qMin(contentWidth, viewport()->width());
    // Pages are centred in the wider of the content and the view, so narrow pages sit in the
    // middle whether or not there is anything to scroll sideways.
    const int laneWidth = qMax(contentWidth, viewport()->width());
    int y = Gap;
    for (int i = 0; i < m_pageSizesMm.size(); ++i) {
        // At least one pixel each way, so that later divisions by a page's size hold.
        const QSize size(qMax(1, qRound(m_pageSizesMm[i].width() * scale)),
                         qMax(1, qRound(m_pageSizesMm[i].height() * scale)));
        m_pageRects[i] = QRect(QPoint((laneWidth - size.width()) / 2, y), size);
        y += size.height() + Gap;
    }

    // The ranges come before the values: a scroll bar clamps its value to its current range, and
    // the old one could cut off the anchor's new position. After the loop, y is the full content
    // height, closing gap included.
    horizontalScrollBar()->setRange(0, qMax(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, qMax(0, y - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(qMax(20, int(10 * scale)));
    horizontalScrollBar()->setSingleStep(qMax(20, int(10 * scale)));

    if (anchor.page >= 0 && anchor.page < m_pageRects.size()) {
        const QRect &page = m_pageRects[anchor.page];
        verticalScrollBar()->setValue(page.top() + qRound(anchor.fraction.y() * page.height())
                                      - anchor.at.y());
        if (anchor.horizontal) {
            horizontalScrollBar()->setValue(page.left() + qRound(anchor.fraction.x() * page.width())
                                            - anchor.at.x());
        }
        // The page kept at the top stays the one being read (in view, even where the end of
        // the document keeps it from the top); any other anchor leaves the page at the top.
        m_currentPage = anchor.horizontal ? pageAtTop() : anchor.page;
    }
    viewport()->update();
    // Released before announcing, because currentPageChanged would otherwise be swallowed by the
    // block.
    blocker.unblock();
    announcePage();
}

// Gives the width in device pixels to render at, which is also part of the cache key. It depends
// on the rectangle's size and not its position, so scrolling keeps asking for the same image.
int PageView::renderWidth(const QRect &pageRect) const
{
    const qreal ratio = devicePixelRatioF();
    qreal width = pageRect.width() * ratio;
    const qreal height = pageRect.height() * ratio;
    // Both sides shrink by the same ratio: a square page of 8000 device pixels a side is rendered
    // 5792 wide, just under the limit.
    if (width * height > MaxRenderPixels)
        width = std::sqrt(MaxRenderPixels * width / height);
    return qMax(1, int(width));
}

// Also decides what the renderer works on: the pages in view first, then their neighbours, and
// whatever else this view had asked for is taken back at the end.
void PageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), ViewBackground);
    const QPoint offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // The whole viewport, not just the exposed part, decides which pages are wanted. Otherwise
    // repainting a small strip would cancel renders for the rest of the view.
    const QRect visible = viewport()->rect();

    // The first page reaching below the view's top, found by halving.
    auto first
        = std::lower_bound(m_pageRects.cbegin(), m_pageRects.cend(), -offset.y(),
                           [](const QRect &page, int top) { return page.bottom() + Gap < top; });
    int firstVisible = int(first - m_pageRects.cbegin());
    int lastVisible = firstVisible - 1;

    QSet<PageKey> wanted;
    bool ready = true;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = firstVisible; i < m_pageRects.size(); ++i) {
        const QRect page = m_pageRects[i].translated(offset);
        if (page.top() > visible.bottom())
            break;
        lastVisible = i;
        painter.fillRect(page.translated(ShadowOffset, ShadowOffset), PageShadow);
        const int width = renderWidth(page);
        wanted.insert(PageKey { m_documentId, i, width });
        const QImage image
            = m_renderer->image(m_document, m_documentId, i, width, PageRenderer::Visible, this);
        if (!image.isNull()) {
            // Drawn into the page's rectangle, so an image in device pixels or one held to the
            // size limit is scaled to fit.
            painter.drawImage(page, image);
            const QString reason = damage(i);
            if (!reason.isEmpty())
                drawDamageNotice(&painter, page, reason);
            if (!m_firstPainted) {
                m_firstPainted = true;
                // Queued, so that receivers run after this paint event and not in the middle of
                // it.
                QMetaObject::invokeMethod(this, &PageView::firstPagePainted, Qt::QueuedConnection);
            }
            continue;
        }
        // A failed page shows its reason and does not hold back m_visibleReady, as no image is on
        // its way.
        const QString failure = m_renderer->failure(m_documentId, i);
        if (!failure.isEmpty()) {
            painter.fillRect(page, Qt::white);
            painter.setPen(QColor(0xa0, 0x20, 0x20));
            painter.drawText(page.adjusted(Gap, Gap, -Gap, -Gap),
                             Qt::AlignCenter | Qt::TextWordWrap,
                             tr("Page %1 cannot be shown: %2").arg(i + 1).arg(failure));
            continue;
        }
        ready = false;
        // An image from another width, stretched to the rectangle, stands in until pageReady
        // brings a repaint.
        const QImage standIn = m_renderer->anyWidth(m_documentId, i);
        if (!standIn.isNull())
            painter.drawImage(page, standIn);
        else
            painter.fillRect(page, PlaceholderColor);
    }
    m_visibleReady = ready;

    // Marks are drawn after all the pages so that they lie on top, and only when their page was
    // reached by the loop above.
    if (m_highlightPage >= firstVisible && m_highlightPage <= lastVisible) {
        const qreal scale = pixelsPerMm();
        const QPointF origin = m_pageRects[m_highlightPage].translated(offset).topLeft();
        for (const QRectF &box : qAsConst(m_highlightsMm)) {
            painter.fillRect(QRectF(origin + box.topLeft() * scale, box.size() * scale),
                             HighlightColor);
        }
    }

    if (m_flashPage >= firstVisible && m_flashPage <= lastVisible) {
        const qreal scale = pixelsPerMm();
        const QPointF origin = m_pageRects[m_flashPage].translated(offset).topLeft();
        const QRectF box(origin + m_flashMm.topLeft() * scale, m_flashMm.size() * scale);
        painter.fillRect(box.adjusted(-3, -3, 3, 3), FlashColor);
        painter.setPen(QPen(FlashColor.darker(), 2));
        painter.drawRect(box.adjusted(-3, -3, 3, 3));
    }

    // The pages just before and after the view are rendered next, at a lower priority.
    for (int i : { firstVisible - 1, lastVisible + 1 }) {
        if (i < 0 || i >= m_pageRects.size())
            continue;
        const int width = renderWidth(m_pageRects[i]);
        wanted.insert(PageKey { m_documentId, i, width });
        m_renderer->image(m_document, m_documentId, i, width, PageRenderer::Nearby, this);
    }
    // Comes last, when wanted holds the visible pages and both neighbours; any earlier and it
    // would take back renders that are still needed. Widths from a previous zoom are dropped here
    // too.
    m_renderer->keepOnly(this, wanted);
}

// Asks the document once for each page and remembers the answer, an empty one included.
// damagedPageShown is therefore emitted once per damaged page until setDocument clears the record,
// not at every repaint.
QString PageView::damage(int page)
{
    const auto known = m_damage.constFind(page);
    if (known != m_damage.constEnd())
        return *known;
    const QString reason = m_document ? m_document->pageError(page) : QString();
    m_damage.insert(page, reason);
    if (!reason.isEmpty()) {
        // Queued because this is called while painting, where a receiver that changes the view
        // would interfere.
        QMetaObject::invokeMethod(
            this, [this, page, reason] { emit damagedPageShown(page, reason); },
            Qt::QueuedConnection);
    }
    return reason;
}

// A band across the top of the page: what is drawn of it may be little or nothing, and a
// blank page must not pass for an empty one.
void PageView::drawDamageNotice(QPainter *painter, const QRect &page, const QString &reason)
{
    const QString text
        = tr("This page's content is damaged, and it cannot be shown in full: %1").arg(reason);
    // A page 800 pixels wide gets a margin of 20; the text starts 40 in, which is the band's
    // margin plus the text's own. The area measured here must match the one drawn into below, or
    // the lines would wrap differently.
    const int margin = qMax(4, page.width() / 40);
    const QRect textArea = page.adjusted(margin * 2, margin * 2, -margin * 2, 0);
    const QRect needed = painter->fontMetrics().boundingRect(
        textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    // The band grows with the wrapped text but stays within the page; the clip below cuts off text
    // that does not fit.
    const QRect band(page.left() + margin, page.top() + margin, page.width() - 2 * margin,
                     qMin(needed.height() + 2 * margin, page.height() - 2 * margin));
    // Keeps the pen and the clip from carrying over to the pages painted next.
    painter->save();
    painter->fillRect(band, NoticeBackground);
    painter->setPen(NoticeText);
    painter->drawRect(band.adjusted(0, 0, -1, -1));
    painter->setClipRect(band);
    painter->drawText(band.adjusted(margin, margin, -margin, -margin),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter->restore();
}

// The renderer serves other views and documents as well, so results for another document are
// ignored. The width does not matter: the repaint asks for the one it needs.
void PageView::pageReady(quint64 documentId, int page, int width)
{
    Q_UNUSED(width)
    if (documentId == m_documentId && page >= 0 && page < m_pageRects.size())
        viewport()->update();
}

// In a fitting mode a new size gives a new zoom. relayout announces only the page, so the zoom is
// compared and announced here.
void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const qreal before = m_zoom;
    relayout();
    if (!qFuzzyCompare(before, m_zoom))
        emit zoomChanged();
}

void PageView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // One notch of a common wheel is 120, so a delta of 240 goes two levels at once.
    const int steps = event->angleDelta().y() / 120;
    // The point under the pointer stays under it.
    const QPoint pointer = event->position().toPoint();
    if (steps != 0)
        applyZoom(NextLevel(m_zoom, steps), FixedZoom, &pointer);
    // Accepted even without a step, so that the event does not go on to a parent widget.
    event->accept();
}

void PageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        goToPage(m_currentPage + 1);
        break;
    case Qt::Key_PageUp:
        goToPage(m_currentPage - 1);
        break;
    case Qt::Key_Home:
        goToPage(0);
        break;
    case Qt::Key_End:
        // With no pages this passes -1, which goToPage ignores.
        goToPage(m_pageRects.size() - 1);
        break;
    case Qt::Key_Space:
        // A screen on, or back with Shift, as in a browser.
        verticalScrollBar()->triggerAction(event->modifiers() & Qt::ShiftModifier
                                               ? QAbstractSlider::SliderPageStepSub
                                               : QAbstractSlider::SliderPageStepAdd);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Reached by every scroll, whether from the wheel, the keys, the bars or code. Blocked signals
// mark goToPage and relayout, which settle the current page themselves.
void PageView::scrollContentsBy(int dx, int dy)
{
    QAbstractScrollArea::scrollContentsBy(dx, dy);
    if (!signalsBlocked())
        updateCurrentPage();
}

// Returns the signature path of the stamp at a viewport position, or an empty string where there
// is none.
QString PageView::sealAt(const QPoint &position) const
{
    if (!m_document)
        return QString();
    const QPoint point
        = position + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Unlike the search in anchorAt, a point in a gap finds the page below, and the contains test
    // then rejects it.
    auto it = std::lower_bound(m_pageRects.cbegin(), m_pageRects.cend(), point.y(),
                               [](const QRect &page, int y) { return page.bottom() < y; });
    if (it == m_pageRects.cend() || !it->contains(point))
        return QString();
    const int page = int(it - m_pageRects.cbegin());
    const QRectF box = m_document->pageBoxMm(page);
    // Pixels become millimetres in the page's own coordinates, where stamp boundaries stand. With
    // a box starting at x = 10, 200 mm wide and drawn 400 pixels wide, pixel 100 is at 10 + 50 =
    // 60 mm.
    const QPointF mm
        = box.topLeft() + QPointF(point - it->topLeft()) * (box.width() / qMax(1, it->width()));
    // The last stamp is drawn over the others.
    const QVector<Ofd::Seal> &seals = m_document->data().seals;
    for (auto seal = seals.crbegin(); seal != seals.crend(); ++seal) {
        if (seal->pageIndex == page && seal->boundary.contains(mm))
            return seal->signaturePath;
    }
    return QString();
}

void PageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressedSeal = sealAt(event->pos());
        m_pressPosition = event->pos();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

// A click needs the press and the release on a stamp of the same signature, with less movement
// than starts a drag.
void PageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_pressedSeal.isEmpty()
        && (event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()
        && sealAt(event->pos()) == m_pressedSeal)
        emit sealClicked(m_pressedSeal);
    // Any button's release ends the click, so a press is not matched with a later release.
    m_pressedSeal.clear();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PageView::mouseMoveEvent(QMouseEvent *event)
{
    // A stamp can be clicked; the hand says so.
    if (event->buttons() == Qt::NoButton) {
        if (sealAt(event->pos()).isEmpty())
            viewport()->unsetCursor();
        else
            viewport()->setCursor(Qt::PointingHandCursor);
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

// Finds the page at a line one gap below the view's top, which is where goToPage puts a page's top
// edge. With pages at 12 to 811 and from 824, scrolling to 799 still gives the first, and 800 the
// second. Gives -1 when there are no pages.
int PageView::pageAtTop() const
{
    const int top = verticalScrollBar()->value() + Gap;
    auto it = std::lower_bound(m_pageRects.cbegin(), m_pageRects.cend(), top,
                               [](const QRect &page, int y) { return page.bottom() < y; });
    return qMin(int(it - m_pageRects.cbegin()), m_pageRects.size() - 1);
}

void PageView::updateCurrentPage()
{
    const int page = pageAtTop();
    if (page >= 0 && page != m_currentPage) {
        m_currentPage = page;
        announcePage();
    }
}

// Compares with the last page announced, not the last one set, so a change made while signals were
// blocked is still told afterwards, and told once.
void PageView::announcePage()
{
    if (m_currentPage == m_announcedPage || m_pageRects.isEmpty())
        return;
    m_announcedPage = m_currentPage;
    emit currentPageChanged(m_currentPage);
}
