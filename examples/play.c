/* play: an XM song on the sound device as a game plays its music, rendered
 * on SDL2's audio callback through libfernhollow-xm.
 *
 *   cc play.c $(pkg-config --cflags --libs fernhollow-xm sdl2) -o play
 *   ./play song.xm
 *
 * Keys, each followed by Enter: p pauses and resumes, + and - go to the
 * next and previous order position as the song reaches it, 1 to 9 mute or
 * unmute channels 1 to 9, q quits. It ends with the song.
 */
#define _POSIX_C_SOURCE 200112L
#include <SDL.h>
#include <fernhollow/xm.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

struct Song {
    fhxm_player* player;
    int ended;
};

/* SDL calls this on its audio thread while it holds the device's lock; the
 * main thread takes the same lock before it touches the player, so that the
 * player is used from one thread at a time. */
static void fill(void* context, Uint8* stream, int bytes)
{
    struct Song* song = context;
    long frames = bytes / 4;
    long got = song->ended ? 0 : fhxm_render_s16(song->player, (int16_t*)stream, frames);
    if (got < 0) got = 0;
    /* Fewer frames than asked: the song has ended, silence after it. */
    if (got < frames) song->ended = 1;
    memset(stream + 4 * got, 0, (size_t)(frames - got) * 4);
}

/* One key's work, with the device locked. */
static void command(struct Song* song, int key)
{
    fhxm_song_info info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    fhxm_get_info(song->player, &info);
    if (key == '+' || key == '-') {
        fhxm_position position;
        memset(&position, 0, sizeof position);
        position.size = sizeof position;
        fhxm_get_position(song->player, &position);
        int order = position.order + (key == '+' ? 1 : -1);
        if (order < 0) order = 0;
        if (order >= info.orders) {
            song->ended = 1;
            return;
        }
        if (fhxm_start(song->player, order, FHXM_START_ON_THE_WAY) == 0)
            fprintf(stderr, "play: order %d\n", order);
    } else if (key >= '1' && key <= '9') {
        static int muted[9];
        int channel = key - '1';
        if (channel >= info.channels) return;
        muted[channel] = !muted[channel];
        if (fhxm_set_channel_mute(song->player, channel, muted[channel]) == 0)
            fprintf(stderr, "play: channel %d %s\n", channel + 1, muted[channel] ? "muted" : "heard");
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: play SONG.xm\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "play: no sound: %s\n", SDL_GetError());
        return 1;
    }
    struct Song song = {NULL, 0};
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = FHXM_SHOW_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = &song;
    /* The device starts paused: the callback does not run before the song
     * is open. */
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        fprintf(stderr, "play: no sound: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    /* The song renders at whatever rate the device plays. */
    song.player = fhxm_open_file(argv[1], have.freq);
    if (!song.player) {
        fprintf(stderr, "play: %s\n", fhxm_last_error());
        SDL_CloseAudioDevice(device);
        SDL_Quit();
        return 1;
    }

    SDL_PauseAudioDevice(device, 0);
    int paused = 0, keys = 1, quit = 0;
    while (!quit) {
        SDL_LockAudioDevice(device);
        int ended = song.ended;
        SDL_UnlockAudioDevice(device);
        if (ended) break;
        if (!keys) {
            SDL_Delay(50);
            continue;
        }
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        struct timeval wait = {0, 50000};
        if (select(STDIN_FILENO + 1, &ready, NULL, NULL, &wait) <= 0) continue;
        char typed[64];
        ssize_t count = read(STDIN_FILENO, typed, sizeof typed);
        /* No more keys: play on to the end. */
        if (count <= 0) keys = 0;
        for (ssize_t i = 0; i < count && !quit; ++i) {
            if (typed[i] == 'q') {
                quit = 1;
            } else if (typed[i] == 'p') {
                paused = !paused;
                SDL_PauseAudioDevice(device, paused);
            } else {
                SDL_LockAudioDevice(device);
                command(&song, typed[i]);
                SDL_UnlockAudioDevice(device);
            }
        }
    }
    /* Closing waits for the callback to return; what the device holds
     * still plays out unless we quit. */
    if (!quit) SDL_Delay((Uint32)(2 * 1000 * (Uint32)have.samples / (Uint32)have.freq));
    SDL_CloseAudioDevice(device);
    fhxm_close(song.player);
    SDL_Quit();
    return 0;
}
