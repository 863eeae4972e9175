#pragma once

#include <QByteArray>
#include <QString>

// What the command line chose: the programs to start, the samples, and how often to measure.
struct Settings
{
    QByteArray viewer;
    QByteArray otherViewer; // optional: a second viewer measured in the same rounds
    QByteArray bareCore; // the launcher beside a core plugin that only shows a bare window
    QByteArray bare;
    QByteArray roundTrip;
    QString locking;
    QString samples; // the shared real OFD samples
    QByteArray platform;
    QByteArray display;
    int runs = 20;
    int burstRuns = 20;
    int burstSize = 64;
    int stressSeconds = 60;
};
