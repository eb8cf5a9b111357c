/* Preloaded into a program under test (LD_PRELOAD): every allocation of
 * exactly FH_FAIL_SIZE bytes fails, as it would when memory runs out, and
 * all others go through. A program that links the C library statically is
 * reached this way too, through the C++ runtime's operator new. */
#include <errno.h>
#include <stdlib.h>

void* __libc_malloc(size_t size);

void* malloc(size_t size)
{
    static int known = 0;
    static size_t failing = 0;
    if (!known) {
        const char* text = getenv("FH_FAIL_SIZE");
        failing = text ? strtoul(text, NULL, 10) : 0;
        known = 1;
    }
    if (failing != 0 && size == failing) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}
