// The floor of a hand-over: a QApplication that hands one text to the running viewer over a
// plain QLocalSocket, in the viewer's wire format (a 32-bit length, UTF-8 text, "ack" back),
// and ends. No instance list, no locks, no peer of its own: what is left of a later launch once
// the launcher's own single-instance steps are taken away.
//
//   bench_roundtrip <socket> <document path>

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QLocalSocket>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QLocalSocket socket;
    socket.connectToServer(QFile::decodeName(argv[1]));
    if (!socket.waitForConnected(5000))
        return 3;
    // The text a later launch would send: its own path and the document, joined by U+007F.
    const QByteArray text
        = (QCoreApplication::applicationFilePath() + QChar(0x7f) + QString::fromLocal8Bit(argv[2]))
              .toUtf8();
    QDataStream stream(&socket);
    stream.writeBytes(text.constData(), uint(text.size()));
    if (!socket.waitForBytesWritten(5000) || !socket.waitForReadyRead(5000))
        return 4;
    return socket.read(3) == "ack" ? 0 : 5;
}
