#pragma once

#include "ofdlimits.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <mutex>

#include <memory>

class QBuffer;
class QuaZip;

namespace Ofd {

// The zip container of a document, read with the bounds of Limits. Entries are found by
// their path relative to the package root, whatever the case of its letters and however the
// document wrote it ("/Doc_0/x", "Doc_0\\x", "./Doc_0/x"). Safe to use from several threads.
class Package
{
public:
    static std::unique_ptr<Package> open(const QByteArray &bytes, const Limits &limits,
                                         QString *error);
    ~Package();
    Q_DISABLE_COPY(Package)

    // Reads a whole entry; false and *error when it is missing or breaks a bound. With
    // keepPartial, a damaged entry gives what came out before the damage (truncated images).
    bool read(const QString &path, QByteArray *data, QString *error,
              bool keepPartial = false) const;
    bool contains(const QString &path) const;
    // The stored name of the entry that a lookup of path finds, or an empty string.
    QString entryName(const QString &path) const;
    QStringList entryNames() const;
    // The size an entry says it unpacks to, or -1 when there is none such.
    qint64 entrySize(const QString &path) const;
    // What the entries read so far unpacked to, each counted once.
    qint64 bytesRead() const;
    // The first entry, in any folder, whose file name is fileName in any letter case (its
    // normalized path), or an empty string.
    QString findByFileName(const QString &fileName) const;
    // The entry a reference in the part at basePath names: resolved from that part's folder,
    // else from the root, as some writers mean it; the resolved path when neither exists.
    QString findPart(const QString &basePath, const QString &reference) const;

    // Joins a reference found in the part at basePath: "/x" from the root, anything else
    // from the part's own folder. Never climbs above the root.
    static QString resolve(const QString &basePath, const QString &reference);
    static QString folderOf(const QString &path);
    static QString normalize(const QString &path);

private:
    Package() = default;

    struct Entry
    {
        QString name;
        qint64 compressedSize = 0;
        qint64 uncompressedSize = 0;
    };

    QByteArray m_bytes;
    Limits m_limits;
    QHash<QString, Entry> m_entries; // by normalized lower-case path
    QStringList m_names;
    QHash<QString, QString> m_byFileName; // lower-case file name to the first entry of it
    mutable std::mutex m_mutex;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QuaZip> m_zip;
    mutable qint64 m_totalRead = 0;
    mutable QSet<QString> m_counted; // entries whose bytes m_totalRead holds
};

} // namespace Ofd
