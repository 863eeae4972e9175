// Built only with xcb (BENCH_WITH_XCB).
#include "xwatcher.h"

#include "process.h"
#include "sandbox.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

XWatcher::~XWatcher()
{
    // A failed xcb_connect still returns a connection object, so this also frees one that open()
    // rejected.
    if (m_conn)
        xcb_disconnect(m_conn);
}

bool XWatcher::open(const QByteArray &display)
{
    m_conn = xcb_connect(display.constData(), nullptr);
    if (!m_conn || xcb_connection_has_error(m_conn))
        return false;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    // On the root window this mask reports the mapping of its direct children, from now on only,
    // so open() must come before the program is started.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
    m_pidAtom = atom("_NET_WM_PID");
    m_protocols = atom("WM_PROTOCOLS");
    m_delete = atom("WM_DELETE_WINDOW");
    xcb_flush(m_conn);
    return true;
}

xcb_window_t XWatcher::waitForMap(pid_t pid, int timeoutMs, double *mappedAt)
{
    const double deadline = nowMs() + timeoutMs;
    for (;;) {
        // The queue is emptied before sleeping: the round trip in windowPid can read further
        // events into it, and poll on the socket would not see those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
            // Taken before windowPid asks the server, so that its round trip does not count
            // towards the start time.
            const double at = nowMs();
            xcb_window_t window = 0;
            // The top bit only marks events sent by another client.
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
        // Rounding up keeps the last fraction from becoming a busy loop: 0.4 ms left waits 1 ms,
        // not 0.
        poll(&p, 1, int(left) + 1);
    }
}

void XWatcher::close(xcb_window_t window)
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
    // Without the flush the message could stay in the client's buffer while the caller waits for
    // the exit.
    xcb_flush(m_conn);
}

xcb_atom_t XWatcher::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

pid_t XWatcher::windowPid(xcb_window_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = -1;
    // One 32-bit value is 4 bytes; a window without the property has length 0 and yields -1, which
    // matches no child.
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
    free(reply);
    return pid;
}

bool shownThenClosed(XWatcher &x, const Sandbox &box, pid_t pid, double start, double *ms,
                     double *peakKiB, double *cpuMs)
{
    double mapped = 0;
    const xcb_window_t window = x.waitForMap(pid, 30000, &mapped);
    if (!window) {
        stopKilled(pid, box);
        return false;
    }
    *ms = mapped - start;
    // Read before the settling pause, so that work done during it is left out.
    if (cpuMs)
        *cpuMs = mainThreadCpuMs(pid);
    usleep(300 * 1000);
    *peakKiB = peakRssKiB(pid);
    x.close(window);
    // A timeout, a signal and a nonzero exit code all count as failure; stopKilled also covers a
    // process that is still running.
    if (waitExit(pid, 10000) != 0) {
        stopKilled(pid, box);
        return false;
    }
    return true;
}
