#pragma once

#include <QString>

// The single-instance id of the application and the title of every error box.
inline const QString LauncherAppId = QStringLiteral("vadirurazeva");
