#pragma once

#include <QByteArray>

// Stderr of a running viewer, read as it comes.
class OutputWatcher
{
public:
    OutputWatcher();
    ~OutputWatcher();
    int writeEnd() const { return m_fds[1]; }
    void closeWriteEnd();
    // Everything the process writes until it closes its end, or until timeoutMs.
    QByteArray readToEnd(int timeoutMs);
    // Waits until text appears after what earlier calls have consumed; a timeout of 0 only
    // looks at what has been written so far.
    bool waitFor(const QByteArray &text, int timeoutMs);
    // Waits up to timeoutMs for more output; false if none came (or the process closed its end).
    bool readMore(int timeoutMs);
    // Everything read so far, consumed or not: for lines that may come in any order.
    const QByteArray &text() const { return m_buffer; }
    int readEnd() const { return m_fds[0]; }

private:
    bool readAvailable();

    int m_fds[2] = { -1, -1 };
    QByteArray m_buffer;
    int m_consumed = 0;
};
