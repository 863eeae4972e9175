/*
 * Collects what a child process writes into a pipe and lets the caller wait for given texts in it.
 * Reads append to one buffer that is never trimmed, while a separate offset marks how far waitFor
 * has matched. The parent should close its write end after the spawn, since the end of the output
 * shows only once every copy is closed.
 */
#include "outputwatcher.h"

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

OutputWatcher::OutputWatcher()
{
    if (pipe2(m_fds, O_CLOEXEC) != 0)
        fail(QStringLiteral("pipe"));
    // Reads must return at once when the pipe is empty, so that the waiting is left to poll and
    // its timeout.
    fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
}

OutputWatcher::~OutputWatcher()
{
    closeWriteEnd();
    ::close(m_fds[0]);
}

void OutputWatcher::closeWriteEnd()
{
    if (m_fds[1] >= 0)
        ::close(m_fds[1]);
    m_fds[1] = -1;
}

QByteArray OutputWatcher::readToEnd(int timeoutMs)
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
        // Rounded up: 0.4 ms left would otherwise become a timeout of 0 and spin.
        poll(&p, 1, int(left) + 1);
    }
    return m_buffer;
}

bool OutputWatcher::waitFor(const QByteArray &text, int timeoutMs)
{
    const double deadline = nowMs() + timeoutMs;
    for (;;) {
        readAvailable();
        const int at = m_buffer.indexOf(text, m_consumed);
        if (at >= 0) {
            // The next search starts behind this match, so two calls with the same text need two
            // occurrences.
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

bool OutputWatcher::readMore(int timeoutMs)
{
    pollfd p { m_fds[0], POLLIN, 0 };
    poll(&p, 1, timeoutMs);
    return readAvailable();
}

bool OutputWatcher::readAvailable()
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
