#include "recentdocuments.h"

#include <QSettings>

namespace {
const QString Key = QStringLiteral("Core/RecentDocuments");
}

RecentDocuments::RecentDocuments(QSettings *settings)
    : m_settings(settings)
{
}

QStringList RecentDocuments::paths() const
{
    if (!m_settings)
        return m_paths;
    // An INI file keeps a list of one as a plain text, which toStringList takes as a list; a
    // hand-edited file may hold anything under the key, and only non-empty texts count.
    QStringList paths;
    const QStringList stored = m_settings->value(Key).toStringList();
    for (const QString &path : stored) {
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths.mid(0, MaxCount);
}

void RecentDocuments::add(const QStringList &opened)
{
    if (opened.isEmpty())
        return;
    QStringList paths = this->paths();
    for (const QString &path : opened) {
        paths.removeAll(path);
        paths.prepend(path);
    }
    store(paths.mid(0, MaxCount));
}

void RecentDocuments::remove(const QString &path)
{
    QStringList paths = this->paths();
    if (paths.removeAll(path) > 0)
        store(paths);
}

void RecentDocuments::clear()
{
    store(QStringList());
}

void RecentDocuments::store(const QStringList &paths)
{
    m_paths = paths;
    if (!m_settings)
        return;
    m_settings->setValue(Key, paths);
    // Written at once: a viewer that is killed later keeps its list.
    m_settings->sync();
}
