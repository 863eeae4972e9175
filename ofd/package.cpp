/*
 * Opens a zip held in memory and hands out its entries by path. open() walks the zip directory
 * once and fills the name maps, which do not change afterwards, so lookups need no lock. read()
 * moves the one shared zip handle and updates the running total, so it holds the mutex while it
 * unpacks. Path lookups must build the key as open() does, with normalize() and then lower case,
 * while each entry keeps its stored name, because the zip itself is searched by the exact letters.
 */
#include "package.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QBuffer>
#include <mutex>

namespace Ofd {

static QString sizeText(qint64 bytes)
{
    // Exact, whatever the bound: never "0 KiB" for a thousand bytes.
    if (bytes % (1 << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    // The largest unit that divides evenly is used: 1572864 gives "1536 KiB", 1536 gives "1536
    // bytes".
    if (bytes % (1 << 10) == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

const Limits &defaultLimits()
{
    static const Limits limits;
    return limits;
}

std::unique_ptr<Package> Package::open(const QByteArray &bytes, const Limits &limits,
                                       QString *error)
{
    if (bytes.size() > limits.maxPackageBytes) {
        *error = QStringLiteral("the file is larger than %1").arg(sizeText(limits.maxPackageBytes));
        return nullptr;
    }
    // The buffer points at the package's own m_bytes, so the bytes are stored first and the object
    // stays at one heap address. The constructor is private, which rules out make_unique.
    std::unique_ptr<Package> package(new Package);
    package->m_bytes = bytes;
    package->m_limits = limits;
    package->m_buffer.reset(new QBuffer(&package->m_bytes));
    package->m_zip.reset(new QuaZip(package->m_buffer.get()));
    QuaZip &zip = *package->m_zip;
    if (!zip.open(QuaZip::mdUnzip)) {
        *error = QStringLiteral("not a zip package (error %1)").arg(zip.getZipError());
        return nullptr;
    }
    if (zip.getEntriesCount() > limits.maxZipEntries) {
        *error = QStringLiteral("the package has more than %1 entries").arg(limits.maxZipEntries);
        return nullptr;
    }
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            break;
        // Names ending in a slash are folders and hold no data.
        if (info.name.endsWith(QLatin1Char('/')))
            continue;
        Entry entry { info.name, qint64(info.compressedSize), qint64(info.uncompressedSize) };
        const QString key = normalize(info.name).toLower();
        // When two names differ only in case or spelling, such as "Doc_0/a.xml" and "doc_0/A.xml",
        // the first in the directory wins and the later one cannot be reached.
        if (!package->m_entries.contains(key)) {
            package->m_entries.insert(key, entry);
            package->m_names.append(info.name);
            const QString fileName = key.section(QLatin1Char('/'), -1);
            if (!package->m_byFileName.contains(fileName))
                package->m_byFileName.insert(fileName, normalize(info.name));
        }
        // getEntriesCount() gives the number the archive states, so the names really collected are
        // held to the bound too.
        if (package->m_names.size() > limits.maxZipEntries) {
            *error
                = QStringLiteral("the package has more than %1 entries").arg(limits.maxZipEntries);
            return nullptr;
        }
    }
    // The loop ends in the same way at the end of the directory and at damage; only the error code
    // tells them apart.
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE) {
        *error = QStringLiteral("the zip directory is damaged (error %1)").arg(zip.getZipError());
        return nullptr;
    }
    if (package->m_entries.isEmpty()) {
        *error = QStringLiteral("the zip package is empty");
        return nullptr;
    }
    return package;
}

Package::~Package()
{
    // The members then go in reverse order of declaration: the zip, the buffer it reads, the bytes
    // under the buffer. Keep that order in the class.
    if (m_zip)
        m_zip->close();
}

// Works on the text alone, without looking at the package. Empty and "." steps vanish and ".."
// drops the step before it, or nothing at the root: "/a/./../../b" becomes "b".
QString Package::normalize(const QString &path)
{
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out.join(QLatin1Char('/'));
}

QString Package::folderOf(const QString &path)
{
    const QString p = normalize(path);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    // A part at the root has an empty folder, which resolve() checks for.
    return slash < 0 ? QString() : p.left(slash);
}

QString Package::findPart(const QString &basePath, const QString &reference) const
{
    const QString resolved = resolve(basePath, reference);
    if (contains(resolved))
        return resolved;
    // In the part Doc_0/Document.xml, "Doc_0/Res.xml" first resolves to "Doc_0/Doc_0/Res.xml"; if
    // that is absent, "Doc_0/Res.xml" from the root is tried.
    const QString fromRoot = normalize(reference);
    return contains(fromRoot) ? fromRoot : resolved;
}

QString Package::resolve(const QString &basePath, const QString &reference)
{
    QString ref = reference.trimmed();
    // Done before the test for a leading slash, so that "\\x" also counts from the root.
    ref.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (ref.startsWith(QLatin1Char('/')))
        return normalize(ref);
    const QString folder = folderOf(basePath);
    return normalize(folder.isEmpty() ? ref : folder + QLatin1Char('/') + ref);
}

QString Package::entryName(const QString &path) const
{
    const auto it = m_entries.constFind(normalize(path).toLower());
    return it == m_entries.constEnd() ? QString() : it->name;
}

qint64 Package::entrySize(const QString &path) const
{
    const auto it = m_entries.constFind(normalize(path).toLower());
    return it == m_entries.constEnd() ? -1 : it->uncompressedSize;
}

bool Package::contains(const QString &path) const
{
    return m_entries.contains(normalize(path).toLower());
}

QString Package::findByFileName(const QString &fileName) const
{
    return m_byFileName.value(fileName.toLower());
}

qint64 Package::bytesRead() const
{
    // read() changes the total under this mutex, perhaps in another thread.
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_totalRead;
}

QStringList Package::entryNames() const
{
    return m_names;
}

bool Package::read(const QString &path, QByteArray *data, QString *error, bool keepPartial) const
{
    const QString key = normalize(path).toLower();
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        *error = QStringLiteral("the package has no part %1").arg(normalize(path));
        return false;
    }
    const Entry &entry = *it;
    const auto tooLarge = [&] {
        *error = QStringLiteral("the part %1 unpacks to more than %2")
                     .arg(entry.name, sizeText(m_limits.maxEntryBytes));
        return false;
    };
    if (entry.uncompressedSize > m_limits.maxEntryBytes)
        return tooLarge();

    // setCurrentFile() selects an entry for the whole handle and QuaZipFile reads the selected
    // one, so two reads must not overlap.
    std::lock_guard<std::mutex> locker(m_mutex);
    // An entry read again (an image the cache let go) is counted once: the bound is on what
    // the package unpacks to, not on how often a long session looks at it.
    const bool counted = m_counted.contains(key);
    if (!m_zip->setCurrentFile(entry.name, QuaZip::csSensitive)) {
        *error = QStringLiteral("the part %1 cannot be found in the zip directory").arg(entry.name);
        return false;
    }
    QuaZipFile file(m_zip.get());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the part %1 cannot be unpacked (error %2)")
                     .arg(entry.name)
                     .arg(file.getZipError());
        return false;
    }
    // The sizes in the directory may lie; count what actually comes out.
    QByteArray out;
    // The stated size is only a hint, so it claims at most 16 MiB in advance; beyond that the
    // array grows with the data.
    out.reserve(int(qMin<qint64>(entry.uncompressedSize, 16 << 20)));
    char chunk[64 * 1024];
    // At least 1, as it divides below.
    const qint64 compressed = qMax<qint64>(entry.compressedSize, 1);
    for (;;) {
        const qint64 n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            if (keepPartial && !out.isEmpty())
                break;
            *error = QStringLiteral("the part %1 is damaged (error %2)")
                         .arg(entry.name)
                         .arg(file.getZipError());
            return false;
        }
        if (n == 0)
            break;
        out.append(chunk, int(n));
        if (out.size() > m_limits.maxEntryBytes)
            return tooLarge();
        // Whole-number division: at a limit of 1000, an entry of 2000 compressed bytes is refused
        // once 2002000 bytes are out, when the quotient reaches 1001.
        if (out.size() > m_limits.ratioCheckFrom
            && out.size() / compressed > m_limits.maxCompressionRatio) {
            *error = QStringLiteral("the part %1 expands more than %2 times (a zip bomb)")
                         .arg(entry.name)
                         .arg(m_limits.maxCompressionRatio);
            return false;
        }
        if (!counted && m_totalRead + out.size() > m_limits.maxTotalBytes) {
            *error = QStringLiteral("the package unpacks to more than %1 in total")
                         .arg(sizeText(m_limits.maxTotalBytes));
            return false;
        }
    }
    file.close();
    // The checksum is compared when the entry is closed, so this test must follow close() and come
    // before the data is handed over.
    if (file.getZipError() != UNZ_OK && !keepPartial) {
        *error = QStringLiteral("the part %1 is damaged (its checksum does not match)")
                     .arg(entry.name);
        return false;
    }
    // The total and the set change together, so m_totalRead holds one size for each key in
    // m_counted.
    if (!counted) {
        m_totalRead += out.size();
        m_counted.insert(key);
    }
    *data = out;
    return true;
}

} // namespace Ofd
