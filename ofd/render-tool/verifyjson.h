#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

namespace Ofd {
struct SignatureCheck;
}

namespace RenderTool {

// What `ofd-render --verify` prints: the file as it was named and every signature's check,
// dates as ISO 8601 UTC or null where the document has none.
QJsonObject verificationJson(const QString &file, const QVector<Ofd::SignatureCheck> &checks);

// True when every signature stands as signed, or only later signatures were added.
bool allValid(const QVector<Ofd::SignatureCheck> &checks);

} // namespace RenderTool
