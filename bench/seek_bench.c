/* The cost of a seek and of opening a song, each against rendering, side by
 * side in one run, per song: the slowest of a row of seeks (each followed by
 * the one block it mixes) against rendering one second, and fhxm_open (its
 * scan and checkpoints) against a whole render. CPU time of this thread,
 * the best of three rounds of each, so that a busy machine spoils less.
 *
 *   build/bench_seek SONG.xm...   (by default the four songs of the tests)
 */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fernhollow/xm.h"

static double cpuSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static unsigned char* readAll(const char* path, size_t* size)
{
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long length = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* bytes = length > 0 ? malloc((size_t)length) : NULL;
    *size = bytes && fread(bytes, 1, (size_t)length, f) == (size_t)length ? (size_t)length : 0;
    fclose(f);
    return bytes;
}

static double renderAll(fhxm_player* player)
{
    static int16_t buffer[2 * 4096];
    double from = cpuSeconds();
    while (fhxm_render_s16(player, buffer, 4096) > 0) {
    }
    return cpuSeconds() - from;
}

static void measure(const char* path)
{
    size_t size = 0;
    unsigned char* bytes = readAll(path, &size);
    if (!bytes || size == 0) {
        fprintf(stderr, "bench_seek: cannot read %s\n", path);
        free(bytes);
        return;
    }
    double open = 1e9, whole = 1e9, second = 1e9, slowestSeek = 0;
    long long frames = 0;
    for (int round = 0; round < 3; ++round) {
        double from = cpuSeconds();
        fhxm_player* player = fhxm_open(bytes, size, FHXM_SHOW_RATE);
        double opened = cpuSeconds() - from;
        if (!player) {
            fprintf(stderr, "bench_seek: %s: %s\n", path, fhxm_last_error());
            free(bytes);
            return;
        }
        if (opened < open) open = opened;
        fhxm_song_info info;
        memset(&info, 0, sizeof info);
        info.size = sizeof info;
        fhxm_get_info(player, &info);
        frames = info.frames;
        double rendered = renderAll(player);
        if (rendered < whole) whole = rendered;
        /* One second rendered from the middle, after a seek there. */
        static int16_t buffer[2 * FHXM_SHOW_RATE];
        fhxm_seek_frame(player, frames / 2);
        from = cpuSeconds();
        fhxm_render_s16(player, buffer, FHXM_SHOW_RATE);
        double oneSecond = cpuSeconds() - from;
        if (oneSecond < second) second = oneSecond;
        /* Seeks all over the song, each with the block it mixes: the
         * slowest lands just before a kept play state. */
        double slowest = 0;
        for (long long frame = 0; frame < frames; frame += frames / 97 + 1) {
            from = cpuSeconds();
            fhxm_seek_frame(player, frame);
            fhxm_render_s16(player, buffer, 1);
            double took = cpuSeconds() - from;
            if (took > slowest) slowest = took;
        }
        if (round == 0 || slowest < slowestSeek) slowestSeek = slowest;
        fhxm_close(player);
    }
    printf("%-40s %7.1f s  open %6.1f ms = %5.1f %% of a whole render (%6.1f ms)   "
           "slowest seek %5.2f ms = %5.1f %% of rendering one second (%5.2f ms)\n",
           path, (double)frames / FHXM_SHOW_RATE, open * 1e3, 100.0 * open / whole, whole * 1e3, slowestSeek * 1e3,
           100.0 * slowestSeek / second, second * 1e3);
    free(bytes);
}

int main(int argc, char** argv)
{
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) measure(argv[i]);
        return 0;
    }
    const char* songs[] = {FH_SOURCE_DIR "/assets/remix2.xm", FH_SOURCE_DIR "/../shared/testdata/xm/milky-theday.xm",
                           FH_SOURCE_DIR "/../shared/testdata/xm/milky-universalnetwork2_real.xm",
                           FH_SOURCE_DIR "/../shared/testdata/xm/mzx-bit_loader.xm"};
    for (size_t i = 0; i < sizeof songs / sizeof songs[0]; ++i) measure(songs[i]);
    return 0;
}
