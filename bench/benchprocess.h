#pragma once

// Programs the benchmarks run as whole processes: started with posix_spawn (no shell, nothing
// of Qt's event loop in between), their output sent where the benchmark wants it.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QVector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace Bench {

// Starts arguments[0] (a path) with standard output sent to outputPath and standard error
// thrown away; its pid, or 0 when it could not be started.
inline pid_t spawnQuiet(const QStringList &arguments, const QByteArray &outputPath = "/dev/null")
{
    QVector<QByteArray> storage;
    for (const QString &a : arguments)
        storage.append(QFile::encodeName(a));
    QVector<char *> argv;
    for (QByteArray &a : storage)
        argv.append(a.data());
    argv.append(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Waits for a process started by spawnQuiet(); its exit status, or -1 when it was not started
// or did not exit by itself.
inline int waitForExit(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace Bench
