/*
 * Swaps in a Qt message handler while a guard lives, and turns a fatal message into one stderr
 * line and exit code 2. The guard's constructor, the handler and the destructor share two
 * file-level pointers, so only one guard may exist at a time. Lesser messages are queued, and the
 * destructor replays them.
 */
#include "displayfailure.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

// The context's strings are copied as bytes, because QMessageLogContext holds bare pointers that
// need not outlive the handler call.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
QVector<HeldMessage> *heldMessages = nullptr;

QByteArray Reason(const QString &fatalText)
{
    // Qt's own account comes as warnings first ("could not connect to display :1"); its
    // closing fatal message only says that no platform plugin could be started.
    for (const HeldMessage &held : qAsConst(*heldMessages)) {
        if (held.type != QtDebugMsg && held.type != QtInfoMsg)
            return held.text.simplified().toLocal8Bit();
    }
    // With no held warning or worse, the first line of the fatal text gives the reason.
    return fatalText.section(QLatin1Char('\n'), 0, 0).simplified().toLocal8Bit();
}

void HoldOrFail(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        heldMessages->append({ type, QByteArray(context.category), QByteArray(context.file),
                               QByteArray(context.function), context.line, text });
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray line = "vadirurazeva: the viewer cannot start: no display can be opened"
        + (display.isEmpty() ? QByteArray(" (DISPLAY is not set)") : " (DISPLAY=" + display + ')')
        + ": " + Reason(text) + '\n';
    // _Exit flushes no streams, so output still buffered is written out first.
    std::fflush(nullptr);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

DisplayFailureGuard::DisplayFailureGuard()
{
    heldMessages = new QVector<HeldMessage>;
    previousHandler = qInstallMessageHandler(HoldOrFail);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    // qt_message_output calls whichever handler is installed, so the earlier one must be back
    // before the replay.
    qInstallMessageHandler(previousHandler);
    const QVector<HeldMessage> held = *heldMessages;
    delete heldMessages;
    heldMessages = nullptr;
    for (const HeldMessage &message : held) {
        const QMessageLogContext context(message.file.constData(), message.line,
                                         message.function.constData(),
                                         message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}
