/* A program with names of its own that the library's engine uses inside:
 * an error helper failWith, a startThread, an embeddedSong, a sharedRandom
 * and a silentSample. Linked against libfernhollow-xm.a, it must build (no
 * name defined twice), keep its own meaning for each name, and still get
 * the library's own reasons and PCM. Built as C, and as C++, where
 * failWith(const char*, ...) is the engine's very symbol.
 *
 *   ownnames SONG.xm      exit 0 when all holds, else 1 with what did not
 */
#include <fernhollow/xm.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
static char ownReason[128] = "";
static int ownFailWithCalls = 0;

bool failWith(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(ownReason, sizeof ownReason, format, arguments);
    va_end(arguments);
    ++ownFailWithCalls;
    return false;
}

int startThread(void)
{
    return 42;
}

unsigned char embeddedSong[4] = {'o', 'w', 'n', 0};
unsigned sharedRandom = 7;
int silentSample = 3;

static void expect(int holds, const char* what)
{
    if (!holds) {
        fprintf(stderr, "ownnames: %s\n", what);
        failures = 1;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ownnames SONG.xm\n");
        return 2;
    }

    /* The library's refusal is its own, and it calls none of ours. */
    static const char notASong[] = "Extended Module: nothing more";
    fhxm_player* refused = fhxm_open(notASong, sizeof notASong - 1, 44100);
    expect(refused == NULL, "a song of 29 bytes was taken");
    expect(fhxm_last_error()[0] != '\0', "the library gave no reason for its refusal");
    expect(ownFailWithCalls == 0, "the library called the program's failWith");

    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char song[16 << 20];
    size_t size = fread(song, 1, sizeof song, in);
    fclose(in);
    fhxm_player* player = fhxm_open(song, size, 44100);
    if (!player) {
        fprintf(stderr, "ownnames: %s: %s\n", argv[1], fhxm_last_error());
        return 1;
    }
    static int16_t pcm[2 * 44100];
    long rendered = fhxm_render_s16(player, pcm, 44100);
    expect(rendered == 44100, "the library did not render a second of the song");
    long loud = 0;
    for (long i = 0; i < 2 * rendered; ++i) loud += pcm[i] != 0;
    expect(loud > 0, "the library rendered silence");
    fhxm_close(player);

    /* Every name kept the program's meaning. */
    failWith("own %d", 1);
    expect(strcmp(ownReason, "own 1") == 0 && ownFailWithCalls == 1, "failWith is not the program's");
    expect(startThread() == 42, "startThread is not the program's");
    expect(memcmp(embeddedSong, "own", 4) == 0, "embeddedSong was changed");
    expect(sharedRandom == 7 && silentSample == 3, "sharedRandom or silentSample was changed");
    return failures;
}
