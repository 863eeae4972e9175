/*
 * Clears libtiff's process-wide message handlers, once however many threads call it.
 */
#include "tiffmessages.h"

#include <tiffio.h>

#include <mutex>

void silenceTiffMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
}
