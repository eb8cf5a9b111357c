// The Windows show's process start and the part of a C++ runtime it uses.
//
// The exe is linked with -nostdlib (CMakeLists.txt), without mingw's start-up
// files, libstdc++, libgcc's unwinder and winpthreads. Those bring what the
// show never uses and cost about three times its own code: operator new may
// throw bad_alloc, which pulls in exception handling, the terminate handler
// and through it the name demangler; mingw's own printf; a pthread emulation
// for thread-safe statics, yield and thread_local. What the show does use of
// them is below, on msvcrt and the Windows API:
//   - the process start: the x87 state mingw's start-up sets, main, the exit;
//   - new and delete on msvcrt's malloc and free;
//   - the library's failures (a vector too long, no memory) end in abort,
//     as an exception nobody catches would;
//   - the guards of function-local statics, on an interlocked flag;
//   - std::this_thread::yield as Sleep(0);
//   - the failure reason's one thread_local, on a TlsAlloc slot;
//   - printf-style formatting on msvcrt's, called through its import slot.
// The start-up makes its own calls (the song hooks, the TLS slot) and relies
// on no static constructor; those the statics have are still run, here, and
// not from main: with -flto main may be inlined into the entry, and GCC's
// call to __main at the top of main then disappears with it.
#include "platform/runtime_win32.h"

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

int main(int argc, char* argv[]);

// The linker's list of static constructors: -1, the constructors, 0.
extern "C" void (*__CTOR_LIST__[])();

namespace {
DWORD failureSlot = TLS_OUT_OF_INDEXES;

void runStaticConstructors()
{
    // Last to first, as mingw's start-up runs them.
    size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}
}  // namespace

// The entry point the linker is given (-e): the loader calls it with nothing
// set up beyond what Windows itself does.
extern "C" void fernhollowStart()
{
    // mingw's start-up resets the x87 unit (fninit: 64-bit precision, round
    // to nearest, exceptions masked), and its sin, cos and pow compute on that
    // unit; Windows starts a process at 53-bit precision. The same state as
    // before gives the same PCM and vertices.
    __asm__ volatile("fninit");
    failureSlot = TlsAlloc();
    runStaticConstructors();
    ExitProcess(UINT(main(0, nullptr)));
}

extern "C" {

// GCC calls this first thing in main, for the start-up files to run the
// static constructors; the entry has run them already.
void __main() {}

// The statics' destructors are not run: ExitProcess ends the process, and
// they hold nothing that Windows does not take back with it.
int atexit(void (*)()) { return 0; }

// mingw's maths reports a domain or range error here, for a handler that
// __setusermatherr installed; the show installs none, and mingw's start-up
// then does nothing either.
void __mingw_raise_matherr(int, const char*, double, double, double) {}

// msvcrt's own functions, reached through their import slots by name: under
// the C++ headers every stdio name (vfprintf too) is mingw's inline wrapper
// around its own printf, and calling it from here would come straight back.
extern int(__cdecl* __imp_vfprintf)(FILE*, const char*, va_list);
extern int(__cdecl* __imp__vsnprintf)(char*, size_t, const char*, va_list);

// What the wrappers call. msvcrt knows every conversion the show's messages
// use (%d %u %ld %lu %s); unlike C99 it leaves a cut string unterminated and
// answers -1, so the end is set here.
int __mingw_vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    if (size == 0) return 0;
    const int written = __imp__vsnprintf(buffer, size, format, arguments);
    buffer[size - 1] = '\0';
    return written;
}

int __mingw_vfprintf(FILE* stream, const char* format, va_list arguments)
{
    return __imp_vfprintf(stream, format, arguments);
}

// A waiting thread sleeps rather than yields: the streaming thread runs at
// time-critical priority and would never let a lower one finish.
int __cxa_guard_acquire(uint64_t* guard)
{
    auto* done = reinterpret_cast<volatile LONG*>(guard);
    auto* busy = done + 1;
    for (;;) {
        if (__atomic_load_n(done, __ATOMIC_ACQUIRE)) return 0;
        if (InterlockedCompareExchange(busy, 1, 0) == 0) return 1;
        Sleep(1);
    }
}

void __cxa_guard_release(uint64_t* guard)
{
    __atomic_store_n(reinterpret_cast<volatile LONG*>(guard), 1, __ATOMIC_RELEASE);
}

void __cxa_guard_abort(uint64_t* guard)
{
    __atomic_store_n(reinterpret_cast<volatile LONG*>(guard) + 1, 0, __ATOMIC_RELEASE);
}

// std::this_thread::yield.
int sched_yield()
{
    Sleep(0);
    return 0;
}

}  // extern "C"

void* operator new(size_t size)
{
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    std::abort();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

namespace std {
void __throw_length_error(const char*)
{
    std::abort();
}
void __throw_bad_alloc()
{
    std::abort();
}
void __throw_bad_array_new_length()
{
    std::abort();
}
}  // namespace std

char* threadFailureBuffer()
{
    // Each thread's buffer is made on its first use and lives as long as the
    // process: the show starts one streaming thread per playback.
    auto* buffer = static_cast<char*>(TlsGetValue(failureSlot));
    if (buffer == nullptr) {
        buffer = static_cast<char*>(std::calloc(1, failureBufferSize));
        if (buffer == nullptr || !TlsSetValue(failureSlot, buffer)) std::abort();
    }
    return buffer;
}
