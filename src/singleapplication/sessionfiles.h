#pragma once

#include <QString>
#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QSharedMemory;
QT_END_NAMESPACE

namespace SharedTools {

// Where the rendezvous files of a user session live: the lock files, the local sockets and
// the key of the instance list. On Windows the temporary folder, which is private to the
// user; elsewhere a folder that only this user can enter and that every process of the user
// agrees on, however its environment is set. Empty when no such folder could be had.
QString sessionFolder();

// The name to listen on and connect to for a socket name: the full path in the session
// folder where a bare name would land in a shared folder.
QString serverPath(const QString &socketName);

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr socketDescriptor);

// Points the shared memory object at the block for a key. On Windows the key itself; elsewhere
// a key file in the session folder, which no other user can create, replace or read.
void setInstanceListKey(QSharedMemory *memory, const QString &key);

// Whether an attached block is one this user made, with room for the given number of bytes.
// A block of another user or of another size can sit at a colliding key.
bool isOwnBlock(QSharedMemory *memory, int size, QString *why);

} // namespace SharedTools
