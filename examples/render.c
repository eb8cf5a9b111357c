/* render: an XM song to raw PCM (signed 16-bit little-endian stereo at
 * 44100 Hz) on standard output, through libfernhollow-xm.
 *
 *   cc render.c $(pkg-config --cflags --libs fernhollow-xm) -o render
 *   ./render song.xm | aplay -f cd
 */
#include <fernhollow/xm.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: render SONG.xm > OUT.raw\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char song[16 << 20];
    size_t size = fread(song, 1, sizeof song, in);
    fclose(in);

    /* The bytes are read during the call only. */
    fhxm_player* player = fhxm_open(song, size, 44100);
    if (!player) {
        fprintf(stderr, "render: %s: %s\n", argv[1], fhxm_last_error());
        return 1;
    }
    int16_t pcm[2 * 4096];
    long frames;
    /* Fewer frames than asked at the song's end, then 0. */
    while ((frames = fhxm_render_s16(player, pcm, 4096)) > 0)
        fwrite(pcm, 4, (size_t)frames, stdout);
    fhxm_close(player);
    return fflush(stdout) == 0 && frames == 0 ? 0 : 1;
}
