#pragma once

// Hands the heap's free memory back to the system, where the C library can (glibc keeps what
// a closed document freed for the process otherwise); elsewhere it does nothing.
void ReturnFreedMemory();
