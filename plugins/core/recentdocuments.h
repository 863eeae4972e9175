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
    void add(const QString &path);
    void remove(const QString &path);
    void clear();

    static constexpr int MaxCount = 10;

private:
    void store(const QStringList &paths);

    QSettings *m_settings;
    QStringList m_paths;
};
