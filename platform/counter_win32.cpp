/*
 * Reads the Windows performance counter and its frequency as the show clock's counts.
 */
#include "platform/counter.h"

#include <windows.h>

int64_t readCounterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

int64_t readCounter()
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}
