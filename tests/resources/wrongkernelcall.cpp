// A kernel call with a name of the wrong character type. Our Linux kernel layer declares
// LPCWSTR as a pointer to char16_t and accepts it; the Windows headers use wchar_t and reject
// it. tst_windowsbuild proves with this file that it catches what the Linux build cannot.
#include "kernel32.h"

HANDLE OpenProbeSemaphore()
{
    return CreateSemaphoreW(nullptr, 100, 100, u"QtLockedFile semaphore c:/temp/probe");
}
