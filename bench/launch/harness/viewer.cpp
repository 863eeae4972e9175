/*
 * Starts a viewer and watches its stderr for the request line.
 */
#include "viewer.h"

#include "process.h"

bool startPrimary(const QByteArray &viewer, const Sandbox &box, const QByteArray &path,
                  Primary *primary)
{
    primary->pid = spawn({ viewer, path }, box, devNull(), primary->output.writeEnd());
    // With this copy closed, the pipe can end once the child does.
    primary->output.closeWriteEnd();
    return primary->output.waitFor("Core: open request: " + path, 30000);
}

QByteArray paintedLine(const QString &path)
{
    return "Core: first page painted: " + path.toUtf8() + '\n';
}
