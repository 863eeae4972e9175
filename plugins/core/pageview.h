#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QVector>

#include <memory>

class PageRenderer;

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
    // The page at the middle of the view.
    int currentPage() const { return m_currentPage; }
    void goToPage(int page);

    ZoomMode zoomMode() const { return m_zoomMode; }
    // 1.0 is the page at its real size on this screen.
    qreal zoom() const { return m_zoom; }
    void setZoomMode(ZoomMode mode);
    void setZoom(qreal zoom);
    void zoomIn();
    void zoomOut();

    // Boxes in millimetres on a page, drawn as marked (found text); current is scrolled into
    // view.
    void setHighlights(int page, const QVector<QRectF> &boxesMm);
    void clearHighlights();
    // Scrolls a box in millimetres on a page into view, unless it is in view already.
    void showArea(int page, const QRectF &boxMm);
    // Scrolls the first stamp of the signature (Seal::signaturePath) into view.
    void showSeal(const QString &signaturePath);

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
    void pageReady(quint64 documentId, int page, int width);
    // Lays the pages out for the zoom, keeping the current page's point at the top in place.
    void relayout();
    qreal pixelsPerMm() const;
    qreal actualSizePixelsPerMm() const;
    int renderWidth(const QRect &pageRect) const;
    void updateCurrentPage();
    void applyZoom(qreal zoom, ZoomMode mode);
    // The signature whose stamp is at this point of the viewport, the topmost one; or empty.
    QString sealAt(const QPoint &position) const;

    PageRenderer *m_renderer;
    std::shared_ptr<const Ofd::Document> m_document;
    quint64 m_documentId = 0;
    QVector<QSizeF> m_pageSizesMm;
    QVector<QRect> m_pageRects; // in content coordinates
    ZoomMode m_zoomMode = FitWidth;
    qreal m_zoom = 1.0;
    int m_currentPage = 0;
    int m_highlightPage = -1;
    QVector<QRectF> m_highlightsMm;
    bool m_visibleReady = false;
    bool m_firstPainted = false;
    QString m_pressedSeal;
    QPoint m_pressPosition;
};
