#pragma once

#include <QByteArray>

// What the launcher prints instead of starting. Only a command line that is nothing but a request
// for help or the version is handled: any other one, "--help a.ofd" included, is a launch whose
// arguments go to the viewer unchanged.
struct CommandLineInfo
{
    bool handled = false;
    QByteArray text; // for stdout, when handled
};

// Reads argv before any application object exists, so it needs no display.
CommandLineInfo ReadCommandLineInfo(int argc, const char *const *argv);
