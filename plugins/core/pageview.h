#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QVector>

#include <memory>

class PageRenderer;
QT_BEGIN_NAMESPACE
class QPainter;
class QTimer;
QT_END_NAMESPACE

namespace Ofd {
class Document;
}

// A document's pages in one continuous vertical scroll, each on a shadow with a gap between
// them. Pages are drawn from the renderer's cache; one that is not ready shows a stand-in (the
// page at another zoom, or a light placeholder) while it renders, so scrolling and zooming
// never wait for a render.
class PageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum ZoomMode { FitWidth, FitPage, FixedZoom };

    PageView(PageRenderer *renderer, QWidget *parent = nullptr);

    void setDocument(const std::shared_ptr<const Ofd::Document> &document, quint64 documentId);

    int pageCount() const { return m_pageRects.size(); }
    // The page being read: the topmost one in view, or the one last gone to (which the end of
    // the document may keep from reaching the top). Always a page the view shows.
    int currentPage() const { return m_currentPage; }
    void goToPage(int page);

    ZoomMode zoomMode() const { return m_zoomMode; }
    // 1.0 is the page at its real size on this screen.
    qreal zoom() const { return m_zoom; }
    void setZoomMode(ZoomMode mode);
    void setZoom(qreal zoom);
    // To the next or previous level of zoomLevels(), keeping the page being read in view.
    void zoomIn();
    void zoomOut();
    // The zoom levels the steps go through, as fractions of the real size, in order.
    static const QVector<qreal> &zoomLevels();

    // Boxes in millimetres on a page, drawn as marked (found text); current is scrolled into
    // view.
    void setHighlights(int page, const QVector<QRectF> &boxesMm);
    void clearHighlights();
    // Scrolls a box in millimetres on a page into view, unless it is in view already.
    void showArea(int page, const QRectF &boxMm);
    // Scrolls the first stamp of the signature (Seal::signaturePath) into view.
    void showSeal(const QString &signaturePath);
    // Scrolls a box in millimetres on a page into view and marks it for a moment: the place of
    // a value the user picked elsewhere.
    void flashArea(int page, const QRectF &boxMm);
    // The page of the box being marked, or -1.
    int flashedPage() const { return m_flashPage; }

    // The page's rectangle in the viewport, for tests and the find bar.
    QRect pageRectInViewport(int page) const;
    // Whether every visible page shows its rendered image (no placeholder or stand-in).
    bool visiblePagesReady() const { return m_visibleReady; }

    static constexpr qreal MinimumZoom = 0.25;
    static constexpr qreal MaximumZoom = 8.0;

signals:
    void currentPageChanged(int page);
    void zoomChanged();
    // Once, when a page's own image is first on the screen.
    void firstPagePainted();
    // A click on a seal's stamp.
    void sealClicked(const QString &signaturePath);
    // Once per page, when a page whose content is damaged is first on the screen (with a
    // notice on it that says why).
    void damagedPageShown(int page, const QString &reason);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // A point of a page (as fractions of its size) to keep at a point of the viewport.
    struct Anchor
    {
        int page = -1;
        QPointF fraction;
        QPoint at;
        bool horizontal = false; // the horizontal position is kept too
    };

    void pageReady(quint64 documentId, int page, int width);
    // Lays the pages out for the zoom, keeping the anchor in place: by default the current
    // page's point at the top of the view.
    void relayout();
    void relayout(const Anchor &anchor);
    Anchor anchorAt(const QPoint &viewportPoint) const;
    qreal pixelsPerMm() const;
    qreal actualSizePixelsPerMm() const;
    int renderWidth(const QRect &pageRect) const;
    void updateCurrentPage();
    // The topmost page that shows more than the gap above it.
    int pageAtTop() const;
    // Tells of the current page once it differs from the last one told.
    void announcePage();
    void applyZoom(qreal zoom, ZoomMode mode, const QPoint *pointer = nullptr);
    // The signature whose stamp is at this point of the viewport, the topmost one; or empty.
    QString sealAt(const QPoint &position) const;
    // Why the page's content cannot be drawn in full, or empty; asked of the document once.
    QString damage(int page);
    void drawDamageNotice(QPainter *painter, const QRect &page, const QString &reason);

    PageRenderer *m_renderer;
    std::shared_ptr<const Ofd::Document> m_document;
    quint64 m_documentId = 0;
    QVector<QSizeF> m_pageSizesMm;
    QVector<QRect> m_pageRects; // in content coordinates
    ZoomMode m_zoomMode = FitWidth;
    qreal m_zoom = 1.0;
    int m_currentPage = 0;
    int m_announcedPage = 0;
    int m_highlightPage = -1;
    QVector<QRectF> m_highlightsMm;
    int m_flashPage = -1;
    QRectF m_flashMm;
    QTimer *m_flashTimer = nullptr;
    bool m_visibleReady = false;
    bool m_firstPainted = false;
    QHash<int, QString> m_damage; // the pages asked about so far
    QString m_pressedSeal;
    QPoint m_pressPosition;
};
