#pragma once

#include "harness/table.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct Settings;

// Launch cost, rows as a comparison of single-instance solutions has them: every launcher
// contender measured in the same rounds as the bare Qt baselines. With the core plugin that
// only shows a bare QMainWindow, a row is the launcher's own share, like for like with a bare
// window program; with the reference core plugin it is what a user's launch costs.
struct Contender
{
    QString name;
    QByteArray program;
};

// The sub-tables of the launch-cost table, each in a file of its own.
QVector<Row> measureCostHandOver(const Settings &s, const QVector<Contender> &contenders);
QVector<Row> measureCostWindows(const Settings &s, const QVector<Contender> &contenders);
QVector<Row> measureCostMemory(const Settings &s, const QVector<Contender> &contenders);
QVector<Row> measureCostBurst(const Settings &s, const QVector<Contender> &contenders);

// A resident size against the bare window's; the goal is what the launcher adds to it.
Row addedMemoryRow(const QString &figure, const QVector<double> &kib,
                   const QVector<double> &bareKiB, bool withGoal);
