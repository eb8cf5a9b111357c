#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

// Threads on Linux (and the BSDs): Windows has thread_win32.cpp and a page
// thread_web.cpp.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

struct PlatformThread {
    std::thread thread;
};

bool raiseCurrentThreadPriority()
{
    // A real-time class only where the administrator granted one through the
    // resource limit; the scheduler's own limits refuse it to everyone else.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        sched_param param{};
        rlim_t highest = rlim_t(sched_get_priority_max(SCHED_FIFO));
        param.sched_priority = int(std::min(limit.rlim_cur, highest));
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return true;
    }
#if defined(__linux__)
    // Otherwise the lowest nice value the limit allows, for this thread only.
    if (getrlimit(RLIMIT_NICE, &limit) == 0) {
        int lowest = 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
        id_t self = id_t(syscall(SYS_gettid));
        errno = 0;
        int now = getpriority(PRIO_PROCESS, self);
        if (errno == 0 && lowest < now) return setpriority(PRIO_PROCESS, self, lowest) == 0;
    }
#endif
    return false;
}

bool platformHasThreads()
{
    return true;
}

PlatformThread* startThread(int (*entry)(void*), void* argument, ThreadPriority priority)
{
    if (!entry) return nullptr;
    auto* handle = new PlatformThread;
    try {
        handle->thread = std::thread([entry, argument, priority] {
            if (priority == ThreadPriority::TimeCritical) raiseCurrentThreadPriority();
            entry(argument);
        });
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    return handle;
}

void joinThread(PlatformThread* thread)
{
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

void sleepMilliseconds(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
