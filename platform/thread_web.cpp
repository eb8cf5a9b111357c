// A page has one thread for the program, and blocking it stops the page:
// no thread starts, and the output stream is refilled from the browser's
// audio callback instead (see audioPulledHandler in platform/web.h).
#include "platform/thread.h"

bool platformHasThreads()
{
    return false;
}

PlatformThread* startThread(int (*)(void*), void*, ThreadPriority)
{
    return nullptr;
}

void joinThread(PlatformThread*) {}

bool raiseCurrentThreadPriority()
{
    return false;
}

void sleepMilliseconds(int) {}
