#pragma once

#include <string>

// Safe use of folders and files where other users may have been first: nothing is followed
// through a symbolic link, and nothing is used that another user owns or can change.
namespace PrivateFiles {

// Makes the folder (mode 0700) when it is missing, then checks that it is a real folder owned
// by this user that no one else can enter; a folder of ours with a wider mode is narrowed to
// 0700. Missing parents are made too (0700). On failure, *why says what is wrong.
bool ensurePrivateFolder(const std::string &path, std::string *why);

// Opens a regular file of this user for appending (created 0600 when missing), never through a
// symbolic link and never blocking on a FIFO or device. Returns the descriptor (close-on-exec,
// blocking mode), or -1 with *why set. With truncate, an existing file is emptied after the
// checks.
int openPrivateFileForAppend(const std::string &path, bool truncate, std::string *why);

} // namespace PrivateFiles

namespace PrivateFiles {

// The application's temporary folder for this user under the temporary folder `temp`:
// temp/velmor/vadirurazeva when both levels are ours (made 0700 when missing), else
// temp/velmor-<uid>/vadirurazeva, else cache/velmor/vadirurazeva-tmp. Returns the first that
// could be had, with *warning describing the places passed over (empty when the first one
// served); empty when none could be had.
std::string userTempFolder(const std::string &temp, const std::string &cache, std::string *warning);

} // namespace PrivateFiles
