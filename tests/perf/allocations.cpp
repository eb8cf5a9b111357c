/*
 * Counts heap allocations made on threads that switched counting on, into one process-wide total.
 * Malloc-family calls from the program's code reach the __wrap_ functions. Each notes one
 * allocation and forwards to its __real_ counterpart. The replaced operator new forms note one and
 * call __real_malloc or __real_posix_memalign directly, so a new is never counted a second time
 * through a wrapper. Releases, through free or any operator delete, count nothing here; callers
 * reset, switch counting on, run the work, switch it off and then read the total.
 */
#include "tests/perf/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so reading it inside malloc needs no set-up.
thread_local bool counting = false;
// Shared by every thread while the switch is per thread, so after a reset it holds only what
// counting threads did since.
std::atomic<int64_t> counted{0};

void note()
{
    if (counting) counted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void countAllocationsOnThisThread(bool on)
{
    counting = on;
}

int64_t countedAllocations()
{
    return counted.load(std::memory_order_acquire);
}

void resetCountedAllocations()
{
    counted.store(0, std::memory_order_release);
}

extern "C" {
// Under the linker's --wrap option these names resolve to the C library's own functions, while the
// program's calls to malloc and the rest land in the __wrap_ functions below.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** pointer, size_t alignment, size_t size);

void* __wrap_malloc(size_t size)
{
    note();
    return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size)
{
    note();
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* pointer, size_t size)
{
    note();
    return __real_realloc(pointer, size);
}

void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __real_aligned_alloc(alignment, size);
}

int __wrap_posix_memalign(void** pointer, size_t alignment, size_t size)
{
    note();
    return __real_posix_memalign(pointer, alignment, size);
}
}

// The global allocation functions, on the unwrapped malloc so that each
// counts once. The nothrow, array and sized forms of the library forward to
// these.
namespace {

void* allocate(size_t size)
{
    note();
    // A zero size is asked as one byte, so a new of nothing still gets its own pointer; a null
    // result becomes bad_alloc, as the throwing operator new must.
    void* p = __real_malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateAligned(size_t size, std::align_val_t alignment)
{
    note();
    void* p = nullptr;
    size_t align = static_cast<size_t>(alignment);
    // posix_memalign accepts only power-of-two multiples of sizeof(void*), so smaller alignments
    // are raised: with 8-byte pointers an alignment of 4 becomes 8.
    if (align < sizeof(void*)) align = sizeof(void*);
    if (__real_posix_memalign(&p, align, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __real_malloc(size ? size : 1);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
