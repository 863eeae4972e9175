// Plays a fresh launcher process for tst_appmaincontext: the user data root is computed once
// per process, so every environment the test wants to see needs a process of its own. Prints
// "key=value" lines on stdout.

#include "appmaincontext.h"
#include "contextpaths.h"

#include <QCoreApplication>
#include <QSet>
#include <QTextStream>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The data location is <per-user data folder>/app, whatever the executable is called.
    QCoreApplication::setApplicationName(QStringLiteral("app"));
    QTextStream out(stdout);
    out.setCodec("UTF-8");

    // Many threads ask for the two cached folders at once, before anything else has used them.
    constexpr int threadCount = 16;
    std::vector<QString> roots(threadCount);
    std::vector<QString> configDirs(threadCount);
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                gate.wait(lock, [&] { return open; });
            }
            if (i % 2) {
                configDirs[i] = ContextPaths::ConfigDir();
                roots[i] = ContextPaths::UserDataRoot();
            } else {
                roots[i] = ContextPaths::UserDataRoot();
                configDirs[i] = ContextPaths::ConfigDir();
            }
        });
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    gate.notify_all();
    for (std::thread &thread : threads)
        thread.join();

    const QSet<QString> distinctRoots(roots.begin(), roots.end());
    const QSet<QString> distinctConfigDirs(configDirs.begin(), configDirs.end());
    out << "threadRoots=" << distinctRoots.size() << '\n';
    out << "threadConfigDirs=" << distinctConfigDirs.size() << '\n';
    out << "threadRoot=" << roots.front() << '\n';
    out << "threadConfigDir=" << configDirs.front() << '\n';

    AppMainContext *context = CreateMainContext(QString());
    for (int call = 0; call < 2; ++call) {
        out << "UserDataPath=" << context->UserDataPath() << '\n';
        out << "ConfigPath=" << context->ConfigPath() << '\n';
    }
    delete context;
    return 0;
}
