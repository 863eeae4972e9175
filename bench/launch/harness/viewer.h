#pragma once

#include "outputwatcher.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class Sandbox;

// A viewer that has become the running instance, with its stderr.
struct Primary
{
    pid_t pid = -1;
    OutputWatcher output;
};

// Starts the viewer with one path; true once it has printed that path's open request.
bool startPrimary(const QByteArray &viewer, const Sandbox &box, const QByteArray &path,
                  Primary *primary);

// The line the core plugin prints once a document's first page image is on the screen.
QByteArray paintedLine(const QString &path);
