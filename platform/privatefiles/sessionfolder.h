#pragma once

#include <string>

namespace PrivateFiles {

// This user's private folder for the session's rendezvous files: the single-instance lock
// files, the local sockets, the shared-memory keys and the named kernel objects. Chosen once
// per process, from the first usable of:
//   $XDG_RUNTIME_DIR/velmor, when $XDG_RUNTIME_DIR is a folder of ours with mode 0700;
//   /run/user/<uid>/velmor, under the same condition (where the variable is not set, the
//     folder that the login session would have named);
//   /tmp/velmor-<uid>;
//   <home>/.cache/velmor-session-<host>.
// A candidate that another user owns or planted, or whose path leaves no room for a local
// socket name of up to MaxSocketNameLength bytes, is passed over with a warning on stderr.
// Empty when none can be made.
const std::string &sessionFolder();

// The longest socket name that callers put in the session folder.
constexpr int MaxSocketNameLength = 40;

// The same choice on an explicit list of candidates, without caching; for tests.
std::string choosePrivateFolder(const char *const *candidates, int count);

} // namespace PrivateFiles
