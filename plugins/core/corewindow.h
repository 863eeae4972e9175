#pragma once

#include <QMainWindow>

QT_BEGIN_NAMESPACE
class QLabel;
class QListWidget;
QT_END_NAMESPACE

// Lists every path the application was asked to open, newest last.
class CoreWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CoreWindow(QWidget *parent = nullptr);

    void AddPaths(const QStringList &paths);

private:
    QLabel *m_heading;
    QListWidget *m_requests;
};
