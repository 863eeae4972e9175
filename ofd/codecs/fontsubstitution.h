#pragma once

#include <QString>
#include <QStringList>

namespace Ofd {

// Installed font families to try, best first, for a font a document names but does not embed.
QStringList substituteFamilies(const QString &fontName, const QString &familyName);

} // namespace Ofd
