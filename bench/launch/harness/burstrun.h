#pragma once

#include <QByteArray>

struct Settings;

struct BurstResult
{
    int instancesLeft = 0;
    int delivered = 0;
    double wallMs = 0;
    double cpuMs = 0; // processor time of the launches that ended
    int badExits = 0;
};

// s.burstSize launches of viewer, each with a path of its own, released at the same moment in a
// fresh sandbox, with or without an instance already running; waits until every text has
// reached the viewer's log and every launch but the instance has ended, or until nothing has
// changed for 30 s (3 minutes at most).
BurstResult burstOnce(const Settings &s, bool withPrimary, const QByteArray &viewer);
