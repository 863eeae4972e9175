#pragma once

// Read-only probes of named objects for tests; not part of the Windows interface.

#include "kernel32.h"

#ifndef _WIN32
// Free slots of the named semaphore as other handles see them, or -1 when it does not exist.
LONG Kernel32_FreeSemaphoreSlots(LPCWSTR name, LONG maximumCount);
// Whether the named mutex is free (not owned by any handle); false when it cannot be probed.
BOOL Kernel32_IsMutexFree(LPCWSTR name);
// The folder that holds this user's named objects.
const char *Kernel32_ObjectFolder();
#endif
