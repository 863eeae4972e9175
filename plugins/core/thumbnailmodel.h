#pragma once

#include <QAbstractListModel>
#include <QSize>

#include <memory>

class PageRenderer;

namespace Ofd {
class Document;
}

// One row per page: its number and a small picture. The view asks only for the rows it shows,
// so only those pictures are rendered, after the pages in the main view.
class ThumbnailModel : public QAbstractListModel
{
    Q_OBJECT
public:
    ThumbnailModel(PageRenderer *renderer, std::shared_ptr<const Ofd::Document> document,
                   quint64 documentId, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The pictures' width in device pixels.
    static constexpr int Width = 110;
    QSize iconSize() const;

private:
    void pageReady(quint64 documentId, int page, int width);

    PageRenderer *m_renderer;
    std::shared_ptr<const Ofd::Document> m_document;
    quint64 m_documentId;
};
