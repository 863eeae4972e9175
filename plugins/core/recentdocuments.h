#pragma once

#include <QStringList>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

// The documents opened last, newest first, kept in the shared settings file so that they
// survive a restart. Without a settings object the list lives as long as this object.
class RecentDocuments
{
public:
    explicit RecentDocuments(QSettings *settings);

    QStringList paths() const;
    // In the order opened: the last one becomes the newest. One write for all of them.
    void add(const QStringList &opened);
    void remove(const QString &path);
    void clear();

    static constexpr int MaxCount = 10;

private:
    void store(const QStringList &paths);

    QSettings *m_settings;
    QStringList m_paths;
};
