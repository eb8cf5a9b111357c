/*
 * Windows threads for the streaming thread: startThread allocates a record holding the entry and
 * its argument and passes it to CreateThread, whose routine runEntry calls the entry and returns
 * its int as the thread's exit code. joinThread waits for the end, closes the handle and frees the
 * record.
 */
#include "platform/thread.h"

#include <windows.h>

// runEntry reads entry and argument from this record, so joinThread deletes it only once the
// thread has ended.
struct PlatformThread {
    HANDLE handle;
    int (*entry)(void*);
    void* argument;
};

namespace {

DWORD WINAPI runEntry(LPVOID parameter)
{
    auto* thread = static_cast<PlatformThread*>(parameter);
    return DWORD(thread->entry(thread->argument));
}

}  // namespace

bool raiseCurrentThreadPriority()
{
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

bool platformHasThreads()
{
    return true;
}

PlatformThread* startThread(int (*entry)(void*), void* argument, ThreadPriority priority)
{
    if (!entry) return nullptr;
    auto* thread = new PlatformThread{nullptr, entry, argument};
    // Running at once; the priority is raised from outside right after, so
    // the thread may begin its first poll at normal priority.
    thread->handle = CreateThread(nullptr, 0, runEntry, thread, 0, nullptr);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    if (priority == ThreadPriority::TimeCritical) {
        SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL);
    }
    return thread;
}

void joinThread(PlatformThread* thread)
{
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void sleepMilliseconds(int milliseconds)
{
    // A zero or negative count becomes Sleep(0), which gives up the rest of the time slice instead
    // of sleeping.
    Sleep(milliseconds > 0 ? DWORD(milliseconds) : 0);
}
