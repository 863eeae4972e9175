#pragma once

// libtiff writes its warnings and errors to stderr unless told otherwise, once per process.
// Called before TIFF images are read: its messages are dropped (a damaged TIFF still fails,
// and the image reader reports that).
void silenceTiffMessages();
