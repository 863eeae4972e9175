// Locking: the Google Benchmark program's medians (bench_locking), when it was built, each
// QtLockedFile row beside the bare kernel calls it makes.

#include "tables.h"

#include "harness/outputwatcher.h"
#include "harness/process.h"
#include "harness/sandbox.h"
#include "harness/settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

// Runs the external benchmark program once in its own sandbox, reads its JSON report through a
// pipe, and turns the medians into table rows. The report is first reduced to a map from benchmark
// name to nanoseconds. A fixed list then decides which names become rows, in what order, and which
// kernel-only benchmark serves as the baseline.
QVector<Row> measureLocking(const Settings &s)
{
    if (s.locking.isEmpty() || !QFile::exists(s.locking))
        return { skippedRow(QStringLiteral("locking"),
                            QStringLiteral("skipped: built without Google Benchmark")) };
    progress(QStringLiteral("locking (Google Benchmark, %1 repetitions)").arg(s.runs));
    Sandbox box(s.platform, s.display);
    OutputWatcher out;
    const pid_t pid
        = spawn({ QFile::encodeName(s.locking), "--benchmark_format=json",
                  "--benchmark_repetitions=" + QByteArray::number(s.runs),
                  "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.05" },
                box, out.writeEnd(), devNull());
    // The child holds its own copy of the write end. Until this one is closed too, the read below
    // cannot see end of file and would run to its time-out.
    out.closeWriteEnd();
    // Read before waiting for the exit: a child that fills the pipe blocks until someone drains
    // it. The limit is ten minutes.
    const QByteArray json = out.readToEnd(600000);
    if (waitExit(pid, 10000) != 0)
        fail(QStringLiteral("the locking benchmark failed"));

    // Medians per benchmark; the platform-only rows go beside the QtLockedFile rows they explain.
    QMap<QString, double> nsPerOp;
    // Output that is not valid JSON gives an empty array here, so it ends at the check for no
    // medians below.
    const QJsonArray benchmarks
        = QJsonDocument::fromJson(json).object().value(QStringLiteral("benchmarks")).toArray();
    for (const QJsonValue &value : benchmarks) {
        const QJsonObject b = value.toObject();
        if (b.value(QStringLiteral("aggregate_name")).toString() != QLatin1String("median"))
            continue;
        double time = b.value(QStringLiteral("real_time")).toDouble();
        const QString unit = b.value(QStringLiteral("time_unit")).toString();
        // Brings each time to nanoseconds: 1.5 with unit "us" becomes 1500.
        time *= unit == QLatin1String("us") ? 1e3 : unit == QLatin1String("ms") ? 1e6 : 1;
        // The run name carries no aggregate suffix, so it matches the plain names listed below.
        nsPerOp.insert(b.value(QStringLiteral("run_name")).toString(), time);
    }
    if (nsPerOp.isEmpty())
        fail(QStringLiteral("no medians in the locking benchmark's report"));
    auto us = [](double ns) { return QString::number(ns / 1e3, 'f', 2) + QStringLiteral(" us"); };
    QVector<Row> rows;
    const struct
    {
        const char *figure;
        const char *name;
        // Null where the figure has no kernel counterpart; its baseline then stays "-".
        const char *platform;
    } pairs[] = {
        { "lock: exclusive open+lock+unlock (vs kernel calls)", "BM_ExclusiveLockUnlock",
          "BM_KernelExclusive" },
        { "lock: shared open+lock+unlock (vs kernel calls)", "BM_SharedLockUnlock",
          "BM_KernelShared" },
        { "lock: probe of a held lock (fresh object)", "BM_ProbeHeldLock", nullptr },
        { "lock: file open+remove alone", "BM_FileOpenRemove", nullptr },
        { "lock: kernel objects create+close", "BM_KernelCreateClose", nullptr },
    };
    for (const auto &pair : pairs) {
        const QString name = QLatin1String(pair.name);
        // A benchmark missing from the report simply gets no row.
        if (!nsPerOp.contains(name))
            continue;
        Row row { QLatin1String(pair.figure),
                  s.runs,
                  us(nsPerOp.value(name)),
                  QStringLiteral("-"),
                  0,
                  0,
                  QString() };
        if (pair.platform && nsPerOp.contains(QLatin1String(pair.platform))) {
            const double kernel = nsPerOp.value(QLatin1String(pair.platform));
            row.baseline = us(kernel);
            // 3000 ns against 2000 ns gives 1.5; a kernel time of 0 gives 0 instead of a division
            // by zero.
            row.ratio = kernel > 0 ? nsPerOp.value(name) / kernel : 0;
        }
        rows << row;
    }
    return rows;
}
