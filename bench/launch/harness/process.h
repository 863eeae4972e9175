#pragma once

#include <QByteArrayList>
#include <QString>
#include <QVector>

#include <sys/types.h>

class Sandbox;

// Milliseconds on the monotonic clock.
double nowMs();
// Prints the text and ends the benchmark with exit code 1.
void fail(const QString &text);
// What is being measured now, on stderr, so that stdout carries the table alone.
void progress(const QString &text);

// Starts argv[0] (a path) in the sandbox's environment plus extraEnv, its stdout and stderr on
// the given descriptors.
pid_t spawn(const QByteArrayList &argv, const Sandbox &box, int outFd, int errFd,
            const QByteArrayList &extraEnv = {});
// Starts one process per argument list, all released at the same moment; that moment goes to
// *start. Their output goes nowhere.
QVector<pid_t> startAtOnce(const QVector<QByteArrayList> &argvs, const Sandbox &box, double *start);
int devNull();

// Waits for the child to end; its exit code, -2 for a signal, or -1 after timeoutMs (the child
// is then still running). The moment it ended is stored in endedAt.
int waitExit(pid_t pid, int timeoutMs, double *endedAt = nullptr, double *cpuMs = nullptr);
// Ends the process if it still runs (SIGTERM, then SIGKILL) and removes what the session's
// killed viewers left behind.
void stopKilled(pid_t pid, const Sandbox &box);
// Start to exit of one process, in ms; the exit code goes to *code and the processor time it
// used (user and system, all threads) to *cpuMs.
double timeLaunch(const QByteArrayList &argv, const Sandbox &box, int *code, double *cpuMs,
                  const QByteArrayList &extraEnv = {});

// Peak resident size in KiB.
double peakRssKiB(pid_t pid);
// Current resident size in KiB.
double rssKiB(pid_t pid);
// Processor time the main thread has used so far, in ms (nanoseconds in the scheduler's
// statistics, unlike the clock ticks of /proc/<pid>/stat).
double mainThreadCpuMs(pid_t pid);

// The programs one run measures, each once per round; the order rotates from round to round,
// so that none of them gains from always going first or after a particular other one.
template<typename Measure> void rotateRounds(int rounds, int warmUp, int count, Measure measure)
{
    for (int round = -warmUp; round < rounds; ++round) {
        for (int k = 0; k < count; ++k)
            measure(round, (k + (round + warmUp)) % count, round >= 0);
    }
}
