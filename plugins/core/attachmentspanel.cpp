/*
 * Shows a document's attachments in a list and gets their bytes onto disk in background jobs.
 * openAttachment() and saveAttachment() differ in how they pick the path and what follows; both
 * hand over to write(), whose job reads and writes on a pool thread and returns a callback that
 * reports the outcome on the GUI thread. Row numbers in the list double as indexes into
 * m_attachments, so the two must keep the same order; the list is filled once, in the constructor,
 * and is not sorted.
 */
#include "attachmentspanel.h"

#include "backgroundjobs.h"
#include "pagerenderer.h"

#include "ofd/document.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must match the header labels set in the constructor.
enum Column { NameColumn, FormatColumn, SizeColumn, DateColumn };

// Writes data to path; an error a person can read, or empty.
QString WriteFile(const QString &path, const QByteArray &data, bool isNewFile)
{
    const QString name = QDir::toNativeSeparators(path);
    if (isNewFile) {
        // Never a file (or a link) that is there already; readable by this user alone.
        QFile file(path);
        // NewOnly makes the opening fail when the name exists, so nothing is overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return AttachmentsPanel::tr("%1 cannot be written: %2").arg(name, file.errorString());
        // Set while the file is still empty, before any of the attachment's bytes are in it.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // flush() brings out errors of buffered data here, where they can be reported; the
        // destructor would close the file silently.
        if (file.write(data) != data.size() || !file.flush())
            return AttachmentsPanel::tr("%1 cannot be written: %2").arg(name, file.errorString());
        return QString();
    }
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed save
    // leaves the earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return AttachmentsPanel::tr("%1 cannot be written: %2").arg(name, file.errorString());
    return QString();
}

QString SizeText(const Ofd::Attachment &attachment)
{
    // A negative size means it is not known, and the document's own text is shown instead: a
    // declared "12" reads "12 KB (as listed)". With neither, the cell stays empty.
    if (attachment.size >= 0)
        return QLocale().formattedDataSize(attachment.size);
    return attachment.declaredSize.isEmpty()
        ? QString()
        : AttachmentsPanel::tr("%1 KB (as listed)").arg(attachment.declaredSize);
}

} // namespace

AttachmentsPanel::AttachmentsPanel(std::shared_ptr<const Ofd::Document> document,
                                   const QVector<Ofd::Attachment> &attachments,
                                   BackgroundJobs *jobs, quint64 group, QWidget *parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_attachments(attachments)
    , m_jobs(jobs)
    , m_group(group)
    , m_list(new QTreeWidget)
    , m_open(new QPushButton(tr("Open")))
    , m_save(new QPushButton(tr("Save As…")))
    , m_message(new QLabel)
{
    setObjectName(QStringLiteral("attachmentsPanel"));
    m_list->setObjectName(QStringLiteral("attachmentList"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ tr("Name"), tr("Format"), tr("Size"), tr("Date") });
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const Ofd::Attachment &attachment : attachments) {
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(NameColumn, attachment.name);
        item->setToolTip(NameColumn, attachment.name);
        item->setText(FormatColumn, attachment.format);
        item->setText(SizeColumn, SizeText(attachment));
        item->setText(DateColumn, attachment.creationDate);
    }
    m_open->setObjectName(QStringLiteral("openAttachment"));
    m_save->setObjectName(QStringLiteral("saveAttachment"));
    m_open->setToolTip(tr("Opens the attachment with the program the desktop chooses for it."));
    m_message->setObjectName(QStringLiteral("attachmentMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();

    connect(m_open, &QPushButton::clicked, this, [this] { openAttachment(currentAttachment()); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveAttachment(currentAttachment()); });
    connect(m_list, &QTreeWidget::itemActivated, this,
            [this] { openAttachment(currentAttachment()); });
    connect(m_list, &QTreeWidget::currentItemChanged, this, &AttachmentsPanel::updateButtons);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_open);
    buttons->addWidget(m_save);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_message);
    setCurrentAttachment(0);
    // Called directly because an empty list has no current item to change, so the signal would not
    // come and the buttons would stay enabled.
    updateButtons();

    // Both defaults sit behind setSaveChooser() and setOpener(), and are looked up at the time of
    // use, so a replacement works at any point after construction.
    m_chooser = [](QWidget *parent, const QString &suggested) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(parent, tr("Save Attachment"),
                                            QDir(folder).filePath(suggested));
    };
    m_opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// Defined here because the header only declares QTemporaryDir, and destroying m_openedFolders
// needs the full type. That destruction also removes the folders and the opened files in them.
AttachmentsPanel::~AttachmentsPanel() = default;

int AttachmentsPanel::currentAttachment() const
{
    // Gives -1 when nothing is current, which updateButtons() and the range checks below rely on.
    return m_list->indexOfTopLevelItem(m_list->currentItem());
}

void AttachmentsPanel::setCurrentAttachment(int index)
{
    // An index out of range yields a null item, which clears the current one.
    m_list->setCurrentItem(m_list->topLevelItem(index));
}

void AttachmentsPanel::updateButtons()
{
    const bool chosen = currentAttachment() >= 0;
    m_open->setEnabled(chosen);
    m_save->setEnabled(chosen);
}

void AttachmentsPanel::saveAttachment(int index)
{
    if (index < 0 || index >= m_attachments.size())
        return;
    // The name comes from the document, so it goes through safeFileName() before it is suggested.
    const QString path = m_chooser(this, Ofd::safeFileName(m_attachments[index]));
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty())
        return;
    // The raw this is usable in the callback because write() calls it only after finding the panel
    // still alive.
    write(index, path, false, [this, path] {
        showMessage(tr("Saved as %1.").arg(QDir::toNativeSeparators(path)), false);
    });
}

std::unique_ptr<QTemporaryDir> AttachmentsPanel::privateFolder() const
{
    // The runtime folder is the user's own (0700) by definition; the cache folder is the
    // user's too. A QTemporaryDir is made 0700 under an unguessable name.
    for (auto location : { QStandardPaths::RuntimeLocation, QStandardPaths::CacheLocation }) {
        const QString base = QStandardPaths::writableLocation(location);
        if (base.isEmpty() || !QDir().mkpath(base))
            continue;
        // The X's are replaced with random characters, so each call gets a folder of its own. If
        // it cannot be made, the next location is tried.
        auto folder = std::make_unique<QTemporaryDir>(
            QDir(base).filePath(QStringLiteral("ofd-attachment-XXXXXX")));
        if (folder->isValid())
            return folder;
    }
    return nullptr;
}

void AttachmentsPanel::openAttachment(int index)
{
    if (index < 0 || index >= m_attachments.size())
        return;
    std::unique_ptr<QTemporaryDir> folder = privateFolder();
    if (!folder) {
        showMessage(tr("There is no private folder to open the attachment from."), true);
        return;
    }
    // Taken before the move below, which leaves folder null.
    const QString path = folder->filePath(Ofd::safeFileName(m_attachments[index]));
    // Kept in the panel before the job starts: a local folder would be deleted on return, while
    // the job, and later the program that shows the file, still need it.
    m_openedFolders.push_back(std::move(folder));
    // Written as a new file. Opening the same attachment twice works because the second copy goes
    // to another fresh folder.
    write(index, path, true, [this, path] {
        // Handed to the desktop's program for its type: never run here.
        if (!m_opener(QUrl::fromLocalFile(path)))
            showMessage(tr("No program opens %1.").arg(QDir::toNativeSeparators(path)), true);
        else
            m_message->hide();
    });
}

void AttachmentsPanel::write(int index, const QString &path, bool isNewFile,
                             std::function<void()> done)
{
    // index is used unchecked here; both callers have tested its range.
    showMessage(tr("Reading %1 …").arg(m_attachments[index].name), false);
    // Goes through the job untouched and is looked at only in the returned callback, since a
    // QPointer must not be used from another thread while its widget may be dying.
    QPointer<AttachmentsPanel> panel(this);
    // The job gets its own copy of the attachment and a share of the document, so it can finish
    // after the panel is gone and never reads the panel's members from the pool thread.
    m_jobs->start(
        [panel, document = m_document, attachment = m_attachments[index], path, isNewFile,
         done](const Ofd::CancelFlag *cancel) -> std::function<void()> {
            // An empty function tells BackgroundJobs that there is nothing to call back.
            if (Ofd::cancelled(cancel))
                return {};
            QByteArray data;
            QString error;
            // An empty error stands for success from here on, so a failed read that gave no reason
            // is given a general one.
            if (Ofd::readAttachment(*document, attachment, &data, &error))
                error = WriteFile(path, data, isNewFile);
            else if (error.isEmpty())
                error = tr("The attachment cannot be read.");
            // Run later by BackgroundJobs::deliverFinished() through a queued call. The panel may
            // have been closed in the meantime, hence the test first.
            return [panel, path, error, done] {
                if (!panel)
                    return;
                if (!error.isEmpty()) {
                    panel->showMessage(error, true);
                    emit panel->failed(error);
                    return;
                }
                // The order is visible to listeners: for an opened attachment, the opener has
                // already been called when written() is emitted.
                done();
                emit panel->written(path);
            };
        },
        PageRenderer::Visible, m_group);
}

void AttachmentsPanel::showMessage(const QString &message, bool isError)
{
    m_message->setText(message);
    // The empty style sheet takes away the red that an earlier error may have left.
    m_message->setStyleSheet(isError ? QStringLiteral("color: #a02020;") : QString());
    m_message->show();
}
