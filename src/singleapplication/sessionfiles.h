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

// How many keys the instance list can move through when another user holds a block at a key.
constexpr int InstanceListKeys = 4;

// Points the shared memory object at the block for a key, at the given one of its candidate
// keys (0 first). On Windows the key itself, whose name is private to the session; elsewhere
// a key file in the session folder, which no other user can create, replace or read.
void setInstanceListKey(QSharedMemory *memory, const QString &key, int candidate = 0);

// Which candidate key the instance list of a key is at: the first with a block of this user,
// else the first with no block at all. System V keys are visible to every user, who can
// create a block at ours before we do; such a key is passed over, and *passedOver then names
// it. -1 when another user holds every candidate. Every process of the user makes the same
// choice as long as they choose one at a time.
int chooseInstanceListKey(const QString &key, QString *passedOver);

// Whether an attached block has room for the given number of bytes, and whether this user
// made it. Keys can collide with a block that is not our list.
bool hasRoom(QSharedMemory *memory, int size, QString *why);
bool isOwnBlock(QSharedMemory *memory, QString *why);

} // namespace SharedTools
