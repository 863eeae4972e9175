#pragma once

// What the files of CoreWindow share.

#include <QString>

namespace CoreWindowPrivate {

// The window's title while no document is open, and the viewer's name in its texts.
inline const QString ApplicationName = QStringLiteral("vadirurazeva");

// How long a message stays in the status bar, in milliseconds.
inline constexpr int StatusTimeout = 8000;

} // namespace CoreWindowPrivate
