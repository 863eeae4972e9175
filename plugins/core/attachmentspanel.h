#pragma once

#include "ofd/attachments.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QLabel;
class QPushButton;
class QTemporaryDir;
class QTreeWidget;
QT_END_NAMESPACE

class BackgroundJobs;

namespace Ofd {
class Document;
}

// The Attachments tab of the side panel: the files the document carries (name, format, size,
// date), each to open with the desktop's program for it or to save where the user says. The
// bytes are read and written in a job of the document's group. An opened attachment goes to a
// folder of this user's alone that lasts as long as the panel.
class AttachmentsPanel : public QWidget
{
    Q_OBJECT
public:
    // Asks where to save: a full path, or empty for none. suggested is a safe file name.
    using SaveChooser = std::function<QString(QWidget *parent, const QString &suggested)>;
    using Opener = std::function<bool(const QUrl &url)>;

    // jobs must outlive the panel.
    AttachmentsPanel(std::shared_ptr<const Ofd::Document> document,
                     const QVector<Ofd::Attachment> &attachments, BackgroundJobs *jobs,
                     quint64 group, QWidget *parent = nullptr);
    ~AttachmentsPanel() override;

    // Tests put in their own in place of the file dialog and the desktop.
    void setSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    int currentAttachment() const;
    void setCurrentAttachment(int index);
    void openAttachment(int index);
    void saveAttachment(int index);

signals:
    // The attachment's bytes were written to path (saved, or about to be opened).
    void written(const QString &path);
    void failed(const QString &message);

private:
    // Reads the attachment and writes it to path off the GUI thread; done runs afterwards on
    // it. A new file (one opened) must not exist yet; a saved one replaces what is there.
    void write(int index, const QString &path, bool isNewFile, std::function<void()> done);
    // A new folder that only this user can enter, for opened attachments; null if none can be
    // made.
    std::unique_ptr<QTemporaryDir> privateFolder() const;
    void showMessage(const QString &message, bool isError);
    void updateButtons();

    std::shared_ptr<const Ofd::Document> m_document;
    QVector<Ofd::Attachment> m_attachments;
    BackgroundJobs *m_jobs;
    quint64 m_group;
    QTreeWidget *m_list;
    QPushButton *m_open;
    QPushButton *m_save;
    QLabel *m_message;
    SaveChooser m_chooser;
    Opener m_opener;
    std::vector<std::unique_ptr<QTemporaryDir>> m_openedFolders;
};
