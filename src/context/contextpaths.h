#pragma once

#include <QString>

// The folders behind the context's operations and its construction. Internal to the context
// library; declared here so the path computations can be checked on their own.
namespace ContextPaths {

// The parent folder of a data location, followed by "/velmor/vadirurazeva". Pure string work.
QString UserDataRootFor(const QString &dataLocation);
// The per-user data root, created on first use; empty if it can be neither found nor created.
// Computed once per process.
QString UserDataRoot();
// The user data root + "/configs" (not created). Computed once per process.
QString ConfigDir();
// The system temporary folder + "/velmor/vadirurazeva", created (0700) and checked on every
// call. Where another user owns a part of that path, a folder of this user's own instead
// (see PrivateTempDir); the plain temporary folder when nothing else can be had. Native
// separators.
QString TempDir();

} // namespace ContextPaths
