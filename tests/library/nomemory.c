/* The C library from C, short of memory: every allocation that opening a
 * song and its first render make is failed in turn. Each failure must come
 * back as null or -1 with a reason that begins "out of memory" (a C++
 * exception would end this program in std::terminate), a failed open must
 * give back all it took, and the next call must work as if nothing had
 * happened.
 *
 * The allocations are seen by defining malloc and its kin here: the C++
 * runtime's operator new calls malloc, so the vectors behind the library
 * fail too. (Under AddressSanitizer its own operator new takes those, and
 * only the library's malloc and calloc calls fail.)
 *
 * Usage: library_nomemory SONG.xm */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fernhollow/xm.h"

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* memory);

/* The allocation to fail, counted from 1 while `counting`; 0 fails none. */
static int failAt = 0;
static int counting = 0;
static int seen = 0;
static long live = 0; /* allocations made minus those freed while counting */

static int refuse(void)
{
    return counting && ++seen == failAt;
}

static void* counted(void* memory)
{
    if (memory && counting) ++live;
    return memory;
}

void* malloc(size_t size)
{
    return refuse() ? NULL : counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size)
{
    return refuse() ? NULL : counted(__libc_calloc(count, size));
}

void* realloc(void* memory, size_t size)
{
    if (refuse()) return NULL;
    void* moved = __libc_realloc(memory, size);
    if (!memory) counted(moved);
    return moved;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return refuse() ? NULL : counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (refuse()) return 12; /* ENOMEM */
    *out = counted(__libc_memalign(alignment, size));
    return *out ? 0 : 12;
}

void free(void* memory)
{
    if (memory && counting) --live;
    __libc_free(memory);
}

static int failures = 0;

static void check(int ok, const char* what, int call, const char* reason)
{
    if (ok) return;
    ++failures;
    fprintf(stderr, "allocation %d: %s (reason: \"%s\")\n", call, what, reason ? reason : "");
}

static int startsWith(const char* text, const char* start)
{
    return strncmp(text, start, strlen(start)) == 0;
}

/* The library's own words for a failed allocation: its boundary's, or the
 * loader's, which name the part of the song (tests/module check those). */
static int outOfMemoryReason(const char* reason, const char* boundary)
{
    return strcmp(reason, boundary) == 0 || strcmp(reason, "out of memory for a player") == 0 ||
           startsWith(reason, "out of memory for the ") || startsWith(reason, "out of memory for instrument ");
}

enum { pieceFrames = 4096 };

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: library_nomemory SONG.xm\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    static unsigned char song[1 << 20];
    const size_t size = fread(song, 1, sizeof song, file);
    fclose(file);

    /* What the first render hands out when memory is plenty. */
    static int16_t clean[2 * pieceFrames], got[2 * pieceFrames];
    fhxm_player* plain = fhxm_open(song, size, 44100);
    if (!plain || fhxm_render_s16(plain, clean, pieceFrames) != pieceFrames) {
        fprintf(stderr, "the song does not play: %s\n", fhxm_last_error());
        return 1;
    }
    fhxm_close(plain);

    int sawBoundary = 0, sawPlayer = 0, opens = 0, renders = 0;
    for (int rate = 44100; rate <= 192000; rate += 192000 - 44100) {
        for (int call = 1;; ++call) {
            failAt = call;
            seen = 0;
            live = 0;
            counting = 1;
            fhxm_player* player = fhxm_open(song, size, rate);
            counting = 0;
            if (player) {
                /* Every allocation has been failed once: this one was never reached. */
                check(seen < call, "an open succeeded although its allocation failed", call, "");
                fhxm_close(player);
                break;
            }
            ++opens;
            const char* reason = fhxm_last_error();
            check(outOfMemoryReason(reason, "out of memory to open the song"), "not an out-of-memory reason", call,
                  reason);
            sawBoundary |= strcmp(reason, "out of memory to open the song") == 0;
            sawPlayer |= strcmp(reason, "out of memory for a player") == 0;
            check(live == 0, "a refused open kept memory", call, reason);
            if (call > 100000) {
                check(0, "the open never stopped allocating", call, "");
                break;
            }
        }
    }
    check(opens > 0 && sawPlayer, "no failed open said it had no memory for a player", 0, "");
#ifndef FH_NEW_BYPASSES_MALLOC
    check(sawBoundary, "no failed open was caught at the boundary", 0, "");
#endif

    for (int call = 1;; ++call) {
        fhxm_player* player = fhxm_open(song, size, 44100);
        if (!player) {
            check(0, "the song no longer opens", call, fhxm_last_error());
            break;
        }
        failAt = call;
        seen = 0;
        counting = 1;
        const long frames = fhxm_render_s16(player, got, pieceFrames);
        counting = 0;
        if (frames == pieceFrames) {
            check(seen < call, "a render succeeded although its allocation failed", call, "");
            check(memcmp(got, clean, sizeof got) == 0, "the render differs", call, "");
            fhxm_close(player);
            break;
        }
        ++renders;
        check(frames == -1, "a failed render did not return -1", call, "");
        check(strcmp(fhxm_last_error(), "out of memory to render") == 0, "not the render's reason", call,
              fhxm_last_error());
        /* The next render begins at the start, as if the failed one had not been. */
        check(fhxm_render_s16(player, got, pieceFrames) == pieceFrames, "the render after a failed one failed", call,
              fhxm_last_error());
        check(memcmp(got, clean, sizeof got) == 0, "the render after a failed one differs", call, "");
        fhxm_close(player);
    }
#ifndef FH_NEW_BYPASSES_MALLOC
    check(renders > 0, "no allocation of the first render was failed", 0, "");
#endif

    printf("%d opens and %d first renders failed for want of memory, %d faults\n", opens, renders, failures);
    return failures == 0 ? 0 : 1;
}
