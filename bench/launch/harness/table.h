#pragma once

#include <QString>
#include <QVector>

struct Settings;

// One table row; ratio and goal are optional.
struct Row
{
    QString figure;
    int runs = 0;
    QString value;
    QString baseline;
    double ratio = 0;
    double goal = 0;
    QString verdict;
};

QString ms(double value);
QString mib(double kib);

// A value against its baseline; the verdict says whether the ratio stays within goal.
Row ratioRow(const QString &figure, int runs, double value, double baseline, double goal,
             QString (*format)(double));
// A row that could not be measured here, and why.
Row skippedRow(const QString &figure, const QString &reason);

void printTable(const QVector<Row> &rows, const Settings &s);
