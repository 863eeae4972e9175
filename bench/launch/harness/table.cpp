/*
 * Turns measured numbers into rows and prints them as aligned text. The row builders store values
 * already formatted, while ratio and goal stay numeric until printing, where 0 stands for none and
 * appears as a dash.
 */
#include "table.h"

#include "settings.h"

#include <QByteArray>

#include <cstdio>

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

QString mib(double kib)
{
    return QString::number(kib / 1024, 'f', 1) + QStringLiteral(" MiB");
}

Row ratioRow(const QString &figure, int runs, double value, double baseline, double goal,
             QString (*format)(double))
{
    Row row;
    row.figure = figure;
    row.runs = runs;
    row.value = format(value);
    row.baseline = format(baseline);
    // With a goal of 1.15, 22 ms against 20 ms gives 1.10 and is met; 24 ms gives 1.20 and is
    // missed. The test for a positive baseline avoids dividing by zero.
    row.ratio = baseline > 0 ? value / baseline : 0;
    row.goal = goal;
    row.verdict = row.ratio <= goal ? QStringLiteral("met") : QStringLiteral("MISSED");
    return row;
}

Row skippedRow(const QString &figure, const QString &reason)
{
    return Row { figure, 0, QStringLiteral("-"), QStringLiteral("-"), 0, 0, reason };
}

void printTable(const QVector<Row> &rows, const Settings &s)
{
    std::printf("\nvadirurazeva launcher benchmarks (platform %s; medians)\n\n",
                s.platform.constData());
    std::printf("%-60s %5s %14s %14s %7s %6s  %s\n", "figure", "runs", "value", "baseline", "ratio",
                "goal", "result");
    // The widths and gaps of the columns, plus 20 for the open-ended result column, make 133
    // dashes.
    std::printf("%s\n",
                QByteArray(60 + 1 + 5 + 1 + 14 + 1 + 14 + 1 + 7 + 1 + 6 + 2 + 20, '-').constData());
    for (const Row &r : rows) {
        const QByteArray ratio = r.ratio > 0 ? QByteArray::number(r.ratio, 'f', 2) : "-";
        const QByteArray goal
            = r.goal > 0 ? "<=" + QByteArray::number(r.goal, 'f', 2) : QByteArray("-");
        std::printf("%-60s %5d %14s %14s %7s %6s  %s\n", qPrintable(r.figure), r.runs,
                    qPrintable(r.value), qPrintable(r.baseline), ratio.constData(),
                    goal.constData(), qPrintable(r.verdict));
    }
    std::fflush(stdout);
}
