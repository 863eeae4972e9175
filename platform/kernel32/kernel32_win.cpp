// On Windows the kernel services come from the system; nothing to provide here.
#include "kernel32.h"
