#pragma once

// What the files of CoreWindow share.

#include <QString>

namespace CoreWindowPrivate {

// The window's title while no document is open, and the viewer's name in its texts.
inline const QString ApplicationName = QStringLiteral("vadirurazeva");

} // namespace CoreWindowPrivate
