/*
 * Starts, times, reaps and stops the bench's child processes, and reads their figures from /proc.
 * Children are started either singly through spawn or together through startAtOnce, and both leave
 * the reaping to waitExit, which stopKilled and timeLaunch build on. All times are milliseconds on
 * one monotonic clock, so values from different functions can be subtracted.
 */
#include "process.h"

#include "sandbox.h"

#include "systemvobjects.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void fail(const QString &text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::exit(1);
}

void progress(const QString &text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
}

namespace {

// Null-terminated pointer arrays over byte arrays that the caller keeps alive.
QVector<char *> cStrings(const QByteArrayList &list)
{
    QVector<char *> out;
    for (const QByteArray &item : list)
        out << const_cast<char *>(item.constData());
    out << nullptr;
    return out;
}

QByteArray procStatusField(pid_t pid, const char *field)
{
    // The field name must include its colon. "VmHWM:", a tab and "12345 kB" gives "12345 kB", from
    // which the callers take the first word.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed();
    }
    return QByteArray();
}

} // namespace

pid_t spawn(const QByteArrayList &argv, const Sandbox &box, int outFd, int errFd,
            const QByteArrayList &extraEnv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    QVector<char *> args = cStrings(argv);
    // A named list, because env only points into its bytes and they must outlive the posix_spawn
    // call.
    const QByteArrayList envList = box.env() + extraEnv;
    QVector<char *> env = cStrings(envList);
    pid_t pid = -1;
    // No PATH search takes place, so argv[0] has to be a path to the program.
    const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        fail(QStringLiteral("cannot start %1: %2")
                 .arg(QString::fromLocal8Bit(argv[0]), QString::fromLocal8Bit(strerror(r))));
    return pid;
}

int devNull()
{
    static const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return fd;
}

// Returns the exit code, -2 if a signal ended the process, or -1 if it still runs at the deadline.
// Success reaps the process, so its pid must not be waited for again; endedAt and cpuMs are set
// only then.
int waitExit(pid_t pid, int timeoutMs, double *endedAt, double *cpuMs)
{
    // The pidfd becomes readable when the process ends, which wakes the poll below at once. Where
    // the kernel does not offer it, the loop falls back to short sleeps.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    const double deadline = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        rusage usage {};
        const pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            if (endedAt)
                *endedAt = nowMs();
            // User plus system time: 0.25 s and 0.05 s give 300 ms.
            if (cpuMs)
                *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                    + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
            if (pidfd >= 0)
                ::close(pidfd);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        const double left = deadline - nowMs();
        if (left <= 0) {
            if (pidfd >= 0)
                ::close(pidfd);
            return -1;
        }
        if (pidfd >= 0) {
            pollfd p { pidfd, POLLIN, 0 };
            poll(&p, 1, int(std::min(left, 1000.0)) + 1);
        } else {
            usleep(200);
        }
    }
}

void stopKilled(pid_t pid, const Sandbox &box)
{
    // Also reaps a child that has already ended, without sending it a signal.
    if (waitExit(pid, 0) == -1) {
        kill(pid, SIGTERM);
        if (waitExit(pid, 5000) == -1) {
            kill(pid, SIGKILL);
            waitExit(pid, 5000);
        }
    }
    RemoveSystemVObjects(box.session());
}

double timeLaunch(const QByteArrayList &argv, const Sandbox &box, int *code, double *cpuMs,
                  const QByteArrayList &extraEnv)
{
    const double start = nowMs();
    const pid_t pid = spawn(argv, box, devNull(), devNull(), extraEnv);
    double end = 0;
    *code = waitExit(pid, 30000, &end, cpuMs);
    // A launch that hangs is killed and reported as 30000 ms; code stays -1 and cpuMs is left
    // untouched.
    if (*code == -1) {
        kill(pid, SIGKILL);
        waitExit(pid, 5000);
        return 30000;
    }
    return end - start;
}

QVector<pid_t> startAtOnce(const QVector<QByteArrayList> &argvs, const Sandbox &box, double *start)
{
    // Every child waits on the gate until its write end closes, then all exec together.
    QVector<QVector<char *>> args;
    // The pointer arrays are built before the first fork, so each child only has to wait, redirect
    // its output and exec.
    for (const QByteArrayList &argv : argvs)
        args << cStrings(argv);
    QVector<char *> env = cStrings(box.env());
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0)
        fail(QStringLiteral("pipe"));
    const int nullFd = devNull();
    QVector<pid_t> children;
    for (int k = 0; k < argvs.size(); ++k) {
        const pid_t pid = fork();
        // The child drops its own copy of the write end, or its read would never see the end of
        // the pipe. Nothing is ever written: the read returns 0 once the parent closes the gate.
        // 127 marks a failed exec.
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) == -1 && errno == EINTR) { }
            dup2(nullFd, 1);
            dup2(nullFd, 2);
            execve(args[k][0], args[k].data(), env.data());
            _exit(127);
        }
        children << pid;
    }
    ::close(gate[0]);
    usleep(100 * 1000); // every child is parked on the gate
    *start = nowMs();
    ::close(gate[1]);
    return children;
}

double peakRssKiB(pid_t pid)
{
    return procStatusField(pid, "VmHWM:").split(' ').value(0).toDouble();
}

double rssKiB(pid_t pid)
{
    return procStatusField(pid, "VmRSS:").split(' ').value(0).toDouble();
}

double mainThreadCpuMs(pid_t pid)
{
    // The first number is the time spent on the processor in nanoseconds: 2500000 gives 2.5 ms.
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(0).toDouble() / 1e6;
}
