#pragma once

// Cold start is the moment the X server maps a window: only with xcb at build time.
#ifdef BENCH_WITH_XCB

#include <QByteArray>

#include <sys/types.h>
#include <xcb/xcb.h>

// Watches the X server for top-level windows being mapped and closes them as a user would.
class XWatcher
{
public:
    XWatcher() = default;
    ~XWatcher();
    XWatcher(const XWatcher &) = delete;
    XWatcher &operator=(const XWatcher &) = delete;

    bool open(const QByteArray &display);
    // The window of pid that the server mapped, and when; 0 after timeoutMs.
    xcb_window_t waitForMap(pid_t pid, int timeoutMs, double *mappedAt);
    void close(xcb_window_t window);

private:
    xcb_atom_t atom(const char *name);
    pid_t windowPid(xcb_window_t window);

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_delete = 0;
};

class Sandbox;

// A window's whole showing: waits until pid maps its window (*ms since start), notes the main
// thread's processor time (when cpuMs is given), reads the peak resident size once it has
// settled, then closes the window as from the window manager, so that the program ends through
// its normal teardown. False, with the process killed, when it never mapped or did not end.
bool shownThenClosed(XWatcher &x, const Sandbox &box, pid_t pid, double start, double *ms,
                     double *peakKiB, double *cpuMs = nullptr);

#endif
