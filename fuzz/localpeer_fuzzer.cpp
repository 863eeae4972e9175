// Arbitrary bytes as one client connection to the receiving side of the local peer: a peer owns
// a name in this process, a local socket writes the bytes to it and closes, and the event loop
// runs until the peer has dealt with the connection. A client that closes ends every wait of
// the peer at once, so each input takes no longer than the peer's own work on it.

#include "qtlocalpeer.h"
#include "sessionfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using SharedTools::QtLocalPeer;

namespace {

QCoreApplication *application = nullptr;
QtLocalPeer *owner = nullptr;
QString socketPath;
bool handled = false;

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The lock file and the socket go to a session folder of this run's own.
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    application = new QCoreApplication(*argc, *argv);
    qInstallMessageHandler(quiet);

    const QString id = QStringLiteral("fuzz-localpeer-%1").arg(QCoreApplication::applicationPid());
    owner = new QtLocalPeer(nullptr, id);
    if (owner->nameOwnedElsewhere())
        std::abort();
    // Connected after the peer's own slot, so it runs once the peer has returned.
    auto *server = owner->findChild<QLocalServer *>();
    if (!server)
        std::abort();
    QObject::connect(server, &QLocalServer::newConnection, [] { handled = true; });
    socketPath = SharedTools::serverPath(QtLocalPeer::sessionScopedKey(id));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    handled = false;
    {
        QLocalSocket client;
        client.connectToServer(socketPath);
        if (!client.waitForConnected(5000))
            std::abort();
        if (size > 0) {
            client.write(reinterpret_cast<const char *>(data), qint64(size));
            while (client.bytesToWrite() > 0) {
                if (!client.waitForBytesWritten(5000))
                    std::abort();
            }
        }
    }
    QElapsedTimer spent;
    spent.start();
    while (!handled) {
        // The peer bounds its own waits; anything near this means it hangs.
        if (spent.elapsed() > 20000)
            std::abort();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    // Let connections that ended go, as the running viewer does between requests.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
