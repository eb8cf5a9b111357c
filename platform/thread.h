// Threads, sleeping and thread priority, as the streaming thread needs them.
#pragma once

struct PlatformThread;   // opaque, made by startThread, released by joinThread

enum class ThreadPriority { Normal, TimeCritical };

// False where the program may start no thread of its own (a browser page).
bool platformHasThreads();

// Starts a thread running `entry(argument)`. With TimeCritical the thread first asks
// for the highest priority it may have without special rights, and runs on
// at its normal priority when that is refused. Null when no thread could be
// started.
PlatformThread* startThread(int (*entry)(void*), void* argument, ThreadPriority priority);
// Waits for the thread to end and releases the handle; null is ignored.
void joinThread(PlatformThread* thread);

// Raises the calling thread as far as the platform allows without special
// rights; false when it stays where it was.
bool raiseCurrentThreadPriority();

void sleepMilliseconds(int milliseconds);
