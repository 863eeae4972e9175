/*
 * Serves page numbers and thumbnails to a list view, drawing a grey placeholder until the renderer
 * has a picture. Asking for a row's decoration requests the image; when the renderer reports the
 * page ready, the row is announced as changed, and the view asks again and gets the picture.
 */
#include "thumbnailmodel.h"

#include "pagerenderer.h"

#include "ofd/document.h"

#include <QPainter>
#include <QPixmap>

ThumbnailModel::ThumbnailModel(PageRenderer *renderer,
                               std::shared_ptr<const Ofd::Document> document, quint64 documentId,
                               QObject *parent)
    : QAbstractListModel(parent)
    , m_renderer(renderer)
    , m_document(std::move(document))
    , m_documentId(documentId)
{
    connect(m_renderer, &PageRenderer::pageReady, this, &ThumbnailModel::pageReady);
}

int ThumbnailModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : m_document->pageCount();
}

QSize ThumbnailModel::iconSize() const
{
    // Room for a portrait page; a landscape one is simply lower.
    return QSize(Width, Width * 3 / 2);
}

QVariant ThumbnailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int page = index.row();
    if (role == Qt::DisplayRole)
        return QString::number(page + 1);
    if (role == Qt::ToolTipRole)
        return tr("Page %1").arg(page + 1);
    if (role != Qt::DecorationRole)
        return QVariant();

    const QSizeF sizeMm = m_document->pageSizeMm(page);
    if (sizeMm.isEmpty())
        return QVariant();
    const QSize box = iconSize();
    // The smaller ratio makes the whole page fit the 110 by 165 box. A 220 by 100 mm page scales
    // by 0.5 to 110 by 50 pixels; the lower bound of 1 keeps very narrow pages from vanishing.
    const qreal scale = qMin(box.width() / sizeMm.width(), box.height() / sizeMm.height());
    const QSize size(qMax(1, int(sizeMm.width() * scale)), qMax(1, int(sizeMm.height() * scale)));
    const QImage image
        = m_renderer->image(m_document, m_documentId, page, size.width(), PageRenderer::Thumbnail,
                            const_cast<ThumbnailModel *>(this));
    QPixmap picture(size);
    if (image.isNull()) {
        picture.fill(QColor(0xee, 0xee, 0xee));
    } else {
        picture = QPixmap::fromImage(
            image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QPainter painter(&picture);
    painter.setPen(QColor(0xb0, 0xb0, 0xb0));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the
    // adjustment the right and bottom edges would be cut off.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

void ThumbnailModel::pageReady(quint64 documentId, int page, int width)
{
    // The width does not matter, since data() asks for the size it needs. Reports for other
    // documents, told apart by their id, are dropped.
    Q_UNUSED(width)
    if (documentId != m_documentId || page >= rowCount())
        return;
    const QModelIndex changed = index(page);
    emit dataChanged(changed, changed, { Qt::DecorationRole });
}
