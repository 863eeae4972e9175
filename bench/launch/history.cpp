// History (only with --only history): a viewer ended by SIGKILL, again and again, then many
// later launches handing a document over to a running viewer; each launch's time, against the
// first ones, so that a list of dead instances that grows and is probed by every launch shows.

#include "tables.h"

#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"
#include "harness/viewer.h"
#include "median.h"

#include <algorithm>
#include <csignal>

QVector<Row> measureHistory(const Settings &s)
{
    const int uncleanEnds = 200;
    const int launches = 1000;
    Sandbox box(s.platform, s.display);
    progress(QStringLiteral("history: %1 viewers ended by SIGKILL").arg(uncleanEnds));
    for (int i = 0; i < uncleanEnds; ++i) {
        Primary viewer;
        const QByteArray path = QByteArray("/tmp/killed-") + QByteArray::number(i) + ".ofd";
        if (!startPrimary(s.viewer, box, path, &viewer))
            fail(QStringLiteral("viewer %1 did not start").arg(i + 1));
        kill(viewer.pid, SIGKILL);
        waitExit(viewer.pid, 10000);
    }
    Primary running;
    if (!startPrimary(s.viewer, box, "/tmp/running.ofd", &running))
        fail(QStringLiteral("the running viewer did not start"));
    progress(QStringLiteral("history: %1 later launches").arg(launches));
    QVector<double> times;
    for (int i = 0; i < launches; ++i) {
        // One document throughout: the viewer brings its tab forward, so the time is the
        // launch's and not that of a window filling with tabs.
        const QByteArray path = "/tmp/later.ofd";
        int code = -1;
        double cpu = 0;
        times << timeLaunch({ s.viewer, path }, box, &code, &cpu);
        // The viewer logs each request: read, or its pipe fills and it waits on it.
        running.output.readMore(0);
        if (code != 0)
            fail(QStringLiteral("later launch %1 failed (%2)").arg(i + 1).arg(code));
    }
    stopKilled(running.pid, box);

    const QVector<double> first(times.mid(0, 50)), last(times.mid(launches - 50));
    const double firstMedian = median(first);
    const QString prefix = QStringLiteral("after %1 SIGKILLed viewers, ").arg(uncleanEnds);
    QVector<Row> rows;
    rows << ratioRow(prefix + QStringLiteral("last 50 of %1 launches vs first 50").arg(launches),
                     50, median(last), firstMedian, 1.2, ms);
    rows << ratioRow(prefix + QStringLiteral("slowest of %1 launches vs first 50").arg(launches),
                     launches, *std::max_element(times.begin(), times.end()), firstMedian, 1.2, ms);
    std::sort(times.begin(), times.end());
    rows << ratioRow(prefix + QStringLiteral("99th percentile vs first 50"), launches,
                     times[launches * 99 / 100], firstMedian, 1.2, ms);
    return rows;
}
