#pragma once

#include "harness/table.h"

struct Settings;

// Each table's rows, measured against baselines in the same run; one file per table.
QVector<Row> measureLaunchCost(const Settings &s, bool withBursts);
QVector<Row> measureHandOver(const Settings &s);
QVector<Row> measureColdStartAndMemory(const Settings &s);
QVector<Row> measureFirstPageLaterLaunch(const Settings &s);
QVector<Row> measureFirstPageColdStart(const Settings &s);
QVector<Row> measureViewerMemory(const Settings &s);
QVector<Row> measureBurst(const Settings &s, bool withPrimary);
QVector<Row> measureStress(const Settings &s);
QVector<Row> measureHistory(const Settings &s);
QVector<Row> measureLocking(const Settings &s);
