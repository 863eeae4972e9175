// Measures the launcher against plain Qt programs started the same way in the same run, and
// prints one table. Every figure is the median of its runs; every process gets a home, temporary
// folder and runtime folder of its own, so a run never meets the user's running viewer.
//
//   launch cost the launcher with a core plugin that only shows a bare QMainWindow (its own
//               share), with the reference core plugin, and --compare-viewer, in the same
//               rounds as bare Qt baselines: a later launch start to exit (baseline: a bare
//               QApplication that ends at once); cold start until mapped, the running
//               instance's peak resident size, and crash recovery (the instance killed, the next
//               launch until mapped), each against a bare QMainWindow started until mapped;
//               bursts with none running against as many bare QApplications at once
//   hand-over   a later launch with one path, start to exit, while the viewer runs;
//               baseline: a bare QApplication that ends at once
//   cold start  a first launch with the reference core plugin, start until the X server maps
//               its main window; baseline: a bare QMainWindow, start until mapped (needs an X
//               display: the mapping is the moment the window can first be seen)
//   memory      peak resident size of the running viewer; baseline: the bare QMainWindow
//   burst       N launches released at the same moment, with no instance running and with one
//               running: instances left, texts that reached the viewer's log, and the time until
//               the last launch that ends has ended
//   first page  the viewer on the shared real samples: a later launch with the invoice while
//               the viewer runs with no document, start until its first page is painted
//               (baseline: the bare QApplication); a fresh viewer started with it, likewise
//               (baseline: the bare QMainWindow until mapped; needs an X display); and the
//               resident size with all samples open and painted (baseline: the bare window)
//   locking     the Google Benchmark program's medians (bench_locking), when it was built
//   stress      (only with --only stress) cold bursts repeated for --stress-seconds: launches
//               still alive after a burst's time-out, with what they wait in, and texts lost

#include "median.h"

#include "systemvobjects.h"

#include <QByteArrayList>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#ifdef BENCH_WITH_XCB
#include <xcb/xcb.h>
#endif

extern char **environ;

namespace {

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

// A home, temporary and runtime folder of its own, and the environment that points there.
class Sandbox
{
public:
    Sandbox(const QByteArray &platform, const QByteArray &display)
    {
        if (!m_dir.isValid())
            fail(QStringLiteral("cannot create a temporary folder"));
        const QString root = m_dir.path();
        for (const char *sub : { "home", "tmp", "run", "config", "data", "cache", "docs" })
            QDir(root).mkpath(QLatin1String(sub));
        ::chmod(QFile::encodeName(root + QStringLiteral("/run")).constData(), 0700);

        const QSet<QByteArray> replaced
            = { "HOME",           "TMPDIR",         "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                "XDG_DATA_HOME",  "XDG_CACHE_HOME", "QT_QPA_PLATFORM", "DISPLAY",
                "WAYLAND_DISPLAY" };
        for (char **e = environ; *e; ++e) {
            const QByteArray entry(*e);
            if (!replaced.contains(entry.left(entry.indexOf('='))))
                m_env << entry;
        }
        const QByteArray r = QFile::encodeName(root);
        m_env << "HOME=" + r + "/home"
              << "TMPDIR=" + r + "/tmp"
              << "XDG_RUNTIME_DIR=" + r + "/run"
              << "XDG_CONFIG_HOME=" + r + "/config"
              << "XDG_DATA_HOME=" + r + "/data"
              << "XDG_CACHE_HOME=" + r + "/cache"
              << "QT_QPA_PLATFORM=" + platform;
        if (!display.isEmpty())
            m_env << "DISPLAY=" + display;
    }
    // Viewers that had to be killed leave their instance lists behind.
    ~Sandbox() { RemoveSystemVObjects(session()); }

    const QByteArrayList &env() const { return m_env; }
    QString tmp() const { return m_dir.path() + QStringLiteral("/tmp"); }
    // Copies of the shared samples that a benchmark needs under names of its own.
    QString docs() const { return m_dir.path() + QStringLiteral("/docs"); }
    // Where the viewers' sockets, lock files and instance-list key live.
    QString session() const { return m_dir.path() + QStringLiteral("/run/velmor"); }
    QString logFile() const
    {
        return tmp() + QStringLiteral("/velmor/vadirurazeva/vadirurazeva.log");
    }

private:
    QTemporaryDir m_dir;
    QByteArrayList m_env;
};

// Null-terminated pointer arrays over byte arrays that the caller keeps alive.
QVector<char *> cStrings(const QByteArrayList &list)
{
    QVector<char *> out;
    for (const QByteArray &item : list)
        out << const_cast<char *>(item.constData());
    out << nullptr;
    return out;
}

pid_t spawn(const QByteArrayList &argv, const Sandbox &box, int outFd, int errFd,
            const QByteArrayList &extraEnv = {})
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    QVector<char *> args = cStrings(argv);
    const QByteArrayList envList = box.env() + extraEnv;
    QVector<char *> env = cStrings(envList);
    pid_t pid = -1;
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

// Waits for the child to end; its exit code, -2 for a signal, or -1 after timeoutMs (the child
// is then still running). The moment it ended is stored in endedAt.
int waitExit(pid_t pid, int timeoutMs, double *endedAt = nullptr, double *cpuMs = nullptr)
{
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    const double deadline = nowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        rusage usage {};
        const pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            if (endedAt)
                *endedAt = nowMs();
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

// Stderr of a running viewer, read as it comes.
class OutputWatcher
{
public:
    OutputWatcher()
    {
        if (pipe2(m_fds, O_CLOEXEC) != 0)
            fail(QStringLiteral("pipe"));
        fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    }
    ~OutputWatcher()
    {
        closeWriteEnd();
        ::close(m_fds[0]);
    }
    int writeEnd() const { return m_fds[1]; }
    void closeWriteEnd()
    {
        if (m_fds[1] >= 0)
            ::close(m_fds[1]);
        m_fds[1] = -1;
    }
    // Everything the process writes until it closes its end, or until timeoutMs.
    QByteArray readToEnd(int timeoutMs)
    {
        const double deadline = nowMs() + timeoutMs;
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::read(m_fds[0], chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, int(n));
                continue;
            }
            if (n == 0)
                break;
            const double left = deadline - nowMs();
            if (left <= 0)
                break;
            pollfd p { m_fds[0], POLLIN, 0 };
            poll(&p, 1, int(left) + 1);
        }
        return m_buffer;
    }
    // Waits until text appears after what earlier calls have consumed; a timeout of 0 only
    // looks at what has been written so far.
    bool waitFor(const QByteArray &text, int timeoutMs)
    {
        const double deadline = nowMs() + timeoutMs;
        for (;;) {
            readAvailable();
            const int at = m_buffer.indexOf(text, m_consumed);
            if (at >= 0) {
                m_consumed = at + text.size();
                return true;
            }
            const double left = deadline - nowMs();
            if (left <= 0)
                return false;
            pollfd p { m_fds[0], POLLIN, 0 };
            poll(&p, 1, int(left) + 1);
        }
    }
    // Waits up to timeoutMs for more output; false if none came (or the process closed its end).
    bool readMore(int timeoutMs)
    {
        pollfd p { m_fds[0], POLLIN, 0 };
        poll(&p, 1, timeoutMs);
        return readAvailable();
    }
    // Everything read so far, consumed or not: for lines that may come in any order.
    const QByteArray &text() const { return m_buffer; }
    int readEnd() const { return m_fds[0]; }

private:
    bool readAvailable()
    {
        bool any = false;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_fds[0], chunk, sizeof chunk)) > 0) {
            m_buffer.append(chunk, int(n));
            any = true;
        }
        return any;
    }

    int m_fds[2] = { -1, -1 };
    QByteArray m_buffer;
    int m_consumed = 0;
};

QByteArray procStatusField(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed();
    }
    return QByteArray();
}

// Peak resident size in KiB.
double peakRssKiB(pid_t pid)
{
    return procStatusField(pid, "VmHWM:").split(' ').value(0).toDouble();
}

// Current resident size in KiB.
double rssKiB(pid_t pid)
{
    return procStatusField(pid, "VmRSS:").split(' ').value(0).toDouble();
}

// Processor time the main thread has used so far, in ms (nanoseconds in the scheduler's
// statistics, unlike the clock ticks of /proc/<pid>/stat).
double mainThreadCpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(0).toDouble() / 1e6;
}

#ifdef BENCH_WITH_XCB
// Watches the X server for top-level windows being mapped and closes them as a user would.
class XWatcher
{
public:
    bool open(const QByteArray &display)
    {
        m_conn = xcb_connect(display.constData(), nullptr);
        if (!m_conn || xcb_connection_has_error(m_conn))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        m_pidAtom = atom("_NET_WM_PID");
        m_protocols = atom("WM_PROTOCOLS");
        m_delete = atom("WM_DELETE_WINDOW");
        xcb_flush(m_conn);
        return true;
    }
    ~XWatcher()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    // The window of pid that the server mapped, and when; 0 after timeoutMs.
    xcb_window_t waitForMap(pid_t pid, int timeoutMs, double *mappedAt)
    {
        const double deadline = nowMs() + timeoutMs;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
                const double at = nowMs();
                xcb_window_t window = 0;
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    if (!map->override_redirect)
                        window = map->window;
                }
                free(event);
                if (window && windowPid(window) == pid) {
                    *mappedAt = at;
                    return window;
                }
            }
            const double left = deadline - nowMs();
            if (left <= 0 || xcb_connection_has_error(m_conn))
                return 0;
            pollfd p { xcb_get_file_descriptor(m_conn), POLLIN, 0 };
            poll(&p, 1, int(left) + 1);
        }
    }
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_delete;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_conn);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }
    pid_t windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
};
#endif

struct Settings
{
    QByteArray viewer;
    QByteArray otherViewer; // optional: a second viewer measured in the same rounds
    QByteArray bareCore; // the launcher beside a core plugin that only shows a bare window
    QByteArray bare;
    QByteArray roundTrip;
    QString locking;
    QString samples; // the shared real OFD samples
    QByteArray platform;
    QByteArray display;
    int runs = 20;
    int burstRuns = 20;
    int burstSize = 64;
    int stressSeconds = 60;
};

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
    row.ratio = baseline > 0 ? value / baseline : 0;
    row.goal = goal;
    row.verdict = row.ratio <= goal ? QStringLiteral("met") : QStringLiteral("MISSED");
    return row;
}

// A viewer that has become the running instance, with its stderr.
struct Primary
{
    pid_t pid = -1;
    OutputWatcher output;
};

bool startPrimary(const QByteArray &viewer, const Sandbox &box, const QByteArray &path,
                  Primary *primary)
{
    primary->pid = spawn({ viewer, path }, box, devNull(), primary->output.writeEnd());
    primary->output.closeWriteEnd();
    return primary->output.waitFor("Core: open request: " + path, 30000);
}

void stopKilled(pid_t pid, const Sandbox &box)
{
    if (waitExit(pid, 0) == -1) {
        kill(pid, SIGTERM);
        if (waitExit(pid, 5000) == -1) {
            kill(pid, SIGKILL);
            waitExit(pid, 5000);
        }
    }
    RemoveSystemVObjects(box.session());
}

// Start to exit of one process, in ms; the exit code goes to *code and the processor time it
// used (user and system, all threads) to *cpuMs.
double timeLaunch(const QByteArrayList &argv, const Sandbox &box, int *code, double *cpuMs,
                  const QByteArrayList &extraEnv = {})
{
    const double start = nowMs();
    const pid_t pid = spawn(argv, box, devNull(), devNull(), extraEnv);
    double end = 0;
    *code = waitExit(pid, 30000, &end, cpuMs);
    if (*code == -1) {
        kill(pid, SIGKILL);
        waitExit(pid, 5000);
        return 30000;
    }
    return end - start;
}

// The programs one run measures, each once per round; the order rotates from round to round,
// so that none of them gains from always going first or after a particular other one.
template<typename Measure> void rotateRounds(int rounds, int warmUp, int count, Measure measure)
{
    for (int round = -warmUp; round < rounds; ++round) {
        for (int k = 0; k < count; ++k)
            measure(round, (k + (round + warmUp)) % count, round >= 0);
    }
}

// The running viewer's own local socket: with one instance running, the only socket in the
// session folder.
QByteArray viewerSocket(const Sandbox &box)
{
    QDirIterator it(box.session(), { QStringLiteral("qtsingleapplication-*") }, QDir::System);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat st;
        if (::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            return path;
    }
    return QByteArray();
}

QVector<Row> measureHandOver(const Settings &s)
{
    progress(QStringLiteral("hand-over: %1 runs").arg(s.runs));
    Sandbox box(s.platform, s.display);
    Primary primary;
    if (!startPrimary(s.viewer, box, "/docs/primary.ofd", &primary))
        fail(QStringLiteral("the viewer did not start"));

    // Where a later launch's time goes beyond the bare baseline, in two floors that any
    // hand-over over a local socket pays: the libraries the viewer links that a bare program
    // does not (preloaded into it), and on top of them a plain socket exchange with the running
    // viewer. What a later launch takes beyond the second floor is the launcher's own part.
    const QByteArray viewerDir = QFile::encodeName(QFileInfo(QFile::decodeName(s.viewer)).path());
    const QByteArray ownLibraries
        = viewerDir + "/libextensionsystem.so " + viewerDir + "/libdararere.so";
    const QByteArrayList withLibraries { "LD_PRELOAD=libQt5Network.so.5 " + ownLibraries };
    const QByteArrayList withOwnLibraries { "LD_PRELOAD=" + ownLibraries };
    const QByteArray socket = viewerSocket(box);
    if (socket.isEmpty())
        fail(QStringLiteral("the viewer's local socket was not found"));

    // 0: the bare baseline, 1: the first floor, 2: the second floor, 3: a later launch, 4: a
    // later launch of the viewer to compare with.
    enum { Bare, Libraries, Exchange, Viewer };
    QVector<QByteArray> programs { s.bare, s.bare, s.roundTrip, s.viewer };
    if (!s.otherViewer.isEmpty())
        programs << s.otherViewer;
    QVector<QVector<double>> wall(programs.size()), cpu(programs.size());
    QVector<int> delivered(programs.size(), 0);
    int badExits = 0;
    rotateRounds(s.runs, 3, programs.size(), [&](int round, int which, bool counted) {
        int code = 0;
        double cpuMs = 0, wallMs = 0;
        if (which == Bare) {
            wallMs = timeLaunch({ s.bare, "exit" }, box, &code, &cpuMs);
        } else if (which == Libraries) {
            wallMs = timeLaunch({ s.bare, "exit" }, box, &code, &cpuMs, withLibraries);
        } else {
            const QByteArray path = "/docs/handover-" + QByteArray::number(which) + "-"
                + QByteArray::number(round + 3) + ".ofd";
            wallMs = which == Exchange ? timeLaunch({ programs[which], socket, path }, box, &code,
                                                    &cpuMs, withOwnLibraries)
                                       : timeLaunch({ programs[which], path }, box, &code, &cpuMs);
            // The viewer handles the text after it has acknowledged it; let it finish first.
            const bool arrived = primary.output.waitFor("Core: open request: " + path, 10000);
            if (counted && arrived)
                ++delivered[which];
        }
        if (!counted)
            return;
        wall[which] << wallMs;
        cpu[which] << cpuMs;
        badExits += code != 0;
    });
    stopKilled(primary.pid, box);

    QVector<Row> rows;
    for (int which = Viewer; which < programs.size(); ++which) {
        const QString who = which == Viewer ? QString() : QStringLiteral(", compared viewer");
        Row row = ratioRow(QStringLiteral("hand-over (later launch, 1 path)") + who, s.runs,
                           median(wall[which]), median(wall[Bare]), 1.10, ms);
        if (delivered[which] != s.runs)
            row.verdict += QStringLiteral(" (%1/%2 delivered)").arg(delivered[which]).arg(s.runs);
        if (which == Viewer && badExits)
            row.verdict += QStringLiteral(" (%1 bad exits)").arg(badExits);
        rows << row;
        Row processor = ratioRow(QStringLiteral("  processor time of the same") + who, s.runs,
                                 median(cpu[which]), median(cpu[Bare]), 0, ms);
        processor.verdict = QString();
        rows << processor;
        if (which != Viewer)
            continue;
        Row libraries = ratioRow(QStringLiteral("  floor: bare + the viewer's libraries"), s.runs,
                                 median(wall[Libraries]), median(wall[Bare]), 0, ms);
        libraries.verdict = QString();
        rows << libraries;
        Row exchange = ratioRow(QStringLiteral("  floor: + a plain socket exchange"), s.runs,
                                median(wall[Exchange]), median(wall[Bare]), 0, ms);
        exchange.verdict = delivered[Exchange] == s.runs
            ? QString()
            : QStringLiteral("%1/%2 delivered").arg(delivered[Exchange]).arg(s.runs);
        rows << exchange;
        Row own = ratioRow(QStringLiteral("  later launch vs the second floor"), s.runs,
                           median(wall[Viewer]), median(wall[Exchange]), 0, ms);
        own.verdict = QString();
        rows << own;
    }
    return rows;
}

// Cold start and memory need a window that is really shown: under an X server.
QVector<Row> measureColdStartAndMemory(const Settings &s)
{
    QVector<Row> rows;
#ifdef BENCH_WITH_XCB
    XWatcher x;
    if (s.platform == "xcb" && x.open(s.display)) {
        progress(QStringLiteral("cold start and memory: %1 runs").arg(s.runs));
        Sandbox box(s.platform, s.display);
        // 0: the bare window, 1: the bare window with the core plugin's widgets and icon, 2: the
        // viewer, 3: the viewer to compare with.
        QVector<QByteArray> programs { s.bare, s.bare, s.viewer };
        if (!s.otherViewer.isEmpty())
            programs << s.otherViewer;
        QVector<QVector<double>> startMs(programs.size()), kib(programs.size()),
            cpuMs(programs.size());
        int failures = 0;
        // Start until mapped, the main thread's processor time by then, the peak resident size
        // once it has settled, then a close as from the window manager, so that the viewer ends
        // through its normal teardown.
        auto once = [&](const QByteArrayList &argv, double *ms, double *cpu, double *peak) {
            const double start = nowMs();
            const pid_t pid = spawn(argv, box, devNull(), devNull());
            double mapped = 0;
            const xcb_window_t window = x.waitForMap(pid, 30000, &mapped);
            if (!window) {
                stopKilled(pid, box);
                return false;
            }
            *ms = mapped - start;
            *cpu = mainThreadCpuMs(pid);
            usleep(300 * 1000);
            *peak = peakRssKiB(pid);
            x.close(window);
            if (waitExit(pid, 10000) != 0) {
                stopKilled(pid, box);
                return false;
            }
            return true;
        };
        // The first round fills the caches and creates the user's folders.
        rotateRounds(s.runs, 1, programs.size(), [&](int round, int which, bool counted) {
            double ms = 0, cpu = 0, peak = 0;
            const QByteArray path = "/docs/cold-" + QByteArray::number(round + 1) + ".ofd";
            const QByteArrayList argv = which == 0 ? QByteArrayList { s.bare, "window" }
                : which == 1                       ? QByteArrayList { s.bare, "widgets", path }
                                                   : QByteArrayList { programs[which], path };
            if (!once(argv, &ms, &cpu, &peak)) {
                failures += counted;
                return;
            }
            if (!counted)
                return;
            startMs[which] << ms;
            cpuMs[which] << cpu;
            kib[which] << peak;
        });
        QVector<Row> rows;
        for (int which = 2; which < programs.size(); ++which) {
            const QString who = which == 2 ? QString() : QStringLiteral(", compared viewer");
            Row start = ratioRow(QStringLiteral("cold start (until window mapped)") + who,
                                 startMs[which].size(), median(startMs[which]), median(startMs[0]),
                                 1.30, ms);
            if (failures)
                start.verdict += QStringLiteral(" (%1 failed runs)").arg(failures);
            Row cpu = ratioRow(QStringLiteral("  main thread's processor time by then") + who,
                               cpuMs[which].size(), median(cpuMs[which]), median(cpuMs[0]), 0, ms);
            cpu.verdict = QString();
            Row memory = ratioRow(QStringLiteral("memory (peak RSS, running viewer)") + who,
                                  kib[which].size(), median(kib[which]), median(kib[0]), 0, mib);
            memory.verdict = QString();
            // Against a window with the same widgets the ratio is the launcher's own share.
            Row own = ratioRow(
                QStringLiteral("  cold start vs a bare window with the same widgets and icon")
                    + who,
                startMs[which].size(), median(startMs[which]), median(startMs[1]), 0, ms);
            own.verdict = QString();
            rows << start << cpu << own << memory;
        }
        return rows;
    }
#endif
    // Without an X server nothing is shown; only memory is measured, on the offscreen platform.
    progress(QStringLiteral("memory (no X display): %1 runs").arg(s.runs));
    Sandbox box(s.platform, s.display);
    QVector<double> viewerKiB, bareKiB;
    for (int i = 0; i < s.runs; ++i) {
        Primary viewer;
        if (startPrimary(s.viewer, box, "/docs/memory.ofd", &viewer)) {
            usleep(300 * 1000);
            viewerKiB << peakRssKiB(viewer.pid);
        }
        stopKilled(viewer.pid, box);
        OutputWatcher out;
        const pid_t pid = spawn({ s.bare, "window" }, box, out.writeEnd(), devNull());
        out.closeWriteEnd();
        if (out.waitFor("shown", 30000)) {
            usleep(300 * 1000);
            bareKiB << peakRssKiB(pid);
        }
        stopKilled(pid, box);
    }
    rows << Row { QStringLiteral("cold start"),
                  0,
                  QStringLiteral("-"),
                  QStringLiteral("-"),
                  0,
                  0,
                  QStringLiteral("skipped: needs an X display (Xvfb)") };
    Row memory = ratioRow(QStringLiteral("memory (peak RSS, offscreen)"), viewerKiB.size(),
                          median(viewerKiB), median(bareKiB), 0, mib);
    memory.verdict = QString();
    rows << memory;
    return rows;
}

// The line the core plugin prints once a document's first page image is on the screen.
QByteArray paintedLine(const QString &path)
{
    return "Core: first page painted: " + path.toUtf8() + '\n';
}

// The document of the first-page rows: a one-page invoice, as most documents opened are.
QString invoicePath(const Settings &s)
{
    const QString path = QFileInfo(s.samples + QStringLiteral("/01-invoice-vat-zhejiang-2020.ofd"))
                             .canonicalFilePath();
    if (path.isEmpty())
        fail(QStringLiteral("the invoice sample is missing from %1").arg(s.samples));
    return path;
}

// The goals of the first-page rows are times, not ratios: the verdict names the goal.
void timeGoal(Row *row, double value, double goalMs)
{
    row->verdict
        = QStringLiteral("%1 (goal <= %2)")
              .arg(value <= goalMs ? QStringLiteral("met") : QStringLiteral("MISSED"), ms(goalMs));
}

// A later launch with a document that is not open yet, while the viewer runs with none: start
// until the viewer has painted the document's first page. A path that is already open only
// brings its tab to the front, so each round opens a copy of the invoice under a new name.
QVector<Row> measureFirstPageLaterLaunch(const Settings &s)
{
    progress(QStringLiteral("first page, later launch: %1 runs").arg(s.runs));
    const QString invoice = invoicePath(s);
    Sandbox box(s.platform, s.display);
#ifdef BENCH_WITH_XCB
    XWatcher x;
    const bool watched = s.platform == "xcb" && x.open(s.display);
#endif
    Primary primary;
    primary.pid = spawn({ s.viewer }, box, devNull(), primary.output.writeEnd());
    primary.output.closeWriteEnd();
    if (!primary.output.waitFor("Core: open request: ", 30000))
        fail(QStringLiteral("the viewer did not start"));
#ifdef BENCH_WITH_XCB
    // Its window is on the screen before the first round, as a user's running viewer is.
    double mapped = 0;
    if (watched && !x.waitForMap(primary.pid, 30000, &mapped))
        fail(QStringLiteral("the viewer's window was not mapped"));
#endif

    // 0: the bare QApplication of the hand-over rows, 1: a later launch with a new document.
    QVector<double> bare, firstPage, exited;
    int failures = 0;
    rotateRounds(s.runs, 2, 2, [&](int round, int which, bool counted) {
        int code = 0;
        if (which == 0) {
            double cpuMs = 0;
            const double wallMs = timeLaunch({ s.bare, "exit" }, box, &code, &cpuMs);
            if (counted && code == 0)
                bare << wallMs;
            return;
        }
        const QString copy = box.docs() + QStringLiteral("/round-%1.ofd").arg(round + 2);
        if (!QFile::copy(invoice, copy))
            fail(QStringLiteral("cannot copy the invoice to %1").arg(copy));
        const QString path = QFileInfo(copy).canonicalFilePath();
        const QByteArray line = paintedLine(path);
        const double start = nowMs();
        const pid_t pid = spawn({ s.viewer, QFile::encodeName(path) }, box, devNull(), devNull());
        // The launch's exit and the viewer's line, each timed when it happens, in either order.
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        double paintedAt = 0, endedAt = 0;
        code = -1;
        while ((!paintedAt || !endedAt) && nowMs() - start < 30000) {
            int status = 0;
            if (!endedAt && waitpid(pid, &status, WNOHANG) == pid) {
                endedAt = nowMs();
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (!paintedAt && primary.output.waitFor(line, 0))
                paintedAt = nowMs();
            pollfd p[2] = { { endedAt ? -1 : pidfd, POLLIN, 0 },
                            { paintedAt ? -1 : primary.output.readEnd(), POLLIN, 0 } };
            if (!paintedAt || !endedAt)
                poll(p, 2, pidfd >= 0 ? 100 : 1);
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (!endedAt) {
            // Not stopKilled: the session's objects belong to the running viewer.
            kill(pid, SIGKILL);
            waitExit(pid, 5000);
        }
        if (!counted)
            return;
        if (!paintedAt || code != 0) {
            ++failures;
            return;
        }
        firstPage << paintedAt - start;
        exited << endedAt - start;
    });
    stopKilled(primary.pid, box);

    Row row = ratioRow(QStringLiteral("first page, later launch (viewer running, no document)"),
                       firstPage.size(), median(firstPage), median(bare), 0, ms);
    timeGoal(&row, median(firstPage), 150);
    if (failures)
        row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures);
    // The same launches' own start to exit: what the hand-over takes of the time above.
    Row handOver = ratioRow(QStringLiteral("  the same later launches, start to exit"),
                            exited.size(), median(exited), median(bare), 0, ms);
    handOver.verdict = QString();
    return { row, handOver };
}

// A fresh viewer with the invoice, start until its first page is painted, against the bare
// QMainWindow's start until mapped, in the same rounds. Each process gets a sandbox of its own,
// so each viewer starts as the first instance, and each is closed and reaped in its round.
QVector<Row> measureFirstPageColdStart(const Settings &s)
{
#ifdef BENCH_WITH_XCB
    XWatcher x;
    if (s.platform == "xcb" && x.open(s.display)) {
        progress(QStringLiteral("first page, cold start: %1 runs").arg(s.runs));
        const QString invoice = invoicePath(s);
        QVector<double> bare, firstPage;
        int failures = 0;
        // The first round fills the caches.
        rotateRounds(s.runs, 1, 2, [&](int, int which, bool counted) {
            Sandbox box(s.platform, s.display);
            OutputWatcher output;
            const double start = nowMs();
            double at = 0;
            xcb_window_t window = 0;
            pid_t pid = -1;
            if (which == 0) {
                pid = spawn({ s.bare, "window" }, box, devNull(), devNull());
                window = x.waitForMap(pid, 30000, &at);
            } else {
                pid = spawn({ s.viewer, QFile::encodeName(invoice) }, box, devNull(),
                            output.writeEnd());
                output.closeWriteEnd();
                if (output.waitFor(paintedLine(invoice), 30000))
                    at = nowMs();
                // Mapped long before: this only finds the window to close.
                double mapped = 0;
                window = x.waitForMap(pid, 5000, &mapped);
            }
            // Closed as from the window manager, so that it ends through its normal teardown.
            int code = -1;
            if (window) {
                x.close(window);
                code = waitExit(pid, 10000);
            }
            if (code == -1)
                stopKilled(pid, box);
            if (!counted)
                return;
            if (!at || !window || code != 0) {
                ++failures;
                return;
            }
            (which == 0 ? bare : firstPage) << at - start;
        });
        Row row = ratioRow(QStringLiteral("first page, cold start (viewer started with it)"),
                           firstPage.size(), median(firstPage), median(bare), 0, ms);
        timeGoal(&row, median(firstPage), 400);
        if (failures)
            row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures);
        return { row };
    }
#endif
    return { Row { QStringLiteral("first page, cold start"), 0, QStringLiteral("-"),
                   QStringLiteral("-"), 0, 0,
                   QStringLiteral("skipped: needs an X display (Xvfb)") } };
}

// A viewer started with every shared sample: its peak and current resident size once each
// document's first page has been painted and its output has been quiet for a second, against
// the bare QMainWindow's. Only the tab in front is painted, so each other document is brought
// to the front the way one can from outside: a later launch with its path.
QVector<Row> measureViewerMemory(const Settings &s)
{
    QStringList samples;
    for (const QFileInfo &file :
         QDir(s.samples).entryInfoList({ QStringLiteral("*.ofd") }, QDir::Files, QDir::Name))
        samples << file.canonicalFilePath();
    if (samples.isEmpty())
        fail(QStringLiteral("no samples in %1").arg(s.samples));
    progress(QStringLiteral("memory, %1 samples: %2 runs").arg(samples.size()).arg(s.runs));
    QByteArrayList argv { s.viewer };
    for (const QString &path : samples)
        argv << QFile::encodeName(path);

    QVector<double> peak, current, barePeak, bareCurrent;
    int failures = 0;
    rotateRounds(s.runs, 0, 2, [&](int, int which, bool) {
        Sandbox box(s.platform, s.display);
        if (which == 0) {
            OutputWatcher out;
            const pid_t pid = spawn({ s.bare, "window" }, box, out.writeEnd(), devNull());
            out.closeWriteEnd();
            if (out.waitFor("shown", 30000)) {
                usleep(300 * 1000);
                barePeak << peakRssKiB(pid);
                bareCurrent << rssKiB(pid);
            }
            stopKilled(pid, box);
            return;
        }
        Primary viewer;
        viewer.pid = spawn(argv, box, devNull(), viewer.output.writeEnd());
        viewer.output.closeWriteEnd();
        // The last document is in front; the later launches start once it is painted.
        bool painted = viewer.output.waitFor(paintedLine(samples.last()), 60000);
        for (const QString &path : samples) {
            const QByteArray line = paintedLine(path);
            if (!painted || viewer.output.text().contains(line))
                continue;
            const pid_t pid
                = spawn({ s.viewer, QFile::encodeName(path) }, box, devNull(), devNull());
            const double deadline = nowMs() + 30000;
            while (!viewer.output.text().contains(line) && nowMs() < deadline)
                viewer.output.readMore(1000);
            painted = viewer.output.text().contains(line);
            if (waitExit(pid, 10000) == -1) {
                kill(pid, SIGKILL);
                waitExit(pid, 5000);
            }
        }
        if (painted) {
            const double start = nowMs();
            while (viewer.output.readMore(1000) && nowMs() - start < 30000) { }
            peak << peakRssKiB(viewer.pid);
            current << rssKiB(viewer.pid);
        } else {
            ++failures;
        }
        stopKilled(viewer.pid, box);
    });
    const QString prefix = QStringLiteral("memory, %1 samples open: ").arg(samples.size());
    Row peakRow = ratioRow(prefix + QStringLiteral("peak RSS"), peak.size(), median(peak),
                           median(barePeak), 0, mib);
    peakRow.verdict = failures ? QStringLiteral("%1 failed runs").arg(failures) : QString();
    Row currentRow = ratioRow(prefix + QStringLiteral("RSS once quiet"), current.size(),
                              median(current), median(bareCurrent), 0, mib);
    currentRow.verdict = QString();
    return { peakRow, currentRow };
}

// Distinct burst indexes that reached the viewer's log.
int deliveredBurstTexts(const Sandbox &box)
{
    QFile log(box.logFile());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression request(
        QStringLiteral("Core: open request: /docs/burst-(\\d+)\\.ofd"));
    QSet<int> seen;
    auto it = request.globalMatch(QString::fromUtf8(log.readAll()));
    while (it.hasNext())
        seen.insert(it.next().captured(1).toInt());
    return seen.size();
}

struct BurstResult
{
    int instancesLeft = 0;
    int delivered = 0;
    double wallMs = 0;
    double cpuMs = 0; // processor time of the launches that ended
    int badExits = 0;
};

// Starts one process per argument list, all released at the same moment; that moment goes to
// *start. Their output goes nowhere.
QVector<pid_t> startAtOnce(const QVector<QByteArrayList> &argvs, const Sandbox &box, double *start)
{
    // Every child waits on the gate until its write end closes, then all exec together.
    QVector<QVector<char *>> args;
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

BurstResult burstOnce(const Settings &s, bool withPrimary, const QByteArray &viewer)
{
    Sandbox box(s.platform, s.display);
    Primary primary;
    if (withPrimary && !startPrimary(viewer, box, "/docs/primary.ofd", &primary))
        fail(QStringLiteral("the viewer did not start"));

    QVector<QByteArrayList> argvs;
    for (int k = 0; k < s.burstSize; ++k)
        argvs << QByteArrayList { viewer, "/docs/burst-" + QByteArray::number(k) + ".ofd" };
    double start = 0;
    const QVector<pid_t> children = startAtOnce(argvs, box, &start);

    BurstResult result;
    QVector<bool> ended(children.size(), false);
    int endedCount = 0;
    double lastEnd = start;
    double lastChange = start;
    const int expectedEnds = withPrimary ? s.burstSize : s.burstSize - 1;
    for (;;) {
        for (int k = 0; k < children.size(); ++k) {
            if (ended[k])
                continue;
            double at = 0, cpu = 0;
            const int code = waitExit(children[k], 0, &at, &cpu);
            if (code == -1)
                continue;
            result.cpuMs += cpu;
            ended[k] = true;
            ++endedCount;
            lastEnd = lastChange = at;
            result.badExits += code != 0;
        }
        result.delivered = deliveredBurstTexts(box);
        if (result.delivered != s.burstSize || endedCount < expectedEnds) {
            const double now = nowMs();
            // Give up once nothing has changed for a while: texts that are lost stay lost.
            if (now - lastChange > 30000 || now - start > 180000)
                break;
            usleep(5000);
            continue;
        }
        break;
    }
    result.wallMs = lastEnd - start;
    result.instancesLeft = (withPrimary && waitExit(primary.pid, 0) == -1) ? 1 : 0;
    for (int k = 0; k < children.size(); ++k) {
        if (!ended[k])
            ++result.instancesLeft;
    }
    // More than one left is a fault worth a look before the processes go: what each waits in.
    if (result.instancesLeft > 1) {
        for (int k = 0; k < children.size(); ++k) {
            if (ended[k])
                continue;
            QFile wchan(QStringLiteral("/proc/%1/wchan").arg(children[k]));
            wchan.open(QIODevice::ReadOnly);
            progress(QStringLiteral("  still running: pid %1 (%2) in %3, %4 ms of processor time")
                         .arg(children[k])
                         .arg(QString::fromLatin1(argvs[k].value(1)))
                         .arg(QString::fromLatin1(wchan.readAll()))
                         .arg(mainThreadCpuMs(children[k]), 0, 'f', 0));
        }
    }
    for (int k = 0; k < children.size(); ++k) {
        if (!ended[k])
            stopKilled(children[k], box);
    }
    if (withPrimary)
        stopKilled(primary.pid, box);
    RemoveSystemVObjects(box.session());
    return result;
}

QVector<Row> measureBurst(const Settings &s, bool withPrimary)
{
    const QString kind
        = withPrimary ? QStringLiteral("instance running") : QStringLiteral("no instance running");
    progress(
        QStringLiteral("burst of %1, %2: %3 runs").arg(s.burstSize).arg(kind).arg(s.burstRuns));
    QVector<double> walls, cpus;
    QVector<int> lefts, delivered;
    int badExits = 0;
    for (int i = 0; i < s.burstRuns; ++i) {
        const BurstResult r = burstOnce(s, withPrimary, s.viewer);
        walls << r.wallMs;
        cpus << r.cpuMs;
        lefts << r.instancesLeft;
        delivered << r.delivered;
        badExits += r.badExits;
    }
    const int worstLeft = *std::max_element(lefts.begin(), lefts.end());
    const int bestLeft = *std::min_element(lefts.begin(), lefts.end());
    const int worstDelivered = *std::min_element(delivered.begin(), delivered.end());
    const int runsWithLoss = int(
        std::count_if(delivered.begin(), delivered.end(), [&](int d) { return d != s.burstSize; }));
    const QString prefix = QStringLiteral("burst %1, %2: ").arg(s.burstSize).arg(kind);
    Row left { prefix + QStringLiteral("instances left"),
               s.burstRuns,
               bestLeft == worstLeft ? QString::number(worstLeft)
                                     : QStringLiteral("%1..%2").arg(bestLeft).arg(worstLeft),
               QStringLiteral("1"),
               0,
               0,
               bestLeft == 1 && worstLeft == 1 ? QStringLiteral("met") : QStringLiteral("MISSED") };
    Row texts { prefix + QStringLiteral("texts delivered (worst run)"),
                s.burstRuns,
                QStringLiteral("%1 of %2").arg(worstDelivered).arg(s.burstSize),
                QStringLiteral("%1 of %1").arg(s.burstSize),
                0,
                0,
                runsWithLoss ? QStringLiteral("MISSED in %1 runs").arg(runsWithLoss)
                             : QStringLiteral("met") };
    Row wall { prefix + QStringLiteral("wall time to last exit"),
               s.burstRuns,
               ms(median(walls)),
               QStringLiteral("-"),
               0,
               0,
               QStringLiteral("max %1").arg(ms(*std::max_element(walls.begin(), walls.end()))) };
    if (badExits)
        wall.verdict += QStringLiteral(", %1 non-zero exits").arg(badExits);
    Row cpu { prefix + QStringLiteral("processor time, all ended launches"),
              s.burstRuns,
              ms(median(cpus)),
              QStringLiteral("-"),
              0,
              0,
              QString() };
    return { left, texts, wall, cpu };
}

// Cold bursts, one after another, for a stretch of time: a launch that hangs (a wait that
// never ends) shows up only now and then, and only under load. Every launch still alive after
// the burst's time-out is reported with what it waits in.
QVector<Row> measureStress(const Settings &s)
{
    progress(
        QStringLiteral("stress: cold bursts of %1 for %2 s").arg(s.burstSize).arg(s.stressSeconds));
    const double start = nowMs();
    int runs = 0, runsWithStrays = 0, strays = 0, runsWithLoss = 0, lost = 0;
    while (runs == 0 || nowMs() - start < s.stressSeconds * 1000.0) {
        const BurstResult r = burstOnce(s, false, s.viewer);
        ++runs;
        if (r.instancesLeft > 1) {
            ++runsWithStrays;
            strays += r.instancesLeft - 1;
            progress(QStringLiteral("  run %1: %2 launches still alive after the time-out")
                         .arg(runs)
                         .arg(r.instancesLeft - 1));
        }
        if (r.delivered != s.burstSize) {
            ++runsWithLoss;
            lost += s.burstSize - r.delivered;
        }
    }
    const QString prefix = QStringLiteral("stress, cold bursts of %1: ").arg(s.burstSize);
    Row stray { prefix + QStringLiteral("launches left running"),
                runs,
                QStringLiteral("%1 in %2 runs").arg(strays).arg(runsWithStrays),
                QStringLiteral("0"),
                0,
                0,
                strays ? QStringLiteral("MISSED") : QStringLiteral("met") };
    Row loss { prefix + QStringLiteral("texts lost"),
               runs,
               QStringLiteral("%1 in %2 runs").arg(lost).arg(runsWithLoss),
               QStringLiteral("0"),
               0,
               0,
               lost ? QStringLiteral("MISSED") : QStringLiteral("met") };
    return { stray, loss };
}

// Launch cost, rows as a comparison of single-instance solutions has them: every launcher
// contender measured in the same rounds as the bare Qt baselines. With the core plugin that
// only shows a bare QMainWindow, a row is the launcher's own share, like for like with a bare
// window program; with the reference core plugin it is what a user's launch costs.
struct Contender
{
    QString name;
    QByteArray program;
};

QVector<Contender> launchContenders(const Settings &s)
{
    QVector<Contender> contenders { { QStringLiteral("bare-window plugin"), s.bareCore },
                                    { QStringLiteral("reference plugin"), s.viewer } };
    if (!s.otherViewer.isEmpty())
        contenders << Contender { QStringLiteral("compared launcher"), s.otherViewer };
    return contenders;
}

// A later launch, start to exit, while an instance of the same launcher runs, against a bare
// QApplication that ends at once.
QVector<Row> measureCostHandOver(const Settings &s, const QVector<Contender> &contenders)
{
    progress(QStringLiteral("launch cost, hand-over: %1 runs").arg(s.runs));
    const int n = contenders.size();
    Sandbox bareBox(s.platform, s.display);
    std::vector<std::unique_ptr<Sandbox>> boxes;
    std::vector<std::unique_ptr<Primary>> primaries;
    for (const Contender &c : contenders) {
        boxes.push_back(std::make_unique<Sandbox>(s.platform, s.display));
        primaries.push_back(std::make_unique<Primary>());
        if (!startPrimary(c.program, *boxes.back(), "/docs/primary.ofd", primaries.back().get()))
            fail(QStringLiteral("%1 did not start").arg(c.name));
    }
    QVector<QVector<double>> wall(n + 1);
    QVector<int> delivered(n, 0), badExits(n, 0);
    rotateRounds(s.runs, 3, n + 1, [&](int round, int which, bool counted) {
        int code = 0;
        double cpuMs = 0;
        if (which == 0) {
            const double ms = timeLaunch({ s.bare, "exit" }, bareBox, &code, &cpuMs);
            if (counted)
                wall[0] << ms;
            return;
        }
        const int c = which - 1;
        const QByteArray path = "/docs/cost-" + QByteArray::number(round + 3) + ".ofd";
        const double ms = timeLaunch({ contenders[c].program, path }, *boxes[c], &code, &cpuMs);
        // The viewer handles the text after it has acknowledged it; let it finish first.
        const bool arrived = primaries[c]->output.waitFor("Core: open request: " + path, 10000);
        if (!counted)
            return;
        wall[which] << ms;
        delivered[c] += arrived;
        badExits[c] += code != 0;
    });
    for (int c = 0; c < n; ++c)
        stopKilled(primaries[c]->pid, *boxes[c]);

    QVector<Row> rows;
    for (int c = 0; c < n; ++c) {
        Row row
            = ratioRow(QStringLiteral("later launch, start to exit (%1)").arg(contenders[c].name),
                       s.runs, median(wall[c + 1]), median(wall[0]), 1.15, ms);
        if (delivered[c] != s.runs)
            row.verdict += QStringLiteral(" (%1/%2 delivered)").arg(delivered[c]).arg(s.runs);
        if (badExits[c])
            row.verdict += QStringLiteral(" (%1 bad exits)").arg(badExits[c]);
        rows << row;
    }
    return rows;
}

// A resident size against the bare window's; the goal is what the launcher adds to it.
Row addedMemoryRow(const QString &figure, const QVector<double> &kib,
                   const QVector<double> &bareKiB, bool withGoal)
{
    Row row = ratioRow(figure, kib.size(), median(kib), median(bareKiB), 0, mib);
    const double addedMiB = (median(kib) - median(bareKiB)) / 1024;
    row.verdict = QStringLiteral("%1%2 MiB")
                      .arg(addedMiB >= 0 ? QStringLiteral("+") : QString())
                      .arg(addedMiB, 0, 'f', 1);
    if (withGoal)
        row.verdict += addedMiB <= 1.5 ? QStringLiteral(", met (goal <= +1.5 MiB)")
                                       : QStringLiteral(", MISSED (goal <= +1.5 MiB)");
    return row;
}

// Cold start until the window is mapped, the running instance's peak resident size, and crash
// recovery (the running instance killed, the next launch until its window is mapped), against
// a bare QMainWindow started until mapped, in the same rounds.
QVector<Row> measureCostWindows(const Settings &s, const QVector<Contender> &contenders)
{
#ifdef BENCH_WITH_XCB
    XWatcher x;
    if (s.platform == "xcb" && x.open(s.display)) {
        progress(
            QStringLiteral("launch cost, cold start, memory, crash recovery: %1 runs").arg(s.runs));
        const int n = contenders.size();
        Sandbox bareBox(s.platform, s.display);
        std::vector<std::unique_ptr<Sandbox>> boxes;
        for (int c = 0; c < n; ++c)
            boxes.push_back(std::make_unique<Sandbox>(s.platform, s.display));
        // Started until mapped; the peak resident size once it has settled; closed as from the
        // window manager, so that it ends through its normal teardown.
        auto shown = [&](const Sandbox &box, double start, pid_t pid, double *ms, double *peakKiB) {
            double mapped = 0;
            const xcb_window_t window = x.waitForMap(pid, 30000, &mapped);
            if (!window) {
                stopKilled(pid, box);
                return false;
            }
            *ms = mapped - start;
            usleep(300 * 1000);
            *peakKiB = peakRssKiB(pid);
            x.close(window);
            if (waitExit(pid, 10000) != 0) {
                stopKilled(pid, box);
                return false;
            }
            return true;
        };
        // 0: the bare window; 1..n: each contender's cold start; n+1..2n: its crash recovery.
        QVector<QVector<double>> startMs(2 * n + 1), peak(2 * n + 1);
        QVector<int> failures(2 * n + 1, 0);
        // The first round fills the caches and creates the user's folders.
        rotateRounds(s.runs, 1, 2 * n + 1, [&](int round, int which, bool counted) {
            double ms = 0, kib = 0;
            bool ok = false;
            const QByteArray path = "/docs/cost-" + QByteArray::number(round + 1) + ".ofd";
            if (which == 0) {
                const double start = nowMs();
                const QByteArrayList argv { s.bare, "window" };
                ok = shown(bareBox, start, spawn(argv, bareBox, devNull(), devNull()), &ms, &kib);
            } else if (which <= n) {
                const Sandbox &box = *boxes[which - 1];
                const QByteArrayList argv { contenders[which - 1].program, path };
                const double start = nowMs();
                ok = shown(box, start, spawn(argv, box, devNull(), devNull()), &ms, &kib);
            } else {
                // The running instance dies without any clean-up; the next launch must find it
                // gone and become the instance itself.
                const Sandbox &box = *boxes[which - n - 1];
                const QByteArray program = contenders[which - n - 1].program;
                const pid_t victim
                    = spawn({ program, "/docs/killed.ofd" }, box, devNull(), devNull());
                double mapped = 0;
                if (x.waitForMap(victim, 30000, &mapped)) {
                    kill(victim, SIGKILL);
                    waitExit(victim, 5000);
                    const QByteArrayList argv { program, path };
                    const double start = nowMs();
                    ok = shown(box, start, spawn(argv, box, devNull(), devNull()), &ms, &kib);
                } else {
                    stopKilled(victim, box);
                }
            }
            if (!counted)
                return;
            if (!ok) {
                ++failures[which];
                return;
            }
            startMs[which] << ms;
            peak[which] << kib;
        });

        auto withFailures = [&](Row row, int which) {
            if (failures[which])
                row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures[which]);
            return row;
        };
        QVector<Row> rows;
        for (int c = 1; c <= n; ++c)
            rows << withFailures(
                ratioRow(QStringLiteral("cold start until mapped (%1)").arg(contenders[c - 1].name),
                         startMs[c].size(), median(startMs[c]), median(startMs[0]), 1.10, ms),
                c);
        for (int c = 1; c <= n; ++c)
            rows << withFailures(
                ratioRow(
                    QStringLiteral("crash recovery until mapped (%1)").arg(contenders[c - 1].name),
                    startMs[n + c].size(), median(startMs[n + c]), median(startMs[0]), 1.20, ms),
                n + c);
        for (int c = 1; c <= n; ++c) {
            rows << withFailures(
                addedMemoryRow(QStringLiteral("peak RSS on X (%1)").arg(contenders[c - 1].name),
                               peak[c], peak[0], false),
                c);
        }
        return rows;
    }
#endif
    Q_UNUSED(contenders)
    return { Row { QStringLiteral("cold start, memory, crash recovery"), 0, QStringLiteral("-"),
                   QStringLiteral("-"), 0, 0,
                   QStringLiteral("skipped: needs an X display (Xvfb)") } };
}

// The running instance's peak resident size on the offscreen platform, where no display
// server's libraries weigh in: settled 300 ms after its first request (the bare window: after
// it was shown), against the bare window's, in the same rounds.
QVector<Row> measureCostMemory(const Settings &s, const QVector<Contender> &contenders)
{
    progress(QStringLiteral("launch cost, memory (offscreen): %1 runs").arg(s.runs));
    const int n = contenders.size();
    QVector<QVector<double>> peak(n + 1);
    QVector<int> failures(n + 1, 0);
    rotateRounds(s.runs, 1, n + 1, [&](int, int which, bool counted) {
        Sandbox box("offscreen", QByteArray());
        // Its output is read until it ends: a closed pipe would end it at its next line.
        Primary primary;
        bool started = false;
        if (which == 0) {
            primary.pid = spawn({ s.bare, "window" }, box, primary.output.writeEnd(), devNull());
            primary.output.closeWriteEnd();
            started = primary.output.waitFor("shown", 30000);
        } else {
            started
                = startPrimary(contenders[which - 1].program, box, "/docs/memory.ofd", &primary);
        }
        const pid_t pid = primary.pid;
        double kib = 0;
        if (started) {
            usleep(300 * 1000);
            kib = peakRssKiB(pid);
        }
        stopKilled(pid, box);
        if (!counted)
            return;
        if (!started || kib <= 0)
            ++failures[which];
        else
            peak[which] << kib;
    });
    QVector<Row> rows;
    for (int c = 1; c <= n; ++c) {
        Row row
            = addedMemoryRow(QStringLiteral("peak RSS, offscreen (%1)").arg(contenders[c - 1].name),
                             peak[c], peak[0], c == 1);
        if (failures[c])
            row.verdict += QStringLiteral(" (%1 failed runs)").arg(failures[c]);
        rows << row;
    }
    return rows;
}

// Bursts of launches released at the same moment with no instance running, wall time until the
// last one that ends has ended, against the same number of bare QApplications that end at once.
// On the offscreen platform: with an X server, 64 clients connecting at once measure mostly the
// server's queue, and swing from run to run.
QVector<Row> measureCostBurst(const Settings &xs, const QVector<Contender> &contenders)
{
    Settings s = xs;
    s.platform = "offscreen";
    s.display.clear();
    progress(
        QStringLiteral("launch cost, bursts of %1: %2 runs").arg(s.burstSize).arg(s.burstRuns));
    const int n = contenders.size();
    QVector<QVector<double>> walls(n + 1);
    QVector<int> worstLeft(n, 0), worstDelivered(n, s.burstSize);
    rotateRounds(s.burstRuns, 0, n + 1, [&](int, int which, bool) {
        if (which > 0) {
            const BurstResult r = burstOnce(s, false, contenders[which - 1].program);
            walls[which] << r.wallMs;
            worstLeft[which - 1] = std::max(worstLeft[which - 1], r.instancesLeft);
            worstDelivered[which - 1] = std::min(worstDelivered[which - 1], r.delivered);
            return;
        }
        Sandbox box(s.platform, s.display);
        const QVector<QByteArrayList> argvs(s.burstSize, QByteArrayList { s.bare, "exit" });
        double start = 0;
        const QVector<pid_t> children = startAtOnce(argvs, box, &start);
        double lastEnd = start;
        for (pid_t pid : children) {
            double at = 0;
            if (waitExit(pid, 60000, &at) == -1) {
                kill(pid, SIGKILL);
                waitExit(pid, 5000);
            }
            lastEnd = std::max(lastEnd, at);
        }
        walls[0] << lastEnd - start;
    });
    QVector<Row> rows;
    for (int c = 0; c < n; ++c) {
        Row row = ratioRow(QStringLiteral("burst of %1 offscreen, to last exit (%2)")
                               .arg(s.burstSize)
                               .arg(contenders[c].name),
                           s.burstRuns, median(walls[c + 1]), median(walls[0]), 1.05, ms);
        const double lo
            = *std::min_element(walls[c + 1].begin(), walls[c + 1].end()) / median(walls[0]);
        const double hi
            = *std::max_element(walls[c + 1].begin(), walls[c + 1].end()) / median(walls[0]);
        row.verdict += QStringLiteral(" (runs x%1..x%2").arg(lo, 0, 'f', 2).arg(hi, 0, 'f', 2);
        if (worstLeft[c] != 1 || worstDelivered[c] != s.burstSize)
            row.verdict += QStringLiteral("; worst run: %1 instances, %2 of %3 delivered")
                               .arg(worstLeft[c])
                               .arg(worstDelivered[c])
                               .arg(s.burstSize);
        row.verdict += QLatin1Char(')');
        rows << row;
    }
    return rows;
}

QVector<Row> measureLaunchCost(const Settings &s, bool withBursts)
{
    const QVector<Contender> contenders = launchContenders(s);
    QVector<Row> rows = measureCostHandOver(s, contenders);
    rows << measureCostWindows(s, contenders);
    rows << measureCostMemory(s, contenders);
    if (withBursts)
        rows << measureCostBurst(s, contenders);
    return rows;
}

QVector<Row> measureLocking(const Settings &s)
{
    if (s.locking.isEmpty() || !QFile::exists(s.locking))
        return { Row { QStringLiteral("locking"), 0, QStringLiteral("-"), QStringLiteral("-"), 0, 0,
                       QStringLiteral("skipped: built without Google Benchmark") } };
    progress(QStringLiteral("locking (Google Benchmark, %1 repetitions)").arg(s.runs));
    Sandbox box(s.platform, s.display);
    OutputWatcher out;
    const pid_t pid
        = spawn({ QFile::encodeName(s.locking), "--benchmark_format=json",
                  "--benchmark_repetitions=" + QByteArray::number(s.runs),
                  "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.05" },
                box, out.writeEnd(), devNull());
    out.closeWriteEnd();
    const QByteArray json = out.readToEnd(600000);
    if (waitExit(pid, 10000) != 0)
        fail(QStringLiteral("the locking benchmark failed"));

    // Medians per benchmark; the platform-only rows go beside the QtLockedFile rows they explain.
    QMap<QString, double> nsPerOp;
    const QJsonArray benchmarks
        = QJsonDocument::fromJson(json).object().value(QStringLiteral("benchmarks")).toArray();
    for (const QJsonValue &value : benchmarks) {
        const QJsonObject b = value.toObject();
        if (b.value(QStringLiteral("aggregate_name")).toString() != QLatin1String("median"))
            continue;
        double time = b.value(QStringLiteral("real_time")).toDouble();
        const QString unit = b.value(QStringLiteral("time_unit")).toString();
        time *= unit == QLatin1String("us") ? 1e3 : unit == QLatin1String("ms") ? 1e6 : 1;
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
            row.ratio = kernel > 0 ? nsPerOp.value(name) / kernel : 0;
        }
        rows << row;
    }
    return rows;
}

void printTable(const QVector<Row> &rows, const Settings &s)
{
    std::printf("\nvadirurazeva launcher benchmarks (platform %s; medians)\n\n",
                s.platform.constData());
    std::printf("%-60s %5s %14s %14s %7s %6s  %s\n", "figure", "runs", "value", "baseline", "ratio",
                "goal", "result");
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Launcher start-up and hand-over benchmarks"));
    parser.addHelpOption();
    const QCommandLineOption viewerOption(QStringLiteral("viewer"),
                                          QStringLiteral("The launcher executable."),
                                          QStringLiteral("path"), QStringLiteral(BENCH_VIEWER));
    const QCommandLineOption bareOption(QStringLiteral("bare"),
                                        QStringLiteral("The baseline program."),
                                        QStringLiteral("path"), QStringLiteral(BENCH_BARE));
    const QCommandLineOption lockingOption(QStringLiteral("locking"),
                                           QStringLiteral("The locking benchmark program."),
                                           QStringLiteral("path"), QStringLiteral(BENCH_LOCKING));
    const QCommandLineOption samplesOption(
        QStringLiteral("samples"), QStringLiteral("The folder of real OFD samples."),
        QStringLiteral("path"), QStringLiteral(BENCH_OFD_SAMPLES));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Runs per figure (at least 20)."),
                                        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption burstRunsOption(QStringLiteral("burst-runs"),
                                             QStringLiteral("Runs of each burst."),
                                             QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption burstSizeOption(QStringLiteral("burst-size"),
                                             QStringLiteral("Launches in one burst."),
                                             QStringLiteral("n"), QStringLiteral("64"));
    const QCommandLineOption stressOption(
        QStringLiteral("stress-seconds"),
        QStringLiteral("How long the stress row repeats cold bursts (--only stress)."),
        QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption onlyOption(
        QStringLiteral("only"),
        QStringLiteral("Comma-separated subset: launchcost (or launchcost-quick, without its "
                       "bursts), handover, coldstart, viewer (or viewer-warm, viewer-cold, "
                       "viewer-memory), burst (or burst-cold, burst-warm), locking; stress only "
                       "when named."),
        QStringLiteral("list"));
    const QCommandLineOption bareCoreOption(
        QStringLiteral("bare-core-viewer"),
        QStringLiteral("The launcher beside a core plugin that only shows a bare window."),
        QStringLiteral("path"), QStringLiteral(BENCH_BARE_CORE_VIEWER));
    const QCommandLineOption compareOption(
        QStringLiteral("compare-viewer"),
        QStringLiteral("A second launcher executable, measured in the same rounds for launch "
                       "cost, hand-over and cold start (e.g. a build before a change)."),
        QStringLiteral("path"));
    const QCommandLineOption platformOption(
        QStringLiteral("platform"),
        QStringLiteral("Qt platform for every process: xcb (the default with a DISPLAY) or "
                       "offscreen."),
        QStringLiteral("name"));
    parser.addOptions({ viewerOption, bareOption, lockingOption, samplesOption, runsOption,
                        burstRunsOption, burstSizeOption, stressOption, onlyOption, platformOption,
                        compareOption, bareCoreOption });
    parser.process(app);

    Settings s;
    s.viewer = QFile::encodeName(parser.value(viewerOption));
    s.bare = QFile::encodeName(parser.value(bareOption));
    s.roundTrip = QByteArrayLiteral(BENCH_ROUNDTRIP);
    s.otherViewer = QFile::encodeName(parser.value(compareOption));
    s.bareCore = QFile::encodeName(parser.value(bareCoreOption));
    s.locking = parser.value(lockingOption);
    s.samples = parser.value(samplesOption);
    s.runs = parser.value(runsOption).toInt();
    s.burstRuns = parser.value(burstRunsOption).toInt();
    s.burstSize = parser.value(burstSizeOption).toInt();
    s.stressSeconds = parser.value(stressOption).toInt();
    s.display = qgetenv("DISPLAY");
    s.platform = s.display.isEmpty() ? QByteArray("offscreen") : QByteArray("xcb");
    if (parser.isSet(platformOption))
        s.platform = parser.value(platformOption).toLatin1();
    if (s.platform == "xcb" && s.display.isEmpty())
        fail(QStringLiteral("the xcb platform needs a DISPLAY"));
    if (s.runs < 1 || s.burstRuns < 1 || s.burstSize < 2)
        fail(QStringLiteral("bad run counts"));
    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    auto wanted
        = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    QVector<Row> rows;
    if (wanted("launchcost") || only.contains(QLatin1String("launchcost-quick")))
        rows << measureLaunchCost(s, wanted("launchcost"));
    if (wanted("handover"))
        rows << measureHandOver(s);
    if (wanted("coldstart"))
        rows << measureColdStartAndMemory(s);
    if (wanted("viewer") || wanted("viewer-warm"))
        rows << measureFirstPageLaterLaunch(s);
    if (wanted("viewer") || wanted("viewer-cold"))
        rows << measureFirstPageColdStart(s);
    if (wanted("viewer") || wanted("viewer-memory"))
        rows << measureViewerMemory(s);
    if (wanted("burst") || wanted("burst-cold"))
        rows << measureBurst(s, false);
    if (wanted("burst") || wanted("burst-warm"))
        rows << measureBurst(s, true);
    if (wanted("locking"))
        rows << measureLocking(s);
    if (only.contains(QLatin1String("stress")))
        rows << measureStress(s);
    printTable(rows, s);
    return 0;
}
