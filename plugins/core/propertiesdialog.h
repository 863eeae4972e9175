#pragma once

#include <QDialog>

namespace Ofd {
class Document;
}

// What the document says about itself and what the viewer knows of it. Not modal: the window
// behind it keeps taking documents.
class PropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    PropertiesDialog(const Ofd::Document &document, const QString &path, QWidget *parent = nullptr);
};
