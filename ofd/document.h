#pragma once

#include "cancel.h"
#include "ofdlimits.h"

#include <QDateTime>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <memory>

namespace Ofd {

struct OutlineItem
{
    QString title;
    int pageIndex = -1; // -1 when the item points nowhere this document has
    QVector<OutlineItem> children;
};

struct DocumentInfo
{
    QString docId;
    QString title;
    QString author;
    QString subject;
    QString creator; // the application that made the document
    QString producer; // Creator and CreatorVersion, as one line
    QString creationDate; // as written: "2020-07-23" or a full timestamp
    QString modificationDate;
    QVector<QPair<QString, QString>> customData;
};

struct DocumentData;

// An OFD document, parsed once by open() and immutable afterwards: every const member may be
// called from several threads at once, and pages may be rendered concurrently.
class Document
{
public:
    // With cancel set meanwhile, null and the error "<name>: cancelled".
    static std::shared_ptr<const Document> open(const QString &path, QString *error,
                                                const Limits &limits = defaultLimits(),
                                                const CancelFlag *cancel = nullptr);
    // name only appears in error messages.
    static std::shared_ptr<const Document> openData(const QByteArray &bytes, const QString &name,
                                                    QString *error,
                                                    const Limits &limits = defaultLimits(),
                                                    const CancelFlag *cancel = nullptr);
    ~Document();
    Q_DISABLE_COPY(Document)

    QString name() const;
    int pageCount() const;
    QRectF pageBoxMm(int pageIndex) const; // the physical box: origin and size in mm
    QSizeF pageSizeMm(int pageIndex) const;
    const DocumentInfo &info() const;
    bool hasSignatures() const;
    const QVector<OutlineItem> &outline() const;
    // What went wrong with a page that cannot be drawn (its content is damaged), or empty.
    QString pageError(int pageIndex) const;

    const DocumentData &data() const { return *m_data; }

private:
    explicit Document(std::unique_ptr<DocumentData> data);
    std::unique_ptr<DocumentData> m_data;
};

} // namespace Ofd
