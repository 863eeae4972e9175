#pragma once

#include <QString>

// A template for a QTemporaryDir to serve as XDG_RUNTIME_DIR. The viewer's local sockets live
// in that folder, and a socket's whole path must fit in about a hundred bytes, which a folder
// deep in a build tree may not leave. mkdtemp makes the folder 0700, as a runtime folder is.
inline QString ShortRuntimeFolderTemplate()
{
    return QStringLiteral("/tmp/vrt-XXXXXX");
}
