#pragma once

#include <QString>

// Builds the logging handle from the optional INI file configFile, falling back to the
// library's default logger "READER". Null only when both attempts fail.
void *CreateLogger(const QString &logDir, const QString &logFileName, const QString &configFile);
